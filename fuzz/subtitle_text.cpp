// Subtitle events from media files: any event becomes attributed text whose runs cover it.
// fuzz-link: platform_media
#include "Platform/Media/SubtitleText.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto s = av::attributedStringFromAssEvent(std::string_view(reinterpret_cast<const char*>(data), size));
    size_t covered = 0;
    for (auto& run : s.runs()) {
        if (run.range.location != covered) std::abort();
        covered = run.range.end();
    }
    if (covered != s.length() || s.length() > size) std::abort();
    return 0;
}
