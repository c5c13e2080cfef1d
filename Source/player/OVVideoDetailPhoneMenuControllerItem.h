#pragma once
// The base of the phone menu's rows: a control that knows its menu, answers whether it is the
// menu's selected row, and has a regular look (in the list) and a selected look (the title bar
// over the shown pane). The menu drives the change of look inside its own animations through
// the hooks below. Main thread only.

#include "Platform/UI/Control.h"

#include <memory>
#include <string>

namespace ui {
class Button;
class Label;
}  // namespace ui
class OVLayout;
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

    // The title bar's parts of the selected look.
    const std::shared_ptr<ui::Label>& titleLabelSelected() const { return titleLabelSelected_; }
    const std::shared_ptr<ui::View>& separator() const { return separator_; }
    const std::shared_ptr<ui::Button>& backButton() const { return backButton_; }
    // The "Back" button: the menu shows its list again.
    void backButtonTapped();

protected:
    // A label of the stylesheet class holding the text, added to the row.
    std::shared_ptr<ui::Label> addStyledLabel(const char* styleClass, const std::string& text = {});
    // The white separator line and the "Back" button, added to the row.
    void addSeparatorAndBackButton();
    // Drops the layout, so that the row and its menu are laid out again.
    void sizesDidChange();
    // A size from the stylesheet; a change lays the row out again.
    template <class T>
    void setSize(T& size, const T& value)
    {
        if (value == size) return;
        size = value;
        sizesDidChange();
    }

    std::shared_ptr<ui::Label> titleLabelSelected_;
    std::shared_ptr<ui::View> separator_;
    std::shared_ptr<ui::Button> backButton_;
    std::shared_ptr<OVLayout> layout_;

private:
    float preferredMaxLayoutWidth_ = 0;
    std::weak_ptr<OVVideoDetailInitialMenuController> controller_;
};
