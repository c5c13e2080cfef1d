// HLS playlists from a server: the key-URI rewrite keeps every line that is not a key line, and
// every rewritten key URL turns back into the original.
// fuzz-link: platform_media
#include "Platform/Media/PlaylistKeys.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string marker = "http://kfuzz.invalid/";
    // Only the URLs the rewrite took are looked at: the input may hold the marker's text anywhere.
    std::vector<std::string> taken;
    std::string out = av::detail::rewriteKeyUris(text, marker, [&](std::string_view url) {
        taken.emplace_back(url);
        return true;
    });
    // Rewriting with nothing handled changes nothing.
    if (av::detail::rewriteKeyUris(text, marker, [](std::string_view) { return false; }) != text) std::abort();
    // Each taken URL stands in the output, in order, as a quoted marker URL that turns back into
    // it; marker text that came with the input is passed over.
    size_t pos = 0;
    for (const auto& url : taken) {
        for (;;) {
            pos = out.find(marker, pos);
            if (pos == std::string::npos) std::abort();
            const auto end = out.find('"', pos);
            if (end == std::string::npos) std::abort();
            const bool back = av::detail::keyUrlFromMarker(std::string_view(out).substr(pos, end - pos), marker) == url;
            pos = back ? end + 1 : pos + 1;
            if (back) break;
        }
    }
    return 0;
}
