#include "Source/player/OVVideoDetailPhoneMenuControllerItem.h"

#include "Source/player/OVVideoDetailInitialMenuController.h"

OVVideoDetailPhoneMenuControllerItem::OVVideoDetailPhoneMenuControllerItem(const gfx::Rect& frame) : ui::Control(frame) {}

bool OVVideoDetailPhoneMenuControllerItem::isSelected() const
{
    auto menu = controller();
    return menu && menu->selectedControllerItem().get() == this;
}

void OVVideoDetailPhoneMenuControllerItem::setHidden(bool hidden)
{
    if (hidden == isHidden()) return;
    ui::Control::setHidden(hidden);
    if (auto menu = controller()) menu->refreshLayout();
}

void OVVideoDetailPhoneMenuControllerItem::setPreferredMaxLayoutWidth(float v)
{
    if (v == preferredMaxLayoutWidth_) return;
    preferredMaxLayoutWidth_ = v;
    invalidateIntrinsicContentSize();
}
