#pragma once
// The download managers, one per saved connection, following the connection list: a manager
// is made for every saved and every added connection, and stopped and dropped when its
// connection is removed. Main thread only.

#include "Source/connection/OVConnectionManager.h"
#include "Source/downloads/OVDownloadManager.h"

#include <memory>
#include <string>
#include <vector>

class OVDownloadManagerRegistry : public fnd::Object, public OVConnectionManagerDelegate {
public:
    // Made on first use; it joins the shared connection manager, which at once tells it every
    // saved connection.
    static std::shared_ptr<OVDownloadManagerRegistry> instance();
    static void resetForTesting();
    const char* className() const override { return "OVDownloadManagerRegistry"; }

    // The manager of a connection with an equal id, else a new one (appended). Null for null.
    std::shared_ptr<OVDownloadManager> managerForConnection(const std::shared_ptr<OVConnectionConfiguration>& c);
    std::shared_ptr<OVDownloadManager> managerForSessionId(const std::string& sessionId) const;
    const std::vector<std::shared_ptr<OVDownloadManager>>& allManagers() const { return managers_; }

    void ovConnectionManagerHaveConnections(OVConnectionManager& manager, const OVConnectionConfigurations& c) override;
    void ovConnectionManagerAddedConnections(OVConnectionManager& manager, const OVConnectionConfigurations& c) override;
    void ovConnectionManagerRemovedConnections(OVConnectionManager& manager, const OVConnectionConfigurations& c) override;

private:
    std::vector<std::shared_ptr<OVDownloadManager>> managers_;
};
