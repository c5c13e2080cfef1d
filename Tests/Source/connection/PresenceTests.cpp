// Presence checking against the local media server's "/presence" stream over loopback: what one
// connection reports for each way a server answers, the checker's back-off under the manual
// clock, and the remote-server state observer with its 3 s delay and its tracker wait.
#include "Source/connection/OVConnectionResolver.h"
#include "Source/connection/OVError.h"
#include "Source/connection/OVPresenceStateConnection.h"
#include "Source/connection/OVRemoteServerStateObserver.h"
#include "Source/connection/OVServerPresenceChecker.h"
#include "Source/connection/OVTrackerPresenceClient.h"
#include "Source/connection/OVRunTrackerOperation.h"
#include "Tests/Peers/MediaServer/Presence.h"
#include "Tests/Source/connection/CallTestSupport.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

namespace {

using call_test::CallTest;
using Kind = peers::PresenceStreamMode::Kind;

// What a presence delegate heard, in order.
class PresenceRecorder : public OVServerPresenceDelegate {
public:
    void connectionSucceeded(const std::shared_ptr<OVConnectionConfiguration>&) override
    {
        events.push_back("succeeded");
    }
    void connectionFailed(const std::shared_ptr<OVConnectionConfiguration>&, const fnd::ErrorPtr& error) override
    {
        // A missing error is recorded as code -1 with an empty text, so it cannot be mistaken for
        // one of the failures the tests expect.
        events.push_back("failed " + std::to_string(error ? error->code : -1) + " " +
                         (error ? error->localizedDescription() : std::string()));
    }
    void connectionChangedRemotePresenceTo(const std::shared_ptr<OVConnectionConfiguration>&, bool present) override
    {
        events.push_back(present ? "present" : "gone");
    }
    // Compares whole strings, so a failure is counted only when both its code and its text match.
    size_t count(const std::string& event) const { return size_t(std::count(events.begin(), events.end(), event)); }
    std::vector<std::string> events;
};

// Adds the server's presence stream to the stream fixture, along with the two clients under test.
// A test uses either a bare connection, which reports each event as it comes, or a checker, which
// holds back early losses and reconnects.
class PresenceTest : public call_test::StreamTest<PresenceRecorder> {
protected:
    void TearDown() override
    {
        // Both clients are disconnected before the base class tears down what they talk to. Either
        // may be null, since a test need not create both.
        if (connection) connection->disconnect();
        if (checker) checker->disconnect();
        connection.reset();
        checker.reset();
        StreamTest::TearDown();
    }

    std::shared_ptr<OVPresenceStateConnection> connect()
    {
        // Each call makes a fresh connection, so no state carries over between the cases of a
        // test. The delegate is set before connecting so that the first event is not missed.
        connection = std::make_shared<OVPresenceStateConnection>();
        connection->setDelegate(recorder);
        connection->connect(record);
        return connection;
    }

    std::shared_ptr<OVServerPresenceChecker> startChecker()
    {
        checker = std::make_shared<OVServerPresenceChecker>();
        checker->setDelegate(recorder);
        // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in
        // a function that returns one.
        EXPECT_TRUE(checker->connect(record));
        return checker;
    }

