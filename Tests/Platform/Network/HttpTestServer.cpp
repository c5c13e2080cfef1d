/*
 * Runs a small HTTP/1.1 server for tests on a loopback port, either plain or over TLS with a
 * self-signed certificate made on first use. The constructor starts an accept thread, and each
 * connection gets a thread of its own that parses one request, records it and passes it to the
 * handler routed for its path, or answers 404. Routes, recorded requests, gates and the thread
 * list share one mutex, and a condition variable wakes handlers parked at a gate. Destruction sets
 * the stop flag, wakes the gates, ends the accept and then joins the threads.
 */
#include "Tests/Platform/Network/HttpTestServer.h"

#include <Poco/Net/Context.h>
#include <Poco/Net/NetSSL.h>
#include <Poco/Net/SecureServerSocket.h>
#include <Poco/Net/SecureStreamSocket.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/SocketAddress.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace nettest {

namespace {

// The same certificate in two forms: PEM files for the Poco TLS context, which loads from paths,
// and DER bytes for callers that need it in memory.
struct Certificate {
    std::string keyFile;
    std::string certFile;
    fnd::Data der;
};

// A self-signed P-256 certificate for 127.0.0.1, written to a private temporary folder.
const Certificate& certificate()
{
    // A function-local static is initialised once even with concurrent callers, so all TLS servers
    // in the process present the same certificate. If a step throws, the next call tries again.
    static const Certificate made = [] {
        Certificate c;
        // Under $TMPDIR: a test program sets it to the root that the end of its run removes.
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/net-test-cert-XXXXXX";
        // mkdtemp replaces the six X characters in place, so it needs a writable, null-terminated
        // copy of the pattern.
        std::vector<char> tmpl(pattern.begin(), pattern.end());
        tmpl.push_back('\0');
        const char* dir = mkdtemp(tmpl.data());
        if (!dir) throw std::runtime_error("mkdtemp");
        c.keyFile = std::string(dir) + "/key.pem";
        c.certFile = std::string(dir) + "/cert.pem";

        EVP_PKEY* key = EVP_EC_gen("prime256v1");
        X509* x = X509_new();
        // The version field counts from zero, so 2 means X.509 v3.
        X509_set_version(x, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(x), 1);
        // Starting an hour in the past keeps the certificate valid for a clock that runs slightly
        // behind. It ends 3600 * 24 * 30 = 2592000 seconds, or 30 days, from now.
        X509_gmtime_adj(X509_getm_notBefore(x), -3600);
        X509_gmtime_adj(X509_getm_notAfter(x), 3600L * 24 * 30);
        X509_set_pubkey(x, key);
        X509_NAME* name = X509_get_subject_name(x);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
        X509_set_issuer_name(x, name);
        // The issuer equals the subject and the key signs itself, which makes it self-signed.
        // Signing comes last because the signature covers the fields set above.
        X509_sign(x, key, EVP_sha256());

        FILE* f = std::fopen(c.keyFile.c_str(), "w");
        PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr);
        std::fclose(f);
        f = std::fopen(c.certFile.c_str(), "w");
        PEM_write_X509(f, x);
        std::fclose(f);

        // The first call only measures the encoding. The second writes it and advances the pointer
        // it is given, hence the separate variable out.
        int length = i2d_X509(x, nullptr);
        c.der.resize(size_t(length));
        unsigned char* out = c.der.data();
        i2d_X509(x, &out);
        X509_free(x);
        EVP_PKEY_free(key);
        std::atexit([] {
            std::remove(certificate().keyFile.c_str());
            std::remove(certificate().certFile.c_str());
        });
        return c;
    }();
    return made;
}

std::string lower(std::string s)
{
    // std::tolower is undefined for negative values, so the characters pass through as unsigned
    // char.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char ch) { return char(std::tolower(ch)); });
    return s;
}

std::string trim(const std::string& s)
{
    // The trailing set also drops a carriage return: " 12 \r" gives b = 1 and e = 2, so "12". A
    // string of blanks only has no b and becomes empty.
    size_t b = s.find_first_not_of(" \t"), e = s.find_last_not_of(" \t\r");
    return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

}  // namespace

const fnd::Data& serverCertificateDer() { return certificate().der; }

struct HttpTestServer::Impl {
    // Held through the base class, so binding, accepting and shutting down work the same for a
    // plain and a TLS socket.
    std::unique_ptr<Poco::Net::ServerSocket> socket;
    Poco::Net::ServerSocket& listening(bool) { return *socket; }
};

