/*
 * Builds and runs a two-pane container in which a back pane folds open beside or under a front
 * pane. A programmatic change goes from setBackControllerVisibleWithAnimationType to
 * animateToVisible, whose completion lays out the new state and then stores it. A drag goes
 * through panGestureRecognizerAction, which wraps the same fold in an interactive animation, moves
 * it with the finger and lets the release finish or cancel it. backControllerVisible_ keeps the
 * old state until the change has ended, so code running during a fold must not read it as the
 * target. Both controllers have to be set before the view loads.
 */
#include "Source/ui-framework/OVRevealingViewController.h"

#include "Platform/Foundation/Console.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/UI/Device.h"
#include "Platform/UI/DeviceProfile.h"
#include "Platform/UI/Event.h"
#include "Platform/UI/Screen.h"
#include "Platform/UI/ScrollView.h"
#include "Source/ui-framework/OVStatusBarManager.h"
#include "Platform/UI/View.h"
#include "Source/core/OVApplicationAdditions.h"
#include "Source/core/OVViewAdditions.h"
#include "Source/ui-framework/OVInteractiveAnimation.h"
#include "Source/ui-framework/OVLayout.h"
#include "Source/ui-framework/OVLayoutBuilder.h"
#include "Source/ui-framework/OVLayoutGuide.h"
#include "Source/ui-framework/OVRootUIViewController.h"
#include "Source/ui-framework/OVSimpleViewControllerTransition.h"

#include <algorithm>
#include <cmath>

namespace {

// Viewer distance for the fold's perspective, in the same unit as the pane width. A larger value
// flattens the effect; applyFold uses it in both the transform and the width correction, which
// must agree.
constexpr double kEyeDistance = 700;
constexpr double kProgrammaticDuration = 0.3;

bool isPhone()
{
    auto d = ui::Device::current();
    return d && d->userInterfaceIdiom() == ui::Idiom::Phone;
}

// Climbs from the touched view through its superviews and matches only at a controller's own root
// view. The class name is compared as text, so it must equal className() letter for letter. A null
// view gives false.
bool insideMiniPlayer(const ui::View* view)
{
    for (const ui::View* v = view; v; v = v->superview().get()) {
        auto c = ovViewController(*v);
        if (c && c->view().get() == v && std::string(c->className()) == "OVFooterPlayerContoller") return true;
    }
    return false;
}

}  // namespace

// --- the pan -------------------------------------------------------------------------------------------

void OVRevealingViewControllerPanGestureRecognizer::touchesBegan(const ui::TouchSet& touches, const ui::Event& event)
{
    // Counts all fingers of the event, not just the new ones in `touches`. It is stored before the
    // base class handles the touch and is refreshed only when another touch begins.
    touchesCount_ = int64_t(event.allTouches().size());
    OVPanGestureRecognizer::touchesBegan(touches, event);
}

void OVRevealingViewControllerPanGestureRecognizer::touchesMoved(const ui::TouchSet& touches, const ui::Event& event)
{
    if (event.allTouches().size() > 1) {
        // Two fingers belong to the container: reset whatever else the touched views track.
        for (auto& t : event.allTouches()) {
            auto v = t->view();
            if (!v) continue;
            for (auto& r : v->gestureRecognizers()) {
                // Disabled recognizers are skipped because the off-and-on toggle below would leave
                // them enabled.
                if (r.get() == this || !r->isEnabled()) continue;
                r->setEnabled(false);
                r->setEnabled(true);
            }
        }
    }
    OVPanGestureRecognizer::touchesMoved(touches, event);
}

bool OVRevealingViewControllerPanGestureRecognizer::shouldBeRequiredToFailByGestureRecognizer(
    const ui::GestureRecognizer& other) const
{
    (void)other;
    // The answer depends on the finger count alone, so with two fingers down every recognizer
    // asked about has to wait.
    return touchesCount_ > 1;
}

// --- life ----------------------------------------------------------------------------------------------------

OVRevealingViewController::OVRevealingViewController() = default;

void OVRevealingViewController::setFrontController(const std::shared_ptr<OVViewController>& controller)
{
    // viewDidLoad puts the controller's view into the hierarchy once, so a later replacement would
    // leave the old view there. Setting the same controller again throws too.
    if (frontController_) throw OVIllegalStateException("Front controller can not be changed");
    frontController_ = controller;
}

