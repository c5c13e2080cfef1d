/*
 * Scales, clips, measures and blurs images, either by drawing or by touching bytes. The scaling
 * functions and ovDecompress choose a target rectangle and pass it to one helper that draws the
 * source into a fresh bitmap, while rounded clipping and reflection prepare their own cairo
 * context because they need a path or a mask. The thumbnail checks and the blur walk the raw
 * pixels, four bytes each. Sources are shared and const, so the blur works on a copy, and some
 * functions hand back the source itself when there is nothing to change.
 */
#include "Source/core/OVImageAdditions.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "Platform/Foundation/Console.h"
#include "Platform/Graphics/BitmapContext.h"
#include "Platform/UI/Screen.h"

namespace {

// All three channels must be below the limit, so one strong colour is enough to count as not dark:
// (0, 0, 60) is not dark for limit 50. The fourth byte is not looked at.
bool isDark(const uint8_t* p, unsigned limit) { return p[0] < limit && p[1] < limit && p[2] < limit; }

// The rectangle may reach beyond the bitmap, as it does when a fill scale overflows one side; the
// overflow is simply cut off.
OVImagePtr drawnInto(const gfx::Image& image, gfx::Size size, double scale, bool opaque, const gfx::Rect& rect,
                     gfx::Interpolation interpolation)
{
    gfx::BitmapContext context(size, opaque, scale);
    if (!context.isValid()) return nullptr;
    image.drawInRect(context.cairo(), rect, interpolation);
    return context.makeImage();
}

// One line of the stack blur: weights r + 1 at the centre falling by one outwards, edge values repeated, the
// sum divided by (r + 1)^2 rounding down.
void blurLine(uint8_t* first, size_t step, int n, int r, std::vector<int64_t>& line)
{
    // Results are written back over the source bytes, so the sums must read from this untouched
    // copy. The caller passes the vector in to reuse its storage from line to line.
    line.resize(size_t(n));
    for (int i = 0; i < n; ++i) line[size_t(i)] = first[size_t(i) * step];
    auto at = [&](int64_t i) { return line[size_t(std::clamp<int64_t>(i, 0, n - 1))]; };
    const int64_t divisor = int64_t(r + 1) * int64_t(r + 1);
    int64_t sum = 0, inSum = 0, outSum = 0;
    for (int k = -r; k <= r; ++k) sum += int64_t(r + 1 - std::abs(k)) * at(k);
    for (int k = 1; k <= r + 1; ++k) inSum += at(k);
    for (int k = -r; k <= 0; ++k) outSum += at(k);
    for (int x = 0; x < n; ++x) {
        first[size_t(x) * step] = uint8_t(sum / divisor);
        // sum must move on before the two partial sums do, since they still describe the window
        // around x here.
        sum += inSum - outSum;
        outSum += at(int64_t(x) + 1) - at(int64_t(x) - r);
        inSum += at(int64_t(x) + r + 2) - at(int64_t(x) + 1);
    }
}

}  // namespace

gfx::Rect ovScaledImageRectForDestinationSize(const gfx::Image& image, gfx::Size destination, double adjustmentScale,
                                              bool fill)
{
    gfx::Size s = image.size();
    // Keeps the two divisions below from dividing by zero.
    if (s.width <= 0 || s.height <= 0) return gfx::Rect();
    double factor = destination.height / s.height;
    double byWidth = destination.width / s.width;
    // Filling takes the larger factor, fitting the smaller. A 200 × 100 image in a 100 × 100
    // destination has factors 0.5 by width and 1 by height: fitting gives 100 × 50 at (0, 25),
    // filling 200 × 100 at (-50, 0).
    if (fill ? byWidth > factor : byWidth < factor) factor = byWidth;
    double w = std::round(s.width * factor * adjustmentScale);
    double h = std::round(s.height * factor * adjustmentScale);
    return gfx::Rect(std::round(destination.width / 2 - w / 2), std::round(destination.height / 2 - h / 2), w, h);
}

OVImagePtr ovImageByScalingProportionallyToSize(const OVImagePtr& image, gfx::Size size, double scale, bool fill,
                                                bool fast)
{
    OVImagePtr result;
    if (image && !image->isEmpty())
        result = drawnInto(*image, size, scale, true, ovScaledImageRectForDestinationSize(*image, size, 1, fill),
                           fast ? gfx::Interpolation::None : gfx::Interpolation::Default);
    // Reached for a null or empty source as well as for a bitmap that could not be made, so both
    // are logged.
    if (!result) fnd::Console::log("could not scale image");
    return result;
}

OVImagePtr ovImageByScalingProportionallyToSize(const OVImagePtr& image, gfx::Size size, bool fill, bool fast)
{
    // The fallback scale only avoids reading a null image; the full form then logs and returns
    // nullptr.
    return ovImageByScalingProportionallyToSize(image, size, image ? image->scale() : 1, fill, fast);
}

