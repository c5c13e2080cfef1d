// The WebSocket message session against the local media server over loopback: the greeting,
// hello and heartbeat, endings and their reasons, frames the client cannot read; then the
// shared client: following the current connection, back-off, the background and cellular
// rules and the silence after a refused upgrade. Timers run on the manual clock.
#include "Platform/Foundation/LifeCycle.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Source/connection/OVServerLaunch.h"
#include "Source/connection/OVTethra.h"
#include "Tests/Peers/MediaServer/Tethra.h"
#include "Tests/Source/connection/CallTestSupport.h"

#include <algorithm>

namespace {

using call_test::CallTest;
using peers::TethraControl;

// The peer sends messages in this namespace back to the client, which lets the tests check both
// directions with a single send.
const std::string kEcho = peers::kTethraEchoNamespace;

// What a session or the shared client told its delegate, in order.
class Recorder : public OVTethraSessionDelegate, public OVTethraDelegate {
public:
    // The session and the shared client write the same event texts, so tests on either level
    // compare against the same strings.
    void ovTethraSessionDidConnect(OVTethraSession&) override { events.push_back("connect"); }
    void ovTethraSessionConnectionDidFailWithError(OVTethraSession&, const fnd::ErrorPtr& error) override
    {
        events.push_back("fail " + status(error));
    }
    void ovTethraSessionDidReceiveMessage(OVTethraSession&, const std::shared_ptr<OVTethraMessage>& m) override
    {
        received(m);
    }
    void ovTethraSessionDidDisconnect(OVTethraSession&, int64_t reason) override
    {
        // The tests below pin the reasons: 0 after the server's bye, 1 when the client ends the
        // session itself, 2 when the connection is closed or lost.
        events.push_back("disconnect " + std::to_string(reason));
    }

    void ovTethraDidConnect(OVTethra&) override { events.push_back("connect"); }
    void ovTethraConnectionDidFailWithError(OVTethra&, const fnd::ErrorPtr& error) override
    {
        events.push_back("fail " + status(error));
    }
    void ovTethraDidReceiveMessage(OVTethra&, const std::shared_ptr<OVTethraMessage>& m) override { received(m); }
    void ovTethraDidDisconnect(OVTethra&, int64_t reason) override
    {
        events.push_back("disconnect " + std::to_string(reason));
    }

    std::vector<std::string> events;
    std::vector<std::shared_ptr<OVTethraMessage>> messages;

private:
    static std::string status(const fnd::ErrorPtr& error)
    {
        // A missing error shows as "fail ?" in the event list instead of crashing the test.
        if (!error) return "?";
        const fnd::Value& info = error->userInfo;
        // The HTTP status comes out of the error's user info, so a refusal with 404 is recorded as
        // "fail 404".
        return std::to_string(info[fnd::kHTTPResponseStatusCodeKey].asInt(0));
    }
    void received(const std::shared_ptr<OVTethraMessage>& m)
    {
        // Absent fields show as "?", which keeps them apart from an empty payload.
        events.push_back("message " + m->messageNamespace().value_or("?") + " " + m->payload().value_or("?"));
        // Kept whole as well, since the event text leaves out the id and the attachments.
        messages.push_back(m);
    }
};

class TethraTest : public CallTest {
protected:
    void TearDown() override
    {
        // Ended while the test server is still there; the base class's teardown runs last.
        if (session) session->disconnect();
        session.reset();
        // The shared client and the network mode provider outlive a single test. The provider may
        // refer to a local variable of the test body, so it must not be left installed for the
        // next test.
        OVTethra::resetSharedForTesting();
        OVTethra::setNetworkModeProvider(nullptr);
        CallTest::TearDown();
    }

    std::string url() const { return "http://127.0.0.1:" + std::to_string(server.port()) + "/tethra"; }

