/*
 * Runs timed calls on one thread that sleeps until the earliest entry falls due. executeAfter
 * appends an entry and signals; the loop, cancelTimer or a waiting future then takes that entry
 * out of timers_ under mutex_, and whoever removes it alone runs or cancels it, so a call cannot
 * happen twice. The mutex is released while a callback runs, which lets callbacks schedule and
 * cancel timers themselves. initialize must come before instance.
 */
#include "Server/Foundation/RunLoop.h"

#include "Server/Foundation/AsyncExecutor.h"

#include <Poco/Clock.h>
#include <Poco/ErrorHandler.h>
#include <Poco/Exception.h>
#include <Poco/ScopedUnlock.h>
#include <Poco/Thread.h>

#include <algorithm>
#include <atomic>
#include <exception>

namespace Orvane::Foundation {

namespace {

// Written once by initialize, before other threads of the service core use it.
std::atomic<RunLoop*> theRunLoop{nullptr};

// Upper bound of one sleep; after it the loop merely reads the clock again, so longer delays still
// work.
constexpr long maxWaitMilliseconds = 10000;

std::int64_t monotonicNow()
{
    return Poco::Clock().raw();
}

} // namespace

// --- timer entries ---------------------------------------------------------------------

namespace Private {

FutureCallbackPair::~FutureCallbackPair() = default;

FutureCallbackPairBase<void>::FutureCallbackPairBase(std::int64_t due, std::int64_t id, Future<void> future)
    : FutureCallbackPair(due, id), future_(std::move(future))
{
}

bool FutureCallbackPairBase<void>::matches(const FutureHolderBase* holder) const
{
    return future_.holder().get() == holder;
}

void FutureCallbackPairBase<void>::cancel()
{
    future_.cancel();
    future_.complete();
}

FutureCallbackPairImpl<void>::FutureCallbackPairImpl(std::int64_t due, std::int64_t id, Future<void> future,
                                                     Callback<void> callback)
    : FutureCallbackPairBase<void>(due, id, std::move(future)), callback_(std::move(callback))
{
}

void FutureCallbackPairImpl<void>::run(Poco::FastMutex& mutex)
{
    Callback<void> callback(callback_);
    Poco::ScopedUnlock<Poco::FastMutex> unlock(mutex);
    // Every entry completes its future, so no waiter is left blocked: a missing
    // callback fails the call, a target that cannot be called cancels it.
    if (callback.isEmpty()) {
        future_.setException(Poco::NullPointerException("callback"));
    } else if (!callback.isValid()) {
        future_.cancel();
    } else {
        try {
            callback.invoke();
        } catch (const Poco::Exception& e) {
            // Poco::Exception derives from std::exception, so its handler has to come first or the
            // exception would be reduced to its what() text.
            future_.setException(e);
        } catch (const std::exception& e) {
            future_.setError(e.what());
        } catch (...) {
            future_.setError("unknown exception");
        }
    }
    future_.complete();
    if (!callback.isEmpty() && callback.isValid())
        callback.afterCall();
    // Let go of the call's target before the loop's lock is taken again.
    callback = Callback<void>();
    callback_ = Callback<void>();
}

} // namespace Private

// --- run loop --------------------------------------------------------------------------

RunLoop::RunLoop() = default;

RunLoop::~RunLoop() = default;

void RunLoop::initialize()
{
    static Poco::FastMutex initializeMutex;
    Poco::FastMutex::ScopedLock lock(initializeMutex);
    if (theRunLoop.load())
        throw Poco::IllegalStateException("Runloop already initialized");
    auto* runLoop = new RunLoop();
    // Published before the loop starts, so a callback on the loop thread already finds the object
    // through instance.
    theRunLoop.store(runLoop);
    AsyncExecutor::instance().execute(makeCallback(runLoop, &RunLoop::run));
}

RunLoop& RunLoop::instance()
{
    RunLoop* runLoop = theRunLoop.load();
    if (!runLoop)
        throw Poco::IllegalStateException("Runloop not initialized");
    return *runLoop;
}

Future<void> RunLoop::executeAfter(const Callback<void>& callback, std::uint32_t delayMilliseconds,
                                   std::int64_t* timerId)
{
    Poco::FastMutex::ScopedLock lock(mutex_);
    // Widening before the multiplication matters: 250 ms gives 250000 microseconds, while a 32-bit
    // product would wrap for delays above 4294967 ms.
    const std::int64_t due = monotonicNow() + std::int64_t(delayMilliseconds) * 1000;
    const std::int64_t id = nextTimerId_++;
    Future<void> future(AutoPtr<FutureHolder<void>>(new EventLoopFutureHolder<void>(*this)));
    timers_.push_back(Poco::SharedPtr<Private::FutureCallbackPair>(
        new Private::FutureCallbackPairImpl<void>(due, id, future, callback)));
    wakeUp_.signal();
    // Stored while mutex_ is held, so the id is in place before the loop can take the entry and
    // run the callback.
    if (timerId)
        *timerId = id;
    return future;
}

bool RunLoop::cancelTimer(std::int64_t timerId)
{
    Poco::SharedPtr<Private::FutureCallbackPair> entry;
    {
        Poco::FastMutex::ScopedLock lock(mutex_);
        auto it = std::find_if(timers_.begin(), timers_.end(),
                               [timerId](const auto& candidate) { return candidate->id == timerId; });
        if (it == timers_.end())
            return false;
        entry = *it;
        timers_.erase(it);
    }
    // Done after the lock is dropped: completing the future can run completion functions, and one
    // that called back into the run loop would block on this non-recursive mutex.
    entry->cancel();
    return true;
}

bool RunLoop::isLoopThread()
{
    Poco::Thread* current = Poco::Thread::current();
    // Threads not started through Poco have no current thread object and are reported as not being
    // the loop.
    if (!current)
        return false;
    Poco::FastMutex::ScopedLock lock(mutex_);
    return current->id() == loopThreadId_;
}

void RunLoop::runEntry(Poco::SharedPtr<Private::FutureCallbackPair>& entry)
{
    // The entry reports the call's own failures in its future; what escapes
    // (a throwing completion function) must not end the loop.
    try {
        entry->run(mutex_);
    } catch (const Poco::Exception& e) {
        Poco::ErrorHandler::handle(e);
    } catch (const std::exception& e) {
        Poco::ErrorHandler::handle(e);
    } catch (...) {
        Poco::ErrorHandler::handle();
    }
}

void RunLoop::run()
{
    Poco::FastMutex::ScopedLock lock(mutex_);
    Poco::Thread* current = Poco::Thread::current();
    loopThreadId_ = current ? current->id() : -1;
    stopRequested_ = false;

    while (!stopRequested_) {
        const std::int64_t now = monotonicNow();
        // Takes the first due entry in scheduling order, not the one with the earliest due time.
        // Only one runs per pass, since the list may change while the mutex is released, and the
        // search then starts afresh.
        auto due = std::find_if(timers_.begin(), timers_.end(),
                                [now](const auto& entry) { return entry->due <= now; });
        if (due != timers_.end()) {
            Poco::SharedPtr<Private::FutureCallbackPair> entry = *due;
            timers_.erase(due);
            runEntry(entry);
        } else if (!timers_.empty()) {
            std::int64_t earliest = timers_.front()->due;
            for (const auto& entry : timers_)
                earliest = std::min(earliest, entry->due);
            // Microseconds become milliseconds: 2500000 left gives a wait of 2500, and 60000000
            // left is cut to 10000. A timer added meanwhile ends the wait through the signal, and
            // the earliest time is worked out again.
            const long wait = static_cast<long>(std::min<std::int64_t>(maxWaitMilliseconds, (earliest - now) / 1000));
            wakeUp_.tryWait(mutex_, wait);
        } else {
            wakeUp_.wait(mutex_);
        }
    }
    stopped_.set();
}

void RunLoop::runPendingCallNow(const FutureHolderBase* holder)
{
    Poco::Thread* current = Poco::Thread::current();
    if (!current)
        return;
    Poco::FastMutex::ScopedLock lock(mutex_);
    if (current->id() != loopThreadId_)
        return;
    // No match means that the call has already started, finished or been cancelled; the caller
    // then falls back to an ordinary wait.
    auto it = std::find_if(timers_.begin(), timers_.end(),
                           [holder](const auto& entry) { return entry->matches(holder); });
    if (it == timers_.end())
        return;
    Poco::SharedPtr<Private::FutureCallbackPair> entry = *it;
    timers_.erase(it);
    // Called directly and not through runEntry, so an exception escaping from it reaches the
    // thread that waits.
    entry->run(mutex_);
}

// --- run-loop futures ---------------------------------------------------------------------

RunLoop::EventLoopFutureHolder<void>::~EventLoopFutureHolder() = default;

void RunLoop::EventLoopFutureHolder<void>::wait()
{
    runLoop_.runPendingCallNow(this);
    FutureHolder<void>::wait();
}

bool RunLoop::EventLoopFutureHolder<void>::tryWait(long milliseconds)
{
    // The time limit covers only the wait that follows; a call run here takes as long as it needs.
    runLoop_.runPendingCallNow(this);
    return FutureHolder<void>::tryWait(milliseconds);
}

void RunLoop::EventLoopFutureHolder<void>::waitFor(long milliseconds)
{
    runLoop_.runPendingCallNow(this);
    FutureHolder<void>::waitFor(milliseconds);
}

} // namespace Orvane::Foundation
