#pragma once
// Picture subtitles (DVD, DVB, Blu-ray): each cue is a few bitmaps placed on a canvas, the frame the
// subtitles were authored for (720 × 576 for a DVD, the video's size for Blu-ray), which is stretched over
// the picture when shown. The bitmaps come from the stream: their number, sides and palette are capped and
// checked, and a part outside the canvas is cut to it.

#include "Platform/Graphics/Geometry.h"
#include "Platform/Graphics/Image.h"

#include <memory>
#include <string>
#include <vector>

struct AVSubtitle;
struct AVCodecContext;
struct AVFormatContext;

namespace av {

// The most bitmaps one cue keeps, and the largest side of one.
constexpr unsigned kMaxSubtitlePictureParts = 16;
constexpr int kMaxSubtitlePictureSide = 4096;

struct SubtitlePicturePart {
    std::shared_ptr<const gfx::Image> image;  // premultiplied, at scale 1
    gfx::Rect frame;                          // on the canvas, in its pixels
};

struct SubtitlePicture {
    gfx::Size canvas;
    std::vector<SubtitlePicturePart> parts;
    bool empty() const { return parts.empty(); }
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
}  // namespace detail

}  // namespace av
