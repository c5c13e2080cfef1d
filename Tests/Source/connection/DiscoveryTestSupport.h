#pragma once
// Shared by the discovery, saved-connections and pinning suites: fresh DNS-SD registry and
// fresh shared discovery and manager for every test, a scripted DNS-SD backend for exact event
// orders, and announcements of media servers.

#include "Platform/Foundation/RunLoop.h"
#include "Platform/Network/DnsSd.h"
#include "Platform/Network/DnsSdInProcess.h"
#include "Platform/UI/Alert.h"
#include "Server/Foundation/ProtocolConstants.h"
#include "Source/connection/OVConnectionManager.h"
#include "Source/connection/OVNetServiceDiscovery.h"
#include "Source/connection/OVPasswordManager.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace connection_test {

inline constexpr const char* kServiceType = Orvane::Foundation::ProtocolConstants::mediaServerServiceType;

// A media server's announcement without a running server behind it.
inline net::DnsSdAnnouncement serverAnnouncement(const std::string& id, std::map<std::string, std::string> txt = {},
                                                 uint16_t port = 45000)
{
    net::DnsSdAnnouncement a;
    a.name = id;
    a.type = kServiceType;
    a.hostName = "127.0.0.1";
    a.port = port;
    a.addresses = {{net::ServiceAddress::Family::IPv4, "127.0.0.1"}};
    a.txt = net::txtRecordWithStrings(txt);
    return a;
}

// What a delegate of the saved list or of the discovery heard, one line a message: "have:a,b",
// "added:a", "removed:" (the records' ids in order; "?" for a saved record without one).
struct ListLines {
    std::vector<std::string> lines;

    template <class List>
    void note(const char* kind, const List& list)
    {
        std::string text;
        for (const auto& c : list) text += (text.empty() ? "" : ",") + idOf(*c);
        lines.push_back(kind + text);
    }

private:
    static std::string idOf(const OVConnectionConfiguration& c) { return c.connectionId().value_or("?"); }
    static std::string idOf(const OVNetServiceConnection& c) { return c.connectionId(); }
};

// A backend whose events the test sends one by one.
class ScriptedDnsSd : public net::DnsSdBackend {
public:
    Token browse(const std::string&, const std::string&, BrowseEvents events) override
    {
        events_ = std::move(events);
        return next_++;
    }
    Token monitorTxt(const net::ServiceKey& key, std::function<void(const net::TxtRecord&)> updated) override
    {
        monitors_[key.name] = std::move(updated);
        return next_++;
    }
    Token resolve(const net::ServiceKey&, std::function<void(const net::ResolvedService&)>) override { return next_++; }
    void cancel(Token) override {}

    void found(const std::string& name, bool moreComing)
    {
        events_.found(net::ServiceKey{name, kServiceType, "local."}, moreComing);
    }
    void removed(const std::string& name, bool moreComing)
    {
        events_.removed(net::ServiceKey{name, kServiceType, "local."}, moreComing);
    }
    void txt(const std::string& name, const std::map<std::string, std::string>& values)
    {
        auto it = monitors_.find(name);
        ASSERT_NE(it, monitors_.end()) << name << " is not monitored";
        it->second(net::txtRecordWithStrings(values));
    }

private:
    BrowseEvents events_;
    std::map<std::string, std::function<void(const net::TxtRecord&)>> monitors_;
    Token next_ = 1;
};

class DiscoveryTest : public ::testing::Test {
protected:
    void SetUp() override { resetShared(); }
    void TearDown() override
    {
        resetShared();
        net::DnsSd::resetForTesting();
        ui::AlertPresenter::shared().reset();
    }

    static void resetShared()
    {
        OVConnectionManager::resetSharedForTesting();
        OVNetServiceDiscovery::resetSharedForTesting();
        OVPasswordManager::resetForTesting();
        net::DnsSd::resetForTesting();
        ui::AlertPresenter::shared().reset();
    }

    // Delivers what the backend queued for the main loop.
    static void pump() { fnd::RunLoop::main().runPending(); }

    static std::shared_ptr<net::InProcessDnsSd> registry() { return net::DnsSd::inProcess(); }
};

}  // namespace connection_test
