/*
 * Plays a cast receiver over TLS: one thread accepts connections and each connection gets its own
 * thread in serve, which cuts the byte stream into frames and hands each message to handle, from
 * where it goes on by namespace. Application, media, mode and log state is shared by all
 * connections under mutex_, while each socket has its own io lock. No code here holds both locks
 * at once, and answers are built under mutex_ but sent after it is released. Tests steer the
 * behaviour through modes and gates and read the result from the logs. stop ends and joins all
 * threads.
 */
#include "Tests/Peers/CastReceiver/CastReceiver.h"

#include "Tests/Peers/MediaServer/Locked.h"

#include "Server/Foundation/ProtocolConstants.h"

#include <Poco/Exception.h>
#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/SecureStreamSocket.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/URI.h>

#include <json/json.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <exception>
#include <istream>
#include <set>

namespace PC = Orvane::Foundation::ProtocolConstants;

namespace peers {

namespace {

double monotonicNow()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::string compact(const Json::Value& value)
{
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    return Json::writeString(builder, value);
}

// Gives nothing for text that is not JSON. The stack limit bounds how deeply nested a sender's
// message may be, since the reader recurses.
std::optional<Json::Value> parse(const std::string& text)
{
    Json::CharReaderBuilder builder;
    builder["stackLimit"] = 64;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value value;
    std::string errors;
    if (!reader->parse(text.data(), text.data() + text.size(), &value, &errors)) return std::nullopt;
    return value;
}

// A missing or non-integral id counts as 0, the same id that unasked broadcasts carry.
int64_t requestIdOf(const Json::Value& message)
{
    const Json::Value& id = message["requestId"];
    return id.isIntegral() ? id.asInt64() : 0;
}

}  // namespace

// Shared by the connection list and the serving thread, so a sender loop working on a copy of the
// list can still use it after it has left the list.
struct CastReceiver::Connection {
    uint64_t id = 0;
    std::mutex io;  // every TLS operation on the socket
    Poco::Net::StreamSocket plain;
    // Null until serve attaches TLS, and null again after the connection ends, so every writer
    // checks it under io.
    std::unique_ptr<Poco::Net::SecureStreamSocket> secure;
    // Set under io by whoever finds or makes the socket dead, but also read without the lock at
    // the head of the serve loop, hence atomic.
    std::atomic<bool> closed{false};
    // Under the receiver's mutex: the virtual connections opened (destination ids) and the
    // sender's id.
    std::set<std::string> targets;
    // The default stands until the first message on the connection namespace, whose source id
    // replaces it. PING and CLOSE are addressed to it.
    std::string senderId = "sender-0";
};

// Binds the port before the accept thread starts, so a port that cannot be bound throws to the
// caller, and port_ is final once construction is done.
CastReceiver::CastReceiver(CastReceiverConfig config) : config_(std::move(config))
{
    // A write to a connection the sender has already left fails with EPIPE instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);
    if (config_.deviceId.empty()) config_.deviceId = sha1Hex("receiver-" + std::to_string(config_.number)).substr(0, 32);
    if (config_.friendlyName.empty()) config_.friendlyName = "Test Receiver " + std::to_string(config_.number);
    TlsIdentity::Options options;
    // Uses the friendly name, so the default above has to be filled in first.
    options.commonName = config_.friendlyName;
    identity_ = TlsIdentity::generate(options);

    auto server = std::make_shared<Poco::Net::ServerSocket>();
    // Address reuse lets a fixed port be bound again while old connections to it linger in
    // TIME_WAIT.
    server->bind(Poco::Net::SocketAddress(config_.address, config_.port), true, false);
    server->listen(16);
    // Read back from the socket because a configured port of 0 lets the system choose one.
    port_ = server->address().port();
    acceptor_ = std::thread([this, server] {
        try {
            while (!stopping_) {
                // The 50 ms limit is what lets the loop notice stopping_ when nobody connects.
                if (!server->poll(Poco::Timespan(0, 50000), Poco::Net::Socket::SELECT_READ)) continue;
                Poco::Net::StreamSocket accepted = server->acceptConnection();
                // The TCP connection already exists at this point, so the sender sees it close
                // before the TLS handshake rather than a refused connect.
                if (mode(Mode::RefuseConnections)) {
                    try {
                        accepted.close();
                    } catch (const std::exception&) {
                    }
                    logEvent("connection refused");
                    continue;
                }
                auto connection = std::make_shared<Connection>();
                connection->plain = accepted;
                std::lock_guard<std::mutex> lock(mutex_);
                // Checked under the same mutex that dropConnections takes to copy the list. A
                // connection is therefore either listed in time for stop to drop it or never gets
                // a thread.
                if (stopping_) break;
                connection->id = nextConnection_++;
                connections_.push_back(connection);
                threads_.emplace_back([this, connection] { serve(connection); });
            }
        } catch (const std::exception& e) {
            logEvent(std::string("listener failed: ") + e.what());
        }
        server->close();
    });
}

CastReceiver::~CastReceiver() { stop(); }

std::string CastReceiver::instanceName() const { return "Test-Receiver-" + std::to_string(config_.number); }

net::DnsSdAnnouncement CastReceiver::announcement() const
{
    net::DnsSdAnnouncement a;
    a.name = instanceName();
    a.type = PC::castServiceType;
    a.domain = net::kDnsSdLocalDomain;
    a.hostName = config_.address;
    a.port = port_;
    // Only an IPv6 literal contains a colon, so this tells the families apart without parsing the
    // address.
    const bool ipv6 = config_.address.find(':') != std::string::npos;
    a.addresses.push_back({ipv6 ? net::ServiceAddress::Family::IPv6 : net::ServiceAddress::Family::IPv4, config_.address});
    a.txt = net::txtRecordWithStrings({{"id", config_.deviceId}, {"fn", config_.friendlyName}, {"md", config_.modelName}});
    return a;
}

// Withdraws first, so a repeated call replaces the publication and does not leave the earlier one
// behind.
void CastReceiver::announce()
{
    withdraw();
    auto registry = net::DnsSd::inProcess();
    const auto id = registry->publish(announcement());
    std::lock_guard<std::mutex> lock(mutex_);
    registry_ = registry;
    publication_ = id;
}

// Swapping the registry and id out under the lock means that of two overlapping calls only one
// unpublishes. With nothing published it does nothing.
void CastReceiver::withdraw()
{
    std::shared_ptr<net::InProcessDnsSd> registry;
    net::InProcessDnsSd::PublicationId id = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        registry.swap(registry_);
        std::swap(id, publication_);
    }
    if (registry && id) registry->unpublish(id);
}

