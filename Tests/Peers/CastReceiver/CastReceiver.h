#pragma once
// A local cast receiver for end-to-end tests: a TLS listener on loopback (kernel-picked port,
// self-signed identity made at start) speaking the cast channel: virtual connections,
// heartbeats, the receiver namespace (launch, status, volume, stop) and the media namespace
// with a virtual player whose clock the test moves (`advance`). A load fetches the content and
// text-track URLs as a real receiver would, so the client's servers see the requests. It
// describes itself for the client's in-process DNS-SD registry (no multicast).
//
// Each connection has its own thread; all TLS work of a connection happens under its lock, so
// the test thread may broadcast statuses at any time. `stop()` closes everything and joins.

#include "Platform/Network/DnsSdInProcess.h"
#include "Tests/Peers/CastReceiver/CastCodec.h"
#include "Tests/Peers/MediaServer/Gate.h"
#include "Tests/Peers/MediaServer/TlsIdentity.h"

#include <json/value.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace peers {

namespace castns {
constexpr const char* kConnection = "urn:x-cast:com.google.cast.tp.connection";
constexpr const char* kHeartbeat = "urn:x-cast:com.google.cast.tp.heartbeat";
constexpr const char* kReceiver = "urn:x-cast:com.google.cast.receiver";
constexpr const char* kMedia = "urn:x-cast:com.google.cast.media";
constexpr const char* kDeviceAuth = "urn:x-cast:com.google.cast.tp.deviceauth";
}  // namespace castns

struct CastReceiverConfig {
    std::string address = "127.0.0.1";
    uint16_t port = 0;
    int number = 1;              // the instance is "Test-Receiver-<number>"
    std::string deviceId;        // 32 hex digits; made from the number when empty
    std::string friendlyName;    // "Test Receiver <number>" when empty
    std::string modelName = "Chromecast";
};

// One message in or out, as the receiver saw it.
struct CastLogEntry {
    double time = 0;       // monotonic seconds
    bool incoming = true;  // sent by a sender
    uint64_t connection = 0;
    std::string ns, source, destination;
    std::string type;      // the payload's "type", when it has one
    Json::Value payload;   // parsed payload (null when it was not JSON)
};

class CastReceiver {
public:
    enum class Mode {
        LaunchError,          // LAUNCH answers LAUNCH_ERROR
        LoadFailed,           // LOAD answers LOAD_FAILED without fetching
        NoMediaStatus,        // media statuses carry an empty list
        OtherSession,         // media statuses name another media session
        AppStopsOnDisconnect, // the application stops when a sender's connection ends
        NoHeartbeat,          // neither pings nor pongs
        SlowLoad,             // a LOAD waits at the gate "load"
        DropOnNextMessage,    // the next message received ends the connection without TLS close
        RefuseConnections,    // new connections are closed at once, before TLS ("connection refused")
    };

    explicit CastReceiver(CastReceiverConfig config = {});
    ~CastReceiver();

    uint16_t port() const { return port_; }
    const std::string& address() const { return config_.address; }
    const std::string& deviceId() const { return config_.deviceId; }
    const std::string& friendlyName() const { return config_.friendlyName; }
    std::string instanceName() const;

    // The service as announced; announce() publishes it in the process's in-process registry
    // (the receiver is "online"), withdraw() removes it ("offline").
    net::DnsSdAnnouncement announcement() const;
    void announce();
    void withdraw();

    // The identity presented to new connections; another one tests a changed certificate.
    TlsIdentity identity() const;
    void setIdentity(TlsIdentity identity);

    void setMode(Mode mode, bool on = true);
    bool mode(Mode mode) const;
    Gate& gate(const std::string& name);

    // Receiver-side changes, broadcast as the receiver makes them.
    void setReceiverVolume(double level);
    void stopApplication();
    // Ends every connection at once, without TLS close.
    void dropConnections();
    // Writes bytes as they are to every connection (an oversized frame, garbage).
    void sendRaw(const std::string& bytes);

