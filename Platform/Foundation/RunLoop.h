#pragma once
// One run loop per thread, made on demand. A loop runs performed blocks, timers and delayed
// performs, each registered for a set of modes; it only runs the sources of its current mode.
// "common" stands for default and tracking together.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include "Platform/Foundation/Value.h"

namespace fnd {

class Object;
class RunLoop;

constexpr const char* kDefaultRunLoopMode = "default";
constexpr const char* kTrackingRunLoopMode = "tracking";
constexpr const char* kCommonRunLoopModes = "common";

using Modes = std::vector<std::string>;

// True when a source registered for `modes` runs while the loop is in `mode`.
bool modesInclude(const Modes& modes, const std::string& mode);

namespace detail {
struct RunLoopState;

// Something a loop fires at a host time: a timer or a delayed perform.
class TimedSource {
public:
    virtual ~TimedSource();
    double fireHostTime() const { return fireTime_.load(); }

protected:
    TimedSource(double fireHostTime, Modes modes);
    // Runs the source on its loop's thread; returns true when it stays scheduled (a repeating
    // timer, which has then set its next fire time).
    virtual bool fireSource() = 0;
    // The loop dropped the source without running it (reset, loop gone): release captures.
    virtual void discard() = 0;
    // False once invalidated or cancelled: the loop does not schedule it again.
    virtual bool isLive() const = 0;
    void wakeLoop();
    void removeFromLoop();

    std::atomic<double> fireTime_;
    Modes modes_;
    uint64_t seq_ = 0;
    std::weak_ptr<RunLoopState> loop_;
    bool scheduled_ = false;  // guarded by the loop's lock

    friend class fnd::RunLoop;
    friend struct RunLoopState;
};
}  // namespace detail

// A block scheduled with performAfter; cancel() before it runs drops it and what it captured.
class PerformHandle : public detail::TimedSource {
public:
    void cancel();
    bool isCancelled() const { return cancelled_.load(); }
    bool hasRun() const { return ran_.load(); }

    PerformHandle(double fireHostTime, Modes modes, std::function<void()> block);

protected:
    bool fireSource() override;
    void discard() override;
    bool isLive() const override { return !cancelled_.load() && !ran_.load(); }

    std::mutex mutex_;
    std::function<void()> block_;
    std::shared_ptr<void> keepAlive_;  // released with the block
    std::atomic<bool> cancelled_{false};
    std::atomic<bool> ran_{false};
};

// A one-shot wait on a loop for a descriptor to become readable, so that the loop's own thread is woken by the
// descriptor instead of by another thread that waited on it. Fired on the loop's thread in one of its modes: with true
// once the descriptor is readable (or has an error or hang-up to report), with false when the real time given passed
// first. cancel() before it fires drops the block and what it captured.
class ReadSource {
public:
    ReadSource(int fd, double deadline, Modes modes, std::function<void(bool readable)> block);
    void cancel();

private:
    friend class RunLoop;
    friend struct detail::RunLoopState;
    // The block, once: the source is settled by firing or cancelling.
    std::function<void(bool)> take();

    const int fd_;
    const double deadline_;  // steady seconds
    const Modes modes_;
    std::mutex mutex_;
    std::function<void(bool)> block_;
    std::weak_ptr<detail::RunLoopState> loop_;
    // Under the loop's lock: when the descriptor was last looked at (or the source added), and whether the loop's
    // sleep found it readable.
    double checkedAt_ = 0;
    bool ready_ = false;
};

class RunLoop {
public:
    // The main thread is the thread that first calls main() or setMainThread().
    static RunLoop& main();
    static RunLoop& current();
    static bool isMainThread();
    static void setMainThread();

    // From any thread. With wait on the loop's own thread the block runs at once; with wait
    // elsewhere the caller blocks until it has run; without wait it runs on a later turn,
    // never inline. An empty block does nothing.
    void perform(std::function<void()> block, const Modes& modes = {kDefaultRunLoopMode}, bool wait = false);
    // Runs the block after `delay` seconds of fnd::Clock host time, never inline.
    std::shared_ptr<PerformHandle> performAfter(double delay, std::function<void()> block,
                                                const Modes& modes = {kDefaultRunLoopMode});

