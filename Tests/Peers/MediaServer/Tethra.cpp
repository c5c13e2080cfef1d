/*
 * Runs the peer's side of the WebSocket message sessions. The thread handling an upgrade request
 * stays in serve() for the session's whole life, and each turn of its loop runs queued actions,
 * polls the services, sends a due PING, then reads what the client sent. The public send and
 * misbehave calls, made from other threads, touch no socket: they queue an action on every open
 * session through broadcast(). So the socket and both zlib streams of a session are used by its
 * own thread alone, and blocks go out in the order they were compressed. Logs, options and
 * services are shared between sessions under mutex_.
 */
#include "Tests/Peers/MediaServer/Tethra.h"

#include "Tests/Peers/MediaServer/Locked.h"

#include "Tests/Peers/MediaServer/RawStream.h"

#include <Poco/Buffer.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/WebSocket.h>
#include <Poco/UUIDGenerator.h>

#include <json/json.h>
#include <zlib.h>

#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <chrono>

namespace peers {

namespace {

using WS = Poco::Net::WebSocket;

constexpr char kGreeting[] = "Tethra 1.0;";
constexpr char kHello[] = "urn:tethra-internal:hello";
constexpr char kBye[] = "urn:tethra-internal:bye";
// The most frames a session reads in one turn before its services run again, so that a flood of
// messages never holds back what the services send.
constexpr int kMaxFramesPerTurn = 256;

std::string compact(const Json::Value& value)
{
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    builder["emitUTF8"] = true;
    return Json::writeString(builder, value);
}

// Lengths and counts travel as four bytes, lowest first: 300 (0x12c) becomes 2c 01 00 00.
std::string u32(uint32_t v)
{
    return std::string{char(v & 0xff), char((v >> 8) & 0xff), char((v >> 16) & 0xff), char((v >> 24) & 0xff)};
}

// The caller must have checked that four bytes exist from `at` on. Each char passes through
// uint8_t first, because a negative char would otherwise sign-extend and set all the higher bits.
uint32_t readU32(const std::string& s, size_t at)
{
    return uint32_t(uint8_t(s[at])) | uint32_t(uint8_t(s[at + 1])) << 8 | uint32_t(uint8_t(s[at + 2])) << 16 |
           uint32_t(uint8_t(s[at + 3])) << 24;
}

std::string newId()
{
    // Poco writes the UUID in lower case. The lambda takes unsigned char because std::toupper is
    // undefined for negative values.
    std::string id = Poco::UUIDGenerator::defaultGenerator().createRandom().toString();
    std::transform(id.begin(), id.end(), id.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    return id;
}

// The inflated content of a block: id, namespace and payload, each after its length.
std::string content(const std::string& id, const std::string& ns, const std::string& payload, int payloadLengthDelta = 0)
{
    // The delta changes only the written length, never the payload: a 7-byte payload with delta -1
    // is announced as 6 bytes, yet all 7 follow. The sum is made in int64_t so that a negative
    // delta is applied before the narrowing to 32 bits.
    return u32(uint32_t(id.size())) + id + u32(uint32_t(ns.size())) + ns +
           u32(uint32_t(int64_t(payload.size()) + payloadLengthDelta)) + payload;
}

}  // namespace

// The state of one connection. `mutex` guards only `actions`, the one member other threads touch;
// the rest belongs to the session's thread. zlib's internal state points back at its z_stream, so
// a session must stay where it was built, which the shared_ptr holding it ensures.
struct TethraSession {
    explicit TethraSession(WS socket) : ws(std::move(socket)) {}
    ~TethraSession()
    {
        // Only a stream whose init succeeded has memory to release, hence the two flags.
        if (deflaterReady) deflateEnd(&deflater);
        if (inflaterReady) inflateEnd(&inflater);
    }

