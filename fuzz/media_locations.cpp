// URLs and playlists a server names: a part is allowed only from the network, or under a stored
// file's own folder, and the nesting check reads any text.
// fuzz-link: platform_media
#include "Platform/Media/MediaLocations.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    using namespace av::detail;
    (void)namesPlaylists(text);
    if (urlScheme(text).size() > 32) std::abort();
    // Every line as a part's URL.
    static const auto remote = LocationPolicy::forResource("http://h/hls/p/index.m3u8");
    static const auto local = LocationPolicy::forResource("/stored/HLS/list.m3u8");
    if (!remote || !local) std::abort();
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view url = text.substr(pos, end - pos);
        const bool fromRemote = remote->allows(url), fromLocal = local->allows(url);
        std::string_view inner = url;
        if (inner.substr(0, 7) == "crypto+" || inner.substr(0, 7) == "crypto:") inner.remove_prefix(7);
        const bool network = inner.substr(0, 7) == "http://" || inner.substr(0, 8) == "https://";
        // The network alone from a server's stream; under a stored file, the network or a name
        // with no protocol but the file's.
        if (fromRemote != network) std::abort();
        if (fromLocal && !network && namesProtocol(inner) && inner.substr(0, 5) != "file:") std::abort();
        if (fromLocal && !network && inner.find('\0') != std::string_view::npos) std::abort();
        pos = end + 1;
    }
    return 0;
}
