/*
 * Runs operations on detached worker threads or, for the main queue, in turns of the main run
 * loop. Adding an operation puts it in the shared state and calls scheduleLocked, which wakes or
 * starts workers or posts turns; these take the best waiting operation, call its start outside the
 * lock and then drop it from the list. Functions ending in Locked need the state's mutex held by
 * the caller. The state is held by shared pointer, so workers can go on after the queue object is
 * gone. Each operation has its own lock for its state and completion block.
 */
#include "Platform/Foundation/OperationQueue.h"

#include "Platform/Foundation/Processors.h"
#include "Platform/Foundation/RunLoop.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace fnd {

namespace {
thread_local double tThreadPriority = 0.5;

// Sets the thread-priority hint for a scope.
struct PriorityScope {
    double saved;
    explicit PriorityScope(double p) : saved(tThreadPriority) { tThreadPriority = p; }
    ~PriorityScope() { tThreadPriority = saved; }
};

// At least four even on small machines: 2 processors give 4, 8 give 8.
int defaultWidth()
{
    return int(std::max(4u, processorCount()));
}
}  // namespace

double currentThreadPriority() { return tThreadPriority; }
void setCurrentThreadPriority(double priority) { tThreadPriority = priority; }

namespace detail {

// How long an idle worker waits for more work before its thread ends.
constexpr std::chrono::seconds kWorkerLinger{30};

// What a queue shares with its workers and posted turns. An operation stays in the list while it
// runs; taken_ marks it as started, and is guarded by this mutex and not by the operation's own.
struct OperationQueueState : std::enable_shared_from_this<OperationQueueState> {
    explicit OperationQueueState(bool main, int width) : isMain(main), maxConcurrent(width) {}

    const bool isMain;
    mutable std::mutex mutex;
    std::condition_variable idleCv;
    std::vector<std::shared_ptr<Operation>> ops;  // unfinished, in the order added
    int maxConcurrent;
    bool suspended = false;
    // Operations taken and not yet finished. Each is counted under the same lock hold that took
    // it, so two workers can't both claim the last free slot.
    int running = 0;
    int workers = 0;      // worker threads alive (other queues)
    int idle = 0;         // of them, waiting for work
    bool closed = false;  // the queue object is gone
    std::condition_variable workCv;
    int mainPosts = 0;    // main-loop turns asked for and not yet served (main queue)

    int widthLocked() const
    {
        if (isMain) return 1;
        return maxConcurrent < 0 ? defaultWidth() : maxConcurrent;
    }

    int waitingLocked() const
    {
        int n = 0;
        for (const auto& op : ops)
            if (!op->taken_) ++n;
        return n;
    }

    // The next operation to start: highest queue priority, then the order added.
    std::shared_ptr<Operation> takeNextLocked()
    {
        // The strict comparison keeps the earlier of two equals: with priorities 0, 4, 4 the
        // second is taken.
        std::shared_ptr<Operation> best;
        for (const auto& op : ops)
            if (!op->taken_ && (!best || op->queuePriority() > best->queuePriority())) best = op;
        if (best) best->taken_ = true;
        return best;
    }

    // Wakes those waiting for an empty queue but no idle worker: the worker that finished looks
    // for the next operation itself, and the main queue schedules again.
    void finishedLocked(const std::shared_ptr<Operation>& op)
    {
        --running;
        ops.erase(std::remove(ops.begin(), ops.end(), op), ops.end());
        idleCv.notify_all();
    }

    // Starts as many workers (or main-loop turns) as there is waiting work and width for.
    void scheduleLocked()
    {
        if (suspended) return;
        const int waiting = waitingLocked();
        if (isMain) {
            for (; mainPosts < waiting; ++mainPosts) {
                auto self = shared_from_this();
                RunLoop::main().perform([self] { self->serveMainTurn(); }, {kCommonRunLoopModes});
            }
            return;
        }
        if (waiting > 0 && idle > 0) workCv.notify_all();
        const int width = widthLocked();
        // Workers not running count as free, so idle ones are used before new threads are made.
        // With width 4, 2 workers both busy and 3 operations waiting, two threads are started, and
        // the width then ends the loop.
        while (workers < width && workers - running < waiting) {
            ++workers;
            std::thread([self = shared_from_this()] { self->workerLoop(); }).detach();
        }
    }

