#include "Tests/Peers/MediaServer/RawStream.h"

#include <poll.h>

#include <cstdio>
#include <exception>

namespace peers {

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
            if (n <= 0) return false;
            data += n;
            left -= size_t(n);
        }
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool clientHasGone(Poco::Net::StreamSocket& socket)
{
    pollfd p{int(socket.impl()->sockfd()), POLLIN, 0};
    return ::poll(&p, 1, 0) != 0;
}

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