    peers::PresenceControl presence{server};
    std::shared_ptr<OVPresenceStateConnection> connection;
    std::shared_ptr<OVServerPresenceChecker> checker;
};

TEST_F(PresenceTest, ConnectionReportsWhatTheStreamSays)
{
    // Three different framing mistakes are expected to end in this same event. "succeeded" still
    // comes first, since the connection itself was made before the bad data arrived.
    const std::string malformed = "failed 12 Malformed data received in presence checker";
    struct Case {
        const char* name;
        peers::PresenceStreamMode mode;
        std::vector<std::string> events;
    };
    const Case cases[] = {
        {"heartbeat", peers::PresenceStreamMode::of(Kind::Normal), {"succeeded", "present"}},
        {"heartbeat cut into single bytes", peers::PresenceStreamMode::of(Kind::Split), {"succeeded", "present"}},
        {"closed after a heartbeat", peers::PresenceStreamMode::closeAfter(1), {"succeeded", "present", "gone"}},
        // An end with an error is one loss too, not a loss and then a failure.
        {"reset after a heartbeat", peers::PresenceStreamMode::of(Kind::Reset), {"succeeded", "present", "gone"}},
        {"closed before any heartbeat", peers::PresenceStreamMode::of(Kind::CloseBeforeHeartbeat),
         {"succeeded", "failed 12 Unknown error"}},
        {"a chunk of two letters", peers::PresenceStreamMode::of(Kind::Malformed), {"succeeded", malformed}},
        {"a size line without a number", peers::PresenceStreamMode::of(Kind::BadSizeLine), {"succeeded", malformed}},
        {"a size beyond the cap", peers::PresenceStreamMode::of(Kind::HugeSize), {"succeeded", malformed}},
        {"the terminating chunk after a heartbeat", peers::PresenceStreamMode::of(Kind::Terminator), {"succeeded", "present"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        recorder->events.clear();
        // The mode has to be set before connecting, because it decides how the server treats the
        // stream about to open.
        presence.setMode(c.mode);
        connect();
        EXPECT_TRUE(connection->socket() == nullptr);  // still resolving
        // Waiting for the expected number of events is not enough to prove there are no more. The
        // beats and the settling below give surplus events time to arrive before the exact
        // comparison.
        ASSERT_TRUE(waitFor([&] { return recorder->events.size() >= c.events.size(); }));
        // Heartbeats that follow change nothing; neither does a server that keeps the stream.
        presence.beat();
        presence.beat();
        settle(0.2);
        EXPECT_EQ(recorder->events, c.events);
        connection->disconnect();
        // The next case must not start while the server still holds this stream.
        ASSERT_TRUE(presence.waitForOpenStreams(0));
    }
    // The request: exactly the request line, no header, over TLS.
    for (const auto& request : presence.requests()) {
        EXPECT_EQ(request.requestLine, "GET /presence HTTP/1.1");
        EXPECT_EQ(request.headerCount, 0u);
        EXPECT_TRUE(request.tls);
    }
}

TEST_F(PresenceTest, TenHeartbeatsReportPresenceOnceAndDisconnectReportsNothing)
{
    connect();
    ASSERT_TRUE(waitFor([&] { return recorder->count("present") == 1; }));
    // The stream had already delivered one heartbeat by itself, so these nine make ten, and still
    // there is a single "present".
    for (int i = 0; i < 9; ++i) presence.beat();
    settle(0.3);
    EXPECT_EQ(recorder->events, (std::vector<std::string>{"succeeded", "present"}));
    EXPECT_TRUE(connection->presenceReported());

    connection->disconnect();
    // Disconnecting clears the flag silently. The event count stays at 2 below, so the user's own
    // disconnect is not reported as "gone".
    EXPECT_FALSE(connection->presenceReported());
    ASSERT_TRUE(presence.waitForOpenStreams(0));
    settle(0.2);
    EXPECT_EQ(recorder->events.size(), 2u);
}

TEST_F(PresenceTest, RequestLeavesOnlyAfterThePinCheck)
{
    // Another certificate than the pinned one: a failure, and the server never hears the request.
    server.setIdentity(peers::TlsIdentity::generate());
    connect();
    ASSERT_TRUE(waitFor([&] { return !recorder->events.empty(); }));
    settle(0.3);
    // There is no "succeeded" before this failure: that event waits for the certificate check, not
    // just for the TCP connection.
    EXPECT_EQ(recorder->events, std::vector<std::string>{"failed 12 Server certificate verification failed"});
    EXPECT_EQ(presence.requestCount(), 0u);
    EXPECT_EQ(connection->socket(), nullptr);
}

TEST_F(PresenceTest, RefusedConnectionIsOneUnknownErrorAndCancellationIsCodeZero)
{
    // A socket that fails tells of its error and then of its end: one report.
    server.stop();
    connect();
    ASSERT_TRUE(waitFor([&] { return !recorder->events.empty(); }));
    // Leaves time for the socket's end to follow its error, which would show up as a second event.
    settle(0.3);
    EXPECT_EQ(recorder->events, std::vector<std::string>{"failed 12 Unknown error"});

    // The whole resolution cancelled (not this connection's own request).
    recorder->events.clear();
    connect();
    ASSERT_NE(connection->resolveHandle(), nullptr);
    // Cancels at the resolver behind the handle, so the connection learns of it from outside and
    // reports code 0. Calling disconnect() on the connection, as below, is silent.
    connection->resolveHandle()->resolver()->cancel();
    ASSERT_TRUE(waitFor([&] { return !recorder->events.empty(); }));
    EXPECT_EQ(recorder->events, std::vector<std::string>{"failed 0 Canceled on user request"});

    // Its own withdrawal reports nothing.
    recorder->events.clear();
    connect();
    connection->disconnect();
    settle(0.3);
    EXPECT_TRUE(recorder->events.empty());
}

// The resolver's error block as the stream connection hands it on; a failure that comes without an error
// object is still one failure, code 12 "Unknown error".
class ResolutionProbe : public OVPresenceStateConnection {
public:
    using OVPresenceStateConnection::streamResolutionFailed;
};

TEST_F(PresenceTest, AResolutionFailureWithoutAnErrorIsCode12)
{
    auto probe = std::make_shared<ResolutionProbe>();
    probe->setDelegate(recorder);
    // Called directly on a probe that never connected, so the event can only come from this
    // handler.
    probe->streamResolutionFailed(nullptr);
    EXPECT_EQ(recorder->events, std::vector<std::string>{"failed 12 Unknown error"});
    recorder->events.clear();
    // An error that is present passes through with its own code and text; code 12 is just the
    // fallback.
    probe->streamResolutionFailed(ovErrorWithCode(kOVErrorServerOffline, "Server is offline"));
    EXPECT_EQ(recorder->events,
              std::vector<std::string>{"failed " + std::to_string(kOVErrorServerOffline) + " Server is offline"});
}

TEST_F(PresenceTest, CheckerReconnectsAfterTheFirstFiveLossesAndReportsTheSixth)
{
    // Each stream gives one heartbeat and then closes, so every attempt succeeds briefly and then
    // counts as a loss.
    presence.setMode(peers::PresenceStreamMode::closeAfter(1));
    startChecker();
    EXPECT_TRUE(checker->isConnected());  // before any network answer

    for (int loss = 1; loss <= 5; ++loss) {
        SCOPED_TRACE(loss);
        ASSERT_TRUE(waitFor([&] { return checker->retries() == loss; }));
        EXPECT_FALSE(checker->isConnected());
        // The delay grows by one second per loss: 1, 2, 3, 4 and then 5 seconds.
        EXPECT_EQ(checker->reconnectTimeout(), double(loss));
        // Not before the delay is over.
        advance(loss - 0.5);
        settle(0.2);
        // After loss 3, for example, the clock moves 2.5 seconds and the server must still have
        // seen 3 requests. The remaining 0.5 brings the fourth.
        EXPECT_EQ(presence.requestCount(), size_t(loss));
        advance(0.5);
        ASSERT_TRUE(waitFor([&] { return presence.requestCount() == size_t(loss) + 1; }));
    }
    ASSERT_TRUE(waitFor([&] { return recorder->count("gone") == 1; }));
    EXPECT_EQ(checker->retries(), 6);
    EXPECT_FALSE(checker->isConnected());
    EXPECT_FALSE(checker->reconnectScheduled());
    // The first attempt and five reconnects make six. Successes and presence are passed on each
    // time, while the first five losses are kept from the delegate.
    EXPECT_EQ(recorder->count("present"), 6u);
    EXPECT_EQ(recorder->count("succeeded"), 6u);
    // Nothing comes back by itself now.
    advance(120);
    settle(0.3);
    EXPECT_EQ(presence.requestCount(), 6u);

    // The counters are never reset: the next loss is reported at once too.
    checker->connect(record);
    ASSERT_TRUE(waitFor([&] { return recorder->count("gone") == 2; }));
    EXPECT_EQ(checker->retries(), 7);
    // The delay stops growing at 5 seconds although the retry count has gone on to 7.
    EXPECT_EQ(checker->reconnectTimeout(), 5);
}

TEST_F(PresenceTest, CheckerClosesOnFailureAndDisconnectWithdrawsTheBackOff)
{
    // Malformed data is a failure, not a loss: the checker reports it at once, closes the stream
    // and schedules nothing.
    presence.setMode(peers::PresenceStreamMode::of(Kind::Malformed));
    startChecker();
    ASSERT_TRUE(waitFor([&] { return recorder->count("failed 12 Malformed data received in presence checker") == 1; }));
    EXPECT_FALSE(checker->isConnected());
    EXPECT_FALSE(checker->reconnectScheduled());
    ASSERT_TRUE(presence.waitForOpenStreams(0));
    advance(10);
    settle(0.2);
    EXPECT_EQ(presence.requestCount(), 1u);

    // A loss schedules a reconnect; disconnect withdraws it.
    presence.setMode(peers::PresenceStreamMode::closeAfter(1));
    checker->connect(record);
    ASSERT_TRUE(waitFor([&] { return checker->reconnectScheduled(); }));
    checker->disconnect();
    // Five seconds is the longest delay the checker uses, so a reconnect that had survived
    // disconnect() would have fired by now.
    advance(5);
    settle(0.3);
    EXPECT_EQ(presence.requestCount(), 2u);
}

// --- the observer ----------------------------------------------------------------------------

class ObserverTest : public PresenceTest {
protected:
    void SetUp() override
    {
        PresenceTest::SetUp();
        // The observer is a shared instance. Dropping it here makes the next observe() build a new
        // one around this test's records.
        OVRemoteServerStateObserver::resetSharedForTesting();
        record->setRemoteId(std::string("0123456789abcdef0123"));
        // -1 means not seen on the local network, the state in which a record with a remote id is
        // checked remotely.
        record->setBonjourStatus(-1);
        local = typedRecord(server.pin());
        local->setBonjourStatus(-1);
    }

    void TearDown() override
    {
        OVRemoteServerStateObserver::resetSharedForTesting();
        OVTrackerPresenceClient::cancelAllPresenceClients();
        tracker.stop();
        // Cancelled tracker operations may need a moment to finish. Waiting for the queue to empty
        // keeps them from running on into the next test.
        waitFor([] { return OVTrackerOperationQueue()->operationCount() == 0; }, 20);
        PresenceTest::TearDown();
    }

    // Tests call this after preparing their records, since the observer comes into being here, and
    // the 3 second delay starts with it.
    std::shared_ptr<OVRemoteServerStateObserver> observe()
    {
        observer = OVRemoteServerStateObserver::instance();
        return observer;
    }

    std::shared_ptr<OVServerPresenceChecker> checkerOf(const std::shared_ptr<OVConnectionConfiguration>& r)
    {
        // Looks the checker up afresh on each call and gives null once the record has no proxy. A
        // test that removes a record must keep the checker beforehand.
        auto proxy = observer->proxyForConnection(r);
        return proxy ? proxy->presenceChecker() : nullptr;
    }

    std::shared_ptr<OVConnectionConfiguration> local;  // no remote id
    std::shared_ptr<OVRemoteServerStateObserver> observer;
};

TEST_F(ObserverTest, ActsThreeSecondsAfterTheLastDnsSdChange)
{
    observe();
    ASSERT_NE(checkerOf(record), nullptr);
    ASSERT_NE(checkerOf(local), nullptr);
    // 2.9 seconds is just short of the delay, and the 0.1 below completes it, which pins the limit
    // from both sides.
    advance(2.9);
    settle(0.2);
    EXPECT_FALSE(checkerOf(record)->isConnected());
    EXPECT_EQ(presence.requestCount(), 0u);
    advance(0.1);
    ASSERT_TRUE(waitFor([&] { return record->remoteStatus() == 1; }));
    EXPECT_EQ(presence.requestCount(), 1u);
    // A record without a remote id never gets a checker.
    EXPECT_FALSE(checkerOf(local)->isConnected());

    // Seen on the local network: the checker stops.
    record->setBonjourStatus(1);
    advance(3);
    ASSERT_TRUE(waitFor([&] { return !checkerOf(record)->isConnected(); }));
    ASSERT_TRUE(presence.waitForOpenStreams(0));

    // Lost and found again within 3 s: nothing starts.
    record->setBonjourStatus(-1);
    advance(2);
    record->setBonjourStatus(1);
    advance(2);
    settle(0.2);
    advance(2);
    settle(0.2);
    EXPECT_FALSE(checkerOf(record)->isConnected());
    EXPECT_EQ(presence.requestCount(), 1u);

    // Becoming active counts as a change of every record.
    record->setBonjourStatus(0);
    advance(3);
    ASSERT_TRUE(waitFor([&] { return presence.requestCount() == 2u; }));
    // Puts the record back to an unchecked state by hand. Otherwise a status of 1 left from before
    // would satisfy the last wait without a new check.
    checkerOf(record)->disconnect();
    record->setRemoteStatus(0);
    observer->startObserving();
    advance(2.9);
    settle(0.2);
    EXPECT_EQ(presence.requestCount(), 2u);
    advance(0.1);
    ASSERT_TRUE(waitFor([&] { return record->remoteStatus() == 1 && presence.requestCount() == 3u; }));
}

// The standalone server program (the demo's server), started as a process on a port the kernel
// picks, with its library and identity in a folder of its own.
class StandaloneServer {
public:
    StandaloneServer()
    {
        // mkdtemp writes the final name over the X's, so this must be a writable array. If it
        // fails, dir_ stays empty and pid_ stays -1, and started() is false.
        char pattern[] = "/tmp/standalone-server-XXXXXX";
        if (!mkdtemp(pattern)) return;
        dir_ = pattern;
        std::filesystem::create_directories(dir_ + "/library/Movies");
#ifdef OV_TEST_SERVER_PROGRAM
        // argv takes pointers into these strings, so they are named locals that live until the
        // spawn call has returned.
        std::string program = OV_TEST_SERVER_PROGRAM, library = dir_ + "/library", identity = dir_ + "/identity";
        std::string libraryFlag = "--library", portFlag = "--port", port = "0", identityFlag = "--identity";
        char* argv[] = {program.data(), libraryFlag.data(), library.data(), portFlag.data(), port.data(),
                        identityFlag.data(), identity.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, (dir_ + "/server.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // Must come after the log has been opened as descriptor 1. Standard error then shares that
        // file, and log() returns both streams in the order written.
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        // posix_spawn returns an error number and leaves the pid unspecified on failure, so it is
        // set back to -1 for the destructor's test.
        if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
#endif
    }

    ~StandaloneServer()
    {
        // The guard matters: kill with a pid of -1 would signal every process the user may signal.
        // Waiting afterwards reaps the child and ensures it has ended before its folder is
        // deleted.
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
        if (!dir_.empty()) std::filesystem::remove_all(dir_);
    }

    bool started() const { return pid_ > 0; }

    // Waits for the lines that say where it listens and its pin.
    bool waitUntilListening(double seconds)
    {
        return fnd::RunLoop::main().runUntil(
            [this] {
                std::smatch port, pin;
                // The matches hold iterators into this string, so it has to be a named variable
                // that outlives them.
                const std::string text = log();
                // The newline at the end of both patterns keeps a half-written line from matching.
                // Without it, port 54321 could be read as 543 while the log is still being filled.
                if (!std::regex_search(text, port, std::regex("listening on .*:([0-9]+)\n")) ||
                    !std::regex_search(text, pin, std::regex("certificate pin: ([0-9a-f]{40})\n")))
                    return false;
                port_ = uint16_t(std::stoi(port[1]));
                pin_ = pin[1];
                return true;
            },
            seconds);
    }

    std::string log() const
    {
        // A log that does not exist yet reads as an empty string, so polling can begin before the
        // program has written anything.
        std::ifstream in(dir_ + "/server.log");
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    uint16_t port() const { return port_; }
    const std::string& pin() const { return pin_; }

private:
    std::string dir_;
    pid_t pid_ = -1;
    uint16_t port_ = 0;
    std::string pin_;
};

TEST_F(ObserverTest, TheStandaloneServerProgramReadsAsPresent)
{
#ifndef OV_TEST_SERVER_PROGRAM
    // Returns from the test at once, so the lines below do not run without a program to start.
    GTEST_SKIP() << "the standalone server program is not built";
#endif
    StandaloneServer program;
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(program.waitUntilListening(30)) << program.log();
    // A record of it as one added by PIN has it: its pinned certificate, its remote id, not seen on
    // the local network.
    auto standalone = std::make_shared<OVConnectionConfiguration>();
    standalone->setConnectionId("generated-id-standalone");
    standalone->setDisplayName("Standalone Server");
    standalone->setConnectionType(OVConnectionConfiguration::kConnectionTypeCustom);
    standalone->setCustomAddress(OVServerAddress::addressWithHostName("127.0.0.1", program.port()));
    standalone->setCertificateHash(program.pin());
    standalone->setRemoteId(std::string("0123456789abcdef0123"));
    standalone->setBonjourStatus(-1);
    // The record joins the list before observe() creates the observer, so the observer's first
    // evaluation includes it.
    OVConnectionManager::instance()->addConnection(standalone);

    observe();
    // This passes the observer's delay on the manual clock. The wait that follows runs in real
    // time, since a separate process has to answer.
    advance(3);
    // Present: the main menu reads it "Available remotely" (a status of 0 reads "Possibly available remotely").
    ASSERT_TRUE(waitFor([&] { return standalone->remoteStatus() == 1; }, 30))
        << "remote status " << standalone->remoteStatus() << "; the server's output:\n" << program.log();
    ASSERT_NE(checkerOf(standalone), nullptr);
    EXPECT_TRUE(checkerOf(standalone)->isConnected());
}

TEST_F(ObserverTest, ALossPastTheCheckersRetriesReconnectsAtOnceAndRemovalStopsTheChecker)
{
    observe();
    record->setRemoteStatus(1);
    // The checker's sixth loss reaches the observer: it starts the checker again without delay,
    // and the status stays.
    observer->connectionChangedRemotePresenceTo(record, false);
    // The manual clock is not advanced in this test up to here, so a stream that opens now cannot
    // have come from a delay.
    ASSERT_TRUE(waitFor([&] { return presence.openStreams() == 1; }));
    EXPECT_TRUE(checkerOf(record)->isConnected());
    EXPECT_EQ(record->remoteStatus(), 1);

    // A record taken off the list loses its proxy; its checker and its pending evaluation stop.
    auto checker = checkerOf(record);
    OVConnectionManager::instance()->removeConnection(record);
    EXPECT_EQ(observer->proxyForConnection(record), nullptr);
    EXPECT_FALSE(checker->isConnected());
    ASSERT_TRUE(presence.waitForOpenStreams(0));
    record->setBonjourStatus(0);
    // Longer than the 3 second delay, so a change still being followed would have raised the
    // request count above 1.
    advance(5);
    settle(0.3);
    EXPECT_EQ(presence.requestCount(), 1u);
    ASSERT_EQ(observer->connections().size(), 1u);
    EXPECT_EQ(observer->connections()[0]->connection(), local);
}

TEST_F(ObserverTest, CheckerFailuresSetTheStatusByCode)
{
    observe();
    struct Case {
        int64_t code;
        bool addressesHash;
        int32_t status;
    };
    // Without an addresses hash the code decides: 7 gives -1 and 12 gives 0. With a hash, both
    // codes give -1 and leave one wait open at the tracker.
    const Case cases[] = {{7, false, -1}, {12, false, 0}, {12, true, -1}, {7, true, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.code) + (c.addressesHash ? " with hash" : " without hash"));
        record->setAddressesHash(c.addressesHash ? std::optional<std::string>("h1") : std::nullopt);
        // 5 is a value that no case expects, so the wait below can end only when the observer has
        // written a new status.
        record->setRemoteStatus(5);
        observer->connectionFailed(record, ovErrorWithCode(c.code, "x"));
        if (c.addressesHash) {
            ASSERT_TRUE(waitFor([&] { return tracker.presenceWaiting() == 1; }, 20));
        }
        ASSERT_TRUE(waitFor([&] { return record->remoteStatus() == c.status; }));
        settle(0.3);
        EXPECT_EQ(record->remoteStatus(), c.status);
        EXPECT_EQ(tracker.presenceWaiting(), c.addressesHash ? 1u : 0u);
        // Ends this case's tracker wait so that the next case counts from zero.
        OVTrackerPresenceClient::cancelAllPresenceClients();
        ASSERT_TRUE(waitFor([&] { return tracker.presenceWaiting() == 0; }));
    }
    // A record the observer does not follow is ignored.
    auto stranger = std::make_shared<OVConnectionConfiguration>();
    observer->connectionFailed(stranger, ovErrorWithCode(7, "x"));
    settle(0.2);
    EXPECT_EQ(stranger->remoteStatus(), 0);
}

TEST_F(ObserverTest, AFailedCheckerWaitsForTheTrackerAndTriesAgain)
{
    record->setAddressesHash(std::string("h1"));
    // Closing before a heartbeat gives the checker a failure with code 12. As the record has an
    // addresses hash, the observer turns to the tracker instead of giving up.
    presence.setMode(peers::PresenceStreamMode::of(Kind::CloseBeforeHeartbeat));
    observe();
    advance(3);
    ASSERT_TRUE(waitFor([&] { return tracker.presenceWaiting() == 1; }, 20));
    ASSERT_TRUE(waitFor([&] { return record->remoteStatus() == -1; }));
    EXPECT_FALSE(checkerOf(record)->isConnected());
    std::vector<std::string> frames;
    for (const auto& request : tracker.requests())
        if (request.listener == "presence") frames.push_back(request.body);
    // The comparison covers the whole list, so it also proves that one frame was sent, ending in a
    // newline.
    EXPECT_EQ(frames, std::vector<std::string>{"{\"addressesHash\":\"h1\",\"serverId\":\"" +
                                                record->connectionId().value_or("") + "\"}\n"});

    // The tracker says the server is there: the checker tries again, and finds it.
    presence.setMode(peers::PresenceStreamMode::of(Kind::Normal));
    // The stream's mode is changed before this call because the tracker's answer sets off the next
    // attempt, which would otherwise fail again.
    tracker.markPresent(record->connectionId().value_or(""));
    ASSERT_TRUE(waitFor([&] { return record->remoteStatus() == 1; }, 20));
    // One request failed and one succeeded; the tracker's answer did not set off more than a
    // single attempt.
    EXPECT_EQ(presence.requestCount(), 2u);
}

TEST_F(ObserverTest, StopObservingQueuesOneCancellationOfTheTrackerWaits)
{
    record->setAddressesHash(std::string("h1"));
    observe();
    observer->connectionFailed(record, ovErrorWithCode(12, "x"));
    ASSERT_TRUE(waitFor([&] { return tracker.presenceWaiting() == 1; }, 20));

    auto queue = observer->trackerCancellationQueue();
    // A suspended queue holds its operations, so the two stop calls can be counted before either
    // takes effect. The second one adds nothing while the first is still waiting.
    queue->setSuspended(true);
    observer->stopObserving();
    observer->stopObserving();
    EXPECT_EQ(queue->operationCount(), 1u);
    queue->setSuspended(false);
    // Once the queue runs again, the single cancellation is enough to end the wait at the tracker.
    ASSERT_TRUE(waitFor([&] { return queue->operationCount() == 0 && tracker.presenceWaiting() == 0; }, 20));
    // The checkers are left as they were.
    EXPECT_NE(checkerOf(record), nullptr);
}

}  // namespace
