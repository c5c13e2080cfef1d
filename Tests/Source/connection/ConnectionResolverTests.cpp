// The connection resolver's chains against the local media server, the in-process DNS-SD
// registry and the local tracker over loopback: typed, discovered and PIN records, the cache,
// DNS-SD then tracker, forced verification, the error rule with its code-8 short cut, shared
// resolutions and cancellation. Time-outs run under the manual clock.

#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/Console.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Network/DnsSd.h"
#include "Platform/Network/DnsSdInProcess.h"
#include "Server/Foundation/ProtocolConstants.h"
#include "Source/connection/OVBonjourResolverWorker.h"
#include "Source/connection/OVCacheResolverWorker.h"
#include "Source/connection/OVConnectionResolver.h"
#include "Source/connection/OVError.h"
#include "Source/connection/OVProgressVeil.h"
#include "Source/connection/OVTrackerConfigurationCache.h"
#include "Source/connection/OVTrackerResolverWorker.h"
#include "Source/core/OVExecution.h"
#include "Tests/Networking/TrackerService/TrackerTestSupport.h"
#include "Tests/Peers/MediaServer/MediaServer.h"
#include "Tests/Peers/Tracker/Tracker.h"
#include "Tests/Support/TestHelpers.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr const char* kServerId = "SRV-1";      // the media server's id, known to the tracker
constexpr const char* kUnknownId = "SRV-2";     // known to nobody
// SetUp registers this remote id for kServerId. Tests also pair it with kUnknownId, so that the
// tracker is asked about a server it has no record of.
constexpr const char* kRemoteId = "0123456789abcdef0123";

// Counts the calls to show and then hands them to the base class, so a test can tell a veil that
// was made but stayed hidden from one that came up.
class RecordingVeil : public OVProgressVeil {
public:
    void show() override
    {
        ++shows;
        OVProgressVeil::show();
    }
    int shows = 0;
};

// What one request was told. All three blocks raise reports, so a value of 1 means that exactly
// one of them ran, and ran once, whichever it was.
struct Request {
    int reports = 0;
    std::shared_ptr<OVServerAddress> address;
    bool verified = false;
    bool failed = false;
    fnd::ErrorPtr error;
    std::optional<bool> cancelled;  // the flag its cancel block got
    std::shared_ptr<OVConnectionResolverHandle> handle;
};

