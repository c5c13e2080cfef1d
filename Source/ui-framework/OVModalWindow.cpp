/*
 * Shows controllers as centred panels over one shared veil and stacks them: a new window turns the
 * current one edge-on, keeps it in previous_, and turns it back on closing. Two statics carry the
 * shared state, the veil and the topmost window, and the previous_ links own the windows beneath.
 * Panel sizes and centres derive from getContainerFrame, so the keyboard, rotation and resize
 * handlers recompute them from there. Showing and closing suspend interaction and resume it in
 * their completions, where the topmost window also changes.
 */
#include "Source/ui-framework/OVModalWindow.h"

#include "Platform/Foundation/Console.h"
#include "Platform/UI/Application.h"
#include "Platform/UI/Control.h"
#include "Platform/UI/Device.h"
#include "Platform/UI/Keyboard.h"
#include "Platform/UI/Screen.h"
#include "Source/ui-framework/OVStatusBarManager.h"
#include "Source/core/OVExecution.h"
#include "Source/core/OVViewAdditions.h"
#include "Source/ui-framework/OVRootUIViewController.h"
#include "Source/ui-framework/OVSimpleViewControllerTransition.h"
#include "Source/ui-framework/OVViewController.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// With all four margins flexible, a panel keeps its size and stays centred when its parent is
// resized.
constexpr unsigned kFlexibleMargins = ui::View::FlexibleLeftMargin | ui::View::FlexibleRightMargin |
                                      ui::View::FlexibleTopMargin | ui::View::FlexibleBottomMargin;
constexpr unsigned kFlexibleSize = ui::View::FlexibleWidth | ui::View::FlexibleHeight;
// Half of a panel turning about its vertical axis swings backwards in depth; this raises it clear
// of sibling layers such as the veil.
constexpr double kFlipZPosition = 1000;

// One veil serves the whole stack: the first window creates it, and the close of a window with
// nothing beneath it removes it.
std::shared_ptr<ui::Control>& sharedVeil()
{
    static std::shared_ptr<ui::Control> veil;
    return veil;
}

// A strong reference that keeps the topmost window alive without help from the caller. It is
// assigned in the completions of show() and close(), so during an animation it still names the
// earlier window.
std::shared_ptr<OVModalWindow>& current()
{
    static std::shared_ptr<OVModalWindow> window;
    return window;
}

std::shared_ptr<OVSimpleViewControllerTransition> newTransition(double duration)
{
    auto t = std::make_shared<OVSimpleViewControllerTransition>();
    t->setAnimated(true);
    t->setAnimationDuration(duration);
    return t;
}

bool isIPhone() { return ui::Device::current()->userInterfaceIdiom() == ui::Idiom::Phone; }

// An even size has a whole half, so a panel centred on a whole point has its edges on whole
// points. 301 becomes 302, and 302 stays.
int32_t roundUpToEven(int32_t n) { return n % 2 != 0 ? n + 1 : n; }

}  // namespace

OVModalWindow::OVModalWindow(std::shared_ptr<OVViewController> controller) : controller_(std::move(controller))
{
    // The observers hold this object without owning it; the destructor removes them.
    auto& center = fnd::NotificationCenter::defaultCenter();
    keyboardShowToken_ = center.observe(ui::kKeyboardWillShowNotification, nullptr,
                                        [this](const fnd::Notification& n) { keyboardWillShow(n); });
    keyboardHideToken_ =
        center.observe(ui::kKeyboardWillHideNotification, nullptr, [this](const fnd::Notification&) { keyboardWillHide(); });
    orientationToken_ = center.observe(ui::kDeviceOrientationDidChangeNotification, nullptr,
                                       [this](const fnd::Notification&) { orientationDidChange(); });
}

OVModalWindow::~OVModalWindow()
{
    fnd::Console::debug("Modal Window dealloc");
    auto& center = fnd::NotificationCenter::defaultCenter();
    center.remove(keyboardShowToken_);
    center.remove(keyboardHideToken_);
    center.remove(orientationToken_);
}

std::shared_ptr<OVModalWindow> OVModalWindow::newModalWindowWithController(std::shared_ptr<OVViewController> controller)
{
    return std::make_shared<OVModalWindow>(std::move(controller));
}

// Becomes true when the first window's show animation has completed, not when show() is called.
bool OVModalWindow::visible() { return current() != nullptr; }

