/*
 * Implements the base view controller: it loads its root view on demand, tracks appearance, runs
 * transitions between controllers and caches a screen layout. Each root view carries a weak link
 * to its controller, and hooks installed on the platform's layout and constraint passes follow
 * that link, so the controller runs the pass in the view's place. The same link shows which
 * controller should adjust the insets of a scroll view. Code that swaps or drops the root view
 * must keep the link, the style parent and the viewDidLoad flag in step.
 */
#include "Source/ui-framework/OVViewController.h"

#include "Platform/Foundation/Console.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/UI/Device.h"
#include "Platform/UI/HookRegistry.h"
#include "Platform/UI/InterfaceRegistry.h"
#include "Platform/UI/Screen.h"
#include "Platform/UI/ScrollView.h"
#include "Platform/UI/View.h"
#include "Source/core/OVExecution.h"
#include "Source/core/OVViewAdditions.h"
#include "Source/ui-framework/OVLayout.h"
#include "Source/ui-framework/OVLayoutBuilder.h"
#include "Source/ui-framework/OVLayoutGuide.h"
#include "Source/ui-framework/OVRootUIViewController.h"
#include "Source/ui-framework/OVSimpleViewControllerTransition.h"

namespace {

// Reader and writer must agree on this key and on the stored type, a weak pointer to the
// controller.
constexpr const char* kViewControllerKey = "ovViewController";

// The hooks that tie views to the controllers owning them. Each passes views without a
// controller on to whatever hook was in place before it.
struct LayoutRouting {
    // May be empty when no hook was installed earlier, so it is tested before being called.
    ui::View::LayoutHook previous;
    bool operator()(ui::View& view) const
    {
        if (!fnd::RunLoop::isMainThread()) {
            fnd::Console::log("Warning! LayoutSubviews called on wrong thread.");
            // The view stays alive until its layout has run on the main thread.
            auto keep = std::static_pointer_cast<ui::View>(view.weak_from_this().lock());
            // The lock yields null if no shared pointer owns the view, and then nothing is
            // scheduled. True is returned either way, so the pass is not carried on from this
            // thread.
            if (keep) ovPerformBlockOnMainThread([keep] { keep->layoutSubviews(); });
            return true;
        }
        auto controller = ovViewController(view);
        if (!controller) return previous && previous(view);
        controller->layoutSubviews();
        // Comes after the layout because the guide lengths are measured in the scroll view, whose
        // frame the layout may just have changed.
        if (controller->automaticallyAdjustsScrollViewInsets()) controller->adjustScrollViewInsets();
        return true;
    }
};

struct ConstraintRouting {
    ui::View::LayoutHook previous;
    bool operator()(ui::View& view) const
    {
        // Works like the layout hook: an owned view is handled by its controller, and any other
        // view goes to the earlier hook or is reported as not handled.
        auto controller = ovViewController(view);
        if (!controller) return previous && previous(view);
        controller->updateConstraints();
        return true;
    }
};

template <class Routing>
void installRouting(const char* name)
{
    auto* point = ui::HookRegistry::find<ui::View::LayoutHook>(name);
    if (!point) return;
    // Every controller's constructor gets here. Without this test the routing would be chained to
    // itself, once more for each controller created.
    if (point->current().template target<Routing>()) return;
    Routing routing;
    // Installing an empty hook first serves to obtain the one it replaces; the routing goes in
    // only once its previous link is filled, so views without a controller still reach the older
    // hook.
    ui::HookRegistry::install<ui::View::LayoutHook>(name, {}, &routing.previous);
    point->install(routing);
}

}  // namespace

// --- the view's link to its controller -------------------------------------------------------------

std::shared_ptr<OVViewController> ovViewController(const ui::View& view)
{
    fnd::Any v = view.associatedValue(kViewControllerKey);
    // The pointer form of the cast gives null for a view with no link instead of throwing. An
    // expired controller also ends up as null, so callers have one case to test.
    const auto* weak = std::any_cast<std::weak_ptr<OVViewController>>(&v);
    return weak ? weak->lock() : nullptr;
}

