#include "Platform/UI/Switch.h"

namespace ui {

Switch::Switch(const gfx::Rect& frame) : Control(gfx::Rect{frame.origin, {51, 31}}) {}

void Switch::setOn(bool on, bool animated)
{
    (void)animated;
    if (on_ == on) return;
    on_ = on;
    setNeedsDisplay();
}

void Switch::endTracking(const Touch* touch, const Event* event)
{
    Control::endTracking(touch, event);
    if (!isTouchInside()) return;
    setOn(!on_, true);
    sendActionsForControlEvents(ValueChanged, event);
}

}  // namespace ui
