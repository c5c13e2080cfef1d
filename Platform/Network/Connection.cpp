#include "Platform/Network/Connection.h"

#include "Platform/Foundation/Utf8.h"

#include <algorithm>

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
    explicit Handler(Connection& connection) : connection_(connection) {}

    void trustChallenge(std::shared_ptr<AuthenticationChallenge> challenge) override
    {
        connection_.deliver(
            [challenge](ConnectionDelegate& delegate, Connection& connection) {
                if (delegate.canAuthenticateAgainstProtectionSpace(connection, challenge->protectionSpace()))
                    delegate.didReceiveAuthenticationChallenge(connection, challenge);
                else
                    challenge->performDefaultHandling();
            },
            false);
    }

    void response(const Response& response) override
    {
        connection_.deliver([response](ConnectionDelegate& d, Connection& c) { d.didReceiveResponse(c, response); },
                            false);
    }

    void data(fnd::Data bytes) override
    {
        auto shared = std::make_shared<const fnd::Data>(std::move(bytes));
        connection_.deliver([shared](ConnectionDelegate& d, Connection& c) { d.didReceiveData(c, *shared); }, false);
    }

private:
    Connection& connection_;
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
    detail::runOnLoadThread([self, scope]() mutable {
        self->run();
        self.reset();
        scope.reset();
    });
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

void Connection::run()
{
    Handler handler(*this);
    fnd::ErrorPtr error = detail::performLoad(request_, detail::LoadLimits{request_.timeoutInterval()}, control_, handler);
    if (cancelled_) return;
    if (error)
        deliver([error](ConnectionDelegate& d, Connection& c) { d.didFailWithError(c, error); }, true);
    else
        deliver([](ConnectionDelegate& d, Connection& c) { d.didFinishLoading(c); }, true);
}

void Connection::deliver(std::function<void(ConnectionDelegate&, Connection&)> call, bool last)
{
    auto self = shared_from_this();
    loop_->perform(
        [self, call = std::move(call), last] {
            if (self->cancelled_) return;
            std::shared_ptr<ConnectionDelegate> delegate;
            {
                std::lock_guard<std::mutex> lock(self->mutex_);
                delegate = last ? std::move(self->delegate_) : self->delegate_;
            }
            if (delegate) call(*delegate, *self);
        },
        modes_);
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
