/*
 * Exercises the run loop from its own thread and from others: queued blocks, modes, descriptors,
 * timers and delayed performs. Work enters through perform, performAfter or addReadSource with a
 * list of modes, and runs when the loop turns in one of them; what is due in another mode stays
 * pending. The first group of tests turns the loop by hand or waits in real time, while the second
 * moves a manual clock, so delays of seconds pass at once. Tests with a second thread receive its
 * loop through a promise, and stop that loop before joining the thread.
 */
#include "Tests/Platform/Foundation/MainLoopFixture.h"

#include "Platform/Foundation/Object.h"
#include "Platform/Foundation/Timer.h"

#include <unistd.h>

#include <atomic>
#include <ctime>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

using namespace fnd;
using fnd::test::MainLoopTest;
using fnd::test::ManualClockTest;

namespace {

class RunLoopTest : public MainLoopTest {};
// Time here moves only as the test advances the clock; elapsed() gives the seconds passed on it,
// starting from zero.
class RunLoopTimeTest : public ManualClockTest {};

TEST_F(RunLoopTest, PerformedBlocksRunInOrderOnALaterTurnNeverInline)
{
    std::vector<std::string> log;
    RunLoop& loop = RunLoop::main();
    loop.perform([&] {
        log.push_back("a");
        // Queued by a running block: still after everything queued before it.
        loop.perform([&] { log.push_back("d"); });
    });
    loop.perform([&] { log.push_back("b"); }, {kCommonRunLoopModes});
    loop.perform([&] { log.push_back("c"); });
    EXPECT_TRUE(log.empty());

    // One call drains the queue, including what is added meanwhile: a runs and puts d behind b and
    // c, and d still runs before this returns.
    loop.runPending();
    EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "c", "d"}));
}

// A loop whose only source is a timer far in the future (one that "never" fires keeps a loop's
// thread alive) sleeps until woken: it does not turn round and round waiting for it.
TEST_F(RunLoopTest, ALoopWaitingForATimerFarAwaySleeps)
{
    double busySeconds = -1;
    std::promise<RunLoop*> running;
    std::thread thread([&] {
        RunLoop& loop = RunLoop::current();
        // Scheduled on this loop before it runs, in the common modes, so that the loop has
        // something to wait for and stays in run().
        auto timer = Timer::scheduled(1e12, false, [](Timer&) {}, {kCommonRunLoopModes}, &loop);
        timespec before{}, after{};
        // This clock counts only processor time used by this thread, so time spent asleep does not
        // add to it.
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &before);
        running.set_value(&loop);
        loop.run();  // until stopped
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &after);
        // The nanosecond part may be negative, and the sum is still right: from 1.9 s to 2.1 s
        // gives 1 - 0.8 = 0.2.
        busySeconds = double(after.tv_sec - before.tv_sec) + double(after.tv_nsec - before.tv_nsec) / 1e9;
        timer->invalidate();
    });
    RunLoop* loop = running.get_future().get();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Called from another thread while the loop sleeps, so stopping has to wake it as well. The
    // join then makes busySeconds readable here without a lock.
    loop->stop();
    thread.join();
    // The starting value of -1 would show that the thread never got as far as measuring.
    ASSERT_GE(busySeconds, 0);
    // Turning round for the 0.3 s takes about 0.3 s of the processor; sleeping, almost none.
    EXPECT_LT(busySeconds, 0.1);
}

TEST_F(RunLoopTest, WaitOnTheLoopsOwnThreadRunsInline)
{
    bool ran = false;
    // The last argument asks to wait for the block. Queued on its own thread, the block would wait
    // for a turn that cannot come while the caller is blocked, so it has to run on the spot.
    RunLoop::main().perform([&] { ran = true; }, {kDefaultRunLoopMode}, true);
    EXPECT_TRUE(ran);
}

TEST_F(RunLoopTest, WaitFromAnotherThreadReturnsOnlyAfterTheBlockRanOnMain)
{
    std::atomic<bool> blockRan{false}, ranOnMain{false}, sawRunWhenReturned{false}, returned{false};
    std::thread worker([&] {
        RunLoop::main().perform(
            [&] {
                ranOnMain = RunLoop::isMainThread();
                blockRan = true;
            },
            {kDefaultRunLoopMode}, true);
        // Sampled on the worker right after perform returns: had it returned early, this could
        // still read false.
        sawRunWhenReturned = blockRan.load();
        returned = true;
    });
    // Main must keep turning before the join. The worker is blocked until its block has run here,
    // so joining first would leave the two threads waiting for each other.
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return returned.load(); }));
    worker.join();
    EXPECT_TRUE(ranOnMain);
    EXPECT_TRUE(sawRunWhenReturned);
}

