/*
 * Exercises the shared thread pool behind AsyncExecutor::instance() and the CallbackRunnable that
 * carries a call. Small helper objects supply the member functions to run and note the thread they
 * ran on. Most tests hand such a callback to execute() and wait on the returned future before
 * reading the helper, which lives on the test's stack and so has to outlive the call. The pool and
 * the Poco error handler are process-wide, so the saturation test first waits for earlier work to
 * drain and the error tests put the previous handler back.
 */
#include "Server/Foundation/AsyncExecutor.h"
#include "Server/Foundation/RunLoop.h"

#include <Poco/Clock.h>
#include <Poco/ErrorHandler.h>
#include <Poco/Event.h>
#include <Poco/Exception.h>
#include <Poco/Thread.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Orvane::Foundation;

namespace {

// Waits are bounded only so that a broken build fails instead of hanging.
constexpr long patience = 10000;

// Can be called repeatedly: initialize() throws IllegalStateException once the run loop exists,
// and swallowing that makes the later calls harmless whatever order the tests run in.
void ensureRunLoop()
{
    try {
        RunLoop::initialize();
    } catch (const Poco::IllegalStateException&) {
    }
}

// Wrappers of earlier tests sign off just after their calls complete; wait
// until every thread but the run loop's is free again.
void waitUntilExecutorIdle()
{
    ensureRunLoop();
    Poco::Clock start;
    // The run loop holds one pool thread for good, so idle means maxThreads - 1 available, not
    // maxThreads.
    while (AsyncExecutor::instance().availableThreads() != AsyncExecutor::maxThreads - 1) {
        // Poco::Clock counts microseconds while patience is in milliseconds, hence the factor:
        // 10000 * 1000 is ten seconds. A failing ASSERT returns from this helper only, so the
        // caller checks the free count again itself.
        ASSERT_LT(start.elapsed(), patience * 1000) << "executor never became idle";
        Poco::Thread::yield();
    }
}

// Occupies one pool thread until release is set. threadId is written before started is signalled,
// so a test that has waited for started can read it. The value -2 means run() never began, and -1
// means it ran outside a Poco thread.
struct Blocker
{
    void run()
    {
        threadId = Poco::Thread::current() ? Poco::Thread::current()->id() : -1;
        started.set();
        release.wait();
    }
    Poco::Event started;
    Poco::Event release;
    int threadId = -2;
};

// Notes where and how often it was run. The defaults differ from what run() can store for a
// foreign thread: -2 is untouched, -1 is a thread Poco does not know.
struct Recorder
{
    void run()
    {
        Poco::Thread* current = Poco::Thread::current();
        threadId = current ? current->id() : -1;
        threadName = current ? current->name() : "";
        ++calls;
    }
    int threadId = -2;
    std::string threadName;
    std::atomic<int> calls{0};
};

struct Thrower
{
    void throwPoco() { throw Poco::IOException("disk gone"); }
    void throwStd() { throw std::runtime_error("bad state"); }
    void throwInt() { throw 42; }
    // Holds the throw back until go is set, which gives the test time to drop its future first.
    void throwAfterGo()
    {
        go.wait();
        throw Poco::IOException("nobody listening");
    }
    Poco::Event go;
};

// Collects the text of what reaches the Poco error handler, through whichever of the three
// overloads is used. The text is stored before reported is set, so a test that waited for the
// event sees the entry.
class RecordingErrorHandler : public Poco::ErrorHandler
{
public:
    void exception(const Poco::Exception& e) override { record(e.displayText()); }
    void exception(const std::exception& e) override { record(e.what()); }
    void exception() override { record("unknown"); }

    std::vector<std::string> texts;
    Poco::Event reported;

private:
    void record(const std::string& text)
    {
        texts.push_back(text);
        reported.set();
    }
};

// Installs a handler for the enclosing scope; ErrorHandler::set returns the one it replaces.
// Declare it after the handler it installs, so that the old one is back before that handler is
// destroyed.
struct ScopedErrorHandler
{
    explicit ScopedErrorHandler(Poco::ErrorHandler* handler) : previous(Poco::ErrorHandler::set(handler)) {}
    ~ScopedErrorHandler() { Poco::ErrorHandler::set(previous); }
    Poco::ErrorHandler* previous;
};

} // namespace

TEST(AsyncExecutor, RunsTheCallOnceOnAPoolThread)
{
    Recorder recorder;
    Future<void> future = AsyncExecutor::instance().execute(makeCallback(&recorder, &Recorder::run));
    future.waitFor(patience);
    EXPECT_EQ(recorder.calls, 1);
    // Poco::Thread::current() is null on a thread Poco did not start, which run() records as -1,
    // so this rules out a call made directly on such a thread.
    EXPECT_NE(recorder.threadId, -1);
    EXPECT_NE(recorder.threadName.find("Async Executor"), std::string::npos) << recorder.threadName;
    EXPECT_FALSE(future.hasError());
}

