// A PIN typed by the user, end to end over loopback: the tracker resolves it, hands out the
// media server's addresses, "/verify" answers for the same server id, and a JSON call reaches
// the server over TLS pinned to the certificate hash the tracker gave.

#include "Source/connection/OVSecurity.h"
#include "Source/connection/OVTrackerConfigurationCache.h"
#include "Source/connection/OVTrackerServerAddressResolver.h"
#include "Source/connection/OVTrackerServerPinResolver.h"

#include "Platform/Foundation/RunLoop.h"
#include "Platform/Network/Session.h"
#include "Platform/Security/Digest.h"
#include "Tests/Networking/TrackerService/TrackerTestSupport.h"
#include "Tests/Peers/MediaServer/MediaServer.h"

#include <json/json.h>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

using Orvane::Brevant::Networking::TrackerService::OVTrackerConfigurationCache;

namespace {

// Collects one task's answer; a TLS server must present the pinned certificate.
class Collector : public net::SessionDelegate {
public:
    explicit Collector(std::string pin) : pin_(std::move(pin)) {}

    void didReceiveChallenge(net::Session&, net::DataTask&, std::shared_ptr<net::AuthenticationChallenge> challenge) override
    {
        const auto hash = OVSecurity::certificateHashFromServerTrust(*challenge->serverTrust());
        // A missing hash counts as a mismatch. The flag becomes true only through a challenge that
        // matched, so it also shows that a challenge took place.
        pinMatched = hash && *hash == pin_;
        if (pinMatched)
            challenge->useCredential();
        else
            challenge->cancel();
    }
    void didReceiveResponse(net::Session&, net::DataTask&, const net::Response& response,
                            std::function<void(net::ResponseDisposition)> completion) override
    {
        // The load goes on whatever the status is, so the body of an error answer is collected
        // too.
        status = response.statusCode();
        completion(net::ResponseDisposition::Allow);
    }
    void didReceiveData(net::Session&, net::DataTask&, const fnd::Data& data) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        // The body may arrive in several pieces, so each is appended. The lock pairs with the one
        // in text(), which can be called from another thread.
        body.append(data.begin(), data.end());
    }
    void didComplete(net::Session&, net::DataTask&, const fnd::ErrorPtr& error) override
    {
        // The failure flag is set before done. load() waits for done, so whoever sees it true also
        // sees the final failure flag.
        failed = error != nullptr;
        done = true;
    }

    std::string text()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return body;
    }

    // These flags are atomic because the waiting thread polls them while delegate calls may set
    // them on another.
    std::atomic<bool> done{false};
    std::atomic<bool> failed{false};
    std::atomic<bool> pinMatched{false};
    std::atomic<int> status{0};

private:
    std::string pin_;
    std::mutex mutex;
    std::string body;
};

// Loads one request and returns its collector once the load has completed.
std::shared_ptr<Collector> load(net::Request request, const std::string& pin)
{
    auto collector = std::make_shared<Collector>(pin);
    auto session = net::Session::make(net::SessionConfiguration::ephemeralConfiguration(), collector, nullptr);
    session->dataTask(std::move(request))->resume();
    // The wait also ends after 20 seconds without an answer, and the collector is returned all the
    // same. Callers therefore check done before they trust the other fields.
    fnd::RunLoop::main().runUntil([&] { return collector->done.load(); }, 20);
    session->finishTasksAndInvalidate();
    return collector;
}