TEST_F(RunLoopTest, WithoutWaitFromAnotherThreadTheCallerDoesNotBlock)
{
    std::atomic<bool> ran{false};
    std::thread worker([&] { RunLoop::main().perform([&] { ran = true; }); });
    worker.join();  // returned although main has not turned yet
    EXPECT_FALSE(ran);
    RunLoop::main().runPending();
    EXPECT_TRUE(ran);
}

TEST_F(RunLoopTest, DefaultOnlyBlocksWaitWhileAnyRequesterHoldsTracking)
{
    RunLoop& loop = RunLoop::main();
    // Only the addresses of these two serve, as the identities of the requesters; their values
    // play no part.
    int drag = 0, deceleration = 0;
    std::vector<std::string> log;

    loop.pushMode(kTrackingRunLoopMode, &drag);
    loop.pushMode(kTrackingRunLoopMode, &deceleration);
    loop.pushMode(kTrackingRunLoopMode, &drag);  // counted: needs two pops
    EXPECT_TRUE(loop.isTracking());

    // Blocks without a mode list belong to the default mode only, so this one is held back while
    // the two below it run, although it was queued first.
    loop.perform([&] { log.push_back("default"); });
    loop.perform([&] { log.push_back("tracking"); }, {kDefaultRunLoopMode, kTrackingRunLoopMode});
    loop.perform([&] { log.push_back("common"); }, {kCommonRunLoopModes});
    loop.runPending();
    EXPECT_EQ(log, (std::vector<std::string>{"tracking", "common"}));

    loop.popMode(kTrackingRunLoopMode, &drag);
    loop.popMode(kTrackingRunLoopMode, &deceleration);
    // Each requester has its own count. This surplus pop must not take from the one that drag
    // still holds, or tracking would end too early.
    loop.popMode(kTrackingRunLoopMode, &deceleration);  // not held any more: ignored
    loop.runPending();
    EXPECT_EQ(log.size(), 2u);
    EXPECT_EQ(loop.currentMode(), kTrackingRunLoopMode);

    // The second pop for drag brings its count from 2 to 0 over the two calls; with no holder
    // left, the loop is back in the default mode and the waiting block may run.
    loop.popMode(kTrackingRunLoopMode, &drag);
    EXPECT_EQ(loop.currentMode(), kDefaultRunLoopMode);
    loop.runPending();
    EXPECT_EQ(log, (std::vector<std::string>{"tracking", "common", "default"}));
}

TEST_F(RunLoopTest, ABlockThatPushesTrackingHoldsBackLaterDefaultBlocks)
{
    RunLoop& loop = RunLoop::main();
    int requester = 0;
    std::vector<int> log;
    // The mode is looked at again before each block, not once for the whole turn: after 1 pushes
    // tracking, 2 is passed over, 3 runs, and 2 follows only after the pop.
    loop.perform([&] {
        log.push_back(1);
        loop.pushMode(kTrackingRunLoopMode, &requester);
    });
    loop.perform([&] { log.push_back(2); });
    loop.perform([&] { log.push_back(3); }, {kCommonRunLoopModes});
    loop.runPending();
    EXPECT_EQ(log, (std::vector<int>{1, 3}));
    loop.popMode(kTrackingRunLoopMode, &requester);
    loop.runPending();
    EXPECT_EQ(log, (std::vector<int>{1, 3, 2}));
}

TEST_F(RunLoopTest, BackgroundLoopRunsItsBlocksUntilStopped)
{
    std::promise<RunLoop*> made;
    std::thread::id loopThread;
    std::thread worker([&] {
        loopThread = std::this_thread::get_id();
        // Fulfilled after loopThread is written, so once the other thread has the loop from the
        // future it may read the id as well.
        made.set_value(&RunLoop::current());
        RunLoop::current().run();
    });
    RunLoop* loop = made.get_future().get();
    EXPECT_NE(loop, &RunLoop::main());

    std::thread::id ranOn;
    // Waiting for the block is what allows ranOn to be read on the next line without a lock.
    loop->perform([&] { ranOn = std::this_thread::get_id(); }, {kDefaultRunLoopMode}, true);
    EXPECT_EQ(ranOn, loopThread);
    loop->stop();
    worker.join();
}