    void workerLoop()
    {
        for (;;) {
            // Declared ahead of the locks, so a last reference is dropped with the mutex free and
            // the operation's destructor may use the queue.
            std::shared_ptr<Operation> op;
            {
                std::unique_lock<std::mutex> lock(mutex);
                for (;;) {
                    if (!suspended && running < widthLocked()) op = takeNextLocked();
                    if (op) break;
                    if (closed) {
                        --workers;
                        return;
                    }
                    // Linger for the next operation rather than start a thread for it.
                    ++idle;
                    const bool woken = workCv.wait_for(lock, kWorkerLinger, [this] {
                        return closed || (!suspended && running < widthLocked() && waitingLocked() > 0);
                    });
                    --idle;
                    // Not woken means the 30 seconds passed with nothing to take. The count drops
                    // under the same lock, so scheduleLocked never relies on a worker that is
                    // leaving.
                    if (!woken) {
                        --workers;
                        return;
                    }
                }
                ++running;
            }
            op->start();
            std::lock_guard<std::mutex> lock(mutex);
            finishedLocked(op);
        }
    }

    // The queue is gone: idle workers leave once the operations already added have run.
    void close()
    {
        std::lock_guard<std::mutex> lock(mutex);
        closed = true;
        workCv.notify_all();
    }

    void serveMainTurn()
    {
        std::shared_ptr<Operation> op;
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (mainPosts > 0) --mainPosts;
            // A running operation may itself run the loop and so bring in this turn; returning
            // keeps the main queue at one operation at a time.
            if (suspended || running > 0) return;  // resume (or the running one) posts again
            op = takeNextLocked();
            if (!op) return;
            ++running;
        }
        op->start();
        std::lock_guard<std::mutex> lock(mutex);
        finishedLocked(op);
        scheduleLocked();
    }

    // The main loop's queued turns were dropped: forget the operations that were waiting.
    void resetMain()
    {
        // Freed after the lock is released, as a dropped operation's destructor may run caller
        // code. Operations already taken stay, since serveMainTurn removes them when their start
        // returns.
        std::vector<std::shared_ptr<Operation>> dropped;
        {
            std::lock_guard<std::mutex> lock(mutex);
            for (auto it = ops.begin(); it != ops.end();) {
                if (!(*it)->taken_) {
                    dropped.push_back(std::move(*it));
                    it = ops.erase(it);
                } else {
                    ++it;
                }
            }
            mainPosts = 0;
            suspended = false;
            idleCv.notify_all();
        }
    }
};

}  // namespace detail

// --- Operation ----------------------------------------------------------------------------

Operation::Operation() = default;
Operation::~Operation() = default;

void Operation::main() {}

void Operation::start()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Lets the operation run once: a queue reaching one already started by hand returns here
        // and just drops it from its list.
        if (state_ != State::Ready) return;
        state_ = State::Executing;
    }
    // A cancelled operation skips main but still finishes, so waiters wake and the completion
    // block runs.
    if (!isCancelled()) {
        PriorityScope priority(threadPriority_.load());
        main();
    }
    std::function<void()> completion;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        state_ = State::Finished;
        completion.swap(completion_);
        finishedCv_.notify_all();
    }
    // Called with the lock free, so the block may query the operation, which already reports
    // itself finished; a waiter may therefore return before this block has run.
    if (completion) completion();
}

// Only raises a flag. The operation keeps its place in the queue until its turn, and a main
// already running has to check the flag itself.
void Operation::cancel() { cancelled_ = true; }

bool Operation::isExecuting() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return state_ == State::Executing;
}

bool Operation::isFinished() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return state_ == State::Finished;
}

void Operation::setCompletionBlock(std::function<void()> block)
{
    std::lock_guard<std::mutex> lock(mutex_);
    completion_ = std::move(block);
}

void Operation::waitUntilFinished()
{
    std::shared_ptr<detail::OperationQueueState> queue;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (state_ == State::Finished) return;
        queue = queue_.lock();
    }
    if (queue && queue->isMain && RunLoop::isMainThread()) {
        // Its turn comes from this very thread's loop: run the loop instead of waiting.
        while (!isFinished()) RunLoop::main().runUntil([this] { return isFinished(); }, 3600);
        return;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    finishedCv_.wait(lock, [this] { return state_ == State::Finished; });
}

// --- BlockOperation -----------------------------------------------------------------------

