#include "Platform/Network/TlsSocket.h"

#include "Platform/Network/HttpErrors.h"
#include "Platform/Network/HttpTransport.h"
#include "Platform/Network/WakeEvent.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <thread>

namespace net {

// --- delegate defaults -------------------------------------------------------------------------

void TlsSocketDelegate::socketDidConnect(TlsSocket&, const std::string&, uint16_t) {}
void TlsSocketDelegate::socketDidSecure(TlsSocket&) {}
void TlsSocketDelegate::socketDidReadData(TlsSocket&, const fnd::Data&) {}
void TlsSocketDelegate::socketWillDisconnect(TlsSocket&, const fnd::ErrorPtr&) {}
void TlsSocketDelegate::socketDidDisconnect(TlsSocket&) {}

// --- shared state --------------------------------------------------------------------------------

struct TlsSocket::State : detail::WakeEvent {
    std::mutex mutex;
    std::string out;                // written, not yet taken by the worker
    bool started = false;
    bool closeRequested = false;
    bool securedDelivered = false;  // the secured callback has returned: writes may leave
    // Closed after writes were allowed: what was written before the close still leaves, until
    // the deadline, and only then does the connection end.
    bool flushOnClose = false;
    std::chrono::steady_clock::time_point flushDeadline;
    bool connected = false;
    bool endPosted = false;         // one socketDidDisconnect only
    bool pieceInFlight = false;     // a piece read waits for the run loop: no reading meanwhile
    int fd = -1;
    sec::ServerTrustPtr trust;
};

namespace {

SSL_CTX* clientContext()
{
    static SSL_CTX* context = [] {
        SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
        SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
        // The chain is not evaluated: our servers are self-signed and the caller pins the leaf.
        SSL_CTX_set_verify(ctx, SSL_VERIFY_NONE, nullptr);
        SSL_CTX_set_options(ctx, SSL_OP_NO_RENEGOTIATION);
        SSL_CTX_set_mode(ctx, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
        return ctx;
    }();
    return context;
}

bool isNumericHost(const std::string& host)
{
    unsigned char buffer[sizeof(in6_addr)];
    return inet_pton(AF_INET, host.c_str(), buffer) == 1 || inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

// The most the worker reads before it hands the bytes on. It then reads no more until the run
// loop has taken them, so a server that never pauses is held back by TCP instead of filling
// memory, and whatever the delegate does with each piece (caps included) keeps pace with it.
constexpr size_t kReadPieceBytes = TlsSocket::kMaxReadPiece;

// Ends the worker's exchange with a URL error code (0: the peer closed; -999: closed by us).
struct SocketEnd {
    int64_t code;
};

// After the last queued byte went to the kernel on a close: the TLS goodbye and the TCP end go
// out behind the data, and the descriptor stays open until the peer has acknowledged all of it
// (or the deadline passes), because closing it with unread input would reset the connection and
// throw away what the kernel still holds to send.
void endAfterFlush(SSL* ssl, int fd, std::chrono::steady_clock::time_point deadline)
{
    ERR_clear_error();
    (void)SSL_shutdown(ssl);
    ::shutdown(fd, SHUT_WR);
    for (;;) {
        int unacknowledged = 0;
        if (::ioctl(fd, SIOCOUTQ, &unacknowledged) != 0 || unacknowledged <= 0) return;
        if (std::chrono::steady_clock::now() >= deadline) return;
        ::poll(nullptr, 0, 5);
    }
}

}  // namespace

// --- TlsSocket -----------------------------------------------------------------------------------

std::shared_ptr<TlsSocket> TlsSocket::make(std::shared_ptr<TlsSocketDelegate> delegate, fnd::RunLoop& loop, fnd::Modes modes)
{
    return std::shared_ptr<TlsSocket>(new TlsSocket(std::move(delegate), loop, std::move(modes)));
}

TlsSocket::TlsSocket(std::shared_ptr<TlsSocketDelegate> delegate, fnd::RunLoop& loop, fnd::Modes modes)
    : loop_(loop), modes_(modes.empty() ? fnd::Modes{fnd::kDefaultRunLoopMode} : std::move(modes)), delegate_(delegate),
      state_(std::make_shared<State>())
{
}

TlsSocket::~TlsSocket()
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    // Closed before: the worker finishes sending on its own.
    if (state_->closeRequested) return;
    state_->closeRequested = true;
    state_->endPosted = true;
    if (state_->fd >= 0) ::shutdown(state_->fd, SHUT_RDWR);
    state_->wake();
}

bool TlsSocket::connect(const std::string& host, uint16_t port)
{
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        if (state_->started || state_->closeRequested) return false;
        state_->started = true;
    }
    host_ = host;
    port_ = port;
    detail::initialiseNetworking();
    auto scope = std::make_shared<detail::WorkerScope>();
    std::thread([state = state_, weak = weak_from_this(), host, port, scope]() mutable {
        work(std::move(state), std::move(weak), host, port);
        scope.reset();
    }).detach();
    return true;
}

void TlsSocket::write(fnd::Data bytes)
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    if (state_->closeRequested) return;
    state_->out.append(bytes.begin(), bytes.end());
    state_->wake();
}

