/*
 * Tests the process-wide RunLoop, which makes scheduled calls one after another on its own thread.
 * Callbacks on Step objects write to a Journal, and a test waits on the future from executeAfter()
 * before it compares the journal. Journal and steps live on the test's stack, so a test has to
 * wait for its calls, or cancel them, before it returns. Because the loop can be initialised only
 * once per process, the behaviour before initialisation is checked in a child process.
 */
#include "Server/Foundation/RunLoop.h"

#include <Poco/Clock.h>
#include <Poco/Exception.h>
#include <Poco/Thread.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Orvane::Foundation;

namespace {

// Upper limit in milliseconds for one wait; waitFor() throws when it is exceeded.
constexpr long patience = 10000;

// Initialises the loop on first use and ignores the exception that later calls cause, so the tests
// can run alone or in any order.
RunLoop& runLoop()
{
    try {
        RunLoop::initialize();
    } catch (const Poco::IllegalStateException&) {
    }
    return RunLoop::instance();
}

// Records the order of calls made on the loop thread.
struct Journal
{
    void add(const std::string& entry)
    {
        std::lock_guard<std::mutex> lock(mutex);
        entries.push_back(entry);
    }
    // Returns a copy made under the lock, so the caller can compare it while the loop thread goes
    // on adding entries.
    std::vector<std::string> snapshot()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return entries;
    }
    std::mutex mutex;
    std::vector<std::string> entries;
};

// Keeps a reference to the journal, not a copy. The flag is set before the entry is added, and a
// test reads it after the call's future is done.
struct Step
{
    Step(Journal& journal, std::string name) : journal(journal), name(std::move(name)) {}
    void run()
    {
        onLoopThread = RunLoop::instance().isLoopThread();
        journal.add(name);
    }
    Journal& journal;
    std::string name;
    bool onLoopThread = false;
};

} // namespace

namespace {

// Runs in a fresh process, where nothing has initialised the run loop yet.
[[noreturn]] void checkFreshProcess()
{
    try {
        RunLoop::instance();
        // The exit codes tell the failures apart: 1 for no exception, 2 for the wrong message, 3
        // for wrong timer ids or a missing call.
        std::exit(1);
    } catch (const Poco::IllegalStateException& e) {
        if (e.message() != "Runloop not initialized")
            std::exit(2);
    }
    RunLoop::initialize();
    Journal journal;
    Step step(journal, "step");
    std::int64_t first = -1;
    std::int64_t second = -1;
    RunLoop::instance().executeAfter(makeCallback(&step, &Step::run), 0, &first);
    // Waiting for the second call is enough: both are due at once and run in the order scheduled,
    // so the first is finished too.
    RunLoop::instance().executeAfter(makeCallback(&step, &Step::run), 0, &second).wait();
    // Timer ids start at 0 in a new process, which can be checked only here, since other tests
    // share one loop.
    const bool ok = first == 0 && second == 1 && journal.snapshot().size() == 2;
    std::exit(ok ? 0 : 3);
}

} // namespace

TEST(RunLoopLifecycle, InitializeOnceAndOnlyThenInstance)
{
    // In this style the test binary is started afresh for the child. A plain fork would inherit a
    // run loop that an earlier test had already initialised.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(checkFreshProcess(), testing::ExitedWithCode(0), "");

    runLoop();
    try {
        RunLoop::initialize();
        FAIL() << "a second initialize must throw";
    } catch (const Poco::IllegalStateException& e) {
        EXPECT_EQ(e.message(), "Runloop already initialized");
    }
}

TEST(RunLoop, ZeroDelayRunsOnTheLoopThread)
{
    Journal journal;
    Step step(journal, "step");
    Future<void> future = runLoop().executeAfter(makeCallback(&step, &Step::run), 0);
    future.waitFor(patience);
    EXPECT_EQ(journal.snapshot(), std::vector<std::string>{"step"});
    EXPECT_TRUE(step.onLoopThread);
    EXPECT_FALSE(runLoop().isLoopThread());
    EXPECT_FALSE(future.hasError());
}

TEST(RunLoop, TimerIdsGrowByOne)
{
    Journal journal;
    Step step(journal, "step");
    std::int64_t a = -1, b = -1;
    runLoop().executeAfter(makeCallback(&step, &Step::run), 0, &a);
    runLoop().executeAfter(makeCallback(&step, &Step::run), 0, &b).waitFor(patience);
    EXPECT_GE(a, 0);
    // Holds because nothing else schedules a call between the two. The start value -1 is never a
    // valid id, so it also shows that the id was written.
    EXPECT_EQ(b, a + 1);
}

namespace {

// Scheduled from the loop thread, so nothing else can run until it returns:
// "late" gets a later due time than "early" yet is scheduled first, and both
// are due by the time the loop looks again.
struct Scheduler
{
    explicit Scheduler(Journal& journal) : late(journal, "late"), early(journal, "early"), again(journal, "again") {}
    void run()
    {
        RunLoop& loop = RunLoop::instance();
        // Due after 2 ms, while the two calls below are due at once. An order by due time would
        // put "late" last.
        loop.executeAfter(makeCallback(&late, &Step::run), 2);
        loop.executeAfter(makeCallback(&early, &Step::run), 0);
        last = loop.executeAfter(makeCallback(&again, &Step::run), 0);
        Poco::Clock start;
        // Keeps the loop thread busy for 3000 microseconds, past the 2 ms delay, so the three
        // calls are due together when the loop looks again.
        while (start.elapsed() < 3000) {
        }
    }
    Step late, early, again;
    Future<void> last;
};

} // namespace

