/*
 * Chooses layout margins by current width; exactly 320 pt gets none.
 */
#include "Source/player/OVInitialMenuControllerView.h"

gfx::EdgeInsets OVInitialMenuControllerView::ovLayoutMargins() const
{
    if (bounds().size.width > 320) return {4, 6, 4, 6};
    return {};
}