OVImagePtr ovImageByScalingProportionallyToSize(const OVImagePtr& image, gfx::Size size, bool fill)
{
    return ovImageByScalingProportionallyToSize(image, size, fill, false);
}

OVImagePtr ovImageByScalingProportionallyToSize(const OVImagePtr& image, gfx::Size size)
{
    return ovImageByScalingProportionallyToSize(image, size, false, false);
}

OVImagePtr ovImageByScalingToSize(const OVImagePtr& image, gfx::Size size, double scale, bool fast)
{
    // Unlike the proportional form, this fails without a log line.
    if (!image || image->isEmpty()) return nullptr;
    return drawnInto(*image, size, scale, true, gfx::Rect(0, 0, size.width, size.height),
                     fast ? gfx::Interpolation::None : gfx::Interpolation::Default);
}

OVImagePtr ovImageByScalingToSize(const OVImagePtr& image, gfx::Size size, bool fast)
{
    return ovImageByScalingToSize(image, size, image ? image->scale() : 1, fast);
}

OVImagePtr ovImageByScalingToSize(const OVImagePtr& image, gfx::Size size) { return ovImageByScalingToSize(image, size, true); }

OVImagePtr ovDecompress(const OVImagePtr& image)
{
    if (!image || image->isEmpty()) return nullptr;
    gfx::Size s = image->size();
    return drawnInto(*image, s, image->scale(), true, gfx::Rect(0, 0, s.width, s.height), gfx::Interpolation::Default);
}

OVImagePtr ovImageCroppedToRect(const OVImagePtr& image, const gfx::Rect& rect)
{
    if (!image) return nullptr;
    gfx::Size s = image->size();
    // A crop to the full size returns the same pointer, with no new image made.
    if (rect == gfx::Rect(0, 0, s.width, s.height)) return image;
    return image->cropped(rect);
}

