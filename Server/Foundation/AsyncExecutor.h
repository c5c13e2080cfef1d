#pragma once

#include "Server/Foundation/Callback.h"
#include "Server/Foundation/Future.h"
#include "Server/Foundation/List.h"
#include "Server/Foundation/RefCountedObject.h"

#include <Poco/Mutex.h>
#include <Poco/Runnable.h>

#include <cstddef>

namespace Poco {
class ThreadPool;
}

namespace Orvane::Foundation {

// A runnable that can be cancelled before it runs.
class CancellableRunnable : public Poco::Runnable
{
public:
    virtual void cancel() = 0;
};

template <class R>
class CallbackRunnable;

// Calls a callback once and completes its future, recording what the call
// threw. A call nobody else waits for hands its exception to Poco's error
// handler as well, since no one else would see it.
template <>
class CallbackRunnable<void> : public CancellableRunnable, public RefCountedObject
{
public:
    // releaseAfterRun: run gives up the creator's reference when it ends.
    CallbackRunnable(Future<void> future, Callback<void> callback, bool releaseAfterRun);

    void run() override;
    // Records cancellation and completes the future; a cancelled runnable that
    // runs later does not call its callback.
    void cancel() override;

    const Future<void>& future() const noexcept { return future_; }

protected:
    ~CallbackRunnable() override;

private:
    Future<void> future_;
    Callback<void> callback_;
    bool releaseAfterRun_;
};

// The process's thread pool for background work, "Async Executor": 2 to 16
// threads, idle ones ending after 60 s. Work that finds no free thread waits in
// a queue and runs, oldest first, on the first pool thread that finishes its
// call, before that thread goes back to the pool.
class AsyncExecutor
{
public:
    static constexpr int minThreads = 2;
    static constexpr int maxThreads = 16;
    static constexpr int idleSeconds = 60;

    // Made with its pool on first use; lives to the end of the process.
    static AsyncExecutor& instance();

    // Runs the callback once on a pool thread.
    Future<void> execute(const Callback<void>& callback);

    // Calls waiting for a free thread.
    std::size_t pendingCount() const;
    // Threads that could take a call now without queueing it.
    int availableThreads() const;

    // Runs its runnable, then the queued ones until the queue is empty; deletes
    // itself when done.
    class RunnableWrapper : public Poco::Runnable
    {
    public:
        RunnableWrapper(Poco::Runnable* wrapped, AsyncExecutor& executor);
        void run() override;

    private:
        Poco::Runnable* wrapped_;
        AsyncExecutor& executor_;
    };

    AsyncExecutor(const AsyncExecutor&) = delete;
    AsyncExecutor& operator=(const AsyncExecutor&) = delete;

private:
    explicit AsyncExecutor(Poco::ThreadPool& pool);
    ~AsyncExecutor();

    // The next queued runnable, or null after signing the calling wrapper off.
    Poco::Runnable* takePendingOrLeave();
    void startWrapper(RunnableWrapper* wrapper);

    Poco::ThreadPool& pool_;
    mutable Poco::Mutex mutex_;
    List<Poco::Runnable*> pending_;
    // Wrappers started and not yet signed off. Counted here, not taken from the
    // pool's idle count, because a wrapper that has found the queue empty may
    // not yet be idle in the pool: work queued in that moment would wait for
    // some other call to finish.
    int activeWrappers_ = 0;
};

} // namespace Orvane::Foundation
