// The player screen moved by the finger: the vertical pan to and from the mini player, the edge
// swipes to the next and previous file on the hidden second screen, the swipe-away of the mini
// player and the tap that restores it. Each is an interactive transition that follows the finger
// and then completes or springs back; one runs at a time for both screens.

#include "Source/player/OVVideoDetailController.h"

#include "Platform/Media/PictureInPicture.h"
#include "Platform/UI/Button.h"
#include "Platform/UI/Control.h"
#include "Platform/UI/GestureRecognizer.h"
#include "Platform/UI/Slider.h"
#include "Platform/UI/Touch.h"
#include "Platform/UI/View.h"
#include "Source/browse/OVRootController.h"
#include "Source/core/OVApplicationAdditions.h"
#include "Source/core/OVExecution.h"
#include "Source/core/OVViewAdditions.h"
#include "Source/media/OVItemDetailsLoadHandle.h"
#include "Source/media/OVItemHolder.h"
#include "Source/media/Orvane_OVItem.h"
#include "Source/player/OVContentView.h"
#include "Source/player/OVVideoDetailInitialMenuController.h"
#include "Source/playback/OVPlaybackManager.h"
#include "Source/ui-framework/OVInteractiveAnimation.h"
#include "Source/ui-framework/OVPanGestureRecognizer.h"
#include "Source/ui-framework/OVRootUIViewController.h"
#include "Source/ui-framework/OVViewStack.h"

#include <algorithm>
#include <cmath>

namespace {
double midX(const gfx::Rect& r) { return r.origin.x + r.size.width / 2; }
double midY(const gfx::Rect& r) { return r.origin.y + r.size.height / 2; }

// Does nothing when the manager has no player, so the swipe endings can call it without checking
// first.
void stopPlayer()
{
    if (auto player = OVPlaybackManager::instance()->player()) player->stop();
}

// Passes over a null view, so both edge-swipe steps can handle the video view, container and view
// stack of either screen alike, whichever of them exist.
void setTransformIf(const std::shared_ptr<ui::View>& view, const gfx::AffineTransform& t)
{
    if (view) view->setTransform(t);
}
}  // namespace

// --- the screen as a transition object ----------------------------------------------------------

void OVVideoDetailController::scheduleAnimation(std::function<void()> block)
{
    // Lets code elsewhere in a transition add its own changes to the running animation, so that
    // they follow the finger and spring back with it. The duration is read here, when the block is
    // scheduled, and not later when the block runs.
    auto animation = activeTransitionAnimation();
    if (!animation || !block) return;  // nothing to join: the block is dropped
    const double duration = animationDuration();
    animation->addAnimationBlock([block, duration] { ui::View::animate(duration, block); });
}

// The answer depends on the active animation, so it has to be asked before the transition's ending
// clears that animation; afterwards this returns false even for a cancelled one.
bool OVVideoDetailController::transitionCancelled() const
{
    auto animation = activeTransitionAnimation();
    return animation && animation->cancelled();
}

// --- shared parts of the transitions -------------------------------------------------------------

double OVVideoDetailController::stretchProgress(double x) { return (1 - std::pow(3.0, -x)) / 2; }

// Velocity and translation must already be signed so that positive points to the goal. Either a
// fast enough average speed or more than half the way completes. With a distance of 400, a slow
// release at 200 springs back and one at 201 completes; a movement back past the start counts as
// negative and springs back.
bool OVVideoDetailController::releaseCancels(bool gestureCancelled, double averageVelocity, double translation, double distance)
{
    if (gestureCancelled) return true;
    return averageVelocity <= kCompletionVelocity && translation <= distance / 2;
}

void OVVideoDetailController::setParentInteraction(bool enabled)
{
    auto p = parent();
    if (p && p->isViewLoaded()) p->view()->setUserInteractionEnabled(enabled);
}

