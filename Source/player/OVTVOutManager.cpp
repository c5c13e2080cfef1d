/*
 * Keeps one window on an external screen in step with the screen list and tells a single delegate
 * when it can use that window. Screen notifications go through checkTVOutThrottled to checkTVOut,
 * which compares the number of screens with window_ and either sets up or tears down. The delegate
 * is called only while window_ exists: after setupWindow, and before tearDownWindow. The methods
 * that build or drop the window do not call the delegate themselves.
 */
#include "Source/player/OVTVOutManager.h"

#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/Console.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/UI/Screen.h"
#include "Platform/UI/Window.h"
#include "Source/media/OVCodecUtil.h"

#include <sstream>
#include <thread>

namespace {

std::string describe(const std::shared_ptr<ui::Window>& window)
{
    if (!window) return "(null)";
    std::ostringstream out;
    gfx::Rect f = window->frame();
    out << "<Window " << window.get() << "; frame = (" << f.origin.x << " " << f.origin.y << "; " << f.size.width
        << " " << f.size.height << ")>";
    return out.str();
}

}  // namespace

std::shared_ptr<OVTVOutManager> OVTVOutManager::instance()
{
    static const std::shared_ptr<OVTVOutManager> shared = create();
    return shared;
}

std::shared_ptr<OVTVOutManager> OVTVOutManager::create()
{
    auto manager = std::make_shared<OVTVOutManager>();
    // Observing needs shared_from_this, so it happens here, once a shared pointer owns the
    // manager, and not in the constructor.
    manager->observeScreens();
    manager->lastTVOutCheck_ = 0;
    manager->checkTVOut();
    return manager;
}

OVTVOutManager::~OVTVOutManager()
{
    auto& center = fnd::NotificationCenter::defaultCenter();
    if (connectToken_) center.remove(connectToken_);
    if (disconnectToken_) center.remove(disconnectToken_);
    if (pendingCheck_) pendingCheck_->cancel();
}

void OVTVOutManager::observeScreens()
{
    auto& center = fnd::NotificationCenter::defaultCenter();
    // Earlier registrations are dropped first, so a repeated call, as from resetForTesting, does
    // not leave two observers per notification.
    if (connectToken_) center.remove(connectToken_);
    if (disconnectToken_) center.remove(disconnectToken_);
    std::weak_ptr<OVTVOutManager> weak =
        std::static_pointer_cast<OVTVOutManager>(shared_from_this());
    auto check = [weak](const fnd::Notification&) {
        if (auto self = weak.lock()) self->checkTVOutThrottled();
    };
    connectToken_ = center.observe(ui::kScreenDidConnectNotification, nullptr, check);
    disconnectToken_ = center.observe(ui::kScreenDidDisconnectNotification, nullptr, check);
}

std::shared_ptr<ui::Screen> OVTVOutManager::screen() const
{
    return window_ ? window_->screen() : nullptr;
}

OVTVOutScreenMode OVTVOutManager::screenMode() const
{
    auto s = screen();
    // Without a screen the result keeps its defaults, so the pixel aspect ratio is 1 and not 0.
    if (!s) return {};
    ui::ScreenMode mode = s->currentMode();
    return OVTVOutScreenMode{mode.size, mode.pixelAspectRatio};
}

void OVTVOutManager::checkTVOut()
{
    if (!OVCodecUtil::deviceHasNativeVideoOutput()) return;
    auto screens = ui::Screen::screens();
    fnd::Console::debugf("Check TV Out: %i %s", int(screens.size()), describe(window_).c_str());
    if (screens.size() >= 2 && !window_) {
        setupWindow();
        // The local copy keeps the delegate alive through the call even if it replaces itself in
        // the manager meanwhile.
        if (auto d = delegate_) d->setupTVOut(*this);
    } else if (screens.size() == 1 && window_) {
        if (auto d = delegate_) d->tearDownTVOut(*this);
        tearDownWindow();
    }
    lastTVOutCheck_ = fnd::Clock::absoluteTime();
}

void OVTVOutManager::checkTVOutThrottled()
{
    // A waiting check is replaced, not joined by a second one. The delay counts from the last
    // check, so a burst does not push it back: with a check at 100, events at 102 and 104 wait 3
    // and 1 seconds, and both aim at 105.
    if (pendingCheck_) {
        pendingCheck_->cancel();
        pendingCheck_.reset();
    }
    double elapsed = fnd::Clock::absoluteTime() - lastTVOutCheck_;
    // A wall clock set back since the last check does not hold the check for longer than the interval.
    if (elapsed >= 0 && elapsed < kCheckInterval) {
        std::weak_ptr<OVTVOutManager> weak = std::static_pointer_cast<OVTVOutManager>(shared_from_this());
        pendingCheck_ = fnd::RunLoop::main().performAfter(kCheckInterval - elapsed, [weak] {
            if (auto self = weak.lock()) self->checkTVOut();
        });
        return;
    }
    checkTVOut();
}

void OVTVOutManager::setDelegate(std::shared_ptr<OVTVOutManagerDelegate> delegate)
{
    // Runs before the swap, so a window made or dropped by this check is still reported to the old
    // delegate.
    checkTVOutThrottled();
    if (delegate_ && window_) {
        // Setting the same delegate again also passes through here: it gets a teardown followed by
        // a setup.
        auto old = delegate_;
        old->tearDownTVOut(*this);
    }
    delegate_ = std::move(delegate);
    if (window_ && delegate_) {
        // Re-attached, so that the new output starts on a window freshly shown on its screen.
        auto s = window_->screen();
        window_->setScreen(nullptr);
        window_->setScreen(s);
        auto current = delegate_;
        current->setupTVOut(*this);
    }
}

// Needs a non-empty screen list, which checkTVOut ensures by asking for two screens. The last
// screen in the list is taken as the external one.
void OVTVOutManager::setupWindow()
{
    std::ostringstream thread;
    thread << std::this_thread::get_id();
    fnd::Console::logf("Setup TV out Window %s %s", thread.str().c_str(), describe(window_).c_str());
    auto screens = ui::Screen::screens();
    auto external = screens.back();
    // The video view keeps the picture clear of the TV's hidden edges itself.
    external->setOverscanCompensation(ui::OverscanCompensation::None);
    ui::ScreenMode mode = external->preferredMode();
    // The mode is set before the window is made, and the window takes its size from that same
    // mode, so it fills the screen.
    external->setCurrentMode(mode);
    auto window = std::make_shared<ui::Window>(gfx::Rect(0, 0, mode.size.width, mode.size.height));
    window->setScreen(external);
    window->setHidden(false);
    window_ = window;
}

void OVTVOutManager::tearDownWindow()
{
    fnd::Console::log("Tear Down TV Out Window");
    // The window is taken off its screen first, so it stops showing there even if someone else
    // still holds a reference to it.
    if (window_) window_->setScreen(nullptr);
    window_.reset();
}

void OVTVOutManager::resetForTesting()
{
    if (pendingCheck_) pendingCheck_->cancel();
    pendingCheck_.reset();
    if (window_) window_->setScreen(nullptr);
    window_.reset();
    delegate_.reset();
    lastTVOutCheck_ = 0;
    // Registers afresh, so the manager goes on reacting to screen changes after the reset.
    observeScreens();
}
