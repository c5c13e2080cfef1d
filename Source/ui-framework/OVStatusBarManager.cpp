/*
 * Turns a stored preference and the last reported orientation into calls on the shared status bar.
 * Both setters store their input first and then run the same policy function, which compares the
 * wanted visibility with the bar's real hidden state and afterwards settles the pull-down gesture.
 * The bar itself is the reference for what changed, not a remembered value.
 */
#include "Source/ui-framework/OVStatusBarManager.h"

#include "Platform/UI/Device.h"
#include "Platform/UI/StatusBar.h"
#include "Source/core/OVSharedInstance.h"
#include "Source/ui-framework/OVRootUIViewController.h"

namespace {
OVSharedInstance<OVStatusBarManager> gShared;
constexpr float kStatusBarHeight = 20;
}  // namespace

std::shared_ptr<OVStatusBarManager> OVStatusBarManager::instance()
{
    return gShared.get();
}

void OVStatusBarManager::resetInstanceForTesting()
{
    gShared.take();
}

void OVStatusBarManager::installAsOrientationObserver()
{
    // The lambda captures nothing and looks the instance up on each report, so the observer never
    // holds a pointer to an earlier instance.
    OVRootUIViewController::setInterfaceOrientationObserver(
        [](int32_t orientation) { instance()->updateInterfaceOrientation(orientation); });
}

uint8_t OVStatusBarManager::setStatusBarPreference(int32_t preference, bool animated)
{
    currentPreference_ = preference;
    return updateStatusBarVisibilityAnimated(animated);
}

void OVStatusBarManager::updateInterfaceOrientation(int32_t orientation)
{
    currentOrientation_ = orientation;
    updateStatusBarVisibilityAnimated(true);
}

bool OVStatusBarManager::statusBarShouldBeVisibleForCurrentOrientation() const
{
    if (ui::Device::current()->userInterfaceIdiom() != ui::Idiom::Phone) return true;
    // Before the first report the orientation is 0, which counts as visible.
    return currentOrientation_ != 3 && currentOrientation_ != 4;
}

float OVStatusBarManager::statusBarHeight() const
{
    return statusBarShouldBeVisibleForCurrentOrientation() ? kStatusBarHeight : 0;
}

uint8_t OVStatusBarManager::updateStatusBarVisibilityAnimated(bool animated)
{
    bool visible = false;
    switch (currentPreference_) {
    case 0: visible = statusBarShouldBeVisibleForCurrentOrientation(); break;
    case 1:
    case 2: visible = true; break;
    default: visible = false; break;
    }
    auto& bar = ui::StatusBar::shared();
    const auto animation = animated ? ui::StatusBarAnimation::Fade : ui::StatusBarAnimation::None;
    // Read before any change below, because the gesture step needs to know whether the bar was
    // already showing.
    const bool wasVisible = !bar.isHidden();
    uint8_t result = ChangeNone;
    if (!visible && wasVisible) {
        bar.setHidden(true, animation);
        result = ChangeHidden;
    } else if (visible && !wasVisible) {
        bar.setHidden(false, animation);
        result = ChangeShown;
    }
    // The flag keeps the gesture from being switched off again on each pass while the preference
    // stays 2.
    if (currentPreference_ == 2) {
        if (!gestureDisabled_) {
            ovDisableStatusBarGesture();
            gestureDisabled_ = true;
        }
    } else {
        // Hiding and showing the bar again brings the normal bar, gesture included, back.
        if (gestureDisabled_) bar.setPullDownGestureEnabled(true);
        // A bar that this very call has just shown needs no second cycle. The result stays
        // ChangeNone here, since the bar ends as visible as it began.
        if (visible && wasVisible && gestureDisabled_) {
            bar.setHidden(true, ui::StatusBarAnimation::None);
            bar.setHidden(false, ui::StatusBarAnimation::None);
        }
        gestureDisabled_ = false;
    }
    return result;
}

void ovDisableStatusBarGesture()
{
    auto& bar = ui::StatusBar::shared();
    const bool hidden = bar.isHidden();
    bar.setPullDownGestureEnabled(false);
    bar.setHidden(hidden, ui::StatusBarAnimation::None);
}
