#include "Platform/Network/HttpTransport.h"

#include "Platform/Network/HttpErrors.h"
#include "Platform/Network/HttpFraming.h"

#include <Poco/Exception.h>
#include <Poco/Net/Context.h>
#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/NetSSL.h>
#include <Poco/Net/SSLException.h>
#include <Poco/Net/SecureStreamSocket.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/Net/StreamSocketImpl.h>
#include <Poco/URI.h>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <exception>
#include <utility>
#include <csignal>
#include <istream>
#include <condition_variable>
#include <deque>
#include <cstdio>
#include <cstring>
#include <functional>
#include <thread>
#include <map>
#include <mutex>
#include <ostream>
#include <vector>

namespace net::detail {

// --- LoadControl -------------------------------------------------------------------------------

void LoadControl::cancel()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (cancelled_) return;
    cancelled_ = true;
    // Wakes a thread blocked in connect, the handshake or a read; the descriptor stays open
    // (and so cannot be reused) until the exchange detaches and closes it.
    if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
    cv_.notify_all();
}

bool LoadControl::isCancelled() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return cancelled_;
}

void LoadControl::answerTrust(ChallengeDisposition disposition)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!trust_) trust_ = disposition;
    cv_.notify_all();
}

void LoadControl::answerResponse(bool allow)
{
    std::lock_guard<std::mutex> lock(mutex_);
    responseAllowed_ = allow;
    cv_.notify_all();
}

std::optional<ChallengeDisposition> LoadControl::waitForTrust()
{
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait(lock, [&] { return cancelled_ || trust_.has_value(); });
    if (cancelled_) return std::nullopt;
    return trust_;
}

std::optional<bool> LoadControl::waitForResponseAnswer()
{
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait(lock, [&] { return cancelled_ || responseAllowed_.has_value(); });
    if (cancelled_) return std::nullopt;
    bool allowed = *responseAllowed_;
    responseAllowed_.reset();  // a later head asks again
    return allowed;
}

void LoadControl::attachSocket(int fd)
{
    std::lock_guard<std::mutex> lock(mutex_);
    fd_ = fd;
    if (cancelled_ && fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

void LoadControl::detachSocket()
{
    std::lock_guard<std::mutex> lock(mutex_);
    fd_ = -1;
}

namespace {
std::atomic<size_t> gActiveWorkers{0};
}

void initialiseNetworking()
{
    static std::once_flag once;
    std::call_once(once, [] {
        std::signal(SIGPIPE, SIG_IGN);
        Poco::Net::initializeSSL();
    });
}

// --- idle connections -------------------------------------------------------------------------

namespace {

// A connection an exchange left open for the next request to the same scheme, host and port.
struct IdleConnection {
    Poco::Net::StreamSocket socket;  // the secured socket for HTTPS
    sec::ServerTrustPtr trust;        // what its handshake presented
    std::chrono::steady_clock::time_point since;
    std::optional<Poco::Timespan> wait;  // the send and receive time-out last set on the socket
    SSL* ssl = nullptr;                  // its TLS state, owned by the socket (HTTPS)
};

class ConnectionPool {
public:
    static constexpr size_t kMaxPerKey = 4;
    // Kept shorter than the usual server keep-alive time-outs, so that a server rarely closes
    // a connection just as it is reused.
    static constexpr std::chrono::seconds kMaxIdle{5};

    std::optional<IdleConnection> take(const std::string& key)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = idle_.find(key);
        if (it == idle_.end()) return std::nullopt;
        auto& list = it->second;
        const auto now = std::chrono::steady_clock::now();
        while (!list.empty()) {
            IdleConnection c = std::move(list.back());
            list.pop_back();
            if (now - c.since <= kMaxIdle && quiet(c.socket)) return c;
            close(c.socket);
        }
        return std::nullopt;
    }

    void put(const std::string& key, IdleConnection c)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto& list = idle_[key];
        if (list.size() >= kMaxPerKey) {
            close(list.front().socket);
            list.erase(list.begin());
        }
        list.push_back(std::move(c));
    }

    size_t count()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        size_t n = 0;
        for (const auto& [key, list] : idle_) n += list.size();
        return n;
    }

    void drop()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto& [key, list] : idle_)
            for (auto& c : list) close(c.socket);
        idle_.clear();
    }

private:
    // An idle connection has nothing to read: readable means the server closed it (or sent
    // something unasked), either way it is not used again.
    static bool quiet(Poco::Net::StreamSocket& socket)
    {
        try {
            pollfd p{int(socket.impl()->sockfd()), POLLIN, 0};
            return ::poll(&p, 1, 0) == 0;
        } catch (...) {
            return false;
        }
    }
    static void close(Poco::Net::StreamSocket& socket)
    {
        try {
            socket.close();
        } catch (...) {
        }
    }

    std::mutex mutex_;
    std::map<std::string, std::vector<IdleConnection>> idle_;
};

ConnectionPool& pool()
{
    static ConnectionPool* p = new ConnectionPool();  // lives as long as the worker threads
    return *p;
}

}  // namespace

size_t idleConnectionCount() { return pool().count(); }
void dropIdleConnections() { pool().drop(); }

// --- load threads ------------------------------------------------------------------------------

namespace {

// Threads that run loads and wait a while for the next one when done, so that a kept-alive
// connection's next request runs on a thread that already exists.
class LoadThreads {
public:
    void run(std::function<void()> job)
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            jobs_.push_back(std::move(job));
            if (idle_ < int(jobs_.size())) {
                // Every thread is busy (a load may wait without limit on its caller): one more.
                ++threads_;
                std::thread([this] { loop(); }).detach();
                return;
            }
        }
        // Woken after the lock is let go of, so that the thread does not wake only to wait for it.
        cv_.notify_one();
    }

    int threadCount(bool idleOnly)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return idleOnly ? idle_ : threads_;
    }