TlsIdentity CastReceiver::identity() const { return lockedCopy(mutex_, identity_); }

void CastReceiver::setIdentity(TlsIdentity identity) { setLocked(mutex_, identity_, std::move(identity)); }

void CastReceiver::setMode(Mode mode, bool on)
{
    std::lock_guard<std::mutex> lock(mutex_);
    modes_[mode] = on;
}

// A mode that was never set counts as off. It takes mutex_, so code already holding that lock must
// look into modes_ directly.
bool CastReceiver::mode(Mode mode) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = modes_.find(mode);
    return it != modes_.end() && it->second;
}

// Creates the gate on first use, so the test and the receiver may ask for it in either order. The
// map holds pointers and no entry is removed here, so the reference stays good as other gates are
// added.
Gate& CastReceiver::gate(const std::string& name)
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto& slot = gates_[name];
    if (!slot) slot = std::make_unique<Gate>();
    return *slot;
}

// --- connections ----------------------------------------------------------------------------

void CastReceiver::serve(std::shared_ptr<Connection> connection)
{
    try {
        // Built anew for each connection, so an identity set later applies to the connections
        // served after it.
        Poco::Net::Context::Ptr context = identity().makeServerContext();
        {
            std::lock_guard<std::mutex> io(connection->io);
            // Bounds the handshake: a peer that connects and then says nothing would otherwise
            // hold this thread and the io lock for good.
            connection->plain.setReceiveTimeout(Poco::Timespan(2, 0));
            connection->secure = std::make_unique<Poco::Net::SecureStreamSocket>(
                Poco::Net::SecureStreamSocket::attach(connection->plain, context));
            connection->secure->completeHandshake();
            // From here on a read is a short poll. It holds io, so its timeout is also roughly how
            // long a writer on another thread may have to wait.
            connection->secure->setReceiveTimeout(Poco::Timespan(0, 50000));
        }
        std::string buffer;
        double lastPing = monotonicNow();
        std::vector<char> piece(16 * 1024);
        while (!stopping_ && !connection->closed) {
            // The first PING is due five seconds after the handshake, since lastPing starts at
            // that moment. It goes out from this loop, so it can be late by one poll or by the
            // handling of a message.
            if (!mode(Mode::NoHeartbeat) && monotonicNow() - lastPing >= 5.0) {
                lastPing = monotonicNow();
                std::string sender;
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    sender = connection->senderId;
                }
                Json::Value ping;
                ping["type"] = "PING";
                send(*connection, castns::kHeartbeat, "receiver-0", sender, ping);
            }
            int n = 0;
            {
                std::lock_guard<std::mutex> io(connection->io);
                if (connection->closed) break;
                try {
                    n = connection->secure->receiveBytes(piece.data(), int(piece.size()));
                    // Zero means the sender has closed its side. A timeout is turned into -1
                    // below, so that an idle connection goes round the loop again and does not end
                    // here.
                    if (n <= 0) break;
                } catch (const Poco::TimeoutException&) {
                    n = -1;
                }
            }
            if (n < 0) continue;
            buffer.append(piece.data(), size_t(n));
            bool fault = false;
            // One read may bring several frames or part of one, so whole frames are taken off the
            // front and the rest waits for more bytes. A header of 00 00 01 2C announces 300
            // bytes, and the frame is cut only once 304 are buffered.
            while (buffer.size() >= 4) {
                const uint32_t length = (uint32_t(uint8_t(buffer[0])) << 24) | (uint32_t(uint8_t(buffer[1])) << 16) |
                                        (uint32_t(uint8_t(buffer[2])) << 8) | uint32_t(uint8_t(buffer[3]));
                // Tested before waiting for the body, so an absurd length cannot make the buffer
                // grow. The stream cannot be followed past such a frame, so the connection ends.
                if (length > castcodec::kMaxMessage) {
                    logEvent("frame too long: " + std::to_string(length));
                    fault = true;
                    break;
                }
                if (buffer.size() < 4 + size_t(length)) break;
                auto frame = castcodec::decode(std::string_view(buffer).substr(4, length));
                buffer.erase(0, 4 + size_t(length));
                if (!frame) {
                    logEvent("undecodable message");
                    // The length was sound even if the message was not, so the next frame still
                    // starts in the right place and the connection goes on.
                    continue;
                }
                if (mode(Mode::DropOnNextMessage)) {
                    // Works once: the mode is cleared so that the sender's next connection is
                    // served normally. The message that triggered it never reaches handle and so
                    // is missing from the log.
                    setMode(Mode::DropOnNextMessage, false);
                    logEvent("dropped the connection");
                    fault = true;
                    break;
                }
                handle(*connection, *frame);
            }
            if (fault) break;
        }
    } catch (const std::exception& e) {
        logEvent(std::string("connection ended: ") + e.what());
    }
    {
        // Reached after a normal end and after an exception alike. Holding io keeps other threads
        // from writing while the socket is taken apart; once they get the lock they find closed
        // set.
        std::lock_guard<std::mutex> io(connection->io);
        connection->closed = true;
        try {
            connection->plain.shutdown();
        } catch (const std::exception&) {
        }
        // The TLS layer goes while its descriptor is still this connection's: freed later, its goodbye
        // would be written to whatever connection the kernel has handed that number to by then (a
        // later sender's handshake then fails with "unexpected message"). After the shutdown above
        // that goodbye reaches nobody.
        connection->secure.reset();
        try {
            connection->plain.close();
        } catch (const std::exception&) {
        }
    }
    bool stopApp = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        connections_.erase(std::remove(connections_.begin(), connections_.end(), connection), connections_.end());
        // With this mode on, the end of any one connection stops the application, even if others
        // remain. If dropConnections has already stopped it, session_ is empty and nothing happens
        // twice.
        stopApp = modes_[Mode::AppStopsOnDisconnect] && session_ && !stopping_;
    }
    logEvent("connection closed");
    // Called with no lock held, since it takes mutex_ itself and then sends.
    if (stopApp) stopApplication();
}

