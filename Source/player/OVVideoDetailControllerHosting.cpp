// The player screen's settings hosting: the phone's side panel over a dark blur, the tablet's
// popovers with the overlay's controls passing through, the panes' restart and push requests,
// and the rotation lock of an open pane.

#include "Source/player/OVVideoDetailController.h"

#include "Platform/Media/VolumeView.h"
#include "Platform/UI/BlurView.h"
#include "Platform/UI/Control.h"
#include "Platform/UI/Event.h"
#include "Platform/UI/Touch.h"
#include "Platform/UI/View.h"
#include "Source/browse/OVDownloadController.h"
#include "Source/browse/OVDownloadPopoverController.h"
#include "Source/core/OVExecution.h"
#include "Source/core/OVViewAdditions.h"
#include "Source/media/OVCodecUtil.h"
#include "Source/media/OVConversionRuleManager.h"
#include "Source/media/OVPlaybackInitRequest.h"
#include "Source/media/Orvane_OVItem.h"
#include "Source/player/OVContentView.h"
#include "Source/player/OVVideoDetailInitialMenuController.h"
#include "Source/player/OVVideoDetailInitialMenuControllerWrapper.h"
#include "Source/player/OVVideoItemOptionsPopoverController.h"
#include "Source/playback/OVPlaybackManager.h"
#include "Source/playback/OVPlayerItem.h"
#include "Source/ui-framework/OVPopoverViewControllerAdapter.h"
#include "Source/ui-framework/OVRootUIViewController.h"
#include "Source/ui-framework/OVViewStack.h"

#include <algorithm>
#include <set>
#include <string>

namespace {
// The maker sits in one function-local static, so every controller instance shares it and it
// exists from the first call on. It starts out empty, and showSettingsFromView() opens no options
// popover while it stays so.
OVVideoDetailController::OptionsControllerMaker& optionsMaker()
{
    static OVVideoDetailController::OptionsControllerMaker maker;
    return maker;
}

// Turns a profile list into a set so that comparisons ignore order and repeats: {a, b} and {b, a,
// a} come out equal. An absent list gives the empty set, the same as a list that is present but
// has no entries.
std::set<std::string> profileSet(const OVPlaybackInitRequest::Strings& profiles)
{
    if (!profiles) return {};
    return {profiles->begin(), profiles->end()};
}

// The platform's volume view (the overlay's volume and cast-volume views are made of it).
bool isVolumeView(const ui::View& view) { return dynamic_cast<const av::VolumeView*>(&view) != nullptr; }
}  // namespace

// --- rotation -------------------------------------------------------------------------------------

void OVVideoDetailController::willAnimateRotationToInterfaceOrientation(int32_t orientation, double duration)
{
    layout_ = nullptr;
    if (orientation == 1 || orientation == 2) {
        // A pane stays on its item while the screen turns to show it.
        if (menuRowSelected() || (viewStack_ && viewStack_->viewControllers().size() >= 2)) lockPlayer();
    } else if (orientation == 3 || orientation == 4) {
        // The unlock waits for the length of the turn and then checks the orientation again, so a
        // screen that has been turned elsewhere in the meantime is not unlocked by this older
        // request. The weak pointer keeps the pending block from holding the controller alive.
        std::weak_ptr<OVVideoDetailController> weakSelf = self();
        ovPerformBlockAfterDelay([weakSelf, orientation] {
            auto self = weakSelf.lock();
            if (self && self->interfaceOrientation() == orientation) self->unlockPlayer();
        }, float(duration), true);
    }
}

// --- the phone's settings overlay -----------------------------------------------------------------

std::shared_ptr<ui::View> OVVideoDetailController::settingsOverlayBackgroundView()
{
    // The legacy renderer cannot afford a blur over the playing video: the menu's own
    // background, nearly opaque, stands in.
    if (OVCodecUtil::shouldUseLegacyRenderer() && backgroundView_) {
        // hideSettingsOverlay() sets the alpha back to 1 when it returns this view to container_.
        backgroundView_->setAlpha(0.97);
        return backgroundView_;
    }
    // Also reached under the legacy renderer when there is no backgroundView_ to borrow. The blur
    // is made anew for each opening, whereas the borrowed background has to be handed back on
    // closing.
    return std::make_shared<ui::BlurView>(ui::BlurView::EffectStyle::Dark);
}