private:
    static constexpr std::chrono::seconds kLinger{60};

    void loop()
    {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                ++idle_;
                const bool woken = cv_.wait_for(lock, kLinger, [this] { return !jobs_.empty(); });
                --idle_;
                if (!woken) {
                    --threads_;
                    return;
                }
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            try {
                job();
            } catch (const std::exception& e) {
                std::fprintf(stderr, "load thread: %s\n", e.what());
            } catch (...) {
                std::fprintf(stderr, "load thread: unknown exception\n");
            }
        }
    }

    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> jobs_;
    int idle_ = 0;
    int threads_ = 0;
};

LoadThreads& loadThreads()
{
    static LoadThreads* threads = new LoadThreads();  // its threads may outlive every caller
    return *threads;
}

}  // namespace

void runOnLoadThread(std::function<void()> job) { loadThreads().run(std::move(job)); }
size_t loadThreadCount(bool idleOnly) { return size_t(loadThreads().threadCount(idleOnly)); }

WorkerScope::WorkerScope() { ++gActiveWorkers; }
WorkerScope::~WorkerScope() { --gActiveWorkers; }
size_t activeWorkerCount() { return gActiveWorkers.load(); }

// --- the exchange ----------------------------------------------------------------------------

namespace {

// What the transport takes from a URL. A client's calls go to one server one URL after another, and
// each call read its URL three times (its kept connection's key, its host, the request): the last
// URL read on a thread is kept with what it gave.
struct UrlParts {
    bool parsed = false;  // false: not a URL
    std::string scheme;   // lower case
    std::string host;
    uint16_t port = 0;
    std::string pathAndQuery;
};

const UrlParts& urlParts(const std::string& url)
{
    thread_local std::string lastUrl;
    thread_local UrlParts last;
    thread_local bool any = false;
    if (any && lastUrl == url) return last;
    UrlParts parts;
    try {
        Poco::URI uri(url);
        parts.scheme = uri.getScheme();
        std::transform(parts.scheme.begin(), parts.scheme.end(), parts.scheme.begin(),
                       [](unsigned char c) { return char(std::tolower(c)); });
        parts.host = uri.getHost();
        parts.port = uri.getPort();
        parts.pathAndQuery = uri.getPathAndQuery();
        parts.parsed = true;
    } catch (const Poco::Exception&) {
        parts = UrlParts{};
    }
    last = std::move(parts);
    lastUrl = url;
    any = true;
    return last;
}

// How long a read waits for more of a body before the handler is told to hand on what it holds.
constexpr long kGatherMicroseconds = 1000;

std::shared_ptr<AuthenticationChallenge> trustChallenge(const std::string& host, uint16_t port, sec::ServerTrustPtr trust,
                                                       std::function<void(ChallengeDisposition)> answer)
{
    return std::make_shared<AuthenticationChallenge>(
        ProtectionSpace(host, port, "https", sec::kAuthenticationMethodServerTrust), std::move(trust), std::move(answer));
}

Poco::Timespan timespan(double seconds)
{
    if (!(seconds > 0)) seconds = Request::kDefaultTimeoutInterval;
    seconds = std::min(seconds, 1.0e7);
    return Poco::Timespan(Poco::Timespan::TimeDiff(seconds * 1.0e6));
}

// Records the SSL object of the handshake so that the presented chain can be read afterwards.
// Answers "verified" without evaluating anything: the caller's pin decides.
int acceptPresentedChain(X509_STORE_CTX* store, void* arg)
{
    auto* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
    *static_cast<SSL**>(arg) = ssl;
    return 1;
}

// The session's raw reads (its buffer first, then the socket), for framing the body ourselves.
class RawSession : public Poco::Net::HTTPClientSession {
public:
    using Poco::Net::HTTPClientSession::HTTPClientSession;
    int readSome(char* buffer, std::streamsize length) { return read(buffer, length); }
    // Bytes the session read ahead and holds.
    int bufferedBytes() const { return buffered(); }
};

// What a session reads when part of the answer was read already: those bytes first, then the connection, or (no
// connection) nothing more, which is noted, so that a reading that needed more than had come can be told apart.
class PrefixSocketImpl : public Poco::Net::StreamSocketImpl {
public:
    PrefixSocketImpl(const std::string& prefix, std::optional<Poco::Net::StreamSocket> next)
        : prefix_(prefix), next_(std::move(next))
    {
    }

    using Poco::Net::StreamSocketImpl::receiveBytes;
    int receiveBytes(void* buffer, int length, int flags = 0) override
    {
        if (at_ < prefix_.size()) {
            const size_t n = std::min(prefix_.size() - at_, size_t(std::max(length, 0)));
            std::memcpy(buffer, prefix_.data() + at_, n);
            at_ += n;
            return int(n);
        }
        if (!next_) {
            starved_ = true;
            return 0;
        }
        return next_->impl()->receiveBytes(buffer, length, flags);
    }

    int available() override { return int(left()) + (next_ ? next_->available() : 0); }

