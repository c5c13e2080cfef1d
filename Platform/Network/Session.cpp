/*
 * Runs each request on a load thread and hands what arrives to a delegate through the session's
 * queue. resume() starts run(), which stays in performLoad while a Handler turns the load's
 * callbacks into queued operations; the ending follows through queueCompletion. The atomic
 * completed_ settles whether the load or cancel() reports that ending, so only one does. Tasks own
 * their session while the session lists them by weak pointer, which avoids an ownership cycle.
 * Invalidation waits until that list is empty and no completion is being queued, then posts one
 * last notice and lets go of the delegate.
 */
#include "Platform/Network/Session.h"

#include "Platform/Network/HttpTransport.h"

#include <thread>

namespace net {

// --- delegate defaults -------------------------------------------------------------------------

void SessionDelegate::didReceiveChallenge(Session&, DataTask&, std::shared_ptr<AuthenticationChallenge> challenge)
{
    challenge->performDefaultHandling();
}

void SessionDelegate::didReceiveResponse(Session&, DataTask&, const Response&,
                                         std::function<void(ResponseDisposition)> completion)
{
    completion(ResponseDisposition::Allow);
}

void SessionDelegate::didReceiveData(Session&, DataTask&, const fnd::Data&) {}
void SessionDelegate::didComplete(Session&, DataTask&, const fnd::ErrorPtr&) {}
void SessionDelegate::didBecomeInvalid(Session&, const fnd::ErrorPtr&) {}

// --- DataTask ----------------------------------------------------------------------------------

class DataTask::Handler : public detail::LoadHandler {
public:
    explicit Handler(std::shared_ptr<DataTask> task) : task_(std::move(task)) {}

    void trustChallenge(std::shared_ptr<AuthenticationChallenge> challenge) override
    {
        post([challenge](SessionDelegate& d, Session& s, DataTask& t) { d.didReceiveChallenge(s, t, challenge); });
    }

    bool asksAboutResponse() const override { return true; }

    void response(const Response& response) override
    {
        {
            // Stored before the call is posted, so response() already gives this head when the
            // delegate hears of it.
            std::lock_guard<std::mutex> lock(task_->mutex_);
            task_->response_ = response;
        }
        // The completion may be kept by the delegate for any time, so it holds the task weakly;
        // the control is shared so that the load can still be answered or stopped.
        std::weak_ptr<DataTask> weakTask = task_;
        auto control = task_->control_;
        post([response, weakTask, control](SessionDelegate& d, Session& s, DataTask& t) {
            d.didReceiveResponse(s, t, response, [weakTask, control](ResponseDisposition disposition) {
                if (disposition == ResponseDisposition::Allow) {
                    control->answerResponse(true);
                } else if (auto task = weakTask.lock()) {
                    // Goes through the task rather than the control, so that the completion with
                    // -999 is queued too.
                    task->cancel();
                } else {
                    control->cancel();
                }
            });
        });
    }

    void data(fnd::Data bytes) override
    {
        // Shared so that copying the queued call does not copy the bytes.
        auto shared = std::make_shared<const fnd::Data>(std::move(bytes));
        post([shared](SessionDelegate& d, Session& s, DataTask& t) { d.didReceiveData(s, t, *shared); });
    }

private:
    // Dropped when it runs after the task was cancelled.
    void post(std::function<void(SessionDelegate&, Session&, DataTask&)> call)
    {
        auto task = task_;
        task->session_->enqueue([task, call = std::move(call)](SessionDelegate& delegate) {
            // Tested at delivery, not when posting, so calls already queued before a cancel are
            // dropped as well. The completion does not pass through here and still arrives.
            if (task->dropCalls_.load()) return;
            call(delegate, *task->session_, *task);
        });
    }

    std::shared_ptr<DataTask> task_;
};

DataTask::DataTask(std::shared_ptr<Session> session, uint64_t identifier, Request request)
    : session_(std::move(session)), identifier_(identifier), request_(std::move(request)),
      control_(std::make_shared<detail::LoadControl>())
{
}

DataTask::~DataTask()
{
    control_->cancel();
    // A task dropped before it completed (never resumed) leaves the session's list silently.
    if (!completed_.load() && session_) session_->taskCompleted(identifier_);
}

DataTask::State DataTask::state() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return state_;
}

std::optional<Response> DataTask::response() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return response_;
}

void DataTask::resume()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Tested and changed under one lock, so of several callers one starts the load; a task
        // cancelled before it was resumed never starts.
        if (state_ != State::Suspended) return;
        state_ = State::Running;
    }
    auto self = shared_from_this();
    auto scope = std::make_shared<detail::WorkerScope>();
    detail::runOnLoadThread([self, scope]() mutable {
        self->run();
        // Released before scope: if this was the last reference, the task's destructor runs while
        // this thread still holds scope.
        self.reset();
        scope.reset();
    });
}

void DataTask::cancel()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (state_ == State::Completed || state_ == State::Canceling) return;
        state_ = State::Canceling;
    }
    if (completed_.exchange(true)) return;  // the load's own completion is already queued
    // Set only after winning completed_. When the load finished first, its data calls still queued
    // are delivered ahead of its completion.
    dropCalls_ = true;
    control_->cancel();
    queueCompletion(makeURLError(fnd::kURLErrorCancelled, request_.url()));
}

