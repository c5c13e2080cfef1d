/*
 * Answers a long-lived heartbeat request and lets a test steer it from another thread. serve()
 * records the request, picks a mode, writes the head and that mode's opening bytes, then loops
 * until the stream ends. The control calls never touch a socket: they leave beats or a close
 * request in the stream's own fields and wake its loop, which does the writing. The control's
 * mutex_ guards modes, records and the list of streams; where both locks are held, it is taken
 * before the stream's mutex.
 */
#include "Tests/Peers/MediaServer/Presence.h"

#include "Tests/Peers/MediaServer/Locked.h"

#include "Tests/Peers/MediaServer/RawStream.h"

#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/StreamSocket.h>

#include <chrono>

#include <sys/socket.h>

namespace peers {

namespace {

const char* const kHead = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Type: text/plain\r\n\r\n";
const char* const kHeartbeat = "1\r\n \r\n";

}  // namespace

// Aborts the connection: the client reads a reset (an error), not an orderly end. Disconnecting the socket
// (connect with AF_UNSPEC) with a zero linger sends the RST at once while the server still owns the socket.
static void resetConnection(Poco::Net::StreamSocket& socket)
{
    const int fd = int(socket.impl()->sockfd());
    // Linger on with zero seconds: unsent data is dropped instead of being delivered before the
    // close.
    const linger abortive{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
    sockaddr none{};
    none.sa_family = AF_UNSPEC;
    ::connect(fd, &none, sizeof none);
}

// One open stream. serve() sets the socket and mode before the stream is admitted; the two request
// fields below change under `mutex`.
struct PresenceStream {
    Poco::Net::StreamSocket socket;
    PresenceStreamMode mode;
    std::mutex mutex;
    std::condition_variable wake;
    // Adds up until the loop wakes: three quick beat() calls become three heartbeats.
    int pendingBeats = 0;
    bool closeRequested = false;

    // In Split mode this cuts the head into single bytes too, not just the heartbeats.
    bool writeAll(const std::string& bytes)
    {
        return writeAllTo(socket, bytes, mode.kind == PresenceStreamMode::Kind::Split);
    }

    bool clientGone() { return clientHasGone(socket); }
};

PresenceControl::PresenceControl(MediaServer& server) : StreamRoute(server)
{
    routeTo("/presence", [this](Exchange& e) { serve(e); });
}

// Called here and not left to the base, because the modes and records that serve() uses are
// destroyed before the base destructor runs.
PresenceControl::~PresenceControl() { endRoute(); }

void PresenceControl::setMode(PresenceStreamMode mode) { setLocked(mutex_, mode_, mode); }

// Each queued mode serves one stream, in order; setMode()'s value applies once the queue is empty.
void PresenceControl::queueMode(PresenceStreamMode mode)
{
    std::lock_guard<std::mutex> lock(mutex_);
    queued_.push_back(mode);
}

void PresenceControl::beat() { broadcast(1, false); }

void PresenceControl::closeStreams() { broadcast(0, true); }

void PresenceControl::broadcast(int beats, bool close)
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& stream : open_) {
        std::lock_guard<std::mutex> streamLock(stream->mutex);
        stream->pendingBeats += beats;
        // A close request sticks: a later beat() passes false and must not undo it.
        stream->closeRequested = stream->closeRequested || close;
        stream->wake.notify_all();
    }
}

std::vector<PresenceRequest> PresenceControl::requests() const { return lockedCopy(mutex_, requests_); }

std::vector<FloodOutcome> PresenceControl::floods() const { return lockedCopy(mutex_, floods_); }

size_t PresenceControl::requestCount() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_.size();
}

void PresenceControl::serve(Exchange& e)
{
    PresenceRequest request;
    request.requestLine = e.request.getMethod() + " " + e.request.getURI() + " " + e.request.getVersion();
    request.headerCount = e.request.size();
    request.tls = e.tls;
    {
        // Recorded before the TLS check, so requests() also shows the ones refused below.
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(request);
    }
    if (!e.tls) return e.send(400, "text/plain", "Bad Request");

    auto stream = std::make_shared<Stream>();
    stream->socket = e.socket();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A request turned away here or for lack of TLS uses up no queued mode.
        if (stopping_) return e.closeConnection();
        if (!queued_.empty()) {
            stream->mode = queued_.front();
            queued_.pop_front();
        } else {
            stream->mode = mode_;
        }
        admitLocked(stream);
    }

    using Kind = PresenceStreamMode::Kind;
    const PresenceStreamMode mode = stream->mode;
    bool open = stream->writeAll(kHead);
    if (open) {
        switch (mode.kind) {
        case Kind::Normal:
        case Kind::Split:
            open = stream->writeAll(kHeartbeat);
            break;
        case Kind::CloseBeforeHeartbeat:
            open = false;
            break;
        case Kind::CloseAfter:
            // With `heartbeats` at 0 the connection closes right after the head.
            for (int i = 0; open && i < mode.heartbeats; ++i) open = stream->writeAll(kHeartbeat);
            open = false;
            break;
        case Kind::Malformed:
            // The framing is valid and only the content is wrong. The stream stays open, so the
            // loop below keeps adding heartbeats.
            open = stream->writeAll("2\r\nab\r\n");
            break;
        case Kind::BadSizeLine:
            open = stream->writeAll("zz\r\n \r\n");
            break;
        case Kind::HugeSize:
            // Announces 2147483647 bytes and sends five; a reader takes the later heartbeats as
            // more of this chunk.
            open = stream->writeAll("7fffffff\r\n     ");
            break;
        case Kind::Terminator:
            open = stream->writeAll(std::string(kHeartbeat) + "0\r\n\r\n");
            break;
        case Kind::Silent:
            break;
        case Kind::Reset:
            if (stream->writeAll(kHeartbeat)) resetConnection(stream->socket);
            open = false;
            break;
        case Kind::Flood:
            if (stream->writeAll(kHeartbeat)) {
                // Runs without mutex_, as a slow reader can hold it up for long. Until it returns,
                // beat() and closeStreams() have no effect on this stream.
                const FloodOutcome outcome = floodTo(stream->socket, mode.flood, mode.flood.rawBreak);
                std::lock_guard<std::mutex> lock(mutex_);
                floods_.push_back(outcome);
                changed_.notify_all();
            }
            open = false;
            break;
        }
    }

    using Clock = std::chrono::steady_clock;
    const auto interval = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(mode.interval));
    auto nextBeat = Clock::now() + interval;
    while (open) {
        int beats = 0;
        bool close = false;
        {
            std::unique_lock<std::mutex> lock(stream->mutex);
            // The 50 ms limit is how often a vanished client, a stopping server and the interval
            // are looked at; beat() and closeStreams() cut the wait short.
            stream->wake.wait_for(lock, std::chrono::milliseconds(50),
                                  [&] { return stream->pendingBeats > 0 || stream->closeRequested; });
            beats = stream->pendingBeats;
            stream->pendingBeats = 0;
            close = stream->closeRequested;
        }
        // Closing wins over beats taken in the same round, which are then not sent.
        if (close || ending() || !server_.isRunning() || stream->clientGone()) break;
        if (mode.kind != Kind::Silent && mode.interval > 0 && Clock::now() >= nextBeat) {
            ++beats;
            // Counted from now, so intervals missed during a slow write are not made up.
            nextBeat = Clock::now() + interval;
        }
        for (int i = 0; open && i < beats; ++i) open = stream->writeAll(kHeartbeat);
    }
    e.closeConnection();
    leave(stream);
}

}  // namespace peers