// The common opening of the three pan-driven transitions. Whatever is taken here has to be given
// back by the completion of the same transition: the run loop mode and the parent's interaction if
// they were asked for, and in each case the active animation, the player lock and the orientation
// policy. Callers add their animation blocks afterwards, because the animation is created here.
void OVVideoDetailController::beginInteractiveTransition(bool runLoopMode, bool parentInteractionOff)
{
    if (runLoopMode) ovPushRunLoopMode(fnd::kTrackingRunLoopMode, this);
    if (parentInteractionOff) setParentInteraction(false);
    setActiveTransitionAnimation(OVInteractiveAnimation::create());
    lockPlayer();
    if (auto rootUI = OVRootUIViewController::instance()) rootUI->pushOrientationPolicy(OVOrientationPolicyHoldCurrent, this);
}

// Releases the lock taken in beginInteractiveTransition. A completed transition always unlocks; a
// cancelled one keeps the lock while a menu row is selected or the view stack holds at least two
// controllers.
void OVVideoDetailController::unlockAfterTransition(bool cancelled)
{
    // A pane that stays open keeps the player on its item.
    if (cancelled && (menuRowSelected() || (viewStack_ && viewStack_->viewControllers().size() >= 2))) return;
    unlockPlayer();
}

// --- which recognizer may do what ----------------------------------------------------------------

bool OVVideoDetailController::gestureRecognizerShouldRequireFailureOf(ui::GestureRecognizer& recognizer, ui::GestureRecognizer& other)
{
    return &recognizer == verticalGestureRecognizer_.get() &&
           (&other == nextItemGestureRecognizer_.get() || &other == previousItemGestureRecognizer_.get());
}

bool OVVideoDetailController::gestureRecognizerShouldBeRequiredToFailBy(ui::GestureRecognizer& recognizer, ui::GestureRecognizer& other)
{
    // Other recognizers wait for the mini player tap to fail, except the two pans, which would
    // otherwise be held up while a finger starts to drag the mini player.
    if (&recognizer == miniPlayerTapGestureRecognizer_.get())
        return &other != verticalGestureRecognizer_.get() && &other != horizontalGestureRecognizer_.get();
    const bool edge = &recognizer == nextItemGestureRecognizer_.get() || &recognizer == previousItemGestureRecognizer_.get();
    // Any pan recognizer, including those of views inside the screen, has to wait for the edge
    // swipes, so a scrolling view at the edge does not win the drag first.
    return edge && dynamic_cast<ui::PanGestureRecognizer*>(&other) != nullptr;
}

bool OVVideoDetailController::gestureRecognizerShouldRecognizeSimultaneously(ui::GestureRecognizer& recognizer, ui::GestureRecognizer&)
{
    return &recognizer == miniPlayerTapGestureRecognizer_.get();
}

bool OVVideoDetailController::gestureRecognizerShouldReceiveTouch(ui::GestureRecognizer& recognizer, ui::Touch& touch)
{
    const bool edge = &recognizer == nextItemGestureRecognizer_.get() || &recognizer == previousItemGestureRecognizer_.get();
    // A finger put down directly on a slider is meant for its knob, even close to the screen edge,
    // so the edge swipes do not see that touch.
    if (edge) {
        auto v = touch.view();
        if (v && dynamic_cast<ui::Slider*>(v.get())) return false;
    }
    // Below the top of an open pane the left edge belongs to the stack's and the menu's own back
    // swipes: the previous-item swipe could never begin there, so it does not hold them up either.
    if (&recognizer == previousItemGestureRecognizer_.get() && viewStack_ &&
        (viewStack_->viewControllers().size() >= 2 || menuRowSelected()) && touch.locationInView(viewStack_.get()).y > 0)
        return false;
    if (&recognizer == miniPlayerTapGestureRecognizer_.get()) return miniPlayer_ && isIPhone();
    if (&recognizer == horizontalGestureRecognizer_.get()) return miniPlayer_;
    return true;
}

