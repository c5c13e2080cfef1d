#pragma once
// An embedded HTTP/1.1 server for files: it listens on one address (a port the system picks
// unless one is given) and answers GET and HEAD from whatever file its mapper names for the
// request's path: 200 with the whole file, 206 for a single byte range ("bytes=a-b", "a-",
// "-n") with Content-Range and "Accept-Ranges: bytes", 416 when the range cannot be met, 404
// when the mapper names nothing or the name is not a regular file, 405 for other methods.
// Content-Type goes by the file's extension. Only the mapper's answer is ever opened; the
// request's path never becomes a file name by itself.
//
// The mapper is called on the server's threads (at most kMaxThreads requests at once, the rest
// queued up to kMaxQueued); it must be thread-safe.

#include "Platform/Foundation/Error.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace Poco::Net {
class HTTPServer;
}

namespace net {

constexpr const char* kHttpFileServerErrorDomain = "HttpFileServerErrorDomain";

// A Range header read against a file size.
struct ByteRangeRequest {
    enum class Kind {
        Whole,          // no range, or one the server may ignore (not bytes, several ranges, malformed)
        Range,          // first..last, inclusive, within the file
        Unsatisfiable,  // 416
    };
    Kind kind = Kind::Whole;
    uint64_t first = 0;
    uint64_t last = 0;
};
ByteRangeRequest parseByteRange(std::string_view header, uint64_t size);

class HttpFileServer {
public:
    static constexpr int kMaxThreads = 8;
    static constexpr int kMaxQueued = 32;
    static constexpr int kKeepAliveSeconds = 15;

    using Mapper = std::function<std::optional<std::string>(const std::string& path)>;

    explicit HttpFileServer(Mapper mapper);
    ~HttpFileServer();

    // Listens on `address` (numeric IPv4 or IPv6; never a wildcard unless asked for by "0.0.0.0"
    // or "::"). False, with the error, when it cannot.
    bool start(const std::string& address, uint16_t port = 0, fnd::ErrorPtr* error = nullptr);
    void stop();
    bool isRunning() const { return server_ != nullptr; }
    const std::string& address() const { return address_; }
    // The port listened on, 0 when not running.
    uint16_t port() const { return port_; }
    // Connections accepted and waiting for a free thread, and threads started (0 when not running).
    int queuedConnections() const;
    int startedThreads() const;

    static std::string contentTypeForPath(const std::string& path);

    HttpFileServer(const HttpFileServer&) = delete;
    HttpFileServer& operator=(const HttpFileServer&) = delete;

private:
    std::shared_ptr<Mapper> mapper_;
    std::unique_ptr<Poco::Net::HTTPServer> server_;
    std::string address_;
    uint16_t port_ = 0;
};

}  // namespace net
