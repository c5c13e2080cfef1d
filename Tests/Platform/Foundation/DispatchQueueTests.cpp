/*
 * Exercises dispatch queues through their visible effects: block order, overlap, current-queue
 * answers, thread and time. Blocks go in through async, sync or after and write what they see into
 * the test's locals, captured by reference. The test thread, which the main queue counts as its
 * own, therefore waits with a sync, a future or a run of the main loop before it reads the
 * results, and those locals must outlive the blocks. Misuse that would hang a serial queue is
 * checked as a process death.
 */
#include "Tests/Platform/Foundation/MainLoopFixture.h"

#include "Platform/Foundation/DispatchQueue.h"

#include <atomic>
#include <future>
#include <stdexcept>
#include <thread>

using namespace fnd;

namespace {

class DispatchQueueTest : public fnd::test::MainLoopTest {};

TEST_F(DispatchQueueTest, SerialQueueRunsOneBlockAtATimeInOrder)
{
    auto queue = DispatchQueue::serial("sharedDataStoreAsyncQueue");
    EXPECT_EQ(queue->label(), "sharedDataStoreAsyncQueue");
    // A plain vector with no lock: the queue running one block at a time is what keeps the pushes
    // apart.
    std::vector<int> order;
    std::atomic<int> inside{0}, peak{0};
    // Posted from several threads at once; each thread's blocks keep their order.
    std::vector<std::thread> posters;
    for (int t = 0; t < 4; ++t)
        posters.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i)
                queue->async([&, t, i] {
                    // The increment yields the number of blocks now inside, this one included, so
                    // two overlapping blocks would make it 2.
                    peak = std::max(peak.load(), ++inside);
                    // Packs poster and position into one number: t = 2, i = 7 gives 2007, and
                    // below / 1000 gives back 2 and % 1000 gives 7. This holds while i stays under
                    // 1000.
                    order.push_back(t * 1000 + i);
                    --inside;
                });
        });
    // Joining comes first so that all 200 blocks are queued before the sync goes in behind them.
    for (auto& p : posters) p.join();
    queue->sync([] {});  // after everything queued before it
    ASSERT_EQ(order.size(), 200u);
    EXPECT_EQ(peak, 1);
    // Starts at -1 so that position 0 passes the strict comparison. How the four posters
    // interleave is left open.
    int last[4] = {-1, -1, -1, -1};
    for (int v : order) {
        EXPECT_GT(v % 1000, last[v / 1000]);
        last[v / 1000] = v % 1000;
    }
}

TEST_F(DispatchQueueTest, SyncWaitsForEarlierBlocksAndPassesExceptionsBack)
{
    auto queue = DispatchQueue::serial("db");
    std::vector<int> order;
    queue->async([&] { order.push_back(1); });
    queue->sync([&] { order.push_back(2); });
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    EXPECT_THROW(queue->sync([] { throw std::runtime_error("disk full"); }), std::runtime_error);
    queue->sync([&] { order.push_back(3); });  // the queue goes on after a failed block
    EXPECT_EQ(order.size(), 3u);
}

TEST_F(DispatchQueueTest, IsCurrentInsideItsBlocksAndThoseOfQueuesTargetingIt)
{
    auto outer = DispatchQueue::serial("outer", nullptr);
    auto inner = DispatchQueue::serial("inner", outer);
    // Each flag starts at the opposite of the expected answer, so a block that did not run fails
    // the test.
    bool innerCurrent = false, outerCurrentFromInner = false, innerCurrentFromOuter = true;
    inner->sync([&] {
        innerCurrent = inner->isCurrent();
        outerCurrentFromInner = outer->isCurrent();
    });
    outer->sync([&] { innerCurrentFromOuter = inner->isCurrent(); });
    EXPECT_TRUE(innerCurrent);
    EXPECT_TRUE(outerCurrentFromInner);
    EXPECT_FALSE(innerCurrentFromOuter);
    EXPECT_FALSE(outer->isCurrent());
}