// Returns a copy so that callers can loop and send without holding mutex_. The connections in it
// may close meanwhile, which send checks for.
std::vector<std::shared_ptr<CastReceiver::Connection>> CastReceiver::connections() const
{
    return lockedCopy(mutex_, connections_);
}

size_t CastReceiver::openConnections() const { return connections().size(); }

// May be called from any thread, but not with mutex_ held, because logMessage takes it. Sending to
// a closed connection does nothing, and a failed write only marks the connection closed, leaving
// its serve loop to clean up. The log thus holds only messages that were written without an error.
void CastReceiver::send(Connection& connection, const std::string& ns, const std::string& source,
                        const std::string& destination, const Json::Value& payload)
{
    CastFrame frame;
    frame.sourceId = source;
    frame.destinationId = destination;
    frame.ns = ns;
    frame.payloadUtf8 = compact(payload);
    const std::string bytes = castcodec::framed(frame);
    {
        std::lock_guard<std::mutex> io(connection.io);
        if (connection.closed || !connection.secure) return;
        try {
            connection.secure->sendBytes(bytes.data(), int(bytes.size()));
        } catch (const std::exception&) {
            connection.closed = true;
            return;
        }
    }
    logMessage(connection, false, frame, payload);
}

// Only shuts the sockets down. Each serve thread removes its own connection from the list
// afterwards, so openConnections may still count them for a moment.
void CastReceiver::dropConnections()
{
    const auto dropped = connections();
    for (auto& connection : dropped) {
        std::lock_guard<std::mutex> io(connection->io);
        connection->closed = true;
        try {
            connection->plain.shutdown();
        } catch (const std::exception&) {
        }
    }
    // Where the application ends with its sender's connection, it has ended by the time the sender can
    // come back: left to the dropped connection's own thread, a reconnection on a busy machine could
    // find it still running and rejoin it.
    bool stopApp = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopApp = !dropped.empty() && modes_[Mode::AppStopsOnDisconnect] && session_ && !stopping_;
    }
    if (stopApp) stopApplication();
}

