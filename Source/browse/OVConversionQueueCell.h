#pragma once
// One row of the conversion queue: the file's name (up to two lines) over a detail line (which
// streams are kept or converted), in front of a progress band that grows with the conversion.
// The swipe reveals the row's download switch and its Cancel button (added by the screen).
// Laid out in the content view, whose edges are the table's layout margins in: the texts start
// at the side margin, the name wraps short of the right margin, and the two lines together are
// centred in the row's height. Main thread only.

#include "Source/browse/OVQueueProgressCell.h"

#include "Platform/UI/Label.h"

#include <memory>

class OVLayout;

class OVConversionQueueCell : public OVQueueProgressCell {
public:
    explicit OVConversionQueueCell(Style style = Style::Default, std::string reuseIdentifier = "");
    const char* className() const override { return "OVConversionQueueCell"; }

    const std::shared_ptr<ui::Label>& detailLabel() const { return detailLabel_; }

    // The gap between the name and the detail line; a new value is taken at the next layout.
    float spacing() const { return spacing_; }
    void setSpacing(float spacing);

    void prepareForReuse() override;
    void layoutSubviews() override;

protected:
    void sideMarginChanged() override { layout_.reset(); }

private:
    std::shared_ptr<ui::Label> detailLabel_;
    // Built on the first layout after the cell was made, reused or given a new margin or spacing.
    std::shared_ptr<OVLayout> layout_;
    float spacing_ = 2;
};