    WS ws;
    size_t index = 0;
    TethraControl::Options options;
    ServerInfo info;
    z_stream deflater{};
    z_stream inflater{};
    bool deflaterReady = false;
    bool inflaterReady = false;
    bool helloSent = false;
    bool closeSent = false;
    std::mutex mutex;
    std::deque<std::function<bool(TethraSession&)>> actions;

    // Also restarts a running stream: the old state is freed first, then a zeroed z_stream makes
    // zlib use its default allocators. The compression history is gone afterwards, so the next
    // block begins with a new zlib header and refers to nothing sent before.
    bool startDeflater()
    {
        if (deflaterReady) deflateEnd(&deflater);
        deflater = z_stream{};
        deflaterReady = deflateInit2(&deflater, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) == Z_OK;
        return deflaterReady;
    }

    // The next block of this session's sending stream: the whole content, sync-flushed.
    std::string deflateBlock(const std::string& text)
    {
        if (!deflaterReady && !startDeflater()) return {};
        // The sync flush pushes out all pending output on a byte boundary but keeps the history
        // window, so a later block may refer back to earlier ones. The receiver therefore has to
        // inflate the blocks in order, without leaving one out.
        return deflateAll(deflater, text, Z_SYNC_FLUSH);
    }

    // One block of the client's stream; nothing on a zlib error.
    std::optional<std::string> inflateBlock(const std::string& block)
    {
        // Set up at the first block and kept for the session, since each block continues the
        // client's one stream.
        if (!inflaterReady) inflaterReady = inflateInit2(&inflater, 15) == Z_OK;
        if (!inflaterReady) return std::nullopt;
        std::string out;
        inflater.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(block.data()));
        inflater.avail_in = uInt(block.size());
        unsigned char buffer[16384];
        // Output is collected 16384 bytes at a time: 20000 bytes of content take one full buffer
        // and then 3616 bytes. When the content fills the last buffer exactly, the loop goes round
        // once more, and Z_BUF_ERROR then only means that nothing was left to do, so it ends the
        // loop without failing the block.
        do {
            inflater.next_out = buffer;
            inflater.avail_out = sizeof buffer;
            const int status = inflate(&inflater, Z_SYNC_FLUSH);
            if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) return std::nullopt;
            out.append(reinterpret_cast<char*>(buffer), sizeof buffer - inflater.avail_out);
            if (status != Z_OK) break;
        } while (inflater.avail_out == 0 || inflater.avail_in > 0);
        return out;
    }

    bool sendBinary(const std::string& bytes)
    {
        // A broken connection becomes false here, which the session loop takes as the end of the
        // session.
        try {
            ws.sendFrame(bytes.data(), int(bytes.size()), WS::FRAME_BINARY);
            return true;
        } catch (const std::exception&) {
            return false;
        }
    }

    // Layout: the kind byte, the block's length in bytes 1 to 4, the compressed block, then the
    // tail, which stays uncompressed.
    std::string frame(uint8_t kind, const std::string& block, const std::string& tail = {})
    {
        return std::string(1, char(kind)) + u32(uint32_t(block.size())) + block + tail;
    }

    // The default id is made anew at each call, so a message broadcast to several sessions has a
    // different id in each. An echo passes the client's own id instead.
    bool sendMessage(const std::string& ns, const std::string& payload,
                     const std::map<std::string, std::string>& attachments, const std::string& id = newId())
    {
        const std::string block = deflateBlock(content(id, ns, payload));
        if (attachments.empty()) return sendBinary(frame(1, block));
        // Attachments follow the block as a count, then name and data, each after its length. The
        // map sends them in name order.
        std::string tail = u32(uint32_t(attachments.size()));
        for (const auto& [name, data] : attachments) tail += u32(uint32_t(name.size())) + name + u32(uint32_t(data.size())) + data;
        return sendBinary(frame(2, block, tail));
    }

