#pragma once
// The one list of servers the user knows: the saved connection records in the user's order,
// merged with the servers DNS-SD sees on the local network and kept in the user defaults under
// "connections". Main thread only.

#include "Platform/Foundation/Object.h"
#include "Source/connection/OVConnectionConfiguration.h"
#include "Source/connection/OVNetServiceDiscovery.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class OVConnectionManager;

using OVConnectionConfigurations = std::vector<std::shared_ptr<OVConnectionConfiguration>>;

// User-defaults key of the saved list.
constexpr const char* kOVConnectionsDefaultsKey = "connections";

class OVConnectionManagerDelegate {
public:
    virtual ~OVConnectionManagerDelegate() = default;
    virtual void ovConnectionManagerHaveConnections(OVConnectionManager& manager,
                                                    const OVConnectionConfigurations& connections) = 0;
    virtual void ovConnectionManagerAddedConnections(OVConnectionManager& manager,
                                                     const OVConnectionConfigurations& connections) = 0;
    virtual void ovConnectionManagerRemovedConnections(OVConnectionManager& manager,
                                                       const OVConnectionConfigurations& connections) = 0;
};

class OVConnectionManager : public fnd::Object, public OVNetServiceDiscoveryDelegate {
public:
    // The shared manager, made on first use: it loads the saved list and then joins the shared
    // discovery, whose current servers are merged in at once.
    static std::shared_ptr<OVConnectionManager> instance();
    // Drops the shared manager (and leaves the discovery); the next instance() loads afresh.
    static void resetSharedForTesting();

    OVConnectionManager() = default;
    const char* className() const override { return "OVConnectionManager"; }

    // Index 0 is the top of the list.
    const OVConnectionConfigurations& connections() const { return connections_; }

    // First tells the delegate the whole list, then keeps it (strongly).
    void addDelegate(std::shared_ptr<OVConnectionManagerDelegate> delegate);
    void removeDelegate(const std::shared_ptr<OVConnectionManagerDelegate>& delegate);

    // The first record with this id.
    std::shared_ptr<OVConnectionConfiguration> connectionForId(const std::string& connectionId) const;

    // At the top of the list; saved; delegates hear of it. A typed-address record without a
    // certificate hash first takes the hash of a saved record last resolved to that address.
    void addConnection(const std::shared_ptr<OVConnectionConfiguration>& connection);
    // Also forgets the record's stored credentials; saved; delegates hear of it.
    void removeConnection(const std::shared_ptr<OVConnectionConfiguration>& connection);
    // Saved; no delegate is told.
    void moveConnectionFromIndex(size_t from, size_t to);
    // The discovery starts afresh.
    void refresh();

    // Updates of every record with the id.
    void updateName(const std::optional<std::string>& name, const std::string& connectionId);
    void updateCertificateHash(const std::optional<std::string>& hash, const std::string& connectionId);
    void updateRemoteId(const std::optional<std::string>& remoteId, const std::string& connectionId);
    void updateOperatingSystem(int32_t operatingSystem, const std::string& connectionId);
    void updateMultiUserMode(bool multiUserMode, const std::string& connectionId);

    void save();
    // Reads the saved records; one that cannot stand for a server (not a record, no id, or neither a
    // name nor an address) is left out and counted.
    void load();
    size_t unreadableRecordCount() const { return unreadableRecords_; }

    // Servers seen by DNS-SD.
    void ovNetServiceDiscoveryHaveConnections(OVNetServiceDiscovery& discovery,
                                              const OVNetServiceConnections& connections) override;
    void ovNetServiceDiscoveryAddedConnections(OVNetServiceDiscovery& discovery,
                                               const OVNetServiceConnections& connections) override;
    void ovNetServiceDiscoveryRemovedConnections(OVNetServiceDiscovery& discovery,
                                                 const OVNetServiceConnections& connections) override;
    void ovNetServiceDiscoveryConnectionNameDidChange(OVNetServiceDiscovery& discovery,
                                                      const std::shared_ptr<OVNetServiceConnection>& connection) override;
    // A discovered hash is adopted only by a record without one: a pinned hash changes only
    // when the user accepts a new certificate, never because a host announced another one.
    void ovNetServiceDiscoveryConnectionCertificateHashDidChange(
        OVNetServiceDiscovery& discovery, const std::shared_ptr<OVNetServiceConnection>& connection) override;
    void ovNetServiceDiscoveryConnectionSystemDidChange(OVNetServiceDiscovery& discovery,
                                                        const std::shared_ptr<OVNetServiceConnection>& connection) override;

private:
    void mergeFoundConnections(const OVNetServiceConnections& found);
    std::vector<std::shared_ptr<OVConnectionManagerDelegate>> delegatesSnapshot() const { return delegates_; }
    template <class Fn>
    bool forEachWithId(const std::string& connectionId, Fn fn);
    // Sets a property of every connection with the id that does not have the value yet; saves when one changed.
    template <class V, class Get, class Set>
    void updateWhereChanged(const std::string& connectionId, const V& value, Get get, Set set);

    OVConnectionConfigurations connections_;
    size_t unreadableRecords_ = 0;
    std::vector<std::shared_ptr<OVConnectionManagerDelegate>> delegates_;
    std::weak_ptr<OVNetServiceDiscovery> discovery_;  // the discovery the shared manager joined
};
