#include "Platform/Network/HttpFraming.h"

#include "Platform/Foundation/Error.h"
#include "Platform/Network/HttpErrors.h"

#include <Poco/Net/NetException.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <string>
#include <vector>

namespace net::detail {

namespace {

// The reader's own buffer, for receivers that offer no room of their own.
constexpr size_t kBufferSize = 64 * 1024;
// The most one read asks for: a receiver's room can be large, and each read of the socket costs a system call
// and, over TCP, a window update that wakes the sender.
constexpr size_t kMaxRead = 256 * 1024;
constexpr size_t kMaxFramingLine = 4096;
constexpr size_t kMaxVersionLength = 8;
constexpr size_t kMaxReasonLength = 512;

bool isSpace(int c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// One line of chunk framing without its line break. The connection ending first means the
// body was cut short; an overlong line is not HTTP.
std::string readLine(const ReadSome& readSome)
{
    std::string line;
    char c;
    for (;;) {
        if (readSome(&c, 1) == 0) throw LoadFailure{fnd::kURLErrorNetworkConnectionLost};
        if (c == '\n') break;
        if (line.size() >= kMaxFramingLine) throw LoadFailure{kURLErrorCannotParseResponse};
        line.push_back(c);
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

}  // namespace

void CheckedHttpResponse::read(std::istream& in)
{
    using Poco::Net::MessageException;
    constexpr int eof = std::char_traits<char>::eof();
    int ch = in.get();
    if (in.bad()) throw Poco::Net::NetException("Error reading HTTP response header");
    if (ch == eof) throw Poco::Net::NoMessageException();
    while (isSpace(ch)) ch = in.get();
    if (ch == eof) throw MessageException("No HTTP response header");

    std::string version;
    while (!isSpace(ch) && ch != eof && version.size() < kMaxVersionLength) {
        version += char(ch);
        ch = in.get();
    }
    if (!isSpace(ch) || version.size() != 8 || version.compare(0, 7, "HTTP/1.") != 0 ||
        !std::isdigit(static_cast<unsigned char>(version[7])))
        throw MessageException("Invalid HTTP version string");
    while (isSpace(ch) && ch != '\r' && ch != '\n') ch = in.get();

    int status = 0;
    int digits = 0;
    while (ch != eof && std::isdigit(ch) && digits < 3) {
        status = status * 10 + (ch - '0');
        ++digits;
        ch = in.get();
    }
    if (digits != 3 || !isSpace(ch) || status < 100 || status > 599)
        throw MessageException("Invalid HTTP status code");

    std::string reason;
    while (isSpace(ch) && ch != '\r' && ch != '\n') ch = in.get();
    while (ch != '\r' && ch != '\n' && ch != eof && reason.size() < kMaxReasonLength) {
        reason += char(ch);
        ch = in.get();
    }
    if (!isSpace(ch)) throw MessageException("HTTP reason string too long");
    if (ch == '\r') ch = in.get();
    if (ch != '\n') throw MessageException("Unterminated HTTP response line");

    // The header fields, with the library's own limits on their number and size.
    Poco::Net::MessageHeader::read(in);
    ch = in.get();
    while (ch != '\n' && ch != eof) ch = in.get();
    setVersion(version);
    statusCode_ = status;
    // Within the enumeration's range only (the session reads it to pass over "100 Continue").
    setStatus(status <= 511 ? HTTPStatus(status) : HTTP_INTERNAL_SERVER_ERROR);
    setReason(reason);
}

namespace {

// Where the next read of the body goes: the receiver's own room when it offers some, else the reader's buffer
// (made when first needed).
class BodyTarget {
public:
    explicit BodyTarget(const BodySpace& space) : space_(space) {}

    char* place(size_t& length)
    {
        if (space_) {
            size_t room = length;
            if (char* at = space_(room); at && room > 0) {
                length = std::min(length, room);
                return at;
            }
        }
        if (!buffer_) buffer_ = std::make_unique_for_overwrite<char[]>(kBufferSize);
        length = std::min(length, kBufferSize);
        return buffer_.get();
    }

private:
    const BodySpace& space_;
    std::unique_ptr<char[]> buffer_;
};

}  // namespace

void readPlainBody(const ReadSome& readSome, const DeliverBody& deliver, int64_t expected, const BodySpace& space)
{
    BodyTarget target(space);
    int64_t received = 0;
    while (expected < 0 || received < expected) {
        size_t want = expected >= 0 ? size_t(std::min<int64_t>(int64_t(kMaxRead), expected - received)) : kMaxRead;
        char* at = target.place(want);
        size_t n = readSome(at, want);
        if (n == 0) break;
        received += int64_t(n);
        deliver(at, n);
    }
    if (expected >= 0 && received < expected) throw LoadFailure{fnd::kURLErrorNetworkConnectionLost};
}

void readChunkedBody(const ReadSome& readSome, const DeliverBody& deliver, const BodySpace& space)
{
    BodyTarget target(space);
    for (;;) {
        std::string line = readLine(readSome);
        size_t at = 0;
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
        uint64_t size = 0;
        size_t digits = 0;
        for (; at < line.size() && std::isxdigit(static_cast<unsigned char>(line[at])); ++at, ++digits) {
            if (digits == 15) throw LoadFailure{kURLErrorCannotParseResponse};  // beyond any sane body
            char h = char(std::tolower(static_cast<unsigned char>(line[at])));
            size = size * 16 + uint64_t(h <= '9' ? h - '0' : h - 'a' + 10);
        }
        if (digits == 0) throw LoadFailure{kURLErrorCannotParseResponse};
        if (size == 0) break;
        while (size > 0) {
            size_t want = size_t(std::min<uint64_t>(size, kMaxRead));
            char* at = target.place(want);
            size_t n = readSome(at, want);
            if (n == 0) throw LoadFailure{fnd::kURLErrorNetworkConnectionLost};
            size -= n;
            deliver(at, n);
        }
        if (!readLine(readSome).empty()) throw LoadFailure{kURLErrorCannotParseResponse};
    }
    // Trailer fields up to the empty line; the body is complete even if the connection ends here.
    try {
        for (int lines = 0; lines < 100; ++lines)
            if (readLine(readSome).empty()) break;
    } catch (const LoadFailure& failure) {
        if (failure.code != fnd::kURLErrorNetworkConnectionLost) throw;
    }
}

}  // namespace net::detail