void ovSetViewController(ui::View& view, const std::shared_ptr<OVViewController>& controller)
{
    // The link is weak because the controller owns its view; a strong one would keep both alive
    // for good.
    if (controller)
        view.setAssociatedValue(kViewControllerKey, std::weak_ptr<OVViewController>(controller));
    else
        view.setAssociatedValue(kViewControllerKey, fnd::Any{});
}

// --- life ----------------------------------------------------------------------------------------------

OVViewController::OVViewController(std::string nibName) : nibName_(std::move(nibName))
{
    installLayoutRouting();
    OVRootUIViewController::registerController(this);
}

OVViewController::~OVViewController()
{
    // The view may outlive the controller; it must not keep pointing here.
    if (view_) {
        // Clears the links directly instead of calling unloadView, so viewDidUnload does not run
        // during destruction.
        ovSetViewController(*view_, nullptr);
        ui::style::setAlternativeStyleParent(*view_, nullptr);
    }
    fnd::Console::debug("OVViewController dealloc");
    OVRootUIViewController::unregisterController(this);
}

void OVViewController::installLayoutRouting()
{
    installRouting<LayoutRouting>(ui::hooks::kViewLayoutSubviews);
    installRouting<ConstraintRouting>(ui::hooks::kViewUpdateConstraints);
}

void OVViewController::awakeFromNib()
{
    OVRootUIViewController::registerController(this);
    initialize();
    // Connecting the view outlet does not itself run viewDidLoad, so a view that came with the nib
    // gets it here, after initialize. The flag stops view() from running it a second time.
    if (view_ && !viewDidLoadCalled_) {
        viewDidLoadCalled_ = true;
        viewDidLoad();
    }
}

// --- the root view -----------------------------------------------------------------------------------

void OVViewController::setController(const std::shared_ptr<OVViewController>& controller, ui::View& view)
{
    // Style parent and controller link change together; a null controller clears both.
    ui::style::setAlternativeStyleParent(view, controller);
    ovSetViewController(view, controller);
}

void OVViewController::setView(std::shared_ptr<ui::View> view)
{
    if (view_ == view) return;
    // The old view may live on elsewhere, and its layout would still be routed here if the link
    // stayed.
    if (view_) setController(nullptr, *view_);
    view_ = std::move(view);
    // Swapping one view for another keeps the flag, so viewDidLoad does not run again for the
    // replacement. Only setting null resets it, and unlike unloadView this does not call
    // viewDidUnload.
    if (view_)
        setController(self(), *view_);
    else
        viewDidLoadCalled_ = false;
}

std::shared_ptr<ui::View> OVViewController::view()
{
    if (!view_) {
        loadView();
        // The flag is still unset here, so the next call tries to load again.
        if (!view_) return nullptr;
    }
    if (!viewDidLoadCalled_) {
        // Set first: a viewDidLoad that reads the view must not run it again.
        viewDidLoadCalled_ = true;
        // Holds the controller in case viewDidLoad releases the last outside reference to it;
        // view_ is still read afterwards.
        auto keep = self();
        viewDidLoad();
    }
    return view_;
}

void OVViewController::loadView()
{
    if (!nibName_.empty()) {
        // The interface sets the view through the owner's outlet (setView).
        ui::InterfaceRegistry::load(nibName_, *this);
        if (!view_)
            fnd::Console::logf("%s loaded XIB %s.xib but view is still nil. Make sure that the view outlet is set.",
                               className(), nibName_.c_str());
    }
    // Repeats the link setView has already made, with the same values, and also covers a view_
    // that was assigned without going through setView. With no nib name and no view, nothing
    // happens.
    if (view_) setController(self(), *view_);
}

void OVViewController::viewDidLoad() { updateStylingIfNeeded(); }

void OVViewController::unloadView()
{
    if (!view_) return;
    // Unlinked before the release, since others may still hold the view.
    setController(nullptr, *view_);
    view_.reset();
    if (viewDidLoadCalled_) {
        // Reset before the callback, which runs only if viewDidLoad did. A viewDidUnload that
        // calls view() would load a new view.
        viewDidLoadCalled_ = false;
        viewDidUnload();
    }
}

// --- appearance --------------------------------------------------------------------------------------

std::vector<std::shared_ptr<OVViewControllerTransitionNotifications>> OVViewController::forwardEventControllers()
{
    return {};
}