bool OVVideoDetailController::gestureRecognizerShouldBegin(ui::GestureRecognizer& recognizer)
{
    // The active animation is shared by both screens, so this one test keeps a second gesture from
    // starting while either screen is still moving, including during the spring back after
    // release. An open popover or settings overlay blocks the gestures too.
    if (activeTransitionAnimation() || popoverController_ || settingsOverlayContainer_) return false;
    const bool vertical = &recognizer == verticalGestureRecognizer_.get();
    const bool horizontal = &recognizer == horizontalGestureRecognizer_.get();
    const bool previous = &recognizer == previousItemGestureRecognizer_.get();
    const bool next = &recognizer == nextItemGestureRecognizer_.get();
    if (vertical || horizontal) {
        // The phone's mini player can be dragged from any point, so this comes before the tests on
        // the view under the finger and on the start position.
        if (isIPhone() && miniPlayer_) return true;
        auto* pan = static_cast<OVPanGestureRecognizer*>(&recognizer);
        if (auto origin = pan->originView()) {
            const bool button = dynamic_cast<ui::Button*>(origin.get()) != nullptr;
            // Buttons may start a pan; sliders, switches and the parts of other controls may not.
            if (!button && dynamic_cast<ui::Control*>(origin.get())) return false;
            // The view touched may be a plain subview inside a control, which the cast above does
            // not catch, so its superviews are searched as well.
            if (!button && ovSuperviewWithClass<ui::Control>(*origin)) return false;
        }
    }
    if (vertical) {
        const gfx::Point inContent = recognizer.locationInView(contentView_.get());
        // In phone landscape the lowest third does not start the pan: with a content height of
        // 390, a finger below 260 is refused.
        if (isIPhone() && isLandscape() && inContent.y > contentView_->bounds().size.height * 2 / 3) return false;
        // On the iPad the start must lie at least 40 above the middle of the mini player's frame,
        // which leaves some way to travel down to it.
        if (isIPad() && inContent.y > midY(miniPlayerFrame()) - 40) return false;
        if (recognizer.locationInView(view().get()).y < 20) return false;
    }
    // The same condition as in gestureRecognizerShouldReceiveTouch, tested again because a pane
    // may have opened between the touch and the start of the swipe. Change both together.
    if (previous && viewStack_ && (viewStack_->viewControllers().size() >= 2 || menuRowSelected())) {
        // The view stack's own back swipe owns the left edge below its top.
        if (recognizer.locationInView(viewStack_.get()).y > 0) return false;
    }
    // The edge swipes replace the whole screen with its neighbour, so they start only while the
    // player is not in its mini form.
    if (next || previous) return !miniPlayer_;
    return true;
}

// --- the vertical pan ---------------------------------------------------------------------------------

double OVVideoDetailController::verticalPanDistance()
{
    return verticalPanDistance(miniPlayerFrame(), regularPlayerFrame(), initialGestureRecognizerLocation_, miniPlayer_,
                               isIPhone() && isLandscape());
}

// How far the finger must travel for full progress. From the mini player it is the gap between the
// two centres; from the full screen it is the way from the finger to the mini player's centre.
// With centres at 700 and 150 and a finger down at 100, that is 550 and 600. The floor of 200
// keeps a short way from making the pan too sensitive.
double OVVideoDetailController::verticalPanDistance(const gfx::Rect& mini, const gfx::Rect& regular, gfx::Point initial,
                                                    bool miniPlayer, bool phoneLandscape)
{
    double d = midY(mini) - midY(regular);
    if (!miniPlayer) d += midY(regular) - initial.y;
    d = std::max(d, 200.0);
    if (phoneLandscape) {
        // In phone landscape the way is cut to what is left between the finger and the player's
        // bottom edge, so the pan can reach full progress on the screen. With the bottom at 375
        // and the finger down at 200 it is 175, which may undercut the floor of 200.
        d = std::min(d, regular.origin.y + regular.size.height - initial.y);
        // A finger that came down at the bottom edge leaves no room: progress and speed divide by it.
        d = std::max(d, 1.0);
    }
    return d;
}

// The speed rises with the way still left and with the finger's velocity, between 0.7 and 2.3. A
// distance of 400 with 100 travelled and a velocity of 1000 gives 0.75 + 0.7 + 0.5 = 1.95. The
// distance must be above zero, which verticalPanDistance ensures.
double OVVideoDetailController::verticalPanFinishSpeed(double distance, double translation, double velocity)
{
    const double travelled = std::min(std::fabs(translation), distance);
    return (distance - travelled) / distance + 0.7 + std::min(std::fabs(velocity) / 2000, 0.6);
}

