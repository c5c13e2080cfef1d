/*
 * Keeps a menu row and its menu in step. The row stores no selected flag: it asks the menu, and
 * its back button tells the menu to select nothing. Changes to visibility or sizes are applied to
 * the row first and then passed to the menu, which lays itself out again. The menu is held weakly,
 * so each path also works without one.
 */
#include "Source/player/OVVideoDetailPhoneMenuControllerItem.h"

#include "Platform/UI/Button.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/Styler.h"
#include "Source/player/OVPhoneMenuButtons.h"
#include "Source/player/OVVideoDetailInitialMenuController.h"
#include "Source/ui-framework/OVLayout.h"

OVVideoDetailPhoneMenuControllerItem::OVVideoDetailPhoneMenuControllerItem(const gfx::Rect& frame) : ui::Control(frame) {}

bool OVVideoDetailPhoneMenuControllerItem::isSelected() const
{
    auto menu = controller();
    // Compares identity, not content; a row without a menu is never selected.
    return menu && menu->selectedControllerItem().get() == this;
}

void OVVideoDetailPhoneMenuControllerItem::setHidden(bool hidden)
{
    // An unchanged value stops here and costs the menu no layout.
    if (hidden == isHidden()) return;
    ui::Control::setHidden(hidden);
    if (auto menu = controller()) menu->refreshLayout();
}

void OVVideoDetailPhoneMenuControllerItem::setPreferredMaxLayoutWidth(float v)
{
    if (v == preferredMaxLayoutWidth_) return;
    preferredMaxLayoutWidth_ = v;
    // The row's natural size may depend on this width, so the old measurement is discarded.
    invalidateIntrinsicContentSize();
}

void OVVideoDetailPhoneMenuControllerItem::backButtonTapped()
{
    if (auto menu = controller()) menu->selectControllerItem(nullptr, true);
}

std::shared_ptr<ui::Label> OVVideoDetailPhoneMenuControllerItem::addStyledLabel(const char* styleClass,
                                                                                const std::string& text)
{
    auto label = std::make_shared<ui::Label>(gfx::Rect{});
    if (!text.empty()) label->setText(text);
    ui::style::setStyleClass(*label, styleClass);
    addSubview(label);
    return label;
}

void OVVideoDetailPhoneMenuControllerItem::addSeparatorAndBackButton()
{
    separator_ = std::make_shared<ui::View>(gfx::Rect{});
    separator_->setBackgroundColor(gfx::Color(1, 1, 1, 1.0));
    addSubview(separator_);

    backButton_ = ovMakePhoneMenuBackButton();
    backButton_->addAction([](ui::Control& sender, const ui::Event*) {
        // The row is found through the button's superview, so nothing is captured; the button must
        // therefore stay a direct child of the row.
        if (auto* row = dynamic_cast<OVVideoDetailPhoneMenuControllerItem*>(sender.superview().get())) row->backButtonTapped();
    }, ui::Control::TouchUpInside, "backButtonTapped:");
    addSubview(backButton_);
}

void OVVideoDetailPhoneMenuControllerItem::sizesDidChange()
{
    // The old layout goes before the menu is told, so the refresh can't use outdated sizes.
    layout_.reset();
    invalidateIntrinsicContentSize();
    setNeedsLayout();
    if (auto menu = controller()) menu->refreshLayout();
}
