#pragma once
// The bottom toolbar the queue screens share: it sits on the container's bottom band (the
// controller's bottom guide) or on the bottom edge, its one button at the right, and the screen's
// own bottom guide reaches above it so that the list's inset clears it. Main thread only.

#include <memory>

class OVLayoutGuide;
class OVViewController;
namespace ui {
class View;
}

void ovLayoutQueueToolbar(OVViewController& controller, ui::View& root, ui::View& toolbar, ui::View& button,
                          OVLayoutGuide& ownBottomGuide, double toolbarHeight, double rightMargin);
