// An HTTP/1.x response as a server (or anyone on the path of plain HTTP) sends it: the head read and checked
// as the exchange reads it, then the body framed by chunks, by its length or by the end of the bytes.
// Only the documented failures may come out: Poco's message errors for the head, LoadFailure for the body.
// fuzz-link: platform_network
#include "Platform/Network/HttpFraming.h"
#include "Platform/Network/Response.h"

#include <Poco/Exception.h>

#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    net::detail::CheckedHttpResponse head;
    try {
        head.read(in);
    } catch (const Poco::Exception&) {
        return 0;
    }
    const int status = head.statusCode();
    if (status < 100 || status > 599) std::abort();
    net::HeaderFields headers;
    for (const auto& [name, value] : head) {
        auto it = headers.find(name);
        if (it == headers.end())
            headers.emplace(name, value);
        else
            it->second += ", " + value;
    }
    net::Response response("http://127.0.0.1/", status, std::move(headers));
    response.mimeType();
    response.textEncodingName();

    size_t received = 0;
    auto readSome = [&in](char* buffer, size_t length) {
        in.read(buffer, std::streamsize(std::min<size_t>(length, 4096)));
        return size_t(in.gcount());
    };
    auto deliver = [&received](const char*, size_t length) { received += length; };
    try {
        if (head.getChunkedTransferEncoding())
            net::detail::readChunkedBody(readSome, deliver);
        else
            net::detail::readPlainBody(readSome, deliver, response.expectedContentLength());
    } catch (const net::detail::LoadFailure&) {
    }
    if (received > size) std::abort();
    return 0;
}
