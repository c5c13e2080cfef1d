/*
 * Keeps a stack of controllers in one view and moves between them by push, pop and a finger-driven
 * pop. During a slide the lower controller's view sits in a temporary clipping view under a
 * shadow, and disableLayout_ keeps the stack's own layout from resetting the moving frames. The
 * completion blocks turn layout back on and drop the clip. Pushes and pops hand visible_ to
 * transitionFrom, so a hidden stack changes without appearance callbacks. In the finger-driven pop
 * the stack itself is the transition object that both controllers receive.
 */
#include "Source/ui-framework/OVViewStack.h"

#include "Platform/Foundation/Console.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/UI/Device.h"
#include "Platform/UI/DeviceProfile.h"
#include "Platform/UI/Screen.h"
#include "Source/core/OVApplicationAdditions.h"
#include "Source/ui-framework/OVInteractiveAnimation.h"
#include "Source/ui-framework/OVPanGestureRecognizer.h"
#include "Source/ui-framework/OVRootUIViewController.h"
#include "Source/ui-framework/OVViewController.h"
#include "Source/ui-framework/OVViewStackClippingView.h"

#include <algorithm>
#include <cmath>

namespace {

// Seconds for an animated push or pop; without animation both pass 0, which transitionFrom runs at
// once.
constexpr double kDuration = 0.5;

// One device pixel in points, for example 0.5 at scale 2. A scale of 0 gives 1 instead of a
// division by zero.
double onePixel()
{
    double s = ui::Screen::main().scale();
    return s > 0 ? 1 / s : 1;
}

// Holds the current orientation and adds the tracking run loop mode while a finger drives the pop.
// Each call needs a matching popInteractionState with the same requester.
void pushInteractionState(const void* requester)
{
    if (auto root = OVRootUIViewController::instance())
        root->pushOrientationPolicy(OVOrientationPolicyHoldCurrent, requester);
    ovPushRunLoopMode(fnd::kTrackingRunLoopMode, requester);
}

// Undoes pushInteractionState in reverse order.
void popInteractionState(const void* requester)
{
    ovPopRunLoopMode(fnd::kTrackingRunLoopMode, requester);
    if (auto root = OVRootUIViewController::instance())
        root->popOrientationPolicy(OVOrientationPolicyHoldCurrent, requester);
}

}  // namespace

// --- life -------------------------------------------------------------------------------------------

std::shared_ptr<OVViewStack> OVViewStack::create(const gfx::Rect& frame)
{
    // The delegates and targets are wired here and not in the constructor, because they need a
    // shared pointer to the finished stack. The action holds the stack weakly: the stack owns the
    // recognizers, so a strong capture would form a cycle and keep it alive.
    auto stack = std::make_shared<OVViewStack>(Key{}, frame);
    std::weak_ptr<OVViewStack> weak = stack;
    auto action = [weak](ui::GestureRecognizer& r) {
        if (auto s = weak.lock()) s->panGestureRecognizerAction(r);
    };
    stack->panGestureRecognizer_->setDelegate(std::static_pointer_cast<ui::GestureRecognizerDelegate>(stack));
    stack->panGestureRecognizer_->addTarget(action, stack.get());
    stack->screenEdgeGestureRecognizer_->setDelegate(std::static_pointer_cast<ui::GestureRecognizerDelegate>(stack));
    stack->screenEdgeGestureRecognizer_->addTarget(action, stack.get());
    stack->addGestureRecognizer(stack->panGestureRecognizer_);
    stack->addGestureRecognizer(stack->screenEdgeGestureRecognizer_);
    return stack;
}

OVViewStack::OVViewStack(Key, const gfx::Rect& frame) : ui::View(frame)
{
    panGestureRecognizer_ = std::make_shared<OVPanGestureRecognizer>();
    panGestureRecognizer_->setDirection(OVPanGestureRecognizer::DirectionHorizontal);
    panGestureRecognizer_->setMinimumNumberOfTouches(1);
    panGestureRecognizer_->setMaximumNumberOfTouches(1);
    panGestureRecognizer_->setDelaysTouchesBegan(false);
    screenEdgeGestureRecognizer_ = std::make_shared<OVScreenEdgePanGestureRecognizer>();
    screenEdgeGestureRecognizer_->setEdges(ui::RectEdgeLeft);
    setClipsToBounds(true);
}

