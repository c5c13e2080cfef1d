/*
 * Decides which touches may become a swipe: one check turns away those on the utility views, the
 * other judges the pan by its direction.
 */
#include "Source/ui-framework/OVSwipeableTableViewCellScrollView.h"

#include "Platform/UI/Touch.h"

#include <cmath>

bool OVSwipeableTableViewCellScrollView::gestureRecognizerShouldReceiveTouch(ui::GestureRecognizer&, ui::Touch& touch)
{
    auto container = utilityContainerView();
    auto hit = touch.view();
    return !(container && hit && (hit == container || hit->isDescendantOf(container.get())));
}

bool OVSwipeableTableViewCellScrollView::gestureRecognizerShouldBegin(ui::GestureRecognizer& recognizer)
{
    auto pan = dynamic_cast<ui::PanGestureRecognizer*>(&recognizer);
    if (!pan || pan != panGestureRecognizer().get()) return true;
    const gfx::Point t = pan->translationInView(this);
    // Ties pass: (6, 6) and (0, 0) begin, (3, 8) does not.
    return std::fabs(t.x) >= std::fabs(t.y);
}
