#pragma once
// One WebSocket connection of the message session with a media server, and its protocol state.
// On opening, the client sends the binary greeting "Tethra 1.0;" and its hello; the server's
// hello makes the session connected and starts the heartbeat (a PING every 10 s); a PING from
// the server is answered with a PONG; a bye, a close or a failure ends the session. Messages in
// any other namespace go to the delegate. A session connects once and never restarts: after it
// has ended, every event is ignored. Main thread only.

#include "Platform/Foundation/Object.h"
#include "Platform/Foundation/Timer.h"
#include "Platform/Network/WebSocketClient.h"
#include "Source/connection/OVTethraClientInfo.h"
#include "Source/connection/OVTethraFrameCodec.h"
#include "Source/connection/OVTethraMessage.h"
#include "Source/connection/OVTethraServerInfo.h"

#include <cstdint>
#include <memory>
#include <string>

class OVTethraSession;

// Why a session ended.
enum OVTethraDisconnectReason : int64_t {
    kOVTethraDisconnectServerBye = 0,     // the server said bye
    kOVTethraDisconnectByClient = 1,      // the client ended it (an unreadable frame included)
    kOVTethraDisconnectConnectionLost = 2,  // the WebSocket closed, or failed after the server's hello
};

// The seconds between two heartbeats the client sends.
constexpr double kOVTethraPingInterval = 10;
// The bytes the client sends first on a new WebSocket, as one binary message.
constexpr const char* kOVTethraGreeting = "Tethra 1.0;";

class OVTethraSessionDelegate {
public:
    virtual ~OVTethraSessionDelegate() = default;
    virtual void ovTethraSessionDidConnect(OVTethraSession& session) = 0;
    // The WebSocket failed before the server's hello.
    virtual void ovTethraSessionConnectionDidFailWithError(OVTethraSession& session, const fnd::ErrorPtr& error) = 0;
    virtual void ovTethraSessionDidReceiveMessage(OVTethraSession& session,
                                                 const std::shared_ptr<OVTethraMessage>& message) = 0;
    virtual void ovTethraSessionDidDisconnect(OVTethraSession& session, int64_t reason) = 0;
};

class OVTethraSession : public fnd::Object, public net::WebSocketDelegate {
public:
    explicit OVTethraSession(std::shared_ptr<OVTethraClientInfo> clientInfo);
    ~OVTethraSession() override;
    const char* className() const override { return "OVTethraSession"; }

    // Opens a WebSocket to the URL with this session as its delegate. Once per session.
    void connectToURL(const std::string& url);
    // Sends the message as one binary frame while the WebSocket is open; drops it otherwise.
    // A compressor failure ends the session (reason 1).
    void sendMessage(const OVTethraMessage& message);
    // Says bye when greeted, closes the WebSocket, stops the heartbeat, and tells the delegate
    // (reason 1). Nothing once ended.
    void disconnect();

    const std::shared_ptr<OVTethraClientInfo>& clientInfo() const { return clientInfo_; }
    // Nothing before the server's hello.
    const std::shared_ptr<OVTethraServerInfo>& serverInfo() const { return serverInfo_; }
    const std::shared_ptr<net::WebSocketClient>& webSocket() const { return webSocket_; }
    bool isConnected() const { return connected_; }
    bool isDisconnected() const { return disconnected_; }
    std::shared_ptr<OVTethraSessionDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<OVTethraSessionDelegate>& delegate) { delegate_ = delegate; }

    // The frame codec with the session's two compression streams.
    OVTethraFrameCodec& codec() { return codec_; }

    // Protocol steps, public for tests.
    void processMessage(const std::shared_ptr<OVTethraMessage>& message);
    void sendPing();
    void schedulePing();
    void unschedulePing();
    bool isPingScheduled() const { return pingTimer_ != nullptr; }

    // From the WebSocket.
    void webSocketDidOpen(net::WebSocketClient& socket) override;
    void webSocketDidReceiveMessage(net::WebSocketClient& socket, const fnd::Data& message, bool isText) override;
    void webSocketDidFail(net::WebSocketClient& socket, const fnd::ErrorPtr& error) override;
    void webSocketDidClose(net::WebSocketClient& socket, int code, const std::string& reason, bool clean) override;

private:
    // False when the compressor failed.
    bool writeMessage(const OVTethraMessage& message);
    void end(int64_t reason, bool sayBye);
    void receivedHello(const OVTethraMessage& message);
    bool isOurs(const net::WebSocketClient& socket) const { return webSocket_.get() == &socket; }

    std::shared_ptr<OVTethraClientInfo> clientInfo_;
    std::shared_ptr<OVTethraServerInfo> serverInfo_;
    std::shared_ptr<net::WebSocketClient> webSocket_;
    bool connected_ = false;
    bool disconnected_ = false;
    OVTethraFrameCodec codec_;
    std::weak_ptr<OVTethraSessionDelegate> delegate_;
    std::shared_ptr<fnd::Timer> pingTimer_;
};
