/*
 * Implements the state behind a future and the handle that forwards to it. Whoever finishes the
 * call records its exception first and then calls complete, because anything recorded after
 * completion is ignored. Waiting threads sleep on the condition until done_ is set, while
 * completion functions run on the completing thread or, if added later, on the adding one. One
 * mutex guards the flag, the exception and the function list.
 */
#include "Server/Foundation/Future.h"

#include "Server/Foundation/Exceptions.h"

#include <Poco/Exception.h>

namespace Orvane::Foundation {

FutureHolderBase::FutureHolderBase() = default;

FutureHolderBase::~FutureHolderBase() = default;

void FutureHolderBase::wait()
{
    Poco::Mutex::ScopedLock lock(mutex_);
    // The flag is tested again after each wake-up, so a spurious one does not end the wait.
    while (!done_)
        doneCondition_.wait(mutex_);
}

bool FutureHolderBase::tryWait(long milliseconds)
{
    Poco::Mutex::ScopedLock lock(mutex_);
    if (done_)
        return true;
    // Zero or less only polls. The answer comes from done_, not from the wait's own result.
    if (milliseconds > 0)
        doneCondition_.tryWait(mutex_, milliseconds);
    return done_;
}

void FutureHolderBase::waitFor(long milliseconds)
{
    // The qualified call bypasses any override of tryWait, so this only waits.
    if (!FutureHolderBase::tryWait(milliseconds))
        throw Poco::TimeoutException();
}

// A plain query: unlike tryWait it never runs anything, whatever the holder.
bool FutureHolderBase::isDone()
{
    Poco::Mutex::ScopedLock lock(mutex_);
    return done_;
}

void FutureHolderBase::recordException(const Poco::Exception& exception)
{
    // The clone keeps the concrete type, which isCancelled and errorMessage test for.
    std::unique_ptr<Poco::Exception> copy(exception.clone());
    Poco::Mutex::ScopedLock lock(mutex_);
    if (done_)
        return;
    exception_ = std::move(copy);
}

std::unique_ptr<Poco::Exception> FutureHolderBase::exception()
{
    Poco::Mutex::ScopedLock lock(mutex_);
    return exception_ ? std::unique_ptr<Poco::Exception>(exception_->clone()) : nullptr;
}

bool FutureHolderBase::isCancelled()
{
    Poco::Mutex::ScopedLock lock(mutex_);
    // Cancellation is only a kind of recorded exception, so a different one recorded before
    // completion replaces it and turns this false.
    return dynamic_cast<const OperationCancelledException*>(exception_.get()) != nullptr;
}

bool FutureHolderBase::hasError()
{
    Poco::Mutex::ScopedLock lock(mutex_);
    return exception_ != nullptr;
}

String FutureHolderBase::errorMessage()
{
    Poco::Mutex::ScopedLock lock(mutex_);
    if (!exception_)
        return String();
    // For example, setError("disk full") reads back as "disk full", while cancel reads back as
    // "OperationCancelledException".
    if (dynamic_cast<const Poco::UnhandledException*>(exception_.get()))
        return String(exception_->message());
    return String(exception_->displayText());
}

void FutureHolderBase::complete()
{
    Poco::Mutex::ScopedLock lock(mutex_);
    if (done_)
        return;
    done_ = true;
    // Woken waiters still need the mutex, so their wait returns only after the functions below
    // have finished.
    doneCondition_.broadcast();
    // Take the functions first so that one calling back into this state (or
    // throwing) cannot see or run the list twice.
    Vector<std::function<void()>> callbacks(std::move(completionCallbacks_));
    for (const auto& callback : callbacks)
        callback();
}

void FutureHolderBase::onCompletion(std::function<void()> function)
{
    if (!function)
        throw std::bad_function_call();
    Poco::Mutex::ScopedLock lock(mutex_);
    // The flag is read under the lock complete also takes, so a function is either queued in time
    // or called here, not lost in between.
    if (done_)
        function();
    else
        completionCallbacks_.push_back(std::move(function));
}

FutureHolder<void>::~FutureHolder() = default;

AbstractFuture::~AbstractFuture() = default;

FutureBase<void>::~FutureBase() = default;

void FutureBase<void>::wait() const
{
    holder_->wait();
}

bool FutureBase<void>::tryWait(long milliseconds) const
{
    return holder_->tryWait(milliseconds);
}

void FutureBase<void>::waitFor(long milliseconds) const
{
    holder_->waitFor(milliseconds);
}

void FutureBase<void>::onCompletion(std::function<void()> function) const
{
    holder_->onCompletion(std::move(function));
}

bool FutureBase<void>::isDone() const
{
    return holder_->isDone();
}

bool FutureBase<void>::isCancelled() const
{
    return holder_->isCancelled();
}

void FutureBase<void>::cancel() const
{
    holder_->recordException(OperationCancelledException());
}

bool FutureBase<void>::hasError() const
{
    return holder_->hasError();
}

String FutureBase<void>::errorMessage() const
{
    return holder_->errorMessage();
}

std::unique_ptr<Poco::Exception> FutureBase<void>::exception() const
{
    return holder_->exception();
}

void FutureBase<void>::complete() const
{
    holder_->complete();
}

void FutureBase<void>::setError(const String& message) const
{
    holder_->recordException(Poco::UnhandledException(message.str()));
}

void FutureBase<void>::setException(const Poco::Exception& exception) const
{
    holder_->recordException(exception);
}

bool FutureBase<void>::isOrphaned() const
{
    return holder_->referenceCount() == 1;
}

Future<void> Future<void>::create()
{
    return Future<void>(AutoPtr<FutureHolder<void>>(new FutureHolder<void>()));
}

} // namespace Orvane::Foundation
