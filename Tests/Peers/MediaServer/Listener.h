#pragma once
// One TCP listener of a local test server that serves plain HTTP, HTTPS and WebSocket upgrades
// on the same port: each connection's first byte decides (0x16, a TLS handshake record, makes
// it a TLS connection), then Poco's HTTP server connection serves its requests.

#include <Poco/Net/Context.h>
#include <Poco/Net/HTTPRequestHandlerFactory.h>
#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/ThreadPool.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace peers {

class Listener {
public:
    using ContextProvider = std::function<Poco::Net::Context::Ptr()>;

    // `address` is a loopback address ("127.0.0.1", "::1"); port 0 lets the kernel pick.
    Listener(std::string address, uint16_t port, ContextProvider tls,
             Poco::Net::HTTPRequestHandlerFactory::Ptr factory);
    ~Listener();

    // Binds and starts accepting. Throws Poco::Exception when the address cannot be bound.
    void start();
    // Stops accepting, shuts every open connection down (held streams included), waits for
    // their threads. Returns promptly; the listener can be started again on the same port.
    void stop();
    bool isRunning() const { return acceptor_.joinable(); }

    const std::string& address() const { return address_; }
    uint16_t port() const { return port_; }
    size_t openConnections() const;

private:
    class Connection;
    friend class Connection;

    void acceptLoop();
    bool enter(int fd);  // false when stopping
    void leave(int fd);

    std::string address_;
    uint16_t port_;
    ContextProvider tls_;
    Poco::Net::HTTPRequestHandlerFactory::Ptr factory_;
    Poco::Net::HTTPServerParams::Ptr httpParams_;
    Poco::Net::ServerSocket socket_;
    int wakeFd_ = -1;  // an event that ends the accept loop at once
    std::thread acceptor_;
    std::unique_ptr<Poco::ThreadPool> pool_;  // one thread per open connection, at most 64

    mutable std::mutex mutex_;
    std::condition_variable drained_;
    std::multiset<int> open_;
    bool stopping_ = false;
};

}  // namespace peers
