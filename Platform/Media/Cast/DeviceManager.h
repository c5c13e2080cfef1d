#pragma once
// The connection to one cast receiver: a TLS socket to the device, the platform's virtual
// connection and heartbeat, the receiver namespace (launch or join the application, volume,
// stop) and the channels of the application's namespaces. Main thread only; every delegate
// call comes on the main run loop.
//
// Receivers present self-signed certificates and cannot be authenticated offline, so the
// certificate a device presents first is remembered per device id (a hash in the user
// defaults) and a different one later is refused with kCastErrorCertificateChanged.
//
// A receiver that sends nothing for kHeartbeatTimeout seconds of fnd::Clock is taken as lost.
//
// A connection that was up and is lost (the transport ends or the heartbeats stop) is not given
// up at once: the manager connects again, right away and then every kReconnectRetryInterval
// seconds, checks the certificate as on first use, and rejoins the application session it had.
// The delegate then hears deviceManagerDidResumeConnection (with whether the session was
// rejoined; a session the receiver ended meanwhile is reported as the end of the application
// right after). Meanwhile the channels are down and their pending requests cancelled. A receiver
// still away kReconnectTimeout seconds after the loss ends the connection with the loss's error.

#include "Platform/Foundation/Error.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Foundation/Timer.h"
#include "Platform/Media/Cast/CastFrames.h"
#include "Platform/Media/Cast/CastTypes.h"

#include <json/value.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace net {
class TlsSocket;
}

namespace av::cast {

class DeviceManager;

constexpr const char* kConnectionNamespace = "urn:x-cast:com.google.cast.tp.connection";
constexpr const char* kHeartbeatNamespace = "urn:x-cast:com.google.cast.tp.heartbeat";
constexpr const char* kReceiverNamespace = "urn:x-cast:com.google.cast.receiver";
constexpr const char* kMediaNamespace = "urn:x-cast:com.google.cast.media";
// The user-defaults key of the remembered receiver certificates (device id -> SHA-256 hex).
constexpr const char* kKnownReceiversKey = "castReceiverCertificates";

// A channel of one namespace of the running application; added to a device manager.
class Channel : public std::enable_shared_from_this<Channel> {
public:
    explicit Channel(std::string ns) : ns_(std::move(ns)) {}
    virtual ~Channel() = default;
    const std::string& protocolNamespace() const { return ns_; }
    bool isConnected() const { return connected_; }

    // Called by the device manager.
    virtual void didReceiveTextMessage(const Json::Value& message) { (void)message; }
    virtual void didConnect() {}
    virtual void didDisconnect() {}
    // The connection came back and the same application session was rejoined.
    virtual void didResume() { didConnect(); }

protected:
    // Sends to the application; false when not connected.
    bool sendTextMessage(const Json::Value& message);
    int64_t generateRequestId();

private:
    friend class DeviceManager;
    std::string ns_;
    bool connected_ = false;
    std::weak_ptr<DeviceManager> manager_;
};

class DeviceManagerDelegate {
public:
    virtual ~DeviceManagerDelegate() = default;
    virtual void deviceManagerDidConnect(DeviceManager&) {}
    virtual void deviceManagerDidConnectToCastApplication(DeviceManager&, const std::string& sessionId,
                                                          bool launchedApplication)
    {
        (void)sessionId, (void)launchedApplication;
    }
    virtual void deviceManagerVolumeDidChange(DeviceManager&, float volume, bool muted) { (void)volume, (void)muted; }
    virtual void deviceManagerDidFailToConnectToApplication(DeviceManager&, const fnd::ErrorPtr&) {}
    virtual void deviceManagerDidDisconnectFromApplication(DeviceManager&, const fnd::ErrorPtr&) {}
    virtual void deviceManagerDidFailToConnect(DeviceManager&, const fnd::ErrorPtr&) {}
    virtual void deviceManagerDidDisconnect(DeviceManager&, const fnd::ErrorPtr&) {}
    virtual void deviceManagerDidResumeConnection(DeviceManager&, bool rejoinedApplication) { (void)rejoinedApplication; }
};

class DeviceManager : public std::enable_shared_from_this<DeviceManager> {
public:
    static constexpr double kHeartbeatInterval = 5.0;
    static constexpr double kHeartbeatTimeout = 10.0;
    static constexpr double kReconnectRetryInterval = 1.0;
    static constexpr double kReconnectTimeout = 15.0;

