#include "Source/core/OVApplication.h"

#include "Platform/Foundation/Console.h"

void OVApplication::setIdleTimerDisabled(bool disabled)
{
    if (disabled) {
        if (idleTimerCount_ == 0) ui::Application::setIdleTimerDisabled(true);
        ++idleTimerCount_;
        return;
    }
    // An unmatched release must not drive the count below zero: the next request would
    // then fail to keep the screen awake.
    if (idleTimerCount_ == 0) {
        fnd::Console::log("OVApplication: ignoring a request to release the idle timer that nobody holds");
        return;
    }
    if (--idleTimerCount_ == 0) ui::Application::setIdleTimerDisabled(false);
}
