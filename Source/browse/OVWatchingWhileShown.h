#pragma once
// A screen that watches something (a manager's delegates, notifications, a stored value, a web
// page) only while it is shown. The screen starts its watch as it begins to appear; the watch ends
// when that appearance is cancelled or when a disappearance completes (a cancelled disappearance
// leaves the screen shown and watching).
//
// Each screen says whether its watch ends before or after the base's handling of the callback
// (the base passes the callback on to the screen's children and then takes the new state):
// - OVWatchEnd::beforeBase: the watch is gone by the time the children hear of the transition's
//   end, and the screen still stands as the transition found it while it stops watching;
// - OVWatchEnd::afterBase: the children hear of the end while the screen still watches, and the
//   screen is hidden by the time the watch ends.
// Main thread only.

#include "Source/ui-framework/OVViewControllerTransition.h"

#include <memory>

enum class OVWatchEnd { beforeBase, afterBase };

template <class Screen, OVWatchEnd order>
class OVWatchingWhileShown : public Screen {
public:
    using Screen::Screen;

    void didEndAppearanceTransition(const std::shared_ptr<OVViewControllerTransition>& transition) override
    {
        const bool ends = transition && transition->transitionCancelled();
        if (order == OVWatchEnd::beforeBase && ends) endWatch();
        Screen::didEndAppearanceTransition(transition);
        if (order == OVWatchEnd::afterBase && ends) endWatch();
    }
    void didEndDisappearanceTransition(const std::shared_ptr<OVViewControllerTransition>& transition) override
    {
        const bool ends = !transition || !transition->transitionCancelled();
        if (order == OVWatchEnd::beforeBase && ends) endWatch();
        Screen::didEndDisappearanceTransition(transition);
        if (order == OVWatchEnd::afterBase && ends) endWatch();
    }

protected:
    // Ends the watch; runs also when none is running.
    virtual void endWatch() = 0;
};
