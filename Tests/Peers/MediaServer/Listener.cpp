#include "Tests/Peers/MediaServer/Listener.h"

#include <memory>

#include <Poco/Exception.h>
#include <Poco/Net/HTTPServerConnection.h>
#include <Poco/Net/SecureStreamSocket.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/Runnable.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <memory>

namespace peers {

namespace {
constexpr unsigned char kTlsHandshakeRecord = 0x16;
}

// Serves one accepted connection on a pool thread and then deletes itself.
class Listener::Connection : public Poco::Runnable {
public:
    Connection(const Poco::Net::StreamSocket& socket, Listener& owner) : socket_(socket), owner_(owner) {}

    void run() override
    {
        const int fd = int(socket_.impl()->sockfd());
        if (owner_.enter(fd)) {
            try {
                serve();
            } catch (...) {
                // A peer that hangs up, a failed handshake, a stop: the connection just ends.
            }
            owner_.leave(fd);
        }
        delete this;
    }

private:
    void serve()
    {
        socket_.setReceiveTimeout(Poco::Timespan(5, 0));
        unsigned char first = 0;
        int n = socket_.receiveBytes(&first, 1, MSG_PEEK);
        if (n <= 0) return;  // closed before the first byte
        socket_.setReceiveTimeout(Poco::Timespan(60, 0));
        if (first == kTlsHandshakeRecord) {
            Poco::Net::Context::Ptr context = owner_.tls_();
            if (!context) return;
            Poco::Net::SecureStreamSocket secure = Poco::Net::SecureStreamSocket::attach(socket_, context);
            Poco::Net::HTTPServerConnection(secure, owner_.httpParams_, owner_.factory_).run();
        } else {
            Poco::Net::HTTPServerConnection(socket_, owner_.httpParams_, owner_.factory_).run();
        }
    }

    Poco::Net::StreamSocket socket_;
    Listener& owner_;
};

Listener::Listener(std::string address, uint16_t port, ContextProvider tls,
                   Poco::Net::HTTPRequestHandlerFactory::Ptr factory)
    : address_(std::move(address)), port_(port), tls_(std::move(tls)), factory_(std::move(factory))
{
    httpParams_ = new Poco::Net::HTTPServerParams;
    httpParams_->setKeepAlive(true);
    httpParams_->setKeepAliveTimeout(Poco::Timespan(30, 0));
    httpParams_->setTimeout(Poco::Timespan(60, 0));
    httpParams_->setMaxKeepAliveRequests(0);
}

Listener::~Listener() { stop(); }

void Listener::start()
{
    if (acceptor_.joinable()) return;
    Poco::Net::ServerSocket socket;
    // No SO_REUSEPORT: a restart on the old port must not share it with whoever took it meanwhile.
    socket.bind(Poco::Net::SocketAddress(address_, port_), true, false);
    socket.listen(64);
    port_ = socket.address().port();
    socket_ = socket;
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd_ < 0) throw Poco::SystemException("eventfd");
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = false;
    }
    pool_ = std::make_unique<Poco::ThreadPool>(1, 64, 5);
    acceptor_ = std::thread([this] { acceptLoop(); });
}

void Listener::acceptLoop()
{
    pollfd fds[2] = {{int(socket_.impl()->sockfd()), POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    for (;;) {
        int ready = ::poll(fds, 2, -1);
        if (ready < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents) return;
        if (!(fds[0].revents & POLLIN)) continue;
        try {
            std::unique_ptr<Connection> connection;
            {
                Poco::Net::StreamSocket accepted = socket_.acceptConnection();
                accepted.setNoDelay(true);
                connection = std::make_unique<Connection>(accepted, *this);
            }  // from here on the connection holds the socket's only reference: it is let go on its own thread
            try {
                pool_->start(*connection);
                connection.release();  // it deletes itself when served
            } catch (const Poco::Exception&) {
                // Every thread busy: the connection is refused by closing it.
            }
        } catch (const Poco::Exception&) {
            // The client went away between poll and accept.
        }
    }
}

void Listener::stop()
{
    if (!acceptor_.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t written = ::write(wakeFd_, &one, sizeof one);
    acceptor_.join();
    socket_.close();
    ::close(wakeFd_);
    wakeFd_ = -1;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // Handlers blocked in reads or writes fail out once their socket is shut down; shut
        // down again in case a connection entered meanwhile.
        while (!open_.empty()) {
            for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
            drained_.wait_for(lock, std::chrono::milliseconds(20));
        }
    }
    pool_->joinAll();
    pool_.reset();
}

bool Listener::enter(int fd)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) return false;
    open_.insert(fd);
    return true;
}

void Listener::leave(int fd)
{
    std::lock_guard<std::mutex> lock(mutex_);
    open_.erase(open_.find(fd));
    drained_.notify_all();
}

size_t Listener::openConnections() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return open_.size();
}

}  // namespace peers