    static std::shared_ptr<DeviceManager> make(Device device, std::string clientPackageName);
    ~DeviceManager();

    const Device& device() const { return device_; }
    void setDelegate(std::weak_ptr<DeviceManagerDelegate> delegate) { delegate_ = std::move(delegate); }

    void connect();
    // Ends the connection; the delegate hears deviceManagerDidDisconnect (no error) on a later turn.
    void disconnect();
    bool isConnected() const { return connected_; }
    // Between a loss and the resumption (or the end) of the connection.
    bool isReconnecting() const { return reconnecting_; }
    bool isConnectedToApp() const { return !transportId_.empty(); }

    void addChannel(std::shared_ptr<Channel> channel);
    void removeChannel(const std::shared_ptr<Channel>& channel);

    // Request ids, 0 when not connected.
    int64_t launchApplication(const std::string& applicationId, bool relaunchIfRunning);
    int64_t joinApplication(const std::string& applicationId, const std::string& sessionId);
    int64_t stopApplication();
    int64_t setVolume(float volume);
    int64_t setMuted(bool muted);

    float deviceVolume() const { return volume_; }
    bool deviceMuted() const { return muted_; }
    const std::string& applicationSessionId() const { return sessionId_; }
    const std::string& applicationTransportId() const { return transportId_; }

    // Bytes as they come from the receiver (the socket hands them here).
    void receiveBytes(std::string_view bytes);
    // Test seam (fuzzing, unit tests): the connection counts as secured without a socket;
    // whatever it would send is dropped.
    void connectWithoutSocketForTesting();

    // For channels.
    bool sendToApplication(const std::string& ns, const Json::Value& message);
    int64_t generateRequestId() { return ++requestCounter_; }

    DeviceManager(const DeviceManager&) = delete;
    DeviceManager& operator=(const DeviceManager&) = delete;

    class SocketEvents;

private:
    DeviceManager(Device device, std::string clientPackageName);

    enum class Pending { None, Launch, Join };

    void socketSecured();
    void socketData(const fnd::Data& data);
    void socketEnded(const fnd::ErrorPtr& error);
    bool openSocket();
    void fail(const fnd::ErrorPtr& error);
    void connectionLost(const fnd::ErrorPtr& error);
    void scheduleAttempt(double delay);
    void attempt();
    void finishResume(bool rejoined);
    void stopReconnecting();
    void sendApplicationConnect();
    void dispatch(const CastMessage& message);
    void receiverMessage(const Json::Value& message);
    void applyReceiverStatus(const Json::Value& status, int64_t requestId);
    void applicationEnded(const fnd::ErrorPtr& error);
    void heartbeat();
    void send(const std::string& ns, const std::string& destination, const Json::Value& message);
    // Sends `message` to the receiver with a new request id; answers that id.
    int64_t sendReceiverRequest(Json::Value message);
    // Tells every channel of the application it is disconnected.
    void disconnectChannels();
    // Stops everything the connection runs: the pending request, reconnecting, the socket, the
    // application's session and its channels.
    void endConnection();
    void closeSocket();
    template <class F> void tell(F&& call);

    Device device_;
    std::string packageName_;
    std::string senderId_ = "sender-0";
    std::weak_ptr<DeviceManagerDelegate> delegate_;
    std::shared_ptr<SocketEvents> events_;
    std::shared_ptr<net::TlsSocket> socket_;
    FrameReader reader_;
    std::shared_ptr<fnd::Timer> heartbeatTimer_;
    double lastReceived_ = 0;
    bool connected_ = false;
    bool ended_ = false;
    int64_t requestCounter_ = 0;

    // Reconnection after a loss.
    bool reconnecting_ = false;
    fnd::ErrorPtr lostError_;
    std::shared_ptr<fnd::Timer> reconnectDeadline_;
    std::shared_ptr<fnd::Timer> retryTimer_;
    int64_t resumeRequestId_ = 0;
    Json::Value pendingMessage_;   // a launch or join still unanswered at the loss, sent again

    Pending pending_ = Pending::None;
    int64_t pendingRequestId_ = 0;
    std::string pendingApplicationId_;
    std::string pendingSessionId_;
    std::string applicationId_;
    std::string sessionId_;
    std::string transportId_;
    float volume_ = 1.0f;
    bool muted_ = false;
    std::vector<std::shared_ptr<Channel>> channels_;
};

}  // namespace av::cast
