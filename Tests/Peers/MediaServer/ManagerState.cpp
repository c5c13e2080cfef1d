/*
 * Serves each "/managerState" connection as an endless chunked response and lets test threads
 * decide what goes into it. A control method wraps its output in an action, broadcast queues that
 * on every open stream, and the thread inside serve takes the actions off in order and runs them.
 * That thread alone uses the stream's deflater, which therefore needs no lock. The control's mutex
 * guards the state, the version and the lists, each stream's own mutex guards its queue, and the
 * control's mutex comes first when both are held.
 */
#include "Tests/Peers/MediaServer/ManagerState.h"

#include "Tests/Peers/MediaServer/Locked.h"

#include "Tests/Peers/MediaServer/JsonMethods.h"
#include "Tests/Peers/MediaServer/RawStream.h"

#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/URI.h>

#include <json/json.h>
#include <zlib.h>


#include <chrono>
#include <cstdio>

namespace peers {

namespace {

std::string compact(const Json::Value& value)
{
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    builder["emitUTF8"] = true;
    return Json::writeString(builder, value);
}

Json::Value idleConversionState()
{
    Json::Value state(Json::objectValue);
    state["paused"] = false;
    state["progress"] = 0;
    state["secondsRemaining"] = 0;
    state["bytesWritten"] = 0;
    state["currentItem"] = Json::Value(Json::nullValue);
    state["conversionFolderId"] = Library::convertedFolderId();
    return state;
}

}  // namespace

struct ManagerStateStream {
    Poco::Net::StreamSocket socket;
    ManagerStateControl::Options options;
    // Has to stay at one address once set up, because zlib's internal state points back to it; the
    // stream is therefore shared by pointer and not copied.
    z_stream deflater{};
    bool deflaterReady = false;
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<bool(ManagerStateStream&)>> actions;
    bool ended = false;

    ~ManagerStateStream()
    {
        if (deflaterReady) deflateEnd(&deflater);
    }

    bool writeAll(const std::string& bytes) { return writeAllTo(socket, bytes, options.byteByByte); }

    // The next output of this connection's deflate stream for the text.
    std::string deflateText(const std::string& text, int flush) { return deflateAll(deflater, text, flush); }

    // The sync flush pushes out all pending output up to a byte boundary, so the client can
    // inflate the whole text as soon as it has this chunk, while the compression window carries on
    // into the next piece.
    bool sendPiece(const std::string& text, int flush = Z_SYNC_FLUSH)
    {
        return writeAll(chunkOf(deflateText(text, flush)));
    }

    bool clientGone() { return clientHasGone(socket); }
};

ManagerStateControl::ManagerStateControl(MediaServer& server) : StreamRoute(server), state_(initialState())
{
    routeTo("/managerState", [this](Exchange& e) { serve(e); });
}

// Ends the route while the state, options and lists still exist: serve and its queued actions use
// them from server threads.
ManagerStateControl::~ManagerStateControl() { endRoute(); }

Json::Value ManagerStateControl::initialState() const
{
    Json::Value state(Json::objectValue);
    state["ManagerStateVersion"] = Json::Int64(1);
    state["SharedServerState"] = Json::Value(Json::objectValue);
    state["ConversionState.state"] = idleConversionState();
    state["ConversionState.queue"] = Json::Value(Json::arrayValue);
    state["ConversionState.finished"] = Json::Value(Json::arrayValue);
    return state;
}

int64_t ManagerStateControl::publish(const Json::Value& changedKeys)
{
    std::lock_guard<std::mutex> lock(mutex_);
    return publishLocked(changedKeys);
}

// The version is taken and the piece queued on every open stream under one hold of the mutex: two
// publications made at once on two server threads reach each stream in the order of their versions.
int64_t ManagerStateControl::publishLocked(const Json::Value& changedKeys)
{
    // Anything but an object counts as no changed keys, yet it still takes a version and goes out
    // as a piece holding the version alone.
    Json::Value piece = changedKeys.isObject() ? changedKeys : Json::Value(Json::objectValue);
    const int64_t version = ++version_;
    piece["ManagerStateVersion"] = Json::Int64(version);
    // Keys are replaced whole, not merged inside: publishing {"a":{"y":2}} over {"a":{"x":1}}
    // leaves {"a":{"y":2}}.
    for (const auto& key : piece.getMemberNames()) state_[key] = piece[key];
    const std::string text = compact(piece);
    broadcastLocked([text](Stream& s) { return s.sendPiece(text); });
    return version;
}

int64_t ManagerStateControl::setSharedServerState(const std::string& userId, const std::string& clientId,
                                                  uint64_t timestamp)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Starts from the full current object because publishLocked replaces the key whole; one
    // client's entry alone would drop all the others. Reading and publishing share one hold of the
    // mutex, so two calls at once cannot lose each other's timestamp.
    Json::Value shared = state_["SharedServerState"];
    if (!shared.isObject()) shared = Json::Value(Json::objectValue);
    shared[userId][clientId] = Json::UInt64(timestamp);
    Json::Value piece(Json::objectValue);
    piece["SharedServerState"] = shared;
    return publishLocked(piece);
}

