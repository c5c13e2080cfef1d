#include "Platform/UI/Window.h"

#include "Platform/UI/Application.h"

namespace ui {

Window::Window(const gfx::Rect& frame) : View(frame) { setHidden(true); }
Window::~Window() = default;

void Window::setRootViewController(std::shared_ptr<ViewController> controller)
{
    if (rootViewController_ && rootViewController_->isViewLoaded()) rootViewController_->view()->removeFromSuperview();
    rootViewController_ = std::move(controller);
    if (rootViewController_) {
        auto v = rootViewController_->view();
        v->setFrame(bounds());
        v->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
        addSubview(v);
    }
}

void Window::makeKeyAndVisible()
{
    setHidden(false);
    Application::shared()->setKeyWindow(std::static_pointer_cast<Window>(shared_from_this()));
}

bool Window::isKeyWindow() const
{
    auto app = Application::shared();
    return app && app->keyWindow().get() == this;
}

}  // namespace ui