HttpTestServer::HttpTestServer(bool tls) : impl_(std::make_unique<Impl>()), tls_(tls)
{
    // Port 0 lets the system pick a free port, which is read back after the bind.
    Poco::Net::SocketAddress address("127.0.0.1", 0);
    if (tls) {
        Poco::Net::initializeSSL();
        const Certificate& c = certificate();
        Poco::Net::Context::Ptr context = new Poco::Net::Context(Poco::Net::Context::TLS_SERVER_USE, c.keyFile, c.certFile,
                                                                 "", Poco::Net::Context::VERIFY_NONE);
        impl_->socket = std::make_unique<Poco::Net::SecureServerSocket>(context);
    } else {
        impl_->socket = std::make_unique<Poco::Net::ServerSocket>();
    }
    // No SO_REUSEPORT: with it, another process of this user could listen on the same port
    // and take half of the connections meant for this server.
    impl_->socket->bind(address, true, false);
    impl_->socket->listen(64);
    port_ = impl_->listening(tls_).address().port();
    // Started last, because the loop uses the listening socket at once. Clients can already
    // connect when the constructor returns.
    acceptThread_ = std::thread([this] { acceptLoop(); });
}

HttpTestServer::~HttpTestServer()
{
    // Set before anything is woken: the accept loop and the gate waiters check this flag to tell
    // shutdown from an ordinary wake-up.
    stopping_ = true;
    {
        // A waiter holds this mutex from testing its condition until it sleeps, so taking it here
        // means the notification cannot fall in between and be lost.
        std::lock_guard<std::mutex> lock(mutex_);
        cv_.notify_all();
    }
    ::shutdown(impl_->listening(tls_).impl()->sockfd(), SHUT_RDWR);
    // Joined before the list is taken, so no further connection thread can be added to it.
    acceptThread_.join();
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The threads are moved out and joined without the lock, because serve needs the same
        // mutex to finish.
        threads.swap(threads_);
    }
    for (auto& t : threads) t.join();
}

std::string HttpTestServer::url(const std::string& target) const
{
    return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + target;
}

// Can be called while the server runs; a second handler for the same path replaces the first. The
// path must not contain a query, since serve strips that before the lookup.
void HttpTestServer::route(const std::string& path, Route handler)
{
    std::lock_guard<std::mutex> lock(mutex_);
    routes_[path] = std::move(handler);
}

std::vector<ReceivedRequest> HttpTestServer::requests() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

size_t HttpTestServer::requestCount() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_.size();
}

// Meant for handlers: parks the calling thread until the gate opens or the server stops. The count
// is raised before the wait, so waitingAt can tell a test that the handler has arrived. An opened
// gate stays open, and later callers pass straight through.
void HttpTestServer::waitForGate(const std::string& name)
{
    std::unique_lock<std::mutex> lock(mutex_);
    ++waiting_[name];
    cv_.notify_all();
    cv_.wait(lock, [&] { return gates_[name] || stopping_.load(); });
    --waiting_[name];
}

void HttpTestServer::openGate(const std::string& name)
{
    std::lock_guard<std::mutex> lock(mutex_);
    gates_[name] = true;
    cv_.notify_all();
}

int HttpTestServer::waitingAt(const std::string& name) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = waiting_.find(name);
    return it == waiting_.end() ? 0 : it->second;
}

// sendBytes may take only part of the data, so the loop goes on from the first unsent byte. A
// failure throws, which ends the connection in serve when a handler lets it through.
void HttpTestServer::send(Poco::Net::StreamSocket& socket, const std::string& bytes)
{
    size_t sent = 0;
    while (sent < bytes.size()) {
        int n = socket.sendBytes(bytes.data() + sent, int(bytes.size() - sent));
        if (n <= 0) throw std::runtime_error("send");
        sent += size_t(n);
    }
}

void HttpTestServer::respond(Poco::Net::StreamSocket& socket, int status, const std::string& body,
                             const std::string& contentType)
{
    // Connection: close tells the client not to reuse the connection, as serve reads one request
    // on each.
    std::string head = "HTTP/1.1 " + std::to_string(status) + " Status\r\nContent-Type: " + contentType +
                       "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
    send(socket, head + body);
}

