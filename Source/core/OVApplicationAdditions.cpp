/*
 * Tracks whether the screen has been locked, passes run-loop mode requests to the main run loop
 * and reports the window size. Two notifications drive the lock flag: the screen lock sets it and
 * coming to the foreground clears it. Until ovInstallApplicationAdditions has registered for them,
 * the flag stays false.
 */
#include "Source/core/OVApplicationAdditions.h"

#include "Platform/Foundation/LifeCycle.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/UI/Application.h"
#include "Platform/UI/Device.h"
#include "Platform/UI/Window.h"

#include <algorithm>
#include <atomic>

namespace {

std::atomic<bool> gDeviceLocked{false};
// Zero means not registered. removeObservers puts both tokens back to zero, so a second call
// removes nothing.
fnd::NotificationCenter::Token gLockToken = 0;
fnd::NotificationCenter::Token gForegroundToken = 0;

void removeObservers()
{
    auto& center = fnd::NotificationCenter::defaultCenter();
    if (gLockToken) center.remove(gLockToken);
    if (gForegroundToken) center.remove(gForegroundToken);
    gLockToken = gForegroundToken = 0;
}

}  // namespace

void ovPushRunLoopMode(const std::string& mode, const void* requester)
{
    fnd::RunLoop::main().pushMode(mode, requester);
}

void ovPopRunLoopMode(const std::string& mode, const void* requester)
{
    fnd::RunLoop::main().popMode(mode, requester);
}

gfx::Size ovApplicationWindowSize()
{
    auto app = ui::Application::shared();
    if (!app) return {};
    std::shared_ptr<ui::Window> window = app->keyWindow();
    if (!window) {
        auto windows = app->windows();
        if (!windows.empty()) window = windows.front();
    }
    if (!window) return {};
    const gfx::Rect& bounds = window->bounds();
    double w = bounds.width(), h = bounds.height();
    // Ordered by length, whatever the orientation: a window of 1024 by 768 gives width 768 and
    // height 1024.
    return gfx::Size{std::min(w, h), std::max(w, h)};
}

bool ovDeviceLocked() { return gDeviceLocked.load(); }

void ovApplicationWillEnterForeground() { gDeviceLocked = false; }

void ovInstallApplicationAdditions()
{
    // Removed first, because overwriting the tokens would leave the earlier observers registered
    // with nothing to remove them by.
    removeObservers();
    auto& center = fnd::NotificationCenter::defaultCenter();
    gLockToken = center.observe(ui::kDeviceScreenLockCompleteNotification, nullptr,
                                [](const fnd::Notification&) { gDeviceLocked = true; });
    gForegroundToken = center.observe(fnd::kApplicationWillEnterForegroundNotification, nullptr,
                                      [](const fnd::Notification&) { ovApplicationWillEnterForeground(); });
}

void ovResetApplicationAdditionsForTesting()
{
    removeObservers();
    gDeviceLocked = false;
}
