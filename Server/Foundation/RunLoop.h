#pragma once

#include "Server/Foundation/Callback.h"
#include "Server/Foundation/Future.h"
#include "Server/Foundation/List.h"

#include <Poco/Condition.h>
#include <Poco/Event.h>
#include <Poco/Mutex.h>
#include <Poco/SharedPtr.h>

#include <cstdint>

namespace Orvane::Foundation {

class RunLoop;

namespace Private {

// One pending timed call of the run loop.
class FutureCallbackPair
{
public:
    FutureCallbackPair(std::int64_t due, std::int64_t id) : due(due), id(id) {}

    // Whether holder is this entry's future state.
    virtual bool matches(const FutureHolderBase* holder) const = 0;
    // Calls the callback and completes the future. mutex is the run loop's,
    // held on entry and on return; it is released while the call runs.
    virtual void run(Poco::FastMutex& mutex) = 0;
    // Records cancellation on the future and completes it.
    virtual void cancel() = 0;
    virtual ~FutureCallbackPair();

    const std::int64_t due; // monotonic clock, microseconds
    const std::int64_t id;
};

template <class R>
class FutureCallbackPairBase;

template <>
class FutureCallbackPairBase<void> : public FutureCallbackPair
{
public:
    FutureCallbackPairBase(std::int64_t due, std::int64_t id, Future<void> future);

    bool matches(const FutureHolderBase* holder) const override;
    void cancel() override;

protected:
    Future<void> future_;
};

template <class R>
class FutureCallbackPairImpl;

template <>
class FutureCallbackPairImpl<void> : public FutureCallbackPairBase<void>
{
public:
    FutureCallbackPairImpl(std::int64_t due, std::int64_t id, Future<void> future, Callback<void> callback);

    void run(Poco::FastMutex& mutex) override;

private:
    Callback<void> callback_;
};

} // namespace Private

// The service core's event loop: one thread of the async executor, taken for
// good, that makes timed calls. Calls scheduled from any thread run on the loop
// thread once due; among calls due at the same pass the one scheduled first
// runs first.
class RunLoop
{
public:
    // Creates the run loop and starts it on the async executor. Throws
    // Poco::IllegalStateException "Runloop already initialized" when called again.
    static void initialize();
    // Throws Poco::IllegalStateException "Runloop not initialized" before initialize.
    static RunLoop& instance();

    // Schedules one call of callback on the loop thread once delayMilliseconds
    // have passed; stores the timer's id in *timerId when given. Ids start at 0
    // and grow by 1, so -1 never names a timer.
    Future<void> executeAfter(const Callback<void>& callback, std::uint32_t delayMilliseconds,
                              std::int64_t* timerId = nullptr);
    // Removes a pending call and cancels its future; false when no pending call
    // has this id (never scheduled, already started, or cancelled before).
    bool cancelTimer(std::int64_t timerId);

    // Whether the calling thread is the loop thread.
    bool isLoopThread();

    // The state of a timed call's future. Waiting on it from the loop thread
    // runs the pending call at once instead of blocking the loop on itself.
    template <class R>
    class EventLoopFutureHolder;

    RunLoop(const RunLoop&) = delete;
    RunLoop& operator=(const RunLoop&) = delete;

private:
    RunLoop();
    ~RunLoop();

    // The loop function; returns only when a stop is requested.
    void run();
    // On the loop thread: runs the pending call whose future state is holder.
    void runPendingCallNow(const FutureHolderBase* holder);
    void runEntry(Poco::SharedPtr<Private::FutureCallbackPair>& entry);

    bool stopRequested_ = false;
    List<Poco::SharedPtr<Private::FutureCallbackPair>> timers_;
    Poco::FastMutex mutex_;
    Poco::Event stopped_;
    int loopThreadId_ = -1;
    std::int64_t nextTimerId_ = 0;
    Poco::Condition wakeUp_;
};

template <>
class RunLoop::EventLoopFutureHolder<void> : public FutureHolder<void>
{
public:
    explicit EventLoopFutureHolder(RunLoop& runLoop) : runLoop_(runLoop) {}

    void wait() override;
    bool tryWait(long milliseconds) override;
    void waitFor(long milliseconds) override;

protected:
    ~EventLoopFutureHolder() override;

private:
    RunLoop& runLoop_;
};

} // namespace Orvane::Foundation