void TlsSocket::write(const std::string& text) { write(fnd::Data(text.begin(), text.end())); }

void TlsSocket::setDelegate(std::shared_ptr<TlsSocketDelegate> delegate)
{
    std::lock_guard<std::mutex> lock(mutex_);
    delegate_ = delegate;
}

void TlsSocket::close()
{
    bool report;
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        if (state_->closeRequested) return;
        state_->closeRequested = true;
        state_->connected = false;
        report = state_->started && !state_->endPosted;
        state_->endPosted = true;
        // Once writes may leave, a goodbye written just before the close must still go out: the
        // worker sends what is queued, then ends the connection. Before that (connecting, or the
        // secured callback refusing the peer) nothing queued may leave, and the end is at once.
        if (state_->securedDelivered && state_->fd >= 0) {
            state_->flushOnClose = true;
            state_->flushDeadline = std::chrono::steady_clock::now() +
                                    std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                        std::chrono::duration<double>(kCloseFlushSeconds));
        } else if (state_->fd >= 0) {
            ::shutdown(state_->fd, SHUT_RDWR);
        }
        state_->wake();
    }
    if (report) postDidDisconnect();
}

// Unlike post(), delivered even when the socket was closed before it arrives.
void TlsSocket::postDidDisconnect()
{
    std::weak_ptr<TlsSocket> weak = weak_from_this();
    loop_.perform(
        [weak] {
            auto self = weak.lock();
            if (!self) return;
            std::shared_ptr<TlsSocketDelegate> delegate;
            {
                std::lock_guard<std::mutex> lock(self->mutex_);
                delegate = self->delegate_.lock();
            }
            if (delegate) delegate->socketDidDisconnect(*self);
        },
        modes_);
}

sec::ServerTrustPtr TlsSocket::peerTrust() const
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->trust;
}

bool TlsSocket::isConnected() const
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->connected;
}

// Delivers unless the socket was closed meanwhile (the end report of the worker excepted).
void TlsSocket::post(std::function<void(TlsSocketDelegate&, TlsSocket&)> call)
{
    std::weak_ptr<TlsSocket> weak = weak_from_this();
    loop_.perform(
        [weak, call = std::move(call)] {
            auto self = weak.lock();
            if (!self) return;
            {
                std::lock_guard<std::mutex> lock(self->state_->mutex);
                if (self->state_->closeRequested) return;
            }
            std::shared_ptr<TlsSocketDelegate> delegate;
            {
                std::lock_guard<std::mutex> lock(self->mutex_);
                delegate = self->delegate_.lock();
            }
            if (delegate) call(*delegate, *self);
        },
        modes_);
}

