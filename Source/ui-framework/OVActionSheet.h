#pragma once
// An action sheet whose buttons each carry their own block. It keeps itself alive while it is on
// screen, so a caller can create, show and forget it; it is used once: after a tap it has no
// platform sheet and showing it again shows nothing. Main thread only.

#include "Platform/Foundation/Object.h"
#include "Platform/UI/ActionSheet.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class OVActionSheet : public fnd::Object {
public:
    explicit OVActionSheet(std::optional<std::string> title);
    ~OVActionSheet() override;
    const char* className() const override { return "OVActionSheet"; }

    // nullptr once a button has been tapped.
    const std::shared_ptr<ui::ActionSheet>& actionSheet() const { return actionSheet_; }

    // The block runs when the button is tapped (an empty block does nothing); the platform's index.
    int64_t addButtonWithTitle(const std::string& title, std::function<void()> action);
    void setCancelButtonIndex(int64_t index);
    int64_t cancelButtonIndex() const;
    void setDestructiveButtonIndex(int64_t index);
    int64_t destructiveButtonIndex() const;
    int64_t numberOfButtons() const;
    bool isVisible() const;
    void setTitle(std::optional<std::string> title);
    std::optional<std::string> title() const;

    void showInView(const std::shared_ptr<ui::View>& view);
    void showFromBarButtonItem(const std::shared_ptr<ui::BarButtonItem>& item, bool animated);
    void showFromRect(const gfx::Rect& rect, const std::shared_ptr<ui::View>& view, bool animated);

    // The platform's tap callback.
    void actionSheetClickedButtonAtIndex(ui::ActionSheet& actionSheet, int64_t buttonIndex);

private:
    void retainWhileShown();

    std::shared_ptr<ui::ActionSheet> actionSheet_;
    std::vector<std::function<void()>> blocks_;
    std::shared_ptr<OVActionSheet> reference_;
};
