#pragma once
// The home pane behind the browse pane: its own navigation bar and view stack, with the main
// menu always at the bottom, over a full-size background picture. Home screens push their
// sub-screens here and take see-through overlays from the background. The bar holds one item
// per screen, kept in step by pushes, pops, the back button and the back-swipe (a cancelled
// swipe leaves both). Main thread only.

#include "Platform/UI/NavigationBar.h"
#include "Source/ui-framework/OVViewController.h"
#include "Source/ui-framework/OVViewStack.h"

#include <memory>

class OVHomeBackgroundView;
class OVLayoutGuide;
class OVMainMenuController;
class OVNavigationBar;

class OVHomeController : public OVViewController, public ui::NavigationBarDelegate, public OVViewStackDelegate {
public:
    static constexpr double kBarHeight = 44;

    // The new controller becomes the shared instance (until it is gone).
    OVHomeController();
    ~OVHomeController() override;
    const char* className() const override { return "OVHomeController"; }
    // The home pane, or none before the root made one.
    static std::shared_ptr<OVHomeController> instance();

    // Pushes onto the stack, and the screen's navigation item (when it has one) onto the bar.
    void pushController(const std::shared_ptr<OVViewController>& controller, bool animated);
    // Pops through the bar, whose delegate step pops the stack.
    void popController();

    const std::shared_ptr<OVViewStack>& viewStack() const { return viewStack_; }
    const std::shared_ptr<OVNavigationBar>& navigationBar() const { return navigationBar_; }
    const std::shared_ptr<OVHomeBackgroundView>& backgroundView() const { return backgroundView_; }
    std::shared_ptr<OVLayoutGuide> topLayoutGuide() override;
    const std::shared_ptr<OVMainMenuController>& mainMenu() const { return mainMenu_; }

    // --- bar and stack delegates ---
    bool shouldPopItem(ui::NavigationBar& bar, ui::NavigationItem& item) override;
    ui::BarPosition positionForBar(ui::NavigationBar& bar) override;
    void viewStackDidBeginInteractiveAnimation(OVViewStack& stack,
                                               const std::shared_ptr<OVInteractiveAnimation>& animation) override;

    std::vector<std::shared_ptr<OVViewControllerTransitionNotifications>> forwardEventControllers() override;
    void loadView() override;
    void viewDidLoad() override;
    void layoutSubviews() override;

protected:
    // The bar hangs from the bottom of the root's top guide (the status bar), the pane's guide
    // reaches from the top to the bar's bottom, and the background and the stack fill the pane.
    void buildScreenLayout(OVLayoutBuilder& builder, const std::shared_ptr<OVViewController>& parent) override;

private:
    std::shared_ptr<OVViewStack> viewStack_;
    std::shared_ptr<OVNavigationBar> navigationBar_;
    std::shared_ptr<OVLayoutGuide> topLayoutGuide_;
    std::shared_ptr<OVHomeBackgroundView> backgroundView_;
    std::shared_ptr<OVMainMenuController> mainMenu_;
};