    std::shared_ptr<OVTethraSession> open()
    {
        // These four values reappear in the client's hello, where the greeting test compares them
        // as JSON.
        auto info = std::make_shared<OVTethraClientInfo>("client-1", "Vesparo HD", "VesparoHD", 3.25);
        // Replaces the session of an earlier call, so a test can open several in a row; the peer
        // lists each under the next index.
        session = std::make_shared<OVTethraSession>(info);
        // Set before connecting, so that the first event already reaches the recorder.
        session->setDelegate(recorder);
        session->connectToURL(url());
        return session;
    }
    std::shared_ptr<OVTethraSession> openGreeted()
    {
        open();
        // EXPECT and not ASSERT, because ASSERT returns without a value and this function has to
        // return one. Connected means that the server's hello has arrived, not merely that the
        // socket is open.
        EXPECT_TRUE(waitFor([&] { return session->isConnected(); }));
        return session;
    }

    // The frames the peer received in session n (0-based), greeting excluded.
    std::vector<peers::TethraFrame> frames(size_t n = 0)
    {
        auto all = tethra.sessions();
        // A session the peer has not seen yet counts as having no frames, so waitForFrames can
        // start before the connection exists.
        return n < all.size() ? all[n].frames : std::vector<peers::TethraFrame>{};
    }
    bool waitForFrames(size_t count, size_t n = 0)
    {
        return waitFor([&] { return frames(n).size() >= count; });
    }
    bool waitForEvent(const std::string& event)
    {
        return waitFor([&] {
            // Looks through the whole list, so an event from earlier in the test satisfies it at
            // once. Tests that wait for the same event again clear the list first.
            return std::find(recorder->events.begin(), recorder->events.end(), event) != recorder->events.end();
        });
    }

    TethraControl tethra{server};
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
    std::shared_ptr<OVTethraSession> session;
};

// --- one session -------------------------------------------------------------------------------

TEST_F(TethraTest, GreetsThenSaysHelloAndConnectsOnTheServersHello)
{
    open();
    ASSERT_TRUE(waitFor([&] { return session->isConnected(); }));
    auto log = tethra.sessions();
    // Stops before log[0] is read if there was no session.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_TRUE(log[0].greeted);
    ASSERT_GE(log[0].frames.size(), 1u);
    const peers::TethraFrame& hello = log[0].frames[0];
    EXPECT_EQ(hello.kind(), 1);
    // 78 9c is the zlib header, which only the first block of the session's stream carries.
    EXPECT_EQ(hello.blockStart, "\x78\x9c");  // the first block starts the stream
    ASSERT_TRUE(hello.readable);
    EXPECT_EQ(hello.ns, "urn:tethra-internal:hello");
    EXPECT_EQ(hello.id.size(), 36u);
    EXPECT_EQ(hello.payload,
              R"({"clientInfo":{"clientId":"client-1","displayName":"Vesparo HD","userAgent":"VesparoHD","version":3.25}})");

    // The whole list is compared: one connect, and the server's hello is not passed on as a
    // message.
    EXPECT_EQ(recorder->events, std::vector<std::string>{"connect"});
    auto info = session->serverInfo();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->serverId(), "SRV-1");
    EXPECT_EQ(info->displayName(), "Test Server");
    EXPECT_EQ(info->serverName(), "test-host");
    EXPECT_DOUBLE_EQ(info->version(), 202.03);
    EXPECT_TRUE(session->isPingScheduled());
}

TEST_F(TethraTest, HeartbeatRunsFromTheServersHelloOnAndPingsAreAnswered)
{
    openGreeted();
    ASSERT_TRUE(waitForFrames(1));
    // The heartbeat is due 10 s after the server's hello. 9.9 s must send nothing, and the 0.1 s
    // below completes the interval.
    advance(9.9);
    // The clock only makes timers due; this wait gives a frame sent too early the time to reach
    // the peer, so that the count of 1 means something.
    settle(0.2);
    EXPECT_EQ(frames().size(), 1u);
    advance(0.1);
    ASSERT_TRUE(waitForFrames(2));
    EXPECT_EQ(frames()[1].raw, "\x03");
    // A second full interval shows that the heartbeat repeats and was not a single shot.
    advance(10);
    ASSERT_TRUE(waitForFrames(3));
    EXPECT_EQ(frames()[2].raw, "\x03");

    // The server's PING is answered with the single byte 04; its PONG is ignored.
    tethra.sendPing();
    ASSERT_TRUE(waitForFrames(4));
    EXPECT_EQ(frames()[3].raw, "\x04");
    tethra.sendRaw("\x04");
    // Frames arrive in order, so once this message is delivered the PONG before it has been
    // handled. One recorded message then proves that the PONG was not delivered, and four frames
    // that it was not answered.
    tethra.sendMessage(kEcho, "{\"after\":\"pong\"}");
    ASSERT_TRUE(waitFor([&] { return recorder->messages.size() == 1; }));
    EXPECT_TRUE(session->isConnected());
    EXPECT_EQ(frames().size(), 4u);
}