std::shared_ptr<OVModalWindow> OVModalWindow::currentWindow() { return current(); }

std::shared_ptr<ui::Control> OVModalWindow::veil() { return sharedVeil(); }

void OVModalWindow::veilTapped()
{
    // The veil is shared, so a tap goes to whichever window is topmost. The local copy keeps that
    // window alive while its action runs, even if the action closes it.
    auto window = current();
    if (window && window->veilTappedAction_) window->veilTappedAction_(*window);
}

std::shared_ptr<ui::View> OVModalWindow::parentView() const
{
    auto root = OVRootUIViewController::instance();
    if (!root) return nullptr;
    root->view();  // builds the hierarchy when it is not loaded yet
    return root->modalWindowParent();
}

// --- geometry ---------------------------------------------------------------------------------------

gfx::Rect OVModalWindow::getContainerFrame() const
{
    auto parent = parentView();
    gfx::Rect b = parent ? parent->bounds() : ui::Screen::main().bounds();
    const double s = OVStatusBarManager::instance()->statusBarHeight();
    // A parent 320 by 568 with a 20-point status bar and a 216-point keyboard leaves y 20 and
    // height 332, which puts the panel's centre at y 186.
    return {b.origin.x, s, b.size.width, b.size.height - s - keyboardHeight_};
}

gfx::Point OVModalWindow::getCenterPoint() const
{
    gfx::Rect c = getContainerFrame();
    return {c.origin.x + c.size.width / 2, c.origin.y + c.size.height / 2};
}

gfx::Rect OVModalWindow::getViewBounds()
{
    if (view_) {
        // Zero means that no size was set; the panel's present size is then adopted and stored, so
        // later calls keep using it.
        if (width_ == 0) width_ = static_cast<float>(view_->bounds().size.width);
        if (height_ == 0) height_ = static_cast<float>(view_->bounds().size.height);
    }
    // Only the result is limited to the container. The requested width_ and height_ stay
    // untouched, so a panel narrowed by a rotation regains its size when there is room again.
    gfx::Rect c = getContainerFrame();
    return {0, 0, std::min<double>(width_, c.size.width - kContainerInset),
            std::min<double>(height_, c.size.height - kContainerInset)};
}

gfx::Rect OVModalWindow::getTapProtectBounds()
{
    // The margin is a total for each dimension, half of it falling on either side of the panel.
    // The view lies between veil and panel, so a touch just beside the panel does not count as a
    // veil tap.
    gfx::Rect b = getViewBounds();
    b.size.width += kTapProtectMargin;
    b.size.height += kTapProtectMargin;
    return b;
}

gfx::Transform3D OVModalWindow::flipTransform(double axisSign)
{
    // A quarter turn about the vertical axis shows the panel edge-on, with no visible width. The
    // sign selects the side it turns to, and the perspective term gives the turn its depth.
    return gfx::Transform3D::perspective(-1.0 / kPerspectiveDistance).rotatedBy(std::numbers::pi / 2, 0, axisSign, 0);
}

// --- show and close ----------------------------------------------------------------------------------

