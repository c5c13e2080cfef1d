/*
 * Runs session tasks against a loopback server and checks which delegate calls arrive, in what
 * order and on which thread. The recorder turns each task's calls into short strings, so a test
 * compares a whole sequence at once. Delegate calls are delivered on the main operation queue, so
 * the tests must keep running the main loop while they wait. The "go" gate holds answers inside
 * the server, which lets a test act at a known moment in a request's life; whatever is held must
 * be let go before settle() can succeed.
 */
#include "Platform/Network/HttpTransport.h"
#include "Platform/Network/Session.h"

#include "Platform/Foundation/OperationQueue.h"
#include "Platform/Foundation/RunLoop.h"
#include "Tests/Platform/Network/HttpTestServer.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using nettest::HttpTestServer;
using nettest::ReceivedRequest;

namespace {

using Events = std::vector<std::string>;

// Records each task's calls ("response 200", "data", "complete 0", "complete -999"; runs of data
// collapse) and the session's own ("invalid").
class TaskRecorder : public net::SessionDelegate {
public:
    // What one task has received so far. error stays null for a task that completed normally, so
    // done is what tells completion.
    struct Log {
        Events events;
        std::string body;
        fnd::ErrorPtr error;
        bool done = false;
    };

    // Only keeps the challenge; the task stays where it is until the test answers it.
    void didReceiveChallenge(net::Session&, net::DataTask& task, std::shared_ptr<net::AuthenticationChallenge> c) override
    {
        note(task, "challenge");
        challenge = c;
    }
    void didReceiveResponse(net::Session&, net::DataTask& task, const net::Response& response,
                            std::function<void(net::ResponseDisposition)> completion) override
    {
        note(task, "response " + std::to_string(response.statusCode()));
        // When deferred, the answer is left to the test, and the task delivers no body until the
        // stored completion is called.
        if (deferResponses)
            pending.push_back(std::move(completion));
        else
            completion(net::ResponseDisposition::Allow);
    }
    void didReceiveData(net::Session&, net::DataTask& task, const fnd::Data& data) override
    {
        Log& log = logs[task.taskIdentifier()];
        // How many pieces a body arrives in depends on the network, so a run of them counts as one
        // event while the bytes are all kept.
        if (log.events.empty() || log.events.back() != "data") note(task, "data");
        log.body.append(data.begin(), data.end());
    }
    void didComplete(net::Session&, net::DataTask& task, const fnd::ErrorPtr& error) override
    {
        note(task, "complete " + std::to_string(error ? error->code : 0));
        Log& log = logs[task.taskIdentifier()];
        log.error = error;
        log.done = true;
        // Completions and the invalidation go into one list, which the separate logs could not put
        // in order.
        order.push_back("complete " + std::to_string(task.taskIdentifier()));
    }
    void didBecomeInvalid(net::Session&, const fnd::ErrorPtr&) override
    {
        if (!fnd::RunLoop::isMainThread()) offMainThread = true;
        order.push_back("invalid");
        invalid = true;
    }

    // Notes a call on the wrong thread in a flag for the tests to check. The recorder has no lock:
    // it counts on being called on the same main thread that reads it.
    void note(net::DataTask& task, std::string line)
    {
        if (!fnd::RunLoop::isMainThread()) offMainThread = true;
        logs[task.taskIdentifier()].events.push_back(std::move(line));
    }
    // Looking up a task without any calls yet creates an empty log, so the answer is false and not
    // an error.
    bool done(const std::shared_ptr<net::DataTask>& task) { return logs[task->taskIdentifier()].done; }