// Lends the menu's own view stack to a container as large as the screen's view and slides it in
// from the right; hideSettingsOverlay() puts it back. When an overlay is already open or there is
// no stack, nothing happens and the passed callback is dropped without being called.
void OVVideoDetailController::showSettingsOverlayWithDoneCallback(std::function<void()> done)
{
    if (settingsOverlayContainer_ || !viewStack_) return;
    overlayDoneBlock_ = std::move(done);
    auto root = view();
    settingsOverlayContainer_ = std::make_shared<ui::Control>(root->bounds());
    root->addSubview(settingsOverlayContainer_);
    const double w = settingsOverlayContainer_->bounds().size.width;
    const double h = settingsOverlayContainer_->bounds().size.height;
    // The panel starts just past the right edge. With a container 800 wide and a panel 300 wide,
    // its x is 800 here, and the animation below takes it to 500.
    const gfx::Rect panel{w, 0, kSettingsOverlayWidth, h};
    settingsOverlayBackground_ = settingsOverlayBackgroundView();
    settingsOverlayBackground_->setFrame(panel);
    settingsOverlayContainer_->addSubview(settingsOverlayBackground_);
    viewStack_->setFrame(panel);
    settingsOverlayContainer_->addSubview(viewStack_);
    // The policy is pushed under this controller's pointer and popped under the same one after the
    // slide-out. Together with lockPlayer() it needs its counterpart in hideSettingsOverlay().
    if (auto rootUI = OVRootUIViewController::instance()) rootUI->pushOrientationPolicy(OVOrientationPolicyHoldCurrent, this);
    lockPlayer();

    std::weak_ptr<OVVideoDetailController> weakSelf = self();
    auto background = settingsOverlayBackground_;
    auto stack = viewStack_;
    auto container = settingsOverlayContainer_;
    // Background and stack share one frame and each moves left by its own width, so they stay
    // aligned. The strong copies captured here keep both views alive for the block.
    ui::View::animateWithSpring(kSettingsOverlayDuration, 0, 1.0, 0, 0, [background, stack] {
        for (ui::View* v : {background.get(), static_cast<ui::View*>(stack.get())}) {
            gfx::Rect f = v->frame();
            f.origin.x -= f.size.width;
            v->setFrame(f);
        }
    }, [weakSelf, container](bool) {
        auto self = weakSelf.lock();
        // An overlay closed meanwhile takes no taps any more.
        if (!self || self->settingsOverlayContainer_ != container) return;
        std::weak_ptr<OVVideoDetailController> weak = self;
        // The tap target is added only once the slide-in has finished, so taps during the opening
        // do not close the overlay. Its block holds the controller weakly because the controller
        // owns the container, and a strong capture would form a cycle.
        container->addTarget(self, "settingsOverlayTapped:withEvent:", [weak](ui::Control& control, const ui::Event* event) {
            if (auto s = weak.lock()) s->settingsOverlayTapped(control, event);
        }, ui::Control::TouchUpInside);
    });
}

// Closes the overlay on taps beside the panel. Without an event, or without a touch in this
// control, x stays 0 and the tap counts as one at the far left edge.
void OVVideoDetailController::settingsOverlayTapped(ui::Control& control, const ui::Event* event)
{
    double x = 0;
    if (event) {
        const ui::TouchSet touches = event->touchesForView(&control);
        if (!touches.empty()) x = (*touches.begin())->locationInView(&control).x;
    }
    const double stackWidth = viewStack_ ? viewStack_->bounds().size.width : 0;
    // With a control 800 wide, a stack 300 wide and a margin of, say, 10, taps up to x = 490 close
    // the overlay, while those from there to the panel's edge at 500 are ignored.
    if (x <= control.bounds().size.width - stackWidth - kSettingsOverlayTapMargin) hideSettingsOverlay();
}