void OVRevealingViewController::setBackController(const std::shared_ptr<OVViewController>& controller)
{
    if (backController_) throw OVIllegalStateException("Back controller can not be changed");
    backController_ = controller;
}

double OVRevealingViewController::backContainerWidth() const
{
    double w = containerView_ ? containerView_->bounds().size.width : 0;
    // With the defaults 300 and 30, a container 320 wide gives min(300, 290) = 290 and one 768
    // wide gives 300. Before the container exists its width counts as 0 and the result is -30, so
    // callers that divide by it check for a positive value.
    return std::min(backControllerWidth(), w - minimalFrontControllerVisibility());
}

void OVRevealingViewController::loadView()
{
    setView(std::make_shared<ui::View>(gfx::Rect{0, 0, 320, 480}));
}

void OVRevealingViewController::viewDidLoad()
{
    OVViewController::viewDidLoad();
    // The hierarchy below is built from both views, and later layout and animation code uses both
    // controllers without null checks.
    if (!backController_ || !backController_->view())
        throw OVIllegalStateException("Back controller or back controller view missing");
    if (!frontController_ || !frontController_->view())
        throw OVIllegalStateException("Front controller or back controller view missing");

    auto root = view();
    containerView_ = std::make_shared<ui::View>(root->bounds());
    containerView_->setClipsToBounds(true);
    root->addSubview(containerView_);
    topLayoutGuide_ = std::make_shared<OVLayoutGuide>();
    bottomLayoutGuide_ = std::make_shared<OVLayoutGuide>();
    containerView_->addSubview(topLayoutGuide_);
    containerView_->addSubview(bottomLayoutGuide_);
    // Three nested containers let applyFold give each one transform of its own: the slide on the
    // outer, the horizontal scale on the middle and the perspective turn on the inner.
    backViewContainer_ = std::make_shared<ui::View>();
    backViewContainer2_ = std::make_shared<ui::View>();
    backViewContainer3_ = std::make_shared<ui::View>();
    containerView_->addSubview(backViewContainer_);
    backViewContainer_->addSubview(backViewContainer2_);
    backViewContainer2_->addSubview(backViewContainer3_);
    backViewContainer3_->addSubview(backController_->view());
    shadowView_ = std::make_shared<ui::View>();
    shadowView_->setBackgroundColor(gfx::Color(0, 0, 0, 1));
    shadowView_->setAlpha(0);
    // Added after the back view so that it darkens it from above; later insertions of the back
    // view go below the shadow to keep this order.
    backViewContainer3_->addSubview(shadowView_);
    containerView_->addSubview(frontController_->view());
    auto self = selfPtr();
    frontController_->setParent(self);
    backController_->setParent(self);
    // While hidden, the back view stays out of the hierarchy. animateToVisible or the unanimated
    // path of setBackControllerVisibleWithAnimationType inserts it again.
    if (!backControllerVisible_) backController_->view()->removeFromSuperview();

    auto delegate = std::static_pointer_cast<ui::GestureRecognizerDelegate>(self);
    // The controller owns the recognizers and they own these callbacks, so a strong pointer here
    // would form a cycle and keep the controller alive.
    std::weak_ptr<OVRevealingViewController> weak = self;
    auto pan = [weak](ui::GestureRecognizer& r) {
        if (auto s = weak.lock()) s->panGestureRecognizerAction(r);
    };
    panGestureRecognizer_ = std::make_shared<OVRevealingViewControllerPanGestureRecognizer>();
    panGestureRecognizer_->setDelaysTouchesBegan(false);
    panGestureRecognizer_->setMinimumNumberOfTouches(1);
    // A second finger is accepted because gestureRecognizerShouldBegin lets a two-finger drag
    // start without its position checks.
    panGestureRecognizer_->setMaximumNumberOfTouches(2);
    panGestureRecognizer_->setDirection(OVPanGestureRecognizer::DirectionHorizontal);
    screenEdgeGestureRecognizerLeft_ = std::make_shared<OVScreenEdgePanGestureRecognizer>();
    screenEdgeGestureRecognizerLeft_->setEdges(ui::RectEdgeLeft);
    screenEdgeGestureRecognizerRight_ = std::make_shared<OVScreenEdgePanGestureRecognizer>();
    screenEdgeGestureRecognizerRight_->setEdges(ui::RectEdgeLeft);
    tapGestureRecognizer_ = std::make_shared<ui::TapGestureRecognizer>();
    for (std::shared_ptr<ui::GestureRecognizer> r :
         {std::static_pointer_cast<ui::GestureRecognizer>(panGestureRecognizer_),
          std::static_pointer_cast<ui::GestureRecognizer>(screenEdgeGestureRecognizerLeft_),
          std::static_pointer_cast<ui::GestureRecognizer>(screenEdgeGestureRecognizerRight_)}) {
        r->addTarget(pan, this);
        r->setDelegate(delegate);
        root->addGestureRecognizer(r);
    }
    tapGestureRecognizer_->addTarget([weak](ui::GestureRecognizer& r) {
        if (auto s = weak.lock()) s->tapGestureRecognizerAction(r);
    }, this);
    tapGestureRecognizer_->setDelegate(delegate);
    root->addGestureRecognizer(tapGestureRecognizer_);
    // The container's and the guides' rules are written once the views exist.
    screenLayout();
}