// Each test builds a record, passes it to resolve, drives the main loop with waitFor and then
// checks the Request that the blocks filled in. Time-outs need a step in between: wait until the
// pending work is visible, then advance the manual clock. Gates on the server hold an answer back,
// so a test can act while a verification is under way.
class ConnectionResolverTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The manual clock goes in before the server starts and before a request is made, so a
        // resolver's time-out passes when a test advances the clock and not by waiting.
        fnd::Clock::installManual();
        // The registry and the tracker configuration are shared by the whole process. Without the
        // two resets, a service published or a configuration fetched in one test could decide the
        // outcome of the next.
        net::DnsSd::resetForTesting();
        Orvane::Brevant::Networking::TrackerService::OVTrackerConfigurationCache::resetForTesting();
        server.start();
        tracker_test::pointClientAt(tracker);
        peers::TrackerServerRecord record;
        record.serverPin = "482913";
        record.serverId = kServerId;
        record.remoteId = kRemoteId;
        record.certificateHash = server.pin();
        // The record copies the server's port, which is why the server is started further up.
        record.addresses = {{"127.0.0.1", server.port(), false}};
        record.addressesHash = "h1";
        tracker.addServer(record);

        // The fixture keeps its own reference to every veil made, so labels and show counts can
        // still be read after the resolver has let go of them. The maker captures this, and
        // TearDown therefore takes it out again.
        OVProgressVeil::setMaker([this] {
            auto veil = std::make_shared<RecordingVeil>();
            veils.push_back(veil);
            return veil;
        });
        console.emplace();
    }
    void TearDown() override
    {
        // A failed ASSERT can leave a request running. Its blocks hold a raw Request pointer and
        // the fixture, so it is cancelled here, while requests and order still exist.
        for (auto& request : requests)
            if (request->handle) request->handle->cancel();
        console.reset();
        OVProgressVeil::setMaker(nullptr);
        server.stop();
        tracker.stop();
    }

    // Builds a record without a custom address. A bonjourStatus of 1 makes it a server seen here,
    // for which DNS-SD is the primary worker; with 0 the tracker comes first and DNS-SD is the
    // fallback. Without a remoteId the tracker step fails with code 8.
    std::shared_ptr<OVConnectionConfiguration> record(const std::string& id, int32_t bonjourStatus,
                                                      std::optional<std::string> remoteId = std::nullopt)
    {
        auto connection = std::make_shared<OVConnectionConfiguration>();
        connection->setConnectionId(id);
        connection->setDisplayName("Test Server");
        connection->setBonjourStatus(bonjourStatus);
        connection->setRemoteId(remoteId);
        return connection;
    }
    // The custom type together with the custom address is what sends a record down the typed path.
    // Its id is never announced or registered, so no other worker could supply the address by
    // chance.
    std::shared_ptr<OVConnectionConfiguration> typedRecord(const std::string& host, int32_t port)
    {
        auto connection = record("generated-id-1", 0);
        connection->setConnectionType(OVConnectionConfiguration::kConnectionTypeCustom);
        connection->setCustomAddress(OVServerAddress::addressWithHostName(host, port));
        return connection;
    }
    std::shared_ptr<OVServerAddress> serverAddress()
    {
        return OVServerAddress::addressWithHostName("127.0.0.1", server.port());
    }

    // Starts a resolution whose three blocks write into a new Request. The reference returned
    // stays good through later calls, because the vector holds pointers and its growth does not
    // move the Request objects themselves.
    Request& resolve(const std::shared_ptr<OVConnectionConfiguration>& connection, int64_t flags)
    {
        requests.push_back(std::make_unique<Request>());
        Request* request = requests.back().get();
        // Taken after the push, so the first request has index 0. These are the numbers that end
        // up in order.
        const int index = int(requests.size()) - 1;
        request->handle = OVConnectionResolver::resolveConnection(
            connection, flags,
            [this, request, index](const std::shared_ptr<OVServerAddress>& address, bool verified) {
                ++request->reports;
                request->address = address;
                request->verified = verified;
                order.push_back(index);
            },
            [request](const fnd::ErrorPtr& error) {
                ++request->reports;
                request->failed = true;
                request->error = error;
            },
            [request](bool all) {
                ++request->reports;
                // The flag tells the two ways of cancelling apart: false after a handle's own
                // cancel, true when the veil's cancel button ended every request.
                request->cancelled = all;
            });
        return *request;
    }

    // Runs the main loop until the condition holds or the limit of 10 is reached. The result says
    // which of the two it was, so callers wrap it in ASSERT_TRUE.
    bool waitFor(const std::function<bool()>& condition) { return fnd::RunLoop::main().runUntil(condition, 10); }
    bool waitForReport(const Request& request)
    {
        return waitFor([&request] { return request.reports > 0; });
    }
    // The condition is never true, so the loop runs for its full limit. Tests use this before
    // checking that something did not happen, to give a stray report the chance to arrive.
    void settle() { fnd::RunLoop::main().runUntil([] { return false; }, 0.3); }
    size_t pendingDnsSdResolutions() { return net::DnsSd::inProcess()->pendingResolveCount(); }
    size_t verifyRequests() { return server.log().count("/verify"); }
    size_t trackerLookups() { return tracker.count("http", "POST"); }
    bool consoleHas(const std::string& text) { return console->contains(text); }
    // With no matching client version in the white list the tracker worker is skipped, which the
    // tests see as a lookup count of zero. Call it before resolve, since the allowance is asked
    // during the resolution.
    void refuseTracker()
    {
        peers::TrackerConfigurationFile file;
        file.whiteList = {"99999-"};  // no client version of ours is in it
        tracker.setConfiguration(file);
    }
    // An ASSERT that fails in here leaves this helper but not the test that called it, so the
    // lines after the call still run.
    void expectAddress(const Request& request, const std::string& host, int32_t port, bool verified)
    {
        ASSERT_EQ(1, request.reports);
        ASSERT_TRUE(request.address) << (request.error ? request.error->localizedDescription() : "no address");
        EXPECT_EQ(host, request.address->hostName());
        EXPECT_EQ(port, request.address->port());
        EXPECT_EQ(verified, request.verified);
    }
    // With an empty message only the code is compared, for tests where the wording does not
    // matter.
    void expectError(const Request& request, int64_t code, const std::string& message = "")
    {
        ASSERT_EQ(1, request.reports);
        ASSERT_TRUE(request.failed);
        ASSERT_TRUE(request.error);
        EXPECT_EQ(code, request.error->code) << request.error->localizedDescription();
        if (!message.empty()) {
            EXPECT_EQ(message, request.error->localizedDescription());
        }
    }

    peers::MediaServer server;
    peers::Tracker tracker;
    std::vector<std::shared_ptr<RecordingVeil>> veils;
    std::vector<std::unique_ptr<Request>> requests;
    // Holds the indices of requests that got an address, in the order of the reports. Errors and
    // cancellations add nothing.
    std::vector<int> order;
    std::optional<testing_support::ConsoleCapture> console;  // from SetUp to TearDown
};