TEST_F(TethraTest, WithoutTheServersHelloThereIsNoHeartbeatButMessagesArrive)
{
    tethra.setOptions(TethraControl::Options{.hello = false});
    open();
    // The client's own hello goes out without waiting for the server's.
    ASSERT_TRUE(waitForFrames(1));
    tethra.sendMessage(kEcho, "{\"n\":1}", {{"imageData", "\xff\xd8"}});
    ASSERT_TRUE(waitFor([&] { return recorder->messages.size() == 1; }));
    EXPECT_EQ(recorder->messages[0]->attachments(), (std::map<std::string, fnd::Data>{{"imageData", {0xff, 0xd8}}}));
    // More than three heartbeat intervals, so a running heartbeat would have shown up in the frame
    // count.
    advance(35);
    settle(0.2);
    EXPECT_EQ(frames().size(), 1u);
    // Messages do arrive, yet the session does not count as connected and no connect event is
    // recorded: both wait for the server's hello.
    EXPECT_FALSE(session->isConnected());
    EXPECT_FALSE(session->isPingScheduled());
    EXPECT_EQ(recorder->events, std::vector<std::string>{"message " + kEcho + " {\"n\":1}"});
}

TEST_F(TethraTest, MessagesBeforeAndAfterTheHelloAndASecondHello)
{
    tethra.setOptions(TethraControl::Options{.helloTwice = true, .appMessageBeforeHello = true});
    open();
    // The line is written when the second hello is handled, so by now the early message and the
    // first hello have been handled too.
    ASSERT_TRUE(waitFor([&] { return consoleHas("Server has set hello more than once. Ignoring."); }));
    // A message ahead of the hello is delivered before the connect event, and the second hello
    // adds no second connect.
    EXPECT_EQ(recorder->events, (std::vector<std::string>{"message " + kEcho + " {\"before\":\"hello\"}", "connect"}));
    EXPECT_EQ(session->serverInfo()->serverId(), "SRV-1");

    // Through the echo: attachments both ways, over the session-long streams.
    OVTethraMessage message(kEcho, std::string("{\"k\":\"v\"}"));
    // One attachment is empty, to show that its name survives the way there and back without data.
    message.setAttachments({{"a", {1, 2, 3}}, {"b", {}}});
    session->sendMessage(message);
    ASSERT_TRUE(waitFor([&] { return recorder->messages.size() == 2; }));
    // The echo returns the id too, so this compares with the id the message was created with.
    EXPECT_EQ(recorder->messages[1]->messageId(), message.messageId());
    EXPECT_EQ(recorder->messages[1]->attachments(), message.attachments());
    const auto sent = frames();
    // The client's hello and this message. The peer's own hellos and messages are not in its list
    // of received frames.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].kind(), 2);
    EXPECT_EQ(sent[1].attachments, (std::map<std::string, std::string>{{"a", "\x01\x02\x03"}, {"b", ""}}));
}

TEST_F(TethraTest, DisconnectSaysByeOnlyToAGreetedServer)
{
    for (bool greeted : {true, false}) {
        SCOPED_TRACE(greeted);
        tethra.setOptions(TethraControl::Options{.hello = greeted});
        recorder->events.clear();
        // The number of sessions so far is the index that the one opened next will get.
        const size_t n = tethra.sessions().size();
        open();
        // Waits for the client's hello, so that even without a greeting the session is open before
        // it is ended.
        ASSERT_TRUE(waitForFrames(1, n));
        if (greeted) { ASSERT_TRUE(waitFor([&] { return session->isConnected(); })); }
        session->disconnect();
        // Checked without waiting: disconnect() tells the delegate before it returns.
        EXPECT_EQ(recorder->events.back(), "disconnect 1");
        EXPECT_FALSE(session->isPingScheduled());
        // The session is dropped at once: its close must leave all the same.
        session.reset();
        ASSERT_TRUE(waitFor([&] { return tethra.sessions()[n].ended; }));
        const auto log = tethra.sessions()[n];
        EXPECT_TRUE(log.closedByClient);
        // Hello and bye for a greeted server, the hello alone otherwise.
        ASSERT_EQ(log.frames.size(), greeted ? 2u : 1u);
        if (greeted) {
            EXPECT_EQ(log.frames[1].ns, "urn:tethra-internal:bye");
            EXPECT_EQ(log.frames[1].payload, "");
        }
    }
}