// --- layout ----------------------------------------------------------------------------------------------

void OVRevealingViewController::buildScreenLayout(OVLayoutBuilder& b, const std::shared_ptr<OVViewController>&)
{
    if (!containerView_) return;
    b.view(containerView_)->stretchToContainer();
    // The top guide reaches topSpace above the container, down to the status bar's bottom.
    b.view(topLayoutGuide_)->top()->value(float(-topSpace()));
    b.view(topLayoutGuide_)->left()->value(0);
    b.view(topLayoutGuide_)->width()->value(0);
    b.addBlock(
        [](OVLayoutState&, OVLayoutRect* r) {
            // The status bar height is read each time this block runs, while topSpace() and
            // bottomSpace() are read when the rules are written. With a topSpace of 100 and a
            // status bar of 20, the guide runs from -100 to 20.
            if (r) r->setBottom(float(OVStatusBarManager::instance()->statusBarHeight()));
        },
        topLayoutGuide_);
    // The bottom guide lies just below the container, bottomSpace high.
    b.view(bottomLayoutGuide_)->top()->equals()->container()->height();
    b.view(bottomLayoutGuide_)->left()->value(0);
    b.view(bottomLayoutGuide_)->width()->value(0);
    b.view(bottomLayoutGuide_)->height()->value(float(bottomSpace()));
}

void OVRevealingViewController::layoutSubviews()
{
    auto root = view();
    if (containerView_) {
        // The container needs its new bounds first, since updateLayout derives the pane width and
        // both panes' frames from them.
        screenLayout()->performLayoutInContainerView(root);
        updateLayout();
    }
    OVViewController::layoutSubviews();
}

void OVRevealingViewController::updateLayout() { updateLayoutWithBackControllerVisible(backControllerVisible_); }

// Lays out for the state passed in, not the stored one, so completions and the slide animation can
// place the views for the target state before backControllerVisible_ changes.
void OVRevealingViewController::updateLayoutWithBackControllerVisible(bool v)
{
    if (!containerView_) return;
    const double H = containerView_->bounds().size.height;
    const double b = backContainerWidth();
    // The pane is taller than the container, which clips it, so that the far edge still fills the
    // height when perspective shrinks it. With H 480 and the default spaces it is 680 high;
    // halfway through a fold of a 300 wide pane the far edge scales by about 0.77 to 522, still
    // more than 480.
    const gfx::Rect paneBounds{0, 0, b, H + topSpace() + bottomSpace()};
    backViewContainer_->setBounds(paneBounds);
    // Anchoring at the middle of the right edge makes that edge the hinge, and the centre then
    // places it at x = b. Bounds and centre are set instead of the frame because a layout pass can
    // arrive while a fold transform is applied.
    backViewContainer_->layer()->setAnchorPoint({1, 0.5});
    backViewContainer_->setCenter({b, H / 2});
    ui::View* previous = backViewContainer_.get();
    for (auto* inner : {backViewContainer2_.get(), backViewContainer3_.get()}) {
        inner->setBounds(paneBounds);
        inner->layer()->setAnchorPoint({1, 0.5});
        gfx::Rect pb = previous->bounds();
        // Puts each inner container's hinge on its parent's right edge, so the three coincide when
        // no transform is set.
        inner->setCenter({pb.maxX(), pb.midY()});
        previous = inner;
    }
    auto backView = backController_->view();
    // A hidden back view has no place here; it gets its frame when it is inserted for the next
    // opening.
    if (backView->superview() == backViewContainer3_) backView->setFrame(backViewContainer3_->bounds());
    shadowView_->setFrame(backViewContainer3_->bounds());
    updateFrontControllerWithBackControllerVisibe(v);
    // A front of fixed width takes no touches while the back pane is open, which leaves the
    // uncovered strip to the container's tap and drag. A resizable front stays usable beside the
    // pane.
    frontController_->view()->setUserInteractionEnabled(!(v && !resizableFrontController()));
    if (isPhone()) applyScrollToTopRule(v);
}

