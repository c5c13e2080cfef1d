// PIN and address lookups through the tracker bridge, against a local tracker.

#include "Source/connection/OVTrackerConfigurationCache.h"
#include "Source/connection/OVTrackerServerAddressResolver.h"
#include "Source/connection/OVTrackerServerPinResolver.h"

#include "Platform/Foundation/RunLoop.h"
#include "Tests/Networking/TrackerService/TrackerTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

using Orvane::Brevant::Networking::TrackerService::OVTrackerConfigurationCache;

namespace {

// What one lookup reported, filled on the tracker's worker.
struct Outcome {
    // Guards the fields below. Callbacks fill them away from the main thread while the main thread
    // polls done(), and the tests read them without the lock only once a callback has finished.
    std::mutex mutex;
    int succeeded = 0;
    int failed = 0;
    // Starts false, so a false value proves something only after a callback has run. The failure
    // callback in resolveAddresses does not write it.
    bool onMain = false;
    int32_t code = 0;
    std::string message;
    std::vector<std::string> texts;
    std::vector<std::shared_ptr<OVServerAddress>> addresses;

    // Either callback ends the wait. Each one holds the lock for its whole body, so a true result
    // means that all the fields it writes are already filled, not just the counter.
    bool done()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return succeeded + failed > 0;
    }
};

// Each test starts a lookup through one of the two helpers, which return a shared Outcome at once,
// then runs the main loop in wait until a callback has reported, and only then compares the
// fields.
class TrackerResolverTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        tracker_test::pointClientAt(tracker);
        // The cache is static and outlives a fixture, so it is emptied before and after each test.
        // Otherwise a configuration kept from one test's tracker could reach the next.
        OVTrackerConfigurationCache::resetForTesting();
        tracker.addServer(tracker_test::sampleRecord());
    }
    void TearDown() override { OVTrackerConfigurationCache::resetForTesting(); }

    std::shared_ptr<Outcome> resolvePin(const std::string& pin, bool withSucceeded = true)
    {
        // The callbacks capture this pointer by value, so the Outcome stays alive for a late
        // report even when a failed ASSERT has already ended the test.
        auto outcome = std::make_shared<Outcome>();
        auto resolver = std::make_shared<OVTrackerServerPinResolver>();
        OVTrackerServerPinResolver::Succeeded succeeded;
        // With withSucceeded false the function object stays empty and is still handed to the
        // resolver, which then has nothing to call on success.
        if (withSucceeded)
            succeeded = [outcome](const std::string& id, const std::string& remoteId, const std::string& hash) {
                std::lock_guard<std::mutex> lock(outcome->mutex);
                ++outcome->succeeded;
                outcome->onMain = fnd::RunLoop::isMainThread();
                outcome->texts = {id, remoteId, hash};
            };
        resolver->getServerId(pin, succeeded, [outcome](int32_t code, const std::string& message) {
            std::lock_guard<std::mutex> lock(outcome->mutex);
            ++outcome->failed;
            outcome->onMain = fnd::RunLoop::isMainThread();
            outcome->code = code;
            outcome->message = message;
        });
        resolver->cancel(); // changes nothing
        // The local resolver reference ends here while callers still wait for a result, so a
        // lookup has to finish without its caller holding the resolver.
        return outcome;
    }

    std::shared_ptr<Outcome> resolveAddresses(const std::string& id, const std::string& remoteId)
    {
        auto outcome = std::make_shared<Outcome>();
        // The resolver is a temporary that this function drops at the end of the statement. The
        // lookup must carry on without it.
        std::make_shared<OVTrackerServerAddressResolver>()->resolveServerAddresses(
            id, remoteId,
            [outcome](const std::vector<std::shared_ptr<OVServerAddress>>& addresses, const std::string& hash) {
                std::lock_guard<std::mutex> lock(outcome->mutex);
                ++outcome->succeeded;
                outcome->onMain = fnd::RunLoop::isMainThread();
                outcome->addresses = addresses;
                outcome->texts = {hash};
            },
            [outcome](int32_t code, const std::string& message) {
                std::lock_guard<std::mutex> lock(outcome->mutex);
                ++outcome->failed;
                outcome->code = code;
                outcome->message = message;
            });
        return outcome;
    }

    bool wait(const std::shared_ptr<Outcome>& outcome)
    {
        // Runs the main loop rather than blocking the thread, because the operation is released on
        // the main thread. The result is false if no callback came within the limit.
        return fnd::RunLoop::main().runUntil([&] { return outcome->done(); }, 20);
    }

    // A new fixture is built for each test, so added servers and changed method modes do not carry
    // over.
    peers::Tracker tracker;
};