BlockOperation::BlockOperation(std::function<void()> block)
{
    if (block) blocks_.push_back(std::move(block));
}

std::shared_ptr<BlockOperation> BlockOperation::make(std::function<void()> block)
{
    return std::make_shared<BlockOperation>(std::move(block));
}

void BlockOperation::addExecutionBlock(std::function<void()> block)
{
    if (!block) return;
    std::lock_guard<std::mutex> lock(blocksMutex_);
    blocks_.push_back(std::move(block));
}

// Blocks run one after another in the order added, on the calling thread. The list is taken at the
// start, so blocks must be added before then.
void BlockOperation::main()
{
    std::vector<std::function<void()>> blocks;
    {
        std::lock_guard<std::mutex> lock(blocksMutex_);
        blocks.swap(blocks_);  // released when done, wherever the operation itself ends up
    }
    for (auto& b : blocks) b();
}

// --- OperationQueue -----------------------------------------------------------------------

OperationQueue::OperationQueue(std::string name, int maxConcurrent)
    : name_(std::move(name)), state_(std::make_shared<detail::OperationQueueState>(false, maxConcurrent))
{
}

OperationQueue::OperationQueue(std::string name, bool)
    : name_(std::move(name)), state_(std::make_shared<detail::OperationQueueState>(true, 1))
{
}

// Operations already added still run: the workers hold the queue's state.
OperationQueue::~OperationQueue() { state_->close(); }

std::shared_ptr<OperationQueue> OperationQueue::main()
{
    static std::shared_ptr<OperationQueue>* queue = [] {
        auto* q = new std::shared_ptr<OperationQueue>(new OperationQueue("main", true));
        std::weak_ptr<detail::OperationQueueState> state = (*q)->state_;
        RunLoop::addMainResetHook([state] {
            if (auto s = state.lock()) s->resetMain();
        });
        return q;
    }();
    return *queue;
}

bool OperationQueue::isMain() const { return state_->isMain; }

void OperationQueue::addOperation(std::shared_ptr<Operation> operation)
{
    if (!operation) return;
    {
        std::lock_guard<std::mutex> opLock(operation->mutex_);
        // An operation can be added once, to one queue: a second add, or one after it was started,
        // is ignored.
        if (operation->enqueued_ || operation->state_ != Operation::State::Ready) return;
        operation->enqueued_ = true;
        operation->queue_ = state_;
    }
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->ops.push_back(std::move(operation));
    state_->scheduleLocked();
}

std::shared_ptr<BlockOperation> OperationQueue::addOperationWithBlock(std::function<void()> block)
{
    auto op = BlockOperation::make(std::move(block));
    addOperation(op);
    return op;
}

std::vector<std::shared_ptr<Operation>> OperationQueue::operations() const
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->ops;
}

size_t OperationQueue::operationCount() const
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->ops.size();
}

int OperationQueue::maxConcurrentOperationCount() const
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->isMain ? 1 : state_->maxConcurrent;
}

// Any negative count becomes the default mark. Lowering the limit doesn't stop running operations;
// raising it starts workers for waiting ones at once, unless the queue is suspended.
void OperationQueue::setMaxConcurrentOperationCount(int count)
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    if (state_->isMain) return;
    state_->maxConcurrent = count < 0 ? kDefaultMaxConcurrentOperationCount : count;
    state_->scheduleLocked();
}

// Operations already started carry on; scheduling returns early while suspended and catches up on
// resume.
void OperationQueue::setSuspended(bool suspended)
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->suspended = suspended;
    state_->scheduleLocked();
}

bool OperationQueue::isSuspended() const
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->suspended;
}

void OperationQueue::cancelAllOperations()
{
    for (auto& op : operations()) op->cancel();
}

// An operation leaves the list after its start returns, so this also waits for completion blocks.
// On the main thread the main queue's turns must be served by this very loop, as a plain wait
// would block them.
void OperationQueue::waitUntilAllOperationsAreFinished()
{
    auto empty = [this] {
        std::lock_guard<std::mutex> lock(state_->mutex);
        return state_->ops.empty();
    };
    if (state_->isMain && RunLoop::isMainThread()) {
        while (!empty()) RunLoop::main().runUntil(empty, 3600);
        return;
    }
    std::unique_lock<std::mutex> lock(state_->mutex);
    state_->idleCv.wait(lock, [this] { return state_->ops.empty(); });
}

}  // namespace fnd