gfx::Rect OVRevealingViewController::frameForFrontViewControllerWithBackVisible(bool v) const
{
    const gfx::Rect c = containerView_ ? containerView_->bounds() : gfx::Rect{};
    // With a pane 290 wide in a 320 container, a fixed front keeps its 320 and runs off the right
    // side, where the container clips it; a resizable one becomes 30 wide.
    const double x = v ? backContainerWidth() : 0;
    return {x, 0, resizableFrontController() ? c.size.width - x : c.size.width, c.size.height};
}

void OVRevealingViewController::updateFrontControllerWithBackControllerVisibe(bool v)
{
    frontController_->view()->setFrame(frameForFrontViewControllerWithBackVisible(v));
}

void OVRevealingViewController::applyScrollToTopRule(bool v)
{
    // Undoes the previous run before applying the rule again, so repeated layout passes neither
    // pile up entries nor lose track of a view. Scroll views that have since gone are skipped
    // through their weak pointers.
    for (auto& w : scrollsViewsWithDisabledScrollsToTop_)
        if (auto s = std::dynamic_pointer_cast<ui::ScrollView>(w.lock())) s->setScrollsToTop(true);
    scrollsViewsWithDisabledScrollsToTop_.clear();
    if (!v || resizableFrontController()) return;
    // The status-bar tap must not scroll front content the back pane covers.
    frontController_->view()->traverse([this](ui::View& view) {
        auto* scroll = dynamic_cast<ui::ScrollView*>(&view);
        // Views that already had the setting off are not recorded, so the restoring loop above
        // will not switch it on for them.
        if (!scroll || !scroll->scrollsToTop()) return;
        scroll->setScrollsToTop(false);
        scrollsViewsWithDisabledScrollsToTop_.push_back(std::static_pointer_cast<ui::View>(view.shared_from_this()));
    });
}

void OVRevealingViewController::controllerContentDidChange()
{
    // New content may have brought scroll views that the last run of the rule did not meet.
    if (isPhone()) applyScrollToTopRule(backControllerVisible_);
}

std::vector<std::shared_ptr<OVViewControllerTransitionNotifications>> OVRevealingViewController::forwardEventControllers()
{
    std::vector<std::shared_ptr<OVViewControllerTransitionNotifications>> out;
    if (frontController_) out.push_back(frontController_);
    // During an opening the flag is still false, so the back controller is left out here; the code
    // that starts the change notifies it directly.
    if (backController_ && backControllerVisible_) out.push_back(backController_);
    return out;
}

// --- the fold ----------------------------------------------------------------------------------------------