void OVVideoDetailController::verticalPanGestureRecognizerAction(ui::GestureRecognizer& recognizer)
{
    auto* pan = static_cast<OVPanGestureRecognizer*>(&recognizer);
    auto root = view();
    const double d = verticalPanDistance();
    // Reads the mode the pan started in. The completion below relies on this too, so miniPlayer_
    // has to keep its value until one of the end methods has run.
    const double sign = miniPlayer_ ? -1 : 1;  // towards the goal is positive
    switch (recognizer.state()) {
    case ui::GestureState::Began: initialGestureRecognizerLocation_ = recognizer.locationInView(contentView_.get()); break;
    case ui::GestureState::Changed: {
        const double t = sign * pan->translationInView(root.get()).y;
        const double progress = std::clamp(t / d, 0.0, 1.0);
        // The transition is built at the first movement and not at Began, so a pan released before
        // that leaves the screen untouched. The animation must exist before the begin methods run,
        // so that blocks passed to scheduleAnimation from there can join it.
        if (!activeTransitionAnimation()) {
            beginInteractiveTransition(true, true);
            const bool toMini = !miniPlayer_;
            if (toMini) beginTransitionToMiniPlayer();
            else beginTransitionFromMiniPlayer();
            std::weak_ptr<OVVideoDetailController> weakSelf = self();
            activeTransitionAnimation()->addAnimationBlock(
                [weakSelf, toMini] {
                    ui::View::animate(kTransitionDuration, [weakSelf, toMini] {
                        auto self = weakSelf.lock();
                        if (!self) return;
                        if (toMini) self->animateTransitionToMiniPlayer();
                        else self->animateTransitionFromMiniPlayer();
                    }, [weakSelf](bool) {
                        auto self = weakSelf.lock();
                        if (!self) return;
                        auto animation = activeTransitionAnimation();
                        // Read before the animation is cleared below, since the end method and the
                        // unlock both depend on whether the pan was cancelled.
                        const bool cancelled = animation && animation->cancelled();
                        self->setParentInteraction(true);
                        if (self->miniPlayer_) self->endTransitionFromMiniPlayer(cancelled);
                        else self->endTransitionToMiniPlayer(cancelled);
                        self->unlockAfterTransition(cancelled);
                        if (auto rootUI = OVRootUIViewController::instance())
                            rootUI->popOrientationPolicy(OVOrientationPolicyHoldCurrent, self.get());
                        // Cleared after the end method, so code called from there can still ask
                        // transitionCancelled, and no new gesture can begin before the screen is
                        // settled.
                        setActiveTransitionAnimation(nullptr);
                        ovPopRunLoopMode(fnd::kTrackingRunLoopMode, self.get());
                    });
                },
                [](const std::shared_ptr<ui::Animation>& animation, const std::shared_ptr<ui::Layer>&, const std::string&) {
                    ovSetFinishTimingFunction(*animation, ui::TimingFunction::easeOut());
                    return true;
                });
        }
        if (auto animation = activeTransitionAnimation()) animation->setPercentComplete(float(progress));
        break;
    }
    case ui::GestureState::Ended:
    case ui::GestureState::Cancelled: {
        auto animation = activeTransitionAnimation();
        // Released before the first change: nothing started, nothing to finish.
        if (!animation) return;
        const double av = sign * pan->averageVelocityInView(root.get()).y;
        const double t = sign * pan->translationInView(root.get()).y;
        const bool cancel = releaseCancels(recognizer.state() == ui::GestureState::Cancelled, av, t, d);
        // The velocity goes in without the sign because verticalPanFinishSpeed takes its absolute
        // value: a quick flick back speeds up the spring back as much as a quick flick forward
        // speeds up the completion.
        const double speed = verticalPanFinishSpeed(d, t, pan->velocityInView(root.get()).y);
        animation->finishWithSpeed(float(speed), cancel);
        break;
    }
    default: break;
    }
}

// --- the edge swipes ------------------------------------------------------------------------------------