TEST_F(TethraTest, FramesTheClientCannotReadEndTheSessionFromItsSide)
{
    struct Case {
        const char* name;
        std::function<void(TethraControl&)> send;
        const char* line;
    };
    // The line is the specific complaint expected on the console. It is null for the text frame,
    // where only the general disconnect line is checked.
    const std::vector<Case> cases = {
        {"text", [](TethraControl& t) { t.sendText("hello"); }, nullptr},
        {"empty", [](TethraControl& t) { t.sendRaw(""); }, "Message too short."},
        {"truncated", [](TethraControl& t) { t.sendTruncated(); }, "Message too short."},
        {"payload length", [](TethraControl& t) { t.sendPayloadLengthMismatch(); }, "Malformed message"},
        {"kind 2 without count", [](TethraControl& t) { t.sendKind2WithoutCount(); }, "Message too short."},
        {"bad deflate", [](TethraControl& t) { t.sendBadDeflate(); }, "ZLib error -3"},
        {"restarted stream", [](TethraControl& t) { t.sendRestartedStream(kEcho, "{}"); }, "ZLib error -3"},
    };
    // Each round opens exactly one session, so i is both the case and the index of its session at
    // the peer.
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        recorder->events.clear();
        // Several cases expect the same line, so one left over from an earlier round would let a
        // later case pass.
        console->clear();
        openGreeted();
        cases[i].send(tethra);
        // Reason 1, because the client ends the session itself, although the bad frame came from
        // the server.
        ASSERT_TRUE(waitForEvent("disconnect 1"));
        EXPECT_TRUE(consoleHas("Did not receive proper message. Disconnecting."));
        if (cases[i].line) { EXPECT_TRUE(consoleHas(cases[i].line)); }
        // Greeted: the client says bye before closing.
        ASSERT_TRUE(waitFor([&] { return tethra.sessions()[i].ended; }));
        EXPECT_EQ(tethra.sessions()[i].frames.back().ns, "urn:tethra-internal:bye");
    }

    // A kind byte the client does not know is read as a message.
    recorder->events.clear();
    openGreeted();
    tethra.sendUnknownKind(kEcho, "{\"kind\":7}");
    ASSERT_TRUE(waitForEvent("message " + kEcho + " {\"kind\":7}"));
    // Kind 7 is delivered like kind 1 and, unlike the cases above, does not end the session.
    EXPECT_TRUE(session->isConnected());
}

