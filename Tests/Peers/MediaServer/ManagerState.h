#pragma once
// The media server's "/managerState" stream: after the client's request (over TLS) the answer
// is an endless chunked response whose chunks are either a keep-alive (one space) or the next
// piece of one deflate stream per connection: one compact JSON object flushed with
// Z_SYNC_FLUSH. The first piece holds the whole state, later ones the keys that changed, each
// with "ManagerStateVersion" (rising by one per publication, across all connections).
//
// The test publishes changes, sends keep-alives, and makes the stream misbehave on demand:
// any raw bytes, pieces that are not JSON objects, a piece that inflates beyond the client's
// limit, bad chunk-size lines, a broken deflate stream, the end of the deflate stream.

#include "Tests/Peers/MediaServer/MediaServer.h"
#include "Tests/Peers/MediaServer/RawStream.h"
#include "Tests/Peers/MediaServer/StreamRoute.h"

#include <json/value.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace peers {

struct ManagerStateRequest {
    std::string requestLine;  // "GET <target> HTTP/1.1" as received
    size_t headerCount = 0;   // header lines sent with it
    std::map<std::string, std::string> query;  // decoded
};

struct ManagerStateStream;

class ManagerStateControl : public StreamRoute<ManagerStateStream> {
public:
    // Registers "/managerState" on the server (before or after start()). The initial state:
    // "ManagerStateVersion" 1, "SharedServerState" {}, and the three conversion keys with an
    // idle conversion state.
    explicit ManagerStateControl(MediaServer& server);
    ~ManagerStateControl();

    // Merges the keys into the state at the next version and sends them, with the version, to
    // every open stream. Returns the new version. Each stream gets the publications in the order
    // of their versions, whichever threads make them.
    int64_t publish(const Json::Value& changedKeys);
    // Publishes "SharedServerState" with one client's newest timestamp set for a user.
    int64_t setSharedServerState(const std::string& userId, const std::string& clientId, uint64_t timestamp);
    Json::Value state() const;
    int64_t version() const;

    // --- per-connection options, for streams opened afterwards ---
    struct Options {
        bool gzip = false;          // gzip wrapper (window bits 31) instead of zlib (15)
        bool byteByByte = false;    // every byte written on its own
        bool silent = false;        // the head only: no first piece
        double keepAliveInterval = 10;  // seconds of real time; 0: only on demand
    };
    void setOptions(Options options);

    // --- what goes to every open stream now ---
    void sendKeepAlive();
    // The text as the next piece of each stream's deflate stream (any text: an array, a bare
    // value, something that is not JSON).
    void sendPieceText(const std::string& text);
    // One object over two chunks.
    void sendSplitPiece(const Json::Value& object);
    // Two pieces in one write.
    void sendTwoPiecesInOneWrite(const Json::Value& first, const Json::Value& second);
    // A piece of `inflatedBytes` blanks (compresses to almost nothing).
    void sendInflateBomb(size_t inflatedBytes);
    // A chunk whose bytes are not deflate data.
    void sendBadDeflate();
    // The object, then the end of the deflate stream (Z_FINISH).
    void sendFinishingPiece(const Json::Value& object);
    // Raw bytes, as they stand (bad size lines, huge sizes, the terminating chunk ...).
    void sendRaw(const std::string& bytes);
    // Ends every open stream (the connection closes).
    void closeStreams();
    // Floods every open stream (keep-alives without pause, a break as the flood says: raw bytes,
    // or a piece of the stream's deflate stream inflating to `inflateBombBytes`), then ends it.
    void flood(const StreamFlood& flood);
    // What each flood got done, in the order they ended.
    std::vector<FloodOutcome> floods() const;

    size_t openStreams() const { return openCount(); }
    // Waits (real time) until the count of open streams is `count`.
    bool waitForOpenStreams(size_t count, double seconds = 10) const { return waitForOpenCount(count, seconds); }
    std::vector<ManagerStateRequest> requests() const;

private:
    using Stream = ManagerStateStream;
    using Action = std::function<bool(Stream&)>;  // false: the stream ends

    void serve(Exchange& exchange);
    // Queues the action on every open stream; the streams run their actions in the order queued.
    void broadcast(Action action);
    void broadcastLocked(const Action& action);   // mutex_ held
    int64_t publishLocked(const Json::Value& changedKeys);  // mutex_ held
    Json::Value initialState() const;

    Json::Value state_;
    int64_t version_ = 1;
    Options options_;
    std::vector<ManagerStateRequest> requests_;
    std::vector<FloodOutcome> floods_;
};

}  // namespace peers
