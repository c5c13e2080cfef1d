#pragma once
// The TV-out manager: on devices that drive an external display with their own video output, it watches
// the screen list, makes a window on an external screen when one is connected (in the screen's preferred
// mode, with the platform's overscan compensation off: the video view compensates itself), drops it when
// the screen goes, and tells its one delegate (the video view) when to move the picture to that window
// and back. Checks run at most once every kCheckInterval seconds; on other devices nothing happens.
// Main thread only.

#include "Platform/Foundation/Object.h"
#include "Platform/Foundation/RunLoop.h"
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
    // An external window is ready: build the output in manager.window() on manager.screen().
    virtual void setupTVOut(OVTVOutManager& manager) = 0;
    // The external window is about to go away, or the delegate is being replaced: take the output back.
    virtual void tearDownTVOut(OVTVOutManager& manager) = 0;
};

// The external screen's current mode: its size in pixels and the shape of one pixel.
struct OVTVOutScreenMode {
    gfx::Size size;
    double pixelAspectRatio = 1.0;
};

class OVTVOutManager : public fnd::Object {
public:
    static constexpr double kCheckInterval = 5.0;

    // The shared manager, made on first use.
    static std::shared_ptr<OVTVOutManager> instance();
    // A manager of its own (the shared one is made this way): it observes screen connects and disconnects
    // and checks the screen list at once.
    static std::shared_ptr<OVTVOutManager> create();
    OVTVOutManager() = default;
    ~OVTVOutManager() override;
    const char* className() const override { return "OVTVOutManager"; }

    // Held strongly. A check may run first (with the old delegate); then the old delegate gets
    // tearDownTVOut when a window exists, and the new one setupTVOut (the window re-attached to its screen).
    std::shared_ptr<OVTVOutManagerDelegate> delegate() const { return delegate_; }
    void setDelegate(std::shared_ptr<OVTVOutManagerDelegate> delegate);

    // The window on the external screen; nullptr while no external screen is in use.
    const std::shared_ptr<ui::Window>& window() const { return window_; }
    // The window's screen; nullptr without a window.
    std::shared_ptr<ui::Screen> screen() const;
    // The current mode of the window's screen (a zero size without one).
    OVTVOutScreenMode screenMode() const;

    // Looks at the screen list now: two or more screens and no window make one (then setupTVOut); one
    // screen and a window end it (tearDownTVOut first). Nothing without native video output.
    void checkTVOut();
    // checkTVOut now when the last check is kCheckInterval old, else once it will be (replacing a check
    // scheduled earlier).
    void checkTVOutThrottled();
    void setupWindow();
    void tearDownWindow();
    // When the last check ran (fnd::Clock absolute seconds); 0 before the first.
    double lastTVOutCheck() const { return lastTVOutCheck_; }
    // Whether a throttled check waits to run.
    bool checkPending() const { return pendingCheck_ && !pendingCheck_->hasRun() && !pendingCheck_->isCancelled(); }

    // Drops window, delegate and a waiting check without telling anybody, and forgets the last check (between
    // tests).
    void resetForTesting();

private:
    void observeScreens();

    std::shared_ptr<ui::Window> window_;
    double lastTVOutCheck_ = 0;
    std::shared_ptr<OVTVOutManagerDelegate> delegate_;
    std::shared_ptr<fnd::PerformHandle> pendingCheck_;
    uint64_t connectToken_ = 0, disconnectToken_ = 0;
};