    size_t left() const { return prefix_.size() - at_; }
    bool starved() const { return starved_; }

private:
    const std::string& prefix_;
    size_t at_ = 0;
    std::optional<Poco::Net::StreamSocket> next_;
    bool starved_ = false;
};

class Exchange {
public:
    Exchange(const Request& request, const LoadLimits& limits, const std::shared_ptr<LoadControl>& control,
             LoadHandler& handler, std::optional<IdleConnection> reused = std::nullopt)
        : request_(request), limits_(limits), control_(control), handler_(&handler),
          deadline_(std::chrono::steady_clock::now()), reused_(std::move(reused))
    {
        double total = limits.totalTimeout;
        hasDeadline_ = total > 0 && total < 1.0e9;
        if (hasDeadline_) deadline_ += std::chrono::microseconds(int64_t(total * 1.0e6));
    }

    ~Exchange() { control_->detachSocket(); }

    void run()
    {
        parseUrl();
        if (reused_) {
            adopt();
        } else {
            connect();
            if (https_) secure();
        }
        exchange();
    }

    // A kept connection's request, sent from the calling thread; the answer is read by receiveAfter.
    void begin()
    {
        parseUrl();
        adopt();
        auto session = std::make_unique<RawSession>(connection());
        session->setKeepAlive(request_.allowsConnectionReuse());
        try {
            sendRequest(*session);
        } catch (...) {
            session->detachSocket();  // closed with the exchange, after the control let go of it
            throw;
        }
        session->detachSocket();
    }

    // Reads the answer to the request begin() sent, `prefix` (what came of it so far) first. With `onlyPrefix`, from
    // the prefix alone, waiting for nothing: the reading stops where it needs more than that, noted by lastStarved().
    void receiveAfter(const std::string& prefix, bool onlyPrefix)
    {
        responded_ = false;
        lastStarved_ = false;
        reportedSinceWait_ = false;
        waitChecked_ = false;
        pendingFailure_ = nullptr;
        kept_.reset();
        Poco::Net::StreamSocket& socket = connection();
        auto* impl = new PrefixSocketImpl(prefix, onlyPrefix ? std::nullopt : std::optional(socket));
        // Owns impl, and keeps it for the reading of its state below: a session that keeps the connection for
        // the next request lets go of its own socket, which would otherwise have been impl's only holder.
        Poco::Net::StreamSocket prefixSocket(impl);
        RawSession session{prefixSocket};
        session.setKeepAlive(request_.allowsConnectionReuse());
        prefix_ = impl;
        onlyPrefix_ = onlyPrefix;
        try {
            receive(session, socket);
        } catch (...) {
            lastStarved_ = impl->starved();
            prefix_ = nullptr;
            throw;
        }
        lastStarved_ = impl->starved();
        prefix_ = nullptr;
    }

    bool starved() const { return prefix_ && prefix_->starved(); }
    // Whether the last receiveAfter needed more than it was given (whether it returned or raised).
    bool lastStarved() const { return lastStarved_; }

    void setHandler(LoadHandler& handler) { handler_ = &handler; }
    int fd() { return connected_ ? int(connection().impl()->sockfd()) : -1; }
    SSL* ssl() const { return handshakeSsl_; }
    bool https() const { return https_; }
    // The wait allowed for the next read, in seconds.
    double waitSeconds() { return double(nextWait().totalMicroseconds()) / 1.0e6; }

    bool connected() const { return connected_; }
    // Whether the response head arrived (a TLS failure after it is a lost connection).
    bool responded() const { return responded_; }
    // "scheme://host:port" once the URL has been read.
    std::string poolKey() const { return (https_ ? "https://" : "http://") + host_ + ":" + std::to_string(port_); }
    // The connection, when the server keeps it open for another request.
    std::optional<IdleConnection> takeKept() { return std::move(kept_); }

    static std::optional<std::string> poolKeyOf(const Request& request)
    {
        const UrlParts& url = urlParts(request.url());
        if (!url.parsed || (url.scheme != "http" && url.scheme != "https") || url.host.empty() || url.port == 0)
            return std::nullopt;
        return url.scheme + "://" + url.host + ":" + std::to_string(url.port);
    }

private:
    void checkCancelled()
    {
        if (control_->isCancelled()) throw LoadFailure{fnd::kURLErrorCancelled};
    }

    // The wait allowed for the next socket call: the idle time-out, cut by the whole-load limit.
    Poco::Timespan nextWait()
    {
        Poco::Timespan idle = timespan(limits_.idleTimeout);
        if (!hasDeadline_) return idle;
        auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline_ - std::chrono::steady_clock::now());
        if (left.count() <= 0) throw LoadFailure{fnd::kURLErrorTimedOut};
        return std::min(idle, Poco::Timespan(left.count()));
    }

    // Two system calls each time the wait changes; without a deadline it stays the same for the life of the
    // connection, kept ones included.
    void applyWait(Poco::Net::StreamSocket& socket)
    {
        Poco::Timespan wait = nextWait();
        if (applied_ == wait) return;
        applied_.reset();  // unknown should a call below fail
        socket.setReceiveTimeout(wait);
        socket.setSendTimeout(wait);
        applied_ = wait;
    }

    void parseUrl()
    {
        const UrlParts& url = urlParts(request_.url());
        if (!url.parsed) throw LoadFailure{kURLErrorBadURL};
        if (url.scheme == "https")
            https_ = true;
        else if (url.scheme != "http")
            throw LoadFailure{url.scheme.empty() ? kURLErrorBadURL : kURLErrorUnsupportedURL};
        host_ = url.host;
        if (host_.empty()) throw LoadFailure{kURLErrorBadURL};
        port_ = url.port;
        if (port_ == 0) throw LoadFailure{kURLErrorBadURL};
        pathAndQuery_ = url.pathAndQuery;
        if (pathAndQuery_.empty() || pathAndQuery_[0] != '/') pathAndQuery_ = "/" + pathAndQuery_;
    }

