#pragma once
// The blocking HTTP(S) exchange that the connection, the session and the synchronous text load
// run on their own threads: resolve, connect, TLS handshake, server-trust decision, request,
// response head, body pieces. Internal to Platform/Network.

#include "Platform/Network/HttpChallenge.h"
#include "Platform/Network/Request.h"
#include "Platform/Network/Response.h"

#include "Platform/Foundation/Error.h"

#include <condition_variable>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>

namespace net::detail {

// Shared between a running exchange and its owner: cancellation (which also aborts a blocked
// socket call) and the answers the exchange waits for.
class LoadControl {
public:
    // From any thread. Wakes the exchange wherever it waits.
    void cancel();
    bool isCancelled() const;

    void answerTrust(ChallengeDisposition disposition);
    void answerResponse(bool allow);

    // Exchange side. nullopt when cancelled meanwhile.
    std::optional<ChallengeDisposition> waitForTrust();
    std::optional<bool> waitForResponseAnswer();
    // A socket the exchange blocks on; cancel() shuts it down. Detach before closing it.
    void attachSocket(int fd);
    void detachSocket();

private:
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    bool cancelled_ = false;
    int fd_ = -1;
    std::optional<ChallengeDisposition> trust_;
    std::optional<bool> responseAllowed_;
};

// What the exchange reports, on its own thread.
class LoadHandler {
public:
    virtual ~LoadHandler() = default;
    // The challenge must be answered (through it, at any time) or the control cancelled.
    virtual void trustChallenge(std::shared_ptr<AuthenticationChallenge> challenge) = 0;
    // True: the exchange waits for LoadControl::answerResponse after each head.
    virtual bool asksAboutResponse() const { return false; }
    virtual void response(const Response& response) = 0;
    virtual void data(fnd::Data bytes) = 0;
    // Room of the handler's own for the next piece of the body, read there in place: at most
    // `length` bytes (lowered to the room there is). Null (the default): the exchange's buffer.
    virtual uint8_t* bodySpace(size_t& /*length*/) { return nullptr; }
    // A piece of the body where it was read (the handler's room or the exchange's buffer, valid
    // during the call only). By default a copy of it goes to data().
    virtual void bodyBytes(const uint8_t* bytes, size_t length) { data(fnd::Data(bytes, bytes + length)); }
    // Whether the handler holds back something it was given; only then does the exchange look
    // for a pause in the body before a read.
    virtual bool holdsBack() const { return false; }
    // The exchange is about to wait for the network: what the handler holds back should go now.
    // Asked only when the handler holds something back and nothing has arrived to read for a
    // moment (a body streaming in is read on without it).
    virtual void mayWait() {}
};

struct LoadLimits {
    double idleTimeout = Request::kDefaultTimeoutInterval;            // any single wait
    double totalTimeout = std::numeric_limits<double>::infinity();  // the whole exchange
};

// Once per process: SIGPIPE ignored (a peer closing while we write gives an error instead of
// ending the process) and the TLS library set up.
void initialiseNetworking();

// Marks a worker thread of a connection or task as running for its lifetime; tests wait for
// activeWorkerCount() to reach 0 to know that nothing more can be posted.
class WorkerScope {
public:
    WorkerScope();
    ~WorkerScope();
    WorkerScope(const WorkerScope&) = delete;
    WorkerScope& operator=(const WorkerScope&) = delete;
};
size_t activeWorkerCount();

// Runs the job on one of the process's load threads: an idle one when there is one, else a new
// one. Idle load threads linger for the next job, so no thread is started per request.
void runOnLoadThread(std::function<void()> job);
// Load threads alive, or only the idle ones (tests).
size_t loadThreadCount(bool idleOnly = false);

// Idle connections kept for reuse (tests); dropping closes them.
size_t idleConnectionCount();
void dropIdleConnections();

// Runs the exchange on the calling thread. Returns nullptr when the body was received whole,
// else the error (a cancelled control gives -999). A request that allows connection reuse first
// takes an idle connection to its scheme, host and port when there is one, and leaves its
// connection idle afterwards when the server keeps it open. A kept connection that fails is not
// tried again here: a request the server may have read is never sent twice behind the caller's
// back.
fnd::ErrorPtr performLoad(const Request& request, const LoadLimits& limits,
                          const std::shared_ptr<LoadControl>& control, LoadHandler& handler);

// An idle connection taken for a request before its exchange starts, so that its owner can put the question
// about the certificates its handshake presented from its own thread first. Closed when dropped unused.
class KeptConnection;
// nullptr when the request does not allow reuse or no idle connection to its scheme, host and port is open.
std::shared_ptr<KeptConnection> takeKeptConnection(const Request& request);
// The question about a kept HTTPS connection's certificates, answered into `answer`; nullptr for plain HTTP.
std::shared_ptr<AuthenticationChallenge> keptConnectionChallenge(const KeptConnection& kept,
                                                                 std::function<void(ChallengeDisposition)> answer);
// As above, over `kept` (taken for this request) when it is not null instead of whatever the pool holds. The
// exchange still hands the handler the trust challenge and waits for the control's answer.
fnd::ErrorPtr performLoad(const Request& request, const LoadLimits& limits,
                          const std::shared_ptr<LoadControl>& control, LoadHandler& handler,
                          std::shared_ptr<KeptConnection> kept);

// Raised by a handler, while an answer is read on the caller's thread, for what it cannot take there (what it would
// hand on before the end): the answer is then read again on a load thread.
struct ReadElsewhere {};

// Whether the request may begin on the calling thread over `kept` (see BegunLoad): reuse allowed, and a body short
// enough to go into an idle connection's socket buffer without waiting.
bool mayBeginHere(const Request& request, const KeptConnection& kept);

// An exchange over a kept connection whose certificates were answered already, begun on the calling thread: the
// request goes out at once, and the answer is read there too when the whole of it has come by the time the connection
// is readable (a nearby server's short answer), without any wait. Whatever is longer or slower is read on a load
// thread from the bytes that came first.
class BegunLoad {
public:
    enum class Step {
        Done,       // the exchange is over: the result is in *error
        Wait,       // more must come first: readHere again once fd() is readable
        Elsewhere,  // finish() it on a load thread
    };

    // nullptr when the request could not be sent: *error is then the result as performLoad's.
    static std::unique_ptr<BegunLoad> begin(const Request& request, const LoadLimits& limits,
                                            const std::shared_ptr<LoadControl>& control,
                                            std::shared_ptr<KeptConnection> kept, fnd::ErrorPtr* error);
    ~BegunLoad();

    // The connection's descriptor, to wait for it to be readable.
    int fd() const;
    // How long the next wait for the connection may last, in seconds.
    double waitSeconds() const;
    // Reads without waiting what has come and, when that is the whole answer, hands it to the handler. On Wait and
    // Elsewhere the handler was given part of the answer at most, and is to be dropped unused; it must not hand on
    // anything before the end (it raises ReadElsewhere instead).
    Step readHere(LoadHandler& handler, fnd::ErrorPtr* error);
    // The answer, read from its start with what came here first; waits as performLoad does (on a load thread).
    fnd::ErrorPtr finish(LoadHandler& handler);

    BegunLoad(const BegunLoad&) = delete;
    BegunLoad& operator=(const BegunLoad&) = delete;

private:
    struct State;
    explicit BegunLoad(std::unique_ptr<State> state);
    // Reads what has come, without waiting: with `all`, until nothing more is there; else the first piece only (a
    // short answer's whole), which spares the read that would find nothing more. True when it read something.
    bool pullArrived(bool all);
    std::unique_ptr<State> state_;
};

}  // namespace net::detail
