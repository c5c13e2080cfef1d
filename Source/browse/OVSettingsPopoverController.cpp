/*
 * Keeps a navigation bar and a stack of panes moving together and relays what the panes ask for. A
 * push goes to the stack first and the bar second, whether it comes from outside or from a pane. A
 * pop can start at the bar, with a swipe on the stack or from the top pane itself. Restart
 * requests go on to a delegate held weakly, so they end here once it is gone.
 */
#include "Source/browse/OVSettingsPopoverController.h"

#include "Source/ui-framework/OVNavigationBar.h"

std::vector<std::shared_ptr<OVViewControllerTransitionNotifications>> OVSettingsPopoverController::forwardEventControllers()
{
    // Called for its effect, not its result: the stack is looked at only after the view has had
    // its chance to load.
    view();
    if (!viewStack_) return {};
    return {viewStack_};
}

void OVSettingsPopoverController::pushController(const std::shared_ptr<OVVideoDetailSettingsController>& controller,
                                                 bool animated)
{
    if (!controller) return;
    view();
    if (!viewStack_ || !navigationBar_) return;
    viewStack_->pushViewController(controller, animated);
    // A pane that was never given a title has no navigation item; the empty title makes one, so
    // the bar gains an item for each pane pushed and a later pop takes away the right one.
    if (!controller->navigationItem()) controller->setTitle("");
    navigationBar_->pushItem(controller->navigationItem(), animated);
}

bool OVSettingsPopoverController::shouldPopItem(ui::NavigationBar&, ui::NavigationItem&)
{
    // The bar's back button: the stack goes back with the bar.
    viewStack_->popViewControllerAnimated(true);
    // True lets the bar drop its own item.
    return true;
}

void OVSettingsPopoverController::viewStackDidBeginInteractiveAnimation(OVViewStack&,
                                                                        const std::shared_ptr<OVInteractiveAnimation>& animation)
{
    // A back swipe on the stack: the bar follows it, and comes back with it when it is abandoned.
    navigationBar_->ovPopNavigationItemInteractively(animation);
}

void OVSettingsPopoverController::settingsControllerRequestPlaybackRestart(OVVideoDetailSettingsController& controller)
{
    if (auto d = delegate()) d->settingsControllerRequestPlaybackRestart(controller);
}

void OVSettingsPopoverController::settingsControllerRequestPlaybackRestartIfConversionSettingsChanged(
    OVVideoDetailSettingsController& controller)
{
    if (auto d = delegate()) d->settingsControllerRequestPlaybackRestartIfConversionSettingsChanged(controller);
}

void OVSettingsPopoverController::settingsControllerPushController(OVVideoDetailSettingsController&,
                                                                   const std::shared_ptr<OVVideoDetailSettingsController>& pushed)
{
    pushController(pushed, true);
}

void OVSettingsPopoverController::popSettingsController(OVVideoDetailSettingsController& controller)
{
    if (!viewStack_ || !navigationBar_) return;
    // With panes A and B stacked, B's request pops B, and A's is ignored because A is not on top.
    // With A alone the request closes the popover instead.
    if (viewStack_->viewControllers().size() == 1) {
        auto popover = popoverController();
        if (!popover) return;
        auto popoverDelegate = popover->delegate();
        if (popoverDelegate && !popoverDelegate->popoverShouldDismiss(*popover)) return;
        popover->dismiss(true);
        // The player screen unlocks the player and forgets the popover on hearing this.
        if (popoverDelegate) popoverDelegate->popoverDidDismiss(*popover);
        return;
    }
    if (viewStack_->topViewController().get() != &controller) return;
    popTopPane();
}
