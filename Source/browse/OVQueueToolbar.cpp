/*
 * Places the toolbar, its button and the screen's own bottom guide from the root's current bounds;
 * the button's frame is in the toolbar's coordinates.
 */
#include "Source/browse/OVQueueToolbar.h"

#include "Platform/UI/View.h"
#include "Source/ui-framework/OVLayoutGuide.h"
#include "Source/ui-framework/OVViewController.h"

void ovLayoutQueueToolbar(OVViewController& controller, ui::View& root, ui::View& toolbar, ui::View& button,
                          OVLayoutGuide& ownBottomGuide, double toolbarHeight, double rightMargin)
{
    const gfx::Rect box = root.bounds();
    // The container's reserved bottom band, and toolbarHeight above it.
    double bandTop = box.size.height;
    const double bandBottom = box.size.height;
    if (auto guide = controller.OVViewController::bottomLayoutGuide()) bandTop = box.size.height - guide->lengthInView(&root);
    // With a root 480 high, a guide 50 long and toolbarHeight 44, top is 386 and the toolbar is 94
    // high; the button is centred in the upper 44.
    const double top = bandTop - toolbarHeight;
    toolbar.setFrame({0, top, box.size.width, bandBottom - top});
    const gfx::Size size = button.sizeThatFits({box.size.width, toolbarHeight});
    button.setFrame({box.size.width - rightMargin - size.width, (toolbarHeight - size.height) / 2, size.width, size.height});
    ownBottomGuide.setFrame({0, top, 0, bandBottom - top});
}