std::shared_ptr<Orvane_OVItem> OVVideoDetailController::neighbourItem(const std::vector<std::shared_ptr<Orvane_OVItem>>& files,
                                                                       const std::shared_ptr<Orvane_OVItem>& item, bool next)
{
    const auto n = static_cast<std::ptrdiff_t>(files.size());
    if (n < 2 || !item) return nullptr;
    const auto found = std::find(files.begin(), files.end(), item);
    // An item outside the folder's files has no place among them, so no neighbour either.
    if (found == files.end()) return nullptr;
    std::ptrdiff_t j = (found - files.begin()) + (next ? 1 : -1);
    if (j >= n) j = 0;
    if (j < 0) j = n - 1;
    return files[static_cast<size_t>(j)];
}

// Needs nextController_, which the caller checks. It places the second screen beside this one,
// starts loading the neighbour into it, and adds the block that moves both screens. The swipe also
// runs without a neighbour: the second screen then stays hidden, and the progress is damped until
// release.
void OVVideoDetailController::beginEdgeSwipe(bool next)
{
    auto root = view();
    auto second = nextController_;
    auto secondView = second->view();
    nextItemDetailsLoadHandle_ = nullptr;
    // Reset for each swipe; the release looks at this flag and springs back as long as the details
    // have not arrived.
    nextItemDetailsLoaded_ = false;
    const auto files = itemHolder_ ? itemHolder_->allFiles() : std::vector<std::shared_ptr<Orvane_OVItem>>{};
    edgeSwipeNeighbour_ = neighbourItem(files, currentItem(), next);
    secondView->setHidden(!edgeSwipeNeighbour_);

    beginInteractiveTransition(true, false);
    transitionBetweenTwoVideoOverlayControllers_ = true;

    const gfx::Rect frame = root->frame();
    // The 2 leaves a narrow gap between the screens. With a width of 390 and a start at 0, the
    // next screen waits at 392 and the previous one at -392.
    const double step = frame.size.width + 2;
    gfx::Rect r = frame;
    r.origin.x += next ? step : -step;
    secondView->setFrame(r);
    // The second screen slides in without its content, which fades in below once the neighbour has
    // been set and laid out.
    second->contentView_->setAlpha(0);
    if (second->initialMenuController_) second->container_->setAlpha(0);

    if (auto neighbour = edgeSwipeNeighbour_) {
        std::weak_ptr<OVVideoDetailController> weakSelf = self();
        std::weak_ptr<OVVideoDetailController> weakSecond = second;
        auto handle = neighbour->loadDetailsWithCallback([weakSelf, weakSecond, neighbour] {
            if (auto self = weakSelf.lock()) self->nextItemDetailsLoaded_ = true;
            // The snapshot is fetched in the background to keep the main thread free while the
            // finger moves; the screen itself is changed back on the main thread. Weak references
            // let the second screen go away while loading.
            ovPerformBlockInBackground([weakSecond, neighbour] {
                auto image = neighbour->snapshotImage();
                ovPerformBlockOnMainThread([weakSecond, neighbour, image] {
                    auto second = weakSecond.lock();
                    if (!second) return;
                    second->setCurrentItem(neighbour, false, image, [weakSecond] {
                        auto s = weakSecond.lock();
                        if (!s) return;
                        s->performLayout();
                        s->container_->layoutIfNeeded();
                        ui::View::animate(0.4, 0, ui::View::AnimationAllowUserInteraction, [weakSecond] {
                            if (auto s2 = weakSecond.lock()) {
                                s2->container_->setAlpha(1);
                                s2->contentView_->setAlpha(1);
                            }
                        });
                    });
                });
            });
        });
        nextItemDetailsLoadHandle_ = handle;
    }

    secondView->layoutIfNeeded();
    second->willBeginAppearanceTransition(asTransition());
    willBeginDisappearanceTransition(asTransition());

    // The contents move more slowly than their screens, for depth. With a width of 390 and a swipe
    // to the next file, this screen goes to -392 while its video shifts by +130, so the video
    // moves 262. The arriving video starts at 392 - 130 = 262 and ends at 0. The view stacks get
    // the opposite shift and so move farther than their screens.
    const gfx::AffineTransform t = gfx::AffineTransform::translation((next ? 1 : -1) * frame.size.width / 3, 0);
    const gfx::AffineTransform inverse = gfx::AffineTransform::translation((next ? -1 : 1) * frame.size.width / 3, 0);
    setTransformIf(second->videoView_, inverse);
    setTransformIf(second->container_, inverse);
    setTransformIf(second->viewStack_, t);

    std::weak_ptr<OVVideoDetailController> weakSelf = self();
    activeTransitionAnimation()->addAnimationBlock([weakSelf, next, frame, r, step, t, inverse] {
        ui::View::animate(kTransitionDuration, [weakSelf, next, frame, r, step, t, inverse] {
            auto self = weakSelf.lock();
            if (!self || !self->nextController_) return;
            auto second = self->nextController_;
            gfx::Rect moved = frame;
            moved.origin.x -= next ? step : -step;
            self->view()->setFrame(moved);
            gfx::Rect arriving = r;
            arriving.origin.x -= next ? step : -step;
            second->view()->setFrame(arriving);
            setTransformIf(self->videoView_, t);
            setTransformIf(self->container_, t);
            setTransformIf(self->viewStack_, inverse);
            const auto identity = gfx::AffineTransform::identity();
            setTransformIf(second->videoView_, identity);
            setTransformIf(second->container_, identity);
            setTransformIf(second->viewStack_, identity);
        }, [weakSelf](bool) {
            if (auto self = weakSelf.lock()) self->finishEdgeSwipe();
        });
    });
}

