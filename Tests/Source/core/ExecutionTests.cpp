// Moving work between threads: main-thread performs, tracking mode, waiting, background
// queue, foreground deferral and tokens.

#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/LifeCycle.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/OperationQueue.h"
#include "Platform/Foundation/RunLoop.h"
#include "Source/core/OVDestroyOnMainThreadProxy.h"
#include "Source/core/OVExecution.h"
#include "Source/core/OVTokenGenerator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

namespace {

// Starts each test with the token counter at its beginning and no deferred blocks, which the exact
// token numbers below depend on. The deferral state is cleared afterwards as well.
class ExecutionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        OVTokenGenerator::resetForTesting();
        ovResetForegroundDeferralForTesting();
    }
    void TearDown() override { ovResetForegroundDeferralForTesting(); }
    fnd::RunLoop& main = fnd::RunLoop::main();
};

TEST_F(ExecutionTest, MainThreadBlocksRunLaterInOrderAndWaitRunsInline)
{
    std::vector<int> order;
    ovPerformBlockOnMainThread([&] { order.push_back(1); });
    // The second argument lets the block run during tracking too, the third makes the caller wait.
    // Neither setting of the first lets a block overtake one queued earlier.
    ovPerformBlockOnMainThread([&] { order.push_back(2); }, true, false);
    EXPECT_TRUE(order.empty()) << "never inline without waiting";

    // A wait on the main thread cannot go through the queue, since the loop that would run the
    // block is the one waiting. The block therefore runs directly, ahead of the two already
    // queued.
    ovPerformBlockOnMainThread([&] { order.push_back(0); }, false, true);
    EXPECT_EQ(order, (std::vector<int>{0})) << "waiting on the main thread runs at once";

    main.runUntil([&] { return order.size() == 3; }, 2);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
}

TEST_F(ExecutionTest, WaitingFromAnotherThreadBlocksUntilTheMainLoopRanTheBlock)
{
    std::atomic<bool> ran{false}, returned{false}, sawRunBeforeReturn{false};
    std::thread worker([&] {
        ovPerformBlockOnMainThread([&] { ran = true; }, false, true);
        // Read directly after the call returns, so true means that the wait lasted until the block
        // had run.
        sawRunBeforeReturn = ran.load();
        returned = true;
    });
    // The loop must turn before the join: the worker is waiting for a block that only this thread
    // can run, and joining first would leave both waiting for good.
    main.runUntil([&] { return returned.load(); }, 5);
    worker.join();
    EXPECT_TRUE(sawRunBeforeReturn);
}

// What a block sent from another thread holds is let go of on the main thread, after it ran,
// whichever thread lets go of the block's holder last (the waiting sender, most of the time).
TEST_F(ExecutionTest, WhatABlockFromAnotherThreadHoldsEndsOnTheMainThread)
{
    struct Counts {
        std::atomic<int> ended{0}, endedOffMain{0};
    } counts;
    struct Held {
        explicit Held(Counts& c) : counts(c) {}
        ~Held()
        {
            // The off-main count is raised before the total, so once the main thread sees all
            // blocks ended, no late off-main release can be missing from the check.
            if (!fnd::RunLoop::isMainThread()) ++counts.endedOffMain;
            ++counts.ended;
        }
        Counts& counts;
    };
    constexpr int kBlocks = 50;
    std::thread worker([&] {
        for (int i = 0; i < kBlocks; ++i) {
            // Moved into the block below, so that releasing the block is what destroys the object;
            // a copy kept here would end on the worker instead.
            auto held = std::make_shared<Held>(counts);
            // Half of them waited for, half not; the block holds the only reference.
            ovPerformBlockOnMainThread([held = std::move(held)] { (void)held; }, false, i % 2 == 0);
        }
    });
    EXPECT_TRUE(main.runUntil([&] { return counts.ended.load() == kBlocks; }, 30));
    worker.join();
    EXPECT_EQ(counts.endedOffMain.load(), 0);
}

TEST_F(ExecutionTest, BlocksWithoutTrackingWaitForTheDragToEnd)
{
    int tracked = 0, untracked = 0;
    static int requester;
    main.pushMode(fnd::kTrackingRunLoopMode, &requester);
    ovPerformBlockOnMainThread([&] { ++untracked; }, false, false);
    ovPerformBlockOnMainThread([&] { ++tracked; }, true, false);
    // The tracked block was queued second, so its running shows that the loop has already passed
    // over the untracked one. The extra turn after it gives that one another chance to run
    // wrongly.
    main.runUntil([&] { return tracked == 1; }, 2);
    main.runPending();
    EXPECT_EQ(untracked, 0);
    main.popMode(fnd::kTrackingRunLoopMode, &requester);
    main.runUntil([&] { return untracked == 1; }, 2);
    EXPECT_EQ(untracked, 1);
}

