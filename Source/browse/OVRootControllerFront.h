#pragma once
// The browse pane in front of the home pane: the view stack of browse screens over the whole
// pane, and the landing placeholder, which fades in while the stack is empty and no server is
// selected and fades out when the first folder opens. Built in code. Main thread only.

#include "Source/ui-framework/OVViewController.h"
#include "Source/ui-framework/OVViewStack.h"

#include <memory>

class OVPlaceholderController;

class OVRootControllerFront : public OVViewController, public OVViewStackDelegate {
public:
    OVRootControllerFront();
    const char* className() const override { return "OVRootControllerFront"; }

    const std::shared_ptr<OVViewStack>& viewStack() const { return viewStack_; }
    const std::shared_ptr<ui::View>& contentContainer() const { return contentContainer_; }
    const std::shared_ptr<OVPlaceholderController>& placeholderController() const { return placeholderController_; }

    void loadView() override;
    void viewDidLoad() override;
    void layoutSubviews() override;
    bool automaticallyAdjustsScrollViewInsets() override { return false; }
    // Appearance events go to the stack, which hands them to its screens.
    std::vector<std::shared_ptr<OVViewControllerTransitionNotifications>> forwardEventControllers() override;

    void viewStackControllersDidChange(OVViewStack& stack) override;

    // How long the placeholder takes to fade in or out.
    static constexpr double kPlaceholderFadeDuration = 0.3;

private:
    std::shared_ptr<ui::View> contentContainer_;
    std::shared_ptr<OVViewStack> viewStack_;
    std::shared_ptr<OVPlaceholderController> placeholderController_;
};