void OVVideoDetailController::finishEdgeSwipe()
{
    auto animation = activeTransitionAnimation();
    const bool cancelled = animation && animation->cancelled();
    // This strong reference keeps the screen alive through the swap, where the root controller is
    // handed the other one, and becomes the second screen's own nextController_.
    auto self = this->self();
    auto second = nextController_;
    const auto identity = gfx::AffineTransform::identity();
    // The shifts are only for the movement, so they are removed from both screens whether the
    // swipe completed or sprang back.
    for (auto* screen : {this, second.get()}) {
        if (!screen) continue;
        setTransformIf(screen->videoView_, identity);
        setTransformIf(screen->container_, identity);
        setTransformIf(screen->viewStack_, identity);
    }
    unlockAfterTransition(cancelled);
    if (auto rootUI = OVRootUIViewController::instance()) rootUI->popOrientationPolicy(OVOrientationPolicyHoldCurrent, this);
    // Closes the two appearance transitions opened in beginEdgeSwipe, also after a cancelled
    // swipe.
    didEndDisappearanceTransition(asTransition());
    if (second) second->didEndAppearanceTransition(asTransition());

    if (cancelled) {
        // Empties the second screen and hides it, ready for the next swipe, and stops a load that
        // may still be running.
        if (second) {
            second->setCurrentItem(nullptr, true);
            second->view()->setHidden(true);
        }
        if (nextItemDetailsLoadHandle_) nextItemDetailsLoadHandle_->cancel();
    } else if (second) {
        // The two screens swap roles: the second one is shown and follows the player; this one
        // becomes its hidden second screen.
        videoView_->updateLastImage();
        // The last image is updated before this, while the player has not yet been stopped and the
        // screen not yet reset.
        stopPlayer();
        second->nextController_ = self;
        // Taken from this screen before its reset and given to the second one after it, so the two
        // do not both follow the player.
        playerCanSetCurrentItem_ = false;
        reset();
        checkOrientationPolicy();
        second->playerCanSetCurrentItem_ = true;
        // The shared footer answers to the screen that is shown: its restore brings that one back.
        if (footerPlayerController_) footerPlayerController_->setDelegate(std::static_pointer_cast<OVFooterPlayerControllerDelegate>(second));
        if (auto rootController = OVRootController::instance()) rootController->setDetailController(second);
        if (second->itemHolder_ && second->currentItem()) second->itemHolder_->visitItem(second->currentItem());
        view()->setHidden(true);
        // Until here each screen owns the other, which would keep both alive for good. An empty
        // nextController_ is also how nextItemGesturRecognizerAction recognizes the second screen.
        nextController_ = nullptr;
    }
    edgeSwipeNeighbour_ = nullptr;
    setActiveTransitionAnimation(nullptr);
    transitionBetweenTwoVideoOverlayControllers_ = false;
    ovPopRunLoopMode(fnd::kTrackingRunLoopMode, this);
}