void HttpTestServer::acceptLoop()
{
    for (;;) {
        Poco::Net::StreamSocket socket;
        try {
            socket = impl_->listening(tls_).acceptConnection();
        } catch (...) {
            // The destructor's shutdown of the listening socket ends a blocked accept. Other
            // failures, such as one bad connection, must not stop the server, so the loop carries
            // on.
            if (stopping_) return;
            continue;
        }
        if (stopping_) return;
        // The thread list is shared with the destructor. Finished threads stay in it until they
        // are joined there.
        std::lock_guard<std::mutex> lock(mutex_);
        threads_.emplace_back([this, socket] { serve(socket); });
    }
}

// Exceptions are swallowed here because one that left the thread function would terminate the
// whole test program. finished_ goes up once per connection, whichever way it ends.
void HttpTestServer::serve(Poco::Net::StreamSocket socket)
{
    try {
        // Limits how long a silent client can hold this thread, and with it the join in the
        // destructor.
        socket.setReceiveTimeout(Poco::Timespan(10, 0));
        if (tls_) {
            Poco::Net::SecureStreamSocket secure(socket);
            // Done explicitly so that handshakes_ counts completed handshakes only; a failed one
            // throws past the increment.
            secure.completeHandshake();
            ++handshakes_;
        }
        std::string buffer;
        char chunk[4096];
        // The head ends with an empty line; the streams' requests use bare line feeds.
        size_t headEnd = std::string::npos, separator = 0;
        for (;;) {
            // The whole buffer is searched after each read, so a separator split over two reads is
            // still found. The earlier match wins: in "a\r\n\r\nb\n\n" crlf is 1 and lf is 6, so
            // the head ends at 1 and the body starts at 5.
            size_t crlf = buffer.find("\r\n\r\n"), lf = buffer.find("\n\n");
            if (crlf != std::string::npos && (lf == std::string::npos || crlf < lf))
                headEnd = crlf, separator = 4;
            else if (lf != std::string::npos)
                headEnd = lf, separator = 2;
            if (headEnd != std::string::npos) break;
            int n = socket.receiveBytes(chunk, sizeof chunk);
            if (n <= 0) {
                ++finished_;
                return;
            }
            // The empty buffer marks the first bytes of a connection, so each connection counts as
            // early at most once.
            if (buffer.empty() && !requestsExpected_) ++early_;
            buffer.append(chunk, size_t(n));
        }
        ReceivedRequest request;
        std::string head = buffer.substr(0, headEnd);
        std::vector<std::string> lines;
        // The <= lets even an empty head produce one line, so lines[0] exists.
        for (size_t pos = 0; pos <= head.size();) {
            size_t next = head.find('\n', pos);
            if (next == std::string::npos) next = head.size();
            std::string line = head.substr(pos, next - pos);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            lines.push_back(line);
            pos = next + 1;
        }
        const std::string& requestLine = lines[0];
        // The target lies between the first and the last space: in "GET /a?b HTTP/1.1" they are at
        // 3 and 8, which gives the four characters "/a?b".
        size_t s1 = requestLine.find(' '), s2 = requestLine.rfind(' ');
        request.method = requestLine.substr(0, s1);
        request.target = requestLine.substr(s1 + 1, s2 - s1 - 1);
        for (size_t i = 1; i < lines.size(); ++i) {
            size_t colon = lines[i].find(':');
            if (colon != std::string::npos)
                request.headers[lower(trim(lines[i].substr(0, colon)))] = trim(lines[i].substr(colon + 1));
        }
        // Reads do not stop at the end of the head, so the start of the body may already be in the
        // buffer.
        request.body = buffer.substr(headEnd + separator);
        size_t length = request.headers.count("content-length") ? std::stoul(request.headers["content-length"]) : 0;
        while (request.body.size() < length) {
            int n = socket.receiveBytes(chunk, sizeof chunk);
            // A client that closes early leaves a short body, and the request is still recorded
            // and answered.
            if (n <= 0) break;
            request.body.append(chunk, size_t(n));
        }
        // The handler is copied under the lock but run after its release, because it may call
        // waitForGate, which locks the same non-recursive mutex. The request is recorded first, so
        // a test can inspect it while the handler is parked.
        Route handler;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            requests_.push_back(request);
            std::string path = request.target.substr(0, request.target.find('?'));
            auto it = routes_.find(path);
            if (it != routes_.end()) handler = it->second;
        }
        if (handler)
            handler(request, socket, *this);
        else
            respond(socket, 404, "Not Found");
        socket.close();
    } catch (...) {
    }
    ++finished_;
}

}  // namespace nettest