void OVRevealingViewController::applyFold(double f, bool showing, bool frontResizing)
{
    const double b = backContainerWidth();
    // The angle runs from 0 when open to -90 degrees when closed, which turns the pane's left edge
    // away from the viewer about the hinge.
    const double a = -f * M_PI / 2;
    backViewContainer3_->layer()->setTransform(gfx::Transform3D::rotation(a, 0, 1, 0).concat(
        gfx::Transform3D::perspective(-1 / kEyeDistance)));
    // p is the width the turned pane appears to have: b * cos(a), reduced by perspective at the
    // depth of its far edge. For b = 300 and f = 0.5 the angle is -45 degrees and p is about 163.
    const double p = kEyeDistance / (kEyeDistance - b * std::sin(a)) * (b * std::cos(a));
    // Corrects the apparent width to exactly b * (1 - f), so it shrinks evenly with f: in the same
    // example 150 / 163 gives a scale of about 0.92. The check avoids a division by zero when the
    // pane has no width.
    if (p > 0) backViewContainer2_->layer()->setTransform(gfx::Transform3D::scale(b * (1 - f) / p, 1));
    // Moves the hinge to b * (1 - f), so the pane's left edge stays at 0 while its right edge
    // follows the front.
    backViewContainer_->layer()->setTransform(gfx::Transform3D::translation(-f * b, 0));
    // The front keeps its old frame until the fold ends, at x = 0 when showing and at x = b when
    // hiding. The two offsets therefore both put its left edge at b * (1 - f), level with the
    // hinge. A resizing front is moved by its frame animation instead.
    if (!frontResizing)
        frontController_->view()->layer()->setTransform(
            gfx::Transform3D::translation(showing ? b * (1 - f) : -f * b, 0));
    shadowView_->setAlpha(0.9 * f);
}

void OVRevealingViewController::animateToVisible(bool v, double duration, std::function<void()> finished)
{
    // Nothing is animated for an unchanged state, and `finished` is not called.
    if (v == backControllerVisible_) return;
    auto backView = backController_->view();
    backViewContainer3_->insertSubviewBelow(backView, shadowView_.get());
    backView->setFrame(backViewContainer3_->bounds());
    // Folds the pane as one bitmap instead of drawing its content for each step. The scale must
    // match the screen, or the bitmap looks blurred on dense displays.
    backView->layer()->setShouldRasterize(true);
    backView->layer()->setRasterizationScale(ui::Screen::main().scale());

    const gfx::Rect frontFrame = frameForFrontViewControllerWithBackVisible(v);
    auto frontView = frontController_->view();
    // A front that only slides keeps its size and is moved by applyFold; a size change selects the
    // frame animation at the end of this method.
    const bool resizing = frontFrame.size != frontView->frame().size;

    animationInProgress_ = true;
    const int n = keyFrameAnimationIterations();
    // The strong pointer keeps the controller and its views alive until the completion has run.
    auto self = selfPtr();
    ui::View::animateKeyframes(
        duration, 0, 0,
        [self, v, n, resizing] {
            // A keyframe of zero length sets the starting pose: fully folded when opening, flat
            // when closing.
            ui::View::addKeyframe(0, 0, [&] { self->applyFold(v ? 1.0 : 0.0, v, resizing); });
            for (int i = 0; i < n; ++i) {
                // Equal steps end at 0 when opening and at 1 when closing; with n = 4 an opening
                // passes 0.75, 0.5, 0.25 and 0. Many short steps are needed because the turn and
                // its width correction are not linear in f, and one long step would let the pane's
                // edge drift away from the front.
                double f = v ? double(n - i - 1) / n : double(i + 1) / n;
                ui::View::addKeyframe(double(i) / n, 1.0 / n, [&] { self->applyFold(f, v, resizing); });
            }
        },
        [self, v, finished = std::move(finished)](bool) {
            // Transforms are cleared before `finished` runs, because it places the views for their
            // resting state and a leftover transform would shift them.
            for (auto* c : {self->backViewContainer_.get(), self->backViewContainer2_.get(),
                            self->backViewContainer3_.get(), self->frontController_->view().get()})
                c->layer()->setTransform(gfx::Transform3D::identity());
            auto back = self->backController_->view();
            back->layer()->setShouldRasterize(false);
            self->shadowView_->setAlpha(0);
            // The drag's `finished` callback releases interactiveAnimation_, so the outcome has to
            // be read before that call. A programmatic change has no interactive animation and
            // counts as not cancelled.
            bool cancelled = self->interactiveAnimation_ && self->interactiveAnimation_->cancelled();
            // A cancelled opening and a completed closing both end with the back pane hidden; the
            // other two cases leave it in place.
            bool endsHidden = cancelled ? v : !v;
            if (endsHidden) back->removeFromSuperview();
            // Cleared before the callback, so that this flag does not refuse a new change started
            // from there.
            self->animationInProgress_ = false;
            if (finished) finished();
        });

    if (resizing) {
        // The interface is optional: a front without it is still resized, just not told. The raw
        // pointer stays valid up to the completion, which holds self, and a front controller
        // cannot be replaced once set.
        auto* resizable = dynamic_cast<OVFrontViewControllerResizingNotifications*>(frontController_.get());
        const bool interactive = interactiveAnimation_ != nullptr;
        if (resizable) resizable->controllerWillResizeTo(frontFrame.size, interactive);
        ui::View::animate(
            duration,
            [resizable, frontFrame, frontView, interactive] {
                // Called inside the animation block so that the changes the front makes are
                // animated too; layoutIfNeeded below does the same for its subviews.
                if (resizable) resizable->controllerResizeTo(frontFrame.size, interactive);
                frontView->setFrame(frontFrame);
                frontView->layoutIfNeeded();
            },
            [self, resizable, frontFrame, interactive](bool) {
                if (resizable) resizable->controllerDidResizeTo(frontFrame.size, interactive);
            });
    }
}