void OVViewController::willBeginAppearanceTransition(const std::shared_ptr<OVViewControllerTransition>& t)
{
    for (auto& child : forwardEventControllers())
        if (child) child->willBeginAppearanceTransition(t);
    // Set after the children are told, so they still see this controller's earlier state during
    // their own callbacks.
    currentState_ = StateAppearing;
}

void OVViewController::didEndAppearanceTransition(const std::shared_ptr<OVViewControllerTransition>& t)
{
    for (auto& child : forwardEventControllers())
        if (child) child->didEndAppearanceTransition(t);
    // A cancelled appearance ends hidden, and a cancelled disappearance ends visible. A null
    // transition counts as completed.
    currentState_ = t && t->transitionCancelled() ? StateHidden : StateVisible;
}

void OVViewController::willBeginDisappearanceTransition(const std::shared_ptr<OVViewControllerTransition>& t)
{
    for (auto& child : forwardEventControllers())
        if (child) child->willBeginDisappearanceTransition(t);
    currentState_ = StateDisappearing;
}

void OVViewController::didEndDisappearanceTransition(const std::shared_ptr<OVViewControllerTransition>& t)
{
    for (auto& child : forwardEventControllers())
        if (child) child->didEndDisappearanceTransition(t);
    currentState_ = t && t->transitionCancelled() ? StateVisible : StateHidden;
}

void OVViewController::transitionFrom(const std::shared_ptr<OVViewController>& from,
                                      const std::shared_ptr<OVViewController>& to, double duration, uint32_t options,
                                      const std::function<void()>& animations, std::function<void(bool)> completion,
                                      bool callNotifications)
{
    transitionFrom(from, to, duration, options, {}, animations, std::move(completion), callNotifications);
}

void OVViewController::transitionFrom(const std::shared_ptr<OVViewController>& from,
                                      const std::shared_ptr<OVViewController>& to, double duration, uint32_t options,
                                      const std::function<void()>& preAnimation,
                                      const std::function<void()>& animations, std::function<void(bool)> completion,
                                      bool callNotifications)
{
    // One transition object goes to both controllers and to both the will and did calls, so they
    // all read the same duration and options.
    auto transition = std::make_shared<OVSimpleViewControllerTransition>();
    transition->setAnimationDuration(duration);
    transition->setAnimationOptions(options);
    transition->setAnimated(duration > 0);
    if (callNotifications) {
        if (from) from->willBeginDisappearanceTransition(transition);
        if (to) to->willBeginAppearanceTransition(transition);
    }
    // Runs after the will notifications and outside the animation block, so its changes take
    // effect without being animated.
    if (preAnimation) preAnimation();
    // Captured by value: the animation can finish long after this method returns, and the shared
    // pointers keep both controllers alive until then. The finished flag goes to the completion
    // alone; the did notifications do not depend on it.
    auto finish = [from, to, transition, callNotifications, completion = std::move(completion)](bool finished) {
        if (callNotifications) {
            if (from) from->didEndDisappearanceTransition(transition);
            if (to) to->didEndAppearanceTransition(transition);
        }
        if (completion) completion(finished);
    };
    if (duration > 0) {
        ui::View::animateWithSpring(duration, 0, 1.0, 0, options, animations, finish);
    } else {
        // Without a duration everything runs at once, so the completion has already been called
        // when this method returns.
        if (animations) animations();
        finish(true);
    }
}

// --- layout ---------------------------------------------------------------------------------------------

void OVViewController::layoutSubviews()
{
    // Calls the platform's own pass. The view's layoutSubviews would lead back through the hook to
    // this method.
    if (view_) view_->platformLayoutSubviews();
}

const std::shared_ptr<OVLayout>& OVViewController::screenLayout()
{
    auto parentController = parent();
    // A layout built before the controller had a parent is rebuilt once when a parent exists; one
    // built with a parent is kept until dropScreenLayout, even if the parent changes.
    if (screenLayout_ && (screenLayoutHasParent_ || !parentController)) return screenLayout_;
    screenLayoutHasParent_ = parentController != nullptr;
    // Stored before it is built, so a call to screenLayout during the build returns this object
    // instead of starting another build.
    screenLayout_ = std::make_shared<OVLayout>();
    OVLayoutBuilder builder(screenLayout_->layoutActions());
    buildScreenLayout(builder, parentController);
    return screenLayout_;
}

