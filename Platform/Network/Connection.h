#pragma once
// Asynchronous loading of one HTTP(S) request. The exchange runs on a worker thread of its own;
// every delegate call is delivered on the run loop the connection is scheduled on, in the modes
// it is scheduled for, in this order: the server-trust challenge (HTTPS only, before any request
// byte is sent), the response head, the body in pieces, then finish or failure. After cancel()
// no delegate call arrives, ever. The connection holds its delegate until it ends.
//
// Also the synchronous load of a URL as UTF-8 text.

#include "Platform/Network/HttpChallenge.h"
#include "Platform/Network/HttpErrors.h"
#include "Platform/Network/Request.h"
#include "Platform/Network/Response.h"

#include "Platform/Foundation/RunLoop.h"

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace net {

namespace detail {
class LoadControl;
class KeptConnection;
class BegunLoad;
class WorkerScope;
}

class Connection;

// Every method has a default; the defaults settle a challenge by default handling, which
// refuses it (this layer validates no certificate chain).
class ConnectionDelegate {
public:
    virtual ~ConnectionDelegate() = default;

    // Asked first for each challenge; false settles it by default handling without calling
    // didReceiveAuthenticationChallenge.
    virtual bool canAuthenticateAgainstProtectionSpace(Connection& connection, const ProtectionSpace& space);
    // Answer through the challenge, now or later; the connection waits without limit.
    virtual void didReceiveAuthenticationChallenge(Connection& connection,
                                                   std::shared_ptr<AuthenticationChallenge> challenge);
    // A later head (if any) starts the body afresh.
    virtual void didReceiveResponse(Connection& connection, const Response& response);
    virtual void didReceiveData(Connection& connection, const fnd::Data& data);
    virtual void didFinishLoading(Connection& connection);
    virtual void didFailWithError(Connection& connection, const fnd::ErrorPtr& error);
};

class Connection : public std::enable_shared_from_this<Connection> {
public:
    // Unstarted: schedule it (or not: start() then uses the current thread's loop in the
    // default mode) and start it.
    static std::shared_ptr<Connection> make(Request request, std::shared_ptr<ConnectionDelegate> delegate);
    ~Connection();

    // Before start(). Adds `mode` ("common" stands for default and tracking) to the modes the
    // delegate calls are delivered in; every call names the same loop.
    void scheduleInRunLoop(fnd::RunLoop& loop, const std::string& mode);
    // Starts the exchange once; later calls do nothing. The connection keeps itself alive
    // until it ends.
    void start();
    // From the loop's thread (from inside a delegate call too): no delegate call follows, and
    // the delegate is released. Called elsewhere, a call already running may still finish.
    void cancel();

    const Request& originalRequest() const { return request_; }
    bool isCancelled() const { return cancelled_.load(); }

    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

private:
    class Handler;
    using Call = std::function<void(ConnectionDelegate&, Connection&)>;
    Connection(Request request, std::shared_ptr<ConnectionDelegate> delegate);
    // trustAsked: the kept connection's trust challenge was delivered before the exchange started.
    void run(std::shared_ptr<detail::KeptConnection> kept, bool trustAsked);
    // A kept connection whose certificates were accepted on the loop's thread: the request goes from there, and the
    // loop waits for the answer without blocking (see detail::BegunLoad), reading a short one itself.
    void beginHere(std::shared_ptr<detail::KeptConnection> kept, std::shared_ptr<detail::WorkerScope> scope);
    void waitHere(std::shared_ptr<detail::BegunLoad> load, std::shared_ptr<detail::WorkerScope> scope, int turns);
    void readHere(std::shared_ptr<detail::BegunLoad> load, std::shared_ptr<detail::WorkerScope> scope, int turns,
                  bool readable);
    // Delivers what the handler holds, then the end.
    void conclude(Handler& handler, const fnd::ErrorPtr& error);
    // Starts the exchange; accepted: a kept connection's certificates were accepted, on the calling thread.
    using Job = std::function<void(bool accepted)>;
    static void startJob(Job& job, bool accepted);
    static Call challengeCall(std::shared_ptr<AuthenticationChallenge> challenge);
    // Runs the calls in order with the delegate on the loop, each unless cancelled by then; `last`
    // releases the delegate after the last of them.
    void deliver(std::vector<Call> calls, bool last);
    void postRunner();
    void runNext();

    const Request request_;
    std::mutex mutex_;
    std::shared_ptr<ConnectionDelegate> delegate_;
    fnd::RunLoop* loop_ = nullptr;
    fnd::Modes modes_;
    bool started_ = false;
    std::atomic<bool> cancelled_{false};
    std::shared_ptr<detail::LoadControl> control_;
    struct Pending {
        Call call;
        bool releases = false;  // the last call: the delegate goes with it
    };
    std::deque<Pending> pending_;  // under mutex_
    bool runnerPosted_ = false;
    std::shared_ptr<fnd::ReadSource> waiting_;  // under mutex_: the loop's wait for the answer, begun here
};

// Loads `url` synchronously on the calling thread and decodes the body as UTF-8. On failure
// gives nullopt and sets *error (when error is not null): a 4xx/5xx status or an empty body
// gives the file domain's code 256 (fnd::kFileReadUnknownError), a body that is not UTF-8 code
// 261, a transport failure the URL error (-1001, -1004 ...), a body longer than `maxBytes` the
// URL error -1103 (the load stops there). HTTPS servers are refused (there is nobody to answer
// the trust challenge).
std::optional<std::string> loadText(const std::string& url, fnd::ErrorPtr* error,
                                    double timeoutInterval = Request::kDefaultTimeoutInterval,
                                    size_t maxBytes = 64 * 1024 * 1024);

}  // namespace net
