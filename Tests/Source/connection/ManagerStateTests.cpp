// The manager-state stream against the local media server over loopback: the request, merging
// by version, publications made on many server threads at once, blocks waiting for a version,
// reconnection under the manual clock, the background rules, and streams that break the rules.
#include "Platform/Foundation/LifeCycle.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/UI/Application.h"
#include "Source/connection/OVManagerState.h"
#include "Tests/Peers/MediaServer/ManagerState.h"
#include "Tests/Source/connection/CallTestSupport.h"

#include <Poco/Net/ServerSocket.h>

#include <algorithm>
#include <latch>
#include <string>
#include <thread>
#include <vector>

namespace {

using call_test::CallTest;
using call_test::PinnedRecordTest;

// Everything the delegates heard, in order.
class Recorder : public OVManagerStateDelegate {
public:
    void ovManagerStateDidConnect(OVManagerState&) override { events.push_back("connect"); }
    void ovManagerStateDidDisconnect(OVManagerState&) override { events.push_back("disconnect"); }
    void ovManagerStateDidChangeValuesForKeys(OVManagerState&, const std::vector<std::string>& keys) override
    {
        std::string text = "change:";
        for (const auto& k : keys) text += k + ",";
        events.push_back(text);
    }
    std::vector<std::string> events;
};

fnd::Data hexBytes(const std::string& hex)
{
    fnd::Data out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

std::string chunkOf(const fnd::Data& data)
{
    char size[16];
    std::snprintf(size, sizeof size, "%zx\r\n", data.size());
    return size + std::string(data.begin(), data.end()) + "\r\n";
}

fnd::Data bytesOf(const std::string& text) { return fnd::Data(text.begin(), text.end()); }

// The connection alone, fed bytes as the socket would read them; pieces made by Python's zlib
// (level 6, Z_SYNC_FLUSH, one stream).
class PieceRecorder : public OVManagerStateConnectionDelegate {
public:
    void connectionDidDisconnect(OVManagerStateConnection&) override { ++disconnects; }
    void connectionDidReceiveData(OVManagerStateConnection&, const fnd::Data& data) override
    {
        pieces.emplace_back(data.begin(), data.end());
    }
    std::vector<std::string> pieces;
    int disconnects = 0;
};

TEST(ManagerStateConnection, InflatesEachChunkAsThePieceOfOneStream)
{
    // zlib.compressobj(6, DEFLATED, 15): '{"ManagerStateVersion":3,"k":"v"}', then '{"k":[1,2]}'.
    const fnd::Data first = hexBytes("789caa56f24dcc4b4c4f2d0a2e492c490d4b2d2acecccf53b232d651ca56b2522a53aa05000000ffff");
    const fnd::Data second = hexBytes("aa0631a20d758c626b01000000ffff");
    auto recorder = std::make_shared<PieceRecorder>();
    auto connection = std::make_shared<OVManagerStateConnection>();
    connection->setDelegate(recorder);
    const std::string stream = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + chunkOf(first) +
                               "1\r\n \r\n" + chunkOf(second);
    // Cut in odd places: inside the head, inside the first chunk, between the keep-alive's bytes.
    connection->receiveBytes(bytesOf(stream.substr(0, 20)));
    EXPECT_FALSE(connection->parsedHeaders());
    connection->receiveBytes(bytesOf(stream.substr(20, 40)));
    EXPECT_TRUE(recorder->pieces.empty());
    connection->receiveBytes(bytesOf(stream.substr(60)));
    EXPECT_EQ(recorder->pieces, (std::vector<std::string>{R"({"ManagerStateVersion":3,"k":"v"})", R"({"k":[1,2]})"}));
    EXPECT_EQ(recorder->disconnects, 0);

    // A gzip stream (window bits 31 at the server) is recognised as well.
    auto gzipRecorder = std::make_shared<PieceRecorder>();
    auto gzip = std::make_shared<OVManagerStateConnection>();
    gzip->setDelegate(gzipRecorder);
    gzip->receiveBytes(bytesOf("HTTP/1.1 200 OK\r\n\r\n" +
                               chunkOf(hexBytes("1f8b0800000000000003aa564a57b22a292a4dad05000000ffff"))));
    EXPECT_EQ(gzipRecorder->pieces, std::vector<std::string>{R"({"g":true})"});
}

TEST(ManagerStateConnection, RequestEscapesItsValuesAsQueryComponents)
{
    OVAppInfo::resetForTesting();
    const std::string request = OVManagerStateConnection::requestForUserName("a&b=c?d/e f");
    const std::string prefix = "GET /managerState?version=";
    ASSERT_EQ(request.compare(0, prefix.size(), prefix), 0) << request;
    EXPECT_NE(request.find("&userName=a%26b%3Dc%3Fd%2Fe%20f&deviceName="), std::string::npos) << request;
    EXPECT_EQ(request.substr(request.size() - 11), " HTTP/1.1\n\n");
    EXPECT_EQ(std::count(request.begin(), request.end(), '&'), 2);
    EXPECT_EQ(request.find('\r'), std::string::npos);
}

class ManagerStateTest : public PinnedRecordTest<Recorder> {
protected:
    void TearDown() override
    {
        state.reset();
        OVManagerState::resetSharedForTesting();
        CallTest::TearDown();
    }

    // A stream for the typed record as user "user-1".
    std::shared_ptr<OVManagerState> start(const std::string& userName = "Anna")
    {
        configuration = std::make_shared<OVManagerStateConfiguration>(record, userName, std::string("user-1"));
        state = OVManagerState::withConfiguration(configuration);
        state->addDelegate(recorder);
        return state;
    }

    bool waitForState(const std::function<bool()>& condition) { return waitFor(condition); }
    bool streaming() { return state && state->currentState().isDictionary(); }
    bool waitForVersion(int64_t version)
    {
        return waitFor([&] { return state->currentVersion() == version; });
    }

    peers::ManagerStateControl managerState{server};
    std::shared_ptr<OVManagerStateConfiguration> configuration;
    std::shared_ptr<OVManagerState> state;
};

TEST_F(ManagerStateTest, RequestLeavesOnlyAfterThePinCheckWithItsValuesEscaped)
{
    start("a&b=c?d/e");
    ASSERT_TRUE(waitFor([&] { return streaming(); }));
    auto requests = managerState.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].headerCount, 0u);
    EXPECT_EQ(requests[0].query.size(), 3u);
    EXPECT_EQ(requests[0].query["userName"], "a&b=c?d/e");
    EXPECT_EQ(requests[0].query["deviceName"], OVAppInfo::instance()->deviceName());
    EXPECT_TRUE(state->isConnected());

