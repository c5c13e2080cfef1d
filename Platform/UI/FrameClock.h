#pragma once
// The screen's frame clock: the one source of frames on the main loop. A frame runs, in this
// order: the layout pass (only the paths marked as needing layout), animation sampling, the
// display links added to the main loop, then the implicit commit and painting (the painters
// below, which redraw what was damaged). A frame is asked for by a change (layout, display,
// a transaction) and runs at the end of the loop turn; while animations or unpaused display
// links exist the clock also ticks at the screen's refresh rate, on fnd::Clock. With nothing
// changed and nothing animating no frame runs and nothing is scheduled. Main-thread only.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace fnd {
class PerformHandle;
}

namespace ui {

class DisplayLink;

class FrameClock {
public:
    // The clock of the main screen (the screen the main loop's windows are shown on).
    static FrameClock& shared();

    // Asks for a frame at the end of the current loop turn (once however often it is asked).
    void setNeedsFrame();
    // Keeps refresh ticks coming until neither animations nor active display links are left.
    void startTicking();
    bool isTicking() const;
    bool isFramePending() const;
    // Whether a display link that is not paused asks for ticks.
    bool hasActiveDisplayLinks() const;
    // When the main loop's next timer other than this clock's own tick is due (host time; infinity
    // when none): what a wait for rest looks at while ticks run for an animation that never ends.
    double nextFireHostTimeBesidesTicks();
    // Seconds between refresh ticks.
    double interval() const;

    // Runs a frame now: the layout pass, animation sampling and display links when `tick`, then
    // commit and painting.
    void runFrame(bool tick);

    // What the frames did: tests read it to see that idle means no frames and that the layout
    // pass visits only marked paths.
    struct Stats {
        uint64_t frames = 0;        // frames run so far
        uint64_t ticks = 0;         // of which refresh ticks (animation sampling, display links)
        size_t layoutVisits = 0;    // views the last frame's layout pass looked at
        size_t layoutsRun = 0;      // views the last frame's layout pass laid out
    };
    const Stats& stats() const { return stats_; }
    void noteLayoutVisit(bool laidOut)
    {
        ++stats_.layoutVisits;
        if (laidOut) ++stats_.layoutsRun;
    }

    // Called in the paint phase of every frame. Returns a token for removePainter.
    int addPainter(std::function<void()> painter);
    void removePainter(int token);

    // Display links on the main loop tick with the clock (the clock holds them until they are
    // removed or invalidated).
    void addDisplayLink(const std::shared_ptr<DisplayLink>& link);
    void removeDisplayLink(const DisplayLink* link);

    // Drops pending frames and ticks (the main loop's reset for tests does it).
    void reset();

private:
    FrameClock() = default;
    void armTick();
    void scheduleTick(double delay);
    bool wantsTicks() const;
    void fireDisplayLinks();

    Stats stats_;
    bool turnPending_ = false;
    uint64_t turnSeq_ = 0;
    std::shared_ptr<fnd::PerformHandle> tick_;
    double nextTick_ = 0;
    bool inFrame_ = false;
    bool frameOwed_ = false;  // a frame asked for while one ran
    std::vector<std::pair<int, std::function<void()>>> painters_;
    int nextPainter_ = 1;
    std::vector<std::shared_ptr<DisplayLink>> links_;
};

}  // namespace ui
