// Presence waits through the tracker: the blocking wait and its registry of clients,
// against a local tracker.

#include "Source/connection/OVRunTrackerOperation.h"
#include "Source/connection/OVTrackerConfigurationCache.h"
#include "Source/connection/OVTrackerPresenceClient.h"
#include "Source/connection/OVTrackerServerPinResolver.h"

#include "Networking/TrackerService/TrackerMethodCall.h"
#include "Platform/Foundation/RunLoop.h"
#include "Tests/Networking/TrackerService/TrackerTestSupport.h"

#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace TS = Orvane::Brevant::Networking::TrackerService;
using tracker_test::LogCapture;

namespace {

// The body a presence request must carry, byte for byte: the hash before the server id, no spaces,
// and a closing newline.
const std::string kFrame = "{\"addressesHash\":\"h1\",\"serverId\":\"SRV-1\"}\n";

// Counts both outcomes, so a test can wait for total() to reach 1 and then check which callback it
// was.
struct Counts {
    std::atomic<int> succeeded{0};
    std::atomic<int> failed{0};
    int total() const { return succeeded + failed; }
};

// Gives each test its own tracker and a reset configuration cache. Tests use either the bridge
// client, whose waits run on the tracker operation queue and report through callbacks, or the TS
// client, whose waitForServer() blocks the calling thread.
class TrackerPresenceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        tracker_test::pointClientAt(tracker);
        TS::OVTrackerConfigurationCache::resetForTesting();
        // Asks for the cache once on the main thread, before a wait on another thread can need it.
        TS::OVTrackerConfigurationCache::instance();
        LogCapture::instance().clear();
    }
    void TearDown() override
    {
        // Waits are cancelled first and the tracker is stopped next, so that nothing keeps an
        // operation blocked while the queue is drained below. The cache is reset last, when
        // running waits can no longer use it.
        OVTrackerPresenceClient::cancelAllPresenceClients();
        tracker.stop();
        // Let running waits end before the next test's tracker comes.
        fnd::RunLoop::main().runUntil([] { return OVTrackerOperationQueue()->operationCount() == 0; }, 20);
        TS::OVTrackerConfigurationCache::resetForTesting();
    }

    void setServers(std::vector<std::string> servers)
    {
        peers::TrackerConfigurationFile file;
        file.serverAddresses = std::move(servers);
        tracker.setConfiguration(file);
    }

    std::shared_ptr<Counts> start(const std::shared_ptr<OVTrackerPresenceClient>& client)
    {
        // Both callbacks share ownership of the counters, so a callback that comes after the test
        // body has returned still writes to live memory.
        auto counts = std::make_shared<Counts>();
        client->startWaitingForServer([counts] { ++counts->succeeded; }, [counts] { ++counts->failed; });
        return counts;
    }

    bool until(const std::function<bool()>& predicate, double seconds = 20)
    {
        return fnd::RunLoop::main().runUntil(predicate, seconds);
    }

    // The portable wait on its own thread.
    struct Waiter {
        std::atomic<bool> done{false};
        std::atomic<bool> result{false};
        std::thread thread;
        // Destroying a joinable std::thread ends the program, and a failed ASSERT leaves a test
        // early. The tests declare the client before the waiter, so this join happens while the
        // client still exists.
        ~Waiter()
        {
            if (thread.joinable()) thread.join();
        }
    };
    void waitOn(TS::OVTrackerPresenceClient& client, Waiter& waiter, TS::OVTrackerPresenceClient::Ticket ticket = 0)
    {
        // A ticket of 0 stands for none and selects the call without a ticket. The result is
        // written before done, so a test that has seen done may read it.
        waiter.thread = std::thread([&client, &waiter, ticket] {
            waiter.result = ticket ? client.waitForServer(TS::String("SRV-1"), TS::String("h1"), ticket)
                                   : client.waitForServer(TS::String("SRV-1"), TS::String("h1"));
            waiter.done = true;
        });
    }

    peers::Tracker tracker;
};

