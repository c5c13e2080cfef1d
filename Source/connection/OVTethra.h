#pragma once
// The shared WebSocket message session client. It follows the application's current
// connection: resolves it (verification required), opens a session on the server's port and
// forwards the session's events to any number of delegates. After a failure it tries again,
// 1 s longer after each one up to 60 s (from 0 once a session was greeted). It holds no session
// in the background or on cellular data, and stays silent for a server that refuses the
// upgrade with 501 until the connection changes or the application returns to the foreground.
// Main thread only.

#include "Platform/Foundation/Object.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Foundation/WeakSet.h"
#include "Source/connection/OVConnectionConfiguration.h"
#include "Source/connection/OVConnectionResolverHandle.h"
#include "Source/connection/OVTethraSession.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class OVTethra;

// Every method is optional.
class OVTethraDelegate {
public:
    virtual ~OVTethraDelegate() = default;
    virtual void ovTethraDidConnect(OVTethra& tethra) { (void)tethra; }
    virtual void ovTethraConnectionDidFailWithError(OVTethra& tethra, const fnd::ErrorPtr& error)
    {
        (void)tethra, (void)error;
    }
    virtual void ovTethraDidReceiveMessage(OVTethra& tethra, const std::shared_ptr<OVTethraMessage>& message)
    {
        (void)tethra, (void)message;
    }
    virtual void ovTethraDidDisconnect(OVTethra& tethra, int64_t reason) { (void)tethra, (void)reason; }
};

// The longest wait before trying again, in seconds.
constexpr double kOVTethraMaxReconnectTimeout = 60;
// The network mode in which no session is opened (cellular data).
constexpr int32_t kOVTethraCellularNetworkMode = 2;

class OVTethra : public fnd::Object, public OVTethraSessionDelegate {
public:
    // The current network mode (0 local, 1 remote over Wi-Fi, 2 cellular); the media layer
    // installs its rule. Without one the mode is taken as 0.
    using NetworkModeProvider = std::function<int32_t()>;
    static void setNetworkModeProvider(NetworkModeProvider provider);

    // The shared client, made on first use: it observes the current connection, server
    // information and the life cycle, and does not connect by itself.
    static std::shared_ptr<OVTethra> instance();
    // Disconnects and drops the shared client (tests).
    static void resetSharedForTesting();

    OVTethra();
    ~OVTethra() override;
    const char* className() const override { return "OVTethra"; }

    const std::shared_ptr<OVTethraClientInfo>& clientInfo() const { return clientInfo_; }
    const std::shared_ptr<OVTethraSession>& currentSession() const { return currentSession_; }
    double reconnectTimeout() const { return reconnectTimeout_; }
    const std::shared_ptr<OVConnectionResolverHandle>& resolverHandle() const { return resolverHandle_; }
    bool inBackground() const { return inBackground_; }
    const std::shared_ptr<OVConnectionConfiguration>& currentConnection() const { return currentConnection_; }
    // Whether a reconnection is waiting out its delay.
    bool isReconnectScheduled() const { return scheduledReconnect_ != nullptr; }

    // Non-retained, without duplicates, in the order added.
    void addDelegate(const std::shared_ptr<OVTethraDelegate>& delegate);
    void removeDelegate(const std::shared_ptr<OVTethraDelegate>& delegate);

    // Through the current session; dropped when there is none or it is not open.
    void sendMessage(const OVTethraMessage& message);
    // The current session's server record; nothing before its hello.
    std::shared_ptr<OVTethraServerInfo> serverInfo() const;

    // Reconnects when in the foreground and without a session (after every call answer of the
    // current connection).
    void tryReconnect();
    void reconnect();
    void connectionFailed();
    void cancelAndDisconnect();
    void currentServerConnectionConfigurationDidChange();
    void didEnterBackground();
    void didEnterForeground();

    // From the current session.
    void ovTethraSessionDidConnect(OVTethraSession& session) override;
    void ovTethraSessionConnectionDidFailWithError(OVTethraSession& session, const fnd::ErrorPtr& error) override;
    void ovTethraSessionDidReceiveMessage(OVTethraSession& session,
                                         const std::shared_ptr<OVTethraMessage>& message) override;
    void ovTethraSessionDidDisconnect(OVTethraSession& session, int64_t reason) override;

private:
    void startObserving();
    void addressResolved(const std::shared_ptr<OVServerAddress>& address);
    std::vector<std::shared_ptr<OVTethraDelegate>> liveDelegates() const;
    bool isCurrent(const OVTethraSession& session) const { return currentSession_.get() == &session; }

    std::shared_ptr<OVTethraClientInfo> clientInfo_;
    fnd::WeakSet<OVTethraDelegate> delegates_;
    std::shared_ptr<OVTethraSession> currentSession_;
    double reconnectTimeout_ = 0;
    std::shared_ptr<OVConnectionResolverHandle> resolverHandle_;
    bool inBackground_ = false;
    std::shared_ptr<OVConnectionConfiguration> currentConnection_;
    std::shared_ptr<fnd::PerformHandle> scheduledReconnect_;
    std::shared_ptr<fnd::PerformHandle> scheduledFailure_;
    std::vector<uint64_t> observerTokens_;
};