// --- typed records ----------------------------------------------------------------------------

TEST_F(ConnectionResolverTest, TypedAddressCountsAsVerifiedExactlyWhenRequiredAndIsNeverAsked)
{
    // The veil flag is added in the call and not kept in flags, so flags != 0 means that
    // verification was required. That is also the verified value expected: false in the first
    // round, true in the second.
    for (int64_t flags : {int64_t(0), kOVConnectionResolverFlagRequireVerification}) {
        SCOPED_TRACE(flags);
        auto connection = typedRecord("127.0.0.1", server.port());
        Request& request = resolve(connection, flags | kOVConnectionResolverFlagShowVeil);
        ASSERT_TRUE(waitForReport(request));
        expectAddress(request, "127.0.0.1", server.port(), flags != 0);
        EXPECT_TRUE(connection->cachedAddress()->isEqualToAddress(request.address));
    }
    // Covers both rounds: even the address reported as verified was accepted without a request to
    // the server.
    EXPECT_EQ(0u, verifyRequests());
    EXPECT_TRUE(veils.empty());  // the typed address has no veil
    EXPECT_EQ(0u, OVConnectionResolver::liveResolverCount());
}

TEST_F(ConnectionResolverTest, TypedAddressWithoutHostOrPortFailsWithCodeThree)
{
    // The port is valid here and the host is valid in the second request, so each fails for one
    // reason. Both give the same code, and the message tells them apart.
    Request& noHost = resolve(typedRecord("", 80), 0);
    ASSERT_TRUE(waitForReport(noHost));
    expectError(noHost, kOVErrorMissingHostOrPort, kOVMessageMissingHost);

    Request& noPort = resolve(typedRecord("127.0.0.1", 0), 0);
    ASSERT_TRUE(waitForReport(noPort));
    expectError(noPort, kOVErrorMissingHostOrPort, kOVMessageMissingPort);
}

// Workers that are always allowed start on the main loop alone, a later turn than the request; the
// tracker's allowance, which may wait on the network, is still asked on the background queue.
TEST_F(ConnectionResolverTest, OnlyTheTrackersAllowanceIsAskedOffTheMainLoop)
{
    auto background = ovSharedBackgroundQueue();
    // While the queue is suspended, a question put to it stays in operationCount and gets no
    // answer. That makes it visible which workers depend on the queue.
    background->setSuspended(true);
    // The queue is shared by the process. The destructor resumes it even when an ASSERT returns
    // early, as later tests would otherwise wait on a stopped queue. Resuming it a second time at
    // the normal end changes nothing.
    struct Resume {
        std::shared_ptr<fnd::OperationQueue> queue;
        ~Resume() { queue->setSuspended(false); }
    } resume{background};

    Request& remote = resolve(record(kServerId, 0, kRemoteId), 0);  // cache (empty), then the tracker
    auto cachedRecord = record(kServerId, 1);
    cachedRecord->setCachedAddress(serverAddress());
    Request& typed = resolve(typedRecord("127.0.0.1", server.port()), 0);
    Request& cached = resolve(cachedRecord, 0);
    EXPECT_EQ(0, typed.reports);  // never inside the request
    EXPECT_EQ(0, cached.reports);
    // The one operation left is the tracker's question for the remote request. A count of 2 or 3
    // would mean that the typed or the cached request had used the queue as well.
    ASSERT_TRUE(waitFor([&] { return typed.reports > 0 && cached.reports > 0 && background->operationCount() == 1; }));
    expectAddress(typed, "127.0.0.1", server.port(), false);
    expectAddress(cached, "127.0.0.1", server.port(), false);
    EXPECT_EQ(0, remote.reports);  // the tracker's question waits for the queue
    EXPECT_EQ(0u, trackerLookups());

    background->setSuspended(false);
    ASSERT_TRUE(waitForReport(remote));
    // Verified is true although the flags were 0: an address from the tracker is checked before it
    // is reported.
    expectAddress(remote, "127.0.0.1", server.port(), true);
    EXPECT_EQ(1u, trackerLookups());
}