std::shared_ptr<OVViewController> OVViewStack::topViewController() const
{
    return viewControllers_.empty() ? nullptr : viewControllers_.back();
}

// --- shadow and separator -----------------------------------------------------------------------------

gfx::Rect OVViewStack::frameForControllerBelow() const
{
    // The resting place of a covered controller: full size, moved left by a third of the width
    // rounded up. A stack 320 wide gives ceil(106.67) = 107, so x is -107. The lower view thus
    // travels only a third as far as the top one.
    gfx::Rect b = bounds();
    return b.offsetBy(-std::ceil(b.size.width / 3), 0);
}

// Covers the clip with a dimming fill and a one-pixel separator at its right edge. The order of
// the two subviews matters: makeShadowView and hideSpearatorLine find the fill at index 0 and the
// separator at index 1.
std::shared_ptr<ui::View> OVViewStack::addShadowViewToClippingView(const std::shared_ptr<OVViewStackClippingView>& clip)
{
    gfx::Rect b = clip->bounds();
    const double px = onePixel();
    auto shadow = std::make_shared<ui::View>(b);
    shadow->setAutoresizingMask(ui::View::FlexibleWidth | ui::View::FlexibleHeight);
    auto fill = std::make_shared<ui::View>(gfx::Rect{0, 0, b.size.width - px, b.size.height});
    fill->setBackgroundColor(shadowColor_);
    fill->setAutoresizingMask(ui::View::FlexibleWidth | ui::View::FlexibleHeight);
    auto separator = std::make_shared<ui::View>(gfx::Rect{b.size.width - px, 0, px, b.size.height});
    separator->setBackgroundColor(separatorColor_);
    separator->setAutoresizingMask(ui::View::FlexibleHeight);
    shadow->addSubview(fill);
    shadow->addSubview(separator);
    clip->addSubview(shadow);
    return shadow;
}

// Fits the shadow to its clip and sets both alphas, so inside an animation block it animates them.
// The fill goes to 0.4 or 0. The separator only fades to 0.3 when it is not visible;
// hideSpearatorLine takes it to 0. Does nothing for a null or detached shadow.
void OVViewStack::makeShadowView(const std::shared_ptr<ui::View>& shadow, bool visible, bool separatorVisible)
{
    auto super = shadow ? shadow->superview() : nullptr;
    if (!super || shadow->subviews().size() < 2) return;
    gfx::Rect b = super->bounds();
    shadow->setFrame(b);
    auto& fill = shadow->subviews()[0];
    auto& separator = shadow->subviews()[1];
    fill->setAlpha(visible ? 0.4 : 0);
    separator->setAlpha(separatorVisible ? 1.0 : 0.3);
    gfx::Rect s = separator->frame();
    s.origin.x = b.size.width - s.size.width;
    separator->setFrame(s);
}

void OVViewStack::hideSpearatorLine(const std::shared_ptr<ui::View>& shadow)
{
    if (shadow && shadow->subviews().size() >= 2) shadow->subviews()[1]->setAlpha(0);
}

