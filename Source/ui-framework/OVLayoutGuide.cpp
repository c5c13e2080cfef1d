#include "Source/ui-framework/OVLayoutGuide.h"

#include <algorithm>

float OVLayoutGuide::lengthInView(const ui::View* view) const
{
    if (!view) return 0;
    gfx::Rect r = convertRectToView(bounds(), view);
    const gfx::Rect& b = view->bounds();
    // Only the vertical extent counts: the rectangle takes the view's own x and width.
    double top = std::max(r.minY(), b.minY());
    double bottom = std::min(r.maxY(), b.maxY());
    return bottom > top ? static_cast<float>(bottom - top) : 0.f;
}
