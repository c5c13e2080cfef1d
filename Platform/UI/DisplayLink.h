#pragma once
// A callback at every refresh of a screen, driven by fnd::Clock on the run loop (and in the
// modes) it is added to. On the main loop the screen's frame clock calls it, after the frame's
// layout and animation sampling and before painting; on another thread's loop a timer of that
// loop does. It holds its target strongly until invalidated; it is invalidated on its loop's
// thread. A paused link costs no wake-ups. Made by ui::Screen::displayLink.

#include "Platform/Foundation/Object.h"
#include "Platform/Foundation/RunLoop.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace fnd {
class Timer;
}

namespace ui {

class DisplayLink : public fnd::Object {
public:
    using Target = std::function<void(DisplayLink& link)>;

    DisplayLink(Target target, double refreshRate);
    ~DisplayLink() override;
    const char* className() const override { return "DisplayLink"; }

    // Starts ticking on `loop` in `mode` (more modes may be added; "common" covers default and
    // tracking).
    void addToRunLoop(fnd::RunLoop& loop, const std::string& mode);
    void removeFromRunLoop(fnd::RunLoop& loop, const std::string& mode);
    // Stops for good and releases the target.
    void invalidate();
    bool isValid() const { return valid_; }

    bool isPaused() const { return paused_; }
    void setPaused(bool paused);
    // Refreshes between calls (1 = every refresh).
    int frameInterval() const { return frameInterval_; }
    void setFrameInterval(int n);
    // Host time of the last refresh, and the time between refreshes.
    double timestamp() const { return timestamp_; }
    double duration() const { return duration_; }

    // Whether the link wants refresh ticks now (valid, scheduled and not paused).
    bool isActive() const { return valid_ && !paused_ && loop_ && !modes_.empty(); }
    // A refresh tick of the frame clock at host time `now`, the main loop being in `mode`.
    void clockTick(double now, const std::string& mode);

private:
    void reschedule();
    void fire(double now);

    Target target_;
    double duration_;
    double timestamp_ = 0;
    int frameInterval_ = 1;
    uint64_t ticksSeen_ = 0;
    bool onFrameClock_ = false;
    bool paused_ = false;
    bool valid_ = true;
    fnd::RunLoop* loop_ = nullptr;
    fnd::Modes modes_;
    std::shared_ptr<fnd::Timer> timer_;
};

}  // namespace ui