    void connect()
    {
        Poco::Net::SocketAddress address;
        try {
            address = Poco::Net::SocketAddress(host_, port_);
        } catch (const Poco::Net::DNSException&) {
            checkCancelled();
            throw LoadFailure{fnd::kURLErrorCannotFindHost};
        } catch (const Poco::Net::InvalidAddressException&) {
            throw LoadFailure{fnd::kURLErrorCannotFindHost};
        }
        checkCancelled();
        socket_ = Poco::Net::StreamSocket(address.family());
        control_->attachSocket(socket_.impl()->sockfd());
        socket_.connect(address, nextWait());
        checkCancelled();
        connected_ = true;
        socket_.setNoDelay(true);
    }

    void secure()
    {
        Poco::Net::Context::Params params;
        params.verificationMode = Poco::Net::Context::VERIFY_NONE;
        params.loadDefaultCAs = false;
        // Poco's default 1024-bit key-exchange parameters are refused by OpenSSL, which leaves
        // that refusal on the thread's error queue.
        params.dhUse2048Bits = true;
        Poco::Net::Context::Ptr context = new Poco::Net::Context(Poco::Net::Context::TLS_CLIENT_USE, params);
        context->requireMinimumProtocol(Poco::Net::Context::PROTO_TLSV1_2);
        context->enableExtendedCertificateVerification(false);
        SSL_CTX_set_options(context->sslContext(), SSL_OP_NO_RENEGOTIATION);
        SSL_CTX_set_cert_verify_callback(context->sslContext(), &acceptPresentedChain, &handshakeSsl_);

        applyWait(socket_);
        secureSocket_ = Poco::Net::SecureStreamSocket::attach(socket_, host_, context);
        checkCancelled();
        auto trust = sec::ServerTrust::fromSsl(handshakeSsl_, host_, port_);
        if (!trust) throw LoadFailure{fnd::kURLErrorSecureConnectionFailed};
        trust_ = trust;
        askTrust(std::move(trust));
    }

    // A kept connection: no connect and no handshake, but the same question about the
    // certificates its handshake presented, before any request byte.
    void adopt()
    {
        connected_ = true;
        applied_ = reused_->wait;
        if (https_) {
            secureSocket_ = Poco::Net::SecureStreamSocket(reused_->socket);
            control_->attachSocket(secureSocket_->impl()->sockfd());
            trust_ = reused_->trust;
            handshakeSsl_ = reused_->ssl;
            if (!trust_) throw LoadFailure{fnd::kURLErrorSecureConnectionFailed};
            askTrust(trust_);
        } else {
            socket_ = reused_->socket;
            control_->attachSocket(socket_.impl()->sockfd());
        }
        checkCancelled();
    }

    void askTrust(sec::ServerTrustPtr trust)
    {
        std::weak_ptr<LoadControl> weakControl = control_;
        auto challenge = trustChallenge(host_, port_, std::move(trust), [weakControl](ChallengeDisposition disposition) {
            if (auto control = weakControl.lock()) control->answerTrust(disposition);
        });
        handler_->trustChallenge(challenge);
        std::optional<ChallengeDisposition> answer = control_->waitForTrust();
        if (!answer) throw LoadFailure{fnd::kURLErrorCancelled};
        switch (*answer) {
        case ChallengeDisposition::UseCredential: break;
        case ChallengeDisposition::CancelAuthenticationChallenge: throw LoadFailure{fnd::kURLErrorCancelled};
        case ChallengeDisposition::PerformDefaultHandling:
        case ChallengeDisposition::RejectProtectionSpace: throw LoadFailure{kURLErrorServerCertificateUntrusted};
        }
    }

    void exchange()
    {
        // The plain session class over the secured socket: its I/O goes through the socket's TLS
        // implementation, and (unlike the HTTPS session class) it accepts a socket that is
        // already connected, which the trust decision before any request byte needs.
        auto session = std::make_unique<RawSession>(
            https_ ? static_cast<const Poco::Net::StreamSocket&>(*secureSocket_) : socket_);
        const bool keepAlive = request_.allowsConnectionReuse();
        session->setKeepAlive(keepAlive);
        // The session closes the socket when it goes; stop cancel() from touching the
        // descriptor first (destroyed before the session).
        struct Detach {
            LoadControl& control;
            ~Detach() { control.detachSocket(); }
        } detach{*control_};
        sendRequest(*session);
        receive(*session, connection());
    }

    Poco::Net::StreamSocket& connection()
    {
        return https_ ? static_cast<Poco::Net::StreamSocket&>(*secureSocket_) : socket_;
    }

    void sendRequest(RawSession& session)
    {
        Poco::Net::StreamSocket& socket = connection();
        Poco::Net::HTTPRequest head(request_.method(), pathAndQuery_, Poco::Net::HTTPMessage::HTTP_1_1);
        head.setHost(host_, port_);
        for (const auto& [name, value] : request_.allHeaderFields()) head.set(name, value);
        const fnd::Data& body = request_.body();
        const std::string& method = request_.method();
        if (!body.empty() || method == "POST" || method == "PUT" || method == "PATCH")
            head.setContentLength(std::streamsize(body.size()));

        applyWait(socket);
        checkCancelled();
        std::ostream& out = session.sendRequest(head);
        out.exceptions(std::ios::badbit);
        if (!body.empty()) out.write(reinterpret_cast<const char*>(body.data()), std::streamsize(body.size()));
        out.flush();
        checkCancelled();
    }