TEST_F(RunLoopTest, RunUntilGivesUpAfterTheRealTimeout)
{
    // The condition never holds, so the only way out is the time limit, reported as false.
    EXPECT_FALSE(RunLoop::main().runUntil([] { return false; }, 0.02));
}

TEST_F(RunLoopTest, ResetDropsQueuedWorkTimersAndModesAndRestoresTheSystemClock)
{
    ManualClock& manual = Clock::installManual();
    bool ran = false;
    // Three kinds of leftovers are set up: a queued block, a delayed one and a pushed mode. None
    // may carry over into the next test.
    RunLoop::main().perform([&] { ran = true; });
    RunLoop::main().performAfter(1.0, [&] { ran = true; });
    RunLoop::main().pushMode(kTrackingRunLoopMode, this);

    RunLoop::resetMainForTesting();
    EXPECT_FALSE(Clock::isManual());
    EXPECT_EQ(RunLoop::main().currentMode(), kDefaultRunLoopMode);
    // A manual clock is put back so that time can be moved past the 1 s of the delayed block; it
    // would run here if the reset had kept it.
    Clock::installManual();
    manual.advance(2.0);
    EXPECT_FALSE(ran);
}

// --- descriptors waited for ------------------------------------------------------------

// A pipe whose ends close with the test.
struct Pipe {
    // The value -1 marks an end that was not opened, which the destructor leaves alone if pipe()
    // failed.
    int fds[2] = {-1, -1};
    Pipe() { EXPECT_EQ(0, ::pipe(fds)); }
    ~Pipe()
    {
        for (int fd : fds)
            if (fd >= 0) ::close(fd);
    }
    int readEnd() const { return fds[0]; }
    // One byte makes the read end readable, and since the tests do not read it back, the end stays
    // readable.
    void write() { EXPECT_EQ(1, ::write(fds[1], "x", 1)); }
};

// A loop that sleeps without a time limit (run()) is woken by the descriptor it waits for, and, while it waits for
// one that stays quiet, by a block performed from another thread.
TEST_F(RunLoopTest, ALoopWaitingForADescriptorIsWokenByItAndByPerformedBlocks)
{
    std::promise<RunLoop*> made;
    std::thread::id loopThread;
    std::thread worker([&] {
        loopThread = std::this_thread::get_id();
        made.set_value(&RunLoop::current());
        RunLoop::current().run();
    });
    RunLoop* loop = made.get_future().get();
    Pipe answered, quiet;

    // Carries both the result and the thread it came on, to show that the descriptor's block runs
    // on the thread of the loop and not on one of its own.
    std::promise<std::pair<bool, std::thread::id>> fired;
    loop->addReadSource(answered.readEnd(), 1e6, [&](bool readable) {
        fired.set_value({readable, std::this_thread::get_id()});
    });
    // The handle is kept because this source is still waiting at the end and has to be cancelled
    // before its pipe closes.
    auto stays = loop->addReadSource(quiet.readEnd(), 1e6, [](bool) { ADD_FAILURE() << "a quiet descriptor fired"; });
    answered.write();
    auto firing = fired.get_future();
    // Bounded waits turn a loop that fails to wake into a failed test instead of one that hangs.
    ASSERT_EQ(std::future_status::ready, firing.wait_for(std::chrono::seconds(20)));
    EXPECT_EQ(firing.get(), std::make_pair(true, loopThread));

    // Only the quiet one is waited for now: a performed block must still run.
    std::promise<void> ran;
    loop->perform([&] { ran.set_value(); });
    EXPECT_EQ(std::future_status::ready, ran.get_future().wait_for(std::chrono::seconds(20)));

    stays->cancel();
    loop->stop();
    worker.join();
}

