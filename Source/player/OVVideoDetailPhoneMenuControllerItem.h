#pragma once
// The base of the phone menu's rows: a control that knows its menu, answers whether it is the
// menu's selected row, and has a regular look (in the list) and a selected look (the title bar
// over the shown pane). The menu drives the change of look inside its own animations through
// the hooks below. Main thread only.

#include "Platform/UI/Control.h"

#include <memory>
#include <string>

class OVVideoDetailInitialMenuController;

class OVVideoDetailPhoneMenuControllerItem : public ui::Control {
public:
    explicit OVVideoDetailPhoneMenuControllerItem(const gfx::Rect& frame = {});
    const char* className() const override { return "OVVideoDetailPhoneMenuControllerItem"; }

    // YES exactly when the row is its menu's selected row (in place of the control's own flag).
    bool isSelected() const;

    // Hooks the menu calls; empty here.
    virtual void performInitialAnimation() {}
    virtual void performSelectionAnimation() {}
    virtual void performDeselectionAnimation() {}
    virtual void itemDidChange() {}
    virtual void reset() {}
    // What the row is called in the list (its title; the detail row: the file name).
    virtual std::string menuTitle() const { return {}; }

    // A change tells the menu, whose layouts then leave (or make) room for the row.
    void setHidden(bool hidden) override;

    float preferredMaxLayoutWidth() const { return preferredMaxLayoutWidth_; }
    void setPreferredMaxLayoutWidth(float v);
    std::shared_ptr<OVVideoDetailInitialMenuController> controller() const { return controller_.lock(); }
    void setController(std::weak_ptr<OVVideoDetailInitialMenuController> controller) { controller_ = std::move(controller); }

private:
    float preferredMaxLayoutWidth_ = 0;
    std::weak_ptr<OVVideoDetailInitialMenuController> controller_;
};