void OVModalWindow::show()
{
    auto parent = parentView();
    // An existing view_ means the window is already showing, so a second show() is refused.
    if (!parent || !controller_ || view_) {
        fnd::Console::log("OVModalWindow: nothing to show or nowhere to show it");
        return;
    }
    auto self = sharedAs<OVModalWindow>();

    auto& veil = sharedVeil();
    if (!veil) {
        veil = std::make_shared<ui::Control>(parent->bounds());
        veil->setBackgroundColor(gfx::Color(0, 0, 0, isIPhone() ? 0.7 : 0.5));
        veil->setAutoresizingMask(kFlexibleSize);
        veil->addAction([](ui::Control&, const ui::Event*) { OVModalWindow::veilTapped(); }, ui::Control::TouchUpInside,
                        "veilTapped:");
        // Starts transparent; the end of show() fades in a veil whose alpha is 0, so a stacked
        // window leaves the one already present alone.
        veil->setAlpha(0);
        parent->addSubview(veil);
    }

    // The panel holds a clipping view with the rounded corners, which holds the controller's view.
    auto content = controller_->view();
    gfx::Rect frame = content ? content->frame() : gfx::Rect{};
    view_ = std::make_shared<ui::View>(frame);
    view_->setAutoresizingMask(kFlexibleMargins);
    tapProtect_ = std::make_shared<ui::View>(gfx::Rect{frame.origin.x - kTapProtectMargin / 2,
                                                       frame.origin.y - kTapProtectMargin / 2,
                                                       frame.size.width + kTapProtectMargin,
                                                       frame.size.height + kTapProtectMargin});
    tapProtect_->setAutoresizingMask(kFlexibleMargins);
    auto clip = std::make_shared<ui::View>(view_->bounds());
    clip->setClipsToBounds(true);
    clip->layer()->setCornerRadius(static_cast<double>(cornerRadius_));
    clip->setAutoresizingMask(kFlexibleSize);
    view_->addSubview(clip);
    if (content) {
        content->setFrame(clip->bounds());
        content->setAutoresizingMask(kFlexibleSize);
        clip->addSubview(content);
    }
    // Layers rasterize at scale 1 by default, which would blur the panel on a high-resolution
    // screen while it turns.
    view_->layer()->setRasterizationScale(ui::Screen::main().scale());
    controller_->willBeginAppearanceTransition(newTransition(kShowDuration));
    // Added in this order, the protecting view ends up above the veil and under the panel.
    parent->addSubview(tapProtect_);
    parent->addSubview(view_);

    const gfx::Point center = getCenterPoint();
    tapProtect_->setCenter(center);
    view_->setCenter(center);
    // If no size was set, this is where the size of the controller's view is adopted, through
    // getViewBounds.
    tapProtect_->setBounds(getTapProtectBounds());
    view_->setBounds(getViewBounds());

    // Balanced by the end call in the show completion below, so that completion must run for
    // touches to work again.
    ui::Application::shared()->beginIgnoringInteractionEvents();

    auto old = current();
    const double duration = old ? kStackedFlipDuration : kShowDuration;
    auto transition = newTransition(duration);
    if (old) {
        ui::View::animate(
            duration, 0, ui::View::AnimationCurveLinear,
            [old, transition] {
                if (old->controller_) old->controller_->willBeginDisappearanceTransition(transition);
                auto& layer = old->view_->layer();
                layer->setTransform(flipTransform(-1));
                layer->setZPosition(kFlipZPosition);
                layer->setShouldRasterize(true);
            },
            [self, old, transition](bool) {
                // Hidden rather than removed, so that flipBack can reveal the same views later.
                old->view_->setHidden(true);
                old->tapProtect_->setHidden(true);
                old->view_->layer()->setShouldRasterize(false);
                if (old->controller_) old->controller_->didEndDisappearanceTransition(transition);
                // From here the new window owns the old one, which keeps it alive once current()
                // moves on. close() also reads this link to tell whether a window lies beneath.
                self->previous_ = old;
            });
    }

    view_->setAlpha(0);
    // The new panel starts edge-on from the side opposite to where the old one turned, so the two
    // animations read as a single flip.
    view_->layer()->setTransform(flipTransform(1));
    view_->layer()->setZPosition(kFlipZPosition);

    // The new panel waits until the old one has finished turning away; on a landscape phone held
    // to portrait, another 0.3 seconds are added for the rotation.
    double delay = old ? duration : 0;
    if (isIPhone() && !supportsIPhoneLandscape_) {
        if (auto root = OVRootUIViewController::instance()) {
            // The turn to portrait runs first.
            if (root->isLandscape()) delay += 0.3;
            root->pushOrientationPolicy(OVOrientationPolicyPortraitOnly, this);
            // Remembered so that close() pops the policy exactly when one was pushed, with the
            // same owner.
            policyPushed_ = true;
        }
    }
    transition->setAnimationDelay(delay);
    ui::View::animate(
        transition->animationDuration(), delay, ui::View::AnimationCurveLinear,
        [self] {
            // The blocks hold the window strongly, so it survives until the completion hands it to
            // current().
            self->view_->setAlpha(1);
            self->view_->layer()->setTransform(gfx::Transform3D::identity());
            // The panel is drawn as one bitmap while it turns; the completion switches this off so
            // that later content changes are drawn directly.
            self->view_->layer()->setShouldRasterize(true);
        },
        [self, transition](bool) {
            if (self->controller_) self->controller_->didEndAppearanceTransition(transition);
            current() = self;
            self->visible_ = true;
            if (self->view_) self->view_->layer()->setShouldRasterize(false);
            ui::Application::shared()->endIgnoringInteractionEvents();
        });

    if (veil->alpha() == 0) ovAnimateWithUserInteractionAndDuration(kVeilFadeInDuration, [veil] { veil->setAlpha(1); });
}

