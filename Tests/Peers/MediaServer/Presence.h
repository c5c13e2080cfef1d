#pragma once
// The media server's "/presence" stream: after the client's request (over TLS) the answer is
// an endless chunked response of heartbeats, chunks of one space ("1\r\n \r\n"): one at once,
// then one every `interval` seconds of real time or whenever the test calls beat().
//
// Modes make the stream misbehave for the streams opened afterwards: close before or after
// some heartbeats, a chunk of two letters, a size line without a number, a huge size, the
// terminating chunk, heartbeats cut into single bytes, the head alone, or a reset connection.

#include "Tests/Peers/MediaServer/MediaServer.h"
#include "Tests/Peers/MediaServer/RawStream.h"
#include "Tests/Peers/MediaServer/StreamRoute.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace peers {

struct PresenceRequest {
    std::string requestLine;  // "GET <target> HTTP/1.1" as received
    size_t headerCount = 0;   // header lines sent with it
    bool tls = false;
};

struct PresenceStreamMode {
    enum class Kind {
        Normal,                // a heartbeat at once and then every interval
        CloseBeforeHeartbeat,  // the head, then the connection closes
        CloseAfter,            // the head, `heartbeats` heartbeats, then the connection closes
        Malformed,             // the head, then "2\r\nab\r\n"
        BadSizeLine,           // the head, then "zz\r\n \r\n"
        HugeSize,              // the head, then "7fffffff\r\n" and a few bytes
        Terminator,            // the head, a heartbeat, then "0\r\n\r\n" (later heartbeats follow)
        Split,                 // as Normal, every byte written on its own
        Silent,                // the head only; heartbeats only when the test calls beat()
        Reset,                 // the head, a heartbeat, then the connection is reset (TCP RST, no TLS close)
        Flood,                 // the head, a heartbeat, then `flood` (see floods()); then the connection closes
    };
    Kind kind = Kind::Normal;
    StreamFlood flood;      // Flood
    int heartbeats = 1;     // CloseAfter
    double interval = 10;   // seconds of real time between heartbeats; 0: only beat()

    static PresenceStreamMode closeAfter(int heartbeats)
    {
        PresenceStreamMode mode;
        mode.kind = Kind::CloseAfter;
        mode.heartbeats = heartbeats;
        return mode;
    }
    static PresenceStreamMode flooding(StreamFlood flood)
    {
        PresenceStreamMode mode;
        mode.kind = Kind::Flood;
        mode.flood = std::move(flood);
        return mode;
    }
    static PresenceStreamMode of(Kind kind)
    {
        PresenceStreamMode mode;
        mode.kind = kind;
        return mode;
    }
};

struct PresenceStream;

class PresenceControl : public StreamRoute<PresenceStream> {
public:
    // Registers "/presence" on the server (before or after start()).
    explicit PresenceControl(MediaServer& server);
    ~PresenceControl();

    // The mode of streams opened from now on, after the one-shot modes queued.
    void setMode(PresenceStreamMode mode);
    void queueMode(PresenceStreamMode mode);

    // A heartbeat on every open stream now.
    void beat();
    // Ends every open stream (the connection closes).
    void closeStreams();

    size_t openStreams() const { return openCount(); }
    // Waits (real time) until the count of open streams is `count`.
    bool waitForOpenStreams(size_t count, double seconds = 10) const { return waitForOpenCount(count, seconds); }
    std::vector<PresenceRequest> requests() const;
    size_t requestCount() const;
    // What each Flood stream got done, in the order they ended.
    std::vector<FloodOutcome> floods() const;

private:
    using Stream = PresenceStream;

    void serve(Exchange& exchange);
    void broadcast(int beats, bool close);

    PresenceStreamMode mode_;
    std::deque<PresenceStreamMode> queued_;
    std::vector<PresenceRequest> requests_;
    std::vector<FloodOutcome> floods_;
};

}  // namespace peers