// Prepares the lower controller for a pop: its view goes into a clip beneath the top view, at the
// covered position, with the shadow shown. The new shadow is returned through the reference. Both
// popToViewController and beginInteractivePop start from this state.
std::shared_ptr<OVViewStackClippingView> OVViewStack::clipBelow(const std::shared_ptr<OVViewController>& below,
                                                                  std::shared_ptr<ui::View>& shadow)
{
    auto clip = OVViewStackClippingView::create(frameForControllerBelow());
    auto top = topViewController();
    if (top && top->view()) insertSubviewBelow(clip, top->view().get());
    else addSubview(clip);
    auto belowView = below->view();
    // Without autoresizing the view keeps the full width it gets here when the clip is narrowed
    // below, so it is cut off and not squeezed.
    belowView->setAutoresizingMask(ui::View::AutoresizingNone);
    belowView->setFrame(clip->bounds());
    clip->addClippedSubview(belowView);
    gfx::Rect f = clip->frame();
    // With x at -107 the width becomes 107, which puts the clip's right edge at 0. Widening the
    // clip back to the stack's bounds is what uncovers the view during the pop.
    f.size.width = -f.origin.x;  // wholly left of the stack
    clip->setFrame(f);
    shadow = addShadowViewToClippingView(clip);
    makeShadowView(shadow, true, true);
    return clip;
}

// --- layout notifications ------------------------------------------------------------------------------

void OVViewStack::registerViewForLayoutNotification(const std::shared_ptr<ui::View>& view)
{
    if (view) viewsForLayoutNotification_.push_back(view);
}

// Also drops entries whose view has died. The list holds weak pointers, so registering a view does
// not keep it alive.
void OVViewStack::unregisterViewForLayoutNotification(const ui::View* view)
{
    auto& list = viewsForLayoutNotification_;
    list.erase(std::remove_if(list.begin(), list.end(),
                              [view](const std::weak_ptr<ui::View>& w) {
                                  auto v = w.lock();
                                  return !v || v.get() == view;
                              }),
               list.end());
}

void OVViewStack::fireLayoutNotification()
{
    auto& list = viewsForLayoutNotification_;
    list.erase(std::remove_if(list.begin(), list.end(), [](const std::weak_ptr<ui::View>& w) { return w.expired(); }),
               list.end());
    // Iterates over a copy, because a view's layout may register or unregister views and change
    // the list.
    auto views = list;
    for (auto& w : views)
        if (auto v = w.lock()) {
            v->setNeedsLayout();
            v->layoutIfNeeded();
        }
}

void OVViewStack::layoutSubviews()
{
    ui::View::layoutSubviews();
    // In a transition the top view or the clips have frames of their own; setting the top view to
    // the bounds here would break the slide.
    if (disableLayout_) return;
    if (auto top = topViewController())
        if (auto v = top->view()) v->setFrame(bounds());
}

void OVViewStack::notifyChanged()
{
    if (auto d = delegate()) d->viewStackControllersDidChange(*this);
}

// --- push ------------------------------------------------------------------------------------------------

void OVViewStack::pushViewController(const std::shared_ptr<OVViewController>& controller, bool animated,
                                     Completion completion)
{
    if (!controller) return;
    if (pushingAnimationInProgress_) fnd::Console::log("ViewStack push animation already in progress!!!");
    pushingAnimationInProgress_ = true;
    disableLayout_ = true;

    controller->setParent(parentController());
    auto newView = controller->view();
    newView->setAutoresizingMask(ui::View::AutoresizingNone);
    auto top = topViewController();
    std::shared_ptr<OVViewStackClippingView> clip;
    std::shared_ptr<ui::View> shadow;
    if (top) {
        // The old top's view moves into a clip of the stack's full bounds, so it stays in the same
        // place on screen until the animation starts.
        clip = OVViewStackClippingView::create(bounds());
        addSubview(clip);
        auto topView = top->view();
        topView->setFrame(clip->bounds());
        clip->addClippedSubview(topView);
        shadow = addShadowViewToClippingView(clip);
        makeShadowView(shadow, false, true);
    }
    addSubview(newView);
    bringSubviewToFront(newView.get());
    newView->setFrame(bounds());
    if (top) {
        gfx::Rect f = newView->frame();
        // Starts just outside the right edge, at x = 320 in a stack 320 wide.
        f.origin.x = bounds().size.width;
        newView->setFrame(f);
    } else {
        newView->setAlpha(0);
    }
    newView->setNeedsLayout();

    const double duration = animated ? kDuration : 0;
    auto stack = self();
    OVViewController::transitionFrom(
        top, controller, duration, 0,
        [stack, newView, duration] {
            // Lays the view out at its final frame before the animation and then puts the start
            // frame back, so the animation moves a view whose content is already arranged.
            gfx::Rect remembered = newView->frame();
            newView->setFrame(stack->bounds());
            if (duration > 0) newView->layoutIfNeeded();
            newView->setFrame(remembered);
            stack->fireLayoutNotification();
        },
        [stack, newView, clip, shadow] {
            newView->setFrame(stack->bounds());
            newView->setAlpha(1);
            if (clip) {
                gfx::Rect f = stack->frameForControllerBelow();
                f.size.width = -f.origin.x;  // its right edge on the stack's left edge
                clip->setFrame(f);
                stack->makeShadowView(shadow, true, false);
            }
            stack->fireLayoutNotification();
        },
        [stack, controller, clip, completion = std::move(completion)](bool) {
            // The clip goes, and the old top's view leaves the stack with it. The controller is
            // added before the completion and the delegate run, so both see it as the top.
            stack->disableLayout_ = false;
            if (clip) clip->removeFromSuperview();
            stack->viewControllers_.push_back(controller);
            if (completion) completion();
            stack->notifyChanged();
            stack->pushingAnimationInProgress_ = false;
        },
        visible_);
}

