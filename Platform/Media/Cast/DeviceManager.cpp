/*
 * Runs the sender's end of a connection to one cast receiver: it checks the certificate, keeps a
 * heartbeat, launches or joins an application and passes that application's messages to the
 * channels. Socket events arrive on the main run loop, and received bytes go through the frame
 * reader to dispatch(), which sorts them by namespace. The flags connected_, reconnecting_ and
 * ended_ steer the rest. A connection lost after it was secured is retried until a deadline so
 * that the same session can be rejoined, while fail() and disconnect() end everything and set
 * ended_, which connect() clears.
 */
#include "Platform/Media/Cast/DeviceManager.h"

#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/Console.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/Network/TlsSocket.h"
#include "Platform/Security/Digest.h"

#include <json/json.h>

#include <algorithm>
#include <exception>

namespace av::cast {

namespace {

const fnd::Modes kModes{fnd::kCommonRunLoopModes};

// With an empty indentation jsoncpp writes everything on one line, which leaves more of the frame
// cap for content.
std::string compactJson(const Json::Value& value)
{
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    return Json::writeString(builder, value);
}

// A receiver's JSON payload: an object, or nothing. Nesting is capped (the reader is
// recursive) and so is the size, by the frame cap.
std::optional<Json::Value> parsePayload(const std::string& text)
{
    Json::CharReaderBuilder builder;
    // jsoncpp throws when the nesting goes past this limit, hence the catch below.
    builder["stackLimit"] = 64;
    builder["rejectDupKeys"] = false;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value value;
    std::string errors;
    try {
        // Anything but an object is refused, because the member lookups that follow throw on
        // arrays and plain values.
        if (!reader->parse(text.data(), text.data() + text.size(), &value, &errors) || !value.isObject())
            return std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return value;
}

std::string stringMember(const Json::Value& v, const char* key)
{
    const Json::Value& m = v[key];
    return m.isString() ? m.asString() : std::string();
}

// 0 stands for no id, as in a status the receiver sends unasked.
int64_t requestIdOf(const Json::Value& v)
{
    const Json::Value& m = v["requestId"];
    return m.isInt64() ? m.asInt64() : 0;
}

}  // namespace

// --- Channel ----------------------------------------------------------------------------------

bool Channel::sendTextMessage(const Json::Value& message)
{
    // True means the message was handed on for sending, not that the receiver got it. It is false
    // once the manager is gone or while no application is joined.
    auto manager = manager_.lock();
    return manager && connected_ && manager->sendToApplication(ns_, message);
}

int64_t Channel::generateRequestId()
{
    auto manager = manager_.lock();
    return manager ? manager->generateRequestId() : 0;
}

// --- socket events ----------------------------------------------------------------------------

class DeviceManager::SocketEvents : public net::TlsSocketDelegate {
public:
    // The manager owns this object, so the way back is weak; a strong pointer would keep both
    // alive for good.
    explicit SocketEvents(std::weak_ptr<DeviceManager> owner) : owner_(std::move(owner)) {}
    void socketDidSecure(net::TlsSocket&) override
    {
        if (auto o = owner_.lock()) o->socketSecured();
    }
    void socketDidReadData(net::TlsSocket&, const fnd::Data& data) override
    {
        if (auto o = owner_.lock()) o->socketData(data);
    }
    // Kept for socketDidDisconnect(), which is given no error of its own.
    void socketWillDisconnect(net::TlsSocket&, const fnd::ErrorPtr& error) override { error_ = error; }
    void socketDidDisconnect(net::TlsSocket&) override
    {
        if (auto o = owner_.lock()) o->socketEnded(error_);
    }

private:
    std::weak_ptr<DeviceManager> owner_;
    fnd::ErrorPtr error_;
};

// --- DeviceManager ----------------------------------------------------------------------------

std::shared_ptr<DeviceManager> DeviceManager::make(Device device, std::string clientPackageName)
{
    // shared_from_this() and weak_from_this() need an object that a shared_ptr already holds, so
    // managers are made here.
    return std::shared_ptr<DeviceManager>(new DeviceManager(std::move(device), std::move(clientPackageName)));
}

DeviceManager::DeviceManager(Device device, std::string clientPackageName)
    : device_(std::move(device)), packageName_(std::move(clientPackageName))
{
}

// The delegate is detached before the close, so that the close is not reported to a manager being
// destroyed.
DeviceManager::~DeviceManager()
{
    if (heartbeatTimer_) heartbeatTimer_->invalidate();
    if (retryTimer_) retryTimer_->invalidate();
    if (reconnectDeadline_) reconnectDeadline_->invalidate();
    if (socket_) {
        socket_->detachDelegate();
        socket_->close();
    }
}

// The locked pointer keeps the delegate alive until the call returns. With no delegate left the
// call is dropped.
template <class F>
void DeviceManager::tell(F&& call)
{
    if (auto delegate = delegate_.lock()) call(*delegate);
}

bool DeviceManager::openSocket()
{
    // A new events object for each socket, so an error kept from an earlier one cannot be reported
    // again.
    events_ = std::make_shared<SocketEvents>(weak_from_this());
    socket_ = net::TlsSocket::make(events_, fnd::RunLoop::main(), kModes);
    // On false socket_ is still set; the callers clear it through fail() or closeSocket().
    return socket_->connect(device_.ipAddress, device_.servicePort);
}

void DeviceManager::connect()
{
    // Does nothing while a socket is open or a lost connection is being resumed.
    if (socket_ || reconnecting_) return;
    ended_ = false;
    if (!openSocket()) {
        auto self = shared_from_this();
        // The failure is told from a later run loop turn, so the delegate is not called from
        // inside connect(). The strong `self` keeps the manager until then.
        fnd::RunLoop::main().perform([self] {
            self->fail(makeCastError(kCastErrorNetwork, "Could not connect to " + self->device_.friendlyName));
        }, kModes);
    }
}

void DeviceManager::socketSecured()
{
    // Trust on first use, per device id: the receiver cannot be authenticated offline.
    sec::ServerTrustPtr trust = socket_ ? socket_->peerTrust() : nullptr;
    const fnd::Data leaf = trust ? trust->certificateAtIndex(0) : fnd::Data();
    if (leaf.empty()) {
        fail(makeCastError(kCastErrorNetwork, "The receiver presented no certificate"));
        return;
    }
    const std::string hash = sec::hexString(sec::sha256(leaf));
    fnd::UserDefaults& defaults = fnd::UserDefaults::standard();
    fnd::Value known = defaults.object(kKnownReceiversKey);
    // Missing or unusable stored data starts as an empty dictionary, and the device then counts as
    // new.
    if (!known.isDictionary()) known = fnd::Value::dictionary();
    const fnd::Value& remembered = known[device_.deviceId];
    if (remembered.isString()) {
        // The remembered hash is left as it is, so later connects to this device are refused as
        // well. During a resume, fail() ends the attempts too.
        if (std::string(remembered.asString()) != hash) {
            fail(makeCastError(kCastErrorCertificateChanged,
                               "The receiver \"" + device_.friendlyName +
                                   "\" presents a different certificate than before; the connection was refused"));
            return;
        }
    } else {
        known[device_.deviceId] = fnd::Value(hash);
        defaults.set(kKnownReceiversKey, known);
    }

    connected_ = true;
    // Starts the timeout afresh; otherwise the first heartbeat would measure from the connection
    // before.
    lastReceived_ = fnd::Clock::hostTime();
    Json::Value connect;
    connect["type"] = "CONNECT";
    connect["origin"] = Json::Value(Json::objectValue);
    connect["userAgent"] = packageName_;
    send(kConnectionNamespace, "receiver-0", connect);
    std::weak_ptr<DeviceManager> weak = weak_from_this();
    // The weak pointer keeps the repeating timer from holding the manager alive.
    heartbeatTimer_ = fnd::Timer::scheduled(kHeartbeatInterval / 2, true, [weak](fnd::Timer&) {
        if (auto self = weak.lock()) self->heartbeat();
    }, kModes, &fnd::RunLoop::main());
    if (reconnecting_) {
        // Back after a loss: the session we had is asked for before anything else is sent to it.
        if (sessionId_.empty()) {
            // No application had been joined, so there is nothing to ask for.
            finishResume(false);
            return;
        }
        // From here until the answer with this id comes, connected_ and reconnecting_ are both
        // true. applyReceiverStatus() ends that state.
        resumeRequestId_ = generateRequestId();
        Json::Value status;
        status["type"] = "GET_STATUS";
        status["requestId"] = Json::Int64(resumeRequestId_);
        send(kReceiverNamespace, "receiver-0", status);
        return;
    }
    tell([&](DeviceManagerDelegate& d) { d.deviceManagerDidConnect(*this); });
}

void DeviceManager::connectionLost(const fnd::ErrorPtr& error)
{
    if (ended_) return;
    // The channels told below may drop the last outside reference to the manager, so it is held
    // until the end.
    auto self = shared_from_this();
    connected_ = false;
    closeSocket();
    const bool wasReconnecting = reconnecting_;
    // Only the first loss keeps its error and starts the deadline. Being lost again while resuming
    // does not extend the time allowed.
    if (!reconnecting_) {
        reconnecting_ = true;
        lostError_ = error;
        resumeRequestId_ = 0;
        // The session id stays: it is the one to rejoin (and what the application still runs).
        if (!transportId_.empty()) {
            // Cleared before the channels are told, so a channel that tries to send from
            // didDisconnect() gets false.
            transportId_.clear();
            disconnectChannels();
        }
        std::weak_ptr<DeviceManager> weak = weak_from_this();
        reconnectDeadline_ = fnd::Timer::scheduled(kReconnectTimeout, false, [weak](fnd::Timer&) {
            if (auto self = weak.lock())
                if (self->reconnecting_) {
                    const fnd::ErrorPtr error = self->lostError_;  // fail() clears the member
                    self->fail(error);
                }
        }, kModes, &fnd::RunLoop::main());
    }
    // The first attempt at once; a connection lost again while resuming waits its turn.
    scheduleAttempt(wasReconnecting ? kReconnectRetryInterval : 0);
}

void DeviceManager::scheduleAttempt(double delay)
{
    // At most one attempt is waiting. Even a delay of 0 goes through the run loop and not straight
    // into attempt().
    if (retryTimer_) retryTimer_->invalidate();
    std::weak_ptr<DeviceManager> weak = weak_from_this();
    retryTimer_ = fnd::Timer::scheduled(delay, false, [weak](fnd::Timer&) {
        if (auto self = weak.lock()) self->attempt();
    }, kModes, &fnd::RunLoop::main());
}

void DeviceManager::attempt()
{
    // The timer may fire after the resume has ended, or while an earlier attempt still has its
    // socket.
    if (!reconnecting_ || ended_ || socket_) return;
    if (!openSocket()) {
        // The socket that failed to open is still held, and attempt() would return early next time
        // if it stayed.
        closeSocket();
        scheduleAttempt(kReconnectRetryInterval);
    }
}

// Ends only the retrying; connection and session are left alone, as this runs both after a resume
// and when everything ends.
void DeviceManager::stopReconnecting()
{
    reconnecting_ = false;
    resumeRequestId_ = 0;
    lostError_.reset();
    if (retryTimer_) retryTimer_->invalidate();
    retryTimer_.reset();
    if (reconnectDeadline_) reconnectDeadline_->invalidate();
    reconnectDeadline_.reset();
}

// Called with the connection up again. A repeated launch or join keeps its first request id, so
// the answer still matches pendingRequestId_.
void DeviceManager::finishResume(bool rejoined)
{
    stopReconnecting();
    // A launch or join the loss left unanswered is asked again.
    if (pending_ != Pending::None && !pendingMessage_.isNull()) send(kReceiverNamespace, "receiver-0", pendingMessage_);
    tell([&](DeviceManagerDelegate& d) { d.deviceManagerDidResumeConnection(*this, rejoined); });
}

// Opens a connection to the application's own transport, besides the one to receiver-0.
// transportId_ must be set first.
void DeviceManager::sendApplicationConnect()
{
    Json::Value connect;
    connect["type"] = "CONNECT";
    connect["origin"] = Json::Value(Json::objectValue);
    send(kConnectionNamespace, transportId_, connect);
}

void DeviceManager::heartbeat()
{
    if (!connected_) return;
    const double now = fnd::Clock::hostTime();
    // dispatch() renews lastReceived_ for each message, so other traffic counts as a sign of life
    // as much as a PONG does.
    if (now - lastReceived_ >= kHeartbeatTimeout) {
        // Silence is treated as a loss and not as a failure, so the session can still be resumed.
        // This also closes the socket and stops this timer.
        connectionLost(makeCastError(kCastErrorTimeout, "The receiver \"" + device_.friendlyName + "\" stopped answering"));
        return;
    }
    Json::Value ping;
    ping["type"] = "PING";
    send(kHeartbeatNamespace, "receiver-0", ping);
}

void DeviceManager::socketData(const fnd::Data& data)
{
    receiveBytes(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
}

// Without a socket send() drops what would go out, while receiveBytes() works as usual.
void DeviceManager::connectWithoutSocketForTesting()
{
    ended_ = false;
    connected_ = true;
    lastReceived_ = fnd::Clock::hostTime();
}

void DeviceManager::receiveBytes(std::string_view bytes)
{
    if (ended_) return;
    // Holds the manager, and with it the reader, while a callback may let go of it.
    auto self = shared_from_this();
    const auto result = reader_.feed(bytes,
                                     [&](CastMessage&& message) {
                                         if (ended_) return;
                                         // An exception must not leave through feed(): the erase
                                         // at its end would be skipped and the messages already
                                         // handled would be delivered again.
                                         try {
                                             dispatch(message);
                                         } catch (const std::exception& e) {
                                             fnd::Console::log(std::string("cast: a message was dropped: ") + e.what());
                                         }
                                     });
    // A broken stream is not resumed: fail() ends the connection at once.
    if (result == FrameReader::Result::TooLong && !ended_)
        fail(makeCastError(kCastErrorProtocol, "The receiver sent a message over the size limit"));
}

void DeviceManager::dispatch(const CastMessage& message)
{
    // Set before the payload is looked at, so even a malformed message shows that the receiver is
    // alive.
    lastReceived_ = fnd::Clock::hostTime();
    if (message.binary) return;
    std::optional<Json::Value> payload = parsePayload(message.payload);
    if (!payload) {
        fnd::Console::log("cast: a malformed message on " + message.ns + " was ignored");
        return;
    }
    const std::string type = stringMember(*payload, "type");
    if (message.ns == kHeartbeatNamespace) {
        if (type == "PING") {
            Json::Value pong;
            pong["type"] = "PONG";
            send(kHeartbeatNamespace, message.sourceId, pong);
        }
        return;
    }
    if (message.ns == kConnectionNamespace) {
        if (type == "CLOSE") {
            // A CLOSE from the application's transport ends only the application and keeps the
            // connection. One from receiver-0 ends both, without a resume.
            if (!transportId_.empty() && message.sourceId == transportId_)
                applicationEnded(makeCastError(kCastErrorApplicationStopped, "The receiver application stopped"));
            else if (message.sourceId == "receiver-0")
                fail(makeCastError(kCastErrorNetwork, "The receiver closed the connection"));
        }
        return;
    }
    if (message.ns == kReceiverNamespace) {
        receiverMessage(*payload);
        return;
    }
    // Channels hear only the joined application; messages from an earlier session's transport stop
    // here.
    if (transportId_.empty() || message.sourceId != transportId_) return;
    // Copies: a channel may remove itself while it handles the message.
    const auto channels = channels_;
    // isConnected() is asked again for each channel, as one handled before it may have removed it
    // from the manager.
    for (auto& channel : channels)
        if (channel->protocolNamespace() == message.ns && channel->isConnected()) channel->didReceiveTextMessage(*payload);
}

void DeviceManager::receiverMessage(const Json::Value& message)
{
    const std::string type = stringMember(message, "type");
    const int64_t requestId = requestIdOf(message);
    if (type == "RECEIVER_STATUS") {
        applyReceiverStatus(message["status"], requestId);
        return;
    }
    // Only the answer to the latest launch or join counts; errors for other requests are ignored.
    if ((type == "LAUNCH_ERROR" || type == "INVALID_REQUEST") && pending_ != Pending::None && requestId == pendingRequestId_) {
        // Cleared before the delegate is told, so it can launch or join again from the call.
        pending_ = Pending::None;
        const std::string reason = stringMember(message, "reason");
        tell([&](DeviceManagerDelegate& d) {
            d.deviceManagerDidFailToConnectToApplication(
                *this, makeCastError(kCastErrorLaunchFailed,
                                     "The receiver could not start the application" + (reason.empty() ? "" : " (" + reason + ")")));
        });
    }
}

void DeviceManager::applyReceiverStatus(const Json::Value& status, int64_t requestId)
{
    if (!status.isObject()) return;
    const Json::Value& volume = status["volume"];
    if (volume.isObject()) {
        // Starts from the current values, so a status with only one of the two members leaves the
        // other unchanged.
        float level = volume_;
        bool muted = muted_;
        if (volume["level"].isNumeric()) level = float(std::clamp(volume["level"].asDouble(), 0.0, 1.0));
        if (volume["muted"].isBool()) muted = volume["muted"].asBool();
        if (level != volume_ || muted != muted_) {
            volume_ = level;
            muted_ = muted;
            tell([&](DeviceManagerDelegate& d) { d.deviceManagerVolumeDidChange(*this, volume_, muted_); });
        }
    }
    // Back after a loss: the session we had is rejoined when the receiver still runs it.
    if (reconnecting_ && resumeRequestId_ && requestId == resumeRequestId_) {
        // Cleared so that a second status with the same id is not taken for the resume answer.
        resumeRequestId_ = 0;
        std::optional<std::string> transport;
        const Json::Value& apps = status["applications"];
        if (apps.isArray())
            for (const Json::Value& app : apps)
                if (app.isObject() && stringMember(app, "appId") == applicationId_ &&
                    stringMember(app, "sessionId") == sessionId_ && !stringMember(app, "transportId").empty())
                    transport = stringMember(app, "transportId");
        if (!transport) {
            // The connection is back but the session is gone: the delegate first hears of the
            // resume with rejoined false, then that the application ended.
            sessionId_.clear();
            finishResume(false);
            tell([&](DeviceManagerDelegate& d) {
                d.deviceManagerDidDisconnectFromApplication(
                    *this, makeCastError(kCastErrorApplicationStopped, "The receiver application stopped"));
            });
            return;
        }
        // The session is the same, but its transport id is taken from this status and may differ
        // from the one before the loss.
        transportId_ = *transport;
        sendApplicationConnect();
        const auto channels = channels_;
        for (auto& channel : channels) {
            channel->connected_ = true;
            // Told apart from didConnect(), because the session goes on and did not start anew.
            channel->didResume();
        }
        finishResume(true);
        return;
    }
    // The running application of ours, if any.
    const std::string wanted = pending_ != Pending::None ? pendingApplicationId_ : applicationId_;
    std::optional<std::pair<std::string, std::string>> running;  // session, transport
    const Json::Value& apps = status["applications"];
    if (apps.isArray()) {
        for (const Json::Value& app : apps) {
            if (!app.isObject()) continue;
            if (stringMember(app, "appId") != wanted) continue;
            const std::string session = stringMember(app, "sessionId"), transport = stringMember(app, "transportId");
            // An entry that lacks either id cannot be joined and counts as not running.
            if (!session.empty() && !transport.empty()) running = {session, transport};
        }
    }
    if (pending_ != Pending::None && requestId == pendingRequestId_) {
        const Pending was = pending_;
        // Settled before any callback, so a new request made from one is not wiped out afterwards.
        pending_ = Pending::None;
        // A join needs the very session asked for: if "A" was wanted and the same application now
        // runs as "B", the join fails. A launch takes whichever session is listed.
        if (!running || (was == Pending::Join && running->first != pendingSessionId_)) {
            tell([&](DeviceManagerDelegate& d) {
                d.deviceManagerDidFailToConnectToApplication(
                    *this, makeCastError(was == Pending::Join ? kCastErrorApplicationNotRunning : kCastErrorLaunchFailed,
                                         was == Pending::Join ? "The cast session is no longer running"
                                                              : "The receiver could not start the application"));
            });
            return;
        }
        // A relaunch replaces an earlier session's channels.
        if (!transportId_.empty() && transportId_ != running->second) disconnectChannels();
        applicationId_ = pendingApplicationId_;
        sessionId_ = running->first;
        transportId_ = running->second;
        // Sent before the channels are told, as a channel may send from didConnect() and its
        // message must follow the CONNECT.
        sendApplicationConnect();
        const auto channels = channels_;
        for (auto& channel : channels) {
            channel->connected_ = true;
            channel->didConnect();
        }
        // False also when launchApplication() found the application already joined and turned into
        // a join.
        const bool launched = was == Pending::Launch;
        tell([&](DeviceManagerDelegate& d) { d.deviceManagerDidConnectToCastApplication(*this, sessionId_, launched); });
        return;
    }
    // A status the receiver sent of itself: our application may have gone.
    if (!transportId_.empty() && (!running || running->second != transportId_) && apps.isArray())
        applicationEnded(makeCastError(kCastErrorApplicationStopped, "The receiver application stopped"));
}

void DeviceManager::applicationEnded(const fnd::ErrorPtr& error)
{
    // The end can be reported twice, by a CLOSE and by a status; the second finds no transport and
    // is ignored.
    if (transportId_.empty()) return;
    sessionId_.clear();
    transportId_.clear();
    disconnectChannels();
    tell([&](DeviceManagerDelegate& d) { d.deviceManagerDidDisconnectFromApplication(*this, error); });
}

// Gives the request id, or 0 when not connected. A request still pending is replaced, and its
// answer no longer matches.
int64_t DeviceManager::launchApplication(const std::string& applicationId, bool relaunchIfRunning)
{
    if (!connected_) return 0;
    pending_ = Pending::Launch;
    pendingApplicationId_ = applicationId;
    pendingRequestId_ = generateRequestId();
    Json::Value m;
    // Already joined and no relaunch wanted: a status request is enough, and it is settled as a
    // join of the current session.
    if (!relaunchIfRunning && applicationId == applicationId_ && !transportId_.empty()) {
        m["type"] = "GET_STATUS";
        pending_ = Pending::Join;
        pendingSessionId_ = sessionId_;
    } else {
        m["type"] = "LAUNCH";
        m["appId"] = applicationId;
    }
    m["requestId"] = Json::Int64(pendingRequestId_);
    // Kept so that finishResume() can send it again if the connection is lost before the answer.
    pendingMessage_ = m;
    send(kReceiverNamespace, "receiver-0", m);
    return pendingRequestId_;
}

// Only asks for a status. applyReceiverStatus() compares the sessions when the answer comes, and
// until then the current session stays as it is.
int64_t DeviceManager::joinApplication(const std::string& applicationId, const std::string& sessionId)
{
    if (!connected_) return 0;
    pending_ = Pending::Join;
    pendingApplicationId_ = applicationId;
    pendingSessionId_ = sessionId;
    pendingRequestId_ = generateRequestId();
    Json::Value m;
    m["type"] = "GET_STATUS";
    m["requestId"] = Json::Int64(pendingRequestId_);
    pendingMessage_ = m;
    send(kReceiverNamespace, "receiver-0", m);
    return pendingRequestId_;
}

// For requests that leave pending_ alone, so a launch or join still waiting for its answer goes
// on.
int64_t DeviceManager::sendReceiverRequest(Json::Value message)
{
    const int64_t id = generateRequestId();
    message["requestId"] = Json::Int64(id);
    send(kReceiverNamespace, "receiver-0", message);
    return id;
}

// The session stays joined here until the receiver reports its end by a status or a CLOSE.
int64_t DeviceManager::stopApplication()
{
    if (!connected_ || sessionId_.empty()) return 0;
    Json::Value m;
    m["type"] = "STOP";
    m["sessionId"] = sessionId_;
    return sendReceiverRequest(std::move(m));
}

int64_t DeviceManager::setVolume(float volume)
{
    if (!connected_) return 0;
    Json::Value m;
    m["type"] = "SET_VOLUME";
    // Only the level is sent. volume_ is left alone and follows when the receiver reports its
    // status.
    m["volume"]["level"] = double(std::clamp(volume, 0.0f, 1.0f));
    return sendReceiverRequest(std::move(m));
}

int64_t DeviceManager::setMuted(bool muted)
{
    if (!connected_) return 0;
    Json::Value m;
    m["type"] = "SET_VOLUME";
    m["volume"]["muted"] = muted;
    return sendReceiverRequest(std::move(m));
}

void DeviceManager::addChannel(std::shared_ptr<Channel> channel)
{
    // Null and a channel already in the list are ignored, so a channel is not told twice.
    if (!channel || std::find(channels_.begin(), channels_.end(), channel) != channels_.end()) return;
    channel->manager_ = weak_from_this();
    channels_.push_back(channel);
    // Added after the application was joined, the channel would miss the connect, so it is told
    // now. manager_ is set by then and it can send at once.
    if (!transportId_.empty()) {
        channel->connected_ = true;
        channel->didConnect();
    }
}

void DeviceManager::removeChannel(const std::shared_ptr<Channel>& channel)
{
    auto it = std::find(channels_.begin(), channels_.end(), channel);
    if (it == channels_.end()) return;
    channels_.erase(it);
    // A channel that was not connected hears nothing. The manager is let go only after
    // didDisconnect(), so a request id can still be taken there.
    if (channel->connected_) {
        channel->connected_ = false;
        channel->didDisconnect();
    }
    channel->manager_.reset();
}

bool DeviceManager::sendToApplication(const std::string& ns, const Json::Value& message)
{
    if (!connected_ || transportId_.empty()) return false;
    send(ns, transportId_, message);
    return true;
}

void DeviceManager::send(const std::string& ns, const std::string& destination, const Json::Value& message)
{
    // Between connections messages are dropped without an error; finishResume() repeats only a
    // pending launch or join.
    if (!socket_) return;
    CastMessage m;
    m.sourceId = senderId_;
    m.destinationId = destination;
    m.ns = ns;
    m.payload = compactJson(message);
    const std::string frame = encodeFrame(m);
    // An empty frame means the message was over the size cap, and nothing is written.
    if (!frame.empty()) socket_->write(frame);
}

void DeviceManager::closeSocket()
{
    if (heartbeatTimer_) heartbeatTimer_->invalidate();
    heartbeatTimer_.reset();
    if (socket_) {
        // Detached first, so closing does not come back as socketEnded() and start another
        // attempt.
        socket_->detachDelegate();
        socket_->close();
    }
    socket_.reset();
    events_.reset();
    // Drops a half-received frame of the old connection. If a feed is running further up the
    // stack, the reset makes it stop.
    reader_.reset();
}

// Over a copy of the list: a channel told may remove itself.
void DeviceManager::disconnectChannels()
{
    const auto channels = channels_;
    for (auto& channel : channels) {
        // Cleared first, so a channel's sends from didDisconnect() are refused.
        channel->connected_ = false;
        channel->didDisconnect();
    }
}

void DeviceManager::endConnection()
{
    connected_ = false;
    pending_ = Pending::None;
    stopReconnecting();
    closeSocket();
    // Unlike in connectionLost() the session id goes too, as nothing will be rejoined.
    sessionId_.clear();
    if (!transportId_.empty()) {
        transportId_.clear();
        disconnectChannels();
    }
}

// An error ends everything: the application (when joined), then the connection.
void DeviceManager::fail(const fnd::ErrorPtr& error)
{
    if (ended_) return;
    // Set before anything is torn down, so a disconnect() or another failure from a callback
    // returns at once.
    ended_ = true;
    auto self = shared_from_this();
    // Read before endConnection() clears both flags. A failure while resuming counts as the end of
    // a connection, not as a failed connect.
    const bool wasConnected = connected_ || reconnecting_;
    endConnection();
    if (wasConnected)
        tell([&](DeviceManagerDelegate& d) { d.deviceManagerDidDisconnect(*this, error); });
    else
        tell([&](DeviceManagerDelegate& d) { d.deviceManagerDidFailToConnect(*this, error); });
}

void DeviceManager::socketEnded(const fnd::ErrorPtr& error)
{
    // Made before closeSocket(), which lets go of the events object that `error` may refer to.
    const fnd::ErrorPtr castError = error ? makeCastError(kCastErrorNetwork, error->localizedDescription())
                                          : makeCastError(kCastErrorNetwork, "The receiver ended the connection");
    if (reconnecting_ && !connected_) {
        // An attempt that did not get through: the next one comes later.
        closeSocket();
        scheduleAttempt(kReconnectRetryInterval);
        return;
    }
    // The connection had been secured, so it is resumed. The fail() below is left for a first
    // connect that did not get through.
    if (connected_) {
        connectionLost(castError);
        return;
    }
    fail(castError);
}

void DeviceManager::disconnect()
{
    if (ended_ || (!socket_ && !reconnecting_)) return;
    // Only leaves the application, which may go on running; stopApplication() is what asks the
    // receiver to end it.
    if (connected_ && !transportId_.empty()) {
        Json::Value close;
        close["type"] = "CLOSE";
        send(kConnectionNamespace, transportId_, close);
    }
    ended_ = true;
    endConnection();
    std::weak_ptr<DeviceManager> weak = weak_from_this();
    // Told from a later turn, with a null error to mark a wanted end. The weak pointer means a
    // manager released before then tells nothing.
    fnd::RunLoop::main().perform([weak] {
        if (auto self = weak.lock()) self->tell([&](DeviceManagerDelegate& d) { d.deviceManagerDidDisconnect(*self, nullptr); });
    }, kModes);
}

}  // namespace av::cast