    // Another certificate: the stream goes down without a word to that server, and retries.
    state.reset();
    ASSERT_TRUE(managerState.waitForOpenStreams(0));
    server.setIdentity(peers::TlsIdentity::generate());
    start();
    ASSERT_TRUE(waitFor([&] { return consoleHas("Couldn't verify server certificate"); }));
    ASSERT_TRUE(waitFor([&] { return state->reconnectTimeout() == 1; }));
    // Such a server never counts as connected: the delay keeps growing.
    advance(1);
    ASSERT_TRUE(waitFor([&] { return state->reconnectTimeout() == 2; }));
    settle(0.2);
    EXPECT_EQ(managerState.requests().size(), 1u);
    EXPECT_EQ(state->connection(), nullptr);
    EXPECT_FALSE(state->isConnected());
    EXPECT_FALSE(streaming());
}

TEST_F(ManagerStateTest, MergesObjectsByVersionAndTellsDelegates)
{
    start();
    ASSERT_TRUE(waitFor([&] { return streaming(); }));
    EXPECT_EQ(state->currentVersion(), 1);
    ASSERT_GE(recorder->events.size(), 2u);
    EXPECT_EQ(recorder->events[0], "connect");
    EXPECT_EQ(recorder->events[1],
              "change:ConversionState.finished,ConversionState.queue,ConversionState.state,SharedServerState,");
    recorder->events.clear();

    Json::Value queue(Json::arrayValue);
    queue.append("Clip B");
    Json::Value piece;
    piece["ConversionState.queue"] = queue;
    managerState.publish(piece);
    ASSERT_TRUE(waitForVersion(2));
    EXPECT_EQ(recorder->events, std::vector<std::string>{"change:ConversionState.queue,"});
    EXPECT_EQ(state->currentState()["ConversionState.queue"][size_t(0)].asString(), "Clip B");
    // Earlier keys stay.
    EXPECT_TRUE(state->currentState()["SharedServerState"].isDictionary());

    // The version alone: taken silently, no block fires.
    bool fired12 = false, fired13 = false;
    state->registerBlock([&](const fnd::Value&) { fired12 = true; }, 12);
    state->registerBlock([&](const fnd::Value&) { fired13 = true; }, 13);
    recorder->events.clear();
    managerState.sendPieceText(R"({"ManagerStateVersion":12})");
    ASSERT_TRUE(waitForVersion(12));
    settle(0.1);
    EXPECT_TRUE(recorder->events.empty());
    EXPECT_FALSE(fired12);

    // The next object with another key fires what waits for 12 or less, and only that.
    managerState.sendPieceText(R"({"ManagerStateVersion":12,"x":1})");
    ASSERT_TRUE(waitFor([&] { return fired12; }));
    EXPECT_FALSE(fired13);
    EXPECT_EQ(state->waitingBlockCount(), 1u);

    // A lower version is taken as sent.
    managerState.sendPieceText(R"({"ManagerStateVersion":4,"x":2})");
    ASSERT_TRUE(waitForVersion(4));
    EXPECT_EQ(state->currentState()["x"].asInt(), 2);
}