void OVVideoDetailController::nextItemGesturRecognizerAction(ui::GestureRecognizer& recognizer)
{
    const bool next = &recognizer == nextItemGestureRecognizer_.get();
    auto* pan = static_cast<OVScreenEdgePanGestureRecognizer*>(&recognizer);
    auto root = view();
    const double w = contentView_->bounds().size.width;
    const double sign = next ? -1 : 1;
    switch (recognizer.state()) {
    case ui::GestureState::Began:
        if (!nextController_) {
            // A second screen never swipes: switching the recognizer off and on cancels it.
            recognizer.setEnabled(false);
            recognizer.setEnabled(true);
            return;
        }
        beginEdgeSwipe(next);
        break;
    case ui::GestureState::Changed: {
        auto animation = activeTransitionAnimation();
        // The active animation may belong to another kind of transition, so the flag is checked
        // before the swipe drives or finishes it.
        if (!animation || !transitionBetweenTwoVideoOverlayControllers_) return;
        const double t = sign * pan->translationInView(root.get()).x;
        double progress = w > 0 ? std::clamp(t / w, 0.0, 1.0) : 0;
        // Without a neighbour the pull is damped: half the width gives about 0.21 instead of 0.5.
        if (!edgeSwipeNeighbour_) progress = stretchProgress(progress);
        animation->setPercentComplete(float(progress));
        break;
    }
    case ui::GestureState::Ended:
    case ui::GestureState::Cancelled: {
        auto animation = activeTransitionAnimation();
        if (!animation || !transitionBetweenTwoVideoOverlayControllers_) return;
        const double av = sign * pan->averageVelocityInView(root.get()).x;
        double t = sign * pan->translationInView(root.get()).x;
        bool cancel;
        // Without loaded details there is nothing ready to show, so the swipe springs back however
        // far or fast the finger went.
        if (!nextItemDetailsLoaded_) {
            if (nextItemDetailsLoadHandle_) nextItemDetailsLoadHandle_->cancel();
            cancel = true;
        } else if (!edgeSwipeNeighbour_ || recognizer.state() == ui::GestureState::Cancelled) {
            cancel = true;
            t = std::min(t / stretchProgress(1), w);
        } else {
            cancel = releaseCancels(false, av, t, w);
        }
        // The more way is left, the faster the finish: with a width of 400, a release at 100 gives
        // 0.75 + 0.5 = 1.25, and one at the full width 0.5.
        const double speed = w > 0 ? (w - std::min(t, w)) / w + 0.5 : 1;
        animation->finishWithSpeed(float(speed), cancel);
        break;
    }
    default: break;
    }
}

// --- the swipe-away of the mini player -------------------------------------------------------------