TEST_F(DispatchQueueTest, TargetedQueuesShareOneSerialOrder)
{
    auto target = DispatchQueue::serial("videoOutputQueue", nullptr);
    auto a = DispatchQueue::serial("a", target), b = DispatchQueue::serial("b", target);
    std::atomic<int> inside{0}, peak{0};
    auto work = [&] {
        peak = std::max(peak.load(), ++inside);
        // Giving up the thread while counted as inside makes an overlap between the two queues
        // likelier to show.
        std::this_thread::yield();
        --inside;
    };
    for (int i = 0; i < 50; ++i) {
        a->async(work);
        b->async(work);
    }
    // Each sync waits for its own queue's blocks, so both are needed before the peak is read.
    a->sync([] {});
    b->sync([] {});
    EXPECT_EQ(peak, 1);
}

using DispatchQueueDeathTest = DispatchQueueTest;

TEST_F(DispatchQueueDeathTest, SyncOnTheCurrentSerialQueueIsAFault)
{
    // This style runs the test binary afresh for the dying statement, since a bare fork would keep
    // just the forking thread.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            auto queue = DispatchQueue::serial("reentered");
            queue->sync([&] { queue->sync([] {}); });
        },
        "reentered");
    // A block on the inner queue also occupies its target, so the sync on the target could never
    // start. The message must name the target.
    EXPECT_DEATH(
        {
            auto outer = DispatchQueue::serial("outerQueue");
            auto inner = DispatchQueue::serial("innerQueue", outer);
            inner->sync([&] { outer->sync([] {}); });
        },
        "outerQueue");
    EXPECT_DEATH(DispatchQueue::main().sync([] {}), "main");
}

TEST_F(DispatchQueueTest, MainQueueIsTheMainLoopInCommonModes)
{
    auto& main = DispatchQueue::main();
    EXPECT_TRUE(main.isCurrent());
    int requester = 0;
    std::vector<std::string> log;
    main.async([&] { log.push_back("async"); });
    EXPECT_TRUE(log.empty());  // never inline
    RunLoop::main().pushMode(kTrackingRunLoopMode, &requester);
    RunLoop::main().runPending();
    EXPECT_EQ(log, (std::vector<std::string>{"async"}));

    std::atomic<bool> done{false};
    std::thread worker([&] {
        main.sync([&] { log.push_back("sync"); });
        done = true;
    });
    // The worker's sync waits for the main loop, so the loop has to run before the join; joining
    // first would block both threads.
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return done.load(); }));
    worker.join();
    RunLoop::main().popMode(kTrackingRunLoopMode, &requester);
    EXPECT_EQ(log, (std::vector<std::string>{"async", "sync"}));
}

TEST_F(DispatchQueueTest, AfterWaitsForTheClock)
{
    ManualClock& clock = Clock::installManual();
    bool mainRan = false;
    std::promise<bool> serialRan;
    auto queue = DispatchQueue::serial("timed");
    DispatchQueue::main().after(1.0, [&] { mainRan = true; });
    queue->after(1.0, [&] { serialRan.set_value(queue->isCurrent()); });
    clock.advance(0.5);
    EXPECT_FALSE(mainRan);
    clock.advance(0.5);
    // Read straight after the advance, with no run of the loop between: advancing the clock itself
    // runs main blocks that have come due.
    EXPECT_TRUE(mainRan);
    auto future = serialRan.get_future();
    // The limit is real time, apart from the manual clock, because the serial block may still be
    // finishing on another thread.
    ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_TRUE(future.get());
}

TEST_F(DispatchQueueTest, GlobalQueuesRunConcurrentlyAndSyncRunsOnTheCaller)
{
    auto& high = DispatchQueue::global(DispatchQueue::kPriorityHigh);
    EXPECT_FALSE(high.isSerial());
    EXPECT_NE(&high, &DispatchQueue::global(DispatchQueue::kPriorityBackground));
    // Two blocks that wait for each other finish only when they run at the same time.
    std::promise<void> first, second;
    std::promise<void> bothDone;
    std::atomic<int> done{0};
    high.async([&] {
        first.set_value();
        second.get_future().wait();
        // Whichever block finishes second sees 2 and sets the promise, which may be set just once.
        if (++done == 2) bothDone.set_value();
    });
    high.async([&] {
        second.set_value();
        first.get_future().wait();
        if (++done == 2) bothDone.set_value();
    });
    EXPECT_EQ(bothDone.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);

    std::thread::id ranOn;
    high.sync([&] { ranOn = std::this_thread::get_id(); });
    EXPECT_EQ(ranOn, std::this_thread::get_id());
}

}  // namespace
