#pragma once
// One row of the conversion queue: the file's name (up to two lines) over a detail line (which
// streams are kept or converted), in front of a progress band that grows with the conversion.
// The swipe reveals the row's download switch and its Cancel button (added by the screen).
// Main thread only.

#include "Source/browse/OVQueueProgressCell.h"

#include "Platform/UI/Label.h"

#include <memory>

class OVConversionQueueCell : public OVQueueProgressCell {
public:
    explicit OVConversionQueueCell(Style style = Style::Default, std::string reuseIdentifier = "");
    const char* className() const override { return "OVConversionQueueCell"; }

    const std::shared_ptr<ui::Label>& detailLabel() const { return detailLabel_; }

    float spacing() const { return spacing_; }
    void setSpacing(float spacing);

    void layoutSubviews() override;

private:
    std::shared_ptr<ui::Label> detailLabel_;
    float spacing_ = 2;
};
