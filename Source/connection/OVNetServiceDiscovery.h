#pragma once
// Media servers seen on the local network. Browses DNS-SD for the media servers' service type
// for the life of the process, reads each service's TXT record (display name, certificate
// hash, operating system) and reports arrivals, departures and changes to its delegates, in
// batches. Main thread only.

#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/Object.h"
#include "Platform/Network/DnsSd.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// One seen service.
class OVNetServiceConnection : public fnd::Object {
public:
    const char* className() const override { return "OVNetServiceConnection"; }

    // The service's instance name: the server's id, and so the connection id of its record.
    const std::string& connectionId() const { return connectionId_; }
    void setConnectionId(std::string value) { connectionId_ = std::move(value); }
    // TXT "Name"; nothing until read.
    const std::optional<std::string>& displayName() const { return displayName_; }
    void setDisplayName(std::optional<std::string> value) { displayName_ = std::move(value); }
    // TXT "CHash"; nothing until read.
    const std::optional<std::string>& certificateHash() const { return certificateHash_; }
    void setCertificateHash(std::optional<std::string> value) { certificateHash_ = std::move(value); }
    // TXT "OS": 1 "M", 2 "W", 3 "L", 0 any other; 0 until read.
    int32_t operatingSystem() const { return operatingSystem_; }
    void setOperatingSystem(int32_t value) { operatingSystem_ = value; }
    const std::shared_ptr<net::Service>& netService() const { return netService_; }
    void setNetService(std::shared_ptr<net::Service> value) { netService_ = std::move(value); }

private:
    std::string connectionId_;
    std::optional<std::string> displayName_;
    std::optional<std::string> certificateHash_;
    int32_t operatingSystem_ = 0;
    std::shared_ptr<net::Service> netService_;
};

using OVNetServiceConnections = std::vector<std::shared_ptr<OVNetServiceConnection>>;

class OVNetServiceDiscovery;

class OVNetServiceDiscoveryDelegate {
public:
    virtual ~OVNetServiceDiscoveryDelegate() = default;
    // The whole list (sent on a fresh start and to a new delegate).
    virtual void ovNetServiceDiscoveryHaveConnections(OVNetServiceDiscovery& discovery,
                                                      const OVNetServiceConnections& connections) = 0;
    virtual void ovNetServiceDiscoveryAddedConnections(OVNetServiceDiscovery& discovery,
                                                       const OVNetServiceConnections& connections) = 0;
    virtual void ovNetServiceDiscoveryRemovedConnections(OVNetServiceDiscovery& discovery,
                                                         const OVNetServiceConnections& connections) = 0;
    virtual void ovNetServiceDiscoveryConnectionNameDidChange(OVNetServiceDiscovery& discovery,
                                                              const std::shared_ptr<OVNetServiceConnection>& connection) = 0;
    virtual void ovNetServiceDiscoveryConnectionCertificateHashDidChange(
        OVNetServiceDiscovery& discovery, const std::shared_ptr<OVNetServiceConnection>& connection) = 0;
    virtual void ovNetServiceDiscoveryConnectionSystemDidChange(
        OVNetServiceDiscovery& discovery, const std::shared_ptr<OVNetServiceConnection>& connection) = 0;
};

class OVNetServiceDiscovery : public fnd::Object, public net::ServiceBrowserDelegate, public net::ServiceDelegate {
public:
    // The shared discovery, made on first use: it starts browsing and starts afresh whenever
    // the application becomes active.
    static std::shared_ptr<OVNetServiceDiscovery> instance();
    // Drops the shared discovery (it stops browsing); the next instance() makes a new one.
    static void resetSharedForTesting();

    OVNetServiceDiscovery();
    ~OVNetServiceDiscovery() override;
    const char* className() const override { return "OVNetServiceDiscovery"; }

    // First tells the delegate the whole list, then keeps it (strongly).
    void addDelegate(std::shared_ptr<OVNetServiceDiscoveryDelegate> delegate);
    void removeDelegate(const std::shared_ptr<OVNetServiceDiscoveryDelegate>& delegate);

    // Starts afresh: a new browser, an empty list (reported to every delegate), then the
    // servers found again.
    void refresh();
    void appDidBecomeActive() { refresh(); }

    // Whether a reported service (not one still waiting in a batch) has this id.
    bool isConnectionOnline(const std::string& connectionId) const;

    const OVNetServiceConnections& allConnections() const { return allConnections_; }

    // DNS-SD events.
    void serviceBrowserDidFindService(net::ServiceBrowser& browser, const std::shared_ptr<net::Service>& service,
                                      bool moreComing) override;
    void serviceBrowserDidRemoveService(net::ServiceBrowser& browser, const std::shared_ptr<net::Service>& service,
                                        bool moreComing) override;
    void serviceBrowserDidStopSearch(net::ServiceBrowser& browser) override;
    void serviceDidUpdateTxtRecord(net::Service& service, const net::TxtRecord& txt) override;

private:
    void updateBatched();
    std::vector<std::shared_ptr<OVNetServiceDiscoveryDelegate>> delegatesSnapshot() const { return delegates_; }

    std::shared_ptr<net::ServiceBrowser> browser_;
    OVNetServiceConnections allConnections_;
    OVNetServiceConnections currentAddBatch_;
    OVNetServiceConnections currentRemoveBatch_;
    std::vector<std::shared_ptr<OVNetServiceDiscoveryDelegate>> delegates_;
    fnd::NotificationCenter::Token activeToken_ = 0;
};