void OVVideoDetailController::horizontalPanGestureRecognizerAction(ui::GestureRecognizer& recognizer)
{
    if (!miniPlayer_) return;
    auto* pan = static_cast<OVPanGestureRecognizer*>(&recognizer);
    auto root = view();
    const gfx::Rect mini = miniPlayerFrame();
    // The swipe goes left until the centre is at 40, but no farther than the cap. With a centre at
    // 195 and a height of 60 the way is 155 and ends at 40; with a centre at 300 it is cut from
    // 260 to 180 and ends at 120.
    const double m = midX(mini) - 40;
    const double cap = isIPad() ? 400 : 3 * mini.size.height;
    const double d = std::max(1.0, m > cap ? cap : m);
    const double targetX = m > cap ? midX(mini) - cap : 40;
    switch (recognizer.state()) {
    case ui::GestureState::Changed: {
        const double t = -pan->translationInView(root.get()).x;
        if (!activeTransitionAnimation()) {
            // No run loop mode is pushed here, so completeMiniPlayerSwipeAway does not pop one.
            // The parent's interaction is switched off and comes back there.
            beginInteractiveTransition(false, true);
            willBeginDisappearanceTransition(asTransition());
            std::weak_ptr<OVVideoDetailController> weakSelf = self();
            activeTransitionAnimation()->addAnimationBlock([weakSelf, targetX] {
                ui::View::animate(kTransitionDuration, [weakSelf, targetX] {
                    auto self = weakSelf.lock();
                    if (!self) return;
                    gfx::Point c = self->contentView_->center();
                    c.x = targetX;
                    self->contentView_->setCenter(c);
                    self->contentView_->setAlpha(0);
                }, [weakSelf](bool) {
                    if (auto self = weakSelf.lock()) self->completeMiniPlayerSwipeAway();
                });
            });
        }
        if (auto animation = activeTransitionAnimation()) animation->setPercentComplete(float(std::clamp(t / d, 0.0, 1.0)));
        break;
    }
    case ui::GestureState::Ended:
    case ui::GestureState::Cancelled: {
        auto animation = activeTransitionAnimation();
        if (!animation) return;
        const double av = -pan->averageVelocityInView(root.get()).x;
        const double t = -pan->translationInView(root.get()).x;
        const bool cancel = releaseCancels(recognizer.state() == ui::GestureState::Cancelled, av, t, d);
        animation->finishWithSpeed(float((d - std::min(t, d)) / d + 0.5), cancel);
        break;
    }
    default: break;
    }
}

void OVVideoDetailController::completeMiniPlayerSwipeAway()
{
    auto animation = activeTransitionAnimation();
    const bool cancelled = animation && animation->cancelled();
    // Keeps the screen alive to the end of the method, as its view is taken out of the hierarchy
    // and its state reset on the way.
    auto keep = self();
    setParentInteraction(true);
    didEndDisappearanceTransition(asTransition());
    if (!cancelled) {
        // The swipe faded the content to 0; it has to be visible again when this screen is next
        // shown.
        contentView_->setAlpha(1);
        videoView_->updateLastImage();
        // Leaves the mini player at once; the screen is hidden already, so the browsing screens stay.
        beginTransitionFromMiniPlayer();
        animateTransitionFromMiniPlayer();
        endTransitionFromMiniPlayer(false);
        view()->removeFromSuperview();
        if (nextController_ && nextController_->isViewLoaded()) nextController_->view()->removeFromSuperview();
        stopPlayer();
        reset();
        checkOrientationPolicy();
        if (auto rootController = OVRootController::instance()) rootController->removeFooterController(true);
    }
    // Runs after a spring back as well as after a completed swipe, as do the steps below that give
    // back what beginInteractiveTransition took. The unlock here has no exception for an open
    // pane.
    postMiniPlayerFrameNotification();
    setActiveTransitionAnimation(nullptr);
    unlockPlayer();
    if (auto rootUI = OVRootUIViewController::instance()) rootUI->popOrientationPolicy(OVOrientationPolicyHoldCurrent, this);
}

// --- the tap on the mini player ---------------------------------------------------------------------

void OVVideoDetailController::miniPlayerTapGestureRecognizerAction(ui::GestureRecognizer& recognizer)
{
    if (!miniPlayer_ || recognizer.state() != ui::GestureState::Recognized) return;
    beginTransitionFromMiniPlayer();
    // Applies pending layout before the animation, so that the changes made by
    // beginTransitionFromMiniPlayer are not animated along with it.
    view()->layoutIfNeeded();
    // No finger drives this animation. It is set so that gestureRecognizerShouldBegin refuses
    // other gestures until the restore is done.
    setActiveTransitionAnimation(OVInteractiveAnimation::create());
    std::weak_ptr<OVVideoDetailController> weakSelf = self();
    ui::View::animate(kMiniPlayerTapDuration, [weakSelf] {
        if (auto self = weakSelf.lock()) self->animateTransitionFromMiniPlayer();
    }, [weakSelf](bool) {
        // Stands before the check of the screen, so the shared animation is cleared and gestures
        // work again even if this screen is gone by then.
        setActiveTransitionAnimation(nullptr);
        if (auto self = weakSelf.lock()) self->endTransitionFromMiniPlayer(false);
    });
}