// The version of every object merged, in the order merged.
class VersionRecorder : public OVManagerStateDelegate {
public:
    void ovManagerStateDidChangeValuesForKeys(OVManagerState& state, const std::vector<std::string>&) override
    {
        versions.push_back(state.currentVersion());
    }
    std::vector<int64_t> versions;
};

TEST_F(ManagerStateTest, PublicationsMadeOnManyThreadsArriveInTheOrderOfTheirVersions)
{
    // The server publishes from whichever thread answers a call. Since the client takes a lower version as
    // sent, a stream that carried two publications out of order would leave it below the newest version for
    // good, and a block waiting for that version would never run.
    start();
    ASSERT_TRUE(waitFor([&] { return streaming(); }));
    auto versions = std::make_shared<VersionRecorder>();
    state->addDelegate(versions);
    constexpr int kThreads = 8, kPublications = 200;
    std::latch ready(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([this, t, &ready] {
            ready.arrive_and_wait();
            for (int i = 0; i < kPublications; ++i) {
                Json::Value piece;
                piece["thread-" + std::to_string(t)] = i;
                managerState.publish(piece);
            }
        });
    for (auto& thread : threads) thread.join();
    const int64_t last = managerState.version();
    ASSERT_EQ(last, 1 + kThreads * kPublications);
    bool reached = false;
    state->registerBlock([&](const fnd::Value& s) { reached = !s.isNull(); }, last);
    ASSERT_TRUE(waitFor([&] { return reached; })) << "the stream stopped at version " << state->currentVersion();

    // Each publication once, in the order of its version (2 up: 1 is the state the stream began with).
    ASSERT_EQ(versions->versions.size(), size_t(kThreads * kPublications));
    for (size_t i = 0; i < versions->versions.size(); ++i)
        ASSERT_EQ(versions->versions[i], int64_t(i) + 2) << "object " << i << " of the stream";
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(state->currentState()["thread-" + std::to_string(t)].asInt(), kPublications - 1);
}

TEST_F(ManagerStateTest, BlocksWaitForTheirVersionOrLearnOfTheLoss)
{
    start();
    // No state yet: the version is -1, so a block for -1 runs on the next turn with no state.
    std::optional<fnd::Value> early;
    state->registerBlock([&](const fnd::Value& s) { early = s; }, -1);
    ASSERT_TRUE(waitFor([&] { return early.has_value(); }));
    EXPECT_TRUE(early->isNull());

    ASSERT_TRUE(waitFor([&] { return streaming(); }));
    // Reached already: runs on the next turn with the state, not inline.
    std::optional<fnd::Value> reached;
    state->registerBlock([&](const fnd::Value& s) { reached = s; }, 1);
    EXPECT_FALSE(reached);
    ASSERT_TRUE(waitFor([&] { return reached.has_value(); }));
    EXPECT_EQ(reached->asDictionary().count("ConversionState.state"), 1u);

    // A connected stream that goes down calls what still waits with no state.
    std::optional<fnd::Value> lost;
    state->registerBlock([&](const fnd::Value& s) { lost = s; }, 100);
    managerState.closeStreams();
    ASSERT_TRUE(waitFor([&] { return lost.has_value(); }));
    EXPECT_TRUE(lost->isNull());
    EXPECT_EQ(recorder->events.back(), "disconnect");

    // Registered while down: it waits for a later connection that reaches its version.
    std::optional<fnd::Value> later;
    state->registerBlock([&](const fnd::Value& s) { later = s; }, 3);
    settle(0.1);
    EXPECT_FALSE(later);
    advance(1);
    ASSERT_TRUE(waitFor([&] { return streaming(); }));
    EXPECT_FALSE(later);
    managerState.publish(Json::Value(Json::objectValue));  // version 2, silently
    managerState.publish([] {
        Json::Value v;
        v["y"] = true;
        return v;
    }());
    ASSERT_TRUE(waitFor([&] { return later.has_value(); }));
    EXPECT_TRUE(later->isDictionary());
}

TEST_F(ManagerStateTest, ReconnectsOneSecondLongerAfterEachLoss)
{
    start();
    ASSERT_TRUE(waitFor([&] { return streaming(); }));
    EXPECT_EQ(state->reconnectTimeout(), 0);

    // The server goes away: every attempt fails and waits a second longer.
    server.stop();
    ASSERT_TRUE(waitFor([&] { return state->reconnectTimeout() == 1; }));
    for (double expected : {2.0, 3.0}) {
        advance(expected - 1 - 0.01);
        settle(0.1);
        EXPECT_EQ(state->reconnectTimeout(), expected - 1) << "retried too early";
        // Land exactly on the retry: the failure arrives later from the socket, and the clock must
        // still stand at the retry time then, or the next delay would start late.
        advance(0.01);
        ASSERT_TRUE(waitFor([&] { return state->reconnectTimeout() == expected; })) << expected;
    }

    // Back again: the next attempt connects and the delay starts over.
    server.start();
    advance(3);
    ASSERT_TRUE(waitFor([&] { return streaming(); }));
    EXPECT_EQ(state->reconnectTimeout(), 0);
    managerState.closeStreams();
    ASSERT_TRUE(waitFor([&] { return state->reconnectTimeout() == 1; }));
    ASSERT_TRUE(waitFor([&] { return !streaming(); }));
    advance(1);
    ASSERT_TRUE(waitFor([&] { return streaming(); }));
    EXPECT_EQ(managerState.requests().size(), 3u);
}

TEST_F(ManagerStateTest, ARestartedServerDoesNotShareItsPortWithAnotherListener)
{
    // While the server is down another test program may take its port; if both sockets allowed
    // port sharing, the restart would succeed and the kernel would hand some of the streams to
    // that other program. The restart must fail loudly instead.
    const uint16_t port = server.port();
    server.stop();
    Poco::Net::ServerSocket intruder;
    intruder.bind(Poco::Net::SocketAddress("127.0.0.1", port), true, true);
    intruder.listen(8);
    EXPECT_THROW(server.start(), Poco::Exception);
    intruder.close();
    server.start();
    EXPECT_EQ(server.port(), port);
}

TEST_F(ManagerStateTest, GoesDownInTheBackgroundAndComesBackInTheForeground)
{
    start();
    ASSERT_TRUE(waitFor([&] { return streaming(); }));
    auto& center = fnd::NotificationCenter::defaultCenter();
    center.post(fnd::kApplicationDidEnterBackgroundNotification);
    EXPECT_TRUE(state->inBackground());
    EXPECT_FALSE(streaming());
    ASSERT_TRUE(managerState.waitForOpenStreams(0));
    // Neither a call answer nor time brings it back meanwhile.
    state->tryReconnect();
    advance(120);
    settle(0.2);
    EXPECT_EQ(state->connection(), nullptr);
    EXPECT_EQ(managerState.requests().size(), 1u);

    center.post(fnd::kApplicationWillEnterForegroundNotification);
    ASSERT_TRUE(waitFor([&] { return streaming(); }));
    EXPECT_EQ(managerState.requests().size(), 2u);

    // A registered token keeps the stream up in the background until it is withdrawn.
    const int64_t token = state->registerBackgroundTask();
    EXPECT_TRUE(ui::Application::shared()->isIdleTimerDisabled());
    center.post(fnd::kApplicationDidEnterBackgroundNotification);
    settle(0.2);
    EXPECT_TRUE(streaming());
    EXPECT_EQ(ui::Application::shared()->backgroundTaskCount(), 1u);
    state->unregisterBackgroundTask(token);
    EXPECT_TRUE(state->inBackground());
    EXPECT_FALSE(streaming());
    EXPECT_FALSE(ui::Application::shared()->isIdleTimerDisabled());
    EXPECT_EQ(ui::Application::shared()->backgroundTaskCount(), 0u);

    // Kept up again; this time the platform's grant runs out first.
    center.post(fnd::kApplicationWillEnterForegroundNotification);
    ASSERT_TRUE(waitFor([&] { return streaming(); }));
    const int64_t second = state->registerBackgroundTask();
    center.post(fnd::kApplicationDidEnterBackgroundNotification);
    EXPECT_TRUE(streaming());
    ui::Application::shared()->expireBackgroundTasks();
    EXPECT_TRUE(state->inBackground());
    EXPECT_FALSE(streaming());
    EXPECT_EQ(ui::Application::shared()->backgroundTaskCount(), 0u);
    state->unregisterBackgroundTask(second);
    EXPECT_FALSE(ui::Application::shared()->isIdleTimerDisabled());
}

// Withdrawing the last token in the foreground lets the idle timer run again and leaves the stream up.
TEST_F(ManagerStateTest, WithdrawingTheLastTokenInTheForegroundKeepsTheStream)
{
    start();
    ASSERT_TRUE(waitFor([&] { return streaming(); }));
    const int64_t first = state->registerBackgroundTask();
    const int64_t second = state->registerBackgroundTask();
    EXPECT_TRUE(ui::Application::shared()->isIdleTimerDisabled());
    state->unregisterBackgroundTask(first);
    EXPECT_TRUE(ui::Application::shared()->isIdleTimerDisabled());
    state->unregisterBackgroundTask(second);
    EXPECT_FALSE(ui::Application::shared()->isIdleTimerDisabled());
    settle(0.2);
    EXPECT_FALSE(state->inBackground());
    EXPECT_TRUE(streaming());
    EXPECT_EQ(managerState.requests().size(), 1u);
    EXPECT_EQ(ui::Application::shared()->backgroundTaskCount(), 0u);
}

TEST_F(ManagerStateTest, HostileStreamsEndTheConnectionWithoutGrowingBuffers)
{
    struct Case {
        const char* name;
        std::function<void(peers::ManagerStateControl&)> send;
    };
    const Case cases[] = {
        {"size line without hex digits", [](auto& m) { m.sendRaw("zz\r\n"); }},
        {"huge chunk size", [](auto& m) { m.sendRaw("7fffffff\r\n"); }},
        {"endless size line", [](auto& m) { m.sendRaw(std::string(4096, '1')); }},
        {"decompression bomb", [](auto& m) { m.sendInflateBomb(kOVManagerStateMaxPieceBytes + 1); }},
        {"bytes that are not deflate data", [](auto& m) { m.sendBadDeflate(); }},
    };
    start();
    for (const auto& c : cases) {
        ASSERT_TRUE(waitFor([&] { return streaming() && managerState.openStreams() == 1; })) << c.name;
        const size_t before = managerState.requests().size();
        c.send(managerState);
        ASSERT_TRUE(waitFor([&] { return !streaming(); })) << c.name;
        EXPECT_EQ(state->connection(), nullptr) << c.name;
        EXPECT_EQ(state->reconnectTimeout(), 1) << c.name;
        // It comes back after the delay.
        advance(1);
        ASSERT_TRUE(waitFor([&] { return managerState.requests().size() == before + 1; })) << c.name;
    }
}

TEST_F(ManagerStateTest, PiecesThatAreNoObjectsAreSkipped)
{
    start();
    ASSERT_TRUE(waitFor([&] { return streaming(); }));
    managerState.sendPieceText("[1,2,3]");
    managerState.sendPieceText("42");
    managerState.sendPieceText("not json at all");
    managerState.sendSplitPiece([] {
        Json::Value v;
        v["split"] = "piece";
        return v;
    }());
    managerState.sendKeepAlive();
    Json::Value piece;
    piece["after"] = 1;
    managerState.publish(piece);
    ASSERT_TRUE(waitForVersion(2));
    EXPECT_TRUE(state->isConnected());
    EXPECT_EQ(state->currentState()["after"].asInt(), 1);
    EXPECT_FALSE(state->currentState().contains("split"));
    EXPECT_EQ(managerState.requests().size(), 1u);

    // After the end of the deflate stream later pieces inflate to nothing.
    Json::Value last;
    last["last"] = true;
    managerState.sendFinishingPiece(last);
    ASSERT_TRUE(waitFor([&] { return state->currentState().contains("last"); }));
    managerState.publish(piece);
    settle(0.3);
    EXPECT_EQ(state->currentVersion(), 2);
    EXPECT_TRUE(state->isConnected());
}

TEST_F(ManagerStateTest, GzipStreamWrittenByteByByte)
{
    peers::ManagerStateControl::Options options;
    options.gzip = true;
    options.byteByByte = true;
    managerState.setOptions(options);
    start();
    ASSERT_TRUE(waitFor([&] { return streaming(); }));
    Json::Value a, b;
    a["a"] = 1;
    a["ManagerStateVersion"] = 2;
    b["b"] = 2;
    b["ManagerStateVersion"] = 3;
    managerState.sendTwoPiecesInOneWrite(a, b);
    ASSERT_TRUE(waitForVersion(3));
    EXPECT_EQ(state->currentState()["a"].asInt(), 1);
    EXPECT_EQ(state->currentState()["b"].asInt(), 2);

    // The terminating chunk stops the reading for good; the connection stays as it is.
    managerState.sendRaw("0\r\n\r\n");
    Json::Value c;
    c["c"] = 3;
    managerState.publish(c);
    settle(0.3);
    EXPECT_FALSE(state->currentState().contains("c"));
    EXPECT_TRUE(state->isConnected());
}

TEST_F(ManagerStateTest, SharedInstanceFollowsTheCurrentConnectionAndUser)
{
    OVManagerState::resetSharedForTesting();
    auto shared = OVManagerState::instance();
    shared->addDelegate(recorder);
    OVServer::setCurrentConnection(record);
    settle(0.2);
    // No server information yet, so no user id: no stream.
    EXPECT_EQ(shared->connection(), nullptr);
    EXPECT_EQ(managerState.requests().size(), 0u);

    // The first answer brings the server information, and with it the stream.
    call("echo", record);
    ASSERT_TRUE(waitFor([&] { return shared->currentState().isDictionary(); }));
    EXPECT_EQ(managerState.requests()[0].query["userName"], "");

    // Another connection: the stream follows it (here: none).
    OVServer::setCurrentConnection(nullptr);
    EXPECT_EQ(shared->connection(), nullptr);
    EXPECT_TRUE(shared->currentState().isNull());
    EXPECT_EQ(recorder->events.back(), "disconnect");
}

}  // namespace