void DataTask::run()
{
    const SessionConfiguration& configuration = session_->configuration();
    detail::LoadLimits limits;
    limits.idleTimeout =
        request_.hasExplicitTimeoutInterval() ? request_.timeoutInterval() : configuration.timeoutIntervalForRequest;
    limits.totalTimeout = configuration.timeoutIntervalForResource;
    // The handler can live on the stack because posted calls capture the task and their own data,
    // never the handler.
    Handler handler(shared_from_this());
    fnd::ErrorPtr error = detail::performLoad(request_, limits, control_, handler);
    // After a cancel the error performLoad returned is discarded, since -999 is already reported.
    if (completed_.exchange(true)) return;
    queueCompletion(std::move(error));
}

void DataTask::queueCompletion(fnd::ErrorPtr error)
{
    // The task leaves the session's list at once; the invalidation notice waits until its
    // completion is queued (so it comes after it).
    {
        std::lock_guard<std::mutex> lock(session_->mutex_);
        session_->running_.erase(identifier_);
        // Covers the gap between leaving the list and queueing the completion. If the last task is
        // erased here and another thread invalidates the session, running_ is empty but the count
        // is 1, so no notice is queued yet; the call at the end of this method queues it once the
        // count is back to 0.
        ++session_->completionsInFlight_;
    }
    // The completion holds the task (and through it the session) until it has been delivered.
    auto self = shared_from_this();
    session_->enqueue([self, error](SessionDelegate& delegate) {
        {
            std::lock_guard<std::mutex> lock(self->mutex_);
            // Set on the delegate queue just before didComplete, so a task whose load has ended
            // still reads Running, or Canceling, until then.
            self->state_ = State::Completed;
        }
        delegate.didComplete(*self->session_, *self, error);
    });
    {
        std::lock_guard<std::mutex> lock(session_->mutex_);
        --session_->completionsInFlight_;
    }
    session_->finishInvalidationIfDone();
}

// --- Session -----------------------------------------------------------------------------------

std::shared_ptr<Session> Session::make(SessionConfiguration configuration, std::shared_ptr<SessionDelegate> delegate,
                                       std::shared_ptr<fnd::OperationQueue> delegateQueue)
{
    if (!delegateQueue) delegateQueue = std::make_shared<fnd::OperationQueue>("net.session.delegate", 1);
    return std::shared_ptr<Session>(new Session(configuration, std::move(delegate), std::move(delegateQueue)));
}

Session::Session(SessionConfiguration configuration, std::shared_ptr<SessionDelegate> delegate,
                 std::shared_ptr<fnd::OperationQueue> queue)
    : configuration_(configuration), queue_(std::move(queue)), delegate_(std::move(delegate))
{
}

Session::~Session() = default;

std::shared_ptr<SessionDelegate> Session::delegate() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Returns a copy, which keeps the delegate alive through a call even if the session lets go of
    // it meanwhile.
    return delegate_;
}

std::shared_ptr<DataTask> Session::dataTask(Request request)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (invalidated_) return nullptr;
    uint64_t identifier = nextIdentifier_++;
    auto task = std::shared_ptr<DataTask>(new DataTask(shared_from_this(), identifier, std::move(request)));
    running_[identifier] = task;
    return task;
}

std::shared_ptr<DataTask> Session::dataTask(const std::string& url)
{
    // The configuration's cache policy is applied only here; a task made from a Request keeps the
    // policy that request carries.
    return dataTask(Request(url, configuration_.requestCachePolicy));
}

std::vector<std::shared_ptr<DataTask>> Session::tasks() const
{
    std::vector<std::shared_ptr<DataTask>> result;
    std::lock_guard<std::mutex> lock(mutex_);
    // Identifiers only grow and the map is sorted by them, which gives the order of making. Tasks
    // already being destroyed fail to lock and are skipped.
    for (const auto& [identifier, weak] : running_)
        if (auto task = weak.lock()) result.push_back(std::move(task));
    return result;
}

void Session::invalidateAndCancel()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        invalidated_ = true;
    }
    // invalidated_ is set first, so no task can be added after this list is taken. The cancelling
    // is done without the lock because queueCompletion takes it again.
    for (const auto& task : tasks()) task->cancel();
    finishInvalidationIfDone();
}

void Session::finishTasksAndInvalidate()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        invalidated_ = true;
    }
    // Queues the notice now when no task is left. A task that was never resumed also holds it
    // back, until it is resumed and completes, is cancelled or is dropped.
    finishInvalidationIfDone();
}

bool Session::isInvalidated() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return invalidated_;
}

void Session::enqueue(std::function<void(SessionDelegate&)> call)
{
    auto self = shared_from_this();
    queue_->addOperationWithBlock([self, call = std::move(call)] {
        // The delegate is looked up when the operation runs, so calls that run after it was
        // released do nothing.
        if (auto delegate = self->delegate()) call(*delegate);
    });
}

void Session::taskCompleted(uint64_t identifier)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        running_.erase(identifier);
    }
    // Called after the lock is released, because it takes the same non-recursive mutex.
    finishInvalidationIfDone();
}

void Session::finishInvalidationIfDone()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!invalidated_ || invalidationQueued_ || !running_.empty() || completionsInFlight_ > 0) return;
        // Every completion and invalidating call may get here; the flag lets only the first one
        // that meets the conditions queue the notice.
        invalidationQueued_ = true;
    }
    auto self = shared_from_this();
    queue_->addOperationWithBlock([self] {
        std::shared_ptr<SessionDelegate> delegate;
        {
            std::lock_guard<std::mutex> lock(self->mutex_);
            // Moved out under the lock but called without it, so didBecomeInvalid may use methods
            // that take the mutex, such as isInvalidated().
            delegate = std::move(self->delegate_);
        }
        if (delegate) delegate->didBecomeInvalid(*self, nullptr);
    });
}

}  // namespace net