void OVModalWindow::close()
{
    if (!view_ || closing_) return;  // closed once
    closing_ = true;
    auto self = sharedAs<OVModalWindow>();
    if (controller_) controller_->willBeginDisappearanceTransition(newTransition(kShowDuration));
    ui::Application::shared()->beginIgnoringInteractionEvents();

    // With a window beneath, the panel turns at the stacked pace, and flipBack is later given the
    // same duration.
    const double duration = previous_ ? kStackedFlipDuration : kShowDuration;
    auto transition = newTransition(duration);
    ui::View::animate(
        duration, 0, ui::View::AnimationCurveLinear,
        [self] {
            // Only the last window fades the veil and itself; otherwise the veil stays for the
            // window beneath, and the panel vanishes by turning edge-on.
            if (!self->previous_) {
                if (auto& veil = sharedVeil()) veil->setAlpha(0);
                self->view_->setAlpha(0);
            }
            self->view_->layer()->setTransform(flipTransform(1));
            self->view_->layer()->setShouldRasterize(true);
        },
        [self, transition, duration](bool) {
            // Checking isViewLoaded first avoids loading a view merely to remove it.
            if (self->controller_ && self->controller_->isViewLoaded()) self->controller_->view()->removeFromSuperview();
            self->view_->removeFromSuperview();
            self->tapProtect_->removeFromSuperview();
            // An empty view_ makes later resize, rotation and recentring calls return early.
            self->view_.reset();
            self->tapProtect_.reset();
            if (!self->previous_) {
                if (auto& veil = sharedVeil()) veil->removeFromSuperview();
                sharedVeil().reset();
            }
            if (self->controller_) self->controller_->didEndDisappearanceTransition(transition);
            self->controller_.reset();
            self->visible_ = false;
            // The window beneath becomes topmost again, or none does, in which case visible()
            // turns false. The captured self keeps this window alive through the rest of the
            // block.
            current() = self->previous_;
            if (self->previous_) self->previous_->flipBack(duration);
            ui::Application::shared()->endIgnoringInteractionEvents();
            if (self->policyPushed_) {
                // Popped after the animation, so a rotation this permits does not begin in the
                // middle of the turn.
                self->policyPushed_ = false;
                if (auto root = OVRootUIViewController::instance())
                    root->popOrientationPolicy(OVOrientationPolicyPortraitOnly, self.get());
            }
        });
}

// The covered window comes back the way it went: edge-on from the other side to flat.
void OVModalWindow::flipBack(double duration)
{
    if (!view_) return;
    auto self = sharedAs<OVModalWindow>();
    tapProtect_->setHidden(false);
    view_->setHidden(false);
    // The same transform that show() left on the covered panel, set again outside the animation as
    // its starting point.
    view_->layer()->setTransform(flipTransform(-1));
    auto transition = newTransition(duration);
    ui::View::animate(
        duration, 0, ui::View::AnimationCurveLinear,
        [self, transition] {
            if (self->controller_) self->controller_->willBeginAppearanceTransition(transition);
            self->view_->layer()->setTransform(gfx::Transform3D::identity());
            self->view_->layer()->setShouldRasterize(true);
        },
        [self, transition](bool) {
            if (self->controller_) self->controller_->didEndAppearanceTransition(transition);
            if (self->view_) self->view_->layer()->setShouldRasterize(false);
        });
}

// --- size ------------------------------------------------------------------------------------------------

void OVModalWindow::setWidth(int32_t width, int32_t height) { setWidth(width, height, true); }

void OVModalWindow::setWidth(int32_t width, int32_t height, bool animated)
{
    // Stored even before the window is shown; show() then uses this size in place of the
    // controller view's own.
    width_ = static_cast<float>(roundUpToEven(width));
    height_ = static_cast<float>(roundUpToEven(height));
    if (!view_) return;
    auto self = sharedAs<OVModalWindow>();
    // Until the show animation has completed visible_ is false, so the new size applies without
    // animation. Changing bounds leaves the centre alone, and the panel grows or shrinks evenly
    // around it.
    ovAnimateWithDuration(animated && visible_ ? animationDuration_ : 0, [self] {
        if (!self->view_) return;
        self->view_->setBounds(self->getViewBounds());
        self->tapProtect_->setBounds(self->getTapProtectBounds());
    });
}

