// The overlay's status bar through the player screen's transitions: appearing and disappearing,
// the shrink to the mini player and the growth back, and the swap of two player screens. A change
// made while a finger drives the transition is folded into the transition's interactive animation,
// so that the status bar follows the finger too.

#include "Source/player/OVVideoOverlayController.h"

#include "Platform/UI/Animation.h"
#include "Platform/UI/Button.h"
#include "Platform/UI/Label.h"
#include "Source/core/OVFontAdditions.h"
#include "Source/playback/OVPlaybackManager.h"
#include "Source/playback/OVPlayer.h"
#include "Source/player/OVVideoOverlayBufferingIndicator.h"
#include "Source/ui-framework/OVDynamicLabel.h"
#include "Source/ui-framework/OVInteractiveAnimation.h"
#include "Source/ui-framework/OVStatusBarManager.h"

namespace {

const OVVideoOverlayControllerTransition* overlayTransition(const std::shared_ptr<OVViewControllerTransition>& transition)
{
    return dynamic_cast<const OVVideoOverlayControllerTransition*>(transition.get());
}

// A transition that swaps the overlays of two player screens.
bool betweenTwoOverlays(const std::shared_ptr<OVViewControllerTransition>& transition)
{
    auto* t = overlayTransition(transition);
    return t && t->transitionBetweenTwoVideoOverlayControllers();
}

bool cancelledTransition(const std::shared_ptr<OVViewControllerTransition>& transition)
{
    return transition && transition->transitionCancelled();
}

}  // namespace

void OVVideoOverlayController::setStatusBarPreference(int32_t preference,
                                                      const std::shared_ptr<OVViewControllerTransition>& transition)
{
    if (currentState() == StateHidden || currentState() == StateDisappearing) return;
    auto* overlay = overlayTransition(transition);
    auto animation = overlay ? overlay->interactiveAnimation() : nullptr;
    if (!animation) {
        setStatusBar(preference, transition && transition->animated());
        return;
    }
    const bool betweenOverlays = overlay->transitionBetweenTwoVideoOverlayControllers();
    const double d = transition->animationDuration();
    // Read when the post-process runs, after the block: the first half only for a change on the
    // way into the mini player.
    const bool towardsMiniPlayer = miniPlayerTransition_ && !miniPlayer_;
    auto change = std::make_shared<uint8_t>(OVStatusBarManager::ChangeNone);
    animation->addAnimationBlock(
        [preference, change] { *change = OVStatusBarManager::instance()->setStatusBarPreference(preference, true); },
        [betweenOverlays, d, towardsMiniPlayer, change](const std::shared_ptr<ui::Animation>& a, const std::shared_ptr<ui::Layer>&,
                                                         const std::string& key) {
            // The bar's picture and anything that repeats are never scrubbed with the finger.
            if (key == "contents" || a->repeatCount() > 0) return false;
            if (betweenOverlays) return true;
            a->setDuration(d / 2);
            a->setBeginTime(towardsMiniPlayer && *change != OVStatusBarManager::ChangeNone ? 0 : d / 2);
            return true;
        });
}

// --- the mini player -------------------------------------------------------------------------------

void OVVideoOverlayController::beginTransitionToMiniPlayer(const std::shared_ptr<OVViewControllerTransition>& transition)
{
    miniPlayerTransition_ = true;
    setStatusBarPreference(StatusBarAutomatic, transition);
}

void OVVideoOverlayController::endTransitionToMiniPlayer(const std::shared_ptr<OVViewControllerTransition>& transition)
{
    miniPlayerTransition_ = false;
    const bool cancelled = cancelledTransition(transition);
    if (!cancelled) {
        miniPlayer_ = true;
        if (initialPlayButton_) initialPlayButton_->setTag(kMiniPlayerPlayButtonTag);
    }
    if (cancelled) setStatusBar(statusBarPreference(), false);
    else if (!allowsControlsForMiniPlayer()) hideControlsAnimated(false);
    if (canHideControls()) scheduleHideControls();
    else showControlsAnimated(true);
    if (miniPlayer_ && miniPlayerRouteLabel_ && !initialPlayScreenShown()) miniPlayerRouteLabel_->setAlpha(1);
}

void OVVideoOverlayController::beginTransitionFromMiniPlayer(const std::shared_ptr<OVViewControllerTransition>& transition)
{
    auto p = player();
    if (!p || !p->currentItem()) {
        if (requireTapToPlay_) {
            hideControlsAnimated(false);
            if (bufferingIndicator_) bufferingIndicator_->setBuffering(false, false);
            if (initialContainer_) {
                initialContainer_->setHidden(false);
                initialContainer_->setAlpha(1);
            }
        } else if (initialContainer_) {
            initialContainer_->setHidden(true);
        }
        if (miniPlayerRouteLabel_) miniPlayerRouteLabel_->setAlpha(0);
    }
    miniPlayerTransition_ = true;
    setStatusBarPreference(statusBarPreference(), transition);
}

void OVVideoOverlayController::endTransitionFromMiniPlayer(const std::shared_ptr<OVViewControllerTransition>& transition)
{
    miniPlayerTransition_ = false;
    const bool cancelled = cancelledTransition(transition);
    // A cancelled growth stays in the mini player.
    miniPlayer_ = cancelled;
    if (!cancelled) {
        if (initialPlayButton_) initialPlayButton_->setTag(0);
    } else {
        setStatusBar(StatusBarAutomatic, false);
    }
    if (canHideControls()) scheduleHideControls();
    else showControlsAnimated(true);
    if (!miniPlayer_ && miniPlayerRouteLabel_) miniPlayerRouteLabel_->setAlpha(0);
}

// --- appearing and disappearing --------------------------------------------------------------------

void OVVideoOverlayController::willBeginAppearanceTransition(const std::shared_ptr<OVViewControllerTransition>& transition)
{
    OVViewController::willBeginAppearanceTransition(transition);
    if (betweenTwoOverlays(transition)) {
        setStatusBarPreference(statusBarPreference(), transition);
    } else if (requireTapToPlay_) {
        if (initialContainer_) initialContainer_->setHidden(false);
        dropLayout();
        setStatusBarPreference(statusBarPreference(), transition);
    } else {
        if (initialContainer_) initialContainer_->setHidden(true);
        // Showing the controls sets the status bar itself.
        showControlsAnimated(true);
    }
    for (const auto& label : {currentTimeLabel_, remainingTimeLabel_})
        if (label) label->setFont(ovTimeFont(label->font()));
}

void OVVideoOverlayController::didEndAppearanceTransition(const std::shared_ptr<OVViewControllerTransition>& transition)
{
    if (!betweenTwoOverlays(transition) && cancelledTransition(transition)) setStatusBar(StatusBarAutomatic, false);
    OVViewController::didEndAppearanceTransition(transition);
}

void OVVideoOverlayController::willBeginDisappearanceTransition(const std::shared_ptr<OVViewControllerTransition>& transition)
{
    // Made while the state is still visible, so that the change is not refused.
    if (!betweenTwoOverlays(transition)) setStatusBarPreference(StatusBarAutomatic, transition);
    OVViewController::willBeginDisappearanceTransition(transition);
}

void OVVideoOverlayController::didEndDisappearanceTransition(const std::shared_ptr<OVViewControllerTransition>& transition)
{
    const bool cancelled = cancelledTransition(transition);
    if (cancelled && (betweenTwoOverlays(transition) || !miniPlayer_)) setStatusBar(statusBarPreference(), false);
    OVViewController::didEndDisappearanceTransition(transition);
}