// Runs the done callback at once, but gives the views back only after the slide-out.
// settingsOverlayContainer_ stays set until then, so showSettingsOverlayWithDoneCallback() refuses
// to open a second overlay while this one is still leaving.
void OVVideoDetailController::hideSettingsOverlay()
{
    auto container = settingsOverlayContainer_;
    if (!container) return;
    // One close per opening: later taps during the slide-out do nothing.
    container->removeTarget(nullptr, "", ui::Control::AllEvents);
    // This also stops the panes inside the container from reacting while they slide away.
    container->setUserInteractionEnabled(false);
    // The callback leaves the member before it runs, so it cannot be run a second time. The
    // explicit reset is needed because a moved-from std::function is not guaranteed to be empty.
    if (auto done = std::move(overlayDoneBlock_)) {
        overlayDoneBlock_ = nullptr;
        done();
    }
    // Closing moves the whole container rather than the two views in it; the constant stands in
    // when there is no stack to measure.
    const double shift = viewStack_ ? viewStack_->frame().size.width : kSettingsOverlayWidth;
    std::weak_ptr<OVVideoDetailController> weakSelf = self();
    ui::View::animateWithSpring(kSettingsOverlayDuration, 0, 1.0, 0, 0, [container, shift] {
        gfx::Rect f = container->frame();
        f.origin.x += shift;
        container->setFrame(f);
    }, [weakSelf, container](bool) {
        auto self = weakSelf.lock();
        if (!self) return;
        container->removeFromSuperview();
        if (self->settingsOverlayContainer_ == container) self->settingsOverlayContainer_ = nullptr;
        self->settingsOverlayBackground_ = nullptr;
        // Undoes the lock and the orientation hold taken on opening, now that the panel is off the
        // screen.
        self->unlockPlayer();
        if (auto rootUI = OVRootUIViewController::instance())
            rootUI->popOrientationPolicy(OVOrientationPolicyHoldCurrent, self.get());
        // The background goes back before the stack, so that the stack ends up above it.
        if (self->backgroundView_) {
            self->backgroundView_->setAlpha(1);
            self->container_->addSubview(self->backgroundView_);
        }
        // The stack still carries the frame it had as the side panel, so a layout pass has to
        // follow its return to container_.
        if (self->viewStack_) self->container_->addSubview(self->viewStack_);
        self->performLayout();
    });
}

// --- popovers --------------------------------------------------------------------------------------

void OVVideoDetailController::showControllerInPopover(const std::shared_ptr<OVViewController>& controller,
                                                      const std::shared_ptr<ui::View>& anchor, gfx::Size size,
                                                      std::function<void()> done)
{
    // Without a controller or an anchor nothing is shown, an open popover stays, and the done
    // callback is dropped.
    if (!controller || !anchor) return;
    if (popoverController_) {
        // The open popover goes without its done callback; the player stays locked for the new one.
        auto old = popoverController_;
        if (auto adapter = std::dynamic_pointer_cast<OVPopoverViewControllerAdapter>(old->contentViewController()))
            adapter->dismissPopoverAnimated(false);
        else
            old->dismiss(false);
    }
    lockPlayer();
    overlayDoneBlock_ = std::move(done);
    auto adapter = std::make_shared<OVPopoverViewControllerAdapter>(controller);
    popoverController_ = std::make_shared<ui::Popover>(adapter);
    popoverController_->setDelegate(std::static_pointer_cast<ui::PopoverDelegate>(self()));
    // The adapter must know its popover, since later closing goes through the adapter's
    // dismissPopoverAnimated() and not through the popover directly.
    adapter->setPopoverController(popoverController_);
    // The candidates are gathered once per opening. updatePopoverPassthroughViews() then picks out
    // the visible ones and can be run again without another walk through the overlay.
    allPopoverPassthroughViews_ = passthroughControlsForPopoverController();
    updatePopoverPassthroughViews();
    popoverController_->setPopoverContentSize(size);
    popoverController_->presentFromRect(anchor->bounds(), anchor, ui::PopoverArrowAny, true);
}

// Walks the overlay's view tree depth first and returns its controls, followed by its volume
// views. Controls tagged kPopoverClosingControlTag are left out, so touches on them are not passed
// through the popover, though their subviews are still visited.
std::vector<std::shared_ptr<ui::View>> OVVideoDetailController::passthroughControlsForPopoverController()
{
    std::vector<std::shared_ptr<ui::View>> controls, volumeViews;
    auto overlayView = overlayController_->view();
    // A std::function is used because the lambda has to call itself by name; capturing by
    // reference is fine as it does not outlive this call.
    std::function<void(const std::shared_ptr<ui::View>&)> walk = [&](const std::shared_ptr<ui::View>& v) {
        if (dynamic_cast<ui::Control*>(v.get()) && v->tag() != kPopoverClosingControlTag) controls.push_back(v);
        if (isVolumeView(*v)) volumeViews.push_back(v);
        for (const auto& sub : v->subviews()) walk(sub);
    };
    if (overlayView) walk(overlayView);
    controls.insert(controls.end(), volumeViews.begin(), volumeViews.end());
    return controls;
}

// Hands the popover the candidates visible at this moment. They are passed as weak pointers, while
// allPopoverPassthroughViews_ holds them strongly until the popover is dismissed.
void OVVideoDetailController::updatePopoverPassthroughViews()
{
    if (!popoverController_) return;
    std::vector<std::weak_ptr<ui::View>> visible;
    for (const auto& v : allPopoverPassthroughViews_)
        if (ovVisibleInHierarchy(*v)) visible.push_back(v);
    popoverController_->setPassthroughViews(std::move(visible));
}

