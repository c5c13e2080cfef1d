#pragma once
// The TV-out manager: owns the window on an external screen and tells its one delegate (the video view)
// when to move the picture to that window and back.
//
// This is the part the player screens rely on: the shared instance, the delegate hand-over and the window.
// Watching the platform's screen list (and its throttled checks) is not built yet; until it is, the window
// is given from outside with setExternalWindow, which is what a connected screen would have made.

#include "Platform/Foundation/Object.h"
#include "Platform/Graphics/Geometry.h"

#include <memory>

namespace ui {
class Screen;
class Window;
}  // namespace ui

class OVTVOutManager;

class OVTVOutManagerDelegate {
public:
    virtual ~OVTVOutManagerDelegate() = default;
    // An external window is ready: build the output in manager.window().
    virtual void setupTVOut(OVTVOutManager& manager) = 0;
    // The external window is going away, or the delegate is being replaced: take the output back.
    virtual void tearDownTVOut(OVTVOutManager& manager) = 0;
};

// The external screen's current mode: its size in pixels and the shape of one pixel.
struct OVTVOutScreenMode {
    gfx::Size size;
    double pixelAspectRatio = 1.0;
};

class OVTVOutManager : public fnd::Object {
public:
    static std::shared_ptr<OVTVOutManager> instance();
    const char* className() const override { return "OVTVOutManager"; }

    // Held strongly. The old delegate gets tearDownTVOut when a window exists; the new one setupTVOut.
    std::shared_ptr<OVTVOutManagerDelegate> delegate() const { return delegate_; }
    void setDelegate(std::shared_ptr<OVTVOutManagerDelegate> delegate);

    // The window on the external screen; nullptr while no external screen is in use.
    const std::shared_ptr<ui::Window>& window() const { return window_; }
    // The window's screen; nullptr without a window.
    const std::shared_ptr<ui::Screen>& screen() const { return screen_; }
    // The current mode of the window's screen (a zero size without one).
    OVTVOutScreenMode screenMode() const { return mode_; }

    // Stand-in for the screen watching: a window for an external screen (the delegate gets setupTVOut),
    // or nullptr (the delegate gets tearDownTVOut, then the window is dropped).
    void setExternalWindow(std::shared_ptr<ui::Window> window, std::shared_ptr<ui::Screen> screen,
                           OVTVOutScreenMode mode);
    // Drops window, screen and delegate without telling anybody (between tests).
    void resetForTesting();

private:
    std::shared_ptr<OVTVOutManagerDelegate> delegate_;
    std::shared_ptr<ui::Window> window_;
    std::shared_ptr<ui::Screen> screen_;
    OVTVOutScreenMode mode_;
};