// --- cache ------------------------------------------------------------------------------------

TEST_F(ConnectionResolverTest, CachedAddressResolvesAtOnceUnverifiedWithoutVeil)
{
    auto connection = record(kServerId, 1);
    connection->setCachedAddress(serverAddress());
    Request& request = resolve(connection, 0);
    ASSERT_TRUE(waitForReport(request));
    expectAddress(request, "127.0.0.1", server.port(), false);
    EXPECT_EQ(0u, verifyRequests());
    EXPECT_EQ(0u, pendingDnsSdResolutions());
    // A veil may have been made without being shown, so the test looks at the show counts and does
    // not expect an empty list.
    for (const auto& veil : veils) EXPECT_EQ(0, veil->shows);
}

TEST_F(ConnectionResolverTest, CachedAddressIsVerifiedFirstWhenRequired)
{
    auto connection = record(kServerId, 1);
    connection->setCachedAddress(serverAddress());
    Request& request =
        resolve(connection, kOVConnectionResolverFlagRequireVerification | kOVConnectionResolverFlagShowVeil);
    ASSERT_TRUE(waitForReport(request));
    expectAddress(request, "127.0.0.1", server.port(), true);
    EXPECT_EQ(1u, verifyRequests());
    // The first veil made is the one for checking the cached address. It must have come up once
    // and be gone again by the time the request reports.
    ASSERT_FALSE(veils.empty());
    EXPECT_EQ("Verifying Connection", veils.front()->label());
    EXPECT_EQ(1, veils.front()->shows);
    EXPECT_FALSE(veils.front()->visible());
}

// --- DNS-SD -----------------------------------------------------------------------------------

TEST_F(ConnectionResolverTest, SeenServerResolvesByDnsSdBehindItsVeil)
{
    // Published before the request, so DNS-SD can answer without the clock moving.
    server.announce();
    auto connection = record(kServerId, 1);
    Request& request = resolve(connection, kOVConnectionResolverFlagShowVeil);
    ASSERT_TRUE(waitForReport(request));
    expectAddress(request, "127.0.0.1", server.port(), false);
    EXPECT_TRUE(connection->cachedAddress()->isEqualToAddress(request.address));
    EXPECT_EQ(0u, verifyRequests());

    // More than one veil may be made along the chain, so the DNS-SD one is picked out by its label
    // and not by its position.
    std::shared_ptr<RecordingVeil> bonjourVeil;
    for (const auto& veil : veils)
        if (veil->label() == "Resolving Connection") bonjourVeil = veil;
    ASSERT_TRUE(bonjourVeil);
    EXPECT_EQ("Getting IP address from Bonjour...", bonjourVeil->description());
    // The veil's duration equals the 10 s time-out that DNS-SD has for a server seen here.
    EXPECT_DOUBLE_EQ(10.0, bonjourVeil->duration());
    EXPECT_EQ(1, bonjourVeil->shows);
    EXPECT_FALSE(bonjourVeil->visible());
    EXPECT_EQ(0u, pendingDnsSdResolutions());
}

TEST_F(ConnectionResolverTest, ServiceWithOnlyAnIPv6AddressIsReportedByHostName)
{
    net::DnsSdAnnouncement announcement;
    announcement.name = kServerId;
    announcement.type = Orvane::Foundation::ProtocolConstants::mediaServerServiceType;
    announcement.hostName = "media-host.local.";
    announcement.port = 4711;
    // With no IPv4 address to report, the resolver falls back on the announced host name, which
    // keeps its trailing dot.
    announcement.addresses = {{net::ServiceAddress::Family::IPv6, "::1"}};
    net::DnsSd::inProcess()->publish(announcement);

    Request& request = resolve(record(kServerId, 1), 0);
    ASSERT_TRUE(waitForReport(request));
    expectAddress(request, "media-host.local.", 4711, false);
}

