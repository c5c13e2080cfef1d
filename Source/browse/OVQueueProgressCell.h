#pragma once
// What the queue screens' rows share: the file's name (two lines at most, white) in front of a
// progress band that fills the row from its side margin while the item is worked on. The band
// goes back to empty when the row is reused; a changed share tells the swipeable base that its
// layout changed, so an open swipe measures the row anew. Main thread only.

#include "Source/ui-framework/OVSwipeableTableViewCell.h"

#include "Platform/UI/Label.h"

#include <memory>

class OVCellProgressGradientView;
class OVLayoutBuilder;

class OVQueueProgressCell : public OVSwipeableTableViewCell {
public:
    const std::shared_ptr<ui::Label>& nameLabel() const { return nameLabel_; }
    const std::shared_ptr<OVCellProgressGradientView>& progressView() const { return progressView_; }

    float progress() const;
    // A changed value goes to the progress band and tells the swipeable base its layout changed.
    void setProgress(float progress);

    float sideMargin() const { return sideMargin_; }
    void setSideMargin(float margin);

    void prepareForReuse() override;

protected:
    explicit OVQueueProgressCell(Style style, std::string reuseIdentifier);
    // Called when the side margin changed, before the row is marked for layout.
    virtual void sideMarginChanged() {}
    // The layout both rows share: the name from the side margin, wrapping short of the table's
    // right margin, and the band from the side margin to the row's right edge, the full height.
    // Where the name stands in the row's height is the row's own.
    void layOutNameAndBand(OVLayoutBuilder& b) const;

private:
    std::shared_ptr<ui::Label> nameLabel_;
    std::shared_ptr<OVCellProgressGradientView> progressView_;
    float sideMargin_ = 15;
};
