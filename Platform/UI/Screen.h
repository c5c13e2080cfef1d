#pragma once
// The device's screens: the built-in one, and external screens (a TV on a cable) that connect
// and disconnect. On this platform external screens are a model: tests (or a later display back
// end) connect and disconnect them; each change is announced on the main thread with the screen
// as the notification's object.

#include "Platform/Foundation/Object.h"
#include "Platform/Graphics/Geometry.h"
#include "Platform/UI/DisplayLink.h"

#include <memory>
#include <vector>

namespace ui {

constexpr const char* kScreenDidConnectNotification = "ScreenDidConnectNotification";
constexpr const char* kScreenDidDisconnectNotification = "ScreenDidDisconnectNotification";

class Screen : public fnd::Object {
public:
    const char* className() const override { return "Screen"; }

    // The built-in screen. Its bounds follow the interface orientation.
    static Screen& main();
    // The built-in screen first, then the external ones in the order they connected.
    static std::vector<std::shared_ptr<Screen>> screens();
    // Connects an external screen of that size in pixels (shown 1:1 in points). Main thread.
    static std::shared_ptr<Screen> connectExternalScreen(gfx::Size pixelSize);
    // Disconnects an external screen (the built-in one stays). Main thread.
    void disconnect();
    bool isExternal() const { return external_; }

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
    Screen();
    int orientation_;
    bool external_ = false;
    gfx::Size pixelSize_;
};

}  // namespace ui
