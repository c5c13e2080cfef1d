/*
 * Connects the launch to the saved connections and to the two long-lived streams, and reports on
 * the console what they do. Opening a connection makes it current and then asks for its top-level
 * folders; the answer goes to the installed listing or, without one, to the console. The manager
 * state and the message session each get one console delegate that lives as long as the process.
 * The message session's delegate also remembers the last failure, to keep retries from flooding
 * the terminal.
 */
#include "Source/connection/OVServerLaunch.h"

#include "Platform/Foundation/Console.h"
#include "Source/connection/OVConnectionManager.h"
#include "Source/connection/OVManagerState.h"
#include "Source/connection/OVServer.h"
#include "Source/connection/OVServerUIHooks.h"
#include "Source/connection/OVTethra.h"

#include <mutex>
#include <optional>
#include <string>

namespace {
// A function-local static exists from its first use on, so a listing can be installed at any point
// of the start-up. While it is empty, the folder names are printed instead.
OVTopLevelListing& topLevelListing()
{
    static OVTopLevelListing listing;
    return listing;
}
}  // namespace

void ovSetTopLevelListing(OVTopLevelListing listing) { topLevelListing() = std::move(listing); }

void ovOpenFirstSavedConnection()
{
    const OVConnectionConfigurations& saved = OVConnectionManager::instance()->connections();
    if (saved.empty()) {
        fnd::Console::log("No saved server connection to open");
        return;
    }
    auto connection = saved.front();
    fnd::Console::logf("Opening server \"%s\"", connection->displayName().value_or("").c_str());
    // callMethod() is given no connection, so the current one has to be set before the call.
    OVServer::setCurrentConnection(connection);
    OVServer::callMethod(
        "listTopLevelItems", fnd::Value(),
        [](const std::shared_ptr<OVCallResponse>& response) {
            auto info = OVServer::currentServerInfo();
            // name() returns a copy, and that temporary lives until the end of this whole
            // statement, so its c_str() holds during logf. Storing the pointer in a variable first
            // would leave it dangling.
            fnd::Console::logf("Connected to \"%s\" (version %.4f)",
                               info && info->name() ? info->name()->c_str() : "", info ? info->version() : 0.0);
            // Looked up when the answer arrives, not when the call is made, so a listing installed
            // in between is still used.
            if (topLevelListing()) {
                topLevelListing()(response->data());
                return;
            }
            for (const fnd::Value& item : response->data().asArray())
                fnd::Console::logf("  folder: %s", item["properties"]["Name"].asString().c_str());
        },
        [](const fnd::ErrorPtr& error, bool*) {
            fnd::Console::logf("Listing the server's folders failed: %s",
                               error ? error->localizedDescription().c_str() : "unknown error");
        });
}

namespace {

class ManagerStateConsole : public OVManagerStateDelegate {
public:
    void ovManagerStateDidConnect(OVManagerState& state) override
    {
        // The cast makes the argument match %lld on platforms where a 64-bit integer is long
        // rather than long long.
        fnd::Console::debugf("Manager state streaming (version %lld)", static_cast<long long>(state.currentVersion()));
    }
    void ovManagerStateDidDisconnect(OVManagerState&) override { fnd::Console::debug("Manager state stream down"); }
    void ovManagerStateDidChangeValuesForKeys(OVManagerState& state, const std::vector<std::string>& keys) override
    {
        std::string list;
        // The separator goes before each key but the first: "a" and "b" give "a, b".
        for (const auto& key : keys) list += (list.empty() ? "" : ", ") + key;
        fnd::Console::debugf("Manager state version %lld: %s", static_cast<long long>(state.currentVersion()),
                           list.c_str());
    }
};

}  // namespace

void ovStartManagerState()
{
    // The static reference keeps the delegate alive for the rest of the run, and a second call
    // would pass the same object again.
    static const auto console = std::make_shared<ManagerStateConsole>();
    OVManagerState::instance()->addDelegate(console);
}

namespace {

class TethraConsole : public OVTethraDelegate {
public:
    void ovTethraDidConnect(OVTethra& tethra) override
    {
        {
            // Forgetting the failure here makes the next one count as new, even if its text is the
            // same as before the session opened.
            std::lock_guard lock(mutex_);
            lastFailure_.reset();
        }
        auto info = tethra.serverInfo();
        fnd::Console::debugf("Message session open with \"%s\"",
                           info && info->displayName() ? info->displayName()->c_str() : "");
    }
    void ovTethraConnectionDidFailWithError(OVTethra&, const fnd::ErrorPtr& error) override
    {
        // The session is tried again every few seconds while the server is away: the terminal is told
        // once, and again when the failure changes or after the session was open; the log has each.
        const std::string line = "Message session failed: " + (error ? error->localizedDescription() : std::string());
        bool repeated;
        {
            // Comparing and storing under one lock keeps them a single step; the lock is released
            // before the console is called. For failures A, A, B, A, repeated is false, true,
            // false, false, so only the second stays off the plain log call.
            std::lock_guard lock(mutex_);
            repeated = lastFailure_ == line;
            lastFailure_ = line;
        }
        if (repeated) fnd::Console::debug(line);
        else fnd::Console::log(line);
    }
    void ovTethraDidDisconnect(OVTethra&, int64_t reason) override
    {
        fnd::Console::debugf("Message session ended (reason %lld)", static_cast<long long>(reason));
    }

private:
    std::mutex mutex_;
    std::optional<std::string> lastFailure_;  // the last failure said, until the session opens
};

}  // namespace

void ovStartTethra()
{
    static const auto console = std::make_shared<TethraConsole>();
    OVTethra::instance()->addDelegate(console);
    // Captures nothing and fetches the shared session when called. The delegate is added first, so
    // an attempt started through this hook is already reported.
    OVServerUIHooks::shared().tryReconnectTethra = [] { OVTethra::instance()->tryReconnect(); };
}
