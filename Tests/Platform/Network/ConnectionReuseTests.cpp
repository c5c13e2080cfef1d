// Connections kept open between loads that allow it: the next load to the same scheme, host
// and port goes over the kept connection (an HTTPS one asks about its certificates again before
// any request byte), a connection the server closed meanwhile is not used, and loads that do not
// allow reuse neither take nor leave one.

#include "Platform/Network/Connection.h"
#include "Platform/Network/HttpTransport.h"

#include "Platform/Foundation/RunLoop.h"
#include "Tests/Peers/MediaServer/MediaServer.h"

#include <gtest/gtest.h>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>

#include <memory>
#include <string>
#include <vector>

namespace {

class Load : public net::ConnectionDelegate {
public:
    bool canAuthenticateAgainstProtectionSpace(net::Connection&, const net::ProtectionSpace& space) override
    {
        return space.isServerTrust();
    }
    void didReceiveAuthenticationChallenge(net::Connection&, std::shared_ptr<net::AuthenticationChallenge> c) override
    {
        ++challenges;
        idleAtChallenge = net::detail::idleConnectionCount();
        if (refuse)
            c->rejectProtectionSpace();
        else
            c->useCredential();
    }
    void didReceiveResponse(net::Connection&, const net::Response& response) override
    {
        ++calls;
        status = response.statusCode();
    }
    void didReceiveData(net::Connection&, const fnd::Data& d) override
    {
        ++calls;
        body.append(d.begin(), d.end());
    }
    void didFinishLoading(net::Connection&) override
    {
        ++calls;
        done = true;
    }
    void didFailWithError(net::Connection&, const fnd::ErrorPtr& e) override
    {
        ++calls;
        error = e;
        done = true;
    }

    bool refuse = false;
    int calls = 0;  // after the challenge
    int status = 0;
    int challenges = 0;
    size_t idleAtChallenge = 0;
    std::string body;
    fnd::ErrorPtr error;
    bool done = false;
};

class ConnectionReuseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        net::detail::dropIdleConnections();
        server.handleMethod("echo", [](const peers::JsonCall& c) { return peers::JsonAnswer::withResult(c.params); });
        server.start();
    }
    void TearDown() override
    {
        server.stop();
        net::detail::dropIdleConnections();
    }

    std::shared_ptr<Load> load(const std::string& scheme, bool reuse, bool refuse = false,
                               double timeout = net::Request::kDefaultTimeoutInterval)
    {
        net::Request request(scheme + "://127.0.0.1:" + std::to_string(server.port()) + "/verify",
                             net::CachePolicy::UseProtocolCachePolicy, timeout);
        request.setAllowsConnectionReuse(reuse);
        return run(request, refuse);
    }

    // A JSON call of `method`, allowed to reuse a connection.
    static net::Request callRequest(const std::string& scheme, uint16_t port, const std::string& method)
    {
        net::Request request(scheme + "://127.0.0.1:" + std::to_string(port) + "/json-1.0");
        request.setMethod("POST");
        const std::string body = "{\"method\":\"" + method +
                                 "\",\"params\":null,\"clientInfo\":{\"version\":1,\"clientId\":\"c\",\"deviceName\":\"d\","
                                 "\"userName\":null,\"password\":null,\"verification\":null}}";
        request.setBody(fnd::Data(body.begin(), body.end()));
        request.setAllowsConnectionReuse(true);
        return request;
    }

    // whileUnderWay runs once the connection has started.
    std::shared_ptr<Load> call(const std::string& method, const std::function<void()>& whileUnderWay = {},
                               const std::string& scheme = "https")
    {
        return run(callRequest(scheme, server.port(), method), false, whileUnderWay);
    }

    std::shared_ptr<Load> run(const net::Request& request, bool refuse, const std::function<void()>& whileUnderWay = {})
    {
        auto delegate = std::make_shared<Load>();
        delegate->refuse = refuse;
        auto connection = net::Connection::make(request, delegate);
        connection->scheduleInRunLoop(fnd::RunLoop::main(), fnd::kCommonRunLoopModes);
        connection->start();
        if (whileUnderWay) whileUnderWay();
        EXPECT_TRUE(fnd::RunLoop::main().runUntil([&] { return delegate->done; }, 20));
        return delegate;
    }

    peers::MediaServer server;
};

TEST_F(ConnectionReuseTest, KeptHttpsConnectionServesTheNextLoadAfterTheSameQuestion)
{
    auto first = load("https", true);
    ASSERT_FALSE(first->error);
    EXPECT_EQ(1, first->challenges);
    EXPECT_EQ(1u, net::detail::idleConnectionCount());

    auto second = load("https", true);
    ASSERT_FALSE(second->error);
    EXPECT_EQ(first->body, second->body);
    EXPECT_EQ(1, second->challenges);
    EXPECT_EQ(0u, second->idleAtChallenge);  // it was taken
    EXPECT_EQ(1u, net::detail::idleConnectionCount());

    // Refused certificates end the load before any request byte, and the connection goes.
    const size_t requests = server.log().count("/verify");
    auto refused = load("https", true, true);
    ASSERT_TRUE(refused->error);
    EXPECT_EQ(-1202, refused->error->code);
    EXPECT_EQ(requests, server.log().count("/verify"));
    EXPECT_EQ(0u, net::detail::idleConnectionCount());
}

