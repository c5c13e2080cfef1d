#pragma once
// One row of the conversion queue: the file's name (up to two lines) over a detail line (which
// streams are kept or converted), in front of a progress band that grows with the conversion.
// The swipe reveals the row's download switch and its Cancel button (added by the screen).
// Main thread only.

#include "Source/ui-framework/OVSwipeableTableViewCell.h"

#include "Platform/UI/Label.h"

#include <memory>

class OVCellProgressGradientView;

class OVConversionQueueCell : public OVSwipeableTableViewCell {
public:
    explicit OVConversionQueueCell(Style style = Style::Default, std::string reuseIdentifier = "");
    const char* className() const override { return "OVConversionQueueCell"; }

    const std::shared_ptr<ui::Label>& nameLabel() const { return nameLabel_; }
    const std::shared_ptr<ui::Label>& detailLabel() const { return detailLabel_; }
    const std::shared_ptr<OVCellProgressGradientView>& progressView() const { return progressView_; }

    float progress() const;
    // A changed value goes to the progress band and tells the swipeable base its layout changed.
    void setProgress(float progress);

    float sideMargin() const { return sideMargin_; }
    void setSideMargin(float margin);
    float spacing() const { return spacing_; }
    void setSpacing(float spacing);

    void prepareForReuse() override;
    void layoutSubviews() override;

private:
    std::shared_ptr<ui::Label> nameLabel_;
    std::shared_ptr<ui::Label> detailLabel_;
    std::shared_ptr<OVCellProgressGradientView> progressView_;
    float sideMargin_ = 15;
    float spacing_ = 2;
};
