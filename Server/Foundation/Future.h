#pragma once

#include "Server/Foundation/AutoPtr.h"
#include "Server/Foundation/RefCountedObject.h"
#include "Server/Foundation/String.h"
#include "Server/Foundation/Vector.h"

#include <Poco/Condition.h>
#include <Poco/Mutex.h>

#include <functional>
#include <memory>

namespace Poco {
class Exception;
}

namespace Orvane::Foundation {

// The shared state of a future: whether the call is done, the exception it
// recorded, and the functions to call on completion.
class FutureHolderBase : public RefCountedObject
{
public:
    FutureHolderBase();

    virtual void wait();
    // True when done within milliseconds.
    virtual bool tryWait(long milliseconds);
    // Throws Poco::TimeoutException when not done within milliseconds.
    virtual void waitFor(long milliseconds);

    bool isDone();
    // Records a copy of the exception unless the future is done; replaces any
    // exception recorded before.
    void recordException(const Poco::Exception& exception);
    std::unique_ptr<Poco::Exception> exception();
    bool isCancelled();
    bool hasError();
    String errorMessage();
    // Marks done once and calls the completion functions in the order added.
    void complete();
    void onCompletion(std::function<void()> function);

protected:
    ~FutureHolderBase() override;

    Poco::Mutex mutex_;

private:
    bool done_ = false;
    Poco::Condition doneCondition_;
    std::unique_ptr<Poco::Exception> exception_;
    Vector<std::function<void()>> completionCallbacks_;
};

template <class R>
class FutureHolder;

template <>
class FutureHolder<void> : public FutureHolderBase
{
protected:
    ~FutureHolder() override;
};

class AbstractFuture
{
public:
    virtual ~AbstractFuture();
};

template <class R>
class FutureBase;

// A handle on the shared state of a call; copies share the state. Operations
// on a future without a state throw Poco::NullPointerException.
template <>
class FutureBase<void> : public AbstractFuture
{
public:
    FutureBase() = default;
    explicit FutureBase(AutoPtr<FutureHolder<void>> holder) : holder_(std::move(holder)) {}
    FutureBase(const FutureBase&) = default;
    FutureBase(FutureBase&&) noexcept = default;
    FutureBase& operator=(const FutureBase&) = default;
    FutureBase& operator=(FutureBase&&) noexcept = default;
    ~FutureBase() override;

    virtual void wait() const;
    virtual bool tryWait(long milliseconds) const;
    virtual void waitFor(long milliseconds) const;
    // Calls function at once when done, else when the future completes (on the
    // completing thread, with the state's lock held). An empty function throws
    // std::bad_function_call here.
    virtual void onCompletion(std::function<void()> function) const;
    virtual bool isDone() const;
    virtual bool isCancelled() const;
    // Records an OperationCancelledException; does not complete.
    virtual void cancel() const;
    virtual bool hasError() const;
    // The message of a recorded Poco::UnhandledException, the display text of
    // any other recorded exception, empty when none.
    virtual String errorMessage() const;
    // A copy of the recorded exception, or null.
    virtual std::unique_ptr<Poco::Exception> exception() const;
    virtual void complete() const;
    // Records a Poco::UnhandledException with message.
    virtual void setError(const String& message) const;
    virtual void setException(const Poco::Exception& exception) const;
    // True when no one but this handle holds the state.
    virtual bool isOrphaned() const;

    const AutoPtr<FutureHolder<void>>& holder() const noexcept { return holder_; }
    bool isNull() const noexcept { return holder_.isNull(); }

private:
    AutoPtr<FutureHolder<void>> holder_;
};

template <class R>
class Future;

template <>
class Future<void> : public FutureBase<void>
{
public:
    using FutureBase<void>::FutureBase;
    Future() = default;

    // A future over a new state of its own.
    static Future<void> create();
};

} // namespace Orvane::Foundation
