#pragma once
// Whether the status bar shows: a preference set by the screen in charge (0 automatic, 1 visible,
// 2 visible with the pull-down gesture off, 3 and anything else hidden) combined with the
// interface orientation the platform root controller reports. The application's own layout reads
// `statusBarHeight`, which follows the orientation rule alone. Main thread only.

#include "Platform/Foundation/Object.h"

#include <cstdint>
#include <memory>

class OVStatusBarManager : public fnd::Object {
public:
    // What applying the policy did.
    enum Change : uint8_t { ChangeNone = 0, ChangeShown = 1, ChangeHidden = 2 };

    static std::shared_ptr<OVStatusBarManager> instance();
    // Makes the manager the root controller's interface-orientation observer.
    static void installAsOrientationObserver();
    static void resetInstanceForTesting();

    OVStatusBarManager() = default;
    const char* className() const override { return "OVStatusBarManager"; }

    // Stores the preference and applies the policy; answers what applying it did.
    uint8_t setStatusBarPreference(int32_t preference, bool animated);
    // Stores the orientation and applies the policy, animated.
    void updateInterfaceOrientation(int32_t orientation);
    uint8_t updateStatusBarVisibilityAnimated(bool animated);
    // Tablets: always; phones: not in landscape (3 or 4).
    bool statusBarShouldBeVisibleForCurrentOrientation() const;
    // 20 or 0 by the orientation rule; the preference is not consulted.
    float statusBarHeight() const;

    int32_t currentOrientation() const { return currentOrientation_; }
    int32_t currentPreference() const { return currentPreference_; }
    bool gestureDisabled() const { return gestureDisabled_; }

private:
    int32_t currentOrientation_ = 0;
    int32_t currentPreference_ = 0;
    bool gestureDisabled_ = false;
};

// Turns the status bar's pull-down gesture off, keeping the bar's hidden state.
void ovDisableStatusBarGesture();
