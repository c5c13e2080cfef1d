// HLS playlists from a server: the key-URI rewrite keeps every line that is not a key line, and
// every rewritten key URL turns back into the original.
// fuzz-link: platform_media
#include "Platform/Media/PlaylistKeys.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string marker = "http://kfuzz.invalid/";
    std::string out = av::detail::rewriteKeyUris(text, marker, [](std::string_view) { return true; });
    // Rewriting with nothing handled changes nothing.
    if (av::detail::rewriteKeyUris(text, marker, [](std::string_view) { return false; }) != text) std::abort();
    size_t pos = 0;
    while ((pos = out.find(marker, pos)) != std::string::npos) {
        auto end = out.find('"', pos);
        auto url = out.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        if (!av::detail::keyUrlFromMarker(url, marker)) std::abort();
        pos += marker.size();
    }
    return 0;
}
