/*
 * Low-level helpers for streams whose handlers write their own chunk framing to the socket. Socket
 * failures come back as results and not as exceptions, so a handler can simply stop when the
 * client has gone. The functions share no state between calls except one constant block of text
 * and the caller's own deflate stream.
 */
#include "Tests/Peers/MediaServer/RawStream.h"

#include <Poco/Timespan.h>

#include <poll.h>

#include <algorithm>
#include <cstdio>
#include <exception>

namespace peers {

// "ab" becomes "2\r\nab\r\n"; empty data gives "0\r\n\r\n", which is the chunk that ends a body.
std::string chunkOf(const std::string& data)
{
    char size[32];
    std::snprintf(size, sizeof size, "%zx\r\n", data.size());
    return size + data + "\r\n";
}

bool writeAllTo(Poco::Net::StreamSocket& socket, const std::string& bytes, bool byteByByte)
{
    try {
        const char* data = bytes.data();
        size_t left = bytes.size();
        while (left > 0) {
            const size_t step = byteByByte ? 1 : left;
            const int n = socket.sendBytes(data, int(step));
            // sendBytes may take less than asked, hence the loop. On false, part of the bytes may
            // already be out.
            if (n <= 0) return false;
            data += n;
            left -= size_t(n);
        }
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

FloodOutcome floodTo(Poco::Net::StreamSocket& socket, const StreamFlood& flood, const std::string& breakBytes)
{
    static const std::string block = [] {
        std::string text;
        for (int i = 0; i < 64 * 1024 / 7; ++i) text += "1\r\n \r\n";
        return text;
    }();
    FloodOutcome outcome;
    try {
        socket.setSendTimeout(Poco::Timespan(30, 0));
    } catch (const std::exception&) {
        return outcome;
    }
    bool broken = breakBytes.empty();
    while (outcome.written < flood.bytes) {
        if (!broken && outcome.written >= flood.breakAfter) {
            if (!writeAllTo(socket, breakBytes, false)) return outcome;
            broken = true;
        }
        uint64_t step = std::min<uint64_t>(block.size(), flood.bytes - outcome.written);
        if (!broken) step = std::min<uint64_t>(step, std::max<uint64_t>(7, flood.breakAfter - outcome.written));
        step -= step % 7;
        if (step == 0) break;
        if (!writeAllTo(socket, block.substr(0, size_t(step)), false)) return outcome;
        outcome.written += step;
    }
    // A break not reached inside the loop goes out last. `written` leaves the break's bytes out.
    outcome.complete = broken || writeAllTo(socket, breakBytes, false);
    return outcome;
}

bool clientHasGone(Poco::Net::StreamSocket& socket)
{
    pollfd p{int(socket.impl()->sockfd()), POLLIN, 0};
    // Zero timeout, so this only peeks. A hang-up, a socket error or a failed poll also counts as
    // gone.
    return ::poll(&p, 1, 0) != 0;
}

// The caller sets up the stream and keeps it between calls, so later texts can refer back to
// earlier ones.
std::string deflateAll(z_stream& stream, const std::string& text, int flush)
{
    std::string out;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    stream.avail_in = uInt(text.size());
    unsigned char buffer[16384];
    do {
        stream.next_out = buffer;
        stream.avail_out = sizeof buffer;
        deflate(&stream, flush);
        out.append(reinterpret_cast<char*>(buffer), sizeof buffer - stream.avail_out);
    } while (stream.avail_out == 0);
    return out;
}

}  // namespace peers
