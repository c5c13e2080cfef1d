#pragma once
// WebVTT subtitles of an HLS stream, which the demuxer itself does not read: the SUBTITLES
// renditions a master playlist names, the segment list of a rendition's media playlist, and the
// cues of one WebVTT segment with its "X-TIMESTAMP-MAP". All of it is server text: sizes and
// counts are capped, and whatever a line cannot be read as is passed over.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace av::detail {

constexpr size_t kMaxRenditions = 64;
constexpr size_t kMaxSubtitleSegments = 20000;
constexpr size_t kMaxCuesPerSegment = 5000;
constexpr size_t kMaxWebVttBytes = 1024 * 1024;

struct SubtitleRendition {
    std::string groupId, name, language, uri;
    bool isDefault = false;
};

// The "#EXT-X-MEDIA:TYPE=SUBTITLES" lines that have a URI (at most kMaxRenditions).
std::vector<SubtitleRendition> subtitleRenditions(std::string_view masterPlaylist);
// Whether the playlist is a master playlist (names variant streams).
bool isMasterPlaylist(std::string_view playlist);
// The segment URIs of a media playlist, in order (at most kMaxSubtitleSegments).
std::vector<std::string> mediaPlaylistSegments(std::string_view playlist);

// `reference` resolved against `base` (an absolute URL); nullopt when the result would use
// another scheme than the base (a server's playlist names no local file, nor a file playlist a
// remote one) or cannot be formed.
std::optional<std::string> resolveUrl(const std::string& base, const std::string& reference);

struct WebVttCue {
    double start = 0, end = 0;  // seconds, as written (before the timestamp map)
    std::string text;           // the payload with line breaks, tags as written
};
struct WebVttSegment {
    bool valid = false;  // began with "WEBVTT"
    // "X-TIMESTAMP-MAP=MPEGTS:<90 kHz>,LOCAL:<time>": cue time `local` is stream time `mpegts`.
    std::optional<int64_t> mpegts;
    double local = 0;
    std::vector<WebVttCue> cues;  // at most kMaxCuesPerSegment
};
// Text past kMaxWebVttBytes is not read.
WebVttSegment parseWebVtt(std::string_view text);

// A cue's payload as an ASS dialogue event for attributedStringFromAssEvent: <b> and <i> become
// bold and italic runs, other tags are dropped, character references are decoded, lines break.
std::string webVttPayloadAsAssEvent(std::string_view payload);

}  // namespace av::detail
