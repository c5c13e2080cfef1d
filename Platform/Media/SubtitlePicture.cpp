/*
 * Converts decoded bitmap subtitles into pictures placed on a canvas, and blends several such
 * pictures into one image. Palette colours are premultiplied once, at conversion, so that blending
 * is a plain source-over sum. A rectangle that is malformed, too large or wholly transparent is
 * left out, while the others of its subtitle are kept. Helpers measure the memory a picture holds,
 * count how many old ones must go for a new one, and build a key from a picture's layout.
 */
#include "Platform/Media/SubtitlePicture.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cstring>

namespace av {

namespace detail {

namespace {

// One bitmap rectangle as a premultiplied picture; nullptr for a malformed one.
std::shared_ptr<const gfx::Image> imageOfRect(const AVSubtitleRect& r)
{
    // Each row is read for r.w one-byte indices, so a stride shorter than the width, or a negative
    // one, is refused. data[0] holds the indices and data[1] the palette.
    if (r.type != SUBTITLE_BITMAP || r.w <= 0 || r.h <= 0 || r.w > kMaxSubtitlePictureSide ||
        r.h > kMaxSubtitlePictureSide || !r.data[0] || !r.data[1] || r.linesize[0] < r.w || r.nb_colors <= 0)
        return nullptr;
    const int colours = std::min(r.nb_colors, 256);
    // The palette: native-endian 0xAARRGGBB words, made premultiplied B, G, R, A.
    uint32_t palette[256] = {};
    // Adding 127 before dividing by 255 rounds to nearest: a channel of 100 at alpha 128 gives
    // 12927 / 255 = 50.
    for (int i = 0; i < colours; ++i) {
        uint32_t argb;
        std::memcpy(&argb, r.data[1] + size_t(i) * 4, 4);
        const uint32_t a = argb >> 24, red = (argb >> 16) & 255, g = (argb >> 8) & 255, b = argb & 255;
        const uint8_t px[4] = {uint8_t((b * a + 127) / 255), uint8_t((g * a + 127) / 255),
                               uint8_t((red * a + 127) / 255), uint8_t(a)};
        std::memcpy(&palette[i], px, 4);
    }
    auto bitmap = gfx::Bitmap::create(r.w, r.h);
    if (!bitmap) return nullptr;
    uint8_t* out = bitmap->mutableBytes();
    bool visible = false;
    for (int y = 0; y < r.h; ++y) {
        const uint8_t* in = r.data[0] + size_t(y) * size_t(r.linesize[0]);
        uint8_t* row = out + size_t(y) * size_t(bitmap->bytesPerRow());
        for (int x = 0; x < r.w; ++x) {
            // An index past the palette is transparent.
            const uint32_t px = in[x] < colours ? palette[in[x]] : 0;
            visible |= px != 0;
            std::memcpy(row + size_t(x) * 4, &px, 4);
        }
    }
    // A wholly transparent rectangle yields no part, so a subtitle made only of these ends up as
    // an empty picture.
    if (!visible) return nullptr;
    bitmap->markDirty();
    return gfx::Image::withBitmap(bitmap);
}

}  // namespace

SubtitlePicture subtitlePictureOf(const AVSubtitle& subtitle, int canvasWidth, int canvasHeight)
{
    SubtitlePicture picture;
    double right = 0, bottom = 0;
    size_t pixels = 0;
    for (unsigned i = 0; i < subtitle.num_rects && picture.parts.size() < kMaxSubtitlePictureParts; ++i) {
        const AVSubtitleRect* r = subtitle.rects ? subtitle.rects[i] : nullptr;
        if (!r || r->x < 0 || r->y < 0 || r->x > kMaxSubtitlePictureSide || r->y > kMaxSubtitlePictureSide) continue;
        // Passes over just this rectangle: a smaller one later in the list may still fit what is
        // left of the pixel budget. The sum grows only for rectangles that gave an image.
        if (r->w > 0 && r->h > 0 && pixels + size_t(r->w) * size_t(r->h) > kMaxSubtitlePicturePixels) continue;
        auto image = imageOfRect(*r);
        if (!image) continue;
        pixels += size_t(r->w) * size_t(r->h);
        const gfx::Rect frame(r->x, r->y, r->w, r->h);
        right = std::max(right, frame.maxX());
        bottom = std::max(bottom, frame.maxY());
        picture.parts.push_back({std::move(image), frame});
    }
    // Without a usable canvas size the far edges of the kept parts serve: one part at x 100, 200
    // wide, makes the canvas 300 wide.
    if (canvasWidth > 0 && canvasHeight > 0 && canvasWidth <= kMaxSubtitlePictureSide &&
        canvasHeight <= kMaxSubtitlePictureSide)
        picture.canvas = {double(canvasWidth), double(canvasHeight)};
    else
        picture.canvas = {right, bottom};
    return picture;
}

SubtitlePicture subtitlePictureOf(const AVSubtitle& subtitle, const AVCodecContext& decoder, const AVFormatContext& input)
{
    int w = decoder.width, h = decoder.height;
    // Only the first video stream is asked. With no video stream both sizes stay 0, which makes
    // the call below fall back to the bitmaps' extent.
    if (w <= 0 || h <= 0) {
        w = h = 0;
        for (unsigned i = 0; i < input.nb_streams; ++i)
            if (const AVCodecParameters* par = input.streams[i]->codecpar; par->codec_type == AVMEDIA_TYPE_VIDEO) {
                w = par->width;
                h = par->height;
                break;
            }
    }
    return subtitlePictureOf(subtitle, w, h);
}

// For kept sizes 30, 20, 10, an incoming 25 and a budget of 50, the total of 85 falls to 55 and
// then 35, so the answer is 2. An incoming picture larger than the budget on its own makes all the
// kept ones go.
size_t subtitlePicturesToDrop(const std::vector<size_t>& kept, size_t incoming, size_t budget)
{
    size_t total = incoming;
    for (size_t k : kept) total += k;
    size_t drop = 0;
    while (drop < kept.size() && total > budget) total -= kept[drop++];
    return drop;
}

std::string subtitlePictureKey(const SubtitlePicture& picture)
{
    std::string key = "picture";
    for (const auto& p : picture.parts)
        key += " " + std::to_string(int(p.frame.origin.x)) + "," + std::to_string(int(p.frame.origin.y)) + "," +
               std::to_string(int(p.frame.size.width)) + "x" + std::to_string(int(p.frame.size.height));
    return key;
}

}  // namespace detail

size_t SubtitlePicture::bytes() const
{
    size_t n = 0;
    for (const auto& p : parts)
        if (p.image && p.image->bitmap()) n += size_t(p.image->bitmap()->bytesPerRow()) * size_t(p.image->bitmap()->height());
    return n;
}

std::shared_ptr<const gfx::Image> composedSubtitlePicture(const std::vector<SubtitlePicture>& pictures)
{
    const SubtitlePicture* first = nullptr;
    for (const auto& p : pictures)
        if (!p.empty() && p.canvas.width >= 1 && p.canvas.height >= 1) {
            first = &p;
            break;
        }
    if (!first) return nullptr;
    const int cw = int(first->canvas.width), ch = int(first->canvas.height);
    auto bitmap = gfx::Bitmap::create(cw, ch);
    if (!bitmap) return nullptr;
    uint8_t* out = bitmap->mutableBytes();
    for (const auto& p : pictures) {
        if (p.empty() || !(p.canvas.width >= 1) || !(p.canvas.height >= 1)) continue;
        // Each picture gets its own scale, as canvases may differ: a 720 wide one drawn on a 1920
        // wide first canvas has sx = 2.67.
        const double sx = cw / p.canvas.width, sy = ch / p.canvas.height;
        for (const auto& part : p.parts) {
            auto src = part.image ? part.image->bitmap() : nullptr;
            if (!src) continue;
            const gfx::Rect to = gfx::Rect(part.frame.origin.x * sx, part.frame.origin.y * sy, part.frame.size.width * sx,
                                           part.frame.size.height * sy)
                                     .intersection(gfx::Rect(0, 0, cw, ch));
            if (to.isEmpty()) continue;
            const int x0 = int(to.origin.x), y0 = int(to.origin.y), x1 = int(to.maxX()), y1 = int(to.maxY());
            for (int y = y0; y < y1; ++y) {
                // Goes back from the centre of an output pixel to the nearest source row. At sy =
                // 2 with the part at y 10, output row 23 gives 23.5 / 2 - 10 = 1.75, so row 1. The
                // clamp keeps rounding at the edges inside the bitmap.
                const int syy = std::clamp(int((y + 0.5) / sy - part.frame.origin.y), 0, src->height() - 1);
                const uint8_t* in = src->bytes() + size_t(syy) * size_t(src->bytesPerRow());
                uint8_t* row = out + size_t(y) * size_t(bitmap->bytesPerRow());
                for (int x = x0; x < x1; ++x) {
                    const int sxx = std::clamp(int((x + 0.5) / sx - part.frame.origin.x), 0, src->width() - 1);
                    const uint8_t* s = in + size_t(sxx) * 4;
                    uint8_t* d = row + size_t(x) * 4;
                    // Source over, premultiplied.
                    const int keep = 255 - s[3];
                    // Alpha blends by the same formula as the colours. A source value of 128 at
                    // alpha 128 over 255 gives 128 + 127 = 255, so the sum stays within a byte.
                    for (int c = 0; c < 4; ++c) d[c] = uint8_t(s[c] + (d[c] * keep + 127) / 255);
                }
            }
        }
    }
    bitmap->markDirty();
    return gfx::Image::withBitmap(bitmap);
}

}  // namespace av
