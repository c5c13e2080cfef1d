#pragma once
// Application state the rest of the system asks about: run-loop modes held for gestures,
// the window size in portrait order, and whether the screen was locked.

#include "Platform/Graphics/Geometry.h"

#include <string>

// Runs the main run loop in `mode` on behalf of `requester` until the matching pop: gesture
// handlers hold the tracking mode while a pan runs, so work queued for the default mode
// waits as it does during scrolling. Main thread.
void ovPushRunLoopMode(const std::string& mode, const void* requester);
void ovPopRunLoopMode(const std::string& mode, const void* requester);

// The key window's size (else the first window's) with the shorter side as width; zero
// without any window.
gfx::Size ovApplicationWindowSize();

// True from the screen-lock event until the application next enters the foreground.
bool ovDeviceLocked();
// The will-enter-foreground action: clears the locked flag.
void ovApplicationWillEnterForeground();

// Registers for the screen-lock and will-enter-foreground notifications (start-up list).
// Calling it again replaces the earlier registration.
void ovInstallApplicationAdditions();
// Removes the registration and clears the flag.
void ovResetApplicationAdditionsForTesting();