    bool sendHello()
    {
        Json::Value serverInfo(Json::objectValue);
        serverInfo["serverId"] = info.id;
        serverInfo["displayName"] = info.name;
        serverInfo["serverName"] = "test-host";
        serverInfo["version"] = info.version;
        Json::Value payload(Json::objectValue);
        payload["serverInfo"] = serverInfo;
        // Set before sending, so that a second hello from the client gets no further answer. The
        // helloTwice option calls this method directly and so is not held back by the flag.
        helloSent = true;
        return sendMessage(kHello, compact(payload), {});
    }
};

TethraControl::TethraControl(MediaServer& server) : StreamRoute(server)
{
    // Requests may arrive as soon as the route stands, so this comes last, when the options, logs
    // and services that serve() uses are already built.
    routeTo("/tethra", [this](Exchange& e) { serve(e); });
}

// Must run here and not in the base class: handlers still use the logs and services, which are
// destroyed before the base is. Sessions have no `wake` to notify, so each loop notices the end by
// asking ending() at the start of its turn.
TethraControl::~TethraControl() { endRoute(); }

// serve() copies the options when a request arrives, so sessions already open keep theirs.
void TethraControl::setOptions(Options options) { setLocked(mutex_, options_, options); }

// Returns once the action is queued, not once it is sent. Each session gets its own copy and runs
// it in its next turn. The locks are taken in the order mutex_, then the session's mutex; code
// that needs both must keep that order to avoid a deadlock.
void TethraControl::broadcast(Action action)
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& session : open_) {
        std::lock_guard<std::mutex> sessionLock(session->mutex);
        session->actions.push_back(action);
    }
}

void TethraControl::sendMessage(const std::string& ns, const std::string& payload,
                                const std::map<std::string, std::string>& attachments)
{
    broadcast([=](Session& s) { return s.sendMessage(ns, payload, attachments); });
}

void TethraControl::sendPing()
{
    // A PING is the single byte 3, with no length or block, so it leaves the compression stream
    // untouched.
    broadcast([](Session& s) { return s.sendBinary(std::string(1, '\x03')); });
}

void TethraControl::sendBye()
{
    broadcast([](Session& s) { return s.sendMessage(kBye, "", {}); });
}

// Text goes out as it stands, without kind byte or compression.
void TethraControl::sendText(const std::string& text)
{
    broadcast([text](Session& s) {
        try {
            s.ws.sendFrame(text.data(), int(text.size()), WS::FRAME_TEXT);
            return true;
        } catch (const std::exception&) {
            return false;
        }
    });
}

void TethraControl::sendRaw(const std::string& bytes)
{
    broadcast([bytes](Session& s) { return s.sendBinary(bytes); });
}

void TethraControl::sendTruncated()
{
    broadcast([](Session& s) {
        const std::string block = s.deflateBlock(content(newId(), kTethraEchoNamespace, "{}"));
        std::string f = s.frame(1, block);
        // Overwrites the length field, bytes 1 to 4, after the frame is built: a 30-byte block is
        // announced as 40. The block itself is a real part of the sending stream, so that stream
        // has moved on for the messages after it.
        f.replace(1, 4, u32(uint32_t(block.size() + 10)));
        return s.sendBinary(f);
    });
}

void TethraControl::sendPayloadLengthMismatch()
{
    broadcast([](Session& s) {
        // The payload is 7 bytes and is announced as 6, so one byte is left over once all three
        // fields are read.
        return s.sendBinary(s.frame(1, s.deflateBlock(content(newId(), kTethraEchoNamespace, "{\"a\":1}", -1))));
    });
}

void TethraControl::sendUnknownKind(const std::string& ns, const std::string& payload)
{
    broadcast([=](Session& s) { return s.sendBinary(s.frame(7, s.deflateBlock(content(newId(), ns, payload)), "junk")); });
}

void TethraControl::sendKind2WithoutCount()
{
    broadcast([](Session& s) { return s.sendBinary(s.frame(2, s.deflateBlock(content(newId(), kTethraEchoNamespace, "{}")))); });
}

