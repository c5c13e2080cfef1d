#pragma once
// The device's screens: the built-in one, and external screens (a TV on a cable) that connect
// and disconnect. On this platform external screens are a model: tests and the automation channel
// (or a later display back end) connect and disconnect them; each change is announced on the main
// thread with the screen as the notification's object. An external screen has modes, an overscan
// setting and windows of its own, whose picture renderPicture() gives.

#include "Platform/Foundation/Object.h"
#include "Platform/Graphics/Geometry.h"
#include "Platform/UI/DisplayLink.h"

#include <memory>
#include <vector>

namespace gfx {
class Context;
}

namespace ui {

constexpr const char* kScreenDidConnectNotification = "ScreenDidConnectNotification";
constexpr const char* kScreenDidDisconnectNotification = "ScreenDidDisconnectNotification";
// A window was attached to or detached from an external screen (object: the screen).
constexpr const char* kScreenWindowsDidChangeNotification = "ScreenWindowsDidChangeNotification";

class Window;

// One way a screen can be driven: its size in pixels and the shape of one pixel (width over height).
struct ScreenMode {
    gfx::Size size;
    double pixelAspectRatio = 1.0;
    bool operator==(const ScreenMode&) const = default;
};

// How the platform fits a picture to a TV that hides its edges: shrink it, inset the bounds, or leave
// it alone (the program compensates itself).
enum class OverscanCompensation { Scale = 0, InsetBounds = 1, None = 2 };

class Screen : public fnd::Object {
public:
    const char* className() const override { return "Screen"; }

    // The built-in screen. Its bounds follow the interface orientation.
    static Screen& main();
    // The built-in screen first, then the external ones in the order they connected.
    static std::vector<std::shared_ptr<Screen>> screens();
    // The built-in screen as a shared object (what windows on it answer for their screen).
    static std::shared_ptr<Screen> mainShared();
    // Connects an external screen of that size in pixels (shown 1:1 in points). Main thread.
    static std::shared_ptr<Screen> connectExternalScreen(gfx::Size pixelSize);
    // Connects an external screen that offers these modes (at least one), driven in `current` at first and
    // preferring `preferred` (indexes into `modes`, clamped). Main thread.
    static std::shared_ptr<Screen> connectExternalScreen(std::vector<ScreenMode> modes, size_t current,
                                                         size_t preferred);
    // Disconnects an external screen (the built-in one stays). Main thread.
    void disconnect();
    bool isExternal() const { return external_; }

    // The modes an external screen offers (the built-in screen: its one mode at its scale), the one it is
    // driven in (its bounds follow it) and the one it suits best.
    std::vector<ScreenMode> availableModes() const;
    ScreenMode currentMode() const;
    ScreenMode preferredMode() const;
    // Only a mode of availableModes() is taken; any other is ignored.
    void setCurrentMode(const ScreenMode& mode);
    // Scale at first.
    OverscanCompensation overscanCompensation() const { return overscan_; }
    void setOverscanCompensation(OverscanCompensation compensation) { overscan_ = compensation; }

    // The windows attached to this external screen, in the order they were attached (a window attaches
    // itself with Window::setScreen). The built-in screen's windows are the application's.
    std::vector<std::shared_ptr<Window>> windows() const;
    // What the screen shows: its visible windows drawn in order over black at their frames, one pixel per
    // point, the size of its bounds.
    std::unique_ptr<gfx::Context> renderPicture() const;

    gfx::Rect bounds() const;
    double scale() const;
    double refreshRate() const;
    // A link that calls `target` at this screen's refresh rate once added to a run loop.
    std::shared_ptr<DisplayLink> displayLink(DisplayLink::Target target) const
    {
        return std::make_shared<DisplayLink>(std::move(target), refreshRate());
    }
    // 1 portrait, 2 upside down, 3 landscape left, 4 landscape right
    int interfaceOrientation() const { return orientation_; }
    void setInterfaceOrientation(int orientation) { orientation_ = orientation; }
    // A fresh built-in screen and no external ones (nothing is announced).
    static void resetForTesting();

private:
    friend class Window;
    Screen();
    void attach(const std::shared_ptr<Window>& window);
    void detach(const Window* window);
    bool removeWindow(const Window* window);
    int orientation_;
    bool external_ = false;
    std::vector<ScreenMode> modes_;
    size_t current_ = 0;
    size_t preferred_ = 0;
    OverscanCompensation overscan_ = OverscanCompensation::Scale;
    std::vector<std::weak_ptr<Window>> windows_;
};

}  // namespace ui
