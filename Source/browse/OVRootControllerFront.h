#pragma once
// The browse pane in front of the home pane: a navigation bar on narrow screens or a breadcrumbs
// bar (drag handle, path, list and grid switches on tablets, folder options) on wide ones over a
// translucent bar background, the view stack of browse screens, and the landing placeholder, which fades in while the stack is empty and no server is
// selected and fades out when the first folder opens. Built in code. Main thread only.

#include "Platform/Graphics/Color.h"
#include "Source/ui-framework/OVRevealingViewController.h"
#include "Source/ui-framework/OVViewController.h"
#include "Source/ui-framework/OVViewStack.h"

#include <memory>

class OVBreadcrumbsView;
class OVLayoutGuide;
class OVNavigationBar;
class OVPlaceholderController;
namespace ui {
class Button;
class NavigationBar;
class NavigationItem;
}

class OVRootControllerFront : public OVViewController,
                              public OVViewStackDelegate,
                              public OVFrontViewControllerResizingNotifications {
public:
    OVRootControllerFront();
    const char* className() const override { return "OVRootControllerFront"; }

    const std::shared_ptr<OVViewStack>& viewStack() const { return viewStack_; }
    const std::shared_ptr<ui::View>& contentContainer() const { return contentContainer_; }
    const std::shared_ptr<OVPlaceholderController>& placeholderController() const { return placeholderController_; }
    const std::shared_ptr<OVNavigationBar>& navigationBar() const { return navigationBar_; }
    const std::shared_ptr<ui::View>& breadcrumbsContainer() const { return breadcrumbsContainer_; }
    const std::shared_ptr<OVBreadcrumbsView>& breadcrumbsView() const { return breadcrumbsView_; }
    const std::shared_ptr<ui::Button>& handleButton() const { return handleButton_; }
    const std::shared_ptr<ui::Button>& folderOptionsButton() const { return folderOptionsButton_; }
    const std::shared_ptr<ui::Button>& viewModeListButton() const { return viewModeListButton_; }
    const std::shared_ptr<ui::Button>& viewModeGridButton() const { return viewModeGridButton_; }
    const std::shared_ptr<ui::NavigationBar>& navigationBackgroundView() const { return backgroundView_; }

    // A fresh bottom item for the navigation bar: its menu button pops the bar, which the root
    // answers by toggling the home pane.
    std::shared_ptr<ui::NavigationItem> rootNavigationItem();
    void leftBarButtonItemAction();
    bool gridModeSupported() const;

    // From the pane's top to the bottom of the bars: browse screens keep their content below it.
    std::shared_ptr<OVLayoutGuide> topLayoutGuide() override;

    void loadView() override;
    void viewDidLoad() override;
    void layoutSubviews() override;
    bool automaticallyAdjustsScrollViewInsets() override { return false; }
    // Appearance events go to the stack, which hands them to its screens.
    std::vector<std::shared_ptr<OVViewControllerTransitionNotifications>> forwardEventControllers() override;

    void viewStackControllersDidChange(OVViewStack& stack) override;
    // A back-swipe: the visible bar follows the swipe; when it completes the hidden bar follows
    // too and the root takes the new top screen's path.
    void viewStackDidBeginInteractiveAnimation(OVViewStack& stack, const std::shared_ptr<OVInteractiveAnimation>& animation) override;

    // Resizing beside the home pane: the live stack is laid out once at the new width while two
    // pictures of it (old and new width) cross-fade in its place; a drag keeps the stack's width
    // until the end and hides the change under a fading picture. Not while the placeholder shows.
    void controllerWillResizeTo(gfx::Size size, bool interactive) override;
    void controllerResizeTo(gfx::Size size, bool interactive) override;
    void controllerDidResizeTo(gfx::Size size, bool interactive) override;
    double viewSwitcherOverrideWidth() const { return overrideWidth_; }
    const std::shared_ptr<ui::View>& snapshot() const { return snapshot_; }
    const std::shared_ptr<ui::View>& snapshot2() const { return snapshot2_; }
    const std::shared_ptr<ui::View>& revealingPlaceholder() const { return revealingPlaceholder_; }

    // From the stylesheet: the tint over the bar background, and the widest a breadcrumb's title
    // may be.
    void setBarTintColor(const gfx::Color& color);
    const gfx::Color& barTintColor() const { return barTintColor_; }
    void setBreadcrumbMaxWidth(double width);
    double breadcrumbMaxWidth() const { return breadcrumbMaxWidth_; }

    // How long the placeholder takes to fade in or out.
    static constexpr double kPlaceholderFadeDuration = 0.3;

protected:
    // The pane's frame layout: the bars under the root's top guide, the stack and the placeholder
    // beside it below them.
    void buildScreenLayout(OVLayoutBuilder& builder, const std::shared_ptr<OVViewController>& parent) override;

private:
    std::shared_ptr<OVLayoutGuide> topLayoutGuide_;
    std::shared_ptr<ui::View> contentContainer_;
    std::shared_ptr<OVViewStack> viewStack_;
    std::shared_ptr<OVPlaceholderController> placeholderController_;
    std::shared_ptr<OVNavigationBar> navigationBar_;
    std::shared_ptr<ui::NavigationBar> backgroundView_;
    std::shared_ptr<ui::View> backgroundViewTint_;
    std::shared_ptr<ui::View> breadcrumbsContainer_;
    std::shared_ptr<OVBreadcrumbsView> breadcrumbsView_;
    std::shared_ptr<ui::Button> handleButton_;
    std::shared_ptr<ui::Button> folderOptionsButton_;
    std::shared_ptr<ui::Button> viewModeListButton_;
    std::shared_ptr<ui::Button> viewModeGridButton_;
    std::shared_ptr<ui::View> revealingPlaceholder_;
    std::shared_ptr<ui::View> snapshot_;
    std::shared_ptr<ui::View> snapshot2_;
    double overrideWidth_ = -1;
    // Without a stylesheet rule: a plain dark tint, and titles of up to 160 points.
    gfx::Color barTintColor_{0, 0, 0, 0.5};
    double breadcrumbMaxWidth_ = 160;

    bool placeholderShown();
};
