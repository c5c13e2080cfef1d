#pragma once
// The one time source of the process. Everything that waits (timers, delayed performs,
// animations, time-outs) reads it, so tests can install a manual clock and move time
// forward without sleeping.

namespace fnd {

class ManualClock;

class Clock {
public:
    static double now();           // wall time, seconds since 1970
    static double hostTime();      // monotonic seconds (timers, delays, media time)
    static double absoluteTime();  // wall seconds since 1 January 2001

    // Blocks the calling thread until host time has moved on by that many seconds: a real
    // sleep, or under the manual clock until the clock has been advanced that far (or the
    // system clock is back). Not for the main thread under the manual clock.
    static void sleepFor(double seconds);

    // Installs the manual clock (the same instance every time). On first installation it
    // starts at the current system times, so work already scheduled keeps its place.
    static ManualClock& installManual();
    static void installSystem();
    static bool isManual();
    static ManualClock* manual();  // nullptr unless installed
};

class ManualClock {
public:
    // Moves time forward by dt seconds. Called on the main thread it walks, in time order,
    // to each due timer and delayed perform of the main run loop's current mode, runs it
    // (with the blocks that are ready at that moment), and ends at now + dt. Loops of other
    // threads are woken to look at the new time.
    void advance(double dt);
    void setNow(double wall);  // wall time only; host time never goes back

    double now() const;
    double hostTime() const;

    ManualClock(const ManualClock&) = delete;
    ManualClock& operator=(const ManualClock&) = delete;

private:
    friend class Clock;
    friend class RunLoop;
    ManualClock() = default;
    void setHostTime(double host);  // moves wall time by the same amount

    double wall_ = 0;
    double host_ = 0;
};

}  // namespace fnd