// Writes the bytes as given, without adding a length or a log entry, so a test can send broken or
// partial frames to every open connection.
void CastReceiver::sendRaw(const std::string& bytes)
{
    for (auto& connection : connections()) {
        std::lock_guard<std::mutex> io(connection->io);
        if (connection->closed || !connection->secure) continue;
        try {
            connection->secure->sendBytes(bytes.data(), int(bytes.size()));
        } catch (const std::exception&) {
            connection->closed = true;
        }
    }
}

// --- messages ---------------------------------------------------------------------------------

void CastReceiver::handle(Connection& connection, const CastFrame& frame)
{
    std::optional<Json::Value> message = parse(frame.payloadUtf8);
    logMessage(connection, true, frame, message ? *message : Json::Value());
    if (frame.ns == castns::kDeviceAuth) return;  // not reproduced: no answer
    // The object test must come before the lookup, because jsoncpp throws when a member is asked
    // of an array or a string. The handlers below rely on type being a string.
    if (!message || !message->isObject() || !(*message)["type"].isString()) {
        logEvent("malformed payload on " + frame.ns);
        return;
    }
    const std::string type = (*message)["type"].asString();
    if (frame.ns == castns::kConnection) {
        // Each connection keeps its own set of opened destinations. handleMedia and the broadcasts
        // consult it, so a sender that has not sent CONNECT to the transport neither controls
        // media nor hears of it.
        std::lock_guard<std::mutex> lock(mutex_);
        connection.senderId = frame.sourceId;
        if (type == "CONNECT") connection.targets.insert(frame.destinationId);
        if (type == "CLOSE") connection.targets.erase(frame.destinationId);
        return;
    }
    if (frame.ns == castns::kHeartbeat) {
        if (type == "PING" && !mode(Mode::NoHeartbeat)) {
            Json::Value pong;
            pong["type"] = "PONG";
            // Source and destination change places, so the answer comes from the very id the
            // sender addressed.
            send(connection, castns::kHeartbeat, frame.destinationId, frame.sourceId, pong);
        }
        return;
    }
    if (frame.ns == castns::kReceiver) {
        handleReceiver(connection, frame, *message);
        return;
    }
    if (frame.ns == castns::kMedia) {
        handleMedia(connection, frame, *message);
        return;
    }
    logEvent("unknown namespace " + frame.ns);
}

// The caller must hold mutex_; it is not taken here, since the handlers build their answer in the
// same locked step as the change it reports.
Json::Value CastReceiver::receiverStatus(int64_t requestId) const
{
    Json::Value m;
    m["type"] = "RECEIVER_STATUS";
    m["requestId"] = Json::Int64(requestId);
    Json::Value status(Json::objectValue);
    Json::Value apps(Json::arrayValue);
    // session_ and transport_ are set and cleared together under the lock, so testing one is
    // enough to read both.
    if (session_) {
        Json::Value app;
        app["appId"] = PC::castReceiverApplicationId;
        app["displayName"] = "Test App";
        app["sessionId"] = *session_;
        app["transportId"] = *transport_;
        app["statusText"] = "";
        app["isIdleScreen"] = false;
        Json::Value ns;
        ns["name"] = castns::kMedia;
        app["namespaces"].append(ns);
        apps.append(app);
    }
    status["applications"] = apps;
    status["volume"]["level"] = volume_;
    status["volume"]["muted"] = muted_;
    m["status"] = status;
    return m;
}