// Calls follow each other over one kept connection, whatever way their answers' bytes come: at once (read on the
// loop's thread), in two parts with a wait between them (the loop waits for the rest), longer than the loop reads
// itself (finished on a load thread from the bytes that came first), or both. Every answer arrives whole, and the
// connection stays kept.
TEST_F(ConnectionReuseTest, AnswersOverAKeptConnectionArriveWholeHoweverTheirBytesCome)
{
    const std::string shortText = "[\"" + std::string(40000, 'x') + "\"]";
    std::string longText = "[\"";
    for (int i = 0; i < 100000; ++i) longText += char('a' + i % 26);
    longText += "\"]";
    struct Case {
        const char* name;
        const std::string* text;
        bool held;
    };
    const std::vector<Case> cases = {{"short, at once", &shortText, false}, {"short, held", &shortText, true},
                                     {"long, at once", &longText, false},   {"long, held", &longText, true},
                                     {"short again", &shortText, false}};
    for (const char* scheme : {"https", "http"}) {
        net::detail::dropIdleConnections();
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(scheme) + ": " + c.name);
            server.handleMethod("long", [&](const peers::JsonCall&) {
                auto answer = peers::JsonAnswer::raw(*c.text);
                if (c.held) answer.holdRestAfter = 1000;
                return answer;
            });
            peers::Gate& rest = server.gate("json-rest:long");
            if (c.held) rest.close();
            auto answered = call(
                "long",
                [&] {
                    if (!c.held) return;
                    EXPECT_TRUE(fnd::RunLoop::main().runUntil([&] { return rest.waiting() == 1; }, 20));
                    rest.release();
                },
                scheme);
            ASSERT_FALSE(answered->error) << answered->error->localizedDescription();
            EXPECT_EQ(200, answered->status);
            EXPECT_TRUE(answered->body == *c.text);
            EXPECT_EQ(1u, net::detail::idleConnectionCount());
        }
    }
}

// A kept connection's call cancelled while the loop waits for its answer: nothing more reaches the delegate, the
// wait ends at once (nothing of the connection is left running) and the connection is not kept.
TEST_F(ConnectionReuseTest, ACallCancelledWhileTheLoopWaitsForItsAnswerEndsThere)
{
    ASSERT_FALSE(call("echo")->error);
    ASSERT_EQ(1u, net::detail::idleConnectionCount());
    ASSERT_TRUE(fnd::RunLoop::main().runUntil([] { return net::detail::activeWorkerCount() == 0; }, 20));
    peers::Gate& held = server.gate("json:echo");
    held.close();
    auto delegate = std::make_shared<Load>();
    auto connection = net::Connection::make(callRequest("https", server.port(), "echo"), delegate);
    connection->scheduleInRunLoop(fnd::RunLoop::main(), fnd::kCommonRunLoopModes);
    connection->start();
    ASSERT_TRUE(fnd::RunLoop::main().runUntil([&] { return held.waiting() == 1; }, 20));
    EXPECT_EQ(0, delegate->calls);
    connection->cancel();
    connection.reset();
    EXPECT_EQ(0u, net::detail::activeWorkerCount());
    held.release();
    fnd::RunLoop::main().runPending();
    EXPECT_EQ(0, delegate->calls);
    EXPECT_EQ(0u, net::detail::idleConnectionCount());
    // The next call opens a connection of its own.
    ASSERT_FALSE(call("echo")->error);
}

// The server ends a kept connection instead of answering: the call fails as the same call over a new connection
// does (it is not sent again behind the caller's back), and the next call opens a new connection.
TEST_F(ConnectionReuseTest, AKeptConnectionEndedWithoutAnAnswerFailsItsCall)
{
    for (const char* scheme : {"https", "http"}) {
        SCOPED_TRACE(scheme);
        net::detail::dropIdleConnections();
        server.queueMethodAnswer("echo", peers::JsonAnswer::close());
        net::Request overNew = callRequest(scheme, server.port(), "echo");
        overNew.setAllowsConnectionReuse(false);
        auto endedNew = run(overNew, false);
        ASSERT_TRUE(endedNew->error);
        EXPECT_EQ(std::string(scheme) == "https" ? fnd::kURLErrorSecureConnectionFailed : fnd::kURLErrorNetworkConnectionLost,
                  endedNew->error->code);

        ASSERT_FALSE(call("echo", {}, scheme)->error);
        ASSERT_EQ(1u, net::detail::idleConnectionCount());
        server.queueMethodAnswer("echo", peers::JsonAnswer::close());
        auto ended = call("echo", {}, scheme);
        ASSERT_TRUE(ended->error);
        EXPECT_EQ(endedNew->error->code, ended->error->code);
        EXPECT_EQ(0u, net::detail::idleConnectionCount());
        auto next = call("echo", {}, scheme);
        EXPECT_FALSE(next->error);
        EXPECT_EQ(1u, net::detail::idleConnectionCount());
    }
}

