/*
 * Runs a network test as one resolution followed by requests, with one connection at a time.
 * resolveAndStart resolves the address, then arms a single time-out and calls start, where a
 * subclass can build its URLs on baseURL and hand them to startRequest. Events come back through
 * Delegate to the subclass's handlers. A failure or time-out goes through cancel before the
 * subclass hears of it, so cancelled_ is already set when callFailed or onTimeout runs.
 */
#include "Source/connection/OVBenchmark.h"

#include "Platform/Foundation/PercentEncoding.h"
#include "Source/connection/OVConnectionResolver.h"
#include "Source/connection/OVConnectionResolverHandle.h"
#include "Source/connection/OVError.h"
#include "Source/connection/OVLoadingForwarder.h"
#include "Source/connection/OVServerAddress.h"

// The connection keeps the test alive while a request runs; a connection the test has let go of
// (cancelled, or replaced by the next request's) is heard no more.
class OVBenchmark::Delegate : public OVLoadingForwarder<OVBenchmark> {
public:
    using OVLoadingForwarder::OVLoadingForwarder;

protected:
    std::shared_ptr<OVBenchmark> target(net::Connection& c) override
    {
        auto owner = OVLoadingForwarder::target(c);
        return !owner->cancelled_ && owner->connection_.get() == &c ? owner : nullptr;
    }
};

std::string ovEscapeQueryValue(const std::string& value) { return fnd::percentEncoded(value); }

// May be called more than once: each handle is dropped after it is cancelled, so a second call
// finds nothing to stop. The resolved address stays available.
void OVBenchmark::cancel()
{
    stopTimeout();
    // Set before the resolution is cancelled, so that a callback arriving from it returns at its
    // own cancelled_ check.
    cancelled_ = true;
    if (resolverHandle_) resolverHandle_->cancel();
    resolverHandle_.reset();
    if (connection_) connection_->cancel();
    connection_.reset();
}

void OVBenchmark::resolveConnection(const std::shared_ptr<OVConnectionConfiguration>& connection,
                                    std::function<void()> onResolved, std::function<void(const fnd::ErrorPtr&)> onFailed)
{
    std::weak_ptr<OVBenchmark> weak = std::static_pointer_cast<OVBenchmark>(shared_from_this());
    resolverHandle_ = OVConnectionResolver::resolveConnection(
        connection, 1,
        [weak, onResolved](const std::shared_ptr<OVServerAddress>& address, bool) {
            auto self = weak.lock();
            if (!self || self->cancelled_) return;
            self->address_ = address;
            // Dropped before the block runs, so a cancel from inside it does not reach a
            // resolution that has already answered.
            self->resolverHandle_.reset();
            onResolved();
        },
        [weak, onFailed](const fnd::ErrorPtr& error) {
            auto self = weak.lock();
            if (!self || self->cancelled_) return;
            self->resolverHandle_.reset();
            onFailed(error);
        },
        [](bool) {});
}

void OVBenchmark::resolveAndStart(const std::shared_ptr<OVConnectionConfiguration>& connection, double timeout)
{
    std::weak_ptr<OVBenchmark> weak = std::static_pointer_cast<OVBenchmark>(shared_from_this());
    resolveConnection(
        connection,
        [weak, timeout] {
            if (auto self = weak.lock()) {
                // The clock starts only here: time spent resolving does not count against the
                // test.
                self->startTimeout(timeout);
                self->start();
            }
        },
        [weak](const fnd::ErrorPtr& error) {
            if (auto self = weak.lock()) {
                self->cancel();
                self->callFailed(error);
            }
        });
}

void OVBenchmark::startTimeout(double seconds)
{
    stopTimeout();
    std::weak_ptr<OVBenchmark> weak = std::static_pointer_cast<OVBenchmark>(shared_from_this());
    timeout_ = fnd::RunLoop::main().performAfter(seconds, [weak] {
        if (auto self = weak.lock()) self->connectionTimedOut();
    });
}

void OVBenchmark::stopTimeout()
{
    if (timeout_) timeout_->cancel();
    timeout_.reset();
}

void OVBenchmark::connectionTimedOut()
{
    cancel();
    onTimeout();
}

void OVBenchmark::failedWithMessage(const std::string& message)
{
    cancel();
    callFailed(ovErrorWithMessage(message));
}

void OVBenchmark::startRequest(const std::string& url)
{
    if (connection_) connection_->cancel();
    net::Request request(url, net::CachePolicy::ReloadIgnoringLocalCacheData);
    request.setAllowsConnectionReuse(reuseConnections_);
    auto self = std::static_pointer_cast<OVBenchmark>(shared_from_this());
    connection_ = net::Connection::make(request, std::make_shared<Delegate>(self));
    // With the default mode alone, events would wait until the user stops scrolling and a speed
    // measurement would include that pause.
    connection_->scheduleInRunLoop(fnd::RunLoop::main(), fnd::kDefaultRunLoopMode);
    connection_->scheduleInRunLoop(fnd::RunLoop::main(), fnd::kTrackingRunLoopMode);
    connection_->start();
}

void OVBenchmark::didFail(const fnd::ErrorPtr& error)
{
    cancel();
    callFailed(error);
}

std::string OVBenchmark::baseURL() const
{
    const std::string& host = address_->hostName();
    // A host with a colon is taken as an IPv6 literal and needs brackets, or its colons would run
    // into the port's: "a::b" with port 80 becomes "[a::b]:80".
    std::string hostPart = host.find(':') != std::string::npos ? "[" + host + "]" : host;
    return "http://" + hostPart + ":" + std::to_string(address_->port());
}