    // From any thread: waits on this loop, without blocking it, for `fd` to become readable or `timeoutSeconds` of
    // real time to pass (see ReadSource). The descriptor must stay open until the block ran or was cancelled.
    std::shared_ptr<ReadSource> addReadSource(int fd, double timeoutSeconds, std::function<void(bool readable)> block,
                                              const Modes& modes = {kDefaultRunLoopMode});

    // Runs in the current mode until stop() (a stop requested while no run is active ends
    // the next one at once). Call on the loop's own thread.
    void run();
    void stop();
    // Runs in `mode` for `seconds`; under the manual clock it advances the clock instead of
    // waiting on real time.
    void runFor(const std::string& mode, double seconds);
    // Runs in the current mode until pred() holds or `timeoutSeconds` of REAL time pass
    // (tests with real I/O). Returns pred().
    bool runUntil(std::function<bool()> pred, double timeoutSeconds = 10);
    // Runs what is ready now in the current mode (and what that work makes ready at once),
    // then returns.
    void runPending();

    std::string currentMode() const;
    bool isTracking() const;
    // The loop runs in `mode` while any requester holds it (a counted set: each push needs
    // its pop); the most recent request that is still held wins.
    void pushMode(const std::string& mode, const void* requester);
    void popMode(const std::string& mode, const void* requester);

    bool isCurrent() const;  // this loop belongs to the calling thread
    // Host time of the earliest timer or delayed perform that runs in the current mode.
    double nextFireHostTime() const;  // infinity when none

    // Test seam: drops the main loop's queued blocks, timers, delayed performs, pushed modes
    // and pending stop, releases threads waiting on dropped blocks, runs the hooks below and
    // installs the system clock.
    static void resetMainForTesting();
    // Lets other units (the main operation queue) forget their main-loop work on reset.
    static void addMainResetHook(std::function<void()> hook);

    // Used by Timer: schedules a source on this loop.
    void addTimedSource(std::shared_ptr<detail::TimedSource> source);
    // Takes the matching scheduled timers and delayed performs off this loop and discards them.
    void cancelTimedSources(const std::function<bool(const detail::TimedSource&)>& match);
    // Wakes every loop to look at the clock again (the clock changed).
    static void wakeAll();

    RunLoop(const RunLoop&) = delete;
    RunLoop& operator=(const RunLoop&) = delete;
    ~RunLoop();

private:
    friend class ManualClock;
    RunLoop();
    // One pass: blocks queued before it, then due timers, then read sources; true when something ran. With
    // `lookAtAll`, every read source's descriptor is looked at; without, only those not looked at for a while (a
    // running loop's sleep looks at the others, and reports them).
    bool runOnce(bool lookAtAll = true);
    bool runOnceUpTo(uint64_t blockLimit, uint64_t timedLimit, double now, bool lookAtAll);
    // Fires the read sources of the current mode whose descriptors are readable or whose time is up.
    bool fireReadSources(bool lookAtAll);
    void advanceBy(double dt);  // manual clock: steps through due timers of the current mode
    // Runs passes until `done` says so; waits for work or the real deadline between them.
    // Runs turns until `done` says so, `realSeconds` pass or (stoppable) stop() is called;
    // between turns it sleeps until woken, or at most `pollSeconds` so `done` is re-checked.
    void runLoop(const std::function<bool()>& done, double realSeconds, bool stoppable, double pollSeconds);

    std::shared_ptr<detail::RunLoopState> state_;
};

// Delayed performs on a target: they keep the target and the block alive until they run or
// are cancelled. Matching for cancelling uses the target's identity, the action text and the
// argument (values by equality, pointers by identity).
using PerformArgument = std::variant<std::monostate, Value, std::shared_ptr<void>>;
bool performArgumentsEqual(const PerformArgument& a, const PerformArgument& b);

// Scheduled on the current thread's loop.
void performAfterDelay(std::shared_ptr<Object> target, const std::string& action, PerformArgument argument,
                       double delay, std::function<void()> block, const Modes& modes = {kDefaultRunLoopMode});
// Cancel the current thread's loop's matching performs that have not run yet.
void cancelPreviousPerforms(const Object* target);
void cancelPreviousPerforms(const Object* target, const std::string& action);
void cancelPreviousPerforms(const Object* target, const std::string& action, const PerformArgument& argument);

}  // namespace fnd
