/*
 * Serves files over HTTP on top of Poco's threaded server. Starting binds a socket and hands it to
 * a Poco server, whose factory makes one handler per request. The handler asks the mapper for a
 * file, opens it, weighs the Range header against its size, sends the head through Poco and then
 * the body straight from file to socket. The mapper is held by shared pointer, so the server
 * object, the factory and the handlers all use the same one. Starting again first stops the server
 * that was running.
 */
#include "Platform/Network/HttpFileServer.h"

#include "Platform/Foundation/Console.h"

#include <Poco/Exception.h>
#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/Net/HTTPRequestHandlerFactory.h>
#include <Poco/Net/HTTPServer.h>
#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerRequestImpl.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/URI.h>

#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <exception>
#include <map>

namespace net {

namespace {

// Accepts plain digits only, without sign or spaces. Nineteen digits at most keeps the sum from
// overflowing: 9999999999999999999 still fits in 64 bits, while twenty digits may not. After a
// false return the value may be half written ("12x" leaves 12), so callers must not use it.
bool parseNumber(std::string_view text, uint64_t& value)
{
    if (text.empty() || text.size() > 19) return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + uint64_t(c - '0');
    }
    return true;
}

std::string_view trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

}  // namespace

// For a size of 1000, "bytes=0-499" gives 0..499, "bytes=900-" gives 900..999 and "bytes=-200"
// gives 800..999. Syntax is judged before the size, so a malformed header means the whole file,
// never a 416.
ByteRangeRequest parseByteRange(std::string_view header, uint64_t size)
{
    ByteRangeRequest whole;
    header = trim(header);
    if (header.size() < 6) return whole;
    std::string unit(header.substr(0, 6));
    // The unsigned char parameter matters: tolower is undefined for negative values, which a plain
    // char can hold.
    std::transform(unit.begin(), unit.end(), unit.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (unit != "bytes=") return whole;
    std::string_view spec = trim(header.substr(6));
    if (spec.find(',') != std::string_view::npos) return whole;  // several ranges: served whole
    const size_t dash = spec.find('-');
    if (dash == std::string_view::npos) return whole;
    const std::string_view a = trim(spec.substr(0, dash)), b = trim(spec.substr(dash + 1));
    ByteRangeRequest r;
    r.kind = ByteRangeRequest::Kind::Range;
    if (a.empty()) {
        // The last n bytes.
        uint64_t n = 0;
        if (!parseNumber(b, n)) return whole;
        // Also keeps size - 1 below from wrapping round on an empty file.
        if (n == 0 || size == 0) return {ByteRangeRequest::Kind::Unsatisfiable, 0, 0};
        // Asking for more than there is gives everything, still as a range: the last 500 bytes of
        // a 100-byte file are 0..99.
        r.first = n >= size ? 0 : size - n;
        r.last = size - 1;
        return r;
    }
    uint64_t first = 0;
    if (!parseNumber(a, first)) return whole;
    uint64_t last = 0;
    if (b.empty()) {
        // For an empty file this is only a placeholder; the comparison of first with size then
        // refuses the range.
        last = size ? size - 1 : 0;
    } else {
        if (!parseNumber(b, last) || last < first) return whole;
    }
    // Past this check size is at least 1, which the subtraction below relies on.
    if (first >= size) return {ByteRangeRequest::Kind::Unsatisfiable, 0, 0};
    r.first = first;
    // An end beyond the file is cut to its last byte: "0-9999" of 1000 bytes becomes 0..999.
    r.last = std::min(last, size - 1);
    return r;
}

std::string HttpFileServer::contentTypeForPath(const std::string& path)
{
    // Built once on first use and only read afterwards, so handler threads can share it without a
    // lock.
    static const std::map<std::string, std::string> types{
        {"mp4", "video/mp4"},          {"m4v", "video/mp4"},       {"mov", "video/quicktime"},
        {"mkv", "video/x-matroska"},   {"webm", "video/webm"},     {"avi", "video/x-msvideo"},
        {"ts", "video/mp2t"},          {"m3u8", "application/x-mpegURL"}, {"vtt", "text/vtt"},
        {"srt", "application/x-subrip"}, {"mp3", "audio/mpeg"},   {"m4a", "audio/mp4"},
        {"aac", "audio/aac"},          {"jpg", "image/jpeg"},      {"jpeg", "image/jpeg"},
        {"png", "image/png"},          {"txt", "text/plain"},
    };
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    // A dot before the last slash belongs to a folder name: "/a.b/file" has no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "application/octet-stream";
    std::string ext = path.substr(dot + 1);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    auto it = types.find(ext);
    return it == types.end() ? "application/octet-stream" : it->second;
}

namespace {

class FileHandler : public Poco::Net::HTTPRequestHandler {
public:
    explicit FileHandler(std::shared_ptr<HttpFileServer::Mapper> mapper) : mapper_(std::move(mapper)) {}

    void handleRequest(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response) override
    {
        // Poco::IOException derives from std::exception, so its handler has to come first or every
        // lost client would be logged.
        try {
            serve(request, response);
        } catch (const Poco::IOException&) {
            // The client went away: nothing to answer, nothing to report.
        } catch (const std::exception& e) {
            fnd::Console::log(std::string("file server: a request failed: ") + e.what());
            // Once a head has gone out, a second one would be taken for part of the body.
            if (!response.sent()) {
                try {
                    response.setStatusAndReason(Poco::Net::HTTPResponse::HTTP_INTERNAL_SERVER_ERROR);
                    response.setContentLength(0);
                    response.send();
                } catch (const std::exception&) {
                }
            }
        }
    }

private:
    // Headers set earlier, such as Allow or Content-Range, go out too. The explicit zero length
    // tells a keep-alive client where the answer ends.
    static void answer(Poco::Net::HTTPServerResponse& response, Poco::Net::HTTPResponse::HTTPStatus status)
    {
        response.setStatusAndReason(status);
        response.setContentLength(0);
        response.send();
    }

    void serve(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response)
    {
        const std::string& method = request.getMethod();
        const bool head = method == Poco::Net::HTTPRequest::HTTP_HEAD;
        if (method != Poco::Net::HTTPRequest::HTTP_GET && !head) {
            response.set("Allow", "GET, HEAD");
            return answer(response, Poco::Net::HTTPResponse::HTTP_METHOD_NOT_ALLOWED);
        }
        std::string path;
        try {
            // The query is dropped and percent escapes are decoded: "/a%20b?x=1" reaches the
            // mapper as "/a b".
            path = Poco::URI(request.getURI()).getPath();
        } catch (const std::exception&) {
            return answer(response, Poco::Net::HTTPResponse::HTTP_BAD_REQUEST);
        }
        std::optional<std::string> file = (*mapper_)(path);
        if (!file) return answer(response, Poco::Net::HTTPResponse::HTTP_NOT_FOUND);
        // O_NONBLOCK keeps the open from hanging on a pipe that has no writer; it is cleared again
        // once the file is known to be regular.
        const int fd = ::open(file->c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) return answer(response, Poco::Net::HTTPResponse::HTTP_NOT_FOUND);
        // Closes the descriptor on every way out, early answers and exceptions included.
        struct Closer {
            int fd;
            ~Closer() { ::close(fd); }
        } closer{fd};
        struct stat st {};
        // Regular files only: no devices, pipes or folders, whatever the mapper named.
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return answer(response, Poco::Net::HTTPResponse::HTTP_NOT_FOUND);
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        // Taken from the open descriptor, so the range, the headers and the body are all worked
        // out from one size.
        const uint64_t size = uint64_t(st.st_size);

        response.set("Accept-Ranges", "bytes");
        response.setContentType(HttpFileServer::contentTypeForPath(*file));
        uint64_t first = 0, length = size;
        ByteRangeRequest range;
        if (request.has("Range")) range = parseByteRange(request.get("Range"), size);
        if (range.kind == ByteRangeRequest::Kind::Unsatisfiable) {
            response.set("Content-Range", "bytes */" + std::to_string(size));
            return answer(response, Poco::Net::HTTPResponse::HTTP_REQUESTED_RANGE_NOT_SATISFIABLE);
        }
        if (range.kind == ByteRangeRequest::Kind::Range) {
            first = range.first;
            // Both ends are inclusive: 0..499 is 500 bytes.
            length = range.last - range.first + 1;
            response.setStatusAndReason(Poco::Net::HTTPResponse::HTTP_PARTIAL_CONTENT);
            response.set("Content-Range", "bytes " + std::to_string(range.first) + "-" + std::to_string(range.last) + "/" +
                                              std::to_string(size));
        } else {
            response.setStatusAndReason(Poco::Net::HTTPResponse::HTTP_OK);
        }
        response.setContentLength64(Poco::Int64(length));
        std::ostream& out = response.send();
        // The body bypasses this stream, so the head must have left its buffer first or the two
        // could arrive out of order.
        out.flush();
        if (head || length == 0) return;
        // The body goes from the file to the socket directly.
        auto& impl = static_cast<Poco::Net::HTTPServerRequestImpl&>(request);
        const int sock = int(impl.socket().impl()->sockfd());
        // sendfile reads from this offset and advances it itself, so a partial send resumes at the
        // right byte.
        off_t offset = off_t(first);
        uint64_t sent = 0;
        while (sent < length) {
            const ssize_t n = ::sendfile(sock, fd, &offset, size_t(std::min<uint64_t>(length - sent, 1u << 30)));
            // Zero means the file ended early and a negative result is an error; both leave sent
            // below length for the check after the loop.
            if (n <= 0) break;
            sent += uint64_t(n);
        }
        // A short body (the file shrank, the client left): the connection must not carry on.
        if (sent < length) response.setKeepAlive(false), impl.socket().shutdown();
    }

    std::shared_ptr<HttpFileServer::Mapper> mapper_;
};

class Factory : public Poco::Net::HTTPRequestHandlerFactory {
public:
    explicit Factory(std::shared_ptr<HttpFileServer::Mapper> mapper) : mapper_(std::move(mapper)) {}
    Poco::Net::HTTPRequestHandler* createRequestHandler(const Poco::Net::HTTPServerRequest&) override
    {
        // Poco takes ownership and deletes the handler after the request.
        return new FileHandler(mapper_);
    }

private:
    std::shared_ptr<HttpFileServer::Mapper> mapper_;
};

}  // namespace

HttpFileServer::HttpFileServer(Mapper mapper) : mapper_(std::make_shared<Mapper>(std::move(mapper))) {}

HttpFileServer::~HttpFileServer() { stop(); }

int HttpFileServer::queuedConnections() const { return server_ ? server_->queuedConnections() : 0; }

int HttpFileServer::startedThreads() const { return server_ ? server_->currentThreads() : 0; }

bool HttpFileServer::start(const std::string& address, uint16_t port, fnd::ErrorPtr* error)
{
    // The old server is gone even if the new address then fails.
    stop();
    try {
        Poco::Net::ServerSocket socket;
        // No SO_REUSEPORT: another program of this user must not be able to share the port.
        socket.bind(Poco::Net::SocketAddress(address, port), true, false);
        socket.listen(64);
        Poco::Net::HTTPServerParams::Ptr params = new Poco::Net::HTTPServerParams;
        params->setMaxThreads(kMaxThreads);
        params->setMaxQueued(kMaxQueued);
        params->setKeepAlive(true);
        params->setKeepAliveTimeout(Poco::Timespan(kKeepAliveSeconds, 0));
        params->setTimeout(Poco::Timespan(30, 0));
        params->setMaxKeepAliveRequests(1000);
        // Read back after the bind, since a requested port of 0 becomes a real one only there.
        port_ = socket.address().port();
        address_ = address;
        server_ = std::make_unique<Poco::Net::HTTPServer>(new Factory(mapper_), socket, params);
        server_->start();
        return true;
    } catch (const std::exception& e) {
        // The failure may come after the port was stored or the server made, so both are undone
        // and isRunning() and port() agree.
        server_.reset();
        port_ = 0;
        if (error) *error = fnd::Error::make(kHttpFileServerErrorDomain, 1, std::string("Could not listen on ") + address + ": " + e.what());
        return false;
    }
}

void HttpFileServer::stop()
{
    // Makes repeated calls harmless, including the destructor's after an explicit stop.
    if (!server_) return;
    // True shuts down the sockets of current connections, so a long download is cut off rather
    // than waited for.
    server_->stopAll(true);
    server_.reset();
    port_ = 0;
}

}  // namespace net
