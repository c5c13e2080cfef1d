#pragma once
// Picture subtitles (DVD, DVB, Blu-ray): each cue is a few bitmaps placed on a canvas, the frame the
// subtitles were authored for (720 × 576 for a DVD, the video's size for Blu-ray), which is stretched over
// the picture when shown. The bitmaps come from the stream: their number, sides and palette are capped and
// checked, and a part outside the canvas is cut to it.

#include "Platform/Graphics/Geometry.h"
#include "Platform/Graphics/Image.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

struct AVSubtitle;
struct AVCodecContext;
struct AVFormatContext;

namespace av {

// The most bitmaps one cue keeps, the largest side of one, and the most pixels of all of a cue's bitmaps
// together (a 4K picture's worth; parts beyond are dropped).
constexpr unsigned kMaxSubtitlePictureParts = 16;
constexpr int kMaxSubtitlePictureSide = 4096;
constexpr size_t kMaxSubtitlePicturePixels = size_t(3840) * 2160;
// The memory the picture cues of one track may hold; the earliest kept go first when a new one would pass it
// (the demuxer reads them again after a seek back).
constexpr size_t kMaxSubtitlePictureBytesPerTrack = size_t(64) << 20;

struct SubtitlePicturePart {
    std::shared_ptr<const gfx::Image> image;  // premultiplied, at scale 1
    gfx::Rect frame;                          // on the canvas, in its pixels
};

struct SubtitlePicture {
    gfx::Size canvas;
    std::vector<SubtitlePicturePart> parts;
    bool empty() const { return parts.empty(); }
    // The memory its bitmaps hold.
    size_t bytes() const;
};

// The cues' parts drawn into one transparent picture of the first cue's canvas (the later ones scaled to
// it); nullptr when there is nothing to draw.
std::shared_ptr<const gfx::Image> composedSubtitlePicture(const std::vector<SubtitlePicture>& pictures);

namespace detail {
// The bitmaps of a decoded subtitle, on the canvas `canvasWidth` × `canvasHeight`; where that is not given,
// on the bitmaps' own extent.
SubtitlePicture subtitlePictureOf(const AVSubtitle& subtitle, int canvasWidth, int canvasHeight);
// The same, on the decoder's stated canvas, else the size of the input's first video stream.
SubtitlePicture subtitlePictureOf(const AVSubtitle& subtitle, const AVCodecContext& decoder, const AVFormatContext& input);
// A text that tells two pictures apart by the places and sizes of their bitmaps.
std::string subtitlePictureKey(const SubtitlePicture& picture);
// How many of the kept pictures (their sizes in bytes, earliest kept first) go so that an incoming one of
// `incoming` bytes fits `budget` with the rest.
size_t subtitlePicturesToDrop(const std::vector<size_t>& kept, size_t incoming, size_t budget);
}  // namespace detail

}  // namespace av
