/*
 * Passes touches to the superview without calling the scroll view's own handlers, and drops them
 * when there is no superview.
 */
#include "Source/ui-framework/OVLabelScrollView.h"

void OVLabelScrollView::touchesBegan(const ui::TouchSet& touches, const ui::Event& event)
{
    // Holding the returned pointer keeps the superview alive until its handler returns.
    if (auto s = superview()) s->touchesBegan(touches, event);
}

void OVLabelScrollView::touchesMoved(const ui::TouchSet& touches, const ui::Event& event)
{
    if (auto s = superview()) s->touchesMoved(touches, event);
}

void OVLabelScrollView::touchesEnded(const ui::TouchSet& touches, const ui::Event& event)
{
    if (auto s = superview()) s->touchesEnded(touches, event);
}