// The parent flag can stay as it is, because it is only consulted while a layout exists.
void OVViewController::dropScreenLayout() { screenLayout_.reset(); }

void OVViewController::updateConstraints()
{
    if (view_) view_->platformUpdateConstraints();
}

std::shared_ptr<OVLayoutGuide> OVViewController::topLayoutGuide()
{
    auto p = parent();
    // Asks up the parent chain, so the nearest ancestor that supplies a guide answers; with no
    // parent the result is null and counts as length 0 in adjustScrollViewInsets.
    return p ? p->topLayoutGuide() : nullptr;
}

std::shared_ptr<OVLayoutGuide> OVViewController::bottomLayoutGuide()
{
    auto p = parent();
    return p ? p->bottomLayoutGuide() : nullptr;
}

void OVViewController::adjustScrollViewInsets()
{
    if (!view_) return;
    auto scrollView = ovFirstSubviewWithClass<ui::ScrollView>(*view_);
    if (!scrollView) return;
    // A scroll view under a child controller's root view is that controller's to adjust.
    for (std::shared_ptr<ui::View> v = scrollView; v; v = v->superview()) {
        auto owner = ovViewController(*v);
        if (!owner) continue;
        // The walk starts at the scroll view itself and the nearest linked view decides, so a
        // nested controller wins over this one.
        if (owner.get() != this) return;
        break;
    }
    auto top = topLayoutGuide();
    auto bottom = bottomLayoutGuide();
    double topLength = top ? top->lengthInView(scrollView.get()) : 0;
    double bottomLength = bottom ? bottom->lengthInView(scrollView.get()) : 0;
    // The sides are written as 0, replacing any side insets set elsewhere.
    gfx::EdgeInsets insets{topLength, 0, bottomLength, 0};
    gfx::EdgeInsets old = scrollView->contentInset();
    // This runs after every layout pass, so writing unchanged values would be repeated work and
    // could prompt further layout.
    if (old == insets) return;
    // Read before the insets change, so the correction below starts from the position the user was
    // looking at.
    gfx::Point offset = scrollView->contentOffset();
    scrollView->setContentInset(insets);
    scrollView->setScrollIndicatorInsets(insets);
    // Content at the top edge stays in view under a grown inset; a shrinking one leaves it.
    if (old.top < insets.top) {
        // With the top inset growing from 0 to 64, an offset of 0 becomes 0 + 0 - 64 = -64. Going
        // from 64 to 20 skips this.
        offset.y += old.top - insets.top;
        scrollView->setContentOffset(offset);
    }
}

// --- rotation ----------------------------------------------------------------------------------------------

int32_t OVViewController::interfaceOrientation() const
{
    if (auto root = OVRootUIViewController::instance()) return root->interfaceOrientation();
    return ui::Screen::main().interfaceOrientation();
}

bool OVViewController::isLandscape() const
{
    // During a rotation the target orientation decides, since the screen's bounds may still
    // describe the old one.
    if (rotationAnimationInProgress()) return rotatingToOrientation_ == 3 || rotatingToOrientation_ == 4;
    auto root = OVRootUIViewController::instance();
    // A root without a loaded view is passed over and the screen's shape decides: 1024 by 768 is
    // landscape, a square is not.
    if (root && root->isViewLoaded()) return root->isLandscape();
    gfx::Rect b = ui::Screen::main().bounds();
    return b.size.width > b.size.height;
}

bool OVViewController::isPortrait() const
{
    // Tested by itself and not as the opposite of isLandscape: a target outside 1 to 4 makes both
    // false while rotating. At rest exactly one of them is true.
    if (rotationAnimationInProgress()) return rotatingToOrientation_ == 1 || rotatingToOrientation_ == 2;
    return !isLandscape();
}

bool OVViewController::isIPad() const { return ui::Device::current()->userInterfaceIdiom() == ui::Idiom::Tablet; }

// Not the negation of isIPad: on a device of another idiom both are false.
bool OVViewController::isIPhone() const { return ui::Device::current()->userInterfaceIdiom() == ui::Idiom::Phone; }