TEST_F(ConnectionResolverTest, DnsSdTimeoutThenTrackerGivesAVerifiedAddress)
{
    auto connection = record(kServerId, 1, kRemoteId);
    Request& request = resolve(connection, 0);
    // The clock may move only once the resolution is pending. Advanced earlier, the time would
    // pass before the time-out had begun to count, and the request would go on waiting.
    ASSERT_TRUE(waitFor([this] { return pendingDnsSdResolutions() == 1; }));
    // At 9.9 s the time-out must not have struck. The further 0.2 s brings the total to 10.1 s,
    // just past the limit of 10.
    fnd::Clock::manual()->advance(9.9);
    settle();
    EXPECT_EQ(0, request.reports);
    fnd::Clock::manual()->advance(0.2);  // the 10 s DNS-SD time-out
    ASSERT_TRUE(waitForReport(request));
    expectAddress(request, "127.0.0.1", server.port(), true);
    EXPECT_EQ(1u, trackerLookups());
    EXPECT_EQ(1u, verifyRequests());
    EXPECT_TRUE(consoleHas("Tracker Worker Resolve"));
}

// --- the error rule ---------------------------------------------------------------------------

// A server seen here: DNS-SD (the primary worker) fails with 4 after its 10 s; the tracker
// then runs or is skipped.
TEST_F(ConnectionResolverTest, SeenServerChainReportsTheTrackerErrorOverDnsSd)
{
    // The remote id lets the tracker worker run, and the unknown server id makes it fail. Both
    // errors therefore exist, 4 from DNS-SD and 5 from the tracker, and the 5 is reported.
    auto connection = record(kUnknownId, 1, kRemoteId);
    connection->setCachedAddress(nullptr);
    Request& request = resolve(connection, 0);
    ASSERT_TRUE(waitFor([this] { return pendingDnsSdResolutions() == 1; }));
    fnd::Clock::manual()->advance(10.1);
    ASSERT_TRUE(waitForReport(request));
    expectError(request, kOVErrorTrackerResolutionFailed,
                "Error occured while resolving server address.\nUnknown server");
    EXPECT_FALSE(connection->cachedAddress());
}

TEST_F(ConnectionResolverTest, SeenServerChainWithoutTrackerReportsTheDnsSdError)
{
    // The tracker never runs, so its error cannot replace the one from DNS-SD, and code 4 stands.
    refuseTracker();
    auto connection = record(kServerId, 1, kRemoteId);
    connection->setCachedAddress(nullptr);
    Request& request = resolve(connection, 0);
    ASSERT_TRUE(waitFor([this] { return pendingDnsSdResolutions() == 1; }));
    fnd::Clock::manual()->advance(10.1);
    ASSERT_TRUE(waitForReport(request));
    expectError(request, kOVErrorBonjourResolutionFailed, kOVMessageBonjourResolutionFailed);
    EXPECT_EQ(0u, trackerLookups());
}

TEST_F(ConnectionResolverTest, RemoteChainKeepsTheTrackerErrorUnlessTheForcedDnsSdIsWorse)
{
    // The tracker knows nothing of the record (5); DNS-SD then finds the server, but its forced
    // verification times out (20), which is the worse.
    net::DnsSdAnnouncement announcement = server.announcement();
    announcement.name = kUnknownId;
    net::DnsSd::inProcess()->publish(announcement);
    server.gate("verify").close();

    Request& request = resolve(record(kUnknownId, 0, kRemoteId), 0);
    ASSERT_TRUE(waitFor([this] { return server.gate("verify").waiting() == 1; }));
    EXPECT_EQ(1u, trackerLookups());
    // Runs out the verification time-out while the answer is still held. Of the two errors, 20
    // from the verification outranks 5 from the tracker.
    fnd::Clock::manual()->advance(12.1);
    ASSERT_TRUE(waitForReport(request));
    expectError(request, kOVErrorServerUnreachable, kOVMessageVerificationTimeout);
    server.gate("verify").release();
}

TEST_F(ConnectionResolverTest, RemoteChainKeepsTheTrackerErrorOverADnsSdFailure)
{
    // Nothing is announced, so the fallback ends with 4, which is lower than the tracker's 5, and
    // the earlier error stays.
    Request& request = resolve(record(kUnknownId, 0, kRemoteId), 0);
    ASSERT_TRUE(waitFor([this] { return pendingDnsSdResolutions() == 1; }));
    fnd::Clock::manual()->advance(3.1);  // the 3 s DNS-SD time-out of a server not seen here
    ASSERT_TRUE(waitForReport(request));
    expectError(request, kOVErrorTrackerResolutionFailed);
}

