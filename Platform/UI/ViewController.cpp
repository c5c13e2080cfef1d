/*
 * Runs a controller around one view that is made on first use. Appearance is a four-state machine:
 * a begin call sends the will- callback, the matching end call sends the did- callback, and both
 * pass the transition on to children. Presenting and dismissing drive that machine around a slide
 * animation and keep the presenter's and the presented controller's links in step. Rotation works
 * on the key window and asks its root controller first. Several methods take a shared pointer to
 * the controller itself, so it must already be owned by one when they run.
 */
#include "Platform/UI/ViewController.h"

#include "Platform/Foundation/Console.h"
#include "Platform/UI/Application.h"
#include "Platform/UI/Device.h"
#include "Platform/UI/NavigationItem.h"
#include "Platform/UI/PresentationRegistry.h"
#include "Platform/UI/Screen.h"
#include "Platform/UI/Window.h"

#include <algorithm>

namespace ui {

ViewController::ViewController() = default;
ViewController::~ViewController() = default;

std::shared_ptr<View> ViewController::view()
{
    // An override of loadView may leave no view, in which case a plain screen-sized one is used.
    // view_ is set before viewDidLoad, so that callback can call view() without loading again. A
    // loadView override must call setView before it asks for view(), or it would re-enter itself.
    if (!view_) {
        loadView();
        if (!view_) setView(std::make_shared<View>(Screen::main().bounds()));
        viewDidLoad();
    }
    return view_;
}

void ViewController::setView(std::shared_ptr<View> view)
{
    // The old view is unlinked first, since others may still hold it and it must not lead back to
    // this controller. Linking a new view calls shared_from_this(), so a non-null view cannot be
    // set from a constructor.
    if (view_) view_->setOwningResponder({});
    view_ = std::move(view);
    if (view_) view_->setOwningResponder(std::static_pointer_cast<Responder>(shared_from_this()));
}

Responder* ViewController::nextResponder() const
{
    // Reads view_ directly, so walking the chain does not load a view. The result is null without
    // a view or a superview.
    auto parent = view_ ? view_->superview() : nullptr;
    return parent.get();
}

void ViewController::unloadView()
{
    if (!view_) return;
    // Holds the controller until viewDidUnload returns, even if the callback drops the last
    // outside reference.
    auto keep = weak_from_this().lock();
    setView(nullptr);
    viewDidUnload();
}

void ViewController::didReceiveMemoryWarning()
{
    // A view with a superview is kept even when that tree is in no window, because its host still
    // uses it.
    if (view_ && !view_->window() && !view_->superview()) unloadView();
}

void ViewController::loadView() { setView(std::make_shared<View>(Screen::main().bounds())); }

void ViewController::setTitle(std::string title)
{
    title_ = std::move(title);
    // Only an existing item needs updating; one made later takes title_ in navigationItem().
    if (navigationItem_) navigationItem_->setTitle(title_);
}

std::shared_ptr<NavigationItem> ViewController::navigationItem()
{
    if (!navigationItem_) navigationItem_ = std::make_shared<NavigationItem>(title_);
    return navigationItem_;
}

// --- appearance ----------------------------------------------------------------------------------------------

void ViewController::beginAppearanceTransition(bool appearing, bool animated)
{
    auto keep = weak_from_this().lock();
    if (appearing) {
        // Repeated calls in the same direction are ignored, but a transition may reverse midway.
        // Disappearing then appearing sends viewWillDisappear and viewWillAppear, and the next end
        // call sends only viewDidAppear.
        if (appearance_ == Appearance::Appearing || appearance_ == Appearance::Appeared) return;
        appearance_ = Appearance::Appearing;
        transitionAnimated_ = animated;
        // Loads the view now, so that viewDidLoad comes before viewWillAppear.
        view();
        viewWillAppear(animated);
    } else {
        if (appearance_ == Appearance::Disappearing || appearance_ == Appearance::Disappeared) return;
        appearance_ = Appearance::Disappearing;
        transitionAnimated_ = animated;
        viewWillDisappear(animated);
    }
    // Iterates over a copy, since callbacks may add or remove children. isViewLoaded() is tested
    // before child->view(), which would otherwise load the view of a child that is not on show.
    for (auto& child : std::vector<std::shared_ptr<ViewController>>(children_))
        if (child->isViewLoaded() && view_ && child->view()->isDescendantOf(view_.get()))
            child->beginAppearanceTransition(appearing, animated);
}

void ViewController::endAppearanceTransition()
{
    auto keep = weak_from_this().lock();
    if (appearance_ == Appearance::Appearing) {
        appearance_ = Appearance::Appeared;
        viewDidAppear(transitionAnimated_);
    } else if (appearance_ == Appearance::Disappearing) {
        appearance_ = Appearance::Disappeared;
        viewDidDisappear(transitionAnimated_);
    } else {
        return;
    }
    // No view test here: a child with no transition under way returns from its own call, and one
    // whose view has left the tree since the begin call still gets its did- callback.
    for (auto& child : std::vector<std::shared_ptr<ViewController>>(children_)) child->endAppearanceTransition();
}

// --- children --------------------------------------------------------------------------------------------------

void ViewController::addChildViewController(const std::shared_ptr<ViewController>& child)
{
    if (!child || child.get() == this) return;
    if (auto old = child->parentViewController()) {
        if (old.get() == this) return;
        child->removeFromParentViewController();
    }
    // Called before the links change, so parentViewController() is still null inside the callback.
    child->willMoveToParentViewController(this);
    children_.push_back(child);
    child->parent_ = std::static_pointer_cast<ViewController>(std::static_pointer_cast<Responder>(shared_from_this()));
}

void ViewController::removeFromParentViewController()
{
    auto parent = parent_.lock();
    if (!parent) return;
    // The parent's list may hold the last reference; without this the erase would destroy the
    // controller while its method is still running.
    auto keep = weak_from_this().lock();
    auto& list = parent->children_;
    list.erase(std::remove_if(list.begin(), list.end(), [this](auto& c) { return c.get() == this; }), list.end());
    parent_.reset();
    didMoveToParentViewController(nullptr);
}

// --- presenting ------------------------------------------------------------------------------------------------

void ViewController::presentViewController(const std::shared_ptr<ViewController>& controller, bool animated,
                                           std::function<void()> completion)
{
    if (!controller) return;
    if (presented_) {
        fnd::Console::log("Cannot present a controller while another one is presented");
        return;
    }
    auto self = std::static_pointer_cast<ViewController>(std::static_pointer_cast<Responder>(shared_from_this()));
    // The host is the window when there is one, otherwise the topmost ancestor, so the new view
    // covers bars and sibling views too.
    std::shared_ptr<View> host = view();
    if (Window* w = host->window())
        host = std::static_pointer_cast<View>(w->shared_from_this());
    else
        while (auto up = host->superview()) host = up;
    // The links and the flag are set before the controller's view loads, so its viewDidLoad can
    // already read them. The presenter owns the presented controller; the way back is weak.
    presented_ = controller;
    controller->presenting_ = self;
    controller->beingPresented_ = true;
    auto v = controller->view();
    gfx::Rect target = host->bounds();
    if (controller->modalStyle_ == ModalPresentationStyle::FormSheet && controller->preferredContentSize_.width > 0) {
        // Centres the sheet: a 540 by 620 sheet in a 768 by 1024 host at the origin lands at x 384
        // - 270 = 114 and y 512 - 310 = 202.
        gfx::Size s = controller->preferredContentSize_;
        target = {{target.midX() - s.width / 2, target.midY() - s.height / 2}, s};
    }
    // A full-screen presentation follows the window's size (a rotation, a resize).
    if (target == host->bounds()) v->setAutoresizingMask(View::FlexibleWidth | View::FlexibleHeight);
    controller->beginAppearanceTransition(true, animated);
    PresentationRegistry::shared().controllerPresented(controller);
    // Laid out before it appears: what the controller lays out in the layout callbacks exists
    // by the time it hears that it appeared.
    if (!animated || !host->window()) {
        v->setFrame(target);
        host->addSubview(v);
        v->layoutIfNeeded();
        controller->finishPresentation(std::move(completion));
        return;
    }
    // The start frame, just below the host, and the first layout must take effect at once. Inside
    // a caller's animation block they would otherwise be recorded as animated changes.
    View::performWithoutAnimation([&] {
        gfx::Rect start = target;
        start.origin.y = host->bounds().maxY();
        v->setFrame(start);
        host->addSubview(v);
        v->layoutIfNeeded();
    });
    View::animate(
        kPresentationDuration, 0, 0, [&] { v->setFrame(target); },
        [controller, completion = std::move(completion)](bool) mutable { controller->finishPresentation(std::move(completion)); });
}

void ViewController::finishPresentation(std::function<void()> completion)
{
    // Cleared first, so isBeingPresented() is already false in viewDidAppear; the completion runs
    // after that callback.
    beingPresented_ = false;
    endAppearanceTransition();
    if (completion) completion();
}

void ViewController::dismissViewController(bool animated, std::function<void()> completion)
{
    auto self = std::static_pointer_cast<ViewController>(std::static_pointer_cast<Responder>(shared_from_this()));
    // What this controller presented goes before the controller itself. If A presents B and B
    // presents C, dismissing on B removes C, and a later call on B removes B.
    auto presenter = presented_ ? self : presenting_.lock();
    if (!presenter || !presenter->presented_) {
        if (completion) completion();
        return;
    }
    auto controller = presenter->presented_;
    if (controller->beingDismissed_) return;
    controller->beingDismissed_ = true;
    controller->beginAppearanceTransition(false, animated);
    auto finish = [presenter, controller, completion = std::move(completion)](bool) {
        if (controller->isViewLoaded()) controller->view()->removeFromSuperview();
        controller->beingDismissed_ = false;
        controller->presenting_.reset();
        // Cleared before the did- callback and the completion, so either may present another
        // controller from the same presenter.
        if (presenter->presented_ == controller) presenter->presented_.reset();
        controller->endAppearanceTransition();
        PresentationRegistry::shared().controllerDismissed(controller);
        if (completion) completion();
    };
    auto v = controller->view();
    auto host = v->superview();
    if (!animated || !host || !v->window()) {
        finish(true);
        return;
    }
    View::animate(
        kPresentationDuration, 0, 0,
        [&] {
            gfx::Rect f = v->frame();
            f.origin.y = host->bounds().maxY();
            v->setFrame(f);
        },
        finish);
}

// --- rotation --------------------------------------------------------------------------------------------------

unsigned ViewController::supportedInterfaceOrientations()
{
    return Device::current()->userInterfaceIdiom() == Idiom::Phone ? OrientationMaskAllButUpsideDown : OrientationMaskAll;
}

int ViewController::interfaceOrientation() const { return Screen::main().interfaceOrientation(); }

namespace {
// The turn of a window showing an interface orientation (1 portrait, 2 upside down, 3 and 4 the
// landscapes).
gfx::AffineTransform windowTransformFor(int orientation)
{
    constexpr double kQuarter = 1.5707963267948966;
    switch (orientation) {
    case 2: return gfx::AffineTransform::rotation(2 * kQuarter);
    case 3: return gfx::AffineTransform::rotation(-kQuarter);
    case 4: return gfx::AffineTransform::rotation(kQuarter);
    default: return {};
    }
}

// A count rather than a flag, so a pass nested in another's layout does not end the outer one.
int gPlatformPassDepth = 0;
}  // namespace

bool ViewController::isInRotationPass() { return gPlatformPassDepth > 0; }

void ViewController::attemptRotationToDeviceOrientation()
{
    auto app = Application::shared();
    auto window = app ? app->keyWindow() : nullptr;
    auto root = window ? window->rootViewController() : nullptr;
    int to = static_cast<int>(Device::current()->orientation());
    int from = Screen::main().interfaceOrientation();
    if (!root || !root->shouldAutorotate()) return;
    const unsigned allowed = root->supportedInterfaceOrientations();
    // The range test comes first, which keeps the shift valid. On a phone the default mask is 26,
    // so device orientation 2 gives 26 & 4 = 0 and is refused.
    if (to < 1 || to > 4 || !(allowed & (1u << to))) {
        // The device points where the interface may not go: the interface stays, unless it may not
        // stay either; then it takes the first allowed orientation (portrait first).
        if (allowed & (1u << from)) return;
        // A root allowing only landscapes (mask 24) while the interface and device are at 1 skips
        // 1 and takes 3.
        to = 0;
        for (int o : {1, 3, 4, 2})
            if (allowed & (1u << o)) {
                to = o;
                break;
            }
        if (to == 0) return;
    }
    if (to == from) return;
    const double duration = Device::current()->userInterfaceIdiom() == Idiom::Phone ? 0.3 : 0.4;
    // Sent before the screen changes, so interfaceOrientation() still gives the old value in this
    // callback.
    root->willRotateToInterfaceOrientation(to, duration);
    Screen::main().setInterfaceOrientation(to);
    const gfx::Rect bounds = Screen::main().bounds();
    // Undoes the landscape swap, since the window's centre is placed on the upright screen. Bounds
    // of 1024 by 768 give 768 by 1024, with the centre at (384, 512).
    const gfx::Size portrait = to == 3 || to == 4 ? gfx::Size{bounds.size.height, bounds.size.width} : bounds.size;
    View::animate(
        duration, 0, 0,
        [&] {
            // The window keeps covering the upright screen; its bounds and turn change.
            window->setBounds(bounds);
            window->setCenter({portrait.width / 2, portrait.height / 2});
            window->setTransform(windowTransformFor(to));
            if (root->isViewLoaded()) root->view()->setFrame(window->bounds());
            root->willAnimateRotationToInterfaceOrientation(to, duration);
            // The turned tree is laid out inside the animation, so that the new frames animate.
            ++gPlatformPassDepth;
            window->layoutIfNeeded();
            --gPlatformPassDepth;
        },
        [root, from](bool) { root->didRotateFromInterfaceOrientation(from); });
}

}  // namespace ui