// Changes the state and builds the answer in one locked step, then sends. Senders attached to an
// application that has just ended get their CLOSE before the requester gets its answer.
void CastReceiver::handleReceiver(Connection& connection, const CastFrame& frame, const Json::Value& message)
{
    const std::string type = message["type"].asString();
    const int64_t requestId = requestIdOf(message);
    Json::Value answer;
    std::optional<std::string> closedTransport;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (type == "LAUNCH") {
            const bool known = message["appId"].isString() && message["appId"].asString() == PC::castReceiverApplicationId;
            if (!known || modes_[Mode::LaunchError]) {
                answer["type"] = "LAUNCH_ERROR";
                answer["reason"] = "NOT_FOUND";
                answer["requestId"] = Json::Int64(requestId);
            } else {
                // A launch replaces a running application: its transport is remembered for the
                // CLOSE messages, and the counter gives new ids, S-2 and T-2 after S-1 and T-1.
                // Without a running application this stays empty and no CLOSE is sent.
                closedTransport = transport_;
                ++sessionCounter_;
                session_ = "S-" + std::to_string(sessionCounter_);
                transport_ = "T-" + std::to_string(sessionCounter_);
                media_.reset();
                answer = receiverStatus(requestId);
            }
        } else if (type == "GET_STATUS") {
            answer = receiverStatus(requestId);
        } else if (type == "SET_VOLUME") {
            const Json::Value& volume = message["volume"];
            if (volume.isObject() && volume["level"].isNumeric())
                volume_ = std::clamp(volume["level"].asDouble(), 0.0, 1.0);
            if (volume.isObject() && volume["muted"].isBool()) muted_ = volume["muted"].asBool();
            answer = receiverStatus(requestId);
        } else if (type == "STOP") {
            // A STOP without a session id ends whatever runs. One naming another session changes
            // nothing, and the status in the answer still shows the application.
            if (session_ && (!message["sessionId"].isString() || message["sessionId"].asString() == *session_)) {
                closedTransport = transport_;
                session_.reset();
                transport_.reset();
                media_.reset();
            }
            answer = receiverStatus(requestId);
        } else {
            answer["type"] = "INVALID_REQUEST";
            answer["reason"] = "INVALID_COMMAND";
            answer["requestId"] = Json::Int64(requestId);
        }
    }
    if (closedTransport) {
        Json::Value close;
        close["type"] = "CLOSE";
        for (auto& other : connections()) {
            bool had;
            std::string sender;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                // Erasing and testing in one step means each connection is told at most once, and
                // only if it had opened this transport.
                had = other->targets.erase(*closedTransport) > 0;
                sender = other->senderId;
            }
            if (had) send(*other, castns::kConnection, *closedTransport, sender, close);
        }
    }
    send(connection, castns::kReceiver, "receiver-0", frame.sourceId, answer);
}

// The caller must hold mutex_. The status list is empty when nothing is loaded or when
// NoMediaStatus is on.
Json::Value CastReceiver::mediaStatus(int64_t requestId) const
{
    Json::Value m;
    m["type"] = "MEDIA_STATUS";
    m["requestId"] = Json::Int64(requestId);
    Json::Value list(Json::arrayValue);
    // Reads modes_ directly, since mode() would lock mutex_ a second time and deadlock.
    auto modeOn = [&](Mode mode) {
        auto it = modes_.find(mode);
        return it != modes_.end() && it->second;
    };
    if (media_ && !modeOn(Mode::NoMediaStatus)) {
        Json::Value s;
        // Only the reported id is shifted: session 3 shows as 1003, while commands are still
        // checked against 3.
        s["mediaSessionId"] = Json::Int64(modeOn(Mode::OtherSession) ? media_->id + 1000 : media_->id);
        s["playbackRate"] = 1;
        s["playerState"] = media_->state;
        // A PLAY after a STOP leaves the old reason stored, so it is reported only while the state
        // is IDLE.
        if (media_->state == "IDLE" && !media_->idleReason.empty()) s["idleReason"] = media_->idleReason;
        s["currentTime"] = media_->time;
        s["supportedMediaCommands"] = 15;
        s["volume"]["level"] = volume_;
        s["volume"]["muted"] = muted_;
        s["activeTrackIds"] = media_->activeTrackIds;
        s["media"] = media_->media;
        list.append(s);
    }
    m["status"] = list;
    return m;
}

