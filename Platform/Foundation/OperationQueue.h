#pragma once
// Operations and the queues that run them on their own worker threads (or, for the main
// queue, on the main run loop in the common modes).

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Platform/Foundation/Object.h"

namespace fnd {

namespace detail {
struct OperationQueueState;
}

// The thread priority is a recorded hint: nothing on Linux acts on it, but code and tests can
// read what the running work asked for.
double currentThreadPriority();
void setCurrentThreadPriority(double priority);

class Operation : public Object {
public:
    enum QueuePriority : int { VeryLow = -8, Low = -4, Normal = 0, High = 4, VeryHigh = 8 };

    Operation();
    ~Operation() override;
    const char* className() const override { return "Operation"; }

    // The work; the default does nothing.
    virtual void main();
    // Runs the operation on the calling thread: main() unless cancelled before, then the
    // finished state and the completion block. Queues call it; it runs at most once.
    void start();

    virtual void cancel();
    bool isCancelled() const { return cancelled_.load(); }
    bool isExecuting() const;
    bool isFinished() const;

    void setThreadPriority(double priority) { threadPriority_ = priority; }
    double threadPriority() const { return threadPriority_; }
    // Among the operations waiting in a queue the highest priority starts first; equal
    // priorities start in the order they were added.
    void setQueuePriority(int priority) { queuePriority_ = priority; }
    int queuePriority() const { return queuePriority_; }

    // Called once the operation has finished (also when it was cancelled), on the thread that
    // ran it; released afterwards.
    void setCompletionBlock(std::function<void()> block);
    // Blocks until finished. On the main thread, for an operation of the main queue, it runs
    // the main loop meanwhile instead of deadlocking.
    void waitUntilFinished();

private:
    friend class OperationQueue;
    friend struct detail::OperationQueueState;
    enum class State { Ready, Executing, Finished };

    mutable std::mutex mutex_;
    std::condition_variable finishedCv_;
    State state_ = State::Ready;
    std::atomic<bool> cancelled_{false};
    std::atomic<double> threadPriority_{0.5};
    std::atomic<int> queuePriority_{Normal};
    std::function<void()> completion_;
    // Set by the queue that holds the operation (under that queue's lock).
    std::weak_ptr<detail::OperationQueueState> queue_;
    bool enqueued_ = false;
    bool taken_ = false;
};

class BlockOperation : public Operation {
public:
    explicit BlockOperation(std::function<void()> block = {});
    static std::shared_ptr<BlockOperation> make(std::function<void()> block);
    const char* className() const override { return "BlockOperation"; }

    // Further blocks run after the first, in the order added. Only before the operation starts.
    void addExecutionBlock(std::function<void()> block);
    void main() override;

private:
    std::mutex blocksMutex_;
    std::vector<std::function<void()>> blocks_;
};

class OperationQueue : public Object {
public:
    static constexpr int kDefaultMaxConcurrentOperationCount = -1;

    // maxConcurrent -1 means a width chosen from the number of processors; 1 makes the queue
    // serial; 0 holds everything back.
    explicit OperationQueue(std::string name = "", int maxConcurrent = kDefaultMaxConcurrentOperationCount);
    ~OperationQueue() override;
    const char* className() const override { return "OperationQueue"; }

    // Served one operation at a time by the main run loop in the common modes.
    static std::shared_ptr<OperationQueue> main();
    bool isMain() const;

    // From any thread. An operation belongs to one queue; adding it again is ignored.
    void addOperation(std::shared_ptr<Operation> operation);
    std::shared_ptr<BlockOperation> addOperationWithBlock(std::function<void()> block);

    // Unfinished operations (waiting and running) in the order they were added.
    std::vector<std::shared_ptr<Operation>> operations() const;
    size_t operationCount() const;

    int maxConcurrentOperationCount() const;
    void setMaxConcurrentOperationCount(int count);
    // While suspended no operation starts; running ones go on.
    void setSuspended(bool suspended);
    bool isSuspended() const;
    void cancelAllOperations();
    // Blocks until the queue is empty (the main queue on the main thread: runs the main loop).
    void waitUntilAllOperationsAreFinished();

    const std::string& name() const { return name_; }

private:
    OperationQueue(std::string name, bool isMain);

    std::string name_;
    std::shared_ptr<detail::OperationQueueState> state_;
};

}  // namespace fnd