// Ends the popover's session: unlocks the player, runs the done callback and forgets the popover.
// The identity check ignores a message from a popover that has since been replaced, and a second
// message for one already handled.
void OVVideoDetailController::popoverControllerDidDismissPopover(ui::Popover& popover)
{
    if (popoverController_.get() != &popover) return;
    unlockPlayer();
    auto done = std::move(overlayDoneBlock_);
    overlayDoneBlock_ = nullptr;
    if (done) done();
    popoverController_ = nullptr;
    allPopoverPassthroughViews_.clear();
}

// Closes without animation and then calls the dismissal handler itself, so the unlock and the
// callback do not depend on dismiss notifying the delegate; if it did, the handler's identity
// check makes the second call do nothing. The local pointer keeps the popover alive while the
// handler clears the member.
void OVVideoDetailController::requestPopoverHide()
{
    auto popover = popoverController_;
    if (!popover) return;
    if (auto adapter = std::dynamic_pointer_cast<OVPopoverViewControllerAdapter>(popover->contentViewController()))
        adapter->dismissPopoverAnimated(false);
    else
        popover->dismiss(false);
    popoverControllerDidDismissPopover(*popover);
}

// Replaces the maker for all controllers at once; an empty function turns the tablet's options
// popover off.
void OVVideoDetailController::setOptionsControllerMaker(OptionsControllerMaker maker) { optionsMaker() = std::move(maker); }

void OVVideoDetailController::showSettingsFromView(const std::shared_ptr<ui::View>& anchor, std::function<void()> done)
{
    if (!isIPad()) {
        showSettingsOverlayWithDoneCallback(std::move(done));
        return;
    }
    if (popoverController_) {
        auto adapter = std::dynamic_pointer_cast<OVViewControllerAdapter>(popoverController_->contentViewController());
        auto shown = adapter ? adapter->controller() : nullptr;
        // Options that are already showing stay as they are, and the new done callback is not
        // kept. A popover with other content, such as the download one, is replaced further down.
        if (shown && std::string(shown->className()) == kOptionsControllerClassName) return;
    }
    auto& maker = optionsMaker();
    if (!maker) return;
    auto controller = maker(currentItem(), videoView_, std::static_pointer_cast<OVVideoDetailSettingsControllerDelegate>(self()));
    if (!controller) return;
    showControllerInPopover(controller, anchor, {kOptionsPopoverWidth, kOptionsPopoverHeight}, std::move(done));
    // The options popover closes itself when its last pane asks to be closed.
    if (auto options = std::dynamic_pointer_cast<OVVideoItemOptionsPopoverController>(controller))
        options->setPopoverController(popoverController_);
}

void OVVideoDetailController::showDownloadFromView(const std::shared_ptr<ui::View>& anchor, std::function<void()> done)
{
    auto controller = OVViewController::controllerFromNib<OVDownloadPopoverController>();
    controller->setItem(currentItem());
    controller->setDelegate(std::static_pointer_cast<OVVideoDetailSettingsControllerDelegate>(self()));
    showControllerInPopover(controller, anchor, {kDownloadPopoverWidth, kDownloadPopoverHeight}, std::move(done));
    // This has to come after showControllerInPopover(), because popoverController_ is only created
    // there.
    controller->setPopoverController(popoverController_);
}

// --- the panes' requests ---------------------------------------------------------------------------

void OVVideoDetailController::settingsControllerRequestPlaybackRestart(OVVideoDetailSettingsController& controller)
{
    // A change of aspect ratio restarts at once; requests from the other panes take the delayed
    // path further down.
    if (std::string(controller.className()) == "OVAspectRatioController") {
        if (restartPlayback()) return;
        // Nothing plays yet: the still is drawn again with the new pixel aspect ratio.
        {
            // The lock covers just the two resets and is released before thumbnailImage() is
            // called, since a std::mutex must not be locked twice by the same thread.
            std::lock_guard<std::mutex> lock(thumbnailMutex_);
            cachedThumbnailImage_ = nullptr;
            thumbnailItem_ = nullptr;
        }
        auto item = currentItem();
        videoView_->pauseWithImage(thumbnailImage(), item ? item->presentationSize() : gfx::Size{});
        return;
    }
    // The displayed values and the menu are brought up to date straight away, while the restart
    // follows after kRestartDelay.
    updateValues(true);
    if (initialMenuController_) initialMenuController_->itemDidChange();
    std::weak_ptr<OVVideoDetailController> weakSelf = self();
    ovPerformBlockAfterDelay([weakSelf] {
        if (auto self = weakSelf.lock()) self->restartPlayback();
    }, float(kRestartDelay));
}