Json::Value ManagerStateControl::state() const { return lockedCopy(mutex_, state_); }

int64_t ManagerStateControl::version() const { return lockedCopy(mutex_, version_); }

void ManagerStateControl::setOptions(Options options) { setLocked(mutex_, options_, options); }

void ManagerStateControl::sendKeepAlive()
{
    broadcast([](Stream& s) { return s.writeAll(chunkOf(" ")); });
}

void ManagerStateControl::sendPieceText(const std::string& text)
{
    broadcast([text](Stream& s) { return s.sendPiece(text); });
}

void ManagerStateControl::sendSplitPiece(const Json::Value& object)
{
    const std::string text = compact(object);
    broadcast([text](Stream& s) {
        // Cut by bytes: 11 bytes become 5 and 6. Each half is flushed on its own, so the first
        // chunk inflates to the beginning of an object that is not yet complete JSON.
        const std::string half = text.substr(0, text.size() / 2);
        const std::string first = s.deflateText(half, Z_SYNC_FLUSH);
        const std::string second = s.deflateText(text.substr(half.size()), Z_SYNC_FLUSH);
        return s.writeAll(chunkOf(first)) && s.writeAll(chunkOf(second));
    });
}

void ManagerStateControl::sendTwoPiecesInOneWrite(const Json::Value& first, const Json::Value& second)
{
    const std::string a = compact(first), b = compact(second);
    broadcast([a, b](Stream& s) {
        // Compressed in a statement of its own, because the operands of + may be evaluated in
        // either order and the pieces must pass through the deflater in the order they are sent.
        const std::string one = chunkOf(s.deflateText(a, Z_SYNC_FLUSH));
        return s.writeAll(one + chunkOf(s.deflateText(b, Z_SYNC_FLUSH)));
    });
}

void ManagerStateControl::sendInflateBomb(size_t inflatedBytes)
{
    broadcast([inflatedBytes](Stream& s) {
        // Fed in slices, so the peer never holds the whole text either.
        const std::string slice(1 << 20, ' ');
        std::string compressed;
        // Only the last slice is flushed: 2.5 MiB go in as 1 MiB, 1 MiB and 0.5 MiB and leave as a
        // single chunk.
        for (size_t left = inflatedBytes; left > 0;) {
            const size_t n = std::min(left, slice.size());
            left -= n;
            compressed += s.deflateText(slice.substr(0, n), left == 0 ? Z_SYNC_FLUSH : Z_NO_FLUSH);
        }
        return s.writeAll(chunkOf(compressed));
    });
}

// These bytes go around the deflater. The string is built with its length because it contains zero
// bytes.
void ManagerStateControl::sendBadDeflate()
{
    // A stored block whose length and its complement disagree.
    broadcast([](Stream& s) { return s.writeAll(chunkOf(std::string("\x00\x05\x00\x00\x00hello", 10))); });
}

void ManagerStateControl::sendFinishingPiece(const Json::Value& object)
{
    const std::string text = compact(object);
    broadcast([text](Stream& s) { return s.sendPiece(text, Z_FINISH); });
}

void ManagerStateControl::sendRaw(const std::string& bytes)
{
    broadcast([bytes](Stream& s) { return s.writeAll(bytes); });
}

void ManagerStateControl::closeStreams()
{
    broadcast([](Stream&) { return false; });
}

