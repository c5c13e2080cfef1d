#include "Platform/Media/VideoPicture.h"

#include "Platform/Media/MediaErrorWords.h"
#include "Platform/Media/VideoColor.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <mutex>
#include <vector>

extern "C" {
#include <libavutil/log.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <libyuv/convert_argb.h>

namespace av {

namespace {

// Padding after each copied row and after the planes: the scaler's vector code may read a little past a row.
constexpr size_t kPad = 64;

size_t chromaRowBytes(int width) { return size_t((width + 1) / 2) * 2; }

struct Scaler {
    SwsContext* ctx = nullptr;
    std::vector<uint8_t> scratch;
    ~Scaler() { sws_freeContext(ctx); }
};

// The scaler leaves alpha at 255 for a source without one, on some of its paths only by its tables: make sure
// of it for an opaque bitmap.
void makeOpaque(gfx::Bitmap& out)
{
    uint8_t* data = out.mutableBytes();
    for (int r = 0; r < out.height(); ++r) {
        uint32_t* p = reinterpret_cast<uint32_t*>(data + size_t(r) * size_t(out.bytesPerRow()));
        for (int x = 0; x < out.width(); ++x) p[x] |= 0xff000000u;
    }
}

}  // namespace

bool NV12Planes::isValid() const
{
    if (!luma || !chroma || width <= 0 || height <= 0 || (bytesPerSample != 1 && bytesPerSample != 2)) return false;
    if (uint32_t(width) > gfx::kMaxImageSide || uint32_t(height) > gfx::kMaxImageSide) return false;
    if (uint64_t(width) * uint64_t(height) > gfx::kMaxImagePixels) return false;
    return lumaBytesPerRow >= size_t(width) * size_t(bytesPerSample) &&
           chromaBytesPerRow >= chromaRowBytes(width) * size_t(bytesPerSample);
}

NV12Planes planesOf(const PixelBuffer& buffer)
{
    NV12Planes p;
    p.luma = buffer.baseAddressOfPlane(0);
    p.lumaBytesPerRow = buffer.bytesPerRowOfPlane(0);
    p.chroma = buffer.baseAddressOfPlane(1);
    p.chromaBytesPerRow = buffer.bytesPerRowOfPlane(1);
    p.width = buffer.width();
    p.height = buffer.height();
    p.bytesPerSample = buffer.bytesPerSample();
    return p;
}

// One libswscale pass from `format`'s planes to BGRA in `out` with `flags`, in the matrix's colours and
// video range. Each caller keeps its own scaler, whose context is made once per shape.
static bool scaleToBgra(Scaler& scaler, AVPixelFormat format, int w, int h, const uint8_t* const src[4],
                        const int srcStride[4], YCbCrMatrix matrix, int flags, gfx::Bitmap& out)
{
    sendMediaLibraryMessagesToLog();
    scaler.ctx = sws_getCachedContext(scaler.ctx, w, h, format, out.width(), out.height(), AV_PIX_FMT_BGRA, flags,
                                      nullptr, nullptr, nullptr);
    if (!scaler.ctx) return false;
    const int* coeffs = sws_getCoefficients(matrix == YCbCrMatrix::BT709    ? SWS_CS_ITU709
                                            : matrix == YCbCrMatrix::BT2020 ? SWS_CS_BT2020
                                                                            : SWS_CS_ITU601);
    sws_setColorspaceDetails(scaler.ctx, coeffs, 0, coeffs, 1, 0, 1 << 16, 1 << 16);
    uint8_t* dst[4] = {out.mutableBytes(), nullptr, nullptr, nullptr};
    const int dstStride[4] = {out.bytesPerRow(), 0, 0, 0};
    if (sws_scale(scaler.ctx, src, srcStride, 0, h, dst, dstStride) != out.height()) return false;
    makeOpaque(out);
    out.markDirty();
    return true;
}

// The planes scaled and converted into `out` in one libswscale pass with `flags`, in the matrix's
// colours and video range. Each caller keeps its own scaler, whose context is made once per shape.
static bool scaleNV12Into(const NV12Planes& planes, YCbCrMatrix matrix, gfx::Bitmap& out, int flags, Scaler& scaler)
{
    const int w = planes.width, h = planes.height, ch = (h + 1) / 2;
    // The scaler reads the planes through a padded copy, so that its wide loads stay inside memory we own.
    const size_t ys = (size_t(w) + kPad + 63) & ~size_t(63), cs = (chromaRowBytes(w) + kPad + 63) & ~size_t(63);
    const size_t need = ys * size_t(h) + cs * size_t(ch) + kPad;
    if (scaler.scratch.size() < need) scaler.scratch.assign(need, 0);
    uint8_t* y = scaler.scratch.data();
    uint8_t* c = y + ys * size_t(h);
    for (int r = 0; r < h; ++r) std::memcpy(y + ys * size_t(r), planes.luma + planes.lumaBytesPerRow * size_t(r), size_t(w));
    for (int r = 0; r < ch; ++r)
        std::memcpy(c + cs * size_t(r), planes.chroma + planes.chromaBytesPerRow * size_t(r), chromaRowBytes(w));

    const uint8_t* src[4] = {y, c, nullptr, nullptr};
    const int srcStride[4] = {int(ys), int(cs), 0, 0};
    return scaleToBgra(scaler, AV_PIX_FMT_NV12, w, h, src, srcStride, matrix, flags, out);
}

// BT.709 and BT.2020 through libswscale: libyuv's vector code holds the blue weight of those matrices
// to what fits a signed byte, which leaves blue some ten levels off.
static std::shared_ptr<const gfx::Image> pictureThroughScaler(const NV12Planes& planes, YCbCrMatrix matrix)
{
    // Every pixel is written: a frame's memory may be that of an earlier frame of the same size.
    auto bitmap = gfx::Bitmap::createForOverwrite(planes.width, planes.height, true);
    if (!bitmap) return nullptr;
    thread_local Scaler scaler;
    if (!scaleNV12Into(planes, matrix, *bitmap, SWS_POINT | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, scaler))
        return nullptr;
    return gfx::Image::withBitmap(bitmap, 1, gfx::ImageOrientation::Up);
}

std::shared_ptr<const gfx::Image> pictureOfNV12(const NV12Planes& planes, YCbCrMatrix matrix)
{
    if (!planes.isValid()) return nullptr;
    if (planes.bytesPerSample == 2) {
        auto bitmap = mappedBitmapOfNV12(planes, matrix, DisplayMapping{});
        return bitmap ? gfx::Image::withBitmap(bitmap, 1, gfx::ImageOrientation::Up) : nullptr;
    }
    if (matrix != YCbCrMatrix::BT601) return pictureThroughScaler(planes, matrix);
    if (planes.lumaBytesPerRow > INT_MAX || planes.chromaBytesPerRow > INT_MAX) return nullptr;
    const int w = planes.width, h = planes.height;
    // Every pixel is written: a frame's memory may be that of an earlier frame of the same size.
    auto bitmap = gfx::Bitmap::createForOverwrite(w, h, true);
    if (!bitmap) return nullptr;
    // libyuv's ARGB is B, G, R, A in memory: the bitmap's order. It reads only the bytes of each row
    // (its wide loops stop short of the row's end and finish the rest through a copy of their own), so
    // the planes are read where they are. BT.601 in video range, as the frames are.
    if (libyuv::NV12ToARGBMatrix(planes.luma, int(planes.lumaBytesPerRow), planes.chroma, int(planes.chromaBytesPerRow),
                                 bitmap->mutableBytes(), bitmap->bytesPerRow(), &libyuv::kYuvI601Constants, w, h) != 0)
        return nullptr;
    bitmap->markDirty();
    return gfx::Image::withBitmap(bitmap, 1, gfx::ImageOrientation::Up);
}

// Scaled and converted in one pass on libswscale's vector paths: bilinear, chroma read at its own resolution,
// and the library's table conversion (a bar of 75 % comes out within 3.5 levels of its exact value, against
// 3 for exact arithmetic). Interpolating chroma to every pixel (as the shader's texture filter does) with
// exact rounding leaves those paths for per-pixel C code at three to four times the processor time (1080p to
// 1024 x 576: some 12 ms a picture against 3.5), for a softer colour edge and half a level no one sees.
constexpr int kShownPictureFlags = SWS_BILINEAR;

bool convertNV12Into(const NV12Planes& planes, YCbCrMatrix matrix, gfx::Bitmap& out)
{
    if (!planes.isValid() || out.width() <= 0 || out.height() <= 0) return false;
    thread_local Scaler scaler;
    return scaleNV12Into(planes, matrix, out, kShownPictureFlags, scaler);
}

bool convertPlanarInto(const PlanarPicture& picture, int width, int height, YCbCrMatrix matrix, gfx::Bitmap& out)
{
    if (!picture.owner || width <= 0 || height <= 0 || out.width() <= 0 || out.height() <= 0) return false;
    if (uint32_t(width) > gfx::kMaxImageSide || uint32_t(height) > gfx::kMaxImageSide) return false;
    for (int p = 0; p < 3; ++p)
        if (!picture.planes[p] || picture.bytesPerRow[p] > size_t(INT_MAX) ||
            picture.bytesPerRow[p] < size_t(p == 0 ? width : (width + 1) / 2))
            return false;
    thread_local Scaler scaler;
    // The decoder's planes are read where they are: its rows and pictures are padded for vector loads.
    const uint8_t* src[4] = {picture.planes[0], picture.planes[1], picture.planes[2], nullptr};
    const int srcStride[4] = {int(picture.bytesPerRow[0]), int(picture.bytesPerRow[1]), int(picture.bytesPerRow[2]), 0};
    return scaleToBgra(scaler, AV_PIX_FMT_YUV420P, width, height, src, srcStride, matrix, kShownPictureFlags, out);
}

bool convertPixelBufferInto(PixelBuffer& buffer, gfx::Bitmap& out)
{
    if (buffer.bytesPerSample() == 1)
        if (const PlanarPicture* picture = buffer.planarPicture())
            return convertPlanarInto(*picture, buffer.width(), buffer.height(), buffer.matrix(), out);
    buffer.lockReadOnly();
    const bool ok = convertNV12Into(planesOf(buffer), buffer.matrix(), out);
    buffer.unlock();
    return ok;
}

std::shared_ptr<const gfx::Image> pictureOfPixelBuffer(PixelBuffer& buffer)
{
    const DisplayMapping mapping = displayMappingFor(buffer);
    buffer.lockReadOnly();
    std::shared_ptr<const gfx::Image> image;
    if (mapping.isIdentity()) {
        image = pictureOfNV12(planesOf(buffer), buffer.matrix());
    } else if (auto bitmap = mappedBitmapOfNV12(planesOf(buffer), buffer.matrix(), mapping)) {
        image = gfx::Image::withBitmap(bitmap, 1, gfx::ImageOrientation::Up);
    }
    buffer.unlock();
    return image;
}

std::shared_ptr<gfx::Bitmap> interleavedAYCbCr(const NV12Planes& planes)
{
    if (!planes.isValid()) return nullptr;
    auto bitmap = gfx::Bitmap::create(planes.width, planes.height, true);
    if (!bitmap) return nullptr;
    uint8_t* data = bitmap->mutableBytes();
    for (int r = 0; r < planes.height; ++r) {
        const uint8_t* yr = planes.luma + planes.lumaBytesPerRow * size_t(r);
        const uint8_t* cr = planes.chroma + planes.chromaBytesPerRow * size_t(r / 2);
        uint8_t* p = data + size_t(r) * size_t(bitmap->bytesPerRow());
        if (planes.bytesPerSample == 2) {
            for (int x = 0; x < planes.width; ++x) {
                const size_t c = size_t(x & ~1) * 2;
                const uint32_t w = 255u | uint32_t(yr[2 * size_t(x) + 1]) << 8 | uint32_t(cr[c + 1]) << 16 |
                                   uint32_t(cr[c + 3]) << 24;
                std::memcpy(p + 4 * size_t(x), &w, 4);
            }
            continue;
        }
        // Whole pixels as little-endian words (byte 0 = 255, then Y, Cb, Cr), two at a time per chroma pair.
        const int pairs = planes.width / 2;
        for (int k = 0; k < pairs; ++k) {
            const uint32_t c = uint32_t(cr[2 * k]) << 16 | uint32_t(cr[2 * k + 1]) << 24 | 255u;
            const uint32_t w0 = c | uint32_t(yr[2 * k]) << 8, w1 = c | uint32_t(yr[2 * k + 1]) << 8;
            std::memcpy(p + 8 * size_t(k), &w0, 4);
            std::memcpy(p + 8 * size_t(k) + 4, &w1, 4);
        }
        if (planes.width % 2) {
            const int x = planes.width - 1;
            const uint32_t w = 255u | uint32_t(yr[x]) << 8 | uint32_t(cr[x]) << 16 | uint32_t(cr[x + 1]) << 24;
            std::memcpy(p + 4 * size_t(x), &w, 4);
        }
    }
    bitmap->markDirty();
    return bitmap;
}

}  // namespace av
