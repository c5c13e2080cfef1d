#pragma once
// What the handlers of the long-lived chunked streams share: they write the response head and
// every chunk byte straight to the request's socket, so that malformed framing can be produced.

#include <Poco/Net/StreamSocket.h>
#include <zlib.h>

#include <cstdint>
#include <string>

namespace peers {

// A stream fed without pause: `bytes` of one-space chunks ("1\r\n \r\n", the streams' heartbeat
// and keep-alive) in 64 KiB writes, then the end of the stream. With a break, its bytes go out
// once `breakAfter` bytes of chunks have, and the chunks go on behind them.
struct StreamFlood {
    uint64_t bytes = 0;
    uint64_t breakAfter = 0;
    std::string rawBreak;            // as they stand (a huge size line, a chunk of letters ...)
    size_t inflateBombBytes = 0;     // manager state: a piece of this many inflated blanks
};
// What one flood got done: the bytes written, and whether all of them went out (if not, the
// client dropped the connection first).
struct FloodOutcome {
    uint64_t written = 0;
    bool complete = false;
};
// Writes the chunks and `breakBytes` (when not empty) as the flood says. A write held up for
// 30 s ends it.
FloodOutcome floodTo(Poco::Net::StreamSocket& socket, const StreamFlood& flood, const std::string& breakBytes);

// "<hex size>\r\n<data>\r\n".
std::string chunkOf(const std::string& data);
// Every byte, in one write or one write per byte; false once the connection is gone.
bool writeAllTo(Poco::Net::StreamSocket& socket, const std::string& bytes, bool byteByByte);
// The client sends nothing after its request: a readable socket means it has gone.
bool clientHasGone(Poco::Net::StreamSocket& socket);
// All that the deflate stream gives for the text with this flush (Z_SYNC_FLUSH ends a readable block).
std::string deflateAll(z_stream& stream, const std::string& text, int flush);

}  // namespace peers
