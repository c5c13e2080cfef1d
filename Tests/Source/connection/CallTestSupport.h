#pragma once
// Shared by the JSON call, call transport and server facade suites: a local media server with
// an "echo" method, a local tracker, saved records of both kinds (a typed address; a server
// seen by DNS-SD with its pinned certificate and a cached address), the veil manager on a
// parent view of its own, and the outcome of every call. Time-outs run under the manual clock; the network is real.

#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/Console.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Network/HttpTransport.h"
#include "Platform/UI/Alert.h"
#include "Platform/UI/View.h"
#include "Source/connection/OVAppInfo.h"
#include "Source/connection/OVCall.h"
#include "Source/connection/OVConnectionManager.h"
#include "Source/connection/OVError.h"
#include "Source/connection/OVServer.h"
#include "Source/connection/OVServerUIHooks.h"
#include "Source/connection/OVTrackerConfigurationCache.h"
#include "Source/connection/OVVeil.h"
#include "Source/connection/OVVeilManager.h"
#include "Tests/Networking/TrackerService/TrackerTestSupport.h"
#include "Tests/Peers/MediaServer/JsonMethods.h"
#include "Tests/Peers/MediaServer/MediaServer.h"
#include "Tests/Peers/Tracker/Tracker.h"
#include "Tests/Source/connection/DiscoveryTestSupport.h"
#include "Tests/Support/TestHome.h"
#include "Tests/Support/TestHelpers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace call_test {

// What one call reported.
struct Outcome {
    int responses = 0;
    int errors = 0;
    int cancels = 0;
    std::shared_ptr<OVCallResponse> response;
    fnd::ErrorPtr error;
    bool handledOnEntry = false;      // the handled flag the error block found
    std::optional<bool> cancelFlag;   // what the cancel block got
    bool markHandled = false;         // what the error block answers
    std::shared_ptr<OVCallHandle> handle;
    bool returnedNull = false;

    int reports() const { return responses + errors + cancels; }
    int64_t code() const { return error ? error->code : -99999; }
    std::string message() const { return error ? error->localizedDescription() : std::string(); }
};

class CallTest : public connection_test::DiscoveryTest {
protected:
    void SetUp() override
    {
        DiscoveryTest::SetUp();
        net::detail::dropIdleConnections();  // no connection of an earlier test's server
        fnd::Clock::installManual();
        OVServer::resetForTesting();
        OVCall::resetThrottleForTesting();
        OVServerUIHooks::resetForTesting();
        OVAppInfo::resetForTesting();
        Orvane::Brevant::Networking::TrackerService::OVTrackerConfigurationCache::resetForTesting();
        tracker_test::pointClientAt(tracker);
        server.handleMethod("echo", [](const peers::JsonCall& c) { return peers::JsonAnswer::withResult(c.params); });
        server.start();
        OVVeilManager::resetForTesting();
        veilParent = std::make_shared<ui::View>(gfx::Rect{0, 0, 1024, 768});
        OVVeilManager::setVeilParentProvider([this] { return veilParent; });
        console.emplace();
    }

    void TearDown() override
    {
        for (auto& outcome : outcomes)
            if (outcome->handle) outcome->handle->cancel();
        console.reset();
        server.stop();
        tracker.stop();
        settle(0.1);
        OVVeilManager::resetForTesting();
        OVVeilManager::setVeilParentProvider(nullptr);
        OVServer::resetForTesting();
        OVCall::resetThrottleForTesting();
        OVServerUIHooks::resetForTesting();
        net::detail::dropIdleConnections();
        DiscoveryTest::TearDown();
    }

    // Reconnects and time-outs are run-loop timers on the manual clock.
    void advance(double seconds) { fnd::Clock::manual()->advance(seconds); }

    // A saved record with the server's typed address (a generated id, no pin yet).
    std::shared_ptr<OVConnectionConfiguration> typedRecord(std::optional<std::string> pin = std::nullopt)
    {
        auto record = std::make_shared<OVConnectionConfiguration>();
        record->setConnectionId("generated-id-" + std::to_string(++recordCounter));
        record->setDisplayName("Typed Server");
        record->setConnectionType(OVConnectionConfiguration::kConnectionTypeCustom);
        record->setCustomAddress(OVServerAddress::addressWithHostName("127.0.0.1", server.port()));
        record->setCertificateHash(std::move(pin));
        OVConnectionManager::instance()->addConnection(record);
        return record;
    }

    // A saved record of the server as DNS-SD found it: its id, its pinned certificate, seen on
    // the local network, with the last address remembered (used unverified at first).
    std::shared_ptr<OVConnectionConfiguration> discoveredRecord()
    {
        auto record = std::make_shared<OVConnectionConfiguration>();
        record->setConnectionId(server.serverId());
        record->setDisplayName("Found Server");
        record->setCertificateHash(server.pin());
        record->setBonjourStatus(1);
        record->setCachedAddress(OVServerAddress::addressWithHostName("127.0.0.1", server.port()));
        OVConnectionManager::instance()->addConnection(record);
        return record;
    }

    // The server serves the library in the folder `dir`, as `library`.
    void serveLibraryAt(const std::string& dir)
    {
        library = std::make_shared<peers::Library>(dir);
        peers::installLibraryMethods(server, library);
    }