TEST_F(TethraTest, EndingsReportTheirReasons)
{
    struct Case {
        const char* name;
        std::function<void(TethraControl&)> end;
        const char* event;
    };
    const std::vector<Case> cases = {
        {"bye", [](TethraControl& t) { t.sendBye(); }, "disconnect 0"},
        {"close", [](TethraControl& t) { t.closeWebSocket(); }, "disconnect 2"},
        {"dropped", [](TethraControl& t) { t.dropTcp(); }, "disconnect 2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        recorder->events.clear();
        openGreeted();
        c.end(tethra);
        ASSERT_TRUE(waitForEvent(c.event));
        // Exactly two events, so an ending is reported once even if a bye is followed by the
        // connection closing.
        EXPECT_EQ(recorder->events, (std::vector<std::string>{"connect", c.event}));
        EXPECT_TRUE(session->isDisconnected());
        EXPECT_FALSE(session->isPingScheduled());
        // Ended: nothing further reaches the delegate.
        session->disconnect();
        // Handed in directly, past the socket, to show that an ended session drops messages and
        // not just that none arrive.
        session->processMessage(std::make_shared<OVTethraMessage>(kEcho, std::string("{}")));
        EXPECT_EQ(recorder->events.size(), 2u);
    }

    // Refused before any hello: a failure with the status.
    recorder->events.clear();
    // The upgrade is answered with 404, so there is never a session to disconnect: the delegate
    // gets one failure and no disconnect event.
    tethra.setOptions(TethraControl::Options{.refuseStatus = 404});
    open();
    ASSERT_TRUE(waitForEvent("fail 404"));
    EXPECT_EQ(recorder->events.size(), 1u);
}

TEST_F(TethraTest, ACompressorFailureEndsTheSessionInOrder)
{
    openGreeted();
    // The hello has to be out before the compressor is broken; it is then the single frame counted
    // at the end.
    ASSERT_TRUE(waitForFrames(1));
    session->codec().breakCompressorForTesting();
    // The failure is handled inside this call, which is why the console and the events are checked
    // right after it without waiting.
    session->sendMessage(OVTethraMessage(kEcho, std::string("{}")));
    EXPECT_TRUE(consoleHas("Deflating stream error: "));
    EXPECT_EQ(recorder->events, (std::vector<std::string>{"connect", "disconnect 1"}));
    EXPECT_TRUE(session->isDisconnected());
    EXPECT_FALSE(session->isPingScheduled());
    ASSERT_TRUE(waitFor([&] { return tethra.sessions()[0].ended; }));
    // Even without a bye the WebSocket is still closed from the client's side.
    EXPECT_TRUE(tethra.sessions()[0].closedByClient);
    EXPECT_EQ(frames().size(), 1u);  // no bye from a broken stream
}

// --- the shared client ---------------------------------------------------------------------------

class TethraClientTest : public TethraTest {
protected:
    void SetUp() override
    {
        TethraTest::SetUp();
        // The shared client is fetched only after the base setup has run, and the record is merely
        // prepared here: a test connects by making it the current connection.
        tethraClient = OVTethra::instance();
        tethraClient->addDelegate(recorder);
        record = typedRecord(server.pin());
    }

    bool waitForSessions(size_t n)
    {
        return waitFor([&] { return tethra.sessions().size() >= n; });
    }
    bool clientConnected()
    {
        auto s = tethraClient->currentSession();
        // There may be no current session at all, for example while a reconnect is waiting or the
        // client is in the background.
        return s && s->isConnected();
    }
    void post(const char* name) { fnd::NotificationCenter::defaultCenter().post(name); }

    std::shared_ptr<OVTethra> tethraClient;
    std::shared_ptr<OVConnectionConfiguration> record;
};

TEST_F(TethraClientTest, FollowsTheCurrentConnection)
{
    EXPECT_EQ(tethraClient->clientInfo()->clientId().size(), 36u);
    EXPECT_EQ(tethraClient->clientInfo()->displayName(), "Vesparo HD");
    EXPECT_EQ(tethraClient->clientInfo()->userAgent(), "VesparoHD");
    EXPECT_EQ(tethraClient->clientInfo()->version(), OVAppInfo::instance()->currentVersion());
    settle(0.1);
    EXPECT_EQ(tethra.upgradeRequests(), 0u);  // it does not connect by itself

    // Making the record current is all it takes; the client notices the change and opens the
    // session.
    OVServer::setCurrentConnection(record);
    ASSERT_TRUE(waitFor([&] { return clientConnected(); }));
    EXPECT_EQ(recorder->events, std::vector<std::string>{"connect"});
    EXPECT_EQ(tethraClient->serverInfo()->serverId(), "SRV-1");
    EXPECT_EQ(tethraClient->currentConnection(), record);
    EXPECT_EQ(tethraClient->reconnectTimeout(), 0);
    tethra.sendMessage(kEcho, "{\"to\":\"all\"}");
    ASSERT_TRUE(waitForEvent("message " + kEcho + " {\"to\":\"all\"}"));

    // New server information of the same connection keeps the session; a call answer too.
    auto running = tethraClient->currentSession();
    post(kOVServerCurrentServerInfoDidChangeNotification);
    tethraClient->tryReconnect();
    settle(0.2);
    // The same session object and still one session at the peer: neither the notification nor
    // tryReconnect() replaced a running session.
    EXPECT_EQ(tethraClient->currentSession(), running);
    EXPECT_EQ(tethra.sessions().size(), 1u);

    // Another connection: the old session says bye, a new one opens.
    auto other = typedRecord(server.pin());
    OVServer::setCurrentConnection(other);
    ASSERT_TRUE(waitForSessions(2));
    // Both conditions are needed, since the old session also counts as connected until it is
    // replaced.
    ASSERT_TRUE(waitFor([&] { return clientConnected() && tethraClient->currentSession() != running; }));
    // The bye reaches the server on its own thread, maybe after the new session is up.
    EXPECT_TRUE(waitFor([&] {
        auto sessions = tethra.sessions();
        return !sessions[0].frames.empty() && sessions[0].frames.back().ns == "urn:tethra-internal:bye";
    })) << "the old session's last frame: " << tethra.sessions()[0].frames.back().ns;
    // The old session's disconnect comes before the new connect, so a delegate never sees two
    // sessions open at once.
    EXPECT_EQ(recorder->events, (std::vector<std::string>{"connect", "message " + kEcho + " {\"to\":\"all\"}",
                                                          "disconnect 1", "connect"}));

    // Messages go through the current session.
    tethraClient->sendMessage(OVTethraMessage(kEcho, std::string("{\"via\":\"client\"}")));
    ASSERT_TRUE(waitForEvent("message " + kEcho + " {\"via\":\"client\"}"));
}

TEST_F(TethraClientTest, BacksOffOneSecondLongerAfterEachFailure)
{
    OVServer::setCurrentConnection(record);
    ASSERT_TRUE(waitFor([&] { return clientConnected(); }));

    // Two failures in a row after a greeted session: 1 s, then 2 s.
    tethra.setOptions(TethraControl::Options{.refuseStatus = 500});
    tethra.closeWebSocket();
    ASSERT_TRUE(waitForEvent("disconnect 2"));
    EXPECT_EQ(tethraClient->reconnectTimeout(), 1);
    EXPECT_TRUE(tethraClient->isReconnectScheduled());
    // Between attempts there is no session, only the scheduled reconnect.
    EXPECT_EQ(tethraClient->currentSession(), nullptr);
    advance(0.9);
    settle(0.2);
    // The one request is the original connection. At 0.9 s the delay of 1 s has not run out; the
    // 0.1 s below completes it.
    EXPECT_EQ(tethra.upgradeRequests(), 1u);
    advance(0.1);
    ASSERT_TRUE(waitForEvent("fail 500"));
    EXPECT_EQ(tethra.upgradeRequests(), 2u);
    // The refused attempt counts as the second failure in a row, so the delay grows from 1 s to 2
    // s.
    EXPECT_EQ(tethraClient->reconnectTimeout(), 2);
    advance(1.9);
    settle(0.2);
    EXPECT_EQ(tethra.upgradeRequests(), 2u);
    // Default options accept upgrades again. Changed just before the last 0.1 s, so that the third
    // attempt succeeds.
    tethra.setOptions({});
    advance(0.1);
    ASSERT_TRUE(waitFor([&] { return clientConnected(); }));
    EXPECT_EQ(tethra.upgradeRequests(), 3u);
    // A successful connection sets the delay back to zero, so the next series starts at 1 s again.
    EXPECT_EQ(tethraClient->reconnectTimeout(), 0);

    // The delay stops growing at 60 s.
    recorder->events.clear();
    tethra.setOptions(TethraControl::Options{.refuseStatus = 500});
    tethra.closeWebSocket();
    ASSERT_TRUE(waitForEvent("disconnect 2"));
    auto failures = [&] { return std::count(recorder->events.begin(), recorder->events.end(), "fail 500"); };
    // Runs past the limit on purpose: the delay equals i up to 60, and rounds 61 and 62 must still
    // wait 60 s.
    for (int i = 1; i <= 62; ++i) {
        ASSERT_TRUE(tethraClient->isReconnectScheduled());
        EXPECT_EQ(tethraClient->reconnectTimeout(), std::min(i, 60));
        // Counted before the clock moves; otherwise the new failure could already be included and
        // the wait below would never end well.
        const auto before = failures();
        advance(std::min(i, 60));
        ASSERT_TRUE(waitFor([&] { return failures() == before + 1; })) << i;
    }
}

TEST_F(TethraClientTest, AnUpgradeRefusedWith501IsLeftAlone)
{
    tethra.setOptions(TethraControl::Options{.refuseStatus = 501});
    OVServer::setCurrentConnection(record);
    // Waits for the refusal to be handled: the session is still the current one, but disconnected.
    ASSERT_TRUE(waitFor([&] {
        auto s = tethraClient->currentSession();
        return s && s->isDisconnected();
    }));
    // No delegate is told, nothing is scheduled, and neither a call answer nor new server
    // information tries again.
    tethraClient->tryReconnect();
    post(kOVServerCurrentServerInfoDidChangeNotification);
    // Twice the longest back-off, so any reconnect that had been scheduled would have fired.
    advance(120);
    settle(0.3);
    EXPECT_TRUE(recorder->events.empty());
    EXPECT_FALSE(tethraClient->isReconnectScheduled());
    EXPECT_EQ(tethra.upgradeRequests(), 1u);
    // The refused session stays in place, unlike after a 500, where the current session is cleared
    // and a reconnect scheduled.
    EXPECT_TRUE(tethraClient->currentSession());

    // A return to the foreground does, and so does another connection.
    tethra.setOptions({});
    // Both notifications are needed: the client goes through the background first, and the return
    // opens a new session.
    post(fnd::kApplicationDidEnterBackgroundNotification);
    post(fnd::kApplicationWillEnterForegroundNotification);
    ASSERT_TRUE(waitFor([&] { return clientConnected(); }));
    EXPECT_EQ(tethra.upgradeRequests(), 2u);

    tethra.setOptions(TethraControl::Options{.refuseStatus = 501});
    tethra.closeWebSocket();
    ASSERT_TRUE(waitForEvent("disconnect 2"));
    // Losing the open session is an ordinary ending with a back-off of 1 s. The attempt after it
    // is the third request and meets the 501.
    advance(1);
    ASSERT_TRUE(waitFor([&] { return tethra.upgradeRequests() == 3; }));
    // Gives the client time to handle the refusal before the server starts accepting and the
    // connection changes.
    settle(0.2);
    tethra.setOptions({});
    OVServer::setCurrentConnection(typedRecord(server.pin()));
    ASSERT_TRUE(waitFor([&] { return clientConnected(); }));
    EXPECT_EQ(tethra.upgradeRequests(), 4u);
}

TEST_F(TethraClientTest, OpensNoSessionOnCellularData)
{
    int32_t mode = 2;
    // Captured by reference, so that the assignment further down changes what the client reads. In
    // this test 2 stands for cellular and 0 for off cellular.
    OVTethra::setNetworkModeProvider([&mode] { return mode; });
    OVServer::setCurrentConnection(record);
    // Waits until the client has taken up the connection and its resolver is finished. From then
    // on only the network mode keeps it from opening a session.
    ASSERT_TRUE(waitFor([&] { return tethraClient->currentConnection() && !tethraClient->resolverHandle(); }));
    advance(120);
    settle(0.3);
    EXPECT_EQ(tethra.upgradeRequests(), 0u);
    EXPECT_FALSE(tethraClient->currentSession());
    // Holding back is not a failure: no back-off starts and no delegate hears of it, so a later
    // trigger is needed.
    EXPECT_FALSE(tethraClient->isReconnectScheduled());
    EXPECT_TRUE(recorder->events.empty());

    // Off cellular, the next call answer of the current connection brings the session, through
    // the hook the launch installs.
    ovStartTethra();
    mode = 0;
    // An ordinary call on the current record. Its answer is the trigger; changing the mode alone
    // does nothing here.
    call_test::Outcome& echo = call("echo", record, fnd::Value(fnd::Value::Dictionary{{"x", fnd::Value(1)}}));
    ASSERT_TRUE(waitForEnd(echo));
    ASSERT_EQ(echo.responses, 1);
    ASSERT_TRUE(waitFor([&] { return clientConnected(); }));
    EXPECT_TRUE(consoleHas("Message session open with \"Test Server\""));
}

TEST_F(TethraClientTest, HoldsNoSessionInTheBackground)
{
    OVServer::setCurrentConnection(record);
    ASSERT_TRUE(waitFor([&] { return clientConnected(); }));
    post(fnd::kApplicationDidEnterBackgroundNotification);
    EXPECT_TRUE(tethraClient->inBackground());
    // Notifications are handled while they are posted, so the state is checked at once. Only the
    // peer's view of the closing has to be waited for.
    EXPECT_EQ(tethraClient->currentSession(), nullptr);
    EXPECT_EQ(recorder->events, (std::vector<std::string>{"connect", "disconnect 1"}));
    ASSERT_TRUE(waitFor([&] { return tethra.sessions()[0].ended; }));
    EXPECT_EQ(tethra.sessions()[0].frames.back().ns, "urn:tethra-internal:bye");

    tethraClient->tryReconnect();
    // Neither a call answer nor a new current connection opens a session in the background; the
    // request count stays at 1.
    OVServer::setCurrentConnection(typedRecord(server.pin()));
    advance(120);
    settle(0.3);
    EXPECT_EQ(tethra.upgradeRequests(), 1u);

    post(fnd::kApplicationWillEnterForegroundNotification);
    EXPECT_FALSE(tethraClient->inBackground());
    // The return connects without another trigger, since the connection is still set.
    ASSERT_TRUE(waitFor([&] { return clientConnected(); }));
    EXPECT_EQ(tethra.upgradeRequests(), 2u);
}

// A failed resolution is reported a moment later; going to the background meanwhile withdraws that report, so
// no failure is counted and no reconnect is scheduled.
TEST_F(TethraClientTest, TheBackgroundWithdrawsAResolutionFailureNotYetReported)
{
    auto hostless = typedRecord(server.pin());
    // An empty host name cannot be resolved, so the failure comes before any request reaches the
    // server.
    hostless->setCustomAddress(OVServerAddress::addressWithHostName("", server.port()));  // resolution fails
    OVServer::setCurrentConnection(hostless);
    // The resolver is done, but its failure has not been reported yet. The background notification
    // has to arrive in exactly this gap.
    ASSERT_TRUE(waitFor([&] { return tethraClient->currentConnection() && !tethraClient->resolverHandle(); }));
    post(fnd::kApplicationDidEnterBackgroundNotification);
    // Long enough for the withheld report, and for a first back-off of 1 s, to have shown up if
    // either were still pending.
    advance(5);
    settle(0.2);
    EXPECT_EQ(tethraClient->reconnectTimeout(), 0);
    EXPECT_FALSE(tethraClient->isReconnectScheduled());
    // rfind with position 0 matches only at the start, so this asks that no event begins with
    // "fail", whatever status follows.
    for (const auto& event : recorder->events) EXPECT_NE(event.rfind("fail", 0), 0u) << event;
    EXPECT_EQ(tethra.upgradeRequests(), 0u);
}

TEST_F(TethraClientTest, AnUnreadableFrameEndsTheSessionWithoutRetry)
{
    OVServer::setCurrentConnection(record);
    ASSERT_TRUE(waitFor([&] { return clientConnected(); }));
    // Held so that it can be compared after the ending.
    auto failed = tethraClient->currentSession();
    tethra.sendText("not a frame");
    ASSERT_TRUE(waitForEvent("disconnect 1"));
    tethraClient->tryReconnect();
    advance(120);
    settle(0.3);
    // The ended session remains the current one, and that is what keeps tryReconnect() from
    // opening another. After a loss from the server's side it would have been cleared.
    EXPECT_EQ(tethraClient->currentSession(), failed);
    EXPECT_FALSE(tethraClient->isReconnectScheduled());
    EXPECT_EQ(tethra.upgradeRequests(), 1u);

    // A server bye, in contrast, is followed by a new attempt after the back-off.
    OVServer::setCurrentConnection(typedRecord(server.pin()));
    ASSERT_TRUE(waitFor([&] { return clientConnected(); }));
    tethra.sendBye();
    ASSERT_TRUE(waitForEvent("disconnect 0"));
    EXPECT_EQ(tethraClient->reconnectTimeout(), 1);
    advance(1);
    // The third request is the attempt after the back-off. The connected check makes sure that it
    // also succeeded.
    ASSERT_TRUE(waitFor([&] { return tethra.upgradeRequests() == 3 && clientConnected(); }));
}

}  // namespace