void TethraControl::sendRestartedStream(const std::string& ns, const std::string& payload)
{
    // If the new stream can't be set up, nothing is sent and the session ends. Later messages
    // continue the new stream.
    broadcast([=](Session& s) { return s.startDeflater() && s.sendMessage(ns, payload, {}); });
}

void TethraControl::sendBadDeflate()
{
    // A stored block whose length and its complement disagree.
    broadcast([](Session& s) { return s.sendBinary(s.frame(1, std::string("\x00\x05\x00\x00\x00hello", 10))); });
}

void TethraControl::closeWebSocket()
{
    broadcast([](Session& s) {
        try {
            s.ws.shutdown(WS::WS_NORMAL_CLOSE, "");
            // Tells the read loop that the client's close frame is the answer to this one, so no
            // second close is sent.
            s.closeSent = true;
        } catch (const std::exception&) {
            return false;
        }
        return true;  // the client's answering close ends the session
    });
}

void TethraControl::dropTcp()
{
    broadcast([](Session& s) {
        ::shutdown(int(s.ws.impl()->sockfd()), SHUT_RDWR);
        // Returning false makes the loop stop at once instead of waiting for the socket to report
        // the end.
        return false;
    });
}

void TethraControl::addService(const std::string& ns, std::shared_ptr<TethraService> service)
{
    std::lock_guard<std::mutex> lock(mutex_);
    services_[ns] = std::move(service);
}

std::vector<TethraSessionLog> TethraControl::sessions() const { return lockedCopy(mutex_, logs_); }

size_t TethraControl::upgradeRequests() const { return lockedCopy(mutex_, upgradeRequests_); }

std::shared_ptr<TethraService> TethraControl::serviceFor(const std::string& ns) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = services_.find(ns);
    return it == services_.end() ? nullptr : it->second;
}

// The copied pointers let the caller poll without holding mutex_, so a slow service doesn't block
// other sessions, and a service replaced meanwhile lives until the turn is over.
std::vector<std::shared_ptr<TethraService>> TethraControl::servicesNow() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::shared_ptr<TethraService>> list;
    for (const auto& [ns, service] : services_) list.push_back(service);
    return list;
}

// The change runs with mutex_ held, so it must not call anything that takes that lock again.
void TethraControl::record(size_t index, const std::function<void(TethraSessionLog&)>& change)
{
    std::lock_guard<std::mutex> lock(mutex_);
    change(logs_[index]);
    changed_.notify_all();
}

