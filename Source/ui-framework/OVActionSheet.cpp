/*
 * A tap comes back from the platform sheet as an index, which selects the block stored at that
 * position in blocks_. Showing the sheet makes the object own itself through reference_; the tap
 * handler ends that ownership, drops the platform sheet and then runs the block. From then on
 * setters do nothing and getters answer with -1, 0, false or nullopt.
 */
#include "Source/ui-framework/OVActionSheet.h"

OVActionSheet::OVActionSheet(std::optional<std::string> title)
    : actionSheet_(std::make_shared<ui::ActionSheet>(std::move(title), std::nullopt, std::nullopt, std::vector<std::string>{}))
{
    // The lambda holds a bare this, so the destructor has to clear it: actionSheet() hands out
    // shared ownership, and the platform sheet can outlive this object.
    actionSheet_->setClickHandler(
        [this](ui::ActionSheet& sheet, int64_t index) { actionSheetClickedButtonAtIndex(sheet, index); });
}

OVActionSheet::~OVActionSheet()
{
    if (actionSheet_) actionSheet_->setClickHandler(nullptr);
}

int64_t OVActionSheet::addButtonWithTitle(const std::string& title, std::function<void()> action)
{
    // Stored even when empty, to keep positions in step with the platform's indexes. A button
    // added straight to actionSheet() would have no block and break that match.
    blocks_.push_back(std::move(action));
    if (!actionSheet_) return -1;
    return actionSheet_->addButtonWithTitle(title);
}

void OVActionSheet::setCancelButtonIndex(int64_t index)
{
    if (actionSheet_) actionSheet_->setCancelButtonIndex(index);
}

int64_t OVActionSheet::cancelButtonIndex() const
{
    return actionSheet_ ? actionSheet_->cancelButtonIndex() : -1;
}

void OVActionSheet::setDestructiveButtonIndex(int64_t index)
{
    if (actionSheet_) actionSheet_->setDestructiveButtonIndex(index);
}

int64_t OVActionSheet::destructiveButtonIndex() const
{
    return actionSheet_ ? actionSheet_->destructiveButtonIndex() : -1;
}

int64_t OVActionSheet::numberOfButtons() const
{
    return actionSheet_ ? actionSheet_->numberOfButtons() : 0;
}

bool OVActionSheet::isVisible() const
{
    return actionSheet_ && actionSheet_->isVisible();
}

void OVActionSheet::setTitle(std::optional<std::string> title)
{
    if (actionSheet_) actionSheet_->setTitle(std::move(title));
}

std::optional<std::string> OVActionSheet::title() const
{
    return actionSheet_ ? actionSheet_->title() : std::nullopt;
}

void OVActionSheet::showInView(const std::shared_ptr<ui::View>& view)
{
    if (!actionSheet_) return;
    actionSheet_->showInView(view);
    retainWhileShown();
}

void OVActionSheet::showFromBarButtonItem(const std::shared_ptr<ui::BarButtonItem>& item, bool animated)
{
    if (!actionSheet_) return;
    actionSheet_->showFromBarButtonItem(item, animated);
    retainWhileShown();
}

void OVActionSheet::showFromRect(const gfx::Rect& rect, const std::shared_ptr<ui::View>& view, bool animated)
{
    if (!actionSheet_) return;
    actionSheet_->showFromRect(rect, view, animated);
    retainWhileShown();
}

void OVActionSheet::retainWhileShown()
{
    // Needs an object already owned by a shared_ptr, so an instance on the stack cannot be shown.
    reference_ = std::static_pointer_cast<OVActionSheet>(shared_from_this());
}

void OVActionSheet::actionSheetClickedButtonAtIndex(ui::ActionSheet& actionSheet, int64_t buttonIndex)
{
    (void)actionSheet;
    // Held until the end of this call even when the self-reference was the last one.
    auto keep = std::move(reference_);
    if (actionSheet_) {
        actionSheet_->setClickHandler(nullptr);
        actionSheet_.reset();
    }
    if (buttonIndex >= 0 && buttonIndex < static_cast<int64_t>(blocks_.size()) && blocks_[size_t(buttonIndex)]) {
        // The copy keeps the function alive while it runs, even if it adds a button and blocks_
        // reallocates.
        auto block = blocks_[size_t(buttonIndex)];
        block();
    }
}
