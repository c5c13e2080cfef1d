#pragma once
// A private X server for tests that look at what the desktop window shows.

#include <sys/types.h>

#include <optional>
#include <string>

namespace testing_support {

// Starts Xvfb (640x480x24, no TCP) on a display it picks itself, none in use; returns its pid and sets
// the display name (":N"), or -1 when it cannot start.
pid_t startXvfb(std::string& display);

// A private X server that is this process's display while the object lives: DISPLAY names it (and
// WAYLAND_DISPLAY is unset); at the end the desktop window is closed, the server stopped and DISPLAY
// set back to what it was.
class XvfbDisplay {
public:
    XvfbDisplay();
    ~XvfbDisplay();
    XvfbDisplay(XvfbDisplay&&) = delete;  // one server, stopped once: neither copied nor moved

    bool started() const { return pid_ > 0; }
    const std::string& name() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
    std::optional<std::string> saved_;
};

}  // namespace testing_support