    // The answer over `socket` (the connection), read through `session`.
    void receive(RawSession& session, Poco::Net::StreamSocket& socket)
    {
        const bool keepAlive = request_.allowsConnectionReuse();
        CheckedHttpResponse answer;
        applyWait(socket);
        session.receiveResponse(answer);
        checkCancelled();

        HeaderFields headers;
        for (const auto& [name, value] : answer) {
            auto it = headers.find(name);
            if (it == headers.end())
                headers.emplace(name, value);
            else
                it->second += ", " + value;
        }
        Response response(request_.url(), answer.statusCode(), std::move(headers));
        responded_ = true;
        reportedSinceWait_ = true;
        handler_->response(response);
        if (handler_->asksAboutResponse()) {
            if (onlyPrefix_) throw ReadElsewhere{};  // the answer is waited for where waiting blocks nobody
            std::optional<bool> allowed = control_->waitForResponseAnswer();
            if (!allowed || !*allowed) throw LoadFailure{fnd::kURLErrorCancelled};
        }

        // The body is framed here rather than through the session's body streams, which take a
        // connection that ends inside a chunk for the end of the body.
        bool noBody = request_.method() == "HEAD" || answer.statusCode() < 200 || answer.statusCode() == 204 ||
                      answer.statusCode() == 304;
        bool framed = true;  // the body's end is known without the connection ending
        if (!noBody) {
            if (answer.getChunkedTransferEncoding()) {
                readChunkedBody(session, socket);
            } else {
                framed = response.expectedContentLength() >= 0;
                readPlainBody(session, socket, response.expectedContentLength());
            }
        }
        // Left open for the next request only when the server keeps it and nothing is pending.
        if (keepAlive && framed && answer.getKeepAlive() && answer.statusCode() >= 200 &&
            session.bufferedBytes() == 0 && (!prefix_ || prefix_->left() == 0) && !starved() &&
            !control_->isCancelled()) {
            control_->detachSocket();
            session.detachSocket();
            kept_ = IdleConnection{socket, trust_, std::chrono::steady_clock::now(), applied_, handshakeSsl_};
        }
    }

    // Reads what the connection has (at least one byte) up to `length`; 0 at its end.
    size_t readSome(RawSession& session, Poco::Net::StreamSocket& socket, char* buffer, size_t length)
    {
        // A failure met while joining what had arrived comes after those bytes, with this read.
        if (pendingFailure_) std::rethrow_exception(std::exchange(pendingFailure_, nullptr));
        checkCancelled();
        // Asked already when the handler was asked for room for this read.
        if (!std::exchange(waitChecked_, false)) handOnBeforeWaiting(session, socket);
        if (hasDeadline_ && !onlyPrefix_) applyWait(socket);
        int n = session.readSome(buffer, std::streamsize(length));
        checkCancelled();
        if (n <= 0) return 0;
        // What has arrived already joins this piece (a TLS record holds at most 16 KiB): fewer,
        // larger pieces for the handler to write and report.
        size_t total = size_t(n);
        while (total < length && readyWithin(session, socket, 0)) {
            try {
                n = session.readSome(buffer + total, std::streamsize(length - total));
            } catch (...) {
                pendingFailure_ = std::current_exception();
                break;
            }
            if (n <= 0) break;
            total += size_t(n);
        }
        checkCancelled();
        return total;
    }

    // The handler hands on what it holds only before a read that would wait: a body that streams in goes on
    // into the same piece across short gaps between its packets; a pause longer than that hands on what came.
    void handOnBeforeWaiting(RawSession& session, Poco::Net::StreamSocket& socket)
    {
        // Read from what came only, nothing waits: what does not fit is read elsewhere, where it can wait.
        if (onlyPrefix_) return;
        if (!reportedSinceWait_ || !handler_->holdsBack() || readyWithin(session, socket, kGatherMicroseconds)) return;
        reportedSinceWait_ = false;
        handler_->mayWait();
    }

    // Whether something can be read now or within the wait (one system call when nothing is buffered).
    bool readyWithin(RawSession& session, Poco::Net::StreamSocket& socket, long microseconds)
    {
        try {
            if (session.bufferedBytes() > 0 || (prefix_ && prefix_->left() > 0)) return true;
            if (onlyPrefix_) return false;
            if (https_ && socket.available() > 0) return true;
            // A plain poll: the socket's own makes and drops an epoll instance on every call.
            pollfd p{};
            p.fd = socket.impl()->sockfd();
            p.events = POLLIN;
            timespec wait{0, microseconds * 1000};
            return p.fd >= 0 && ::ppoll(&p, 1, &wait, nullptr) > 0;
        } catch (const Poco::Exception&) {
            return false;
        }
    }

    void deliver(const char* bytes, size_t length)
    {
        reportedSinceWait_ = true;
        handler_->bodyBytes(reinterpret_cast<const uint8_t*>(bytes), length);
    }

    // Without a length the body ends with the connection.
    void readPlainBody(RawSession& session, Poco::Net::StreamSocket& socket, int64_t expected)
    {
        detail::readPlainBody(reader(session, socket), deliverer(), expected, space(session, socket));
    }

    void readChunkedBody(RawSession& session, Poco::Net::StreamSocket& socket)
    {
        detail::readChunkedBody(reader(session, socket), deliverer(), space(session, socket));
    }

    ReadSome reader(RawSession& session, Poco::Net::StreamSocket& socket)
    {
        return [this, &session, &socket](char* buffer, size_t length) { return readSome(session, socket, buffer, length); };
    }
    DeliverBody deliverer()
    {
        return [this](const char* bytes, size_t length) { deliver(bytes, length); };
    }
    // What the handler holds goes before it lends room for the next read, never while that room waits to be
    // filled; the read that follows does not ask again.
    BodySpace space(RawSession& session, Poco::Net::StreamSocket& socket)
    {
        return [this, &session, &socket](size_t& length) {
            handOnBeforeWaiting(session, socket);
            waitChecked_ = true;
            return reinterpret_cast<char*>(handler_->bodySpace(length));
        };
    }