// Serves a message only if it names the current transport and its connection has opened that
// transport; others are noted as an event and get no answer.
void CastReceiver::handleMedia(Connection& connection, const CastFrame& frame, const Json::Value& message)
{
    const std::string type = message["type"].asString();
    const int64_t requestId = requestIdOf(message);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!transport_ || frame.destinationId != *transport_ || !connection.targets.count(*transport_)) {
            // Appended directly because logEvent would take the mutex held here.
            events_.push_back("media message outside a connected session: " + type);
            return;
        }
    }
    // Handled outside the lock, since loading can wait at a gate and fetches over the network.
    if (type == "LOAD") {
        load(connection, frame, message, requestId);
        return;
    }
    Json::Value answer;
    bool broadcastAfter = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (type == "GET_STATUS") {
            answer = mediaStatus(requestId);
        } else if (type == "PLAY" || type == "PAUSE" || type == "SEEK" || type == "STOP" || type == "EDIT_TRACKS_INFO") {
            const Json::Value& id = message["mediaSessionId"];
            if (!media_ || !id.isIntegral() || id.asInt64() != media_->id) {
                answer["type"] = "INVALID_REQUEST";
                answer["reason"] = "INVALID_MEDIA_SESSION_ID";
                answer["requestId"] = Json::Int64(requestId);
            } else {
                if (type == "PLAY") media_->state = "PLAYING";
                if (type == "PAUSE") media_->state = "PAUSED";
                if (type == "SEEK" && message["currentTime"].isNumeric()) {
                    // Kept within the media: with a duration of 120, a seek to 500 lands on 120
                    // and one to -3 on 0. A duration of 0 means the length is not known, so there
                    // is no upper bound.
                    media_->time = std::max(0.0, message["currentTime"].asDouble());
                    if (media_->duration > 0) media_->time = std::min(media_->time, media_->duration);
                }
                if (type == "STOP") {
                    // The media session is kept, so the answer can still report it as IDLE with
                    // its reason and later commands can still name it.
                    media_->state = "IDLE";
                    media_->idleReason = "CANCELLED";
                }
                if (type == "EDIT_TRACKS_INFO") {
                    if (message["activeTrackIds"].isArray()) media_->activeTrackIds = message["activeTrackIds"];
                    if (message.isMember("textTrackStyle")) media_->textTrackStyle = message["textTrackStyle"];
                }
                answer = mediaStatus(requestId);
                broadcastAfter = type != "EDIT_TRACKS_INFO";
            }
        } else {
            answer["type"] = "INVALID_REQUEST";
            answer["reason"] = "INVALID_COMMAND";
            answer["requestId"] = Json::Int64(requestId);
        }
    }
    send(connection, castns::kMedia, frame.destinationId, frame.sourceId, answer);
    (void)broadcastAfter;
}

// Fetches as a device would and reports whether the server answered with a 2xx status. Every
// outcome is written to the events, and an exception counts as a failure rather than ending the
// connection.
bool CastReceiver::fetch(const std::string& url, bool withHead)
{
    try {
        Poco::URI uri(url);
        if (uri.getScheme() != "http") {
            logEvent("fetch refused " + url);
            return false;
        }
        Poco::Net::HTTPClientSession session(uri.getHost(), uri.getPort());
        session.setTimeout(Poco::Timespan(5, 0));
        std::string target = uri.getPathAndQuery();
        if (target.empty()) target = "/";
        if (withHead) {
            Poco::Net::HTTPRequest head(Poco::Net::HTTPRequest::HTTP_HEAD, target, Poco::Net::HTTPMessage::HTTP_1_1);
            session.sendRequest(head);
            Poco::Net::HTTPResponse response;
            std::istream& body = session.receiveResponse(response);
            body.ignore(1 << 16);
            logEvent("fetch HEAD " + url + " " + std::to_string(int(response.getStatus())));
            if (int(response.getStatus()) / 100 != 2) return false;
        }
        Poco::Net::HTTPRequest get(Poco::Net::HTTPRequest::HTTP_GET, target, Poco::Net::HTTPMessage::HTTP_1_1);
        // Asks for the first 1024 bytes only, enough to prove the media can be read. Both 206 and
        // a plain 200 pass the test below.
        if (withHead) get.set("Range", "bytes=0-1023");
        session.sendRequest(get);
        Poco::Net::HTTPResponse response;
        std::istream& body = session.receiveResponse(response);
        std::string bytes(64 * 1024, '\0');
        body.read(bytes.data(), std::streamsize(bytes.size()));
        // A short body sets the stream's fail state, so the count and not the stream tells how
        // much arrived. At most 64 KiB is read, and the count is only logged.
        const size_t got = size_t(body.gcount());
        logEvent("fetch GET " + url + " " + std::to_string(int(response.getStatus())) + " " + std::to_string(got));
        return int(response.getStatus()) / 100 == 2;
    } catch (const std::exception& e) {
        logEvent("fetch failed " + url + ": " + e.what());
        return false;
    }
}

