#include "Source/player/OVTVOutManager.h"

#include "Platform/UI/Screen.h"
#include "Platform/UI/Window.h"

std::shared_ptr<OVTVOutManager> OVTVOutManager::instance()
{
    static const std::shared_ptr<OVTVOutManager> shared = std::make_shared<OVTVOutManager>();
    return shared;
}

void OVTVOutManager::setDelegate(std::shared_ptr<OVTVOutManagerDelegate> delegate)
{
    if (delegate_ && window_) {
        auto old = delegate_;
        old->tearDownTVOut(*this);
    }
    delegate_ = std::move(delegate);
    if (window_ && delegate_) {
        auto current = delegate_;
        current->setupTVOut(*this);
    }
}

void OVTVOutManager::setExternalWindow(std::shared_ptr<ui::Window> window, std::shared_ptr<ui::Screen> screen,
                                       OVTVOutScreenMode mode)
{
    if (window_ && delegate_) {
        auto current = delegate_;
        current->tearDownTVOut(*this);
    }
    window_ = std::move(window);
    screen_ = window_ ? std::move(screen) : nullptr;
    mode_ = window_ ? mode : OVTVOutScreenMode{};
    if (window_ && delegate_) {
        auto current = delegate_;
        current->setupTVOut(*this);
    }
}

void OVTVOutManager::resetForTesting()
{
    delegate_.reset();
    window_.reset();
    screen_.reset();
    mode_ = {};
}
