/*
 * Pins down the life of a Future and the calling rules of Callback. A future's copies are handles
 * to one shared state: errors or a cancel may be recorded while it is pending, complete() makes it
 * final, and completion functions run at that moment or at once if it is already done. A Callback
 * binds an object and a member function, and its copies share one implementation object.
 * Default-constructed handles of both kinds are null and throw when used.
 */
#include "Server/Foundation/Callback.h"
#include "Server/Foundation/Exceptions.h"
#include "Server/Foundation/Future.h"

#include <Poco/Exception.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

using namespace Orvane::Foundation;

namespace {

// The steps of 1, 10 and 100 differ so that the sum tells which functions ran.
struct Counter
{
    void bump() { ++calls; }
    virtual void virtualBump() { calls += 10; }
    virtual ~Counter() = default;
    int calls = 0;
};

struct DerivedCounter : Counter
{
    void virtualBump() override { calls += 100; }
};

} // namespace

TEST(Future, CompletesAndWakesWaiters)
{
    Future<void> future = Future<void>::create();
    EXPECT_FALSE(future.isDone());
    EXPECT_FALSE(future.tryWait(0));
    // tryWait() reports a timeout by returning false, waitFor() by throwing.
    EXPECT_THROW(future.waitFor(1), Poco::TimeoutException);

    // The thread completes its own copy of the handle, and the original must wake. It does not
    // matter whether wait() or complete() comes first.
    std::thread completer([copy = future] { copy.complete(); });
    future.wait();
    completer.join();
    EXPECT_TRUE(future.isDone());
    EXPECT_TRUE(future.tryWait(0));
    EXPECT_NO_THROW(future.waitFor(0));
    EXPECT_FALSE(future.hasError());
    EXPECT_EQ(future.errorMessage(), "");
    EXPECT_EQ(future.exception(), nullptr);
}

TEST(Future, RecordsErrorsUntilDone)
{
    Future<void> failed = Future<void>::create();
    failed.setException(Poco::IOException("disk gone"));
    EXPECT_TRUE(failed.hasError());
    EXPECT_FALSE(failed.isDone()); // recording does not complete
    EXPECT_EQ(failed.errorMessage(), "I/O error: disk gone");

    // setError() wraps plain text in a Poco::UnhandledException, so exception() is filled
    // whichever way the error was recorded.
    failed.setError("plain text"); // replaces the earlier exception
    EXPECT_EQ(failed.errorMessage(), "plain text");
    ASSERT_NE(failed.exception(), nullptr);
    EXPECT_NE(dynamic_cast<Poco::UnhandledException*>(failed.exception().get()), nullptr);
    failed.complete();

    failed.setException(Poco::IOException("late")); // done is final
    EXPECT_EQ(failed.errorMessage(), "plain text");

    Future<void> clean = Future<void>::create();
    clean.complete();
    // Once done without an error, a future stays that way; a late error is dropped silently.
    clean.setError("too late");
    EXPECT_FALSE(clean.hasError());
}

TEST(Future, Cancelling)
{
    Future<void> future = Future<void>::create();
    // cancel() records an OperationCancelledException but does not complete the future. Whoever
    // cancels must still call complete(), or waiters stay blocked.
    future.cancel();
    EXPECT_TRUE(future.isCancelled());
    EXPECT_TRUE(future.hasError());
    EXPECT_FALSE(future.isDone());
    EXPECT_EQ(future.errorMessage(), "OperationCancelledException");
    future.complete();
    EXPECT_TRUE(future.isDone());
    EXPECT_TRUE(future.isCancelled());
}

TEST(Future, CompletionFunctionsRunOnceInOrder)
{
    Future<void> future = Future<void>::create();
    std::vector<std::string> calls;
    future.onCompletion([&] { calls.push_back("first"); });
    future.onCompletion([&] { calls.push_back("second"); });
    EXPECT_TRUE(calls.empty());

    future.complete();
    // The second complete() has no effect: the list still holds each function's entry once.
    future.complete();
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "second"}));

    // On a done future the function runs before onCompletion returns.
    future.onCompletion([&] { calls.push_back("late"); });
    EXPECT_EQ(calls.back(), "late");

    // An empty function is refused with an exception even though the future is already done.
    EXPECT_THROW(future.onCompletion(std::function<void()>()), std::bad_function_call);
}

TEST(Future, OrphanedWhenNoOtherHandleRemains)
{
    Future<void> future = Future<void>::create();
    // Orphaned means that this handle is the last one, so a recorded error could no longer be seen
    // by anyone else. It flips back and forth as copies come and go.
    EXPECT_TRUE(future.isOrphaned());
    {
        Future<void> copy = future;
        EXPECT_FALSE(future.isOrphaned());
    }
    EXPECT_TRUE(future.isOrphaned());
}

TEST(Future, NullFutureThrowsOnUse)
{
    Future<void> none;
    EXPECT_TRUE(none.isNull());
    EXPECT_THROW(none.isDone(), Poco::NullPointerException);
}

TEST(Callback, CallsMemberFunctionsIncludingVirtualOnes)
{
    DerivedCounter counter;
    // The explicit Counter argument makes the callback's target type Counter, although the object
    // is a DerivedCounter.
    Callback<void> plain = makeCallback<Counter>(&counter, &Counter::bump);
    Callback<void> virt = makeCallback<Counter>(&counter, &Counter::virtualBump);
    Callback<void> copy = plain;
    plain.invoke();
    copy();
    virt();
    // plain and its copy add 1 each, and virt dispatches to the override for 100: 1 + 1 + 100 =
    // 102. A non-virtual call would have given 12.
    EXPECT_EQ(counter.calls, 102);

    EXPECT_TRUE(plain.isValid());
    EXPECT_TRUE(plain.isMemberFunctionHandler());
    EXPECT_EQ(plain.targetObject(), static_cast<Counter*>(&counter));
    EXPECT_EQ(plain.targetType(), typeid(Counter));
    // plain and copy share one implementation object; virt has its own and does not count here.
    EXPECT_EQ(plain.impl()->referenceCount(), 2);
}

TEST(Callback, EmptyCallback)
{
    // Queries and afterCall() accept an empty callback, and the target type is then void. Only
    // invoking it throws.
    Callback<void> empty;
    EXPECT_FALSE(empty.isValid());
    EXPECT_FALSE(empty.isMemberFunctionHandler());
    EXPECT_EQ(empty.targetObject(), nullptr);
    EXPECT_EQ(empty.targetType(), typeid(void));
    EXPECT_NO_THROW(empty.afterCall());
    EXPECT_THROW(empty.invoke(), Poco::NullPointerException);
}