    const Request& request_;
    LoadLimits limits_;
    std::shared_ptr<LoadControl> control_;
    LoadHandler* handler_;
    std::chrono::steady_clock::time_point deadline_;
    bool hasDeadline_ = false;

    bool https_ = false;
    std::string host_;
    uint16_t port_ = 0;
    std::string pathAndQuery_;
    bool connected_ = false;
    bool responded_ = false;
    std::exception_ptr pendingFailure_;
    bool reportedSinceWait_ = false;  // the handler was given something since it was last told to hand it on
    bool waitChecked_ = false;        // the next read's check before waiting was made when room was asked for
    SSL* handshakeSsl_ = nullptr;  // set by the verify callback; outlives the socket that owns it
    Poco::Net::StreamSocket socket_;
    // Made only for https, from this exchange's own context: a default-constructed secure socket
    // would take a reference to the library's process-wide client context, which another thread
    // may be replacing at that moment (the tracker's set-up), and a plain exchange has no use for it.
    std::optional<Poco::Net::SecureStreamSocket> secureSocket_;
    std::optional<IdleConnection> reused_;
    sec::ServerTrustPtr trust_;
    std::optional<IdleConnection> kept_;
    std::optional<Poco::Timespan> applied_;  // the time-out the socket has now
    PrefixSocketImpl* prefix_ = nullptr;     // what receiveAfter reads from, while it runs
    bool onlyPrefix_ = false;                 // nothing is read from the connection itself
    bool lastStarved_ = false;
};

}  // namespace

class KeptConnection {
public:
    KeptConnection(IdleConnection connection, std::string host, uint16_t port, bool https)
        : connection(std::move(connection)), host(std::move(host)), port(port), https(https)
    {
    }
    ~KeptConnection()
    {
        if (!connection) return;
        try {
            connection->socket.close();
        } catch (...) {
        }
    }

    std::optional<IdleConnection> connection;  // empty once an exchange took it
    std::string host;
    uint16_t port;
    bool https;
};

std::shared_ptr<KeptConnection> takeKeptConnection(const Request& request)
{
    if (!request.allowsConnectionReuse()) return nullptr;
    std::optional<std::string> key = Exchange::poolKeyOf(request);
    if (!key) return nullptr;
    std::optional<IdleConnection> idle = pool().take(*key);
    if (!idle) return nullptr;
    const UrlParts& url = urlParts(request.url());
    return std::make_shared<KeptConnection>(std::move(*idle), url.host, url.port, url.scheme == "https");
}

std::shared_ptr<AuthenticationChallenge> keptConnectionChallenge(const KeptConnection& kept,
                                                                 std::function<void(ChallengeDisposition)> answer)
{
    if (!kept.https || !kept.connection) return nullptr;
    return trustChallenge(kept.host, kept.port, kept.connection->trust, std::move(answer));
}

fnd::ErrorPtr performLoad(const Request& request, const LoadLimits& limits, const std::shared_ptr<LoadControl>& control,
                          LoadHandler& handler)
{
    return performLoad(request, limits, control, handler, nullptr);
}

namespace {

// The URL error code for the exception being handled, raised by `exchange`; 1 when it is to be told by how far the
// exchange got.
int64_t failureCode(const Exchange& exchange)
{
    try {
        throw;
    } catch (const LoadFailure& failure) {
        return failure.code;
    } catch (const Poco::TimeoutException&) {
        return fnd::kURLErrorTimedOut;
    } catch (const Poco::Net::ConnectionRefusedException&) {
        return fnd::kURLErrorCannotConnectToHost;
    } catch (const Poco::Net::DNSException&) {
        return fnd::kURLErrorCannotFindHost;
    } catch (const Poco::Net::SSLException&) {
        // A TLS connection cut off in the body is lost like a plain one (and can be resumed).
        return exchange.responded() ? fnd::kURLErrorNetworkConnectionLost : fnd::kURLErrorSecureConnectionFailed;
    } catch (const Poco::Net::NoMessageException&) {
        return fnd::kURLErrorNetworkConnectionLost;
    } catch (const Poco::Net::MessageException&) {
        return kURLErrorCannotParseResponse;
    } catch (const Poco::Exception&) {
        return 1;
    } catch (...) {
        return 1;
    }
}

// The exchange's result from its failure code (0: none); a connection the server keeps goes back to the pool.
fnd::ErrorPtr conclude(int64_t code, Exchange& exchange, const Request& request, const std::shared_ptr<LoadControl>& control)
{
    if (code == 0) {
        if (auto kept = exchange.takeKept()) pool().put(exchange.poolKey(), std::move(*kept));
        return nullptr;
    }
    if (control->isCancelled()) code = fnd::kURLErrorCancelled;
    if (code == 1) code = exchange.connected() ? fnd::kURLErrorNetworkConnectionLost : fnd::kURLErrorCannotConnectToHost;
    return makeURLError(code, request.url());
}

// The handler of begin(): the certificates were answered before, so nothing is asked.
class Unasked : public LoadHandler {
public:
    void trustChallenge(std::shared_ptr<AuthenticationChallenge>) override {}
    void response(const Response&) override {}
    void data(fnd::Data) override {}
};

}  // namespace

