#include "Platform/Network/Connection.h"

#include "Platform/Foundation/Utf8.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "Platform/Network/HttpTransport.h"

#include <thread>

namespace net {

// --- delegate defaults -------------------------------------------------------------------------

bool ConnectionDelegate::canAuthenticateAgainstProtectionSpace(Connection&, const ProtectionSpace&) { return false; }

void ConnectionDelegate::didReceiveAuthenticationChallenge(Connection&, std::shared_ptr<AuthenticationChallenge> challenge)
{
    challenge->performDefaultHandling();
}

void ConnectionDelegate::didReceiveResponse(Connection&, const Response&) {}
void ConnectionDelegate::didReceiveData(Connection&, const fnd::Data&) {}
void ConnectionDelegate::didFinishLoading(Connection&) {}
void ConnectionDelegate::didFailWithError(Connection&, const fnd::ErrorPtr&) {}

// --- Connection --------------------------------------------------------------------------------

class Connection::Handler : public detail::LoadHandler {
public:
    Handler(Connection& connection, bool trustAsked) : connection_(connection), trustAsked_(trustAsked) {}

    void trustChallenge(std::shared_ptr<AuthenticationChallenge> challenge) override
    {
        // A kept connection's question was put before its exchange started: the answer waits in the control.
        if (trustAsked_) return;
        connection_.deliver({challengeCall(std::move(challenge))}, false);
    }

    // The head and the body pieces wait until the exchange would wait for the network or ends, so that a short
    // answer reaches the loop together with its end, waking the loop's thread once.
    void response(const Response& response) override
    {
        held_.push_back([response](ConnectionDelegate& d, Connection& c) { d.didReceiveResponse(c, response); });
    }

    void data(fnd::Data bytes) override
    {
        auto shared = std::make_shared<const fnd::Data>(std::move(bytes));
        held_.push_back([shared](ConnectionDelegate& d, Connection& c) { d.didReceiveData(c, *shared); });
    }

    void mayWait() override
    {
        if (held_.empty()) return;
        connection_.deliver(std::exchange(held_, {}), false);
    }

    // What is held back, for the delivery of the end.
    std::vector<Call> takeHeld() { return std::exchange(held_, {}); }

private:
    Connection& connection_;
    const bool trustAsked_;
    std::vector<Call> held_;
};

std::shared_ptr<Connection> Connection::make(Request request, std::shared_ptr<ConnectionDelegate> delegate)
{
    return std::shared_ptr<Connection>(new Connection(std::move(request), std::move(delegate)));
}

Connection::Connection(Request request, std::shared_ptr<ConnectionDelegate> delegate)
    : request_(std::move(request)), delegate_(std::move(delegate)), control_(std::make_shared<detail::LoadControl>())
{
}

Connection::~Connection() { control_->cancel(); }

void Connection::scheduleInRunLoop(fnd::RunLoop& loop, const std::string& mode)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (started_) return;
    loop_ = &loop;
    // Compare with the modes named so far: an empty list would count as the default mode
    // and swallow an explicit "default".
    if (std::find(modes_.begin(), modes_.end(), mode) == modes_.end()) modes_.push_back(mode);
}

void Connection::start()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (started_ || cancelled_) return;
        started_ = true;
        if (!loop_) loop_ = &fnd::RunLoop::current();
        if (modes_.empty()) modes_.push_back(fnd::kDefaultRunLoopMode);
    }
    auto self = shared_from_this();
    auto scope = std::make_shared<detail::WorkerScope>();
    // A kept HTTPS connection's certificates are put to the delegate from here, before the exchange starts, so
    // that the load thread goes straight to the request instead of waiting for the answer from this loop.
    std::shared_ptr<detail::KeptConnection> kept = detail::takeKeptConnection(request_);
    auto job = std::make_shared<std::function<void()>>();
    std::shared_ptr<AuthenticationChallenge> challenge;
    if (kept) {
        challenge = detail::keptConnectionChallenge(*kept, [control = control_, job](ChallengeDisposition disposition) {
            control->answerTrust(disposition);
            startJob(*job);
        });
    }
    *job = [self, scope, kept, trustAsked = challenge != nullptr]() mutable {
        self->run(std::move(kept), trustAsked);
        self.reset();
        scope.reset();
    };
    if (challenge)
        deliver({challengeCall(std::move(challenge))}, false);
    else
        startJob(*job);
}

void Connection::startJob(std::function<void()>& job)
{
    // Once: taken out, so that a challenge somebody keeps afterwards holds nothing of the connection.
    if (!job) return;
    detail::runOnLoadThread(std::exchange(job, nullptr));
}

Connection::Call Connection::challengeCall(std::shared_ptr<AuthenticationChallenge> challenge)
{
    return [challenge](ConnectionDelegate& delegate, Connection& connection) {
        if (delegate.canAuthenticateAgainstProtectionSpace(connection, challenge->protectionSpace()))
            delegate.didReceiveAuthenticationChallenge(connection, challenge);
        else
            challenge->performDefaultHandling();
    };
}

