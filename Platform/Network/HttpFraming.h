#pragma once
// Reading an HTTP/1.x response off the wire: the checked response head and the body framings
// (chunked, or a length, or up to the connection's end). Kept apart from the exchange so that it
// can be driven from a buffer; the tracker client reads its answers' heads with it too.

#include <Poco/Net/HTTPResponse.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <istream>

namespace net::detail {

// Raised inside an exchange to leave it with a URL error code.
struct LoadFailure {
    int64_t code;
};

// A response head whose status line is checked before anything is taken from it: the version
// must be "HTTP/1.<digit>" and the status three digits from 100 to 599. Anything else raises
// Poco::Net::MessageException (the server's response could not be read); Poco's own reader
// would store any number in its status enumeration, which is undefined for values outside it.
// Poco's enumeration cannot even hold every valid status (its values end at 511), so the status
// is kept here: statusCode() is the one to read; getStatus() only tells a 1xx interim answer.
class CheckedHttpResponse : public Poco::Net::HTTPResponse {
public:
    void read(std::istream& in) override;
    int statusCode() const { return statusCode_; }

private:
    int statusCode_ = 0;
};

// Reads what the connection has (at least one byte) up to the length; 0 at its end.
using ReadSome = std::function<size_t(char* buffer, size_t length)>;
// Receives each piece of the body as it is read.
using DeliverBody = std::function<void(const char* bytes, size_t length)>;

// Room the receiver offers for the next piece, so that it is read in place instead of copied
// from the reader's buffer: a place for at most `length` bytes (lowered to the room there is), or
// null for the reader's buffer. The piece read there is then delivered from that place.
using BodySpace = std::function<char*(size_t& length)>;

// A body of the expected length (-1: up to the connection's end). Raises LoadFailure with
// "network connection lost" when the connection ends before the length.
void readPlainBody(const ReadSome& readSome, const DeliverBody& deliver, int64_t expected,
                   const BodySpace& space = {});
// A chunked body up to its last chunk and trailer. Raises LoadFailure with "cannot parse
// response" for framing that is not HTTP and "network connection lost" for a body cut short.
void readChunkedBody(const ReadSome& readSome, const DeliverBody& deliver, const BodySpace& space = {});

}  // namespace net::detail
