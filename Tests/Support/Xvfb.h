#pragma once
// A private X server for tests that look at what the desktop window shows.

#include <sys/types.h>

#include <string>

namespace testing_support {

// Starts Xvfb (640x480x24, no TCP) on a display it picks itself, none in use; returns its pid and sets
// the display name (":N"), or -1 when it cannot start.
pid_t startXvfb(std::string& display);

}  // namespace testing_support
