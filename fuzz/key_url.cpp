// Key URLs named by a server's playlist: the key path is a part of the URL and never longer.
// fuzz-link: app_playback
#include "Source/playback/OVKeyURLProtocol.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view url(reinterpret_cast<const char*>(data), size);
    auto path = OVKeyURLProtocol::keyPathOfURL(url);
    if (path.size() > size || (!path.empty() && url.find(path) == std::string_view::npos)) std::abort();
    return 0;
}
