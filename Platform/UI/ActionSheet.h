#pragma once
// A sheet of buttons: a title, buttons in order, a destructive and a cancel index; shown from a
// rectangle in a view, from a bar button item or in a view, through the presentation registry,
// where tests read it and tap a button. The clicked index goes to the handler once. Main-thread only.

#include "Platform/Foundation/Object.h"
#include "Platform/Graphics/Geometry.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ui {

class BarButtonItem;
class View;

class ActionSheet : public fnd::Object {
public:
    using ClickHandler = std::function<void(ActionSheet& sheet, int64_t buttonIndex)>;

    // Buttons in the order: destructive (when given), the others, cancel (when given).
    ActionSheet(std::optional<std::string> title, std::optional<std::string> cancelButtonTitle,
                std::optional<std::string> destructiveButtonTitle, std::vector<std::string> otherButtonTitles);
    const char* className() const override { return "ActionSheet"; }

    const std::optional<std::string>& title() const { return title_; }
    void setTitle(std::optional<std::string> title) { title_ = std::move(title); }
    const std::vector<std::string>& buttonTitles() const { return buttons_; }
    int64_t numberOfButtons() const { return static_cast<int64_t>(buttons_.size()); }
    std::string buttonTitleAtIndex(int64_t index) const;
    int64_t addButtonWithTitle(const std::string& title);
    int64_t cancelButtonIndex() const { return cancelIndex_; }  // -1 when none
    void setCancelButtonIndex(int64_t index) { cancelIndex_ = index; }
    int64_t destructiveButtonIndex() const { return destructiveIndex_; }
    void setDestructiveButtonIndex(int64_t index) { destructiveIndex_ = index; }
    void setClickHandler(ClickHandler handler) { handler_ = std::move(handler); }

    void showFromRect(const gfx::Rect& rect, const std::shared_ptr<View>& view, bool animated);
    void showFromBarButtonItem(const std::shared_ptr<BarButtonItem>& item, bool animated);
    void showInView(const std::shared_ptr<View>& view);
    bool isVisible() const { return visible_; }
    // Where it was shown from.
    std::shared_ptr<View> anchorView() const { return anchorView_.lock(); }
    const gfx::Rect& anchorRect() const { return anchorRect_; }
    std::shared_ptr<BarButtonItem> anchorItem() const { return anchorItem_.lock(); }

    // Takes the sheet away and reports the index; nothing when not visible.
    void dismissWithClickedButtonIndex(int64_t buttonIndex, bool animated);

private:
    void show();

    std::optional<std::string> title_;
    std::vector<std::string> buttons_;
    int64_t cancelIndex_ = -1;
    int64_t destructiveIndex_ = -1;
    ClickHandler handler_;
    bool visible_ = false;
    std::weak_ptr<View> anchorView_;
    gfx::Rect anchorRect_;
    std::weak_ptr<BarButtonItem> anchorItem_;
};

}  // namespace ui