// --- programmatic changes ------------------------------------------------------------------------------------

bool OVRevealingViewController::setBackControllerVisible(bool visible, bool animated)
{
    return setBackControllerVisibleWithAnimationType(visible, animated ? AnimationFold : AnimationNone);
}

bool OVRevealingViewController::setBackControllerVisibleWithAnimationType(bool v, int type)
{
    if (animationInProgress_) {
        fnd::Console::log("setBackControllerVisible: Animation already in progress!");
        return false;
    }
    if (v == backControllerVisible_) return false;
    // Asking for the view makes sure viewDidLoad has built the containers used below.
    view();
    std::shared_ptr<OVSimpleViewControllerTransition> transition;
    // A hidden container sends no appearance events. The transition then stays null, and the
    // completion only lays out and stores the state.
    if (currentState() != StateHidden) {
        transition = std::make_shared<OVSimpleViewControllerTransition>();
        transition->setAnimated(type != AnimationNone);
        transition->setAnimationDuration(type != AnimationNone ? kProgrammaticDuration : 0);
        if (v) backController_->willBeginAppearanceTransition(transition);
        else backController_->willBeginDisappearanceTransition(transition);
    }
    auto self = selfPtr();
    // Layout and flag are updated before the end notification, so listeners already see the new
    // state.
    auto completion = [self, v, transition] {
        self->updateLayoutWithBackControllerVisible(v);
        self->backControllerVisible_ = v;
        if (!transition) return;
        if (v) self->backController_->didEndAppearanceTransition(transition);
        else self->backController_->didEndDisappearanceTransition(transition);
    };
    if (type == AnimationFold) {
        animateToVisible(v, kProgrammaticDuration, completion);
    } else if (type == AnimationSlide) {
        ui::View::animate(kProgrammaticDuration, [self, v] { self->updateLayoutWithBackControllerVisible(v); },
                          [completion](bool) { completion(); });
    } else {
        // The fold inserts and removes the back view itself; without animation it has to be done
        // here, before the completion lays it out.
        if (v) {
            backViewContainer3_->insertSubviewBelow(backController_->view(), shadowView_.get());
        } else {
            backController_->view()->removeFromSuperview();
        }
        completion();
    }
    // True means the change was accepted. With an animation, backControllerVisible() may still
    // give the old value at this point.
    return true;
}

// --- the drag ----------------------------------------------------------------------------------------------------

OVRevealingViewController::Release OVRevealingViewController::releaseDecision(double tx, double vx, double b)
{
    Release r;
    // A drag completes when it is faster than 400 or has gone further than 100; exactly 400 and
    // 100 still cancel. With tx = 60, a vx of 500 completes and a vx of 100 cancels.
    r.cancel = !(vx > 400 || tx > 100);
    // The less of the way is done, the faster the rest plays: for b = 300 the speed is 3 at tx =
    // 0, 2 at 150 and 1 from 300 on. A pane without width gets 3 and avoids the division.
    r.speed = b > 0 ? float(2 * (b - std::min(std::fabs(tx), b)) / b + 1) : 3.0f;
    return r;
}

bool OVRevealingViewController::transitionCancelled() const
{
    // Once the drag is over its animation is released, so the stored result answers for the last
    // drag.
    return interactiveAnimation_ ? interactiveAnimation_->cancelled() : lastDragCancelled_;
}