TEST_F(ConnectionResolverTest, MissingRemoteIdEndsTheChainAtOnceWithCodeEight)
{
    server.announce();  // DNS-SD would have found it
    Request& request = resolve(record(kServerId, 0), 0);
    ASSERT_TRUE(waitForReport(request));
    expectError(request, kOVErrorRemoteIdMissing, kOVMessageRemoteIdMissing);
    // Leaves time for a DNS-SD fallback to start, so the zero counts below show that code 8 ended
    // the chain and not merely that the report came first.
    settle();
    EXPECT_EQ(0u, pendingDnsSdResolutions());
    EXPECT_EQ(0u, verifyRequests());
    EXPECT_EQ(0u, trackerLookups());
}

TEST_F(ConnectionResolverTest, TrackerAddressesThatFailVerificationMarkTheRecord)
{
    struct Case {
        const char* name;
        peers::VerifyAnswer::Kind answer;
        int64_t code;
        const char* message;
    };
    for (const Case& c : {Case{"wrong id", peers::VerifyAnswer::Kind::WrongId, kOVErrorServerVerificationFailed,
                               kOVMessageTrackerAddressVerificationFailed},
                          Case{"unreachable", peers::VerifyAnswer::Kind::Status404, kOVErrorServerOffline,
                               kOVMessageServerOffline}}) {
        SCOPED_TRACE(c.name);
        server.setVerifyMode({c.answer});
        auto connection = record(kServerId, 0, kRemoteId);
        // Starts from 1 so that the change to -1 below can be seen.
        connection->setRemoteStatus(1);
        Request& request = resolve(connection, 0);
        // After the tracker's addresses fail, the forced DNS-SD fallback waits out its 3 s.
        ASSERT_TRUE(waitFor([this] { return pendingDnsSdResolutions() == 1; }));
        // Read while DNS-SD is still pending, so the mark comes from the tracker step and not from
        // the end of the chain. The hash of the tracker's addresses is stored even though the
        // addresses themselves failed.
        EXPECT_EQ(-1, connection->remoteStatus());
        EXPECT_EQ("h1", connection->addressesHash().value_or(""));
        fnd::Clock::manual()->advance(3.1);
        ASSERT_TRUE(waitForReport(request));
        expectError(request, c.code, c.message);
    }
}

TEST_F(ConnectionResolverTest, DnsSdAddressOfAServerNotSeenHereIsAlwaysVerified)
{
    // With the tracker out of the way the forced DNS-SD step supplies the address. No flag asks
    // for verification, yet one verify request is made and the address is reported as verified.
    refuseTracker();
    server.announce();
    Request& request = resolve(record(kServerId, 0, kRemoteId), 0);
    ASSERT_TRUE(waitForReport(request));
    expectAddress(request, "127.0.0.1", server.port(), true);
    EXPECT_EQ(1u, verifyRequests());
    EXPECT_EQ(0u, trackerLookups());
}

// --- shared resolutions and cancellation -------------------------------------------------------

TEST_F(ConnectionResolverTest, TwoRequestsShareOneResolutionInArrivalOrder)
{
    server.announce();
    server.gate("verify").close();
    auto connection = record(kServerId, 1);
    Request& first = resolve(connection, kOVConnectionResolverFlagRequireVerification);
    ASSERT_TRUE(waitFor([this] { return server.gate("verify").waiting() == 1; }));
    // Joins while the first request's verification is held. It did not ask for one, but shares the
    // result and so gets a verified address too, from a single verify request.
    Request& second = resolve(connection, 0);
    EXPECT_EQ(1u, OVConnectionResolver::liveResolverCount());
    server.gate("verify").release();
    ASSERT_TRUE(waitFor([&] { return first.reports > 0 && second.reports > 0; }));
    expectAddress(first, "127.0.0.1", server.port(), true);
    expectAddress(second, "127.0.0.1", server.port(), true);
    // Compares the pointers: both requests were handed the same address object.
    EXPECT_EQ(first.address, second.address);
    EXPECT_EQ((std::vector<int>{0, 1}), order);
    EXPECT_EQ(1u, verifyRequests());
    EXPECT_EQ(0u, OVConnectionResolver::liveResolverCount());
}