fnd::ErrorPtr performLoad(const Request& request, const LoadLimits& limits, const std::shared_ptr<LoadControl>& control,
                          LoadHandler& handler, std::shared_ptr<KeptConnection> kept)
{
    initialiseNetworking();
    // OpenSSL tells a failed read apart from a timed-out one through the thread's error queue:
    // an error earlier work left there would turn this load's time-out into a TLS failure.
    ERR_clear_error();
    std::optional<IdleConnection> reused;
    if (kept) {
        reused = std::move(kept->connection);
        kept->connection.reset();
    } else if (request.allowsConnectionReuse()) {
        if (auto key = Exchange::poolKeyOf(request)) reused = pool().take(*key);
    }
    Exchange exchange(request, limits, control, handler, std::move(reused));
    int64_t code = 0;
    try {
        exchange.run();
    } catch (...) {
        code = failureCode(exchange);
    }
    return conclude(code, exchange, request, control);
}

// --- an exchange begun on the caller's thread ----------------------------------------------------

namespace {
// The most of an answer read on the caller's thread; a longer one is read on a load thread, from what came first.
constexpr size_t kMostReadHere = 64 * 1024;
// The longest request body sent from the caller's thread: it goes into an idle connection's socket buffer at once.
constexpr size_t kMostSentHere = 8 * 1024;
}  // namespace

struct BegunLoad::State {
    State(const Request& request, const LoadLimits& limits, const std::shared_ptr<LoadControl>& control,
          std::optional<IdleConnection> connection)
        : request(request), control(control), exchange(request, limits, control, unasked, std::move(connection))
    {
    }

    const Request& request;
    std::shared_ptr<LoadControl> control;
    Unasked unasked;
    Exchange exchange;
    std::string arrived;   // the answer's bytes read so far
    bool ended = false;    // the connection ended or failed while it was read here
    bool drained = false;  // the last reading here stopped where nothing more had come
    bool over = false;    // the exchange was concluded
};

BegunLoad::BegunLoad(std::unique_ptr<State> state) : state_(std::move(state)) {}
BegunLoad::~BegunLoad() = default;

bool mayBeginHere(const Request& request, const KeptConnection& kept)
{
    if (!kept.connection || !request.allowsConnectionReuse()) return false;
    if (kept.https && !kept.connection->ssl) return false;
    return request.body().size() <= kMostSentHere;
}

std::unique_ptr<BegunLoad> BegunLoad::begin(const Request& request, const LoadLimits& limits,
                                            const std::shared_ptr<LoadControl>& control,
                                            std::shared_ptr<KeptConnection> kept, fnd::ErrorPtr* error)
{
    initialiseNetworking();
    ERR_clear_error();
    std::optional<IdleConnection> connection = std::move(kept->connection);
    kept->connection.reset();
    auto state = std::make_unique<State>(request, limits, control, std::move(connection));
    try {
        state->exchange.begin();
    } catch (...) {
        *error = conclude(failureCode(state->exchange), state->exchange, request, control);
        ERR_clear_error();
        return nullptr;
    }
    return std::unique_ptr<BegunLoad>(new BegunLoad(std::move(state)));
}

int BegunLoad::fd() const { return state_->exchange.fd(); }

double BegunLoad::waitSeconds() const
{
    try {
        return state_->exchange.waitSeconds();
    } catch (const LoadFailure&) {
        return 0;  // the whole-load limit passed
    }
}

namespace {

// The read side of a TLS connection while the loop's thread reads it: each read takes what the socket has and never
// waits, while the descriptor itself stays blocking for the reads of a load thread (no system call switches it back
// and forth). One system call takes all that has come (the TLS library asks for a record's head and its body
// apart); the TLS library is handed all of it before the socket's own reading is put back, and keeps what it took
// of a record that is not whole yet.
class ReadWithoutWaiting {
public:
    // `takes`: the most system calls that read the socket (negative: no limit), into `room`. Without `ssl` (plain
    // HTTP), nothing is set aside.
    ReadWithoutWaiting(SSL* ssl, int fd, int takes, char* room, size_t roomLength)
        : ssl_(ssl), fd_(fd), takesLeft_(takes), buffer_(room), capacity_(roomLength)
    {
        if (!ssl) return;
        BIO_METHOD* method = readMethod();
        socketBio_ = SSL_get_rbio(ssl);
        if (!method || !socketBio_ || !BIO_up_ref(socketBio_)) {
            socketBio_ = nullptr;
            return;
        }
        BIO* bio = BIO_new(method);
        if (!bio) {
            BIO_free(socketBio_);
            socketBio_ = nullptr;
            return;
        }
        BIO_set_data(bio, this);
        BIO_set_init(bio, 1);
        SSL_set0_rbio(ssl, bio);  // lets go of one reference to the socket's BIO: ours keeps it
    }
    ~ReadWithoutWaiting()
    {
        if (socketBio_) SSL_set0_rbio(ssl_, socketBio_);  // frees ours, hands the reference back
    }
    ReadWithoutWaiting(const ReadWithoutWaiting&) = delete;
    ReadWithoutWaiting& operator=(const ReadWithoutWaiting&) = delete;

    // The TLS library could not be given this reading (it reads nothing then).
    bool failed() const { return ssl_ && !socketBio_; }
    // Bytes taken from the socket that the TLS library has not read yet: they must go to it before this goes.
    size_t held() const { return end_ - at_; }

private:
    static BIO_METHOD* readMethod()
    {
        static BIO_METHOD* method = [] {
            BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "read without waiting");
            if (m && (!BIO_meth_set_read(m, &read) || !BIO_meth_set_ctrl(m, &control))) {
                BIO_meth_free(m);
                m = nullptr;
            }
            return m;
        }();
        return method;
    }

