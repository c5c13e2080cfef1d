/*
 * Runs the client's side of a message session from the opening of its socket to its end.
 * webSocketDidOpen sends the greeting and hello, processMessage routes incoming messages by
 * namespace, and the server's hello sets connected_ and starts the ping timer. Outgoing messages
 * pass through writeMessage, so they enter codec_'s stream in sending order. Every ending sets
 * disconnected_ before it tells the delegate, so calls the delegate makes back into the session
 * find it over.
 */
#include "Source/connection/OVTethraSession.h"

#include "Platform/Foundation/Console.h"
#include "Platform/Foundation/RunLoop.h"
#include "Server/Foundation/ProtocolConstants.h"

#include <cassert>
#include <cstring>
#include <set>

namespace {

namespace pc = Orvane::Foundation::ProtocolConstants;

// Keeps a closing WebSocket alive until the server has answered its close (or the wait ran
// out), so that the bye and the close frame leave even when the session is dropped at once.
class ClosingSocket : public net::WebSocketDelegate, public std::enable_shared_from_this<ClosingSocket> {
public:
    static void adopt(const std::shared_ptr<net::WebSocketClient>& socket)
    {
        // A holder is freed only by a later fail or close callback, so a socket in any other state
        // is not taken.
        if (socket->readyState() != net::WebSocketClient::ReadyState::Closing) return;
        auto holder = std::make_shared<ClosingSocket>();
        holder->socket_ = socket;
        // Takes the session's place as delegate. The set has to own the holder, because the socket
        // refers to its delegate only weakly.
        socket->setDelegate(holder);
        held().insert(holder);
    }
    void webSocketDidFail(net::WebSocketClient&, const fnd::ErrorPtr&) override { release(); }
    void webSocketDidClose(net::WebSocketClient&, int, const std::string&, bool) override { release(); }

private:
    // One set for all closing sockets, with no lock, so it depends on main-thread use.
    static std::set<std::shared_ptr<ClosingSocket>>& held()
    {
        static std::set<std::shared_ptr<ClosingSocket>> sockets;
        return sockets;
    }
    // The temporary from shared_from_this keeps the holder alive until the erase is done. It may
    // be destroyed right after, so nothing may follow that uses its members.
    void release() { held().erase(shared_from_this()); }

    std::shared_ptr<net::WebSocketClient> socket_;
};

// A member that is not a string is left absent.
void stringMember(const fnd::Value& dictionary, const char* key, std::optional<std::string>* out)
{
    const fnd::Value& value = dictionary[key];
    if (value.isString()) *out = value.asString();
}

}  // namespace

OVTethraSession::OVTethraSession(std::shared_ptr<OVTethraClientInfo> clientInfo) : clientInfo_(std::move(clientInfo))
{
}

OVTethraSession::~OVTethraSession()
{
    // The WebSocket holds its delegate weakly: a socket outliving the session (while its close
    // completes) reports to no one.
    if (pingTimer_) pingTimer_->invalidate();
}

void OVTethraSession::connectToURL(const std::string& url)
{
    // The assert is gone in builds with NDEBUG; there the return below keeps the first socket from
    // being replaced.
    assert(webSocket_ == nullptr && "webSocket == nil");
    if (webSocket_) return;
    webSocket_ = net::WebSocketClient::make(url, sharedAs<OVTethraSession>());
    // webSocket_ is assigned before this call, so isOurs recognises the socket even if a callback
    // comes at once.
    webSocket_->open();
}

// --- sending ---------------------------------------------------------------------------------

bool OVTethraSession::writeMessage(const OVTethraMessage& message)
{
    // Dropped before it reaches the codec, and counted as success: compressing an unsent message
    // would move the stream past what the server has received, and it could not inflate later
    // blocks.
    if (!webSocket_ || webSocket_->readyState() != net::WebSocketClient::ReadyState::Open) return true;
    std::optional<fnd::Data> frame = codec_.serializeMessage(message);
    if (!frame) return false;
    webSocket_->sendBinary(*frame);
    return true;
}

