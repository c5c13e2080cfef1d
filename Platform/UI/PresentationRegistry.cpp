/*
 * Records what the program shows and asks for. Each shown or presented call appends to two lists,
 * one of what is up now and one history; the matching dismissed call erases from the first only,
 * and reset empties both. Action sheet changes also run the registered listeners, after the lists
 * have been updated, so a listener reads the new state.
 */
#include "Platform/UI/PresentationRegistry.h"

#include "Platform/UI/ActionSheet.h"
#include "Platform/UI/MailComposeViewController.h"
#include "Platform/UI/Popover.h"
#include "Platform/UI/ViewController.h"

#include <algorithm>

namespace ui {

PresentationRegistry& PresentationRegistry::shared()
{
    static PresentationRegistry registry;
    return registry;
}

void PresentationRegistry::controllerPresented(const std::shared_ptr<ViewController>& controller)
{
    presented_.push_back(controller);
    shownControllers_.push_back(controller);
}

void PresentationRegistry::controllerDismissed(const std::shared_ptr<ViewController>& controller)
{
    // Removes each entry for this controller; one that is not listed changes nothing.
    presented_.erase(std::remove(presented_.begin(), presented_.end(), controller), presented_.end());
}

void PresentationRegistry::actionSheetShown(const std::shared_ptr<ActionSheet>& sheet)
{
    sheets_.push_back(sheet);
    shownSheets_.push_back(sheet);
    notifySheetChange();
}

void PresentationRegistry::actionSheetDismissed(const ActionSheet* sheet)
{
    // The pointer is only compared by address, never followed.
    sheets_.erase(std::remove_if(sheets_.begin(), sheets_.end(), [&](auto& s) { return s.get() == sheet; }), sheets_.end());
    notifySheetChange();
}

int PresentationRegistry::addSheetChangeListener(ChangeListener listener)
{
    int id = nextListenerId_++;
    sheetListeners_.emplace_back(id, std::move(listener));
    return id;
}

void PresentationRegistry::removeSheetChangeListener(int id)
{
    sheetListeners_.erase(std::remove_if(sheetListeners_.begin(), sheetListeners_.end(),
                                         [id](const auto& l) { return l.first == id; }),
                          sheetListeners_.end());
}

void PresentationRegistry::notifySheetChange()
{
    // A listener may add or remove listeners: call a copy.
    auto listeners = sheetListeners_;
    // A listener removed during this round is still called from the copy, and one added waits for
    // the next change.
    for (const auto& l : listeners)
        if (l.second) l.second();
}

bool PresentationRegistry::answerFrontActionSheet(const std::string& buttonTitle)
{
    // This shared pointer keeps the sheet, and the titles borrowed from it, alive if the dismissal
    // erases the registry's entry.
    auto sheet = frontActionSheet();
    if (!sheet) return false;
    const auto& titles = sheet->buttonTitles();
    auto it = std::find(titles.begin(), titles.end(), buttonTitle);
    if (it == titles.end()) return false;
    // The index is the offset of the first match: with the titles Save and Cancel, answering
    // Cancel passes 1. Of two equal titles the earlier is taken.
    sheet->dismissWithClickedButtonIndex(it - titles.begin(), true);
    return true;
}

void PresentationRegistry::popoverShown(const std::shared_ptr<Popover>& popover)
{
    popovers_.push_back(popover);
    shownPopovers_.push_back(popover);
}

void PresentationRegistry::popoverDismissed(const Popover* popover)
{
    popovers_.erase(std::remove_if(popovers_.begin(), popovers_.end(), [&](auto& p) { return p.get() == popover; }),
                    popovers_.end());
}

void PresentationRegistry::webRequestLoaded(const std::shared_ptr<WebView>& view, const WebRequest& request)
{
    // The request is copied but the view is held weakly, so this log does not keep web views
    // alive.
    webLoads_.push_back({request, view});
}

std::shared_ptr<MailComposeViewController> PresentationRegistry::frontMailComposer() const
{
    // Searches from the back because the newest controller is appended last.
    for (auto it = presented_.rbegin(); it != presented_.rend(); ++it)
        if (auto composer = std::dynamic_pointer_cast<MailComposeViewController>(*it)) return composer;
    return nullptr;
}

// Leaves nextListenerId_ alone along with the listeners, so an id handed out earlier is not given
// to another one.
void PresentationRegistry::reset()
{
    webLoads_.clear();
    openedURLs_.clear();
    analyticsEvents_.clear();
    presented_.clear();
    shownControllers_.clear();
    sheets_.clear();
    shownSheets_.clear();
    popovers_.clear();
    shownPopovers_.clear();
}

}  // namespace ui
