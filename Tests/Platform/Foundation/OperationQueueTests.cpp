/*
 * Checks the width, order, priority, cancelling and suspension of operation queues, both those
 * with worker threads and the main queue. To make the timing predictable, tests either suspend a
 * queue while filling it or hold its operations inside a Gate, then let them go and wait for the
 * queue to finish before reading what the blocks recorded. Operations on the main queue run only
 * when the test itself drives the main loop. Blocks capture the tests' local variables by
 * reference, so those waits also keep the blocks from outliving what they use.
 */
#include "Tests/Platform/Foundation/MainLoopFixture.h"

#include "Platform/Foundation/OperationQueue.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

using namespace fnd;

namespace {

class OperationQueueTest : public fnd::test::MainLoopTest {};

// Lets a test hold operations inside main() and release them one at a time.
class Gate {
public:
    // Blocks until a permit is available and uses it up. Permits are counted, so a release() that
    // comes before the operation arrives is not lost. The peak is updated under the same lock as
    // the count, so no overlap is missed.
    void enter()
    {
        std::unique_lock<std::mutex> lock(m_);
        ++inside_;
        ++entered_;
        peak_ = std::max(peak_, inside_);
        cv_.notify_all();
        cv_.wait(lock, [&] { return permits_ > 0; });
        --permits_;
        --inside_;
        cv_.notify_all();
    }
    void release(int n = 1)
    {
        std::lock_guard<std::mutex> lock(m_);
        permits_ += n;
        cv_.notify_all();
    }
    // Waits on the running total of entries, which never falls, so an operation that has already
    // come and gone still counts.
    void waitEntered(int n)
    {
        std::unique_lock<std::mutex> lock(m_);
        cv_.wait(lock, [&] { return entered_ >= n; });
    }
    int inside() { std::lock_guard<std::mutex> l(m_); return inside_; }
    int entered() { std::lock_guard<std::mutex> l(m_); return entered_; }
    int peak() { std::lock_guard<std::mutex> l(m_); return peak_; }

private:
    std::mutex m_;
    std::condition_variable cv_;
    int inside_ = 0, entered_ = 0, peak_ = 0, permits_ = 0;
};

TEST_F(OperationQueueTest, NeverRunsMoreThanItsWidthAtOnce)
{
    constexpr int kWidth = 2, kOps = 7;
    OperationQueue queue("width", kWidth);
    Gate gate;
    for (int i = 0; i < kOps; ++i) queue.addOperationWithBlock([&] { gate.enter(); });

    for (int finished = 0; finished < kOps; ++finished) {
        // With width 2 and 7 operations, 2 have entered before any release, 3 after the first and
        // all 7 after the fifth. From then on the minimum keeps the loop from waiting for an
        // eighth.
        const int expected = std::min(finished + kWidth, kOps);
        gate.waitEntered(expected);
        EXPECT_EQ(gate.entered(), expected);
        EXPECT_LE(gate.inside(), kWidth);
        // One permit lets exactly one held operation leave, which frees one place in the queue for
        // the next.
        gate.release();
    }
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(gate.peak(), kWidth);
    EXPECT_EQ(queue.operationCount(), 0u);
}

TEST_F(OperationQueueTest, StartsInTheOrderAddedAndListsWaitingOperationsInOrder)
{
    OperationQueue queue("serial", 1);
    // Suspended while filling, so nothing starts early and the list of waiting operations can be
    // compared with the whole set added.
    queue.setSuspended(true);
    std::vector<int> order;
    std::vector<std::shared_ptr<Operation>> added;
    for (int i = 0; i < 5; ++i) added.push_back(queue.addOperationWithBlock([&order, i] { order.push_back(i); }));
    EXPECT_EQ(queue.operations(), added);
    EXPECT_TRUE(order.empty());

    queue.setSuspended(false);
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_TRUE(queue.operations().empty());
}

TEST_F(OperationQueueTest, HigherQueuePriorityStartsFirst)
{
    OperationQueue queue("prio", 1);
    queue.setSuspended(true);
    std::vector<std::string> order;
    auto add = [&](const char* name, int priority) {
        // The priority is set before the operation is handed to the queue. Equal priorities keep
        // the order they were added in, so "normal" comes before "normal2".
        auto op = BlockOperation::make([&order, name] { order.push_back(name); });
        op->setQueuePriority(priority);
        queue.addOperation(op);
    };
    add("normal", Operation::Normal);
    add("low", Operation::Low);
    add("high", Operation::VeryHigh);
    add("normal2", Operation::Normal);
    queue.setSuspended(false);
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(order, (std::vector<std::string>{"high", "normal", "normal2", "low"}));
}

TEST_F(OperationQueueTest, CancelledBeforeStartSkipsMainButFinishesAndCompletes)
{
    OperationQueue queue("cancel", 1);
    queue.setSuspended(true);
    std::atomic<bool> firstRan{false}, secondRan{false}, secondCompleted{false};
    auto first = queue.addOperationWithBlock([&] { firstRan = true; });
    auto second = BlockOperation::make([&] { secondRan = true; });
    second->setCompletionBlock([&] { secondCompleted = true; });
    queue.addOperation(second);
    // The queue is still suspended, so the cancel is certain to come before the start. A cancelled
    // operation still has to reach the finished state, or the waits below would never return.
    second->cancel();
    queue.setSuspended(false);
    second->waitUntilFinished();
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_TRUE(firstRan);
    EXPECT_FALSE(secondRan);
    EXPECT_TRUE(second->isCancelled());
    EXPECT_TRUE(second->isFinished());
    EXPECT_TRUE(secondCompleted);
}

TEST_F(OperationQueueTest, CancelAllLeavesTheRunningOneToFinish)
{
    OperationQueue queue("cancelAll", 1);
    Gate gate;
    std::atomic<int> ran{0};
    auto running = queue.addOperationWithBlock([&] {
        gate.enter();
        ++ran;
    });
    for (int i = 0; i < 3; ++i) queue.addOperationWithBlock([&] { ++ran; });
    // Makes sure the first operation is already running before the cancel. The width of 1 keeps
    // the other three waiting behind it, so only the first one adds to the count.
    gate.waitEntered(1);
    queue.cancelAllOperations();
    EXPECT_TRUE(running->isCancelled());  // it can look and stop early; here it goes on
    gate.release();
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(ran, 1);
}

TEST_F(OperationQueueTest, OperationRunsWithItsThreadPriorityHint)
{
    OperationQueue queue("priority", 1);
    // Made without a block, then given one that reads the priority from inside the running
    // operation, where the hint applies.
    auto op = BlockOperation::make(nullptr);
    double seen = 0;
    op->addExecutionBlock([&] { seen = currentThreadPriority(); });
    op->setThreadPriority(0.3);
    queue.addOperation(op);
    op->waitUntilFinished();
    EXPECT_DOUBLE_EQ(seen, 0.3);
}

TEST_F(OperationQueueTest, MainQueueRunsOnTheMainLoopInCommonModes)
{
    auto main = OperationQueue::main();
    int requester = 0;
    std::vector<int> order;
    std::atomic<bool> onMain{true};
    std::thread worker([&] {
        for (int i = 0; i < 3; ++i)
            main->addOperationWithBlock([&, i] {
                // Starts true and is combined with each result, so a single run off the main
                // thread turns it false for good.
                onMain = onMain && RunLoop::isMainThread();
                order.push_back(i);
            });
    });
    worker.join();
    EXPECT_TRUE(order.empty());
    EXPECT_EQ(main->operationCount(), 3u);

    RunLoop::main().pushMode(kTrackingRunLoopMode, &requester);  // common modes include tracking
    // The operations need the main thread, which is the one waiting here, so the wait has to run
    // the loop itself. It does so while the tracking mode is pushed.
    main->waitUntilAllOperationsAreFinished();
    RunLoop::main().popMode(kTrackingRunLoopMode, &requester);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
    EXPECT_TRUE(onMain);
}

TEST_F(OperationQueueTest, MainQueueSuspensionHoldsOperationsBack)
{
    auto main = OperationQueue::main();
    bool ran = false;
    main->setSuspended(true);
    main->addOperationWithBlock([&] { ran = true; });
    RunLoop::main().runPending();
    EXPECT_FALSE(ran);
    main->setSuspended(false);
    // Resuming is enough to make the held operation run on the next pass; it is not added again.
    RunLoop::main().runPending();
    EXPECT_TRUE(ran);
}

}  // namespace

// Waiting for the queue to empty before adding the next operation leaves the worker idle in
// between, so equal thread ids show that it was kept and reused. The waits also mean the vector
// needs no lock.
TEST(OperationQueueLingerTest, AnIdleWorkerTakesTheNextOperation)
{
    fnd::OperationQueue queue("linger", 1);
    std::vector<std::thread::id> threads;
    for (int i = 0; i < 3; ++i) {
        queue.addOperationWithBlock([&threads] { threads.push_back(std::this_thread::get_id()); });
        queue.waitUntilAllOperationsAreFinished();
    }
    // An assertion that ends the test on failure, so the indexing below cannot go past the end.
    ASSERT_EQ(3u, threads.size());
    EXPECT_EQ(threads[0], threads[1]);
    EXPECT_EQ(threads[0], threads[2]);
}
