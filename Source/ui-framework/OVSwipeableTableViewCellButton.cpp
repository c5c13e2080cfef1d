/*
 * Ties a tap to the button's action block and lets a set width replace the platform's; both
 * setters invalidate the intrinsic size.
 */
#include "Source/ui-framework/OVSwipeableTableViewCellButton.h"

OVSwipeableTableViewCellButton::OVSwipeableTableViewCellButton(const gfx::Rect& frame) : ui::Button(frame)
{
    addAction([](ui::Control& c, const ui::Event*) { static_cast<OVSwipeableTableViewCellButton&>(c).touchedUpInside(); },
              ui::Control::TouchUpInside, "touchedUpInside:");
}

void OVSwipeableTableViewCellButton::touchedUpInside()
{
    // The button must be owned by a shared_ptr here; the cell is null once it is gone.
    if (action_) action_(cell(), std::static_pointer_cast<OVSwipeableTableViewCellButton>(shared_from_this()));
}

gfx::Size OVSwipeableTableViewCellButton::intrinsicContentSize() const
{
    gfx::Size platform = ui::Button::intrinsicContentSize();
    // Width 80 with extra 10 gives 90; -1 with platform width 52 gives 62.
    return {(width_ == -1 ? platform.width : width_) + extraWidth_, platform.height};
}

void OVSwipeableTableViewCellButton::setWidth(float w)
{
    width_ = w;
    invalidateIntrinsicContentSize();
}

void OVSwipeableTableViewCellButton::setExtraWidth(float w)
{
    extraWidth_ = w;
    invalidateIntrinsicContentSize();
}