TEST_F(ExecutionTest, DelayedBlocksFollowTheClockAndStartCountingOnMain)
{
    // With a manual clock time moves only by advance(), so the delays need no real waiting: 1.9 is
    // short of 2.0, and 0.2 more passes it.
    fnd::Clock::installManual();
    int fired = 0;
    ovPerformBlockAfterDelay([&] { ++fired; }, 2.0f);
    fnd::Clock::manual()->advance(1.9);
    EXPECT_EQ(fired, 0);
    fnd::Clock::manual()->advance(0.2);
    EXPECT_EQ(fired, 1);

    // Joined at once, so the request is already queued on the main loop, but its delay has not
    // begun. It starts at runPending(), after which 0.9 is too little and 1.1 is enough.
    std::thread([&] { ovPerformBlockAfterDelay([&] { ++fired; }, 1.0f); }).join();
    EXPECT_EQ(fired, 1);
    main.runPending();  // the hop to main; the delay counts from here
    fnd::Clock::manual()->advance(0.9);
    EXPECT_EQ(fired, 1);
    fnd::Clock::manual()->advance(0.2);
    EXPECT_EQ(fired, 2);
}

// Whichever aid hands a block to the main thread, the block runs at the highest thread priority,
// whatever the main thread ran at before; a background block runs at the background queue's own.
TEST_F(ExecutionTest, MainThreadBlocksRunAtTheHighestPriority)
{
    // Each entry hands over the block in a different way. The thread lambdas may capture it by
    // reference because they are joined before the entry returns.
    struct Case {
        const char* what;
        std::function<void(OVBlock)> perform;
        double expected;
    } cases[] = {
        {"on a later turn", [](OVBlock b) { ovPerformBlockOnMainThread(std::move(b)); }, 1.0},
        {"on a later turn, not while tracking",
         [](OVBlock b) { ovPerformBlockOnMainThread(std::move(b), false, false); }, 1.0},
        {"waiting, asked on the main thread", [](OVBlock b) { ovPerformBlockOnMainThread(std::move(b), true, true); },
         1.0},
        {"sent from another thread",
         [](OVBlock b) { std::thread([&] { ovPerformBlockOnMainThread(std::move(b)); }).join(); }, 1.0},
        {"after a delay", [](OVBlock b) { ovPerformBlockAfterDelay(std::move(b), 0.01f); }, 1.0},
        {"after a delay asked from another thread",
         [](OVBlock b) { std::thread([&] { ovPerformBlockAfterDelay(std::move(b), 0.01f, true); }).join(); }, 1.0},
        {"in the background", [](OVBlock b) { ovPerformBlockInBackground(std::move(b)); }, 0.3},
    };
    for (const auto& c : cases) {
        // A value that differs from both expected ones, so a block that merely kept the main
        // thread's priority would be noticed.
        fnd::setCurrentThreadPriority(0.25);
        // A priority is never negative here, so -1 means that the block has not run yet.
        std::atomic<double> seen{-1};
        c.perform([&seen] { seen = fnd::currentThreadPriority(); });
        ASSERT_TRUE(main.runUntil([&] { return seen.load() >= 0; }, 10)) << c.what;
        EXPECT_EQ(seen.load(), c.expected) << c.what;
    }
    // Takes the main thread off the 0.25 set in the loop, as the priority would otherwise carry
    // over into later tests.
    fnd::setCurrentThreadPriority(0.5);
}

TEST_F(ExecutionTest, BackgroundBlocksRunOffMainAtMostFourAtATime)
{
    std::atomic<int> running{0}, peak{0}, done{0};
    std::atomic<bool> onMain{false};
    for (int i = 0; i < 12; ++i) {
        ovPerformBlockInBackground([&] {
            if (fnd::RunLoop::isMainThread()) onMain = true;
            int now = ++running;
            int p = peak.load();
            // Raises the peak without a lock. A failed exchange reloads p with the current peak,
            // so the loop ends either when this count is stored or when another thread has stored
            // one at least as high.
            while (now > p && !peak.compare_exchange_weak(p, now)) {}
            // Holds the block open for a moment so that blocks overlap; without it they could
            // finish one by one and the limit would hardly be tested.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            --running;
            ++done;
        });
    }
    main.runUntil([&] { return done == 12; }, 10);
    EXPECT_EQ(done, 12);
    // Only an upper bound: how many really overlap depends on the scheduler.
    EXPECT_LE(peak, 4);
    EXPECT_FALSE(onMain);
}

