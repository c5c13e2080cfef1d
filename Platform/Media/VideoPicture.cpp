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
#include <libyuv/planar_functions.h>
#include <libyuv/scale.h>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define OV_PLANE_SCALER_SSSE3 1
#endif

namespace av {

namespace {

// Padding after each copied row and after the planes: the scaler's vector code may read a little past a row.
constexpr size_t kPad = 64;

size_t chromaRowBytes(int width) { return size_t((width + 1) / 2) * 2; }

// A libswscale context kept while its shape, flags and matrix stay the same: a new matrix costs the library
// its tables again, so it is set only when one of them changes.
struct Converter {
    SwsContext* ctx = nullptr;
    AVPixelFormat format = AV_PIX_FMT_NONE;
    int width = 0, height = 0, outWidth = 0, outHeight = 0, flags = 0;
    YCbCrMatrix matrix = YCbCrMatrix::BT601;
    ~Converter() { sws_freeContext(ctx); }

    bool prepare(AVPixelFormat f, int w, int h, int ow, int oh, int fl, YCbCrMatrix m)
    {
        if (ctx && f == format && w == width && h == height && ow == outWidth && oh == outHeight && fl == flags &&
            m == matrix)
            return true;
        sendMediaLibraryMessagesToLog();
        ctx = sws_getCachedContext(ctx, w, h, f, ow, oh, AV_PIX_FMT_BGRA, fl, nullptr, nullptr, nullptr);
        if (!ctx) return false;
        const int* coeffs = sws_getCoefficients(m == YCbCrMatrix::BT709    ? SWS_CS_ITU709
                                                : m == YCbCrMatrix::BT2020 ? SWS_CS_BT2020
                                                                           : SWS_CS_ITU601);
        sws_setColorspaceDetails(ctx, coeffs, 0, coeffs, 1, 0, 1 << 16, 1 << 16);
        format = f;
        width = w;
        height = h;
        outWidth = ow;
        outHeight = oh;
        flags = fl;
        matrix = m;
        return true;
    }
};

#if OV_PLANE_SCALER_SSSE3
// A plane made smaller by less than half each way (sw / 2 < dw <= sw, sh / 2 < dh <= sh, one side smaller),
// bilinear: each row of the result the blend of the two source rows about its centre (libyuv's row
// blend), then each pixel the blend of the two samples about its centre, eight pixels at a time from one
// 16-byte load through a shuffle and a multiply-add. libyuv's own bilinear scaler fetches each pixel's two
// samples one pixel at a time, and that fetching is most of its time.
class PlaneScaler {
public:
    // Tables for rows of `sw` samples made `dw` wide; false where the scale is not one this scaler takes.
    bool prepare(int sw, int dw)
    {
        if (sw == sourceWidth_ && dw == width_) return !groups_.empty();
        sourceWidth_ = sw;
        width_ = dw;
        groups_.clear();
        if (dw <= 0 || dw > sw || sw >= 2 * dw) return false;
        // Sample centres: x' = (x + 0.5) sw / dw - 0.5, in 16.16, held inside the row.
        const int64_t step = (int64_t(sw) << 16) / dw;
        const int groups = (dw + 7) / 8;
        groups_.resize(size_t(groups));
        for (int g = 0; g < groups; ++g) {
            Group& group = groups_[size_t(g)];
            int first = 0;
            for (int k = 0; k < 8; ++k) {
                const int x = std::min(8 * g + k, dw - 1);
                const int64_t at = std::clamp<int64_t>(step / 2 - 32768 + step * x, 0, int64_t(sw - 1) << 16);
                const int i0 = int(at >> 16), i1 = std::min(i0 + 1, sw - 1), f = int((at & 0xffff) >> 10);
                if (k == 0) first = i0;
                if (i1 - first > 15) {
                    groups_.clear();
                    return false;
                }
                group.order[2 * k] = int8_t(i0 - first);
                group.order[2 * k + 1] = int8_t(i1 - first);
                group.weight[2 * k] = int8_t(64 - f);
                group.weight[2 * k + 1] = int8_t(f);
            }
            group.first = first;
        }
        return true;
    }