// A loop that never goes to sleep (a block that keeps queueing itself) still fires a descriptor that became
// readable, though it looks at descriptors only when it sleeps or now and then between its turns.
TEST_F(RunLoopTest, ALoopThatKeepsBusyStillFiresAReadableDescriptor)
{
    Pipe pipe;
    RunLoop& loop = RunLoop::main();
    // Empty means not fired yet, which a plain bool could not tell from fired as not readable.
    std::optional<bool> fired;
    loop.addReadSource(pipe.readEnd(), 1e6, [&](bool readable) { fired = readable; });
    std::atomic<bool> busy{true};
    // Refers to itself by reference and queues itself again on each run, so the loop has work
    // waiting at every turn until busy is cleared.
    std::function<void()> again = [&] {
        if (busy) loop.perform(again);
    };
    loop.perform(again);
    std::thread writer([&] { pipe.write(); });
    const bool seen = loop.runUntil([&] { return fired.has_value(); }, 20);
    // Cleared before the last runPending, so that the block still queued runs once more without
    // queueing itself. Left in the loop, it would refer to variables that end with this test.
    busy = false;
    writer.join();
    loop.runPending();
    ASSERT_TRUE(seen);
    EXPECT_TRUE(*fired);
}

TEST_F(RunLoopTest, ADescriptorThatStaysQuietPastItsTimeFiresAsNotReadable)
{
    Pipe quiet;
    std::optional<bool> fired;
    // Here the limit of 0.05 s passes with nothing written; the block is still called, with false,
    // so a caller learns of the timeout in the same place as of data.
    RunLoop::main().addReadSource(quiet.readEnd(), 0.05, [&](bool readable) { fired = readable; });
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return fired.has_value(); }, 20));
    EXPECT_FALSE(*fired);
}

TEST_F(RunLoopTest, ReadSourcesFireOnlyInTheirModesAndNotOnceCancelledOrDropped)
{
    Pipe pipe;
    pipe.write();
    RunLoop& loop = RunLoop::main();
    int fired = 0;
    // A readable firing adds 1 and a timeout 100, so the total tells both how often and in what
    // way it fired. The byte is there from the start; only the mode holds it back.
    loop.addReadSource(pipe.readEnd(), 1e6, [&](bool readable) { fired += readable ? 1 : 100; }, {kTrackingRunLoopMode});
    loop.runPending();
    EXPECT_EQ(0, fired);
    loop.pushMode(kTrackingRunLoopMode, this);
    loop.runPending();
    EXPECT_EQ(1, fired);  // once only
    // The byte is still unread, so the descriptor would fire again if the source were not gone
    // after its first firing.
    loop.runPending();
    EXPECT_EQ(1, fired);
    loop.popMode(kTrackingRunLoopMode, this);

    // Cancelled, or dropped by a reset: never fired, and what the block held is let go of at once.
    auto held = std::make_shared<int>(0);
    auto cancelled = loop.addReadSource(pipe.readEnd(), 1e6, [&, held](bool) { ++fired; });
    loop.addReadSource(pipe.readEnd(), 1e6, [&, held](bool) { ++fired; });
    // One reference is held here and one by each of the two blocks. Cancelling drops the count to
    // 2 and the reset to 1, without any turn of the loop in between.
    EXPECT_EQ(3, held.use_count());
    cancelled->cancel();
    EXPECT_EQ(2, held.use_count());
    RunLoop::resetMainForTesting();
    EXPECT_EQ(1, held.use_count());
    loop.runPending();
    EXPECT_EQ(1, fired);
}

// --- time ------------------------------------------------------------------------------

TEST_F(RunLoopTimeTest, DelayedPerformsRunInTimeOrderAsTheClockAdvances)
{
    RunLoop& loop = RunLoop::main();
    std::vector<std::pair<std::string, double>> log;
    // Builds a block that logs its name with the time on the manual clock when it runs, not when
    // it was scheduled.
    auto note = [&](std::string what) { return [&, what] { log.emplace_back(what, elapsed()); }; };
    loop.performAfter(2.0, note("late"));
    loop.performAfter(0.5, note("early"));
    loop.performAfter(0.5, note("early-second"));
    loop.performAfter(0, note("zero"));
    EXPECT_TRUE(log.empty());  // not even the zero delay runs inline

    // Advancing stops at each due time on the way: the entries read 0.0 and 0.5, not the final
    // 1.0. Equal times keep the order in which they were scheduled.
    clock->advance(1.0);
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0], std::make_pair(std::string("zero"), 0.0));
    EXPECT_EQ(log[1], std::make_pair(std::string("early"), 0.5));
    EXPECT_EQ(log[2], std::make_pair(std::string("early-second"), 0.5));
    EXPECT_DOUBLE_EQ(elapsed(), 1.0);

    // Goes from 1.0 to 6.0, yet the block due at 2.0 must see 2.0.
    clock->advance(5.0);
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[3], std::make_pair(std::string("late"), 2.0));
}