// Checks and fetches everything first and touches media_ only once all of it has succeeded, so a
// failed load leaves the current media playing. Runs without mutex_ until the state changes.
void CastReceiver::load(Connection& connection, const CastFrame& frame, const Json::Value& message, int64_t requestId)
{
    auto failed = [&] {
        Json::Value answer;
        answer["type"] = "LOAD_FAILED";
        answer["requestId"] = Json::Int64(requestId);
        send(connection, castns::kMedia, frame.destinationId, frame.sourceId, answer);
    };
    if (mode(Mode::LoadFailed)) return failed();
    // Holds the load until the test lets it through. If pass reports false, the load ends with no
    // answer at all.
    if (mode(Mode::SlowLoad) && !gate("load").pass()) return;
    const Json::Value& media = message["media"];
    if (!media.isObject() || !media["contentId"].isString()) return failed();
    if (!fetch(media["contentId"].asString(), true)) return failed();
    if (media["tracks"].isArray()) {
        for (const Json::Value& track : media["tracks"]) {
            // Tracks without a string address are passed over, but one that cannot be fetched
            // fails the whole load.
            if (track.isObject() && track["trackContentId"].isString() && !fetch(track["trackContentId"].asString(), false))
                return failed();
        }
    }
    bool interrupted = false;
    Json::Value answer;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (media_ && media_->state != "IDLE") {
            media_->state = "IDLE";
            media_->idleReason = "INTERRUPTED";
            interrupted = true;
        }
    }
    // Sent before the new session takes the place of the old one, so connected senders see the old
    // id end with INTERRUPTED. media_ still holds the old session here.
    if (interrupted) broadcastMediaStatus();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        MediaSession next;
        next.id = nextMediaSession_++;
        // Playback starts unless the sender explicitly says false.
        const bool autoplay = !message["autoplay"].isBool() || message["autoplay"].asBool();
        next.state = autoplay ? "PLAYING" : "PAUSED";
        next.time = message["currentTime"].isNumeric() ? std::max(0.0, message["currentTime"].asDouble()) : 0.0;
        next.duration = media["duration"].isNumeric() ? media["duration"].asDouble() : 0.0;
        next.media = media;
        if (message["activeTrackIds"].isArray()) next.activeTrackIds = message["activeTrackIds"];
        media_ = next;
        answer = mediaStatus(requestId);
    }
    send(connection, castns::kMedia, frame.destinationId, frame.sourceId, answer);
}

// Takes one snapshot and sends it, with request id 0, to the connections that have opened the
// transport. Must be called without mutex_.
void CastReceiver::broadcastMediaStatus()
{
    Json::Value status;
    std::string transport;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!transport_) return;
        transport = *transport_;
        status = mediaStatus(0);
    }
    for (auto& connection : connections()) {
        bool connected;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            connected = connection->targets.count(transport) > 0;
        }
        if (connected) send(*connection, castns::kMedia, transport, "*", status);
    }
}

// Goes to every open connection, attached to the application or not, unlike the media status.
void CastReceiver::broadcastReceiverStatus()
{
    Json::Value status;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        status = receiverStatus(0);
    }
    for (auto& connection : connections()) send(*connection, castns::kReceiver, "receiver-0", "*", status);
}

void CastReceiver::setReceiverVolume(double level)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        volume_ = level;
    }
    broadcastReceiverStatus();
}

// Clears the state first, then sends CLOSE to those attached, then the status without an
// application. If two threads call it, the swap gives the transport to one of them, so CLOSE goes
// out once.
void CastReceiver::stopApplication()
{
    std::optional<std::string> transport;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        transport.swap(transport_);
        session_.reset();
        media_.reset();
    }
    if (transport) {
        Json::Value close;
        close["type"] = "CLOSE";
        for (auto& connection : connections()) {
            bool had;
            std::string sender;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                had = connection->targets.erase(*transport) > 0;
                sender = connection->senderId;
            }
            if (had) send(*connection, castns::kConnection, *transport, sender, close);
        }
    }
    broadcastReceiverStatus();
}

