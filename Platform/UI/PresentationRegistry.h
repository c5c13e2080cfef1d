#pragma once
// What is on screen besides the view trees: presented controllers, action sheets and popovers
// (alerts have their own presenter), and what the program asked of the world outside it: web
// requests, opened addresses and usage-analytics events, none of which leaves the machine.
// Tests read it and answer what it holds; a window system can draw from it later. Main-thread only.

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Platform/UI/WebView.h"

namespace ui {

class MailComposeViewController;

class ActionSheet;
class Popover;
class ViewController;

class PresentationRegistry {
public:
    static PresentationRegistry& shared();

    // --- controllers ----------------------------------------------------------------------------------
    void controllerPresented(const std::shared_ptr<ViewController>& controller);
    void controllerDismissed(const std::shared_ptr<ViewController>& controller);
    // On screen now, oldest first.
    const std::vector<std::shared_ptr<ViewController>>& presentedControllers() const { return presented_; }
    // Every controller presented since the last reset.
    const std::vector<std::shared_ptr<ViewController>>& shownControllers() const { return shownControllers_; }

    // --- action sheets ------------------------------------------------------------------------------------
    void actionSheetShown(const std::shared_ptr<ActionSheet>& sheet);
    void actionSheetDismissed(const ActionSheet* sheet);
    const std::vector<std::shared_ptr<ActionSheet>>& visibleActionSheets() const { return sheets_; }
    const std::vector<std::shared_ptr<ActionSheet>>& shownActionSheets() const { return shownSheets_; }
    std::shared_ptr<ActionSheet> frontActionSheet() const { return sheets_.empty() ? nullptr : sheets_.back(); }
    // Taps the front sheet's button with the title, as the user would; false when there is none.
    bool answerFrontActionSheet(const std::string& buttonTitle);
    // Called on the main thread after an action sheet came on screen or went (a window that
    // draws them repaints); returns an id for removal. Listeners outlive reset().
    using ChangeListener = std::function<void()>;
    int addSheetChangeListener(ChangeListener listener);
    void removeSheetChangeListener(int id);

    // --- popovers ---------------------------------------------------------------------------------------------
    void popoverShown(const std::shared_ptr<Popover>& popover);
    void popoverDismissed(const Popover* popover);
    const std::vector<std::shared_ptr<Popover>>& visiblePopovers() const { return popovers_; }
    const std::vector<std::shared_ptr<Popover>>& shownPopovers() const { return shownPopovers_; }

    // --- web requests -------------------------------------------------------------------------------------
    struct WebLoad {
        WebRequest request;
        std::weak_ptr<WebView> view;
    };
    void webRequestLoaded(const std::shared_ptr<WebView>& view, const WebRequest& request);
    const std::vector<WebLoad>& webRequests() const { return webLoads_; }

    // --- the world outside ---------------------------------------------------------------------------
    void urlOpened(const std::string& url) { openedURLs_.push_back(url); }
    const std::vector<std::string>& openedURLs() const { return openedURLs_; }
    void analyticsEventSent(const std::string& name) { analyticsEvents_.push_back(name); }
    const std::vector<std::string>& analyticsEvents() const { return analyticsEvents_; }

    // The newest mail composer on screen, or null.
    std::shared_ptr<MailComposeViewController> frontMailComposer() const;

    // Forgets everything without calling anyone.
    void reset();

private:
    PresentationRegistry() = default;
    std::vector<std::shared_ptr<ViewController>> presented_;
    std::vector<std::shared_ptr<ViewController>> shownControllers_;
    std::vector<std::shared_ptr<ActionSheet>> sheets_;
    std::vector<std::shared_ptr<ActionSheet>> shownSheets_;
    std::vector<std::shared_ptr<Popover>> popovers_;
    std::vector<std::shared_ptr<Popover>> shownPopovers_;
    std::vector<WebLoad> webLoads_;
    std::vector<std::string> openedURLs_;
    std::vector<std::string> analyticsEvents_;
    std::vector<std::pair<int, ChangeListener>> sheetListeners_;
    int nextListenerId_ = 1;
    void notifySheetChange();
};

}  // namespace ui
