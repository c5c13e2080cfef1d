#pragma once

#include "Platform/UI/GestureRecognizer.h"
#include "Platform/UI/ScrollView.h"

#include <memory>

// The scroll view behind the cell's content. Touches on the utility views are theirs, never a
// swipe.
class OVSwipeableTableViewCellScrollView : public ui::ScrollView, public ui::GestureRecognizerDelegate {
public:
    using ui::ScrollView::ScrollView;
    const char* className() const override { return "OVSwipeableTableViewCellScrollView"; }
    bool gestureRecognizerShouldReceiveTouch(ui::GestureRecognizer& recognizer, ui::Touch& touch) override;
    // The swipe is horizontal: a drag that sets out more up or down than sideways is left to the
    // table around the cell.
    bool gestureRecognizerShouldBegin(ui::GestureRecognizer& recognizer) override;
    std::shared_ptr<ui::View> utilityContainerView() const { return utilityContainerView_.lock(); }
    void setUtilityContainerView(std::weak_ptr<ui::View> v) { utilityContainerView_ = std::move(v); }

private:
    std::weak_ptr<ui::View> utilityContainerView_;
};
