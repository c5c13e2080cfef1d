/*
 * Runs callbacks on a shared thread pool and reports each result through a Future. execute wraps a
 * callback in a runnable and starts a RunnableWrapper for it while fewer wrappers are active than
 * the pool's capacity, or else queues it. A wrapper keeps its thread and drains the queue before
 * it leaves. The wrapper count and the queue share one mutex, so queued work always has an active
 * wrapper to pick it up.
 */
#include "Server/Foundation/AsyncExecutor.h"

#include <Poco/Bugcheck.h>
#include <Poco/ErrorHandler.h>
#include <Poco/Exception.h>
#include <Poco/Thread.h>
#include <Poco/ThreadPool.h>

#include <exception>

namespace Orvane::Foundation {

namespace {

struct ExecutorHolder
{
    Poco::FastMutex mutex;
    AsyncExecutor* executor = nullptr; // never deleted: pool threads may run until exit
    Poco::ThreadPool* pool = nullptr;
};

ExecutorHolder& executorHolder()
{
    static ExecutorHolder holder;
    return holder;
}

// An exception must not escape into the wrapper's loop, or the wrapper would never sign off and
// its slot would stay taken. Poco::Exception derives from std::exception, so it is caught first.
void runReportingErrors(Poco::Runnable& runnable)
{
    try {
        runnable.run();
    } catch (const Poco::Exception& e) {
        Poco::ErrorHandler::handle(e);
    } catch (const std::exception& e) {
        Poco::ErrorHandler::handle(e);
    } catch (...) {
        Poco::ErrorHandler::handle();
    }
}

} // namespace

// --- CallbackRunnable ----------------------------------------------------------

CallbackRunnable<void>::CallbackRunnable(Future<void> future, Callback<void> callback, bool releaseAfterRun)
    : future_(std::move(future)), callback_(std::move(callback)), releaseAfterRun_(releaseAfterRun)
{
}

CallbackRunnable<void>::~CallbackRunnable() = default;

void CallbackRunnable<void>::run()
{
    // The reference given up at the end: the creator's, or one held for the run.
    struct ReleaseAtEnd
    {
        RefCountedObject* object;
        // Runs when run() returns, after future_.complete(), because dropping the last reference
        // destroys this object and future_ with it.
        ~ReleaseAtEnd()
        {
            if (object)
                object->release();
        }
    } releaseAtEnd{releaseAfterRun_ || retain() ? this : nullptr};

    // A future that is already done, for instance through cancel(), skips the callback but is
    // still completed below.
    if (!future_.isDone()) {
        try {
            callback_.invoke();
        } catch (const Poco::Exception& e) {
            future_.setException(e);
            if (future_.isOrphaned())
                Poco::ErrorHandler::handle(e);
        } catch (const std::exception& e) {
            future_.setError(e.what());
            if (future_.isOrphaned())
                Poco::ErrorHandler::handle(e);
        } catch (...) {
            future_.setError("unknown exception");
            if (future_.isOrphaned())
                Poco::ErrorHandler::handle();
        }
    }
    future_.complete();
}

void CallbackRunnable<void>::cancel()
{
    future_.cancel();
    future_.complete();
}

// --- AsyncExecutor -----------------------------------------------------------------

AsyncExecutor::AsyncExecutor(Poco::ThreadPool& pool) : pool_(pool)
{
}

AsyncExecutor::~AsyncExecutor() = default;

AsyncExecutor& AsyncExecutor::instance()
{
    ExecutorHolder& holder = executorHolder();
    Poco::FastMutex::ScopedLock lock(holder.mutex);
    // Tested apart from the executor: if creating the executor throws, the next call reuses this
    // pool.
    if (!holder.pool)
        holder.pool = new Poco::ThreadPool("Async Executor", minThreads, maxThreads, idleSeconds);
    if (!holder.executor)
        holder.executor = new AsyncExecutor(*holder.pool);
    return *holder.executor;
}

Future<void> AsyncExecutor::execute(const Callback<void>& callback)
{
    Future<void> future = Future<void>::create();
    auto* runnable = new CallbackRunnable<void>(future, callback, true);

    // Held from the capacity test until the runnable is started or queued, so no wrapper can sign
    // off in between. With capacity 2 and two wrappers active, a third callback is queued and the
    // first wrapper to finish takes it.
    Poco::Mutex::ScopedLock lock(mutex_);
    if (activeWrappers_ < pool_.capacity()) {
        try {
            startWrapper(new RunnableWrapper(runnable, *this));
        } catch (const Poco::Exception& e) {
            // No thread could be made: the call fails, reported in its future.
            future.setException(e);
            // run() will never happen for this runnable, so the future is completed here and the
            // reference run() would have given up is released.
            future.complete();
            runnable->release();
        }
    } else {
        pending_.push_back(runnable);
    }
    return future;
}

void AsyncExecutor::startWrapper(RunnableWrapper* wrapper)
{
    // The caller holds mutex_. Waiting under it in the loop below is possible because a wrapper
    // that has signed off no longer needs the lock to finish.
    ++activeWrappers_;
    for (;;) {
        try {
            pool_.start(*wrapper);
            return;
        } catch (const Poco::NoThreadAvailableException&) {
            // A wrapper has signed off but its thread is not idle yet; it will
            // be in a moment.
            Poco::Thread::yield();
        } catch (...) {
            --activeWrappers_;
            delete wrapper;
            throw;
        }
    }
}

// Hands out the oldest queued runnable, or signs the wrapper off and returns null. Both happen
// under one lock; otherwise execute could queue work behind a wrapper that had already decided to
// leave.
Poco::Runnable* AsyncExecutor::takePendingOrLeave()
{
    Poco::Mutex::ScopedLock lock(mutex_);
    if (pending_.empty()) {
        --activeWrappers_;
        return nullptr;
    }
    Poco::Runnable* next = pending_.front();
    pending_.pop_front();
    return next;
}

std::size_t AsyncExecutor::pendingCount() const
{
    Poco::Mutex::ScopedLock lock(mutex_);
    return pending_.size();
}

int AsyncExecutor::availableThreads() const
{
    Poco::Mutex::ScopedLock lock(mutex_);
    // Counts free wrapper slots, not idle pool threads: capacity 8 with 3 active wrappers gives 5,
    // even if a thread that just signed off is still winding down.
    return pool_.capacity() - activeWrappers_;
}

// --- RunnableWrapper -----------------------------------------------------------------

AsyncExecutor::RunnableWrapper::RunnableWrapper(Poco::Runnable* wrapped, AsyncExecutor& executor)
    : wrapped_(wrapped), executor_(executor)
{
    poco_check_ptr(wrapped);
}

void AsyncExecutor::RunnableWrapper::run()
{
    runReportingErrors(*wrapped_);
    while (Poco::Runnable* next = executor_.takePendingOrLeave())
        runReportingErrors(*next);
    // The pool does not own its runnables, so the wrapper frees itself; nothing may touch its
    // members after this.
    delete this;
}

} // namespace Orvane::Foundation