TEST_F(ExecutionTest, BackgroundBlockCapturesAreFreedOnMain)
{
    struct Probe {
        std::atomic<bool>* freedOnMain;
        std::atomic<bool>* freed;
        ~Probe()
        {
            *freedOnMain = fnd::RunLoop::isMainThread();
            *freed = true;
        }
    };
    std::atomic<bool> freedOnMain{false}, freed{false};
    {
        auto probe = std::make_shared<Probe>(Probe{&freedOnMain, &freed});
        ovPerformBlockInBackground([probe] {});
    }
    main.runUntil([&] { return freed.load(); }, 5);
    EXPECT_TRUE(freed);
    EXPECT_TRUE(freedOnMain);
}

TEST_F(ExecutionTest, ForegroundDeferralAndSharedTokens)
{
    // Needed before the notifications below, which are what move the deferral between background
    // and foreground.
    ovInstallForegroundDeferral();
    int ran = 0;
    // Token 0 means that nothing was stored and there is nothing to cancel. The immediate run uses
    // up no number either, as the next token is still 1.
    EXPECT_EQ(ovPerformWhenAppIsInForeground([&] { ++ran; }), 0);
    EXPECT_EQ(ran, 1) << "in the foreground the block runs before the call returns";

    EXPECT_EQ(OVTokenGenerator::nextToken(), 1) << "tokens start at 1";

    fnd::NotificationCenter::defaultCenter().post(fnd::kApplicationDidEnterBackgroundNotification);
    // The amounts differ so that the total tells which blocks ran: 1 + 10 = 11 means that the kept
    // one ran once and the cancelled one did not.
    OVToken kept = ovPerformWhenAppIsInForeground([&] { ran += 10; });
    OVToken cancelled = ovPerformWhenAppIsInForeground([&] { ran += 100; });
    EXPECT_EQ(kept, 2) << "deferral tokens come from the same counter";
    EXPECT_EQ(cancelled, 3);
    ovCancelPerformWhenAppIsInForeground(cancelled);
    ovCancelPerformWhenAppIsInForeground(0);
    EXPECT_EQ(ran, 1);

    fnd::NotificationCenter::defaultCenter().post(fnd::kApplicationWillEnterForegroundNotification);
    EXPECT_EQ(ran, 11);
    ovCancelPerformWhenAppIsInForeground(kept);  // stale now: nothing happens
    // A second trip through the background: had the kept block still been stored, the total would
    // now be 21.
    fnd::NotificationCenter::defaultCenter().post(fnd::kApplicationDidEnterBackgroundNotification);
    fnd::NotificationCenter::defaultCenter().post(fnd::kApplicationWillEnterForegroundNotification);
    EXPECT_EQ(ran, 11) << "each stored block runs exactly once";
}

TEST_F(ExecutionTest, ProxyFreedOffMainFreesItsDelegateOnMainAfterwards)
{
    struct Delegate {
        std::atomic<int>* state;  // 1 = freed on main, 2 = freed elsewhere
        int value = 7;
        ~Delegate() { *state = fnd::RunLoop::isMainThread() ? 1 : 2; }
    };
    std::atomic<int> state{0};
    auto delegate = std::make_shared<Delegate>();
    delegate->state = &state;
    // The delegate is moved in, leaving the proxy with the only reference; one held here would
    // keep it alive past the proxy.
    auto proxy = std::make_unique<OVDestroyOnMainThreadProxy<Delegate>>(std::move(delegate));
    EXPECT_EQ((*proxy)->value, 7) << "messages reach the delegate";
    // The proxy is destroyed on the other thread, and the join makes sure of that before the
    // check. The delegate's release waits for the main loop, which has not turned yet, so the
    // state is still 0.
    std::thread([p = std::move(proxy)]() mutable { p.reset(); }).join();
    EXPECT_EQ(state, 0) << "the proxy is gone, the delegate not yet";
    main.runUntil([&] { return state != 0; }, 2);
    EXPECT_EQ(state, 1);
}

}  // namespace