// --- keyboard and rotation ------------------------------------------------------------------------------

void OVModalWindow::moveToCenter()
{
    if (!view_) return;
    auto self = sharedAs<OVModalWindow>();
    ovAnimateWithDuration(kKeyboardMoveDuration, [self] {
        if (!self->view_) return;
        const gfx::Point c = self->getCenterPoint();
        self->view_->setCenter(c);
        // Touches just outside the panel keep landing on the tap-protect view after the move.
        self->tapProtect_->setCenter(c);
    });
}

void OVModalWindow::keyboardWillShow(const fnd::Notification& notification)
{
    keyboardShown_ = true;
    // Marks any hide still waiting as outdated, so it cannot recentre the panel while this
    // keyboard is up.
    ++keyboardGeneration_;
    // With the masks off, a resize of the parent cannot shift the panel from the centre computed
    // for the keyboard; keyboardWillHide restores them.
    if (view_) view_->setAutoresizingMask(ui::View::AutoresizingNone);
    if (tapProtect_) tapProtect_->setAutoresizingMask(ui::View::AutoresizingNone);
    gfx::Rect end = ui::Keyboard::shared().frame();
    // The pointer form of any_cast gives null for another type instead of throwing, and the
    // keyboard's own frame then stands.
    if (auto change = std::any_cast<ui::KeyboardChange>(&notification.context)) end = change->endFrame;
    keyboardHeight_ = static_cast<float>(end.size.height);
    // Systems of the 7 series report the keyboard's frame unrotated in landscape.
    auto root = OVRootUIViewController::instance();
    // Matches a leading "7." only, so "7.1" qualifies and "17.1" does not.
    if (ui::Device::current()->systemVersion().rfind("7.", 0) == 0 && root && root->isLandscape())
        keyboardHeight_ = static_cast<float>(end.size.width);
    moveToCenter();
}

void OVModalWindow::keyboardWillHide()
{
    keyboardShown_ = false;
    // The flag alone is not enough. If a hide at generation 3 is followed by a show and another
    // hide, the flag is false again, but the generation is 4, so the first block gives up and the
    // second does the work.
    const uint64_t generation = keyboardGeneration_;
    // Weak, so that the pending delay does not prolong the window's life.
    std::weak_ptr<OVModalWindow> weak = sharedAs<OVModalWindow>();
    ovPerformBlockAfterDelay(
        [weak, generation] {
            auto self = weak.lock();
            if (!self || self->keyboardShown_ || self->keyboardGeneration_ != generation) return;
            self->keyboardHeight_ = 0;
            self->moveToCenter();
            if (self->view_) self->view_->setAutoresizingMask(kFlexibleMargins);
            if (self->tapProtect_) self->tapProtect_->setAutoresizingMask(kFlexibleMargins);
        },
        static_cast<float>(kKeyboardHideDelay));
}

void OVModalWindow::orientationDidChange()
{
    if (!view_) return;
    // A size stored by setWidth is already even, so passing it back leaves it unchanged; the
    // purpose is to limit the panel to the rotated container.
    setWidth(static_cast<int32_t>(width_), static_cast<int32_t>(height_), true);
    if (view_) view_->setCenter(getCenterPoint());
    if (tapProtect_) tapProtect_->setCenter(getCenterPoint());
}

// --- the controller's entry point --------------------------------------------------------------------------

std::shared_ptr<OVModalWindow> OVViewController::showInModalWindow()
{
    auto window = OVModalWindow::newModalWindowWithController(self());
    // The holder learns its window before show(), so the controller can already use it in its
    // appearance callbacks.
    if (auto holder = std::dynamic_pointer_cast<OVModalWindowHolder>(self())) holder->setModalWindow(window);
    window->setVeilTappedAction([](OVModalWindow& w) { w.close(); });
    window->show();
    // When show() succeeds, its animation blocks and then current() keep the window alive; when it
    // refuses, the returned pointer is the owner left.
    return window;
}