TEST(TrackerEndToEnd, PinResolvesVerifiesAndReachesAJsonCall)
{
    peers::MediaServer server;
    server.start();
    server.handleMethod("listTopLevelItems", [](const peers::JsonCall&) {
        Json::Value items(Json::arrayValue);
        items.append("Movies");
        return peers::JsonAnswer::withResult(items);
    });

    peers::Tracker tracker;
    tracker_test::pointClientAt(tracker);
    // The cache outlives a single test, so it is reset here to drop a configuration kept from an
    // earlier tracker, and again at the end because this tracker is local.
    OVTrackerConfigurationCache::resetForTesting();
    peers::TrackerServerRecord record;
    record.serverPin = "482913";
    record.serverId = server.serverId();
    record.remoteId = server.info().remoteId;
    // The tracker hands out the media server's own pin as the certificate hash. The same value
    // comes back as identity[2] and is what the TLS load compares with.
    record.certificateHash = server.pin();
    record.addresses = {{"127.0.0.1", server.port(), false}};
    record.addressesHash = "h1";
    tracker.addServer(record);

    // The PIN.
    std::mutex mutex;
    std::vector<std::string> identity;
    std::atomic<bool> resolved{false};
    std::make_shared<OVTrackerServerPinResolver>()->getServerId(
        "482913",
        [&](const std::string& id, const std::string& remoteId, const std::string& hash) {
            std::lock_guard<std::mutex> lock(mutex);
            // The three strings are stored under the lock before the flag is raised, so the main
            // thread finds them complete once its wait ends.
            identity = {id, remoteId, hash};
            resolved = true;
        },
        [&](int32_t, const std::string&) { resolved = true; });
    // The failure callback raises the flag too, so an error ends the wait at once instead of after
    // 20 seconds. The size check that follows tells the outcomes apart: 3 strings after a success,
    // none after a failure.
    ASSERT_TRUE(fnd::RunLoop::main().runUntil([&] { return resolved.load(); }, 20));
    ASSERT_EQ(3u, identity.size());
    EXPECT_EQ(server.serverId(), identity[0]);
    EXPECT_EQ(server.pin(), identity[2]);

    // The addresses, from the encrypted state.
    std::vector<std::shared_ptr<OVServerAddress>> addresses;
    std::atomic<bool> found{false};
    // The ids come from the PIN's answer and not from the record, so this step works only if the
    // first one returned the right values.
    std::make_shared<OVTrackerServerAddressResolver>()->resolveServerAddresses(
        identity[0], identity[1],
        [&](const std::vector<std::shared_ptr<OVServerAddress>>& list, const std::string&) {
            std::lock_guard<std::mutex> lock(mutex);
            addresses = list;
            found = true;
        },
        [&](int32_t, const std::string&) { found = true; });
    ASSERT_TRUE(fnd::RunLoop::main().runUntil([&] { return found.load(); }, 20));
    // One address was registered, and an empty list here would mean that the failure callback ran.
    ASSERT_EQ(1u, addresses.size());
    const auto& address = addresses.front();

    // "/verify" answers for the server id the PIN gave.
    auto verified = load(net::Request(address->urlWithFormat("/verify")), identity[2]);
    ASSERT_TRUE(verified->done.load());
    EXPECT_FALSE(verified->failed.load());
    // The answer does not carry the server id itself but its SHA-1 digest in hexadecimal, 40
    // digits after the "ServerId=" prefix.
    EXPECT_EQ("ServerId=" + sec::hexString(sec::sha1(identity[0])), verified->text());

    // A JSON call over TLS, pinned to the tracker's certificate hash.
    Json::Value call(Json::objectValue);
    call["method"] = "listTopLevelItems";
    call["params"] = Json::Value(Json::objectValue);
    Json::Value& clientInfo = call["clientInfo"];
    clientInfo["version"] = 2.04;
    clientInfo["clientId"] = "client-1";
    clientInfo["deviceName"] = "Test Device";
    // A default Json::Value is null, so these three fields are sent as null rather than left out
    // of the object.
    clientInfo["userName"] = Json::Value();
    clientInfo["password"] = Json::Value();
    clientInfo["verification"] = Json::Value();
    // FastWriter puts the whole call on one line and ends it with a newline, which becomes part of
    // the body.
    const std::string body = Json::FastWriter().write(call);
    net::Request request(address->secureUrlWithFormat("/json-1.0"));
    request.setMethod("POST");
    request.setValueForHeaderField("application/json", "Content-Type");
    request.setBody(fnd::Data(body.begin(), body.end()));
    auto answered = load(std::move(request), identity[2]);
    ASSERT_TRUE(answered->done.load());
    // This shows that the connection really went through a TLS challenge and that the certificate
    // matched. A successful answer alone would not prove that.
    EXPECT_TRUE(answered->pinMatched.load());
    EXPECT_FALSE(answered->failed.load());
    Json::Value reply;
    ASSERT_TRUE(Json::Reader().parse(answered->text(), reply));
    EXPECT_EQ(0, reply["errorCode"].asInt());
    EXPECT_EQ("Movies", reply["result"][0].asString());
    // The reply must name the server that the PIN led to, which closes the circle from the typed
    // digits to the JSON call.
    EXPECT_EQ(server.serverId(), reply["serverInfo"]["id"].asString());

    OVTrackerConfigurationCache::resetForTesting();
}

}  // namespace
