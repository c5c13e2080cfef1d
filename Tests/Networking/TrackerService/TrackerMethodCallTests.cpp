/*
 * Sends JSON method calls to a local tracker and checks the posted envelope, the port used, how
 * answers turn into TrackerError values, and how calls end when cancelled, timed out or given too
 * much data. A call takes its server from the installed configuration source, so the fixture
 * installs one that names its own tracker and removes it afterwards. Tests queue a mode that
 * decides the tracker's next answer; a hold mode parks the request at a gate, so the test can act
 * while the call is in flight. The count of calls in flight is shared by the process and must
 * return to zero.
 */
#include "Networking/Configuration/NetworkSettingsInitializer.h"
#include "Networking/TrackerService/TrackerConfigurationSource.h"
#include "Networking/TrackerService/TrackerMethodCall.h"
#include "Tests/Networking/TrackerService/TrackerTestSupport.h"

#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/DispatchQueue.h"
#include "Platform/Foundation/RunLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

using namespace Orvane::Brevant::Networking::TrackerService;
using tracker_test::LogCapture;

namespace {

// A configuration source with a fixed list of servers.
class FixedSource : public TrackerConfigurationSource
{
public:
    explicit FixedSource(List<String> servers, bool allowed = true) : servers_(std::move(servers)), allowed_(allowed) {}
    bool isTrackerServiceAllowed() override { return allowed_; }
    List<String> serverAddresses() override { return servers_; }

private:
    List<String> servers_;
    bool allowed_;
};

class MethodCallTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        tracker_test::pointClientAt(tracker);
        // A configuration download would do this on first contact, but these tests use a fixed
        // source and never download one.
        Orvane::Brevant::Network::NetworkSettingsInitializer::instance().initialize();
        // The source supplies only the address; the ports come from the client settings made
        // above.
        TrackerConfigurationSource::install(std::make_shared<FixedSource>(List<String>{String(tracker.address())}));
        LogCapture::instance().clear();
    }
    // The source is process-wide, so it must not outlive the test and hand out the address of a
    // tracker that is gone.
    void TearDown() override { TrackerConfigurationSource::install(nullptr); }

    // The name has to match the one given to queueMethodMode, or the queued answer is not used for
    // this call.
    TrackerError call(bool secure, Json::Value& result, const std::string& name = "resolveServerPin")
    {
        Json::Value params(Json::objectValue);
        params["serverId"] = "SRV-1";
        return TrackerMethodCall().callMethod(secure, String(name), params, result);
    }

    peers::Tracker tracker;
};

TEST_F(MethodCallTest, EnvelopeIsCompactJsonPostedWithoutContentType)
{
    Json::Value params(Json::objectValue);
    params["serverId"] = "SRV-1";
    params["version"] = 7;  // replaced
    Json::Value result;
    TrackerMethodCall().callMethod(false, String("getServerState"), params, result);

    const auto requests = tracker.requests();
    ASSERT_EQ(1u, requests.size());
    EXPECT_EQ("http", requests[0].listener);
    EXPECT_EQ("POST", requests[0].method);
    EXPECT_EQ("/method", requests[0].path);
    EXPECT_FALSE(requests[0].hasContentType);
    // The method name is added to the caller's parameters, the caller's version 7 gives way to
    // 100, and the keys come out in alphabetical order. The closing newline belongs to the body,
    // so the content length is 59 and not 58.
    EXPECT_EQ("{\"name\":\"getServerState\",\"serverId\":\"SRV-1\",\"version\":100}\n", requests[0].body);
    EXPECT_EQ(std::to_string(requests[0].body.size()), requests[0].contentLength);
}

// Both calls use the same server address; the flag alone decides which listener they reach.
TEST_F(MethodCallTest, SecureCallsGoToTheHttpsPort)
{
    Json::Value result;
    call(true, result);
    call(false, result);
    EXPECT_EQ(1u, tracker.count("https", "POST"));
    EXPECT_EQ(1u, tracker.count("http", "POST"));
}