TEST(RunLoop, DueCallsRunInTheOrderScheduled)
{
    Journal journal;
    Scheduler scheduler(journal);
    // This first wait ends when Scheduler::run has returned, and only then is scheduler.last set
    // and readable. The second wait covers the three calls it scheduled, because "again" runs
    // last.
    runLoop().executeAfter(makeCallback(&scheduler, &Scheduler::run), 0).waitFor(patience);
    scheduler.last.waitFor(patience);
    EXPECT_EQ(journal.snapshot(), (std::vector<std::string>{"late", "early", "again"}));
}

TEST(RunLoop, CancelledTimerNeverRuns)
{
    Journal journal;
    Step cancelled(journal, "cancelled");
    Step after(journal, "after");
    std::int64_t id = -1;
    // A minute is far beyond the limits used here, so the call is still pending when it is
    // cancelled.
    Future<void> future = runLoop().executeAfter(makeCallback(&cancelled, &Step::run), 60000, &id);
    EXPECT_FALSE(future.isDone());

    EXPECT_TRUE(runLoop().cancelTimer(id));
    // Cancelling through the loop also completes the future, so waiters wake instead of sitting
    // out the delay.
    EXPECT_TRUE(future.isDone());
    EXPECT_TRUE(future.isCancelled());
    // The first cancel removed the timer, so its id is now as unknown as -1.
    EXPECT_FALSE(runLoop().cancelTimer(id));
    EXPECT_FALSE(runLoop().cancelTimer(-1));

    // A later call going through shows that the loop works on after a cancel, and the journal has
    // no trace of the cancelled step.
    runLoop().executeAfter(makeCallback(&after, &Step::run), 0).waitFor(patience);
    EXPECT_EQ(journal.snapshot(), std::vector<std::string>{"after"});

    // A call that already ran cannot be cancelled.
    std::int64_t ranId = -1;
    runLoop().executeAfter(makeCallback(&after, &Step::run), 0, &ranId).waitFor(patience);
    EXPECT_FALSE(runLoop().cancelTimer(ranId));
}

namespace {

struct Failing
{
    void throwPoco() { throw Poco::IOException("disk gone"); }
    void throwStd() { throw std::runtime_error("bad state"); }
    void throwInt() { throw 42; }
};

} // namespace

TEST(RunLoop, RecordsWhatTheCallThrowsAndKeepsRunning)
{
    struct Case
    {
        void (Failing::*method)();
        const char* message;
    };
    const Case cases[] = {
        {&Failing::throwPoco, "I/O error: disk gone"},
        {&Failing::throwStd, "bad state"},
        {&Failing::throwInt, "unknown exception"},
    };
    Failing failing;
    for (const Case& c : cases) {
        // Exceptions end up in the future and do not leave the loop thread; the next pass of this
        // loop would time out if one had stopped it.
        Future<void> future = runLoop().executeAfter(makeCallback(&failing, c.method), 0);
        future.waitFor(patience);
        EXPECT_TRUE(future.hasError());
        EXPECT_EQ(future.errorMessage(), c.message);
    }

    // An empty callback fails its call instead of leaving the future pending.
    Future<void> empty = runLoop().executeAfter(Callback<void>(), 0);
    empty.waitFor(patience);
    EXPECT_TRUE(empty.hasError());
}

namespace {

// Waits, on the loop thread, for a call scheduled far ahead.
struct Waiter
{
    explicit Waiter(Journal& journal) : pending(journal, "pending") {}
    void run()
    {
        Future<void> future = RunLoop::instance().executeAfter(makeCallback(&pending, &Step::run), 60000);
        // This blocks the very thread that should make the pending call, so simply sleeping would
        // hold up the loop. wait() makes the call right here instead, without its 60000 ms delay.
        future.wait();
        pendingDoneInside = future.isDone();
        // Written after the wait, so "pending" before "waiter" proves that the call ran inside
        // wait().
        pending.journal.add("waiter");
    }
    Step pending;
    bool pendingDoneInside = false;
};

} // namespace

TEST(RunLoop, WaitingOnAPendingCallFromTheLoopThreadRunsItAtOnce)
{
    Journal journal;
    Waiter waiter(journal);
    // The limit of 10 seconds is shorter than the pending call's delay of 60, so the test fails
    // with a timeout if the call is not brought forward.
    runLoop().executeAfter(makeCallback(&waiter, &Waiter::run), 0).waitFor(patience);
    EXPECT_TRUE(waiter.pendingDoneInside);
    EXPECT_TRUE(waiter.pending.onLoopThread);
    EXPECT_EQ(journal.snapshot(), (std::vector<std::string>{"pending", "waiter"}));
}
