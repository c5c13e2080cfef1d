#pragma once
// A session of data tasks: each task loads one request on a worker thread of its own, several
// run in parallel, and every delegate call is an operation on the session's delegate queue
// (give a serial queue, such as the main operation queue, so that a task's calls stay in
// order). A task is created suspended; resume() starts it. A cancelled task completes with
// -999. The session keeps its delegate until it is invalidated.

#include "Platform/Network/HttpChallenge.h"
#include "Platform/Network/HttpErrors.h"
#include "Platform/Network/Request.h"
#include "Platform/Network/Response.h"

#include "Platform/Foundation/OperationQueue.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace net {

namespace detail {
class LoadControl;
}

class Session;

struct SessionConfiguration {
    // Nothing is stored between loads in any configuration (there is no cache or cookie
    // store in this layer); the flag records what was asked for.
    bool ephemeral = false;
    bool allowsCellularAccess = true;
    CachePolicy requestCachePolicy = CachePolicy::UseProtocolCachePolicy;
    // Idle limit of a task whose request set no time-out of its own.
    double timeoutIntervalForRequest = 60.0;
    // Limit of a task as a whole.
    double timeoutIntervalForResource = 7.0 * 24 * 3600;

    static SessionConfiguration defaultConfiguration() { return {}; }
    static SessionConfiguration ephemeralConfiguration()
    {
        SessionConfiguration c;
        c.ephemeral = true;
        return c;
    }
};

enum class ResponseDisposition { Allow, Cancel };

class DataTask : public std::enable_shared_from_this<DataTask> {
public:
    enum class State { Suspended, Running, Canceling, Completed };

    uint64_t taskIdentifier() const { return identifier_; }
    const Request& originalRequest() const { return request_; }
    State state() const;
    // The latest response head; nullopt before one arrived.
    std::optional<Response> response() const;

    // Starts a suspended task; otherwise does nothing.
    void resume();
    // Completes the task with -999 (delivered on the delegate queue) unless it has completed;
    // calls of the task not yet delivered are dropped. From any thread.
    void cancel();

    ~DataTask();
    DataTask(const DataTask&) = delete;
    DataTask& operator=(const DataTask&) = delete;

private:
    friend class Session;
    class Handler;
    DataTask(std::shared_ptr<Session> session, uint64_t identifier, Request request);
    void run();
    void queueCompletion(fnd::ErrorPtr error);

    std::shared_ptr<Session> session_;  // released when the task completes
    const uint64_t identifier_;
    const Request request_;
    mutable std::mutex mutex_;
    State state_ = State::Suspended;
    std::optional<Response> response_;
    std::atomic<bool> completed_{false};  // the completion has been queued
    std::atomic<bool> dropCalls_{false};  // cancelled: calls not yet delivered are dropped
    std::shared_ptr<detail::LoadControl> control_;
};

// Every method has a default: allow every response, settle challenges by default handling
// (which refuses them: this layer validates no certificate chain).
class SessionDelegate {
public:
    virtual ~SessionDelegate() = default;

    // Answer through the challenge, now or later; the task waits without limit.
    virtual void didReceiveChallenge(Session& session, DataTask& task, std::shared_ptr<AuthenticationChallenge> challenge);
    // The body does not flow until `completion` is called (from any thread, at any time);
    // Cancel completes the task with -999.
    virtual void didReceiveResponse(Session& session, DataTask& task, const Response& response,
                                    std::function<void(ResponseDisposition)> completion);
    virtual void didReceiveData(Session& session, DataTask& task, const fnd::Data& data);
    // error is null when the body arrived whole.
    virtual void didComplete(Session& session, DataTask& task, const fnd::ErrorPtr& error);
    // The last call of an invalidated session; the session drops its delegate afterwards.
    virtual void didBecomeInvalid(Session& session, const fnd::ErrorPtr& error);
};

class Session : public std::enable_shared_from_this<Session> {
public:
    // A null delegate queue gives the session a serial queue of its own.
    static std::shared_ptr<Session> make(SessionConfiguration configuration, std::shared_ptr<SessionDelegate> delegate,
                                         std::shared_ptr<fnd::OperationQueue> delegateQueue);
    ~Session();

    const SessionConfiguration& configuration() const { return configuration_; }
    const std::shared_ptr<fnd::OperationQueue>& delegateQueue() const { return queue_; }
    std::shared_ptr<SessionDelegate> delegate() const;

    // A suspended task; null once the session is invalidated.
    std::shared_ptr<DataTask> dataTask(Request request);
    std::shared_ptr<DataTask> dataTask(const std::string& url);

    // Tasks not yet completed, in the order they were made.
    std::vector<std::shared_ptr<DataTask>> tasks() const;

    // Cancels every task; after their completions the delegate hears didBecomeInvalid and is
    // released. No new tasks.
    void invalidateAndCancel();
    // No new tasks; once the running ones have completed, as above.
    void finishTasksAndInvalidate();
    bool isInvalidated() const;

    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

private:
    friend class DataTask;
    Session(SessionConfiguration configuration, std::shared_ptr<SessionDelegate> delegate,
            std::shared_ptr<fnd::OperationQueue> queue);
    // Runs `call` with the delegate as an operation on the delegate queue.
    void enqueue(std::function<void(SessionDelegate&)> call);
    void taskCompleted(uint64_t identifier);
    void finishInvalidationIfDone();

    const SessionConfiguration configuration_;
    std::shared_ptr<fnd::OperationQueue> queue_;
    mutable std::mutex mutex_;
    std::shared_ptr<SessionDelegate> delegate_;
    std::map<uint64_t, std::weak_ptr<DataTask>> running_;
    uint64_t nextIdentifier_ = 1;
    bool invalidated_ = false;
    bool invalidationQueued_ = false;
    int completionsInFlight_ = 0;
};

}  // namespace net
