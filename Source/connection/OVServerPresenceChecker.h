#pragma once
// Follows one record's presence over successive presence connections. After a loss it
// reconnects by itself, waiting 1 s longer each time (up to 60 s), for the first five losses in
// its life; from the sixth on, every loss goes to the delegate at once and reconnecting is left
// to it. Neither counter is ever reset. A failure closes the connection and goes to the
// delegate; nothing is retried then.
//
// The delegate is held strongly. Main thread only.

#include "Platform/Foundation/Object.h"
#include "Platform/Foundation/RunLoop.h"
#include "Source/connection/OVConnectionConfiguration.h"
#include "Source/connection/OVPresenceStateConnection.h"

#include <cstdint>
#include <memory>

// Losses after which the checker stops reconnecting by itself.
constexpr int32_t kOVPresenceMaxSilentRetries = 6;
constexpr double kOVPresenceMaxReconnectTimeout = 60;

class OVServerPresenceChecker : public fnd::Object, public OVServerPresenceDelegate {
public:
    ~OVServerPresenceChecker() override;
    const char* className() const override { return "OVServerPresenceChecker"; }

    // disconnect, keep the record, reconnect. Always true.
    bool connect(const std::shared_ptr<OVConnectionConfiguration>& configuration);
    // Withdraws a scheduled reconnect and closes the connection, if any.
    void disconnect();
    // A fresh connection to the record (nothing without one).
    void reconnect();
    // True while a connection object exists, also while it is still resolving or connecting.
    bool isConnected() const { return connection_ != nullptr; }

    std::shared_ptr<OVServerPresenceDelegate> delegate() const { return delegate_; }
    void setDelegate(std::shared_ptr<OVServerPresenceDelegate> delegate) { delegate_ = std::move(delegate); }

    const std::shared_ptr<OVPresenceStateConnection>& connection() const { return connection_; }
    const std::shared_ptr<OVConnectionConfiguration>& configuration() const { return configuration_; }
    int32_t retries() const { return retries_; }
    double reconnectTimeout() const { return reconnectTimeout_; }
    bool reconnectScheduled() const { return scheduledReconnect_ != nullptr; }

    // From the connection.
    void connectionSucceeded(const std::shared_ptr<OVConnectionConfiguration>& connection) override;
    void connectionFailed(const std::shared_ptr<OVConnectionConfiguration>& connection,
                          const fnd::ErrorPtr& error) override;
    void connectionChangedRemotePresenceTo(const std::shared_ptr<OVConnectionConfiguration>& connection,
                                           bool present) override;

private:
    void cancelScheduledReconnect();
    void dropConnection();

    std::shared_ptr<OVPresenceStateConnection> connection_;
    std::shared_ptr<OVConnectionConfiguration> configuration_;
    std::shared_ptr<OVServerPresenceDelegate> delegate_;
    std::shared_ptr<fnd::PerformHandle> scheduledReconnect_;
    int32_t retries_ = 0;
    double reconnectTimeout_ = 0;
};