void OVViewStack::pushViewControllers(const Controllers& controllers, bool animated, Completion completion)
{
    if (controllers.empty()) {
        if (completion) completion();
        return;
    }
    // Only the last controller is shown, so only its view is loaded here. The others are placed at
    // the bottom of the list in their given order. On an empty stack A, B, C ends up as A, B, C
    // whether C is appended before the inserts (duration 0) or after them (animated).
    pushViewController(controllers.back(), animated, std::move(completion));
    auto parent = parentController();
    for (size_t i = 0; i + 1 < controllers.size(); ++i) {
        controllers[i]->setParent(parent);
        viewControllers_.insert(viewControllers_.begin() + long(i), controllers[i]);
    }
}

// --- pop ----------------------------------------------------------------------------------------------------

OVViewStack::Controllers OVViewStack::popToViewController(const std::shared_ptr<OVViewController>& target,
                                                          bool animated, Completion completion)
{
    auto top = topViewController();
    // With nothing to pop, the completion still runs, at once, but the delegate is not told of a
    // change.
    if (!top || target == top) {
        if (completion) completion();
        return {};
    }
    auto topView = top->view();
    std::shared_ptr<OVViewStackClippingView> clip;
    std::shared_ptr<ui::View> shadow, targetView;
    if (target) {
        clip = clipBelow(target, shadow);
        targetView = target->view();
    }
    Controllers popped;
    auto it = target ? std::find(viewControllers_.begin(), viewControllers_.end(), target) : viewControllers_.end();
    if (it != viewControllers_.end()) popped.assign(it + 1, viewControllers_.end());
    else popped = viewControllers_;

    // Pending layout is settled while the stack's own layout is still on; from the next line
    // layoutSubviews leaves the frames alone.
    layoutIfNeeded();
    disableLayout_ = true;
    const double duration = animated ? kDuration : 0;
    auto stack = self();
    OVViewController::transitionFrom(
        top, target, duration, 0,
        [stack, clip, targetView] {
            if (clip) {
                // Gives the clip its final size for a moment, so that the target and the
                // registered views are laid out for the end of the pop, then restores the covered
                // frame as the starting point.
                gfx::Rect remembered = clip->frame();
                clip->setFrame(stack->bounds());
                targetView->setNeedsLayout();
                targetView->layoutIfNeeded();
                stack->fireLayoutNotification();
                clip->setFrame(remembered);
            } else {
                stack->fireLayoutNotification();
            }
        },
        [stack, clip, shadow, topView, popped] {
            if (clip) {
                gfx::Rect f = topView->frame();
                f.origin.x = stack->bounds().size.width;
                topView->setFrame(f);
                clip->setFrame(stack->bounds());
                stack->makeShadowView(shadow, false, true);
            } else {
                topView->setAlpha(0);
            }
            // The registered views are laid out before the list shrinks, so here topViewController
            // still answers the old top. After the loop the target is the top, ahead of the
            // completion.
            stack->fireLayoutNotification();
            auto& list = stack->viewControllers_;
            for (auto& p : popped) list.erase(std::remove(list.begin(), list.end(), p), list.end());
        },
        [stack, clip, top, topView, targetView, completion = std::move(completion)](bool) {
            stack->disableLayout_ = false;
            // The fade to an empty stack leaves alpha at 0; resetting it keeps the view visible if
            // its controller is shown again.
            topView->setAlpha(1);
            topView->removeFromSuperview();
            top->setParent(nullptr);
            if (targetView) {
                // The target's view must move from the clip to the stack before the clip is
                // removed, or it would leave the screen with it.
                stack->addSubview(targetView);
                targetView->setFrame(stack->bounds());
            }
            if (clip) clip->removeFromSuperview();
            if (completion) completion();
            stack->notifyChanged();
        },
        visible_);
    return popped;
}

