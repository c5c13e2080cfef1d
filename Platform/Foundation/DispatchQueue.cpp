/*
 * Runs blocks on pools of worker threads, on serial queues layered over them, and on the main run
 * loop. A serial queue owns no thread: it puts one drain at a time on its target, and that drain
 * empties the list in order. Delayed blocks for queues other than main wait on one shared timer
 * thread and are then submitted through async. A thread-local stack of the queues being run lets
 * sync detect a wait that could never end. The mutex in a queue's state guards its list and
 * counters and is released before a block runs.
 */
#include "Platform/Foundation/DispatchQueue.h"

#include "Platform/Foundation/Processors.h"
#include "Platform/Foundation/RunLoop.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <exception>
#include <future>
#include <mutex>
#include <chrono>
#include <thread>
#include <vector>

namespace fnd {

namespace detail {
// The mutex guards every other member. A worker that has just started, or is between two blocks,
// counts in workers but in neither busy nor idle.
struct DispatchQueueState {
    std::mutex mutex;
    std::deque<std::function<void()>> blocks;
    bool draining = false;  // serial: a drain is queued on the target or running
    int workers = 0;        // global: threads alive
    int busy = 0;           // global: threads running a block
    int idle = 0;           // global: threads waiting for a block
    std::condition_variable workCv;
};
}  // namespace detail

namespace {
// The queues whose blocks the calling thread is running, innermost last.
thread_local std::vector<const DispatchQueue*> tCurrentQueues;

// Scopes nest: a worker draining a serial queue has the global queue below and the serial one on
// top. The destructor pops even when the block throws, as it may in sync on a global queue.
struct CurrentScope {
    explicit CurrentScope(const DispatchQueue* q) { tCurrentQueues.push_back(q); }
    ~CurrentScope() { tCurrentQueues.pop_back(); }
};

[[noreturn]] void syncDeadlockFault(const std::string& label)
{
    std::fprintf(stderr, "DispatchQueue \"%s\": sync called from a block running on that queue would deadlock\n",
                 label.c_str());
    std::fflush(stderr);
    std::abort();
}

// How long an idle worker waits for more work before its thread ends.
constexpr std::chrono::seconds kWorkerLinger{30};

// The limit applies to each global queue separately: 2 processors give 4 threads, 8 give 8.
int globalWidth() { return int(std::max(4u, processorCount())); }

// A thread whose run loop fires the delayed blocks of the non-main queues.
RunLoop& timerLoop()
{
    // The static starts the thread once; the first caller waits on the future until the new thread
    // has handed out its loop.
    static RunLoop* loop = [] {
        std::promise<RunLoop*> ready;
        auto future = ready.get_future();
        std::thread([&ready] {
            RunLoop& l = RunLoop::current();
            ready.set_value(&l);
            l.run();
        }).detach();
        return future.get();
    }();
    return *loop;
}

// Runs a block, keeping what it throws for the caller of sync.
std::function<void()> capturing(std::function<void()> block, std::exception_ptr& error)
{
    // The error is held by reference, so the variable must outlive the run; sync ensures that by
    // waiting. Uncaught, the exception would leave a worker's thread function and end the process.
    return [block = std::move(block), &error] {
        try {
            block();
        } catch (...) {
            error = std::current_exception();
        }
    };
}
}  // namespace

DispatchQueue::DispatchQueue(Kind kind, std::string label, std::shared_ptr<DispatchQueue> target)
    : kind_(kind), label_(std::move(label)), state_(std::make_unique<detail::DispatchQueueState>())
{
    if (kind_ == Kind::Serial) {
        targetKeep_ = std::move(target);
        // Global queues are never freed, so a raw pointer is enough for them; only a serial target
        // needs targetKeep_.
        target_ = targetKeep_ ? targetKeep_.get() : &global(kPriorityDefault);
    }
}

DispatchQueue::~DispatchQueue() = default;

std::shared_ptr<DispatchQueue> DispatchQueue::serial(std::string label, std::shared_ptr<DispatchQueue> target)
{
    return std::shared_ptr<DispatchQueue>(new DispatchQueue(Kind::Serial, std::move(label), std::move(target)));
}

DispatchQueue& DispatchQueue::main()
{
    static DispatchQueue* queue = new DispatchQueue(Kind::Main, "main", nullptr);
    return *queue;
}

DispatchQueue& DispatchQueue::global(int priority)
{
    // Never freed: their workers may outlive every caller.
    static DispatchQueue* high = new DispatchQueue(Kind::Global, "global.high", nullptr);
    static DispatchQueue* normal = new DispatchQueue(Kind::Global, "global.default", nullptr);
    static DispatchQueue* low = new DispatchQueue(Kind::Global, "global.low", nullptr);
    static DispatchQueue* background = new DispatchQueue(Kind::Global, "global.background", nullptr);
    // Background must be tested before low, because its value also satisfies the low test. Values
    // in between fall to the default: 1 and -1 both give the normal queue.
    if (priority >= kPriorityHigh) return *high;
    if (priority <= kPriorityBackground) return *background;
    if (priority <= kPriorityLow) return *low;
    return *normal;
}

const std::string& DispatchQueue::label() const { return label_; }

bool DispatchQueue::isSerial() const { return kind_ != Kind::Global; }

bool DispatchQueue::isCurrent() const
{
    // Main-queue blocks are run by the run loop without a CurrentScope, so the thread itself is
    // the test.
    if (kind_ == Kind::Main) return RunLoop::isMainThread();
    return std::find(tCurrentQueues.begin(), tCurrentQueues.end(), this) != tCurrentQueues.end();
}

bool DispatchQueue::runsOnCurrentThread() const
{
    // Follows the chain of targets. If A targets B, a block of B calling A.sync finds B current:
    // A's drain could start only after that block returns. The walk stops at a global queue, whose
    // other workers can still make progress.
    for (const DispatchQueue* q = this; q && q->kind_ != Kind::Global; q = q->target_)
        if (q->isCurrent()) return true;
    return false;
}

void DispatchQueue::async(std::function<void()> block)
{
    if (!block) return;
    switch (kind_) {
    case Kind::Main:
        RunLoop::main().perform(std::move(block), {kCommonRunLoopModes});
        return;
    case Kind::Global: {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->blocks.push_back(std::move(block));
        const int waiting = int(state_->blocks.size());
        if (state_->idle > 0) {
            state_->workCv.notify_one();
        }
        // Workers minus busy are the threads free to take a block. With 3 workers, 2 busy and 2
        // blocks waiting, 1 < 2 starts a fourth; with 1 block waiting, none is started.
        if (state_->workers < globalWidth() && state_->workers - state_->busy < waiting) {
            ++state_->workers;
            std::thread([this] {
                for (;;) {
                    std::function<void()> next;
                    {
                        std::unique_lock<std::mutex> lock(state_->mutex);
                        if (state_->blocks.empty()) {
                            // Linger for the next block rather than start a thread for it.
                            ++state_->idle;
                            // False means the list was still empty at the timeout. The lock is
                            // held from that check until the count drops, so a concurrent async
                            // either finds this worker waiting or sees the lower count and can
                            // start another.
                            const bool woken = state_->workCv.wait_for(lock, kWorkerLinger,
                                                                       [this] { return !state_->blocks.empty(); });
                            --state_->idle;
                            if (!woken) {
                                --state_->workers;
                                return;
                            }
                        }
                        next = std::move(state_->blocks.front());
                        state_->blocks.pop_front();
                        // Raised under the same lock as the pop, so the growth test never sees a
                        // block taken by a thread that still counts as free.
                        ++state_->busy;
                    }
                    {
                        CurrentScope scope(this);
                        next();
                    }
                    // Declared after next, so it unlocks before the finished block is destroyed: a
                    // captured object's destructor may call async on this queue without locking
                    // the mutex twice.
                    std::lock_guard<std::mutex> lock(state_->mutex);
                    --state_->busy;
                }
            }).detach();
        }
        return;
    }
    case Kind::Serial: {
        bool startDrain = false;
        {
            std::lock_guard<std::mutex> lock(state_->mutex);
            state_->blocks.push_back(std::move(block));
            // The push and the flag change share one lock, and drain clears the flag under it only
            // when the list is empty. A new block is therefore either picked up by the current
            // drain or starts another; none is left stranded, and two drains never overlap.
            startDrain = !state_->draining;
            state_->draining = true;
        }
        // The captured reference keeps the queue alive until its drain has finished, even if its
        // owners drop it meanwhile.
        if (startDrain) target_->async([self = shared_from_this()] { self->drain(); });
        return;
    }
    }
}

// Stays on the target until the list is empty, including blocks added while it runs. Other queues
// on the same serial target wait that long.
void DispatchQueue::drain()
{
    CurrentScope scope(this);
    for (;;) {
        std::function<void()> next;
        {
            std::lock_guard<std::mutex> lock(state_->mutex);
            if (state_->blocks.empty()) {
                state_->draining = false;
                return;
            }
            next = std::move(state_->blocks.front());
            state_->blocks.pop_front();
        }
        next();
    }
}

void DispatchQueue::sync(std::function<void()> block)
{
    if (!block) return;
    if (kind_ == Kind::Global) {
        // The block runs directly on the caller's thread, so it takes no worker and its exception
        // propagates by itself.
        CurrentScope scope(this);
        block();
        return;
    }
    if (runsOnCurrentThread()) syncDeadlockFault(label_);
    std::exception_ptr error;
    if (kind_ == Kind::Main) {
        // The error is read right below, so this relies on perform returning only after the block
        // has run.
        RunLoop::main().perform(capturing(std::move(block), error), {kCommonRunLoopModes}, true);
    } else {
        struct Done {
            std::mutex mutex;
            std::condition_variable cv;
            bool done = false;
        };
        // Shared with the queued block, which may still be using the mutex and condition variable
        // when the waiter wakes and returns.
        auto done = std::make_shared<Done>();
        async([done, run = capturing(std::move(block), error)] {
            run();
            std::lock_guard<std::mutex> lock(done->mutex);
            done->done = true;
            done->cv.notify_all();
        });
        std::unique_lock<std::mutex> lock(done->mutex);
        // The predicate covers a block that finished before this wait began, as well as spurious
        // wakeups.
        done->cv.wait(lock, [&] { return done->done; });
    }
    if (error) std::rethrow_exception(error);
}

void DispatchQueue::after(double delay, std::function<void()> block)
{
    if (!block) return;
    switch (kind_) {
    case Kind::Main:
        RunLoop::main().performAfter(delay, std::move(block), {kCommonRunLoopModes});
        return;
    case Kind::Global:
        timerLoop().performAfter(delay, [this, block = std::move(block)]() mutable { async(std::move(block)); });
        return;
    case Kind::Serial:
        // The delayed closure owns a reference, so a serial queue released by its owners still
        // gets the block. Even a zero delay goes through the timer thread first.
        timerLoop().performAfter(delay, [self = shared_from_this(), block = std::move(block)]() mutable {
            self->async(std::move(block));
        });
        return;
    }
}

}  // namespace fnd