void OVTethraSession::sendMessage(const OVTethraMessage& message)
{
    if (disconnected_) return;
    // The sending stream is broken for good: the session cannot go on.
    if (!writeMessage(message)) end(kOVTethraDisconnectByClient, false);
}

void OVTethraSession::disconnect() { end(kOVTethraDisconnectByClient, connected_); }

void OVTethraSession::end(int64_t reason, bool sayBye)
{
    if (disconnected_) return;
    // The delegate may let go of the session inside its callback; this reference keeps it alive
    // until the method returns.
    auto self = sharedAs<OVTethraSession>();
    // Goes before close(), since writeMessage drops messages once the socket is not open.
    // sendMessage would not do here: on a failed write it would call end again while disconnected_
    // is still false.
    if (sayBye) writeMessage(OVTethraMessage(std::string(pc::tethraByeNamespace), std::nullopt));
    if (webSocket_) {
        webSocket_->close();
        // Follows close(), because adopt takes only a socket that is already closing.
        ClosingSocket::adopt(webSocket_);
    }
    unschedulePing();
    disconnected_ = true;
    if (auto delegate = delegate_.lock()) delegate->ovTethraSessionDidDisconnect(*this, reason);
}

// --- heartbeat -------------------------------------------------------------------------------

void OVTethraSession::sendPing()
{
    OVTethraMessage ping(std::string(pc::tethraHeartbeatNamespace), std::string("{\"type\":\"PING\"}"));
    sendMessage(ping);
    // A failed write has ended the session by now, and an ended one must not get a new timer.
    if (!disconnected_) schedulePing();
}

void OVTethraSession::schedulePing()
{
    // Cancels a ping still waiting, so that at most one is pending.
    unschedulePing();
    // A strong pointer in the timer's callback would keep a dropped session alive until the ping
    // fired.
    std::weak_ptr<OVTethraSession> weak = sharedAs<OVTethraSession>();
    pingTimer_ = fnd::Timer::scheduled(
        kOVTethraPingInterval, false,
        [weak](fnd::Timer&) {
            if (auto self = weak.lock()) {
                // This timer has fired, so it is forgotten first; otherwise schedulePing would
                // invalidate it from within its own callback.
                self->pingTimer_ = nullptr;
                self->sendPing();
            }
        },
        {fnd::kDefaultRunLoopMode}, &fnd::RunLoop::main());
}

void OVTethraSession::unschedulePing()
{
    if (!pingTimer_) return;
    pingTimer_->invalidate();
    pingTimer_ = nullptr;
}

// --- receiving -------------------------------------------------------------------------------

void OVTethraSession::processMessage(const std::shared_ptr<OVTethraMessage>& message)
{
    if (disconnected_ || !message) return;
    auto self = sharedAs<OVTethraSession>();
    const auto& ns = message->messageNamespace();
    // An absent namespace equals none of these constants, so such a message goes on to the
    // delegate.
    if (ns == pc::tethraHelloNamespace) {
        receivedHello(*message);
    } else if (ns == pc::tethraByeNamespace) {
        unschedulePing();
        // Ended before the delegate hears of it, so that nothing it does reaches this session.
        disconnected_ = true;
        if (auto delegate = delegate_.lock()) delegate->ovTethraSessionDidDisconnect(*this, kOVTethraDisconnectServerBye);
    } else if (ns == pc::tethraHeartbeatNamespace) {
        // Only a PING gets a reply. A PONG or an unreadable payload is ignored and does not reach
        // the delegate either.
        auto payload = message->jsonPayload();
        if (payload && payload->isDictionary() && (*payload)["type"].isString() &&
            (*payload)["type"].asString() == "PING")
            sendMessage(OVTethraMessage(std::string(pc::tethraHeartbeatNamespace), std::string("{\"type\":\"PONG\"}")));
    } else if (auto delegate = delegate_.lock()) {
        delegate->ovTethraSessionDidReceiveMessage(*this, message);
    }
}