std::shared_ptr<OVViewController> OVViewStack::popViewControllerAnimated(bool animated, Completion completion)
{
    std::shared_ptr<OVViewController> target;
    // With a single controller the target stays null, so the pop empties the stack. The returned
    // controller is the old top, the last of the popped ones.
    if (viewControllers_.size() >= 2) target = viewControllers_[viewControllers_.size() - 2];
    auto popped = popToViewController(target, animated, std::move(completion));
    return popped.empty() ? nullptr : popped.back();
}

// --- appearance ---------------------------------------------------------------------------------------------

void OVViewStack::willBeginAppearanceTransition(const std::shared_ptr<OVViewControllerTransition>& t)
{
    // Set before the top controller is told, so a push or pop it makes from its callback already
    // sends notifications.
    visible_ = true;
    if (auto top = topViewController()) top->willBeginAppearanceTransition(t);
}

void OVViewStack::didEndAppearanceTransition(const std::shared_ptr<OVViewControllerTransition>& t)
{
    // A cancelled appearance leaves the stack hidden; a null transition counts as completed.
    visible_ = !(t && t->transitionCancelled());
    if (auto top = topViewController()) top->didEndAppearanceTransition(t);
}

void OVViewStack::willBeginDisappearanceTransition(const std::shared_ptr<OVViewControllerTransition>& t)
{
    visible_ = false;
    if (auto top = topViewController()) top->willBeginDisappearanceTransition(t);
}

void OVViewStack::didEndDisappearanceTransition(const std::shared_ptr<OVViewControllerTransition>& t)
{
    // The reverse case: a cancelled disappearance means that the stack is still on screen.
    visible_ = t && t->transitionCancelled();
    if (auto top = topViewController()) top->didEndDisappearanceTransition(t);
}

// --- the interactive pop ---------------------------------------------------------------------------------------

bool OVViewStack::transitionCancelled() const
{
    // Reads the running interaction while there is one. Once it has been reset, the saved result
    // answers, so controllers that kept the transition can still ask.
    return interactiveAnimation_ ? interactiveAnimation_->cancelled() : lastInteractionCancelled_;
}

void OVViewStack::scheduleAnimation(std::function<void()> block)
{
    // Blocks are accepted only during a finger-driven pop; outside one, the block is dropped
    // without running.
    if (!interactiveAnimation_ || !block) return;
    double duration = animationDuration();
    interactiveAnimation_->addAnimationBlock([block, duration] { ui::View::animate(duration, block); });
}

// A pop completes when the finger moves right faster than 400 points per second or has gone past
// half the width; otherwise it is cancelled. The speed runs from 1.5 at no travel down to 0.5 at
// full width. With w = 320, tx = 80 and vx = 100 the pop is cancelled at speed 0.75 + 0.5 = 1.25;
// with vx = 500 it completes at the same speed.
OVViewStack::Release OVViewStack::releaseDecision(double tx, double vx, double w)
{
    Release r;
    r.cancel = !(vx > 400) && !(tx > w * 0.5);
    r.speed = w > 0 ? float((w - std::min(std::fabs(tx), w)) / w + 0.5) : 1.5f;
    return r;
}

