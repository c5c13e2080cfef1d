#pragma once
// The media server's "/tethra" WebSocket message session, on the server's one port. The
// upgrade is performed for real (or refused with a chosen status). The client first sends the
// binary greeting "Tethra 1.0;", then its hello; the peer answers with its own hello, answers
// PING frames with PONG, echoes messages of the echo namespace, and keeps a log of every
// WebSocket message it received. Frames are read and written with the peer's own codec: one
// zlib stream per direction and session, each block ending with a sync flush.
//
// The test sends messages, PINGs and byes to every open session, and makes sessions misbehave
// on demand: text messages, empty or cut frames, wrong lengths, unknown kinds, a restarted
// compression stream, bytes that are not deflate data, a close or a dropped connection.

#include "Tests/Peers/MediaServer/MediaServer.h"
#include "Tests/Peers/MediaServer/StreamRoute.h"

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

// Messages in this namespace come back to the client as they came (id, payload, attachments).
constexpr const char* kTethraEchoNamespace = "urn:tethra:test.echo";

// One WebSocket message the peer received.
struct TethraFrame {
    bool text = false;
    std::string raw;  // the message's bytes
    // Kinds 1 and 2, as the peer's codec read them.
    bool readable = false;
    std::string blockStart;  // the first bytes of the compressed block (up to 2)
    std::string id, ns, payload;
    std::map<std::string, std::string> attachments;
    uint8_t kind() const { return raw.empty() ? 0 : uint8_t(raw[0]); }
};

struct TethraSessionLog {
    bool greeted = false;  // the first message was exactly the greeting
    std::vector<TethraFrame> frames;  // after the greeting
    bool closedByClient = false;      // a close frame came
    bool ended = false;
};

// A namespace that another part of the peer serves. It hears every readable message of its namespace
// (on that session's thread) and, on every turn of each open session's loop (about every 20 ms of real
// time), sends what it has due for that session. Called from several session threads at once.
class TethraService {
public:
    virtual ~TethraService() = default;
    // Sends one kind-1 message (kind 2 with attachments) on the session; false when the session broke.
    using Send = std::function<bool(const std::string& id, const std::string& ns, const std::string& payload,
                                    const std::map<std::string, std::string>& attachments)>;
    virtual void received(size_t session, const TethraFrame& frame) = 0;
    // False ends the session.
    virtual bool poll(size_t session, const Send& send) = 0;
};

struct TethraSession;

class TethraControl : public StreamRoute<TethraSession> {
public:
    struct Options {
        int refuseStatus = 0;              // answer the upgrade with this status (501, 404 ...)
        bool hello = true;                 // answer the client's hello with the server's
        bool helloTwice = false;
        bool appMessageBeforeHello = false;  // an echo-namespace message before the hello
        double pingInterval = 0;           // seconds of real time between PINGs; 0: on demand only
        bool answerPings = true;
    };

    // Registers "/tethra" on the server (before or after start()).
    explicit TethraControl(MediaServer& server);
    ~TethraControl();

    // For sessions opened afterwards.
    void setOptions(Options options);

    // --- to every open session, in order ---
    void sendMessage(const std::string& ns, const std::string& payload,
                     const std::map<std::string, std::string>& attachments = {});
    void sendPing();
    void sendBye();
    void sendText(const std::string& text);
    // A binary message as it stands (an empty one included).
    void sendRaw(const std::string& bytes);
    // A kind-1 frame whose block length runs past the frame's end.
    void sendTruncated();
    // A kind-1 frame whose payload length is one byte short of the rest.
    void sendPayloadLengthMismatch();
    // A valid block under the kind byte 7.
    void sendUnknownKind(const std::string& ns, const std::string& payload);
    // A kind-2 frame that ends with its block.
    void sendKind2WithoutCount();
    // A message whose block starts a new compression stream (a fresh zlib header).
    void sendRestartedStream(const std::string& ns, const std::string& payload);
    // A kind-1 frame whose block is not deflate data.
    void sendBadDeflate();
    // A close frame; the connection ends after the client's answer.
    void closeWebSocket();
    // The TCP connection ends without a close frame.
    void dropTcp();

    // The service answers the client's messages of that namespace (in place of any before it).
    void addService(const std::string& ns, std::shared_ptr<TethraService> service);

    size_t openSessions() const { return openCount(); }
    // Waits (real time) until the count of open sessions is `count`.
    bool waitForOpenSessions(size_t count, double seconds = 10) const { return waitForOpenCount(count, seconds); }
    // Every session so far, in the order they were upgraded; refused upgrades are not sessions.
    std::vector<TethraSessionLog> sessions() const;
    size_t upgradeRequests() const;

private:
    using Session = TethraSession;
    using Action = std::function<bool(Session&)>;  // false: the session ends

    void serve(Exchange& exchange);
    void broadcast(Action action);
    bool handleFrame(Session& session, size_t index, const std::string& message, bool text);
    void record(size_t index, const std::function<void(TethraSessionLog&)>& change);
    std::shared_ptr<TethraService> serviceFor(const std::string& ns) const;
    std::vector<std::shared_ptr<TethraService>> servicesNow() const;

    Options options_;
    std::vector<TethraSessionLog> logs_;
    std::map<std::string, std::shared_ptr<TethraService>> services_;
    size_t upgradeRequests_ = 0;
};

}  // namespace peers
