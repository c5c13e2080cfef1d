#pragma once
// What the handlers of the long-lived chunked streams share: they write the response head and
// every chunk byte straight to the request's socket, so that malformed framing can be produced.

#include <Poco/Net/StreamSocket.h>
#include <zlib.h>

#include <string>

namespace peers {

// "<hex size>\r\n<data>\r\n".
std::string chunkOf(const std::string& data);
// Every byte, in one write or one write per byte; false once the connection is gone.
bool writeAllTo(Poco::Net::StreamSocket& socket, const std::string& bytes, bool byteByByte);
// The client sends nothing after its request: a readable socket means it has gone.
bool clientHasGone(Poco::Net::StreamSocket& socket);
// All that the deflate stream gives for the text with this flush (Z_SYNC_FLUSH ends a readable block).
std::string deflateAll(z_stream& stream, const std::string& text, int flush);

}  // namespace peers