// Needs at least two controllers, which the Began case checks before calling. The interactive
// animation is created first, because the will-callbacks below receive the stack as their
// transition and may call scheduleAnimation on it.
void OVViewStack::beginInteractivePop()
{
    pushInteractionState(this);
    interactiveAnimation_ = OVInteractiveAnimation::create();
    auto top = viewControllers_.back();
    auto below = viewControllers_[viewControllers_.size() - 2];
    std::shared_ptr<ui::View> shadow;
    auto clip = clipBelow(below, shadow);
    interactiveShadowView_ = shadow;
    makeShadowView(shadow, true, true);

    disableLayout_ = true;
    auto asTransition = std::static_pointer_cast<OVViewControllerTransition>(self());
    top->willBeginDisappearanceTransition(asTransition);
    below->willBeginAppearanceTransition(asTransition);
    fireLayoutNotification();

    // The stack owns interactiveAnimation_, which holds these blocks, so they capture the stack
    // weakly to avoid a cycle. The push and pop blocks hold it strongly instead, since no member
    // keeps them.
    std::weak_ptr<OVViewStack> weak = self();
    auto topView = top->view();
    interactiveAnimation_->addAnimationBlock([weak, clip, shadow, topView, top, below] {
        auto stack = weak.lock();
        if (!stack) return;
        ui::View::animate(
            stack->animationDuration(),
            [weak, clip, shadow, topView] {
                auto s = weak.lock();
                if (!s) return;
                clip->setFrame(s->bounds());
                gfx::Rect f = topView->frame();
                f.origin.x = s->bounds().size.width;
                topView->setFrame(f);
                s->fireLayoutNotification();
                s->makeShadowView(shadow, false, true);
            },
            [weak, clip, topView, top, below](bool) {
                auto s = weak.lock();
                if (!s) return;
                s->disableLayout_ = false;
                // The outcome is read and saved before the animation is reset at the end, because
                // transitionCancelled depends on one or the other.
                bool cancelled = s->interactiveAnimation_ && s->interactiveAnimation_->cancelled();
                s->lastInteractionCancelled_ = cancelled;
                auto belowView = below->view();
                if (!cancelled) {
                    // Only a completed pop changes the list and moves the lower view into the
                    // stack. This comes before the did-callbacks and the delegate, so they see the
                    // new top.
                    topView->removeFromSuperview();
                    auto& list = s->viewControllers_;
                    list.erase(std::remove(list.begin(), list.end(), top), list.end());
                    s->addSubview(belowView);
                    belowView->setFrame(s->bounds());
                }
                clip->removeFromSuperview();
                auto asTransition = std::static_pointer_cast<OVViewControllerTransition>(s);
                top->didEndDisappearanceTransition(asTransition);
                below->didEndAppearanceTransition(asTransition);
                if (!cancelled) {
                    if (auto d = s->delegate()) d->viewStackDidPopViewControllerInteractively(*s, top);
                    s->notifyChanged();
                }
                popInteractionState(s.get());
                // Reset last: the did-callbacks still find the interaction present, and a new pan
                // is refused until it is gone.
                s->interactiveAnimation_.reset();
            });
    });
    if (auto d = delegate()) d->viewStackDidBeginInteractiveAnimation(*this, interactiveAnimation_);
}