// Parses one message, logs it, then answers it. False means a send failed and the session must
// end; a malformed message is only logged as not readable, and the session goes on.
bool TethraControl::handleFrame(Session& s, size_t index, const std::string& message, bool text)
{
    TethraFrame frame;
    frame.text = text;
    frame.raw = message;
    // Only the very first message can be the greeting. Anything else in its place is logged as a
    // frame, and from then on a greeting is logged as an ordinary frame too.
    const bool first = [&] {
        std::lock_guard<std::mutex> lock(mutex_);
        return !logs_[index].greeted && logs_[index].frames.empty();
    }();
    if (first && !text && message == kGreeting) {
        record(index, [](TethraSessionLog& log) { log.greeted = true; });
        return true;
    }
    const uint8_t kind = frame.kind();
    if (!text && (kind == 1 || kind == 2) && message.size() >= 5) {
        const uint32_t n = readU32(message, 1);
        // The size was found to be at least 5, so the subtraction can't wrap. A 20-byte message
        // can hold a block of at most 15 bytes.
        if (n <= message.size() - 5) {
            const std::string block = message.substr(5, n);
            frame.blockStart = block.substr(0, 2);
            if (auto inflated = s.inflateBlock(block)) {
                const std::string& c = *inflated;
                size_t at = 0;
                // Reads one field after its length. `at` never passes c.size(), so both
                // subtractions stay in range, and comparing `len` with what is left avoids an
                // overflow that `at + len` could have.
                auto next = [&](std::string& out) {
                    if (c.size() - at < 4) return false;
                    const uint32_t len = readU32(c, at);
                    at += 4;
                    if (len > c.size() - at) return false;
                    out = c.substr(at, len);
                    at += len;
                    return true;
                };
                // The && runs the reads in wire order and stops at the first failure. All the
                // content must be used up: id "A", namespace "b" and payload "{}" need exactly
                // 4+1+4+1+4+2 = 16 bytes.
                frame.readable = next(frame.id) && next(frame.ns) && next(frame.payload) && at == c.size();
                size_t tail = 5 + n;
                if (frame.readable && kind == 2 && message.size() - tail >= 4) {
                    uint32_t count = readU32(message, tail);
                    tail += 4;
                    // A count larger than what the message holds ends the loop at the first
                    // missing length or cut part, with readable cleared. Of two attachments with
                    // the same name, the later one is kept.
                    for (uint32_t i = 0; i < count && frame.readable; ++i) {
                        std::string parts[2];
                        for (auto& part : parts) {
                            if (message.size() - tail < 4) {
                                frame.readable = false;
                                break;
                            }
                            const uint32_t len = readU32(message, tail);
                            tail += 4;
                            if (len > message.size() - tail) {
                                frame.readable = false;
                                break;
                            }
                            part = message.substr(tail, len);
                            tail += len;
                        }
                        if (frame.readable) frame.attachments[parts[0]] = parts[1];
                    }
                }
            }
        }
    }
    // Logged before any answer goes out, so a test that has seen the reply will find the frame in
    // sessions().
    record(index, [&](TethraSessionLog& log) { log.frames.push_back(frame); });

    if (text) return true;
    // Kind 3 is the protocol's own PING inside a binary message, answered with the single byte 4;
    // WebSocket ping frames never get here.
    if (kind == 3) return !s.options.answerPings || s.sendBinary(std::string(1, '\x04'));
    if (!frame.readable) return true;
    // A repeated hello, or one with the hello option off, falls through to the service lookup like
    // any other namespace.
    if (frame.ns == kHello && !s.helloSent && s.options.hello) {
        if (s.options.appMessageBeforeHello &&
            !s.sendMessage(kTethraEchoNamespace, "{\"before\":\"hello\"}", {}))
            return false;
        if (!s.sendHello()) return false;
        if (s.options.helloTwice && !s.sendHello()) return false;
    } else if (frame.ns == kTethraEchoNamespace) {
        return s.sendMessage(frame.ns, frame.payload, frame.attachments, frame.id);
    } else if (auto service = serviceFor(frame.ns)) {
        service->received(index, frame);
    }
    return true;
}

