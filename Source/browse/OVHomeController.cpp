#include "Source/browse/OVHomeController.h"

#include "Platform/Graphics/Color.h"
#include "Platform/UI/View.h"

void OVHomeController::loadView()
{
    auto view = std::make_shared<ui::View>(gfx::Rect{0, 0, 320, 480});
    view->setBackgroundColor(gfx::Color(0.13, 0.14, 0.16, 1));
    setView(view);
}