    // The server serves a library made in the test home's "library" folder: the `folders`, and the
    // `files`, each holding "bytes of" its path.
    void serveLibrary(std::initializer_list<const char*> files, std::initializer_list<const char*> folders = {})
    {
        const std::string dir = testing_support::testHome() + "/library";
        for (const char* folder : folders) std::filesystem::create_directories(dir + "/" + folder);
        for (const char* file : files) {
            std::filesystem::create_directories(std::filesystem::path(dir + "/" + file).parent_path());
            std::ofstream(dir + "/" + file) << "bytes of " << file;
        }
        serveLibraryAt(dir);
    }

    // Through the facade (with its recovery).
    Outcome& call(const std::string& method, const std::shared_ptr<OVConnectionConfiguration>& record,
                  const fnd::Value& arguments = fnd::Value(), int64_t flags = 0, bool markHandled = false)
    {
        Outcome& outcome = newOutcome(markHandled);
        outcome.handle = OVServer::callMethod(method, record, arguments, responseBlock(outcome), errorBlock(outcome),
                                              cancelBlock(outcome), flags);
        outcome.returnedNull = !outcome.handle;
        return outcome;
    }

    // Straight through the transport (no recovery).
    Outcome& rawCall(const std::string& method, const std::shared_ptr<OVConnectionConfiguration>& record,
                     const fnd::Value& arguments = fnd::Value(), int64_t flags = kOVCallFlagSilent,
                     std::shared_ptr<OVCallBodyReader> bodyReader = nullptr)
    {
        Outcome& outcome = newOutcome(false);
        outcome.handle = OVCall::executeJSONCall(record, method, arguments, OVCall::clientInfoForConnection(record),
                                                 responseBlock(outcome), errorBlock(outcome), cancelBlock(outcome),
                                                 flags, std::move(bodyReader));
        outcome.returnedNull = !outcome.handle;
        return outcome;
    }

    bool waitFor(const std::function<bool()>& condition, double seconds = 10)
    {
        return fnd::RunLoop::main().runUntil(condition, seconds);
    }
    bool waitForEnd(const Outcome& outcome)
    {
        return waitFor([&outcome] { return outcome.reports() > 0; });
    }
    void settle(double seconds = 0.3)
    {
        fnd::RunLoop::main().runUntil([] { return false; }, seconds);
    }

    size_t jsonRequests() { return server.log().count("/json-1.0"); }
    size_t verifyRequests() { return server.log().count("/verify"); }
    bool waitForJsonRequests(size_t n)
    {
        return waitFor([this, n] { return jsonRequests() >= n; });
    }
    // The client information of the n-th JSON request (0-based).
    Json::Value sentClientInfo(size_t n)
    {
        auto entries = server.log().entries("/json-1.0");
        if (n >= entries.size() || !entries[n].json) return Json::Value();
        return (*entries[n].json)["clientInfo"];
    }

    static std::vector<std::shared_ptr<ui::Alert>> alerts() { return ui::AlertPresenter::shared().shownAlerts(); }
    static std::shared_ptr<ui::Alert> front() { return ui::AlertPresenter::shared().frontAlert(); }
    static size_t alertsTitled(const std::string& title)
    {
        size_t n = 0;
        for (const auto& a : alerts()) n += a->title() == title;
        return n;
    }

    // The veil on screen (or waiting out its delay), if any.
    static OVVeil* currentVeil()
    {
        auto manager = OVVeilManager::existingInstance();
        return manager ? manager->currentVeil() : nullptr;
    }
    // The veil's layer is visible.
    static bool veilOnScreen()
    {
        auto manager = OVVeilManager::existingInstance();
        return manager && manager->background() && !manager->background()->isHidden();
    }

    bool consoleHas(const std::string& text) { return console->contains(text); }

    peers::MediaServer server;
    std::shared_ptr<peers::Library> library;
    peers::Tracker tracker;
    std::shared_ptr<ui::View> veilParent;
    std::vector<std::unique_ptr<Outcome>> outcomes;
    std::optional<testing_support::ConsoleCapture> console;  // from SetUp to TearDown
    int recordCounter = 0;

private:
    Outcome& newOutcome(bool markHandled)
    {
        outcomes.push_back(std::make_unique<Outcome>());
        outcomes.back()->markHandled = markHandled;
        return *outcomes.back();
    }
    static OVCallResponseBlock responseBlock(Outcome& o)
    {
        return [&o](const std::shared_ptr<OVCallResponse>& response) {
            ++o.responses;
            o.response = response;
        };
    }
    static OVCallErrorBlock errorBlock(Outcome& o)
    {
        return [&o](const fnd::ErrorPtr& error, bool* handled) {
            ++o.errors;
            o.error = error;
            o.handledOnEntry = *handled;
            if (o.markHandled) *handled = true;
        };
    }
    static OVCallCancelBlock cancelBlock(Outcome& o)
    {
        return [&o](bool userInitiated) {
            ++o.cancels;
            o.cancelFlag = userInitiated;
        };
    }
};

// A stream suite's start: a saved typed record pinned to the server's certificate, and the
// recorder its delegate calls reach.
template <class Recorder>
class PinnedRecordTest : public CallTest {
protected:
    void SetUp() override
    {
        CallTest::SetUp();
        record = typedRecord(server.pin());
        recorder = std::make_shared<Recorder>();
    }

    std::shared_ptr<OVConnectionConfiguration> record;
    std::shared_ptr<Recorder> recorder;
};

}  // namespace call_test