void OVRevealingViewController::scheduleAnimation(std::function<void()> block)
{
    // Blocks join the drag's animation and so follow the finger together with the fold. When no
    // drag is running the block is dropped, not run.
    if (!interactiveAnimation_ || !block) return;
    double duration = animationDuration();
    interactiveAnimation_->addAnimationBlock([block, duration] { ui::View::animate(duration, block); });
}

void OVRevealingViewController::panGestureRecognizerAction(ui::GestureRecognizer& recognizer)
{
    auto* pan = dynamic_cast<ui::PanGestureRecognizer*>(&recognizer);
    auto* average = dynamic_cast<OVPanGestureRecognizerProtocol*>(&recognizer);
    if (!pan || !average || !containerView_) return;
    const double b = backContainerWidth();
    const double sign = backControllerVisible_ ? -1 : 1;  // closing drags go left
    auto root = view();
    switch (recognizer.state()) {
    case ui::GestureState::Began: {
        // A drag that begins while another change is running starts nothing.
        if (interactiveAnimation_ || animationInProgress_) return;
        // This push and the next are undone at the end of the fold's completion, with the same
        // policy, mode and owner. Keep the two places in step.
        if (auto r = OVRootUIViewController::instance()) r->pushOrientationPolicy(OVOrientationPolicyHoldCurrent, this);
        ovPushRunLoopMode(fnd::kTrackingRunLoopMode, this);
        interactiveAnimation_ = OVInteractiveAnimation::create();
        const bool wasShown = backControllerVisible_;
        // The container itself is the transition handed to the back controller.
        // interactiveAnimation_ must exist before the call, or animations scheduled from the
        // notification would be dropped by scheduleAnimation.
        auto asTransition = std::static_pointer_cast<OVViewControllerTransition>(selfPtr());
        if (wasShown) backController_->willBeginDisappearanceTransition(asTransition);
        else backController_->willBeginAppearanceTransition(asTransition);
        // The block is stored in an animation this controller owns, so a strong pointer would form
        // a cycle.
        std::weak_ptr<OVRevealingViewController> weak = selfPtr();
        interactiveAnimation_->addAnimationBlock([weak, wasShown] {
            auto s = weak.lock();
            if (!s) return;
            s->animateToVisible(!wasShown, s->animationDuration(), [weak, wasShown] {
                auto c = weak.lock();
                if (!c) return;
                auto t = std::static_pointer_cast<OVViewControllerTransition>(c);
                // The end notification is sent for cancelled drags as well, so listeners have to
                // ask transitionCancelled(). It comes before the animation is released, while that
                // answer is still read from it.
                if (wasShown) c->backController_->didEndDisappearanceTransition(t);
                else c->backController_->didEndAppearanceTransition(t);
                bool cancelled = c->interactiveAnimation_ && c->interactiveAnimation_->cancelled();
                c->lastDragCancelled_ = cancelled;
                // A cancelled drag keeps the old state, and the layout call below then puts the
                // front back where it was, including a frame that was being resized.
                if (!cancelled) c->backControllerVisible_ = !c->backControllerVisible_;
                c->interactiveAnimation_.reset();
                c->updateLayoutWithBackControllerVisible(c->backControllerVisible_);
                ovPopRunLoopMode(fnd::kTrackingRunLoopMode, c.get());
                if (auto r = OVRootUIViewController::instance())
                    r->popOrientationPolicy(OVOrientationPolicyHoldCurrent, c.get());
            });
        });
        break;
    }
    case ui::GestureState::Changed:
        // Progress is the share of the pane width travelled in the direction of the change. When
        // closing with b = 300, a translation of -150 becomes 0.5; moving the wrong way stays at
        // 0.
        if (interactiveAnimation_ && b > 0)
            interactiveAnimation_->setPercentComplete(
                float(std::clamp(sign * pan->translationInView(root.get()).x / b, 0.0, 1.0)));
        break;
    case ui::GestureState::Ended: {
        if (!interactiveAnimation_) return;
        double vx = sign * average->averageVelocityInView(root.get()).x;
        double tx = sign * pan->translationInView(root.get()).x;
        Release r = releaseDecision(tx, vx, b);
        interactiveAnimation_->finishWithSpeed(r.speed, r.cancel);
        break;
    }
    case ui::GestureState::Cancelled:
        // An interrupted gesture is taken back whatever its progress, at a speed high enough to
        // look immediate.
        if (interactiveAnimation_) interactiveAnimation_->finishWithSpeed(1000, true);
        break;
    default: break;
    }
}