void TlsSocket::work(std::shared_ptr<State> state, std::weak_ptr<TlsSocket> weak, std::string host, uint16_t port)
{
    auto post = [&weak](std::function<void(TlsSocketDelegate&, TlsSocket&)> call) {
        if (auto socket = weak.lock()) socket->post(std::move(call));
    };
    auto closed = [&state] {
        std::lock_guard<std::mutex> lock(state->mutex);
        return state->closeRequested;
    };

    int fd = -1;
    SSL* ssl = nullptr;
    int64_t endCode = 0;
    try {
        // Connect, trying each address in turn; no time-out of our own.
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* addresses = nullptr;
        if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &addresses) != 0 || !addresses)
            throw SocketEnd{fnd::kURLErrorCannotFindHost};
        int64_t failure = fnd::kURLErrorCannotConnectToHost;
        for (addrinfo* a = addresses; a; a = a->ai_next) {
            int candidate = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
            if (candidate < 0) continue;
            {
                std::lock_guard<std::mutex> lock(state->mutex);
                if (state->closeRequested) {
                    ::close(candidate);
                    break;
                }
                state->fd = candidate;
            }
            if (::connect(candidate, a->ai_addr, a->ai_addrlen) == 0) {
                fd = candidate;
                break;
            }
            failure = errno == ETIMEDOUT ? fnd::kURLErrorTimedOut : fnd::kURLErrorCannotConnectToHost;
            {
                std::lock_guard<std::mutex> lock(state->mutex);
                state->fd = -1;
            }
            ::close(candidate);
        }
        ::freeaddrinfo(addresses);
        if (closed()) throw SocketEnd{fnd::kURLErrorCancelled};
        if (fd < 0) throw SocketEnd{failure};
        {
            std::lock_guard<std::mutex> lock(state->mutex);
            state->connected = true;
        }
        post([host, port](TlsSocketDelegate& d, TlsSocket& s) { d.socketDidConnect(s, host, port); });

        // TLS at once.
        ssl = SSL_new(clientContext());
        if (!ssl) throw SocketEnd{fnd::kURLErrorSecureConnectionFailed};
        SSL_set_fd(ssl, fd);
        if (!isNumericHost(host)) SSL_set_tlsext_host_name(ssl, host.c_str());
        ERR_clear_error();
        if (SSL_connect(ssl) != 1) {
            if (closed()) throw SocketEnd{fnd::kURLErrorCancelled};
            throw SocketEnd{fnd::kURLErrorSecureConnectionFailed};
        }
        {
            std::lock_guard<std::mutex> lock(state->mutex);
            state->trust = sec::ServerTrust::fromSsl(ssl, host, port);
        }
        // The queued bytes may leave once the secured callback has returned with the socket open.
        if (auto socket = weak.lock()) {
            std::weak_ptr<State> weakState = state;
            socket->loop_.perform(
                [weak, weakState] {
                    auto self = weak.lock();
                    auto st = weakState.lock();
                    if (!self || !st) return;
                    {
                        std::lock_guard<std::mutex> lock(st->mutex);
                        if (st->closeRequested) return;
                    }
                    std::shared_ptr<TlsSocketDelegate> delegate;
                    {
                        std::lock_guard<std::mutex> lock(self->mutex_);
                        delegate = self->delegate_.lock();
                    }
                    if (delegate) delegate->socketDidSecure(*self);
                    std::lock_guard<std::mutex> lock(st->mutex);
                    st->securedDelivered = true;
                    st->wake();
                },
                socket->modes_);
        }
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);

        // One piece to the run loop; the worker is woken once the loop has taken it.
        auto deliver = [&](fnd::Data&& received) {
            auto socket = weak.lock();
            if (!socket) return;
            {
                std::lock_guard<std::mutex> lock(state->mutex);
                state->pieceInFlight = true;
            }
            auto data = std::make_shared<const fnd::Data>(std::move(received));
            std::weak_ptr<State> weakState = state;
            socket->loop_.perform(
                [weak, weakState, data] {
                    auto self = weak.lock();
                    auto st = weakState.lock();
                    if (!self || !st) return;
                    {
                        std::lock_guard<std::mutex> lock(st->mutex);
                        st->pieceInFlight = false;
                        st->wake();
                        if (st->closeRequested) return;
                    }
                    std::shared_ptr<TlsSocketDelegate> delegate;
                    {
                        std::lock_guard<std::mutex> lock(self->mutex_);
                        delegate = self->delegate_.lock();
                    }
                    if (delegate) delegate->socketDidReadData(*self, *data);
                },
                socket->modes_);
        };

        std::string pending;
        for (;;) {
            bool mayRead;
            bool flushing = false;
            std::chrono::steady_clock::time_point flushDeadline;
            {
                std::lock_guard<std::mutex> lock(state->mutex);
                if (state->closeRequested) {
                    if (!state->flushOnClose) throw SocketEnd{fnd::kURLErrorCancelled};
                    flushing = true;
                    flushDeadline = state->flushDeadline;
                }
                if (state->securedDelivered && !state->out.empty()) {
                    pending += state->out;
                    state->out.clear();
                }
                mayRead = !flushing && !state->pieceInFlight;
            }
            // Closing: nothing more is read or reported; the queue is sent, then the end.
            if (flushing && pending.empty()) {
                endAfterFlush(ssl, fd, flushDeadline);
                throw SocketEnd{fnd::kURLErrorCancelled};
            }
            if (flushing && std::chrono::steady_clock::now() >= flushDeadline) throw SocketEnd{fnd::kURLErrorCancelled};
            bool wantOut = false;
            bool wantIn = false;
            while (!pending.empty()) {
                ERR_clear_error();
                int n = SSL_write(ssl, pending.data(), int(std::min<size_t>(pending.size(), INT_MAX)));
                if (n > 0) {
                    pending.erase(0, size_t(n));
                    continue;
                }
                int error = SSL_get_error(ssl, n);
                if (error == SSL_ERROR_WANT_WRITE) {
                    wantOut = true;
                    break;
                }
                if (error == SSL_ERROR_WANT_READ) {
                    wantIn = true;
                    break;
                }
                throw SocketEnd{fnd::kURLErrorNetworkConnectionLost};
            }
            if (flushing) {
                if (pending.empty()) continue;
                // Waits for room to write (a peer that reads nothing runs into the deadline).
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    flushDeadline - std::chrono::steady_clock::now());
                pollfd out{fd, short((wantOut ? POLLOUT : 0) | (wantIn ? POLLIN : 0)), 0};
                if (::poll(&out, 1, int(std::clamp<int64_t>(left.count() + 1, 1, 1000))) < 0 && errno != EINTR)
                    throw SocketEnd{fnd::kURLErrorNetworkConnectionLost};
                continue;
            }

            fnd::Data received;
            bool peerClosed = false;
            while (mayRead && received.size() < kReadPieceBytes) {
                // A connection dropped while the server keeps sending ends now, not when it pauses
                // (after sending what is queued: the loop's next turn).
                if (closed()) break;
                uint8_t buffer[16 * 1024];
                ERR_clear_error();
                errno = 0;
                int n = SSL_read(ssl, buffer, int(std::min(sizeof buffer, kReadPieceBytes - received.size())));
                if (n > 0) {
                    received.insert(received.end(), buffer, buffer + n);
                    continue;
                }
                int error = SSL_get_error(ssl, n);
                if (error == SSL_ERROR_WANT_READ) break;
                if (error == SSL_ERROR_WANT_WRITE) {
                    wantOut = true;
                    break;
                }
                // A peer that closes without the TLS goodbye has still just closed.
                bool unexpectedEof = error == SSL_ERROR_SSL &&
                                     ERR_GET_REASON(ERR_peek_error()) == SSL_R_UNEXPECTED_EOF_WHILE_READING;
                if (error == SSL_ERROR_ZERO_RETURN || unexpectedEof || (error == SSL_ERROR_SYSCALL && errno == 0)) {
                    peerClosed = true;
                    break;
                }
                if (!received.empty()) deliver(std::move(received));
                throw SocketEnd{closed() ? fnd::kURLErrorCancelled : fnd::kURLErrorNetworkConnectionLost};
            }
            if (!received.empty()) deliver(std::move(received));
            if (peerClosed) throw SocketEnd{0};

            // While a piece waits for the run loop the socket is not watched for reading (bytes
            // the TLS layer already holds would not show there anyway): the loop's taking of the
            // piece wakes the worker, as do a queued write and close.
            bool waitForPiece;
            {
                std::lock_guard<std::mutex> lock(state->mutex);
                waitForPiece = state->pieceInFlight;
            }
            const short socketEvents = short((waitForPiece ? 0 : POLLIN) | (wantOut ? POLLOUT : 0));
            pollfd fds[2] = {{state->wakeFd(), POLLIN, 0}, {fd, socketEvents, 0}};
            const nfds_t watched = fds[1].events ? 2 : 1;
            if (::poll(fds, watched, -1) < 0 && errno != EINTR) throw SocketEnd{fnd::kURLErrorNetworkConnectionLost};
            if (fds[0].revents & POLLIN) state->drainWake();
        }
    } catch (const SocketEnd& end) {
        endCode = end.code;
    }

    bool report;
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        state->fd = -1;
        state->connected = false;
        report = !state->closeRequested && !state->endPosted;
        state->endPosted = true;
    }
    if (ssl) SSL_free(ssl);
    if (fd >= 0) ::close(fd);
    if (!report) return;
    if (endCode != 0) {
        fnd::ErrorPtr error = makeURLError(endCode, "");
        post([error](TlsSocketDelegate& d, TlsSocket& s) { d.socketWillDisconnect(s, error); });
    }
    // The end report arrives even if the socket is closed before it is delivered.
    if (auto socket = weak.lock()) {
        socket->postDidDisconnect();
    }
}

}  // namespace net