// Decides from its arguments alone whether the running playback still fits the settings. Item type
// 2 counts as direct playback, so type 2 with directNow false needs a restart, while type 2 with
// directNow true does not.
bool OVVideoDetailController::conversionChangeNeedsRestart(int32_t playingItemType, bool directNow,
                                                           const OVPlaybackInitRequest* playing, const OVPlaybackInitRequest* now)
{
    if (playingItemType == 1) return false;  // a downloaded file plays as it is
    if (directNow != (playingItemType == 2)) return true;
    if (directNow) return false;
    // If just one of the two requests is missing, the answer is a restart; if both are missing,
    // there is nothing to compare and playback goes on.
    if (!playing || !now) return playing != now;
    // Only these three profile lists count, and as sets, so a mere reordering does not interrupt
    // playback.
    return profileSet(playing->videoProfiles) != profileSet(now->videoProfiles) ||
           profileSet(playing->mainAudioProfiles) != profileSet(now->mainAudioProfiles) ||
           profileSet(playing->alternativeAudioProfiles) != profileSet(now->alternativeAudioProfiles);
}

// Gathers what conversionChangeNeedsRestart() needs and restarts if it says so. Nothing happens
// when no item is playing, when the playing one is a download, or when the screen has no current
// item.
void OVVideoDetailController::settingsControllerRequestPlaybackRestartIfConversionSettingsChanged(OVVideoDetailSettingsController&)
{
    auto player = OVPlaybackManager::instance()->player();
    auto playingItem = player ? player->currentItem() : nullptr;
    auto item = currentItem();
    if (!playingItem || playingItem->itemType() == 1 || !item) return;
    auto rules = OVConversionRuleManager::instance();
    const bool direct = rules->isDirectlySupported(item, rules->currentNetworkMode());
    std::shared_ptr<OVPlaybackInitRequest> old, now;
    // Requests are needed only if playback was converted and would be again. In the other cases
    // both pointers stay null, and the comparison is settled by the direct flag before it looks at
    // them.
    if (!direct && playingItem->itemType() != 2) {
        old = OVPlaybackManager::instance()->getPlayerItemInitRequest(playingItem);
        now = OVPlaybackInitRequest::requestForItem(item);
    }
    if (conversionChangeNeedsRestart(playingItem->itemType(), direct, old.get(), now.get())) restartPlayback();
}

void OVVideoDetailController::settingsControllerPushController(OVVideoDetailSettingsController&,
                                                               const std::shared_ptr<OVVideoDetailSettingsController>& pushed)
{
    // Tablet panes live in their popover, which pushes them itself.
    if (!viewStack_ || !pushed) return;
    // The view is asked for first so that a pane which sets its title while loading its view has
    // it ready when title() is read below.
    pushed->view();
    std::weak_ptr<OVVideoDetailController> weakSelf = self();
    // The block takes the wrapper off the stack again. It holds the controller weakly, as the
    // controller's own stack will hold the wrapper.
    auto wrapper = std::make_shared<OVVideoDetailInitialMenuControllerWrapper>(pushed->title(), pushed, [weakSelf] {
        if (auto self = weakSelf.lock())
            if (self->viewStack_) self->viewStack_->popViewControllerAnimated(true);
    });
    viewStack_->pushViewController(wrapper, true);
}

// Closes the pane that asks for it. When a menu row is selected and the stack holds a single
// controller, there is nothing to pop, so the row is deselected instead.
void OVVideoDetailController::popSettingsController(OVVideoDetailSettingsController& controller)
{
    if (!viewStack_) return;
    if (menuRowSelected() && viewStack_->viewControllers().size() == 1) {
        deselectMenuRow(true);
        return;
    }
    auto top = viewStack_->topViewController();
    auto wrapper = std::dynamic_pointer_cast<OVVideoDetailInitialMenuControllerWrapper>(top);
    // The pane may be on the stack itself or inside a wrapper, so both are checked. A request from
    // a pane that is not on top is ignored, which keeps it from popping another one.
    if (top.get() == &controller || (wrapper && wrapper->wrappedController().get() == &controller))
        viewStack_->popViewControllerAnimated(true);
}
