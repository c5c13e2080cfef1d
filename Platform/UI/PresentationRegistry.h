#pragma once
// What is on screen besides the view trees: presented controllers, action sheets and popovers
// (alerts have their own presenter). Tests read it and answer what it holds; a window system
// can draw from it later. Main-thread only.

#include <memory>
#include <string>
#include <vector>

namespace ui {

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

    // --- popovers ---------------------------------------------------------------------------------------------
    void popoverShown(const std::shared_ptr<Popover>& popover);
    void popoverDismissed(const Popover* popover);
    const std::vector<std::shared_ptr<Popover>>& visiblePopovers() const { return popovers_; }
    const std::vector<std::shared_ptr<Popover>>& shownPopovers() const { return shownPopovers_; }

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
};

}  // namespace ui
