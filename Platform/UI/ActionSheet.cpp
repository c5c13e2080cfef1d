/*
 * Builds the button list of a sheet and moves the sheet between hidden and shown. The three public
 * ways to show it record their anchor and then meet in show(), which hands the sheet to the
 * presentation registry. Dismissal takes it out of the registry first and calls the click handler
 * last.
 */
#include "Platform/UI/ActionSheet.h"

#include "Platform/UI/BarButtonItem.h"
#include "Platform/UI/PresentationRegistry.h"
#include "Platform/UI/View.h"

namespace ui {

ActionSheet::ActionSheet(std::optional<std::string> title, std::optional<std::string> cancelButtonTitle,
                         std::optional<std::string> destructiveButtonTitle, std::vector<std::string> otherButtonTitles)
    : title_(std::move(title))
{
    if (destructiveButtonTitle) {
        destructiveIndex_ = 0;
        buttons_.push_back(*destructiveButtonTitle);
    }
    for (auto& t : otherButtonTitles) buttons_.push_back(std::move(t));
    if (cancelButtonTitle) {
        // The size before the push is the index the button gets: destructive plus two others take
        // 0 to 2, so cancel is 3.
        cancelIndex_ = static_cast<int64_t>(buttons_.size());
        buttons_.push_back(*cancelButtonTitle);
    }
}

std::string ActionSheet::buttonTitleAtIndex(int64_t index) const
{
    if (index < 0 || index >= numberOfButtons()) return "";
    return buttons_[static_cast<size_t>(index)];
}

int64_t ActionSheet::addButtonWithTitle(const std::string& title)
{
    buttons_.push_back(title);
    return numberOfButtons() - 1;
}

void ActionSheet::show()
{
    if (visible_) return;
    visible_ = true;
    if (auto self = std::dynamic_pointer_cast<ActionSheet>(weak_from_this().lock()))
        PresentationRegistry::shared().actionSheetShown(self);
}

void ActionSheet::showFromRect(const gfx::Rect& rect, const std::shared_ptr<View>& view, bool)
{
    anchorView_ = view;
    anchorRect_ = rect;
    show();
}

void ActionSheet::showFromBarButtonItem(const std::shared_ptr<BarButtonItem>& item, bool)
{
    anchorItem_ = item;
    show();
}

void ActionSheet::showInView(const std::shared_ptr<View>& view)
{
    anchorView_ = view;
    if (view) anchorRect_ = view->bounds();
    show();
}

void ActionSheet::dismissWithClickedButtonIndex(int64_t buttonIndex, bool)
{
    if (!visible_) return;
    // Holds a reference until the handler has returned, in case the registry gives up the last
    // one.
    auto keep = weak_from_this().lock();
    // Cleared before any outside code runs, so a nested dismissal returns at once and the index is
    // reported once.
    visible_ = false;
    PresentationRegistry::shared().actionSheetDismissed(this);
    if (handler_) {
        // The copy lets the handler replace itself through setClickHandler while it runs.
        auto handler = handler_;
        handler(*this, buttonIndex);
    }
}

}  // namespace ui