TEST_F(MethodCallTest, AnswersBecomeTrackerErrors)
{
    struct Case
    {
        int status;
        std::string contentType;
        std::string body;
        std::int32_t code;
        std::string message;
    };
    const std::string json = "application/json";
    // The content type is judged first and must match exactly, so even a charset suffix is
    // refused, and the HTML page gives 101 although it is not JSON either. Next the body must be a
    // JSON object, and then errorCode must be a number, null or absent, the last two meaning 0.
    // The HTTP status plays no part: a 500 with errorCode 5 gives 5. A description that is a
    // number becomes text, and one that is an object becomes empty.
    const Case cases[] = {
        {200, json, "{}", 0, ""},
        {200, json, "{\"errorCode\":0,\"description\":\"x\"}", 0, "x"},
        {500, json, "{\"errorCode\":5,\"description\":\"x\"}", 5, "x"},
        {200, json, "{\"errorCode\":101}", 101, ""},  // the tracker's codes are not remapped
        {200, json, "{\"errorCode\":null,\"result\":1}", 0, ""},
        {200, "application/json; charset=utf-8", "{}", 101, "Wrong content type"},
        {200, "", "{}", 101, "Wrong content type"},
        {404, "text/html", "<html/>", 101, "Wrong content type"},
        {200, json, "not json", 103, "Json parsing failed!"},
        {200, json, "", 103, "Json parsing failed!"},
        {200, json, "[1,2]", 103, "Json parsing failed!"},
        {200, json, "{\"errorCode\":\"5\"}", 103, "Invalid \"errorCode\" in response"},
        {200, json, "{\"errorCode\":5,\"description\":{\"a\":1}}", 5, ""},
        {200, json, "{\"errorCode\":5,\"description\":17}", 5, "17"},
    };
    for (const Case& c : cases) {
        tracker.queueMethodMode("resolveServerPin", peers::MethodMode::raw(c.status, c.contentType, c.body));
        Json::Value result;
        const TrackerError error = call(true, result);
        EXPECT_EQ(c.code, error.code) << c.body << " / " << c.contentType;
        EXPECT_EQ(c.message, error.message.str()) << c.body << " / " << c.contentType;
    }
    // Failed calls must leave the count as well, not only those that were answered properly.
    EXPECT_EQ(0u, TrackerMethodCall::callsInFlight());
}

TEST_F(MethodCallTest, NoServerMeansNoTraffic)
{
    TrackerConfigurationSource::install(std::make_shared<FixedSource>(List<String>()));
    Json::Value result;
    const TrackerError error = call(false, result);
    // An empty server list has its own code, 100; a server that cannot be reached gives 102.
    EXPECT_EQ(100, error.code);
    EXPECT_EQ("Server is not responding", error.message.str());
    EXPECT_EQ(0u, tracker.requests().size());
    EXPECT_EQ(1u, LogCapture::instance().count("None of tracker servers responded!"));
}

TEST_F(MethodCallTest, OnlyTheFirstServerIsTried)
{
    peers::TrackerConfig second;
    second.address = "127.0.0.2";
    second.configurationListener = false;
    // The client has one port setting for all servers, so the second tracker listens on the same
    // ports at another loopback address. It would answer if it were asked.
    second.httpPort = tracker.httpPort();
    second.httpsPort = tracker.httpsPort();
    peers::Tracker other(second);
    // The first server is down.
    TrackerConfigurationSource::install(
        std::make_shared<FixedSource>(List<String>{String("127.0.0.3"), String("127.0.0.2")}));
    Json::Value result;
    const TrackerError error = call(false, result);
    EXPECT_EQ(102, error.code);
    EXPECT_FALSE(error.message.empty());
    EXPECT_EQ(0u, other.requests().size());
}

TEST_F(MethodCallTest, CancelAllAbortsCallsInFlight)
{
    // Plain and TLS connections are both tried, as each must be woken from a blocked read.
    for (const bool secure : {false, true}) {
        // The previous round released the gate, so it has to be closed again before the next
        // request is held.
        tracker.resetGate("method");
        tracker.queueMethodMode("resolveServerPin", peers::MethodMode::hold());
        // The main thread polls this flag, so it is atomic. The error is a plain object and may be
        // read only after the join.
        std::atomic<bool> done{false};
        TrackerError error;
        std::thread caller([&] {
            Json::Value result;
            error = call(secure, result);
            done = true;
        });
        // Cancelling only once the request is at the tracker makes sure that the connection
        // exists; the test after this one covers the earlier moment.
        ASSERT_TRUE(fnd::RunLoop::main().runUntil([&] { return tracker.waitingAtGate("method") == 1; }, 10));
        EXPECT_EQ(1u, TrackerMethodCall::callsInFlight());
        TrackerMethodCall::cancelAll();
        EXPECT_TRUE(fnd::RunLoop::main().runUntil([&] { return done.load(); }, 10));
        caller.join();
        // The gate stays shut until the caller has finished, so the call can only have ended
        // through cancelAll and not through an answer.
        tracker.releaseGate("method");
        // The held request must leave the gate first, or the next round could mistake it for its
        // own.
        ASSERT_TRUE(fnd::RunLoop::main().runUntil([&] { return tracker.waitingAtGate("method") == 0; }, 10));
        EXPECT_EQ(102, error.code) << secure;
        EXPECT_EQ(0u, TrackerMethodCall::callsInFlight());
    }
}

// A call that cancelAll reaches before its connection exists (resolving or connecting) once ran on,
// uncancellable: it now ends with 102 without sending anything.
TEST_F(MethodCallTest, CancelAllStopsACallThatIsStillConnecting)
{
    TrackerMethodCall::setBeforeConnectHookForTesting([] { TrackerMethodCall::cancelAll(); });
    Json::Value result;
    const TrackerError error = call(false, result);
    // The hook stays set until it is replaced, and would cancel the calls of later tests too.
    TrackerMethodCall::setBeforeConnectHookForTesting({});
    EXPECT_EQ(102, error.code);
    EXPECT_EQ(0u, tracker.requests().size());
    EXPECT_EQ(0u, TrackerMethodCall::callsInFlight());
}

