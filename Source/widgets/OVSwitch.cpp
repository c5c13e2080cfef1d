#include "Source/widgets/OVSwitch.h"

#include "Platform/UI/Layer.h"
#include "Platform/UI/Screen.h"

OVSwitch::OVSwitch(const gfx::Rect& frame) : ui::Switch(frame)
{
    lastValue_ = isOn();
    layer()->setShouldRasterize(true);
    layer()->setRasterizationScale(ui::Screen::main().scale());
}

void OVSwitch::setOn(bool on, bool animated)
{
    // A flip by the user is reported, not recorded as set.
    if (!userFlip_) lastValue_ = on;
    ui::Switch::setOn(on, animated);
}

void OVSwitch::endTracking(const ui::Touch* touch, const ui::Event* event)
{
    userFlip_ = true;
    ui::Switch::endTracking(touch, event);
    userFlip_ = false;
}

void OVSwitch::sendAction(const Action& action, const ui::Event* event)
{
    if (sending_) {
        ui::Switch::sendAction(action, event);
        return;
    }
    (void)action;
    if (isOn() == lastValue_) return;
    // Every value-changed action of every target (and of none), once each.
    sending_ = true;
    auto keep = weak_from_this().lock();
    sendActionsForControlEvents(ValueChanged, event);
    sending_ = false;
    lastValue_ = isOn();
}