TEST_F(RunLoopTimeTest, CancelledPerformNeverRunsAndReleasesItsCaptures)
{
    auto captured = std::make_shared<int>(1);
    std::weak_ptr<int> weak = captured;
    bool ran = false;
    auto handle = RunLoop::main().performAfter(1.0, [&ran, captured] { ran = true; });
    // From here the block holds the only strong reference, so the weak pointer shows exactly when
    // the block is destroyed: at the cancel, not at its due time.
    captured.reset();
    EXPECT_FALSE(weak.expired());
    handle->cancel();
    EXPECT_TRUE(weak.expired());
    clock->advance(2.0);
    EXPECT_FALSE(ran);
    EXPECT_TRUE(handle->isCancelled());
}

TEST_F(RunLoopTimeTest, DefaultModePerformWaitsOutTrackingThenRuns)
{
    RunLoop& loop = RunLoop::main();
    int requester = 0;
    std::vector<std::string> log;
    loop.performAfter(1.0, [&] { log.push_back("default"); });
    loop.performAfter(1.0, [&] { log.push_back("common"); }, {kCommonRunLoopModes});
    loop.pushMode(kTrackingRunLoopMode, &requester);
    // Both are due at 1.0, but the default one may not run during tracking. It is kept rather than
    // dropped, and runs at the next default turn without the clock moving again.
    clock->advance(2.0);
    EXPECT_EQ(log, (std::vector<std::string>{"common"}));
    loop.popMode(kTrackingRunLoopMode, &requester);
    loop.runPending();
    EXPECT_EQ(log, (std::vector<std::string>{"common", "default"}));
}

TEST_F(RunLoopTimeTest, RunForUnderTheManualClockAdvancesInThatMode)
{
    RunLoop& loop = RunLoop::main();
    std::vector<std::string> log;
    loop.performAfter(0.2, [&] { log.push_back("default"); });
    loop.performAfter(0.3, [&] { log.push_back("tracking"); }, {kTrackingRunLoopMode});
    // The loop is in tracking for the 0.5 s, so the block due at 0.2 is passed over and the later
    // one at 0.3 runs. Afterwards the former mode is back, and the first is overdue.
    loop.runFor(kTrackingRunLoopMode, 0.5);
    EXPECT_EQ(log, (std::vector<std::string>{"tracking"}));
    EXPECT_DOUBLE_EQ(elapsed(), 0.5);
    EXPECT_EQ(loop.currentMode(), kDefaultRunLoopMode);
    loop.runPending();
    EXPECT_EQ(log, (std::vector<std::string>{"tracking", "default"}));
}

TEST_F(RunLoopTimeTest, AdvanceWakesALoopOfAnotherThread)
{
    std::promise<RunLoop*> made;
    std::mutex m;
    std::condition_variable cv;
    bool fired = false;
    std::thread worker([&] {
        made.set_value(&RunLoop::current());
        RunLoop::current().run();
    });
    RunLoop* loop = made.get_future().get();
    // Scheduled from the thread of the loop itself, and waited for, so that the 3 s count from
    // before the first advance. Without the wait, the clock might move first and the due time
    // become 5.
    loop->perform(
        [&] {
            RunLoop::current().performAfter(3.0, [&] {
                std::lock_guard<std::mutex> lock(m);
                fired = true;
                cv.notify_all();
            });
        },
        {kDefaultRunLoopMode}, true);
    // At 2.0 of 3.0 the block is not due; the further 1.0 below reaches it exactly, and that
    // advance has to wake a loop asleep on another thread.
    clock->advance(2.0);
    loop->perform([] {}, {kDefaultRunLoopMode}, true);  // a full turn later: still not due
    {
        std::lock_guard<std::mutex> lock(m);
        EXPECT_FALSE(fired);
    }
    clock->advance(1.0);
    {
        std::unique_lock<std::mutex> lock(m);
        // With the condition passed in, fired is checked before waiting, so a notification sent
        // before this line is not missed.
        EXPECT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return fired; }));
    }
    loop->stop();
    worker.join();
}

// --- delayed performs on targets -----------------------------------------------------------

class Target : public Object {};

struct Scheduled {
    int target;  // index into the targets
    std::string action;
    PerformArgument argument;
};