    // The virtual player's clock: while playing, status broadcasts for every whole second
    // passed, and IDLE/FINISHED at the end of the duration.
    void advance(double seconds);

    // State, for tests.
    std::optional<std::string> sessionId() const;     // of the running application
    std::optional<std::string> transportId() const;
    int64_t mediaSessionId() const;                   // 0 without media
    std::string playerState() const;                  // "" without media
    double currentTime() const;
    double volume() const;
    bool muted() const;
    Json::Value loadedMedia() const;                  // the "media" of the last load
    Json::Value activeTrackIds() const;
    Json::Value textTrackStyle() const;
    size_t openConnections() const;

    std::vector<CastLogEntry> messages() const;
    // Incoming messages of a payload type ("LOAD"), in order.
    std::vector<CastLogEntry> received(const std::string& type) const;
    size_t receivedCount(const std::string& type) const;
    // Other events: "fetch HEAD <url> 200", "fetch GET <url> 206", "frame too long", "ping sent" ...
    std::vector<std::string> events() const;
    bool hasEvent(const std::string& prefix) const;
    size_t eventCount(const std::string& prefix) const;

    // Closes the listener and every connection, releases every gate, joins the threads.
    void stop();

    CastReceiver(const CastReceiver&) = delete;
    CastReceiver& operator=(const CastReceiver&) = delete;

    struct Connection;

private:
    struct MediaSession {
        int64_t id = 0;
        std::string state;       // IDLE, BUFFERING, PLAYING, PAUSED
        std::string idleReason;  // FINISHED, INTERRUPTED, CANCELLED, ERROR
        double time = 0;
        double duration = 0;
        Json::Value media;
        Json::Value activeTrackIds = Json::Value(Json::arrayValue);
        Json::Value textTrackStyle;
    };

    void acceptLoop();
    void serve(std::shared_ptr<Connection> connection);
    void handle(Connection& connection, const CastFrame& frame);
    void handleReceiver(Connection& connection, const CastFrame& frame, const Json::Value& message);
    void handleMedia(Connection& connection, const CastFrame& frame, const Json::Value& message);
    void load(Connection& connection, const CastFrame& frame, const Json::Value& message, int64_t requestId);
    bool fetch(const std::string& url, bool wholeHead);

    void send(Connection& connection, const std::string& ns, const std::string& source,
              const std::string& destination, const Json::Value& payload);
    void broadcastReceiverStatus();
    void broadcastMediaStatus();
    Json::Value receiverStatus(int64_t requestId) const;        // under mutex_
    Json::Value mediaStatus(int64_t requestId) const;           // under mutex_
    std::vector<std::shared_ptr<Connection>> connections() const;
    void logEvent(std::string event);
    void logMessage(const Connection& connection, bool incoming, const CastFrame& frame, const Json::Value& payload);

    CastReceiverConfig config_;
    uint16_t port_ = 0;
    int listenFd_ = -1;
    std::atomic<bool> stopping_{false};
    std::thread acceptor_;

    mutable std::mutex mutex_;
    TlsIdentity identity_;
    std::map<Mode, bool> modes_;
    std::map<std::string, std::unique_ptr<Gate>> gates_;
    std::vector<std::shared_ptr<Connection>> connections_;
    std::vector<std::thread> threads_;
    uint64_t nextConnection_ = 1;
    int sessionCounter_ = 0;
    std::optional<std::string> session_, transport_;
    double volume_ = 1.0;
    bool muted_ = false;
    int64_t nextMediaSession_ = 7;
    std::optional<MediaSession> media_;
    std::vector<CastLogEntry> log_;
    std::vector<std::string> events_;
    std::shared_ptr<net::InProcessDnsSd> registry_;
    net::InProcessDnsSd::PublicationId publication_ = 0;
};

}  // namespace peers