    // One row: `src` readable 16 bytes past its last sample, `dst` writable up to a whole eight pixels.
    __attribute__((target("ssse3"))) void scaleRow(const uint8_t* src, uint8_t* dst) const
    {
        const __m128i round = _mm_set1_epi16(512);  // (sum + 32) >> 6 as a rounding high multiply
        for (size_t g = 0; g < groups_.size(); ++g) {
            const Group& group = groups_[g];
            const __m128i samples = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + group.first));
            const __m128i order = _mm_load_si128(reinterpret_cast<const __m128i*>(group.order));
            const __m128i weight = _mm_load_si128(reinterpret_cast<const __m128i*>(group.weight));
            const __m128i sums = _mm_maddubs_epi16(_mm_shuffle_epi8(samples, order), weight);
            const __m128i pixels = _mm_mulhrs_epi16(sums, round);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + 8 * g), _mm_packus_epi16(pixels, pixels));
        }
    }

private:
    // Eight pixels of the result: the first sample read, each pixel's two samples (from the first) and their
    // weights (of 64).
    struct alignas(16) Group {
        int8_t order[16];
        int8_t weight[16];
        int first;
    };
    int sourceWidth_ = -1, width_ = -1;
    std::vector<Group> groups_;
};
#endif

struct Scaler {
#if OV_PLANE_SCALER_SSSE3
    PlaneScaler lumaRows, chromaRows;
    std::vector<uint8_t> blendedRow;  // a row of the source blended from its two rows
#endif
    Converter whole;   // the one-pass scaler, or the converter of the picture's whole 16-pixel columns
    Converter right;   // the converter of the columns left over
    Converter bottom;  // the converter of an odd height's last row
    std::vector<uint8_t> scratch;      // a padded copy of two-plane planes
    std::vector<uint8_t> scaled;       // three planes at the picture's size
    std::vector<uint8_t> parted;       // two-plane chroma parted into its planes
    std::vector<uint8_t> edgePlanes;   // the planes of the columns or row left over
    std::vector<uint8_t> edgePixels;   // their pixels
};

// Three 8-bit 4:2:0 planes of `width` x `height` (chroma planes of ceil(width / 2) x ceil(height / 2)).
struct Planes420 {
    const uint8_t* plane[3] = {nullptr, nullptr, nullptr};
    int bytesPerRow[3] = {0, 0, 0};
    int width = 0, height = 0;
};

// The same in memory of our own.
struct OwnPlanes420 {
    uint8_t* plane[3] = {nullptr, nullptr, nullptr};
    int bytesPerRow[3] = {0, 0, 0};
    int width = 0, height = 0;

    Planes420 planes() const
    {
        return {{plane[0], plane[1], plane[2]}, {bytesPerRow[0], bytesPerRow[1], bytesPerRow[2]}, width, height};
    }
};

// Scaled and converted on vector paths: the planes are scaled bilinearly (each at its own resolution) to the
// pixels shown, by the plane scaler above where they are made smaller by less than half and by libyuv
// otherwise, and libswscale converts them there with its table conversion, chroma read at its own resolution
// (a bar of 75 % comes out within 3.5 levels of its exact value, against 3 for exact arithmetic; libyuv's own
// conversion holds the blue weight of BT.709 and BT.2020 to what fits a signed byte, some ten levels off).
// 1080p to 1024 x 576: some 0.4 ms a picture, against 1.2 through libyuv's scaler and 1.6 in libswscale's one
// pass (whose horizontal scaler gathers each pixel's taps). Interpolating chroma to every pixel (as the
// shader's texture filter does) with exact rounding leaves the vector paths for per-pixel C code at three to
// four times the processor time, for a softer colour edge and half a level no one sees.
constexpr int kShownPictureFlags = SWS_BILINEAR;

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
// video range. The library writes opaque alpha for a source without one, on every path this file takes.
static bool scaleToBgra(Converter& converter, AVPixelFormat format, int w, int h, const uint8_t* const src[4],
                        const int srcStride[4], YCbCrMatrix matrix, int flags, gfx::Bitmap& out)
{
    if (!converter.prepare(format, w, h, out.width(), out.height(), flags, matrix)) return false;
    uint8_t* dst[4] = {out.mutableBytes(), nullptr, nullptr, nullptr};
    const int dstStride[4] = {out.bytesPerRow(), 0, 0, 0};
    if (sws_scale(converter.ctx, src, srcStride, 0, h, dst, dstStride) != out.height()) return false;
    out.markDirty();
    return true;
}