void OVRevealingViewController::tapGestureRecognizerAction(ui::GestureRecognizer& recognizer)
{
    if (recognizer.state() == ui::GestureState::Recognized) setBackControllerVisible(false, true);
}

// --- gating ---------------------------------------------------------------------------------------------------------

bool OVRevealingViewController::gestureRecognizerShouldReceiveTouch(ui::GestureRecognizer& recognizer, ui::Touch& touch)
{
    auto touched = touch.view();
    // Keeps touches inside that player away from the container's recognizers, so the player can
    // handle its own gestures.
    if (insideMiniPlayer(touched.get())) return false;
    // The left edge drag serves only to open; once the pane is shown, the other recognizers take
    // over closing.
    if (&recognizer == screenEdgeGestureRecognizerLeft_.get())
        return backControllerVisible_ ? false : allowDragGestureRecognizer();
    // This gate holds for the tap as well. The hook returns false by default, so a subclass has to
    // override it before any of these gestures work.
    return allowDragGestureRecognizer();
}

bool OVRevealingViewController::gestureRecognizerShouldBegin(ui::GestureRecognizer& recognizer)
{
    auto root = view();
    const gfx::Point p = recognizer.locationInView(root.get());
    // Only a tap on the front strip right of the open pane closes it, and only when the front is
    // covered rather than resized.
    if (&recognizer == tapGestureRecognizer_.get())
        return backControllerVisible_ && !resizableFrontController() && p.x >= backContainerWidth();
    auto* pan = dynamic_cast<OVPanGestureRecognizer*>(&recognizer);
    if (!pan || dynamic_cast<ui::ScreenEdgePanGestureRecognizer*>(&recognizer)) return true;
    // The position rules below are for one finger; a drag with two may start anywhere.
    if (recognizer.numberOfTouches() != 1) return true;
    const double width = containerView_ ? containerView_->bounds().size.width : root->bounds().size.width;
    // Drags that start on the open pane are left to its content. The limit stays at least 50 from
    // the right side: a 320 wide container with a 290 pane gives 270, so the pane's last 20 also
    // accept the drag.
    if (backControllerVisible_ && p.x < std::min(width - 50, backContainerWidth())) return false;
    // Where the front is in normal use, a drag may start only in the status and navigation bar
    // area or, if the subclass allows it, within 40 of the left side. This leaves horizontal drags
    // elsewhere to the front's content.
    if (!backControllerVisible_ || resizableFrontController()) {
        const bool tall = !isPhone() || (root->bounds().size.width < root->bounds().size.height);
        const double barBottom = OVStatusBarManager::instance()->statusBarHeight() + ovNavigationViewHeight(tall);
        if (p.y <= barBottom) return true;
        return canDragFrontControllerLeftEdge() && p.x <= 40;
    }
    // Reached with the pane open over a fixed front: the uncovered strip accepts a drag at any
    // height.
    return true;
}

bool OVRevealingViewController::gestureRecognizerShouldBeRequiredToFailBy(ui::GestureRecognizer& recognizer,
                                                                         ui::GestureRecognizer& other)
{
    // With more than one finger down, the others wait for the container's pan to fail.
    if (&recognizer == panGestureRecognizer_.get() && panGestureRecognizer_->shouldBeRequiredToFailByGestureRecognizer(other))
        return true;
    const bool edge = &recognizer == screenEdgeGestureRecognizerLeft_.get() ||
                      &recognizer == screenEdgeGestureRecognizerRight_.get();
    // Ordinary pans, such as those of scrolling content, wait until the edge drag has failed, so a
    // drag from the edge is not lost to them. Other edge recognizers are not made to wait.
    return edge && dynamic_cast<ui::PanGestureRecognizer*>(&other) &&
           !dynamic_cast<ui::ScreenEdgePanGestureRecognizer*>(&other);
}