    std::map<uint64_t, Log> logs;
    Events order;
    bool deferResponses = false;
    std::vector<std::function<void(net::ResponseDisposition)>> pending;
    std::shared_ptr<net::AuthenticationChallenge> challenge;
    bool invalid = false;
    bool offMainThread = false;
};

class SessionTest : public ::testing::Test {
protected:
    SessionTest()
    {
        server.route("/hello", [](const ReceivedRequest& r, Poco::Net::StreamSocket& s, HttpTestServer&) {
            HttpTestServer::respond(s, 200, "hello " + r.target);
        });
        // Answers once the gate "go" opens.
        server.route("/gated", [](const ReceivedRequest& r, Poco::Net::StreamSocket& s, HttpTestServer& srv) {
            // Holds this connection's thread in the server, not the client, until a test opens the
            // gate or the server stops.
            srv.waitForGate("go");
            HttpTestServer::respond(s, 200, "late " + r.target);
        });
        delegate = std::make_shared<TaskRecorder>();
        session = net::Session::make(net::SessionConfiguration::ephemeralConfiguration(), delegate,
                                     fnd::OperationQueue::main());
    }

    fnd::RunLoop& main() { return fnd::RunLoop::main(); }

    std::shared_ptr<net::DataTask> resume(const std::string& url)
    {
        auto task = session->dataTask(url);
        task->resume();
        return task;
    }

    // Waits for the transport's workers and only then empties the main queue. In the other order,
    // a worker still running could add a call after the queue was drained.
    void settle()
    {
        ASSERT_TRUE(main().runUntil([] { return net::detail::activeWorkerCount() == 0; }, 20));
        fnd::OperationQueue::main()->waitUntilAllOperationsAreFinished();
    }