// The planes (of one or two bytes a sample) scaled and converted into `out` in one libswscale pass with
// `flags`, in the matrix's colours and video range. Each caller keeps its own scaler, whose context is made
// once per shape.
static bool scaleNV12Into(const NV12Planes& planes, YCbCrMatrix matrix, gfx::Bitmap& out, int flags, Scaler& scaler)
{
    const int w = planes.width, h = planes.height, ch = (h + 1) / 2;
    const size_t bps = size_t(planes.bytesPerSample);
    const size_t lumaBytes = size_t(w) * bps, chromaBytes = chromaRowBytes(w) * bps;
    // The scaler reads the planes through a padded copy, so that its wide loads stay inside memory we own.
    const size_t ys = (lumaBytes + kPad + 63) & ~size_t(63), cs = (chromaBytes + kPad + 63) & ~size_t(63);
    if (ys > size_t(INT_MAX) || cs > size_t(INT_MAX)) return false;
    const size_t need = ys * size_t(h) + cs * size_t(ch) + kPad;
    if (scaler.scratch.size() < need) scaler.scratch.assign(need, 0);
    uint8_t* y = scaler.scratch.data();
    uint8_t* c = y + ys * size_t(h);
    for (int r = 0; r < h; ++r)
        std::memcpy(y + ys * size_t(r), planes.luma + planes.lumaBytesPerRow * size_t(r), lumaBytes);
    for (int r = 0; r < ch; ++r)
        std::memcpy(c + cs * size_t(r), planes.chroma + planes.chromaBytesPerRow * size_t(r), chromaBytes);

    const uint8_t* src[4] = {y, c, nullptr, nullptr};
    const int srcStride[4] = {int(ys), int(cs), 0, 0};
    // Two-byte samples hold their bits at the top of the word: 16-bit samples, whatever their depth.
    return scaleToBgra(scaler.whole, bps == 2 ? AV_PIX_FMT_P016LE : AV_PIX_FMT_NV12, w, h, src, srcStride, matrix,
                       flags, out);
}

// Columns [x, x + cols) of rows [y, y + rows) of same-size planes (x and y even) converted into `out` at the
// same place through a copy of their planes that is whole 16-pixel columns wide and an even number of rows
// high (its last row repeated), the copy's extra pixels dropped.
static bool convertEdge(Scaler& scaler, Converter& converter, const Planes420& in, int x, int y, int cols, int rows,
                        YCbCrMatrix matrix, gfx::Bitmap& out)
{
    const int ew = (cols + 15) & ~15, eh = (rows + 1) & ~1, ecw = ew / 2, ech = eh / 2;
    const size_t lumaSize = size_t(ew) * size_t(eh), chromaSize = size_t(ecw) * size_t(ech);
    if (scaler.edgePlanes.size() < lumaSize + 2 * chromaSize + kPad)
        scaler.edgePlanes.resize(lumaSize + 2 * chromaSize + kPad);
    uint8_t* planes[3] = {scaler.edgePlanes.data(), scaler.edgePlanes.data() + lumaSize,
                          scaler.edgePlanes.data() + lumaSize + chromaSize};
    for (int r = 0; r < eh; ++r)
        std::memcpy(planes[0] + size_t(ew) * size_t(r),
                    in.plane[0] + size_t(in.bytesPerRow[0]) * size_t(y + std::min(r, rows - 1)) + size_t(x),
                    size_t(cols));
    const int chromaCols = (cols + 1) / 2, lastChromaRow = (y + rows - 1) / 2;
    for (int p = 1; p < 3; ++p)
        for (int r = 0; r < ech; ++r)
            std::memcpy(
                planes[p] + size_t(ecw) * size_t(r),
                in.plane[p] + size_t(in.bytesPerRow[p]) * size_t(std::min(y / 2 + r, lastChromaRow)) + size_t(x / 2),
                size_t(chromaCols));
    if (!converter.prepare(AV_PIX_FMT_YUV420P, ew, eh, ew, eh, kShownPictureFlags, matrix)) return false;
    const size_t pixelsSize = size_t(ew) * 4 * size_t(eh);
    if (scaler.edgePixels.size() < pixelsSize) scaler.edgePixels.resize(pixelsSize);
    const uint8_t* src[4] = {planes[0], planes[1], planes[2], nullptr};
    const int srcStride[4] = {ew, ecw, ecw, 0};
    uint8_t* dst[4] = {scaler.edgePixels.data(), nullptr, nullptr, nullptr};
    const int dstStride[4] = {ew * 4, 0, 0, 0};
    if (sws_scale(converter.ctx, src, srcStride, 0, eh, dst, dstStride) != eh) return false;
    for (int r = 0; r < rows; ++r)
        std::memcpy(out.mutableBytes() + size_t(out.bytesPerRow()) * size_t(y + r) + size_t(x) * 4,
                    scaler.edgePixels.data() + size_t(ew) * 4 * size_t(r), size_t(cols) * 4);
    return true;
}

