/*
 * Runs timers against a hand-moved clock, so fire times can be compared as exact numbers of
 * seconds since the start. A test schedules a timer whose block records into local variables,
 * advances the clock over one or more fire times, and then checks the record and the timer's own
 * state. Those locals are captured by reference, so the clock must move only while they are in
 * scope.
 */
#include "Tests/Platform/Foundation/MainLoopFixture.h"

#include "Platform/Foundation/Timer.h"

using namespace fnd;

namespace {

class TimerTest : public fnd::test::ManualClockTest {};

TEST_F(TimerTest, OneShotFiresOnceAtItsTimeThenIsInvalid)
{
    std::vector<double> fired;
    auto timer = Timer::scheduled(5.0, false, [&](Timer& t) {
        fired.push_back(elapsed());
        EXPECT_TRUE(t.isValid());  // still valid while its block runs
    });
    EXPECT_DOUBLE_EQ(timer->fireHostTime(), start + 5.0);
    clock->advance(4.9);
    EXPECT_TRUE(fired.empty());
    // The two steps add up to 5.0, so a timer whose fire time equals the clock's new time counts
    // as due.
    clock->advance(0.1);
    EXPECT_EQ(fired, (std::vector<double>{5.0}));
    EXPECT_FALSE(timer->isValid());
    clock->advance(10);
    EXPECT_EQ(fired.size(), 1u);
}

TEST_F(TimerTest, RepeatingTimerFiresAtEveryIntervalInOneLongAdvance)
{
    std::vector<double> fired;
    auto timer = Timer::scheduled(1.0, true, [&](Timer&) { fired.push_back(elapsed()); });
    // The block must see 1, 2 and 3 on the clock while this single call runs, not 3.5 three times.
    // The half second left over leaves the next fire at 4.
    clock->advance(3.5);
    EXPECT_EQ(fired, (std::vector<double>{1.0, 2.0, 3.0}));
    EXPECT_TRUE(timer->isValid());
    EXPECT_DOUBLE_EQ(timer->fireHostTime(), start + 4.0);
    EXPECT_DOUBLE_EQ(elapsed(), 3.5);
}

TEST_F(TimerTest, TimersAndDelayedPerformsInterleaveInTimeOrder)
{
    std::vector<std::string> log;
    auto repeating = Timer::scheduled(1.0, true, [&](Timer&) { log.push_back("tick"); });
    auto once = Timer::scheduled(1.5, false, [&](Timer&) { log.push_back("once"); });
    RunLoop::main().performAfter(1.2, [&] { log.push_back("perform"); });
    clock->advance(2.0);
    EXPECT_EQ(log, (std::vector<std::string>{"tick", "perform", "once", "tick"}));
}

TEST_F(TimerTest, InvalidateFromItsOwnBlockStopsRepeatingAndReleasesTheBlock)
{
    auto captured = std::make_shared<int>(0);
    std::weak_ptr<int> weak = captured;
    int count = 0;
    auto timer = Timer::scheduled(1.0, true, [&count, captured](Timer& t) {
        if (++count == 2) t.invalidate();
    });
    // Only the block now keeps the int alive, so the weak pointer expires once the block is
    // destroyed, even though the test still holds the timer.
    captured.reset();
    clock->advance(10);
    EXPECT_EQ(count, 2);
    EXPECT_FALSE(timer->isValid());
    EXPECT_TRUE(weak.expired());
}

TEST_F(TimerTest, DefaultModeTimerIsHeldBackWhileTracking)
{
    int requester = 0, fired = 0, commonFired = 0;
    auto timer = Timer::scheduled(1.0, true, [&](Timer&) { ++fired; });
    auto common = Timer::scheduled(1.0, true, [&](Timer&) { ++commonFired; }, {kCommonRunLoopModes});
    RunLoop::main().pushMode(kTrackingRunLoopMode, &requester);
    clock->advance(3.0);
    EXPECT_EQ(fired, 0);
    EXPECT_EQ(commonFired, 3);
    RunLoop::main().popMode(kTrackingRunLoopMode, &requester);
    // The clock stays at 3.0 here. The fires due at 1, 2 and 3 give a single call, and the next
    // one keeps to the original one-second grid at 4.0.
    RunLoop::main().runPending();
    EXPECT_EQ(fired, 1);  // missed fire times collapse into one
    EXPECT_DOUBLE_EQ(timer->fireHostTime(), start + 4.0);
}

TEST_F(TimerTest, SetFireHostTimeMovesTheNextFire)
{
    std::vector<double> fired;
    auto timer = Timer::scheduled(10.0, false, [&](Timer&) { fired.push_back(elapsed()); });
    timer->setFireHostTime(start + 2.0);
    clock->advance(3.0);
    EXPECT_EQ(fired, (std::vector<double>{2.0}));
}

}  // namespace