TEST_F(TrackerResolverTest, PinResolvesToIdRemoteIdAndCertificateHash)
{
    auto outcome = resolvePin("123456");
    ASSERT_TRUE(wait(outcome));
    EXPECT_EQ(1, outcome->succeeded);
    EXPECT_EQ(0, outcome->failed);
    EXPECT_FALSE(outcome->onMain);
    const auto record = tracker_test::sampleRecord();
    EXPECT_EQ((std::vector<std::string>{record.serverId, record.remoteId, record.certificateHash}), outcome->texts);
}

TEST_F(TrackerResolverTest, UnknownPinReachesTheFailedBlockOnly)
{
    auto outcome = resolvePin("999999");
    ASSERT_TRUE(wait(outcome));
    EXPECT_EQ(0, outcome->succeeded);
    EXPECT_EQ(1, outcome->failed);
    EXPECT_EQ(5, outcome->code);
    EXPECT_EQ("Unknown PIN", outcome->message);
}

TEST_F(TrackerResolverTest, SuccessWithoutASucceededBlockCallsNothing)
{
    auto outcome = resolvePin("123456", false);
    // No callback is expected, so wait() would only run into its limit. The request count on the
    // tracker shows instead that the lookup really went out.
    ASSERT_TRUE(fnd::RunLoop::main().runUntil([&] { return tracker.count("https", "resolveServerPin") == 1; }, 20));
    // The operation's end is its release on the main thread; nothing was reported.
    fnd::RunLoop::main().runUntil([] { return false; }, 0.2);
    EXPECT_FALSE(outcome->done());
}

TEST_F(TrackerResolverTest, AddressesKeepTheTrackersOrderAndIpv6HasNoBrackets)
{
    auto outcome = resolveAddresses("SRV-1", "0123456789abcdef0123");
    ASSERT_TRUE(wait(outcome));
    ASSERT_EQ(1, outcome->succeeded);
    EXPECT_FALSE(outcome->onMain);
    // Must be an ASSERT: the indexing below would read past the end of a shorter list.
    ASSERT_EQ(2u, outcome->addresses.size());
    EXPECT_EQ("127.0.0.1", outcome->addresses[0]->hostName());
    EXPECT_EQ(41234, outcome->addresses[0]->port());
    EXPECT_EQ("::1", outcome->addresses[1]->hostName());
    EXPECT_EQ(41235, outcome->addresses[1]->port());
    EXPECT_EQ((std::vector<std::string>{"h1"}), outcome->texts);
}

TEST_F(TrackerResolverTest, NoAddressesIsStillASuccess)
{
    auto record = tracker_test::sampleRecord();
    // The id and the address list are all that differ from the sample record.
    record.serverId = "SRV-EMPTY";
    record.addresses.clear();
    tracker.addServer(record);
    auto outcome = resolveAddresses("SRV-EMPTY", record.remoteId);
    ASSERT_TRUE(wait(outcome));
    // Needed beside the next check, because the address list also starts empty and would look the
    // same after a failed lookup.
    EXPECT_EQ(1, outcome->succeeded);
    EXPECT_TRUE(outcome->addresses.empty());
}

TEST_F(TrackerResolverTest, AddressFailuresPassTheTrackerErrorOn)
{
    struct Case {
        std::string remoteId;
        int32_t code;
        std::string message;
    };
    // An id of 16 characters and one of five must give the same code and text. Each pass gets a
    // fresh Outcome, so the failure count is 1 per lookup and does not add up.
    for (const Case& c : {Case{"fedcba9876543210", 2, "Invalid remote Id!"}, Case{"short", 2, "Invalid remote Id!"}}) {
        auto outcome = resolveAddresses("SRV-1", c.remoteId);
        ASSERT_TRUE(wait(outcome));
        EXPECT_EQ(1, outcome->failed);
        EXPECT_EQ(c.code, outcome->code);
        EXPECT_EQ(c.message, outcome->message);
    }
    // Set after the loop, whose cases need the tracker's normal answers. The status here is 200,
    // so the failure has to come from the HTML body and not from the HTTP status.
    tracker.setMethodMode("getServerState", peers::MethodMode::raw(200, "text/html", "<html/>"));
    auto outcome = resolveAddresses("SRV-1", "0123456789abcdef0123");
    ASSERT_TRUE(wait(outcome));
    EXPECT_EQ(101, outcome->code);
}

}  // namespace
