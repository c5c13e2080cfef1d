#pragma once
// A small loopback HTTP/HTTPS server for the network tests: one thread per connection, raw
// bytes on the wire, routes scripted by the test. The HTTPS form uses a self-signed certificate
// made once per process.

#include "Platform/Foundation/Value.h"

#include <Poco/Net/StreamSocket.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace nettest {

struct ReceivedRequest {
    std::string method;
    std::string target;  // path and query
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
};

// DER bytes of the server certificate (the same for every HTTPS server of the process).
const fnd::Data& serverCertificateDer();

class HttpTestServer {
public:
    using Route = std::function<void(const ReceivedRequest&, Poco::Net::StreamSocket&, HttpTestServer&)>;

    explicit HttpTestServer(bool tls = false);
    ~HttpTestServer();

    uint16_t port() const { return port_; }
    std::string url(const std::string& target) const;

    // Routes by path (without the query); unknown paths answer 404.
    void route(const std::string& path, Route handler);

    // Requests read so far, in arrival order.
    std::vector<ReceivedRequest> requests() const;
    size_t requestCount() const;
    // TLS handshakes the server completed.
    int handshakes() const { return handshakes_.load(); }
    // Connections whose handler has returned (the connection closed after it).
    int finishedConnections() const { return finished_.load(); }

    // While closed, a request byte that arrives counts as early (see earlyRequests).
    void setRequestsExpected(bool expected) { requestsExpected_ = expected; }
    int earlyRequests() const { return early_.load(); }

    // A gate handlers can wait at (until opened or the server stops).
    void waitForGate(const std::string& name);
    void openGate(const std::string& name);
    // Handlers waiting at a gate right now.
    int waitingAt(const std::string& name) const;
    bool isStopping() const { return stopping_.load(); }

    // Helpers for routes.
    static void send(Poco::Net::StreamSocket& socket, const std::string& bytes);
    static void respond(Poco::Net::StreamSocket& socket, int status, const std::string& body,
                        const std::string& contentType = "text/plain; charset=utf-8");

private:
    void acceptLoop();
    void serve(Poco::Net::StreamSocket socket);

    struct Impl;
    std::unique_ptr<Impl> impl_;
    uint16_t port_ = 0;
    bool tls_;
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::map<std::string, Route> routes_;
    std::vector<ReceivedRequest> requests_;
    std::map<std::string, bool> gates_;
    std::map<std::string, int> waiting_;
    std::vector<std::thread> threads_;
    std::thread acceptThread_;
    std::atomic<bool> stopping_{false};
    std::atomic<int> handshakes_{0};
    std::atomic<int> finished_{0};
    std::atomic<bool> requestsExpected_{true};
    std::atomic<int> early_{0};
};

}  // namespace nettest
