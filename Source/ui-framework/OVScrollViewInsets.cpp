/*
 * Works on the scroll view's current values and keeps no state of its own; the resting top edge is
 * a content offset of minus the top inset.
 */
#include "Source/ui-framework/OVScrollViewInsets.h"

#include "Platform/UI/ScrollView.h"

#include <algorithm>

gfx::EdgeInsets ovSumOfInsets(const gfx::EdgeInsets& a, const gfx::EdgeInsets& b)
{
    return {a.top + b.top, a.left + b.left, a.bottom + b.bottom, a.right + b.right};
}

void ovSettleOffsetAfterInsetChange(ui::ScrollView& view, const gfx::EdgeInsets& total, bool mayPullBack)
{
    if (!view.isDecelerating()) {
        ui::View::performWithoutAnimation([&view] {
            const gfx::Point offset = view.contentOffset();
            view.setContentOffset({offset.x, offset.y + 1});
            view.setContentOffset(offset);
        });
    }
    // For example, with a total top inset of 40, an offset of -60 is pulled back to -40, while -20
    // stays.
    if (mayPullBack && !view.isTracking() && view.contentOffset().y < -total.top) {
        if (view.isDecelerating()) view.stopScrolling();
        view.setContentOffset({view.contentOffset().x, -total.top});
    }
}

void ovScrollToShowFrame(ui::ScrollView& view, const gfx::Rect& frame, double margin, const gfx::EdgeInsets& clientInset,
                         double minimalScrollableAmount, bool animated)
{
    const double top = clientInset.top, bottom = clientInset.bottom;
    const double visible = view.bounds().size.height - top - bottom;
    const double upper = std::max(frame.minY() - top - margin, minimalScrollableAmount - top);
    if (upper < view.contentOffset().y) view.setContentOffset({view.contentOffset().x, upper}, animated);
    const double lower = frame.maxY() + margin - top - visible;
    const double limit = view.contentSize().height - view.bounds().size.height + bottom;
    // With a height of 600, insets of 50 and 30, a margin of 10 and a frame ending at 760, visible
    // is 520 and lower is 200. Content 1000 high gives a limit of 430, so the target is 200.
    const double target = std::min(lower, limit);
    if (view.contentOffset().y < target) view.setContentOffset({view.contentOffset().x, target}, animated);
}