std::vector<ManagerStateRequest> ManagerStateControl::requests() const { return lockedCopy(mutex_, requests_); }

void ManagerStateControl::broadcast(Action action)
{
    std::lock_guard<std::mutex> lock(mutex_);
    broadcastLocked(action);
}

void ManagerStateControl::broadcastLocked(const Action& action)
{
    for (auto& stream : open_) {
        std::lock_guard<std::mutex> streamLock(stream->mutex);
        stream->actions.push_back(action);
        stream->wake.notify_all();
    }
}

void ManagerStateControl::flood(const StreamFlood& flood)
{
    broadcast([this, flood](Stream& s) {
        // A bomb takes the place of the raw bytes and is compressed before the flood begins.
        std::string breakBytes = flood.rawBreak;
        if (flood.inflateBombBytes > 0)
            breakBytes = chunkOf(s.deflateText(std::string(flood.inflateBombBytes, ' '), Z_SYNC_FLUSH));
        const FloodOutcome outcome = floodTo(s.socket, flood, breakBytes);
        // Taken only to record the outcome, so a long flood does not hold up publications or other
        // streams.
        std::lock_guard<std::mutex> lock(mutex_);
        floods_.push_back(outcome);
        changed_.notify_all();
        return false;
    });
}

std::vector<FloodOutcome> ManagerStateControl::floods() const { return lockedCopy(mutex_, floods_); }

void ManagerStateControl::serve(Exchange& e)
{
    ManagerStateRequest request;
    request.requestLine = e.request.getMethod() + " " + e.request.getURI() + " " + e.request.getVersion();
    request.headerCount = e.request.size();
    try {
        for (const auto& [key, value] : Poco::URI(e.request.getURI()).getQueryParameters()) request.query[key] = value;
    } catch (const Poco::Exception&) {
    }
    // Comes before the request is recorded, so requests() holds only those made over TLS.
    if (!e.tls) return e.send(400, "text/plain", "Bad Request");

    auto stream = std::make_shared<Stream>();
    stream->socket = e.socket();
    std::string whole;
    {
        // The copy of the state and the admission share one hold of the mutex: a publication is
        // either in the first piece or queued after it, not both and not neither.
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_) return e.closeConnection();
        requests_.push_back(request);
        stream->options = options_;
        whole = compact(state_);
        admitLocked(stream);
    }
    const int windowBits = stream->options.gzip ? 31 : 15;
    stream->deflaterReady = deflateInit2(&stream->deflater, 6, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) == Z_OK;

    bool open = stream->deflaterReady &&
                stream->writeAll("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Type: "
                                 "application/octet-stream\r\n\r\n");
    if (open && !stream->options.silent) open = stream->sendPiece(whole);

    using Clock = std::chrono::steady_clock;
    const auto interval = std::chrono::duration<double>(stream->options.keepAliveInterval);
    auto nextKeepAlive = Clock::now() + std::chrono::duration_cast<Clock::duration>(interval);
    while (open) {
        Action action;
        {
            std::unique_lock<std::mutex> lock(stream->mutex);
            // Wakes at least every 50 ms, so a quiet stream still notices a stopping server or a
            // client that has left.
            stream->wake.wait_for(lock, std::chrono::milliseconds(50), [&] { return !stream->actions.empty(); });
            if (!stream->actions.empty()) {
                // Moved out so that it runs with no lock held: flood's action takes the control's
                // mutex, and taking that under the stream's would reverse the order used in
                // broadcastLocked.
                action = std::move(stream->actions.front());
                stream->actions.pop_front();
            }
        }
        if (ending() || !server_.isRunning() || stream->clientGone()) break;
        if (action) {
            open = action(*stream);
        } else if (stream->options.keepAliveInterval > 0 && Clock::now() >= nextKeepAlive) {
            // Reached only on a turn without an action, so a busy queue delays the keep-alive. The
            // next is counted from the end of this write: with an interval of 10, one finished at
            // 10.2 s is followed at 20.2 s.
            open = stream->writeAll(chunkOf(" "));
            nextKeepAlive = Clock::now() + std::chrono::duration_cast<Clock::duration>(interval);
        }
    }
    e.closeConnection();
    leave(stream);
}

}  // namespace peers
