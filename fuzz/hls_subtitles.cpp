// WebVTT renditions from a server: master playlists, segment lists and WebVTT segments are read
// within their caps, and every cue read has a positive length and text.
// fuzz-link: platform_media
#include "Platform/Media/HlsSubtitles.h"
#include "Platform/Media/SubtitleText.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    using namespace av::detail;
    if (subtitleRenditions(text).size() > kMaxRenditions) std::abort();
    for (const auto& segment : mediaPlaylistSegments(text)) {
        if (segment.empty()) std::abort();
        if (auto url = resolveUrl("http://h/p/master.m3u8", segment))
            if (url->rfind("http://", 0) != 0 && url->rfind("https://", 0) != 0) std::abort();
    }
    if (mediaPlaylistSegments(text).size() > kMaxSubtitleSegments) std::abort();
    const auto vtt = parseWebVtt(text);
    if (vtt.cues.size() > kMaxCuesPerSegment) std::abort();
    for (const auto& cue : vtt.cues) {
        if (!(cue.end > cue.start) || cue.text.empty()) std::abort();
        (void)av::attributedStringFromAssEvent(av::detail::webVttPayloadAsAssEvent(cue.text));
    }
    return 0;
}