TEST_F(TrackerPresenceTest, PresentServerEndsTheWaitWithSucceededOnce)
{
    auto client = OVTrackerPresenceClient::presenceClientForServer("SRV-1", "h1");
    auto counts = start(client);
    // The server is marked present only once the wait has reached the tracker, so the wait is
    // ended by the news and not by a state found on arrival.
    ASSERT_TRUE(until([&] { return tracker.presenceWaiting() == 1; }));
    tracker.markPresent("SRV-1");
    ASSERT_TRUE(until([&] { return counts->total() == 1; }));
    // Keeps the loop running for another tenth of a second, so a second callback would get the
    // chance to show up in the counts.
    fnd::RunLoop::main().runUntil([] { return false; }, 0.1);
    EXPECT_EQ(1, counts->succeeded.load());
    EXPECT_EQ(0, counts->failed.load());
    const auto requests = tracker.requests();
    ASSERT_EQ(1u, tracker.count("presence"));
    for (const auto& r : requests)
        if (r.listener == "presence") {
            EXPECT_EQ("GET", r.method);
            EXPECT_EQ(kFrame, r.body);
        }
}

TEST_F(TrackerPresenceTest, HowTheTrackerEndsTheWait)
{
    struct Case {
        peers::PresenceMode mode;
        bool present;
    };
    using M = peers::PresenceMode;
    // The server is present in each row and only the way the tracker ends the wait differs. A
    // close, a ping or even a dropped connection counts as present. Only a frame over 32 bytes and
    // a refusal count as failure.
    const Case cases[] = {
        {M::Close, true}, {M::Ping, true}, {M::Pong, true}, {M::EmptyFrame, true}, {M::TextFirst, true},
        {M::DropTcp, true}, {M::FrameOver32Bytes, false}, {M::Refuse, false},
    };
    tracker.markPresent("SRV-1");
    for (const Case& c : cases) {
        tracker.setPresenceMode(c.mode);
        // A new client for each row keeps one outcome from influencing the next.
        TS::OVTrackerPresenceClient client;
        EXPECT_EQ(c.present, client.waitForServer(TS::String("SRV-1"), TS::String("h1"))) << int(c.mode);
    }
}

TEST_F(TrackerPresenceTest, ServersAreTriedInTurn)
{
    // The first server refuses the connection.
    setServers({"127.0.0.3", "127.0.0.1"});
    tracker.markPresent("SRV-1");
    TS::OVTrackerPresenceClient client;
    EXPECT_TRUE(client.waitForServer(TS::String("SRV-1"), TS::String("h1")));
    // One error means that the first address failed and the second answered, without the summary
    // message for a complete failure.
    EXPECT_EQ(1u, LogCapture::instance().count("Error while connection to the server"));

    // Every server fails.
    LogCapture::instance().clear();
    tracker.setPresenceMode(peers::PresenceMode::Refuse);
    EXPECT_FALSE(client.waitForServer(TS::String("SRV-1"), TS::String("h1")));
    // Now both addresses fail, which gives one error for each of them and a single summary message
    // after the last.
    EXPECT_EQ(2u, LogCapture::instance().count("Error while connection to the server"));
    EXPECT_EQ(1u, LogCapture::instance().count("None of tracker servers responded!"));
}

TEST_F(TrackerPresenceTest, NoServerEndsAtOnce)
{
    // The tracker is stopped before the client has asked it for anything, so the wait has nothing
    // to hold on to and must report failure.
    tracker.stop();
    TS::OVTrackerPresenceClient client;
    EXPECT_FALSE(client.waitForServer(TS::String("SRV-1"), TS::String("h1")));
    EXPECT_EQ(1u, LogCapture::instance().count("None of tracker servers responded!"));
}