void Connection::cancel()
{
    if (cancelled_.exchange(true)) return;
    control_->cancel();
    std::shared_ptr<ConnectionDelegate> released;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        released = std::move(delegate_);
    }
    // `released` may be the last reference; a delegate call running on this thread holds its own.
}

void Connection::run(std::shared_ptr<detail::KeptConnection> kept, bool trustAsked)
{
    Handler handler(*this, trustAsked);
    fnd::ErrorPtr error = detail::performLoad(request_, detail::LoadLimits{request_.timeoutInterval()}, control_, handler,
                                              std::move(kept));
    if (cancelled_) return;
    std::vector<Call> calls = handler.takeHeld();
    if (error)
        calls.push_back([error](ConnectionDelegate& d, Connection& c) { d.didFailWithError(c, error); });
    else
        calls.push_back([](ConnectionDelegate& d, Connection& c) { d.didFinishLoading(c); });
    deliver(std::move(calls), true);
}

// The calls run in order, one per turn of the loop as separately posted calls would (a nested loop in one of them
// runs the next), but a call queued while others still wait wakes nobody: the runner already posted takes it too.
void Connection::deliver(std::vector<Call> calls, bool last)
{
    if (calls.empty()) return;
    bool post;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (size_t i = 0; i < calls.size(); ++i)
            pending_.push_back(Pending{std::move(calls[i]), last && i + 1 == calls.size()});
        post = !runnerPosted_;
        runnerPosted_ = true;
    }
    if (post) postRunner();
}

void Connection::postRunner()
{
    auto self = shared_from_this();
    loop_->perform([self] { self->runNext(); }, modes_);
}

void Connection::runNext()
{
    Pending next;
    bool more;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        next = std::move(pending_.front());
        pending_.pop_front();
        more = !pending_.empty();
        runnerPosted_ = more;
    }
    if (more) postRunner();
    if (cancelled_) return;
    std::shared_ptr<ConnectionDelegate> delegate;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        delegate = next.releases ? std::move(delegate_) : delegate_;
    }
    if (delegate) next.call(*delegate, *this);
}

// --- synchronous text load ---------------------------------------------------------------------

namespace {

class Collector : public detail::LoadHandler {
public:
    Collector(size_t maxBytes, std::shared_ptr<detail::LoadControl> control)
        : maxBytes_(maxBytes), control_(std::move(control))
    {
    }
    void trustChallenge(std::shared_ptr<AuthenticationChallenge> challenge) override { challenge->performDefaultHandling(); }
    void response(const Response& response) override
    {
        status = response.statusCode();
        body.clear();
    }
    void data(fnd::Data bytes) override
    {
        if (body.size() + bytes.size() > maxBytes_) {
            tooLong = true;
            control_->cancel();
            return;
        }
        body.insert(body.end(), bytes.begin(), bytes.end());
    }

    int status = 0;
    fnd::Data body;
    bool tooLong = false;

private:
    size_t maxBytes_;
    std::shared_ptr<detail::LoadControl> control_;
};

}  // namespace

std::optional<std::string> loadText(const std::string& url, fnd::ErrorPtr* error, double timeoutInterval,
                                    size_t maxBytes)
{
    auto fail = [&](fnd::ErrorPtr e) -> std::optional<std::string> {
        if (error) *error = std::move(e);
        return std::nullopt;
    };
    Request request(url, CachePolicy::ReloadIgnoringLocalCacheData, timeoutInterval);
    auto control = std::make_shared<detail::LoadControl>();
    Collector collector(maxBytes, control);
    fnd::ErrorPtr transport = detail::performLoad(request, detail::LoadLimits{timeoutInterval}, control, collector);
    if (collector.tooLong) return fail(makeURLError(kURLErrorDataLengthExceedsMaximum, url));
    if (transport) return fail(transport);
    if (collector.status >= 400 || collector.body.empty()) {
        auto e = fnd::Error::make(fnd::kFileErrorDomain, fnd::kFileReadUnknownError,
                                  "The file couldn't be opened.");
        e->userInfo[fnd::kErrorFailingURLKey] = url;
        return fail(e);
    }
    if (!fnd::isValidUtf8(std::string_view(reinterpret_cast<const char*>(collector.body.data()), collector.body.size()))) {
        auto e = fnd::Error::make(fnd::kFileErrorDomain, kFileReadInapplicableStringEncodingError,
                                  "The file couldn't be opened using text encoding UTF-8.");
        e->userInfo[fnd::kErrorFailingURLKey] = url;
        return fail(e);
    }
    if (error) *error = nullptr;
    return std::string(collector.body.begin(), collector.body.end());
}

}  // namespace net