// Moves the playing media on without waiting, in steps that end on whole seconds, so senders get a
// status for each second passed. From 3.4, two seconds go to 4.0 and 5.0, each broadcast, then to
// 5.4 without one. With a duration of 5.2 the last step stops at 5.2 and reports FINISHED.
void CastReceiver::advance(double seconds)
{
    while (seconds > 0) {
        bool broadcast = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Looked at again on every step, since a sender may pause or replace the media while
            // the lock is released for a broadcast.
            if (!media_ || media_->state != "PLAYING") return;
            // Up to the next whole second of the media (or the end).
            double step = std::min(seconds, std::floor(media_->time) + 1 - media_->time);
            // For a position so large that adding 1 is lost in rounding, the step would be 0 and
            // the loop would never end.
            if (step <= 0) step = std::min(seconds, 1.0);
            double next = media_->time + step;
            if (media_->duration > 0 && next >= media_->duration) {
                next = media_->duration;
                media_->state = "IDLE";
                media_->idleReason = "FINISHED";
                seconds = 0;
            } else {
                seconds -= step;
            }
            broadcast = std::floor(next) != std::floor(media_->time) || media_->state == "IDLE";
            media_->time = next;
        }
        if (broadcast) broadcastMediaStatus();
    }
}

// --- state ------------------------------------------------------------------------------------

std::optional<std::string> CastReceiver::sessionId() const { return lockedCopy(mutex_, session_); }

std::optional<std::string> CastReceiver::transportId() const { return lockedCopy(mutex_, transport_); }

// Gives 0 when nothing is loaded; the accessors below likewise answer with an empty value.
int64_t CastReceiver::mediaSessionId() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return media_ ? media_->id : 0;
}

std::string CastReceiver::playerState() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return media_ ? media_->state : std::string();
}

double CastReceiver::currentTime() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return media_ ? media_->time : 0.0;
}

double CastReceiver::volume() const { return lockedCopy(mutex_, volume_); }

bool CastReceiver::muted() const { return lockedCopy(mutex_, muted_); }

Json::Value CastReceiver::loadedMedia() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return media_ ? media_->media : Json::Value();
}

Json::Value CastReceiver::activeTrackIds() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return media_ ? media_->activeTrackIds : Json::Value();
}

Json::Value CastReceiver::textTrackStyle() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return media_ ? media_->textTrackStyle : Json::Value();
}

// Takes mutex_, so it must not be called by code that already holds it.
void CastReceiver::logEvent(std::string event)
{
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(std::move(event));
}

// Times come from the steady clock, so they serve to compare entries with one another and not as a
// time of day. A payload without a string type leaves the entry's type unset.
void CastReceiver::logMessage(const Connection& connection, bool incoming, const CastFrame& frame,
                              const Json::Value& payload)
{
    CastLogEntry entry;
    entry.time = monotonicNow();
    entry.incoming = incoming;
    entry.connection = connection.id;
    entry.ns = frame.ns;
    entry.source = frame.sourceId;
    entry.destination = frame.destinationId;
    if (payload.isObject() && payload["type"].isString()) entry.type = payload["type"].asString();
    entry.payload = payload;
    std::lock_guard<std::mutex> lock(mutex_);
    log_.push_back(std::move(entry));
}

std::vector<CastLogEntry> CastReceiver::messages() const { return lockedCopy(mutex_, log_); }

// Filters a copy of the log, so messages arriving during the call are not included. Only incoming
// entries count, which keeps the receiver's own PING apart from a sender's.
std::vector<CastLogEntry> CastReceiver::received(const std::string& type) const
{
    std::vector<CastLogEntry> out;
    for (auto& entry : messages())
        if (entry.incoming && entry.type == type) out.push_back(entry);
    return out;
}

size_t CastReceiver::receivedCount(const std::string& type) const { return received(type).size(); }

std::vector<std::string> CastReceiver::events() const { return lockedCopy(mutex_, events_); }

// Searching backwards from position 0 can match only at the start, so this tests for a prefix:
// "fetch GET" finds any GET whatever its address and status.
bool CastReceiver::hasEvent(const std::string& prefix) const
{
    for (auto& event : events())
        if (event.rfind(prefix, 0) == 0) return true;
    return false;
}

size_t CastReceiver::eventCount(const std::string& prefix) const
{
    size_t n = 0;
    for (auto& event : events())
        if (event.rfind(prefix, 0) == 0) ++n;
    return n;
}

// Only the first call does the work; a later one returns at once, even if the first is still busy.
// It joins the receiver's threads, so it must not be called from one of them.
void CastReceiver::stop()
{
    if (stopping_.exchange(true)) return;
    withdraw();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Done before the joins, so that a load held at a gate does not keep its thread waiting.
        for (auto& [name, gate] : gates_) gate->tearDown();
    }
    dropConnections();
    // Once the acceptor has ended no thread can be added, so the list taken below is complete.
    if (acceptor_.joinable()) acceptor_.join();
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        threads.swap(threads_);
    }
    // Joined without mutex_, which the serving threads need in order to finish.
    for (auto& t : threads)
        if (t.joinable()) t.join();
}

}  // namespace peers
