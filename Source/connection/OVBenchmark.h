#pragma once
// The common base of the speed tests against the current media server's "/benchmark": it
// resolves the connection (with the resolver's veil), keeps the request under way and a time-out
// for the whole test, and stops everything on cancel. Main thread only.

#include "Platform/Foundation/Error.h"
#include "Platform/Foundation/Object.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Network/Connection.h"
#include "Source/connection/OVLoadingForwarder.h"

#include <functional>
#include <memory>
#include <string>

class OVConnectionConfiguration;
class OVConnectionResolverHandle;
class OVServerAddress;

class OVBenchmark : public fnd::Object {
public:
    const char* className() const override { return "OVBenchmark"; }

    // Stops the time-out and the request under way and the resolution; no block is called.
    void cancel();

    bool isCancelled() const { return cancelled_; }
    const std::shared_ptr<OVServerAddress>& address() const { return address_; }

protected:
    void resolveConnection(const std::shared_ptr<OVConnectionConfiguration>& connection,
                           std::function<void()> onResolved, std::function<void(const fnd::ErrorPtr&)> onFailed);
    // Resolves, then starts the time-out and the first request; a failed resolution cancels and
    // reaches `callFailed`. The test is held weakly meanwhile.
    void resolveAndStart(const std::shared_ptr<OVConnectionConfiguration>& connection, double timeout);
    void startTimeout(double seconds);
    void stopTimeout();
    void connectionTimedOut();
    // What the time-out does after cancelling.
    virtual void onTimeout() = 0;
    // One request of the test.
    virtual void start() = 0;
    // `cancel`, then the failed block with the text as an error (code 1).
    void failedWithMessage(const std::string& message);
    virtual void callFailed(const fnd::ErrorPtr& error) = 0;

    // A GET of the URL on the main loop (default and tracking modes); its events come to the
    // handlers below, never after cancel.
    void startRequest(const std::string& url);
    virtual void didReceiveResponse(const net::Response& response) = 0;
    virtual void didReceiveData(const fnd::Data& data) = 0;
    virtual void didFinishLoading() = 0;
    // A transport error: the test is cancelled, then fails with the error unchanged.
    virtual void didFail(const fnd::ErrorPtr& error);
    // "http://host:port" of the resolved address.
    std::string baseURL() const;

    std::shared_ptr<net::Connection> connection_;
    std::shared_ptr<OVServerAddress> address_;
    bool cancelled_ = false;
    std::shared_ptr<OVConnectionResolverHandle> resolverHandle_;
    // The requests go over a connection an earlier one of the test left open: a sample measures the transfer,
    // not a new connection's handshake and its TCP window growing from its first size.
    bool reuseConnections_ = false;

private:
    class Delegate;
    friend class OVLoadingForwarder<OVBenchmark>;
    std::shared_ptr<fnd::PerformHandle> timeout_;
};

// Percent-escapes a query value as ASCII (everything but letters, digits and "-._~").
std::string ovEscapeQueryValue(const std::string& value);