TEST_F(TrackerPresenceTest, CancellingDuringReceiveEndsTheWait)
{
    tracker.setPresenceMode(peers::PresenceMode::HoldForever);
    auto client = OVTrackerPresenceClient::presenceClientForServer("SRV-1", "h1");
    auto counts = start(client);
    // The cancel must find the wait already receiving, so the test first lets the tracker see it.
    ASSERT_TRUE(until([&] { return tracker.presenceWaiting() == 1; }));
    client->cancelWaitingForServer();
    ASSERT_TRUE(until([&] { return counts->total() == 1; }));
    EXPECT_EQ(1, counts->failed.load());
    EXPECT_TRUE(until([&] { return tracker.presenceWaiting() == 0; }));
    // A cancelled wait reports failure to its caller, but it must not be logged as if the servers
    // had not responded.
    EXPECT_EQ(0u, LogCapture::instance().count("None of tracker servers responded!"));
}

TEST_F(TrackerPresenceTest, CancellingDuringTheHandshakeEndsTheWait)
{
    tracker.setPresenceMode(peers::PresenceMode::SlowHandshake);
    TS::OVTrackerPresenceClient client;
    Waiter waiter;
    waitOn(client, waiter);
    // The gate shows that the tracker holds the handshake. It is released only after the wait has
    // ended, so the cancel alone must have ended it.
    ASSERT_TRUE(until([&] { return tracker.waitingAtGate("presenceHandshake") == 1; }));
    client.cancelWaiting();
    ASSERT_TRUE(until([&] { return waiter.done.load(); }));
    EXPECT_FALSE(waiter.result);
    tracker.releaseGate("presenceHandshake");
}

TEST_F(TrackerPresenceTest, CancellingWhileConnectingEndsTheWait)
{
    // A listener that never accepts, with its queue full: a further connect hangs (or the
    // handshake does, where the kernel still completes it).
    Poco::Net::ServerSocket stuck;
    stuck.bind(Poco::Net::SocketAddress("127.0.0.1", 0), true, false);
    stuck.listen(1);
    // Keeps the sockets open so that they go on filling the queue. They connect without blocking,
    // and how each attempt turns out does not matter.
    std::vector<Poco::Net::StreamSocket> fillers;
    for (int i = 0; i < 4; ++i) {
        Poco::Net::StreamSocket s;
        try {
            s.connectNB(stuck.address());
        } catch (const Poco::Exception&) {
        }
        fillers.push_back(s);
    }
    // Directs the client's connection to the listener that does not accept.
    Orvane::Brevant::Network::TrackerSettings::setHttpPort(stuck.address().port());

    TS::OVTrackerPresenceClient client;
    Waiter waiter;
    waitOn(client, waiter);
    // Gives the waiting thread 0.3 seconds to get into the connect. That it is not done afterwards
    // shows that it hangs there, so the cancel meets a pending attempt.
    fnd::RunLoop::main().runUntil([] { return false; }, 0.3);
    EXPECT_FALSE(waiter.done.load());
    client.cancelWaiting();
    ASSERT_TRUE(until([&] { return waiter.done.load(); }, 5));
    EXPECT_FALSE(waiter.result);
    EXPECT_EQ(0u, LogCapture::instance().count("None of tracker servers responded!"));
}

TEST_F(TrackerPresenceTest, ACancellationBeforeTheWaitStartsStopsIt)
{
    TS::OVTrackerPresenceClient client;
    // The ticket marks a wait that is planned but not yet running. A cancel after the reservation
    // applies to it, so the later call returns false without contacting the tracker.
    const auto ticket = client.reserveWait();
    client.cancelWaiting();
    EXPECT_FALSE(client.waitForServer(TS::String("SRV-1"), TS::String("h1"), ticket));
    EXPECT_EQ(0u, tracker.count("presence"));

    // The same through the bridge: the operation has not started when the cancel comes.
    OVTrackerOperationQueue()->setSuspended(true);
    auto bridge = OVTrackerPresenceClient::presenceClientForServer("SRV-1", "h1");
    auto counts = start(bridge);
    bridge->cancelWaitingForServer();
    OVTrackerOperationQueue()->setSuspended(false);
    ASSERT_TRUE(until([&] { return counts->total() == 1; }));
    EXPECT_EQ(1, counts->failed.load());
    EXPECT_EQ(0u, tracker.count("presence"));
}