    static int read(BIO* bio, char* out, int length)
    {
        auto* self = static_cast<ReadWithoutWaiting*>(BIO_get_data(bio));
        BIO_clear_retry_flags(bio);
        if (length <= 0) return 0;
        if (self->at_ == self->end_) {
            if (self->ended_) return 0;
            if (self->takesLeft_ == 0) {
                BIO_set_retry_read(bio);
                return -1;
            }
            if (self->takesLeft_ > 0) --self->takesLeft_;
            ssize_t n;
            do {
                n = ::recv(self->fd_, self->buffer_, self->capacity_, MSG_DONTWAIT);
            } while (n < 0 && errno == EINTR);
            if (n == 0) {
                self->ended_ = true;
                return 0;
            }
            if (n < 0) {
                if (errno == EAGAIN || errno == EWOULDBLOCK) BIO_set_retry_read(bio);
                return -1;
            }
            self->at_ = 0;
            self->end_ = size_t(n);
        }
        const size_t n = std::min(size_t(length), self->end_ - self->at_);
        std::memcpy(out, self->buffer_ + self->at_, n);
        self->at_ += n;
        return int(n);
    }

    static long control(BIO* bio, int command, long, void*)
    {
        auto* self = static_cast<ReadWithoutWaiting*>(BIO_get_data(bio));
        switch (command) {
        case BIO_CTRL_EOF: return self && self->ended_ && self->at_ == self->end_ ? 1 : 0;
        case BIO_CTRL_PENDING: return self ? long(self->end_ - self->at_) : 0;
        case BIO_CTRL_FLUSH: return 1;
        default: return 0;
        }
    }

    SSL* ssl_;
    int fd_;
    int takesLeft_;
    char* buffer_;
    size_t capacity_;
    BIO* socketBio_ = nullptr;  // the connection's own, with a reference of ours while it is set aside
    bool ended_ = false;
    size_t at_ = 0;
    size_t end_ = 0;
};

}  // namespace

bool BegunLoad::pullArrived(bool all)
{
    State& s = *state_;
    const int fd = s.exchange.fd();
    SSL* ssl = s.exchange.https() ? s.exchange.ssl() : nullptr;
    const size_t before = s.arrived.size();
    s.drained = false;
    char taken[16 * 1024];
    char buffer[16 * 1024];
    {
        ReadWithoutWaiting tls(ssl, fd, all ? -1 : 1, taken, sizeof taken);
        if (tls.failed()) {
            s.ended = true;  // left to a load thread
            return false;
        }
        // Past the most read here only while bytes taken from the socket wait for the TLS library.
        while (s.arrived.size() < kMostReadHere || tls.held() > 0) {
            const int want = int(s.arrived.size() < kMostReadHere
                                     ? std::min(sizeof buffer, kMostReadHere - s.arrived.size())
                                     : sizeof buffer);
            int n;
            if (ssl) {
                n = SSL_read(ssl, buffer, want);
                if (n <= 0) {
                    // Anything but "nothing more yet" (the end, an alert, a failure) is met again by the reading that
                    // waits, and reported from there.
                    if (SSL_get_error(ssl, n) != SSL_ERROR_WANT_READ) {
                        s.ended = true;
                        s.drained = true;
                    } else {
                        // Without a limit on the socket's reads, "nothing more yet" comes from the socket itself.
                        s.drained = all;
                    }
                    break;
                }
            } else {
                n = int(::recv(fd, buffer, size_t(want), MSG_DONTWAIT));
                if (n <= 0) {
                    if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) s.ended = true;
                    s.drained = true;
                    break;
                }
            }
            s.arrived.append(buffer, size_t(n));
            // The first piece only: what one read of the socket brought, all of it through the TLS library.
            if (!all && !(ssl && (tls.held() > 0 || SSL_pending(ssl) > 0))) break;
        }
        // A TLS failure may leave bytes the library never took: the connection is of no further use then.
        if (tls.held() > 0) s.ended = true;
    }
    // Nothing of this read stays on the thread's queue for the next TLS work there.
    ERR_clear_error();
    return s.arrived.size() > before;
}

BegunLoad::Step BegunLoad::readHere(LoadHandler& handler, fnd::ErrorPtr* error)
{
    State& s = *state_;
    if (s.over) return Step::Done;
    if (s.control->isCancelled()) {
        s.over = true;
        *error = conclude(fnd::kURLErrorCancelled, s.exchange, s.request, s.control);
        return Step::Done;
    }
    if (!pullArrived(false)) return s.ended ? Step::Elsewhere : Step::Wait;
    s.exchange.setHandler(handler);
    int64_t code = 0;
    for (;;) {
        code = 0;
        try {
            s.exchange.receiveAfter(s.arrived, true);
        } catch (const ReadElsewhere&) {
            return Step::Elsewhere;
        } catch (...) {
            code = failureCode(s.exchange);
        }
        if (!s.exchange.lastStarved()) break;
        // The first piece was not the whole answer: whatever else has come is read before waiting for more.
        if (s.drained || s.ended || s.arrived.size() >= kMostReadHere || !pullArrived(true))
            return s.ended || s.arrived.size() >= kMostReadHere ? Step::Elsewhere : Step::Wait;
    }
    s.over = true;
    *error = conclude(code, s.exchange, s.request, s.control);
    return Step::Done;
}

fnd::ErrorPtr BegunLoad::finish(LoadHandler& handler)
{
    State& s = *state_;
    ERR_clear_error();
    s.exchange.setHandler(handler);
    int64_t code = 0;
    try {
        s.exchange.receiveAfter(s.arrived, false);
    } catch (...) {
        code = failureCode(s.exchange);
    }
    s.over = true;
    return conclude(code, s.exchange, s.request, s.control);
}

}  // namespace net::detail