// A tracker that takes the request and never answers: the call gives up after 60 s of the
// process clock, the HTTP client's usual time-out, and not sooner.
TEST_F(MethodCallTest, ASilentTrackerFailsAfterSixtySeconds)
{
    fnd::ManualClock& clock = fnd::Clock::installManual();
    // Puts the system clock back even when an ASSERT leaves the test early. It is declared before
    // the future, whose destructor waits for the call, so the clock changes back only after the
    // call has ended.
    struct SystemClockAfterwards
    {
        ~SystemClockAfterwards() { fnd::Clock::installSystem(); }
    } systemClockAfterwards;
    tracker.resetGate("method");
    tracker.queueMethodMode("getServerState", peers::MethodMode::hold());
    auto answer = std::async(std::launch::async, [this] {
        Json::Value result;
        return call(false, result, "getServerState");
    });
    ASSERT_TRUE(fnd::RunLoop::main().runUntil([&] { return tracker.waitingAtGate("method") == 1; }, 10));

    // Just short of the time-out: once the clock's timers up to then have run, the call still waits.
    std::atomic<bool> probed{false};
    // The two steps below add up to 59.5 s, so once this probe has run, the clock has handled what
    // was due by then.
    fnd::DispatchQueue::global().after(59.5, [&probed] { probed = true; });
    clock.advance(15);
    clock.advance(44.5);
    ASSERT_TRUE(fnd::RunLoop::main().runUntil([&] { return probed.load(); }, 10));
    // A wait of zero only asks whether the call has finished.
    EXPECT_EQ(std::future_status::timeout, answer.wait_for(std::chrono::seconds(0)));
    EXPECT_EQ(1u, TrackerMethodCall::callsInFlight());

    // The socket's own time-out would end it only after 60 s of real time.
    clock.advance(0.5);
    // The clock now stands at 60 s. Waiting at most 20 s of real time keeps the socket's own
    // time-out from being what ends the call.
    ASSERT_EQ(std::future_status::ready, answer.wait_for(std::chrono::seconds(20)));
    const TrackerError error = answer.get();
    EXPECT_EQ(102, error.code);
    EXPECT_EQ("Timeout", error.message.str());
    EXPECT_EQ(0u, TrackerMethodCall::callsInFlight());
    tracker.releaseGate("method");
}

// A body past the cap is not read into memory, whatever its length claims.
TEST_F(MethodCallTest, OversizedAnswersFailWithoutBeingRead)
{
    const std::string json = "application/json";
    // The wrapping adds 10 characters, so this valid JSON is 10 bytes over the cap, and the blank
    // body below is over by one. Unparsable JSON gives 103 as well, so the message is what tells
    // the two apart.
    const std::string big = "{\"pad\":\"" + std::string(TrackerMethodCall::maxAnswerBytes, 'x') + "\"}";
    for (const std::string& body : {big, std::string(TrackerMethodCall::maxAnswerBytes + 1, ' ')}) {
        tracker.queueMethodMode("getServerState", peers::MethodMode::raw(200, json, body));
        Json::Value result;
        const TrackerError error = call(false, result, "getServerState");
        EXPECT_EQ(103, error.code);
        EXPECT_EQ("Response too large", error.message.str());
    }
    // Just under the cap is read as usual.
    const std::string fits = "{\"pad\":\"" + std::string(TrackerMethodCall::maxAnswerBytes - 20, 'x') + "\"}";
    // With 20 fewer characters of padding and 10 of wrapping, this body ends 10 bytes under the
    // cap.
    tracker.queueMethodMode("getServerState", peers::MethodMode::raw(200, json, fits));
    Json::Value result;
    EXPECT_EQ(0, call(false, result, "getServerState").code);
}

TEST(SecretMasking, LogTextsHidePinRemoteIdAndCertificateHash)
{
    // One remoteId sits inside an array and the PIN is a number, so masking has to reach nested
    // values and values that are not strings.
    const String text("{\"addresses\":[{\"remoteId\":\"deep\"}],\"certificateHash\":\"abc\",\"name\":\"x\","
                      "\"remoteId\":\"0123456789abcdef\",\"serverPin\":1234}");
    const std::string masked = TrackerMethodCall::maskedForLog(text).str();
    for (const char* secret : {"deep", "abc", "0123456789abcdef", "1234"})
        EXPECT_EQ(std::string::npos, masked.find(secret)) << secret;
    EXPECT_NE(std::string::npos, masked.find("\"name\":\"x\""));
    // Text that is not JSON has no keys to mask by, so only its length is given.
    EXPECT_EQ("(8 bytes, not JSON)", TrackerMethodCall::maskedForLog(String("pin=1234")).str());
}

} // namespace