    // Declared first and so destroyed last, after the session that talks to it.
    HttpTestServer server;
    std::shared_ptr<TaskRecorder> delegate;
    std::shared_ptr<net::Session> session;
};

TEST_F(SessionTest, TasksRunInParallelWithCallsOnTheDelegateQueue)
{
    std::vector<std::shared_ptr<net::DataTask>> tasks;
    // Each target carries its own number, which the answer repeats, so a body delivered to the
    // wrong task would show.
    for (int i = 0; i < 3; ++i) tasks.push_back(resume(server.url("/gated?n=" + std::to_string(i))));
    EXPECT_EQ(tasks[0]->state(), net::DataTask::State::Running);
    // All three wait inside the server at once: none waits for another to finish.
    ASSERT_TRUE(main().runUntil([&] { return server.waitingAt("go") == 3; }, 20));
    server.openGate("go");
    ASSERT_TRUE(main().runUntil([&] {
        return delegate->done(tasks[0]) && delegate->done(tasks[1]) && delegate->done(tasks[2]);
    }, 20));

    for (int i = 0; i < 3; ++i) {
        const TaskRecorder::Log& log = delegate->logs[tasks[i]->taskIdentifier()];
        EXPECT_EQ(log.events, (Events{"response 200", "data", "complete 0"}));
        EXPECT_EQ(log.body, "late /gated?n=" + std::to_string(i));
        EXPECT_EQ(tasks[i]->state(), net::DataTask::State::Completed);
        ASSERT_TRUE(tasks[i]->response());
        EXPECT_EQ(tasks[i]->response()->statusCode(), 200);
    }
    EXPECT_FALSE(delegate->offMainThread);
    EXPECT_NE(tasks[0]->taskIdentifier(), tasks[1]->taskIdentifier());
    // Completed tasks leave the session's list.
    EXPECT_TRUE(session->tasks().empty());
}

TEST_F(SessionTest, TheBodyWaitsForTheAnswerToTheResponse)
{
    delegate->deferResponses = true;
    struct Case {
        net::ResponseDisposition answer;
        Events events;
        std::string body;
    };
    const std::vector<Case> cases = {
        {net::ResponseDisposition::Allow, {"response 200", "data", "complete 0"}, "hello /hello"},
        {net::ResponseDisposition::Cancel, {"response 200", "complete -999"}, ""},
    };
    // The server counts finished connections across both cases, so the first waits for a count of
    // 1 and the second for 2.
    int served = 0;
    for (const Case& c : cases) {
        delegate->pending.clear();
        auto task = resume(server.url("/hello"));
        ASSERT_TRUE(main().runUntil([&] { return !delegate->pending.empty(); }, 20));
        // The whole answer has been sent, yet nothing more arrives while the question is open.
        ASSERT_TRUE(main().runUntil([&] { return server.finishedConnections() == served + 1; }, 20));
        ++served;
        // Delivers whatever is already queued, so that data sent too early would be seen by the
        // next check.
        main().runPending();
        EXPECT_EQ(delegate->logs[task->taskIdentifier()].events, Events{"response 200"});
        // The answer is given from the main loop. Capturing c by reference holds because the wait
        // below runs the block within the same pass.
        main().perform([&] { delegate->pending[0](c.answer); });
        ASSERT_TRUE(main().runUntil([&] { return delegate->done(task); }, 20));
        EXPECT_EQ(delegate->logs[task->taskIdentifier()].events, c.events);
        EXPECT_EQ(delegate->logs[task->taskIdentifier()].body, c.body);
    }
}

TEST_F(SessionTest, CancelledTasksCompleteOnceWithCancelled)
{
    // Never resumed, yet cancelling it must still produce a completion.
    auto suspended = session->dataTask(server.url("/hello?never"));
    suspended->cancel();
    auto running = resume(server.url("/gated"));
    ASSERT_TRUE(main().runUntil([&] { return server.waitingAt("go") == 1; }, 20));
    running->cancel();
    // The second cancel must not add a second completion.
    running->cancel();
    ASSERT_TRUE(main().runUntil([&] { return delegate->done(suspended) && delegate->done(running); }, 20));
    server.openGate("go");  // the answer now comes too late
    ASSERT_TRUE(main().runUntil([&] { return server.finishedConnections() == 1; }, 20));
    // Lets a late answer from the server come through before the logs are compared.
    settle();

    EXPECT_EQ(delegate->logs[suspended->taskIdentifier()].events, Events{"complete -999"});
    EXPECT_EQ(delegate->logs[running->taskIdentifier()].events, Events{"complete -999"});
    EXPECT_EQ(delegate->logs[running->taskIdentifier()].error->domain, fnd::kURLErrorDomain);
    EXPECT_EQ(server.requestCount(), 1u);  // the suspended task never sent its request
    suspended->resume();  // a cancelled task does not start again
    settle();
    EXPECT_EQ(server.requestCount(), 1u);
}

TEST_F(SessionTest, InvalidateAndCancelEndsEveryTaskThenReleasesTheDelegate)
{
    auto first = resume(server.url("/gated?1"));
    auto second = resume(server.url("/gated?2"));
    ASSERT_TRUE(main().runUntil([&] { return server.waitingAt("go") == 2; }, 20));
    // Once delegate is reset, only the recorder variable and the session still hold the object.
    // When recorder is dropped at the end, the weak pointer expires only if the session has let go
    // too.
    std::weak_ptr<TaskRecorder> weakDelegate = delegate;
    auto recorder = delegate;
    delegate.reset();

    session->invalidateAndCancel();
    EXPECT_EQ(session->dataTask(server.url("/hello")), nullptr);
    ASSERT_TRUE(main().runUntil([&] { return recorder->invalid; }, 20));
    // Two completions and the invalidation, which has to be the last.
    EXPECT_EQ(recorder->order.size(), 3u);
    EXPECT_EQ(recorder->order.back(), "invalid");
    EXPECT_EQ(recorder->logs[first->taskIdentifier()].events, Events{"complete -999"});
    EXPECT_EQ(recorder->logs[second->taskIdentifier()].events, Events{"complete -999"});

    server.openGate("go");
    ASSERT_TRUE(main().runUntil([&] { return server.finishedConnections() == 2; }, 20));
    settle();
    // Counted again after the held answers were released: they must not reach the delegate of an
    // ended session.
    EXPECT_EQ(recorder->order.size(), 3u);
    EXPECT_EQ(session->delegate(), nullptr);
    recorder.reset();
    EXPECT_TRUE(weakDelegate.expired());
}

TEST_F(SessionTest, FinishTasksAndInvalidateLetsRunningTasksEnd)
{
    auto task = resume(server.url("/gated"));
    ASSERT_TRUE(main().runUntil([&] { return server.waitingAt("go") == 1; }, 20));
    // New tasks are refused at once, but the delegate hears of the invalidation only after the
    // running task has completed.
    session->finishTasksAndInvalidate();
    EXPECT_EQ(session->dataTask(server.url("/hello")), nullptr);
    server.openGate("go");
    ASSERT_TRUE(main().runUntil([&] { return delegate->invalid; }, 20));
    EXPECT_EQ(delegate->logs[task->taskIdentifier()].events, (Events{"response 200", "data", "complete 0"}));
    EXPECT_EQ(delegate->order, (Events{"complete " + std::to_string(task->taskIdentifier()), "invalid"}));
}

TEST_F(SessionTest, RequestTimeOutComesFromTheConfigurationUnlessTheRequestSetsOne)
{
    net::SessionConfiguration configuration = net::SessionConfiguration::ephemeralConfiguration();
    configuration.timeoutIntervalForRequest = 0.3;
    auto shortSession = net::Session::make(configuration, delegate, fnd::OperationQueue::main());
    auto timedOut = shortSession->dataTask(server.url("/gated"));
    timedOut->resume();
    ASSERT_TRUE(main().runUntil([&] { return delegate->done(timedOut); }, 20));
    // The request sets no time-out of its own, so the session's 0.3 seconds apply and end it with
    // -1001.
    EXPECT_EQ(delegate->logs[timedOut->taskIdentifier()].events, Events{"complete -1001"});

    net::Request patient(server.url("/gated?patient"));
    // The same number as a request's default, but set explicitly, so it wins over the session's
    // 0.3.
    patient.setTimeoutInterval(60);
    auto waiting = shortSession->dataTask(patient);
    waiting->resume();
    // The timed-out request's handler still waits at the gate, so the patient one is the second there;
    // it outlasts the session's 0.3 s before the gate opens.
    ASSERT_TRUE(main().runUntil([&] { return server.waitingAt("go") == 2; }, 20));
    // runUntil returns false when its time is up; 0.6 seconds is twice the session's limit.
    EXPECT_FALSE(main().runUntil([&] { return delegate->done(waiting); }, 0.6));
    server.openGate("go");
    ASSERT_TRUE(main().runUntil([&] { return delegate->done(waiting); }, 20));
    EXPECT_EQ(delegate->logs[waiting->taskIdentifier()].events, (Events{"response 200", "data", "complete 0"}));
    shortSession->invalidateAndCancel();
}

TEST_F(SessionTest, TrustChallengeGoesToTheDelegateQueue)
{
    HttpTestServer secure(true);
    secure.route("/hello", [](const ReceivedRequest&, Poco::Net::StreamSocket& s, HttpTestServer&) {
        HttpTestServer::respond(s, 200, "secure");
    });
    for (bool accept : {true, false}) {
        SCOPED_TRACE(accept);
        // Cleared so that the second pass waits for its own challenge and does not take the first
        // one for it.
        delegate->challenge = nullptr;
        auto task = resume(secure.url("/hello"));
        ASSERT_TRUE(main().runUntil([&] { return delegate->challenge != nullptr; }, 20));
        EXPECT_EQ(delegate->challenge->serverTrust()->certificateAtIndex(0), nettest::serverCertificateDer());
        // The challenge and the choice are captured by value, so the block does not depend on the
        // loop's variables.
        main().perform([challenge = delegate->challenge, accept] {
            if (accept)
                challenge->useCredential();
            else
                challenge->rejectProtectionSpace();
        });
        ASSERT_TRUE(main().runUntil([&] { return delegate->done(task); }, 20));
        const Events expected = accept ? Events{"challenge", "response 200", "data", "complete 0"}
                                       : Events{"challenge", "complete -1202"};
        EXPECT_EQ(delegate->logs[task->taskIdentifier()].events, expected);
    }
    settle();
    // Two tasks but one request: after the rejected certificate the connection ends before any
    // request is sent.
    EXPECT_EQ(secure.requestCount(), 1u);
    EXPECT_FALSE(delegate->offMainThread);
}

}  // namespace
