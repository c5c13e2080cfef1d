#pragma once
// A screen that watches something (a manager's delegates, notifications, a stored value, a web
// page) only while it is shown. The screen starts its watch as it begins to appear; the watch ends
// when that appearance is cancelled or when a disappearance completes (a cancelled disappearance
// leaves the screen shown and watching). The watch ends after the base's handling of the callback:
// the screen's children have heard of the transition's end and the screen is hidden by then.
// Main thread only.

#include "Source/ui-framework/OVViewControllerTransition.h"

#include <memory>

template <class Screen>
class OVWatchingWhileShown : public Screen {
public:
    using Screen::Screen;

    void didEndAppearanceTransition(const std::shared_ptr<OVViewControllerTransition>& transition) override
    {
        Screen::didEndAppearanceTransition(transition);
        if (transition && transition->transitionCancelled()) endWatch();
    }
    void didEndDisappearanceTransition(const std::shared_ptr<OVViewControllerTransition>& transition) override
    {
        Screen::didEndDisappearanceTransition(transition);
        if (!transition || !transition->transitionCancelled()) endWatch();
    }

protected:
    // Ends the watch; runs also when none is running.
    virtual void endWatch() = 0;
};