void TethraControl::serve(Exchange& e)
{
    Options options;
    {
        // Counted before any refusal, so upgradeRequests() includes upgrades that never become
        // sessions.
        std::lock_guard<std::mutex> lock(mutex_);
        ++upgradeRequests_;
        options = options_;
        if (stopping_) return e.closeConnection();
    }
    if (options.refuseStatus != 0) return e.send(options.refuseStatus, "text/plain", "No message sessions here");

    std::shared_ptr<Session> session;
    try {
        // Building the WebSocket performs the handshake and throws when the request is no valid
        // upgrade. After it succeeds, an ordinary HTTP answer is no longer possible.
        session = std::make_shared<Session>(WS(e.request, e.response));
    } catch (const Poco::Net::WebSocketException&) {
        return e.send(400, "text/plain", "Bad Request");
    }
    session->options = options;
    session->info = server_.info();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Checked again because the route may have begun to end during the handshake. Testing and
        // admitting under one lock means endRoute() either waits for this session or the session
        // never starts. The same lock makes the index match the log entry added next.
        if (stopping_) return e.closeConnection();
        session->index = logs_.size();
        logs_.emplace_back();
        admitLocked(session);
    }
    const size_t index = session->index;
    WS& ws = session->ws;
    // The loop reads only when data is waiting, so this limits how long a frame that arrived in
    // part can hold the thread: after 10 seconds the read throws and the session ends.
    ws.setReceiveTimeout(Poco::Timespan(10, 0));

    using Clock = std::chrono::steady_clock;
    const auto interval = std::chrono::duration<double>(options.pingInterval);
    auto nextPing = Clock::now() + std::chrono::duration_cast<Clock::duration>(interval);
    bool open = true;
    while (open) {
        if (ending() || !server_.isRunning()) break;
        std::deque<Action> actions;
        {
            std::lock_guard<std::mutex> lock(session->mutex);
            // Taking the whole queue at once lets the actions run without the lock, so a slow send
            // never blocks broadcast(). When one returns false, those after it are dropped.
            actions.swap(session->actions);
        }
        for (auto& action : actions)
            if (open && !(open = action(*session))) break;
        if (!open) break;
        for (auto& service : servicesNow()) {
            const TethraService::Send send = [&s = *session](const std::string& id, const std::string& ns,
                                                             const std::string& payload,
                                                             const std::map<std::string, std::string>& attachments) {
                return s.sendMessage(ns, payload, attachments, id);
            };
            // An exception that left serve() would skip leave() at its end, and endRoute() would
            // then wait for this handler forever.
            try {
                open = service->poll(index, send);
            } catch (const std::exception&) {
                open = false;
            }
            if (!open) break;
        }
        if (!open) break;
        if (options.pingInterval > 0 && Clock::now() >= nextPing) {
            open = session->sendBinary(std::string(1, '\x03'));
            // Counted from now, not from the missed time, so late PINGs are not made up: with 0.5
            // s, one sent at 0.53 s is followed by one due at 1.03 s.
            nextPing = Clock::now() + std::chrono::duration_cast<Clock::duration>(interval);
        }
        try {
            // Waits up to 20 ms for input, which also sets the pace of an idle session's turns.
            if (!ws.poll(Poco::Timespan(0, 20000), Poco::Net::Socket::SELECT_READ)) continue;
            // Everything that has come in (up to a bound) is read before the services get their next turn:
            // a service that works slowly in its turn (a preview renderer on a busy machine) then sees the
            // latest of the requests that came meanwhile, not one of them per turn, each behind the others.
            for (int read = 0; open && read < kMaxFramesPerTurn; ++read) {
                if (read > 0 && ws.available() <= 0 && !ws.poll(Poco::Timespan(0), Poco::Net::Socket::SELECT_READ))
                    break;
                // A fresh buffer for each frame, because receiveFrame appends to what the buffer
                // already holds.
                Poco::Buffer<char> buffer(0);
                int flags = 0;
                const int n = ws.receiveFrame(buffer, flags);
                // An empty message also has n == 0, but its opcode makes the flags nonzero, so it
                // is handled as a message.
                if (n == 0 && flags == 0) {  // the connection ended
                    open = false;
                    break;
                }
                const int opcode = flags & WS::FRAME_OP_BITMASK;
                if (opcode == WS::FRAME_OP_CLOSE) {
                    record(index, [](TethraSessionLog& log) { log.closedByClient = true; });
                    if (!session->closeSent) ws.shutdown();
                    open = false;
                    break;
                }
                if (opcode == WS::FRAME_OP_PING || opcode == WS::FRAME_OP_PONG) continue;
                open = handleFrame(*session, index, std::string(buffer.begin(), buffer.size()),
                                   opcode == WS::FRAME_OP_TEXT);
            }
        } catch (const std::exception&) {
            break;
        }
    }
    e.closeConnection();
    record(index, [](TethraSessionLog& log) { log.ended = true; });
    // Must stay the last use of the control: once the last handler has left, endRoute() returns
    // and the control may be destroyed. The log entry is marked ended first, so whoever sees the
    // session gone from the open count also finds it ended.
    leave(session);
}

}  // namespace peers