// Planes at `out`'s size converted there. libswscale's vector converter of same-size 4:2:0 runs only on whole
// 16-pixel columns and row pairs: on another width it leaves the last columns unwritten or writes past the
// row's end, and an odd height takes its slow general path. So it converts those, and the columns and the row
// left over go through a small copy of their own (convertEdge).
static bool convertSameSize(Scaler& scaler, const Planes420& in, YCbCrMatrix matrix, gfx::Bitmap& out)
{
    const int w = out.width(), h = out.height(), bodyW = w & ~15, bodyH = h & ~1;
    if (bodyW > 0 && bodyH > 0) {
        if (!scaler.whole.prepare(AV_PIX_FMT_YUV420P, bodyW, bodyH, bodyW, bodyH, kShownPictureFlags, matrix))
            return false;
        uint8_t* dst[4] = {out.mutableBytes(), nullptr, nullptr, nullptr};
        const int dstStride[4] = {out.bytesPerRow(), 0, 0, 0};
        if (sws_scale(scaler.whole.ctx, in.plane, in.bytesPerRow, 0, bodyH, dst, dstStride) != bodyH) return false;
    }
    if (bodyW < w && bodyH > 0 && !convertEdge(scaler, scaler.right, in, bodyW, 0, w - bodyW, bodyH, matrix, out))
        return false;
    if (bodyH < h && !convertEdge(scaler, scaler.bottom, in, 0, bodyH, w, 1, matrix, out)) return false;
    out.markDirty();
    return true;
}

// Three planes of `w` x `h` in the scaler's memory (rows padded for the converter's wide loads).
static OwnPlanes420 scaledPlanes(Scaler& scaler, int w, int h)
{
    const int cw = (w + 1) / 2, ch = (h + 1) / 2;
    const size_t ys = (size_t(w) + kPad + 63) & ~size_t(63), cs = (size_t(cw) + kPad + 63) & ~size_t(63);
    const size_t need = ys * size_t(h) + 2 * cs * size_t(ch) + kPad;
    if (scaler.scaled.size() < need) scaler.scaled.resize(need);
    OwnPlanes420 p;
    p.plane[0] = scaler.scaled.data();
    p.plane[1] = p.plane[0] + ys * size_t(h);
    p.plane[2] = p.plane[1] + cs * size_t(ch);
    p.bytesPerRow[0] = int(ys);
    p.bytesPerRow[1] = p.bytesPerRow[2] = int(cs);
    p.width = w;
    p.height = h;
    return p;
}

// Chroma planes of a `w` x `h` picture in the scaler's memory (the luma plane left for the caller).
static OwnPlanes420 partedPlanes(Scaler& scaler, int w, int h)
{
    const int cw = (w + 1) / 2, ch = (h + 1) / 2;
    const size_t cs = (size_t(cw) + kPad + 63) & ~size_t(63);
    const size_t need = 2 * cs * size_t(ch) + kPad;
    if (scaler.parted.size() < need) scaler.parted.resize(need);
    OwnPlanes420 p;
    p.plane[1] = scaler.parted.data();
    p.plane[2] = p.plane[1] + cs * size_t(ch);
    p.bytesPerRow[1] = p.bytesPerRow[2] = int(cs);
    p.width = w;
    p.height = h;
    return p;
}

