/*
 * Ties a window to its screen, its root controller and the application's key window. The window
 * starts hidden, and a controller set before showing gets its appearance calls from
 * makeKeyAndVisible; one set on a visible window gets them at once. The device orientation
 * observer is added on first showing and removed in the destructor.
 */
#include "Platform/UI/Window.h"

#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/UI/Application.h"
#include "Platform/UI/Device.h"
#include "Platform/UI/Screen.h"

namespace ui {

Window::Window(const gfx::Rect& frame) : View(frame) { setHidden(true); }
Window::~Window()
{
    if (orientationToken_) fnd::NotificationCenter::defaultCenter().remove(orientationToken_);
    if (screen_) screen_->detach(this);
}

std::shared_ptr<Screen> Window::screen() const { return screen_ ? screen_ : Screen::mainShared(); }

void Window::setScreen(const std::shared_ptr<Screen>& screen)
{
    // Null and the built-in screen both become nullptr, so going from one to the other returns
    // early and only external screens are attached or detached.
    std::shared_ptr<Screen> external = screen && screen->isExternal() ? screen : nullptr;
    if (external == screen_) return;
    if (screen_) screen_->detach(this);
    screen_ = external;
    // shared_from_this needs a shared_ptr owner, so this can't run from a constructor.
    if (screen_) screen_->attach(std::static_pointer_cast<Window>(shared_from_this()));
}

void Window::setRootViewController(std::shared_ptr<ViewController> controller)
{
    if (rootViewController_ == controller) return;
    auto old = rootViewController_;
    if (old && old->isViewLoaded()) {
        if (!isHidden()) old->beginAppearanceTransition(false, false);
        old->view()->removeFromSuperview();
        old->endAppearanceTransition();
    }
    rootViewController_ = std::move(controller);
    if (rootViewController_) {
        auto v = rootViewController_->view();
        v->setFrame(bounds());
        v->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
        // Begins before the view is added and ends after its layout; a hidden window leaves this
        // to makeKeyAndVisible.
        if (!isHidden()) rootViewController_->beginAppearanceTransition(true, false);
        addSubview(v);
        v->layoutIfNeeded();
        rootViewController_->endAppearanceTransition();
    }
}

void Window::makeKeyAndVisible()
{
    // Read before setHidden(false) changes it, so a repeated call makes the window key without a
    // second appearance.
    bool appearing = isHidden();
    setHidden(false);
    if (appearing && rootViewController_) {
        rootViewController_->beginAppearanceTransition(true, false);
        rootViewController_->endAppearanceTransition();
    }
    Application::shared()->setKeyWindow(std::static_pointer_cast<Window>(shared_from_this()));
    // A zero token means not yet observing, which keeps repeated calls to one observer.
    if (!orientationToken_)
        orientationToken_ = fnd::NotificationCenter::defaultCenter().observe(
            kDeviceOrientationDidChangeNotification, nullptr, [](const fnd::Notification&) {
                ViewController::attemptRotationToDeviceOrientation();
            });
}

void Window::noteOverlayInsetsDidChange()
{
    fnd::NotificationCenter::defaultCenter().post(kWindowOverlayInsetsDidChangeNotification, shared_from_this());
}

bool Window::isKeyWindow() const
{
    auto app = Application::shared();
    return app && app->keyWindow().get() == this;
}

}  // namespace ui
