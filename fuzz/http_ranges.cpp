// The Range header of a request to the embedded file server, against file sizes around it:
// whatever the text, a range the server would serve lies inside the file and never ends before
// it starts.
// fuzz-link: platform_network
#include "Platform/Network/HttpFileServer.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view header(reinterpret_cast<const char*>(data), size);
    for (uint64_t fileSize : {uint64_t(0), uint64_t(1), uint64_t(1000), uint64_t(1) << 40, ~uint64_t(0)}) {
        const net::ByteRangeRequest r = net::parseByteRange(header, fileSize);
        if (r.kind != net::ByteRangeRequest::Kind::Range) continue;
        if (fileSize == 0 || r.first > r.last || r.last >= fileSize) std::abort();
    }
    return 0;
}