TEST(AsyncExecutor, RecordsWhatTheCallThrows)
{
    struct Case
    {
        // A member pointer lets the same loop body drive the three kinds of throw: a Poco
        // exception, a standard one and a plain int, which has no text of its own and gets a fixed
        // message.
        void (Thrower::*method)();
        const char* message;
    };
    const Case cases[] = {
        {&Thrower::throwPoco, "I/O error: disk gone"},
        {&Thrower::throwStd, "bad state"},
        {&Thrower::throwInt, "unknown exception"},
    };
    RecordingErrorHandler handler;
    ScopedErrorHandler scoped(&handler);
    for (const Case& c : cases) {
        Thrower thrower;
        Future<void> future = AsyncExecutor::instance().execute(makeCallback(&thrower, c.method));
        future.waitFor(patience);
        EXPECT_TRUE(future.hasError());
        EXPECT_EQ(future.errorMessage(), c.message);
    }
    // Someone held each future, so nothing went to the error handler.
    EXPECT_TRUE(handler.texts.empty());
}

TEST(AsyncExecutor, ErrorOfACallNobodyHoldsGoesToTheErrorHandler)
{
    RecordingErrorHandler handler;
    ScopedErrorHandler scoped(&handler);
    Thrower thrower;
    // The returned temporary dies at the end of this statement, before go is set, so no handle is
    // left when the call throws.
    AsyncExecutor::instance().execute(makeCallback(&thrower, &Thrower::throwAfterGo)); // future dropped
    thrower.go.set();
    // The handler runs on the pool thread, so texts may be read only after this wait succeeds.
    ASSERT_TRUE(handler.reported.tryWait(patience));
    EXPECT_EQ(handler.texts, (std::vector<std::string>{"I/O error: nobody listening"}));
}

TEST(AsyncExecutor, GrowsToItsLimitThenQueuesForTheFirstThreadThatFinishes)
{
    // A thread still signing off from an earlier test would make the free count too low and the
    // saturation below inexact.
    waitUntilExecutorIdle();
    AsyncExecutor& executor = AsyncExecutor::instance();
    const int free = executor.availableThreads();
    ASSERT_EQ(free, AsyncExecutor::maxThreads - 1); // the run loop keeps one

    std::vector<std::unique_ptr<Blocker>> blockers;
    std::vector<Future<void>> futures;
    // Each blocker sits behind its own pointer, so growing the vector does not move an object that
    // a pool thread is already using.
    for (int i = 0; i < free; ++i) {
        blockers.push_back(std::make_unique<Blocker>());
        futures.push_back(executor.execute(makeCallback(blockers.back().get(), &Blocker::run)));
    }
    // All of them run at once, each on its own thread.
    for (auto& blocker : blockers)
        ASSERT_TRUE(blocker->started.tryWait(patience));
    EXPECT_EQ(executor.availableThreads(), 0);
    EXPECT_EQ(executor.pendingCount(), 0u);

    // With no thread free this call has to wait in the queue, which is why its future cannot be
    // done yet.
    Recorder queued;
    Future<void> queuedFuture = executor.execute(makeCallback(&queued, &Recorder::run));
    EXPECT_EQ(executor.pendingCount(), 1u);
    EXPECT_FALSE(queuedFuture.isDone());

    // Freeing one thread runs the queued call there, before the thread returns to the pool.
    blockers[3]->release.set();
    queuedFuture.waitFor(patience);
    EXPECT_EQ(queued.calls, 1);
    // Equal ids show that the thread freed by blocker 3 took the queued call; the other blockers
    // still hold theirs.
    EXPECT_EQ(queued.threadId, blockers[3]->threadId);
    EXPECT_EQ(executor.pendingCount(), 0u);

    // Setting blocker 3 a second time does no harm, since its run() has already passed the wait.
    // The futures are then awaited so that no thread still uses a blocker when the vector is
    // destroyed.
    for (auto& blocker : blockers)
        blocker->release.set();
    for (auto& future : futures)
        future.waitFor(patience);
}

TEST(CallbackRunnable, CancelledBeforeRunningSkipsTheCall)
{
    Recorder recorder;
    Future<void> future = Future<void>::create();
    AutoPtr<CallbackRunnable<void>> runnable(
        new CallbackRunnable<void>(future, makeCallback(&recorder, &Recorder::run), false));
    // Cancelling the runnable completes its future as well as marking it cancelled, so a waiter is
    // not left hanging although the call will never be made.
    runnable->cancel();
    EXPECT_TRUE(future.isDone());
    EXPECT_TRUE(future.isCancelled());

    runnable->run();
    EXPECT_EQ(recorder.calls, 0);
    // Without releaseAfterRun the run gives back only the reference it took.
    EXPECT_EQ(runnable->referenceCount(), 1);
}