TEST_F(RunLoopTimeTest, CancelPreviousPerformsMatchesTargetActionAndArgument)
{
    auto t0 = std::make_shared<Target>(), t1 = std::make_shared<Target>();
    Object* targets[] = {t0.get(), t1.get()};
    // Arguments that are pointers are matched by identity, so cancelling with p must leave the
    // perform made with q, although both hold 7.
    auto p = std::make_shared<int>(7), q = std::make_shared<int>(7);  // equal contents, other identity

    // The positions, 0 to 6 in reading order, are what the survivor lists below refer to; only
    // number 4 belongs to the second target.
    const std::vector<Scheduled> scheduled = {
        {0, "reload", Value(1)},  {0, "reload", Value(2)}, {0, "reload", {}},
        {0, "hide", Value(1)},    {1, "reload", Value(1)}, {0, "show", p},
        {0, "show", q},
    };
    struct Case {
        const char* name;
        std::function<void()> cancel;
        std::vector<int> survivors;  // indexes into `scheduled`
    };
    // An omitted argument matches any, while an explicit empty one matches only a perform
    // scheduled without an argument. So cancelling "reload" on the first target removes 0, 1 and
    // 2, but with PerformArgument{} only 2 goes. The integer 1 and the real 1.0 count as
    // different, so the last case removes nothing.
    const std::vector<Case> cases = {
        {"target", [&] { cancelPreviousPerforms(targets[0]); }, {4}},
        {"target+action", [&] { cancelPreviousPerforms(targets[0], "reload"); }, {3, 4, 5, 6}},
        {"target+action+value", [&] { cancelPreviousPerforms(targets[0], "reload", Value(1)); }, {1, 2, 3, 4, 5, 6}},
        {"no argument matches only no argument",
         [&] { cancelPreviousPerforms(targets[0], "reload", PerformArgument{}); },
         {0, 1, 3, 4, 5, 6}},
        {"pointer by identity", [&] { cancelPreviousPerforms(targets[0], "show", p); }, {0, 1, 2, 3, 4, 6}},
        {"integer is not real", [&] { cancelPreviousPerforms(targets[0], "reload", Value(1.0)); },
         {0, 1, 2, 3, 4, 5, 6}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty loop. The reset also brings back the system clock, so the
        // manual one is installed again and the fixture's pointer renewed.
        RunLoop::resetMainForTesting();
        clock = &Clock::installManual();
        std::vector<int> ran;
        for (size_t i = 0; i < scheduled.size(); ++i) {
            const auto& s = scheduled[i];
            // The same delay for each, so they run in the order of scheduling, which the
            // comparison with the survivor lists depends on.
            performAfterDelay(s.target == 0 ? std::shared_ptr<Object>(t0) : std::shared_ptr<Object>(t1), s.action,
                              s.argument, 1.0, [&ran, i] { ran.push_back(int(i)); });
        }
        c.cancel();
        clock->advance(1.0);
        EXPECT_EQ(ran, c.survivors);
    }
}

TEST_F(RunLoopTimeTest, CancelThenScheduleRunsOnlyTheNewPerform)
{
    auto target = std::make_shared<Target>();
    std::vector<std::string> ran;
    // Due at 5, but cancelled at 3, when its replacement is set for 8. At 7 nothing has run, so
    // the old one is really gone; at 8 only the new one runs.
    performAfterDelay(target, "hideControls", {}, 5.0, [&] { ran.push_back("old"); });
    clock->advance(3.0);
    cancelPreviousPerforms(target.get(), "hideControls");
    performAfterDelay(target, "hideControls", {}, 5.0, [&] { ran.push_back("new"); });
    clock->advance(4.0);
    EXPECT_TRUE(ran.empty());
    clock->advance(1.0);
    EXPECT_EQ(ran, (std::vector<std::string>{"new"}));
}

TEST_F(RunLoopTimeTest, PendingPerformKeepsItsTargetAlive)
{
    auto target = std::make_shared<Target>();
    std::weak_ptr<Target> weak = target;
    bool ran = false;
    // The block captures only the flag, so it is the pending perform itself that keeps the target
    // alive after the reset below, and lets go of it once it has run.
    performAfterDelay(target, "tick", {}, 1.0, [&] { ran = true; });
    target.reset();
    EXPECT_FALSE(weak.expired());
    clock->advance(1.0);
    EXPECT_TRUE(ran);
    EXPECT_TRUE(weak.expired());
}

}  // namespace