TEST_F(TrackerPresenceTest, CancellingAnIdleClientLeavesLaterWaitsAlone)
{
    TS::OVTrackerPresenceClient client;
    // No wait is running and no ticket is reserved, so this cancel has nothing to act on and must
    // leave no mark. In the test above, the reserved ticket makes the difference.
    client.cancelWaiting();
    tracker.markPresent("SRV-1");
    EXPECT_TRUE(client.waitForServer(TS::String("SRV-1"), TS::String("h1")));
}

TEST_F(TrackerPresenceTest, RegistryReusesTheClientOfAServerAndEndsItsWait)
{
    tracker.setPresenceMode(peers::PresenceMode::HoldForever);
    auto first = OVTrackerPresenceClient::presenceClientForServer("SRV-1", "h1");
    auto counts = start(first);
    ASSERT_TRUE(until([&] { return tracker.presenceWaiting() == 1; }));

    // The registry goes by the server id alone. Asking with "h2" returns the same object, replaces
    // its hash and ends the wait that was started with "h1".
    auto again = OVTrackerPresenceClient::presenceClientForServer("SRV-1", "h2");
    EXPECT_EQ(first, again);
    EXPECT_EQ("h2", again->addressesHash());
    ASSERT_TRUE(until([&] { return counts->total() == 1; }));
    EXPECT_EQ(1, counts->failed.load());

    // The next wait carries the new hash and is not cancelled.
    tracker.setPresenceMode(peers::PresenceMode::Close);
    tracker.markPresent("SRV-1");
    auto next = start(again);
    ASSERT_TRUE(until([&] { return next->total() == 1; }));
    EXPECT_EQ(1, next->succeeded.load());
    // The last request is the new wait's, and its body must carry the replaced hash.
    EXPECT_NE(std::string::npos, tracker.requests().back().body.find("\"addressesHash\":\"h2\""));
}

TEST_F(TrackerPresenceTest, CancelAllEndsWaitsEmptiesTheRegistryAndCancelsCalls)
{
    tracker.setPresenceMode(peers::PresenceMode::HoldForever);
    tracker.addServer(tracker_test::sampleRecord());
    // Holds the PIN call on the tracker, so that cancelAllPresenceClients() finds a method call in
    // flight beside the presence wait.
    tracker.setMethodMode("resolveServerPin", peers::MethodMode::hold());
    auto old = OVTrackerPresenceClient::presenceClientForServer("SRV-1", "h1");
    std::weak_ptr<OVTrackerPresenceClient> oldWeak = old;
    auto counts = start(old);
    std::atomic<int32_t> pinCode{0};
    std::make_shared<OVTrackerServerPinResolver>()->getServerId(
        "123456", nullptr, [&pinCode](int32_t code, const std::string&) { pinCode = code; });
    ASSERT_TRUE(until([&] { return tracker.presenceWaiting() == 1 && tracker.waitingAtGate("method") == 1; }));

    OVTrackerPresenceClient::cancelAllPresenceClients();
    ASSERT_TRUE(until([&] { return counts->total() == 1 && pinCode.load() != 0; }));
    EXPECT_EQ(1, counts->failed.load());
    // A method call ended by the cancellation reports code 102 through its failure callback.
    EXPECT_EQ(102, pinCode.load());
    tracker.releaseGate("method");

    // A new client for the same server; the old one goes once its wait has been released
    // and does not take the new one out of the registry.
    auto fresh = OVTrackerPresenceClient::presenceClientForServer("SRV-1", "h1");
    // The old client is still held here, so the two pointers can differ only because there are two
    // objects, not because an address was used again.
    EXPECT_NE(old, fresh);
    old.reset();
    // After the reset, only the finished wait can still hold the old client, and the loop runs
    // until that reference is gone too. The lookup below then shows that its destruction left the
    // entry of the new client in place, although both have the same server id.
    ASSERT_TRUE(until([&] { return oldWeak.expired(); }));
    EXPECT_EQ(fresh, OVTrackerPresenceClient::presenceClientForServer("SRV-1", "h1"));
}

}  // namespace