void OVTethraSession::receivedHello(const OVTethraMessage& message)
{
    // serverInfo_ also marks that a hello was taken. A second one would replace it, report another
    // connect and restart the ping interval.
    if (serverInfo_) {
        fnd::Console::log("Server has set hello more than once. Ignoring.");
        return;
    }
    fnd::Value info;
    if (auto payload = message.jsonPayload(); payload && payload->isDictionary()) info = (*payload)["serverInfo"];
    std::optional<std::string> serverId, displayName, serverName;
    double version = 0;
    // A hello without usable details still connects the session, with the texts absent and version
    // 0.
    if (info.isDictionary()) {
        stringMember(info, "serverId", &serverId);
        stringMember(info, "displayName", &displayName);
        stringMember(info, "serverName", &serverName);
        const fnd::Value& v = info["version"];
        if (v.isNumber()) version = v.asDouble();
    }
    // Set together with connected_ before the delegate is called, so its callback finds both in
    // place.
    serverInfo_ = std::make_shared<OVTethraServerInfo>(serverId, displayName, serverName, version);
    connected_ = true;
    if (auto delegate = delegate_.lock()) delegate->ovTethraSessionDidConnect(*this);
    // The delegate may have disconnected the session in the callback just above.
    if (!disconnected_) schedulePing();
}

// --- the WebSocket -----------------------------------------------------------------------------

void OVTethraSession::webSocketDidOpen(net::WebSocketClient& socket)
{
    if (disconnected_ || !isOurs(socket)) return;
    // Eleven bytes, without the terminating zero. They bypass the codec, so the hello is the first
    // block of the sending stream.
    const size_t length = std::strlen(kOVTethraGreeting);
    webSocket_->sendBinary(fnd::Data(kOVTethraGreeting, kOVTethraGreeting + length));
    fnd::Value clientInfo(fnd::Value::Dictionary{
        {"clientId", fnd::Value(clientInfo_->clientId())},
        {"displayName", fnd::Value(clientInfo_->displayName())},
        {"userAgent", fnd::Value(clientInfo_->userAgent())},
        {"version", fnd::Value(clientInfo_->version())},
    });
    OVTethraMessage hello(std::string(pc::tethraHelloNamespace), std::nullopt);
    hello.setJsonPayload(fnd::Value(fnd::Value::Dictionary{{"clientInfo", clientInfo}}));
    // connected_ stays false after this; it waits for the server's own hello.
    sendMessage(hello);
}

void OVTethraSession::webSocketDidReceiveMessage(net::WebSocketClient& socket, const fnd::Data& data, bool isText)
{
    if (disconnected_ || !isOurs(socket)) return;
    // A text message counts as unreadable. Either case ends the session, since after a failed read
    // the receiving stream may be out of step with the server's.
    std::shared_ptr<OVTethraMessage> message = isText ? nullptr : codec_.deserializeMessage(data);
    if (!message) {
        fnd::Console::log("Did not receive proper message. Disconnecting.");
        disconnect();
        return;
    }
    processMessage(message);
}

void OVTethraSession::webSocketDidFail(net::WebSocketClient& socket, const fnd::ErrorPtr& error)
{
    if (disconnected_ || !isOurs(socket)) return;
    auto self = sharedAs<OVTethraSession>();
    unschedulePing();
    disconnected_ = true;
    auto delegate = delegate_.lock();
    if (!delegate) return;
    // connected_ is not reset when a session ends, so it still tells whether the server's hello
    // had come.
    if (!connected_)
        delegate->ovTethraSessionConnectionDidFailWithError(*this, error);
    else
        delegate->ovTethraSessionDidDisconnect(*this, kOVTethraDisconnectConnectionLost);
}

void OVTethraSession::webSocketDidClose(net::WebSocketClient& socket, int, const std::string&, bool)
{
    if (disconnected_ || !isOurs(socket)) return;
    auto self = sharedAs<OVTethraSession>();
    unschedulePing();
    disconnected_ = true;
    // Unlike a failure, a close is reported this way even before the server's hello, and its code
    // and reason are not passed on.
    if (auto delegate = delegate_.lock()) delegate->ovTethraSessionDidDisconnect(*this, kOVTethraDisconnectConnectionLost);
}
