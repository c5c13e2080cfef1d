#pragma once
// What the popovers of settings panes share (the download options, the player's item options): a
// navigation bar over a stack of panes, kept in step (a pushed pane slides in with its navigation
// item; the bar's back button or a back swipe on the stack takes pane and item away together), the
// panes' restart requests passed on to the popover's delegate, and the first pane asking to be
// closed closing the popover, unless the popover's own delegate refuses. Main thread only.

#include "Platform/UI/NavigationBar.h"
#include "Platform/UI/Popover.h"
#include "Source/browse/OVVideoDetailSettingsController.h"
#include "Source/ui-framework/OVViewStack.h"

#include <memory>
#include <vector>

class OVNavigationBar;
class Orvane_OVItem;

class OVSettingsPopoverController : public OVViewController,
                                    public OVVideoDetailSettingsControllerDelegate,
                                    public ui::NavigationBarDelegate,
                                    public OVViewStackDelegate {
public:
    const std::shared_ptr<OVNavigationBar>& navigationBar() const { return navigationBar_; }
    const std::shared_ptr<OVViewStack>& viewStack() const { return viewStack_; }
    const std::shared_ptr<Orvane_OVItem>& item() const { return item_; }
    void setItem(std::shared_ptr<Orvane_OVItem> item) { item_ = std::move(item); }
    std::shared_ptr<OVVideoDetailSettingsControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<OVVideoDetailSettingsControllerDelegate> d) { delegate_ = std::move(d); }
    std::shared_ptr<ui::Popover> popoverController() const { return popoverController_.lock(); }
    void setPopoverController(std::weak_ptr<ui::Popover> popover) { popoverController_ = std::move(popover); }

    std::vector<std::shared_ptr<OVViewControllerTransitionNotifications>> forwardEventControllers() override;
    void pushController(const std::shared_ptr<OVVideoDetailSettingsController>& controller, bool animated);

    // --- the bar and the stack in step ---
    bool shouldPopItem(ui::NavigationBar& bar, ui::NavigationItem& item) override;
    void viewStackDidBeginInteractiveAnimation(OVViewStack& stack,
                                               const std::shared_ptr<OVInteractiveAnimation>& animation) override;

    // --- the panes' requests ---
    void settingsControllerRequestPlaybackRestart(OVVideoDetailSettingsController& controller) override;
    void settingsControllerRequestPlaybackRestartIfConversionSettingsChanged(OVVideoDetailSettingsController& controller) override;
    void settingsControllerPushController(OVVideoDetailSettingsController& controller,
                                          const std::shared_ptr<OVVideoDetailSettingsController>& pushed) override;
    void popSettingsController(OVVideoDetailSettingsController& controller) override;

protected:
    // Takes the top pane (never the first) and its navigation item away, animated.
    virtual void popTopPane() = 0;

    std::shared_ptr<OVNavigationBar> navigationBar_;
    std::shared_ptr<OVViewStack> viewStack_;

private:
    std::shared_ptr<Orvane_OVItem> item_;
    std::weak_ptr<OVVideoDetailSettingsControllerDelegate> delegate_;
    std::weak_ptr<ui::Popover> popoverController_;
};