void OVViewStack::panGestureRecognizerAction(ui::GestureRecognizer& recognizer)
{
    // A running interaction is still served when fewer than two controllers are left, so that it
    // can be finished.
    if (viewControllers_.size() < 2 && !interactiveAnimation_) return;
    auto* pan = dynamic_cast<ui::PanGestureRecognizer*>(&recognizer);
    auto* average = dynamic_cast<OVPanGestureRecognizerProtocol*>(&recognizer);
    if (!pan || !average) return;
    const double w = bounds().size.width;
    switch (recognizer.state()) {
    case ui::GestureState::Began:
        if (viewControllers_.size() < 2 || interactiveAnimation_) return;
        beginInteractivePop();
        break;
    case ui::GestureState::Changed:
        // Progress is the travel over the width: 160 of 320 gives 0.5. Dragging left of the start
        // stays at 0, and the width check prevents a division by zero.
        if (interactiveAnimation_ && w > 0)
            interactiveAnimation_->setPercentComplete(float(std::clamp(pan->translationInView(this).x / w, 0.0, 1.0)));
        break;
    case ui::GestureState::Ended: {
        if (!interactiveAnimation_) return;
        double vx = average->averageVelocityInView(this).x;
        double tx = pan->translationInView(this).x;
        Release r = releaseDecision(tx, vx, w);
        auto ia = interactiveAnimation_;
        ia->finishWithSpeed(r.speed, r.cancel);
        auto shadow = interactiveShadowView_;
        // Fades the separator out over the time that is left at the release speed. With 0.5 s
        // scheduled, 0.6 complete and speed 0.9, that is 0.5 * 0.4 / 0.9, about 0.22 s.
        ui::View::animate(ia->scheduledAnimationsDuration() * (1 - ia->percentComplete()) / r.speed,
                          [this, shadow] { hideSpearatorLine(shadow); });
        interactiveShadowView_.reset();
        break;
    }
    case ui::GestureState::Cancelled:
        // A cancelled gesture always cancels the pop, at a speed so high that the way back takes
        // practically no time.
        if (interactiveAnimation_) interactiveAnimation_->finishWithSpeed(1000, true);
        break;
    default: break;
    }
}

// --- gesture gating ----------------------------------------------------------------------------------------------

bool OVViewStack::gestureRecognizerShouldReceiveTouch(ui::GestureRecognizer& recognizer, ui::Touch&)
{
    // A single controller has nothing beneath it to reveal, so neither pan gets the touch.
    if (viewControllers_.size() < 2) return false;
    std::shared_ptr<ui::View> rootView;
    if (auto root = OVRootUIViewController::instance()) rootView = root->view();
    // The stack's left edge in the root view's coordinates decides which pan may work. A stack
    // that starts further right, at x = 300 say, cannot use the screen-edge pan and takes the
    // ordinary one; with a negative x both get the touch.
    double x = convertRectToView(bounds(), rootView.get()).origin.x;
    const bool edge = &recognizer == screenEdgeGestureRecognizer_.get();
    if (x == 0) return edge;  // at the screen's left edge only the edge pan
    if (x > 0) return !edge;
    return true;
}

bool OVViewStack::gestureRecognizerShouldBegin(ui::GestureRecognizer& recognizer)
{
    // Only the ordinary pan is limited to a strip at the stack's left edge, 40 points wide on a
    // phone and 50 otherwise, also when no device is known. A pan starting at x = 45 therefore
    // begins on a tablet but not on a phone.
    if (&recognizer != panGestureRecognizer_.get()) return true;
    auto device = ui::Device::current();
    const double limit = device && device->userInterfaceIdiom() == ui::Idiom::Phone ? 40 : 50;
    return recognizer.locationInView(this).x <= limit;
}

bool OVViewStack::gestureRecognizerShouldBeRequiredToFailBy(ui::GestureRecognizer& recognizer,
                                                          ui::GestureRecognizer& other)
{
    (void)recognizer;
    // The stack's own two pans must not wait for each other.
    if (&other == panGestureRecognizer_.get() || &other == screenEdgeGestureRecognizer_.get()) return false;
    // Other pans, such as those of scroll views inside a screen, wait until the stack's pan has
    // failed, so a drag from the edge pops before it scrolls. Recognizers of other kinds are not
    // held back.
    return dynamic_cast<ui::PanGestureRecognizer*>(&other) != nullptr;
}