TEST_F(ConnectionReuseTest, SuccessiveLoadsRunOnThreadsThatAlreadyExist)
{
    ASSERT_FALSE(load("https", true)->error);
    auto allIdle = [] { return net::detail::loadThreadCount(true) == net::detail::loadThreadCount(); };
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(fnd::RunLoop::main().runUntil(allIdle, 20));
        const size_t threads = net::detail::loadThreadCount();
        ASSERT_LE(1u, threads);
        ASSERT_FALSE(load("https", true)->error);
        EXPECT_EQ(threads, net::detail::loadThreadCount());
    }
}

TEST_F(ConnectionReuseTest, OnlyLoadsThatAllowItTakeOrLeaveAConnection)
{
    auto plain = load("http", false);
    ASSERT_FALSE(plain->error);
    EXPECT_EQ(0u, net::detail::idleConnectionCount());
    auto kept = load("http", true);
    ASSERT_FALSE(kept->error);
    EXPECT_EQ(1u, net::detail::idleConnectionCount());
    auto other = load("http", false);
    ASSERT_FALSE(other->error);
    EXPECT_EQ(1u, net::detail::idleConnectionCount());
    // Another scheme on the same port is another connection.
    auto secure = load("https", true);
    ASSERT_FALSE(secure->error);
    EXPECT_EQ(1, secure->challenges);
    EXPECT_EQ(1u, secure->idleAtChallenge);  // the plain one is still there
    EXPECT_EQ(2u, net::detail::idleConnectionCount());
}

// The socket keeps the time-out it was given from one load to the next; a load that asks for another gets its
// own, on a kept connection too.
TEST_F(ConnectionReuseTest, AKeptConnectionWaitsAsLongAsItsOwnLoadSays)
{
    for (const char* scheme : {"http", "https"}) {
        SCOPED_TRACE(scheme);
        net::detail::dropIdleConnections();
        ASSERT_FALSE(load(scheme, true, false, 60)->error);
        ASSERT_FALSE(load(scheme, true, false, 60)->error);  // the same wait again, over the kept connection
        ASSERT_EQ(1u, net::detail::idleConnectionCount());
        server.gate("verify").close();  // the server holds its answer
        auto held = load(scheme, true, false, 0.5);
        server.gate("verify").release();
        ASSERT_TRUE(held->done);
        ASSERT_TRUE(held->error);
        EXPECT_EQ(fnd::kURLErrorTimedOut, held->error->code);
    }
}

// OpenSSL reports a failed read from the thread's error queue, so an error some earlier work left
// there (Poco leaves one when it makes a client context with its default key-exchange settings)
// would turn a time-out into a TLS failure.
TEST_F(ConnectionReuseTest, AnErrorLeftOnTheLoadThreadDoesNotTurnATimeOutIntoATlsFailure)
{
    for (bool kept : {true, false}) {
        SCOPED_TRACE(kept ? "kept connection, stale error on every load thread" : "new connection");
        net::detail::dropIdleConnections();
        ASSERT_FALSE(load("https", kept)->error);
        if (kept) {
            // One job per load thread, each held until all have started: every thread gets the error.
            const size_t threads = std::max<size_t>(1, net::detail::loadThreadCount());
            std::atomic<size_t> started{0};
            for (size_t i = 0; i < threads; ++i)
                net::detail::runOnLoadThread([&] {
                    ERR_raise(ERR_LIB_SSL, SSL_R_DH_KEY_TOO_SMALL);
                    ++started;
                    while (started < threads) std::this_thread::yield();
                });
            ASSERT_TRUE(fnd::RunLoop::main().runUntil([&] { return started == threads; }, 10));
            ASSERT_TRUE(fnd::RunLoop::main().runUntil([&] { return net::detail::loadThreadCount(true) >= threads; }, 10));
        }
        server.gate("verify").close();
        auto held = load("https", kept, false, 0.5);
        server.gate("verify").release();
        ASSERT_TRUE(held->error);
        EXPECT_EQ(fnd::kURLErrorTimedOut, held->error->code);
    }
}

TEST_F(ConnectionReuseTest, ConnectionTheServerClosedIsNotUsed)
{
    ASSERT_FALSE(load("https", true)->error);
    ASSERT_EQ(1u, net::detail::idleConnectionCount());
    server.stop();
    server.start();  // same port, new connections only
    auto after = load("https", true);
    ASSERT_FALSE(after->error) << after->error->localizedDescription();
    EXPECT_EQ(1u, net::detail::idleConnectionCount());
}

}  // namespace