OVImagePtr ovImageByClipingToRoundRectWithCornerRadius(const OVImagePtr& image, double radius)
{
    if (!image || image->isEmpty()) return nullptr;
    gfx::Size s = image->size();
    gfx::BitmapContext context(s, false, image->scale());
    if (!context.isValid()) return nullptr;
    cairo_t* cr = context.cairo();
    // Half the shorter side is the most the corners can take before opposite arcs overlap: a 100 ×
    // 40 image asked for radius 30 gets 20. Negative radii become 0.
    double r = std::clamp(radius, 0.0, std::min(s.width, s.height) / 2);
    cairo_new_path(cr);
    // The arcs run clockwise from the top right corner, and cairo joins the end of one to the
    // start of the next with a straight line, which draws the sides.
    cairo_arc(cr, s.width - r, r, r, -M_PI / 2, 0);
    cairo_arc(cr, s.width - r, s.height - r, r, 0, M_PI / 2);
    cairo_arc(cr, r, s.height - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, r, r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
    // The clip only affects later drawing, so it has to be set before the image is drawn.
    cairo_clip(cr);
    image->drawInRect(cr, gfx::Rect(0, 0, s.width, s.height));
    return context.makeImage();
}

OVImagePtr ovImageForThumbnailWithRadius(const OVImagePtr& image, double, bool)
{
    return ovImageByClipingToRoundRectWithCornerRadius(image, 3);
}

OVImagePtr ovImageByFlippingHorizontally(const OVImagePtr& image)
{
    return image ? image->withScale(image->scale(), gfx::ImageOrientation::UpMirrored) : nullptr;
}

OVImagePtr ovImageByFlippingVertically(const OVImagePtr& image)
{
    return image ? image->withScale(image->scale(), gfx::ImageOrientation::DownMirrored) : nullptr;
}

OVImagePtr ovImageWithDataWithDeviceScale(const fnd::Data& data)
{
    return gfx::Image::decode(data, ui::Screen::main().scale());
}

OVImagePtr ovReflectedImageWithHeight(const OVImagePtr& image, unsigned height)
{
    if (height == 0 || !image || image->isEmpty()) return nullptr;
    gfx::Size s = image->size();
    gfx::BitmapContext context(gfx::Size{s.width, double(height)}, false, 1);
    if (!context.isValid()) return nullptr;
    cairo_t* cr = context.cairo();
    // The flipped image is collected in a group first, so that the fade can be applied to it as a
    // whole.
    cairo_push_group(cr);
    cairo_save(cr);
    // Together these map y to s.height - y, putting the image's bottom edge at the top. For an
    // image 100 high and a reflection of 40, only its lowest 40 rows show.
    cairo_translate(cr, 0, s.height);
    cairo_scale(cr, 1, -1);
    image->drawInRect(cr, gfx::Rect(0, 0, s.width, s.height));
    // Undoes the flip, so that the gradient runs downwards, and balances the save before the group
    // is popped.
    cairo_restore(cr);
    cairo_pop_group_to_source(cr);
    // Only the alpha of the mask counts: 1 at the top edge, 0.5 halfway down, 0 at the bottom.
    cairo_pattern_t* mask = cairo_pattern_create_linear(0, 0, 0, height);
    cairo_pattern_add_color_stop_rgba(mask, 0, 0, 0, 0, 1);
    cairo_pattern_add_color_stop_rgba(mask, 1, 0, 0, 0, 0);
    cairo_mask(cr, mask);
    cairo_pattern_destroy(mask);
    return context.makeImage();
}

bool ovIsValidThumbnail(const gfx::Image& image)
{
    const auto& bitmap = image.bitmap();
    // Without a bitmap there is nothing to judge, and the image passes.
    if (!bitmap) return true;
    // The fixed layout keeps the colour in the first three bytes of each pixel (B, G, R).
    uint64_t dark = 0, total = uint64_t(bitmap->width()) * uint64_t(bitmap->height());
    for (int y = 0; y < bitmap->height(); ++y) {
        // Rows are found through bytesPerRow, because a row may be longer than its pixels need.
        const uint8_t* p = bitmap->bytes() + size_t(y) * size_t(bitmap->bytesPerRow());
        for (int x = 0; x < bitmap->width(); ++x, p += 4)
            if (isDark(p, 20)) ++dark;
    }
    // The 80% test in whole numbers: of 100 pixels, 79 dark ones pass (395 < 400) and 80 do not
    // (400 < 400).
    return dark * 5 < total * 4;
}

gfx::Rect ovGetActualThumbnailViewport(const gfx::Image& image)
{
    const auto& bitmap = image.bitmap();
    if (!bitmap) return gfx::Rect();
    const int w = bitmap->width(), h = bitmap->height(), stride = bitmap->bytesPerRow();
    const uint8_t* data = bitmap->bytes();
    // Both start at the full height and shrink to the shortest dark run found, so a single bright
    // pixel in a sampled column limits the band. Wholly dark columns leave them as they are.
    int top = h, bottom = h;
    for (int x = 0; x < w; x += 20) {
        int t = 0;
        while (t < h && isDark(data + size_t(t) * size_t(stride) + size_t(x) * 4, 50)) ++t;
        int b = 0;
        while (b < h && isDark(data + size_t(h - 1 - b) * size_t(stride) + size_t(x) * 4, 50)) ++b;
        top = std::min(top, t);
        bottom = std::min(bottom, b);
    }
    // The sum reaches h only if no sampled column has a bright pixel; the whole image is then
    // returned rather than an empty rectangle. With h = 180 and bands of 22, the result starts at
    // 22 and is 136 high.
    if (top + bottom < h) return gfx::Rect(0, top, w, h - top - bottom);
    return gfx::Rect(0, 0, w, h);
}

OVImagePtr ovImageWithRemovedBands(const OVImagePtr& image)
{
    if (!image || image->isEmpty()) return image;
    gfx::Rect viewport = ovGetActualThumbnailViewport(*image);
    if (viewport == gfx::Rect(0, 0, image->pixelWidth(), image->pixelHeight())) return image;
    return ovImageCroppedToRect(image, viewport);
}

OVImagePtr ovImageWithStackBlur(const OVImagePtr& image, unsigned radius)
{
    if (radius == 0 || !image || image->isEmpty()) return image;
    auto bitmap = image->bitmap()->copy();
    if (!bitmap) return nullptr;
    // Beyond the longer side every sum already spans the whole line; the cap keeps the sums in 64 bits.
    const int r = int(std::min<unsigned>(radius, 65535));
    const int w = bitmap->width(), h = bitmap->height();
    const size_t stride = size_t(bitmap->bytesPerRow());
    uint8_t* data = bitmap->mutableBytes();
    std::vector<int64_t> line;
    // The blur is separable: rows first, then columns over the row results. Neighbours lie 4 bytes
    // apart along a row and stride bytes apart down a column, and stopping at c = 3 leaves alpha
    // alone.
    for (int y = 0; y < h; ++y)
        for (int c = 0; c < 3; ++c) blurLine(data + size_t(y) * stride + size_t(c), 4, w, r, line);
    for (int x = 0; x < w; ++x)
        for (int c = 0; c < 3; ++c) blurLine(data + size_t(x) * 4 + size_t(c), stride, h, r, line);
    // The bytes were changed directly, not by drawing, so the bitmap has to be told.
    bitmap->markDirty();
    return gfx::Image::withBitmap(std::move(bitmap), image->scale(), image->orientation());
}