// The three planes made smaller into `out` by the plane scaler, where it takes the scale and the processor
// has its instructions; false (nothing written) where not.
static bool scalePlanesDown(Scaler& scaler, const Planes420& in, const OwnPlanes420& out)
{
#if OV_PLANE_SCALER_SSSE3
    static const bool hasInstructions = __builtin_cpu_supports("ssse3");
    const int sw = in.width, sh = in.height, dw = out.width, dh = out.height;
    const int scw = (sw + 1) / 2, sch = (sh + 1) / 2, dcw = (dw + 1) / 2, dch = (dh + 1) / 2;
    if (!hasInstructions || dh > sh || sh >= 2 * dh || dch > sch || sch >= 2 * dch) return false;
    if (!scaler.lumaRows.prepare(sw, dw) || !scaler.chromaRows.prepare(scw, dcw)) return false;
    scaler.blendedRow.resize(size_t(sw) + 16 + kPad);
    uint8_t* blended = scaler.blendedRow.data();
    for (int p = 0; p < 3; ++p) {
        const PlaneScaler& rows = p ? scaler.chromaRows : scaler.lumaRows;
        const int w = p ? scw : sw, h = p ? sch : sh, oh = p ? dch : dh;
        const size_t stride = size_t(in.bytesPerRow[p]);
        const int64_t step = (int64_t(h) << 16) / oh;
        for (int y = 0; y < oh; ++y) {
            const int64_t at = std::clamp<int64_t>(step / 2 - 32768 + step * y, 0, int64_t(h - 1) << 16);
            const int y0 = int(at >> 16), y1 = std::min(y0 + 1, h - 1), f = int((at & 0xffff) >> 8);
            libyuv::InterpolatePlane(in.plane[p] + stride * size_t(y0), 0, in.plane[p] + stride * size_t(y1), 0,
                                     blended, 0, w, 1, f);
            rows.scaleRow(blended, out.plane[p] + size_t(out.bytesPerRow[p]) * size_t(y));
        }
    }
    return true;
#else
    (void)scaler;
    (void)in;
    (void)out;
    return false;
#endif
}

// Three planes scaled by libyuv to `out`'s size, unless they have it, and converted there.
static bool convertPlanesInto(Scaler& scaler, const Planes420& in, YCbCrMatrix matrix, gfx::Bitmap& out)
{
    if (out.width() == in.width && out.height() == in.height) return convertSameSize(scaler, in, matrix, out);
    const OwnPlanes420 own = scaledPlanes(scaler, out.width(), out.height());
    if (scalePlanesDown(scaler, in, own)) return convertSameSize(scaler, own.planes(), matrix, out);
    if (libyuv::I420Scale(in.plane[0], in.bytesPerRow[0], in.plane[1], in.bytesPerRow[1], in.plane[2],
                          in.bytesPerRow[2], in.width, in.height, own.plane[0], own.bytesPerRow[0], own.plane[1],
                          own.bytesPerRow[1], own.plane[2], own.bytesPerRow[2], own.width, own.height,
                          libyuv::kFilterBilinear) != 0)
        return false;
    return convertSameSize(scaler, own.planes(), matrix, out);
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

bool convertNV12Into(const NV12Planes& planes, YCbCrMatrix matrix, gfx::Bitmap& out)
{
    if (!planes.isValid() || out.width() <= 0 || out.height() <= 0) return false;
    thread_local Scaler scaler;
    if (planes.bytesPerSample != 1 || planes.lumaBytesPerRow > INT_MAX || planes.chromaBytesPerRow > INT_MAX)
        return scaleNV12Into(planes, matrix, out, kShownPictureFlags, scaler);
    // Chroma is parted into its two planes at its own size (a quarter of the luma's bytes), where libyuv's
    // plane scaler (more exact than its scaler of interleaved pairs) takes the three planes as the decoder's.
    const int w = planes.width, h = planes.height;
    OwnPlanes420 parted = partedPlanes(scaler, w, h);
    libyuv::SplitUVPlane(planes.chroma, int(planes.chromaBytesPerRow), parted.plane[1], parted.bytesPerRow[1],
                         parted.plane[2], parted.bytesPerRow[2], (w + 1) / 2, (h + 1) / 2);
    parted.plane[0] = const_cast<uint8_t*>(planes.luma);
    parted.bytesPerRow[0] = int(planes.lumaBytesPerRow);
    return convertPlanesInto(scaler, parted.planes(), matrix, out);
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
    // The decoder's planes are read where they are.
    Planes420 source;
    for (int p = 0; p < 3; ++p) {
        source.plane[p] = picture.planes[p];
        source.bytesPerRow[p] = int(picture.bytesPerRow[p]);
    }
    source.width = width;
    source.height = height;
    return convertPlanesInto(scaler, source, matrix, out);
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