TEST_F(ConnectionResolverTest, CancellingOneRequestLeavesTheOtherWaiting)
{
    server.announce();
    server.gate("verify").close();
    auto connection = record(kServerId, 1);
    Request& first = resolve(connection, kOVConnectionResolverFlagRequireVerification);
    ASSERT_TRUE(waitFor([this] { return server.gate("verify").waiting() == 1; }));
    Request& second = resolve(connection, kOVConnectionResolverFlagRequireVerification);
    first.handle->cancel();
    // Checked without running the loop, so the cancel block has to run inside cancel itself.
    ASSERT_EQ(1, first.reports);
    // The optional is compared as a whole, so this also fails when the cancel block did not run at
    // all.
    EXPECT_EQ(false, first.cancelled);
    EXPECT_EQ(0, second.reports);

    server.gate("verify").release();
    ASSERT_TRUE(waitForReport(second));
    expectAddress(second, "127.0.0.1", server.port(), true);
    EXPECT_EQ(1, first.reports);
}

TEST_F(ConnectionResolverTest, CancellingTheLastRequestStopsTheResolution)
{
    server.announce();
    server.gate("verify").close();
    auto connection = record(kServerId, 1);
    Request& request = resolve(connection, kOVConnectionResolverFlagRequireVerification);
    ASSERT_TRUE(waitFor([this] { return server.gate("verify").waiting() == 1; }));
    request.handle->cancel();
    EXPECT_EQ(false, request.cancelled);
    EXPECT_EQ(0u, OVConnectionResolver::liveResolverCount());
    server.gate("verify").release();
    // Moves past the 10 s DNS-SD and the verification time-outs. A timer or a late answer left
    // over from the stopped resolution would show as a second report or a filled cache.
    fnd::Clock::manual()->advance(20);
    settle();
    EXPECT_EQ(1, request.reports);
    EXPECT_FALSE(connection->cachedAddress());

    // The next request starts afresh.
    Request& again = resolve(connection, 0);
    ASSERT_TRUE(waitForReport(again));
    expectAddress(again, "127.0.0.1", server.port(), false);
}

TEST_F(ConnectionResolverTest, VeilCancelButtonCancelsEveryRequest)
{
    server.announce();
    server.gate("verify").close();
    auto connection = record(kServerId, 1);
    Request& first =
        resolve(connection, kOVConnectionResolverFlagRequireVerification | kOVConnectionResolverFlagShowVeil);
    ASSERT_TRUE(waitFor([this] { return server.gate("verify").waiting() == 1; }));
    Request& second = resolve(connection, 0);
    auto resolver = first.handle->resolver();
    ASSERT_TRUE(resolver);
    auto veil = resolver->currentVeil();
    ASSERT_TRUE(veil);
    EXPECT_TRUE(veil->visible());
    // The test's own strong reference is dropped before the tap, so that it is not what keeps the
    // resolver alive during cancellation. The veil is held separately.
    resolver.reset();

    auto tap = veil->cancel();
    tap();
    // True for both, including the second request, which never asked for a veil.
    EXPECT_EQ(true, first.cancelled);
    EXPECT_EQ(true, second.cancelled);
    EXPECT_FALSE(veil->visible());
    server.gate("verify").release();
    settle();
    EXPECT_EQ(1, first.reports);
    EXPECT_EQ(1, second.reports);
}

TEST_F(ConnectionResolverTest, VeilFollowsTheRequestsThatAskForIt)
{
    server.announce();
    server.gate("verify").close();
    auto connection = record(kServerId, 1);
    Request& quiet = resolve(connection, kOVConnectionResolverFlagRequireVerification);
    ASSERT_TRUE(waitFor([this] { return server.gate("verify").waiting() == 1; }));
    auto resolver = quiet.handle->resolver();
    // The veil exists although nobody asked to see it, and stays hidden. That lets a later request
    // bring it up in the middle of a resolution.
    ASSERT_TRUE(resolver && resolver->currentVeil());
    EXPECT_FALSE(resolver->currentVeil()->visible());

    Request& loud = resolve(connection, kOVConnectionResolverFlagShowVeil);
    EXPECT_TRUE(resolver->currentVeil()->visible());
    // Cancelling the one request that wanted the veil hides it at once, while the resolution goes
    // on for the quiet one.
    loud.handle->cancel();
    EXPECT_FALSE(resolver->currentVeil()->visible());
    server.gate("verify").release();
    ASSERT_TRUE(waitForReport(quiet));
    expectAddress(quiet, "127.0.0.1", server.port(), true);
}

}  // namespace
