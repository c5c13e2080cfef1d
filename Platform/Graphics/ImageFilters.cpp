/*
 * Transforms B, G, R, A premultiplied pixels on the processor, either by direct calls that work in
 * place or return a new bitmap, or through stages wired into a graph. A stage's process() settles
 * the working size, makes a bitmap of its own at that size and hands it to render(), which passes
 * it to one of the pixel operations. FilterGroup turns the image upright, then pulls the result
 * from the terminal stage backwards, running the stages it depends on as their outputs are asked
 * for. Code that writes a bitmap's bytes takes them from mutableBytes() and calls markDirty()
 * afterwards, so that Cairo sees the change. Colour results are clamped to the pixel's alpha to
 * keep the pixels validly premultiplied; the matrix multiply instead treats its four bytes as
 * plain channels.
 */
#include "Platform/Graphics/ImageFilters.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif
#include <algorithm>
#include <atomic>
#include <cairo.h>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "Platform/Graphics/Blur.h"

namespace gfx {

namespace {

// Rounds to the nearest byte within 0...hi. The negated test also sends NaN to 0, which `v <= 0`
// would let through to lround. Callers pass the pixel's alpha as `hi` for colour channels, since a
// premultiplied colour may not exceed it.
uint8_t clampByte(double v, double hi = 255)
{
    if (!(v > 0)) return 0;
    return uint8_t(std::lround(std::min(v, hi)));
}

// True for the four orientations that turn the picture by a quarter, where width and height change
// places.
bool swapsSides(ImageOrientation o)
{
    return o == ImageOrientation::Left || o == ImageOrientation::Right || o == ImageOrientation::LeftMirrored ||
           o == ImageOrientation::RightMirrored;
}

// Area-average weights of the source pixels that output pixel i of `out` covers on a side of `in` pixels.
struct Span {
    // The weights belong to consecutive source pixels starting at this index, and they sum to 1
    // apart from float rounding, so flat areas keep their value.
    int first = 0;
    std::vector<float> weights;
};

// Output pixel i covers the source interval [i × scale, (i + 1) × scale), and each source pixel
// weighs by its overlap with it. For 5 pixels to 2 the scale is 2.5: output 0 takes pixels 0, 1, 2
// with weights 0.4, 0.4, 0.2, and output 1 takes pixels 2, 3, 4 with 0.2, 0.4, 0.4.
std::vector<Span> shrinkSpans(int in, int out)
{
    std::vector<Span> spans(static_cast<size_t>(out));
    const double scale = double(in) / out;
    for (int i = 0; i < out; ++i) {
        double a = i * scale, b = (i + 1) * scale;
        // The upper end is exclusive, hence ceil(b) - 1; the min keeps a rounding error in `b`
        // from reaching past the last source pixel.
        int first = int(std::floor(a)), last = std::min(in - 1, int(std::ceil(b)) - 1);
        Span& s = spans[size_t(i)];
        s.first = first;
        for (int k = first; k <= last; ++k) {
            double lo = std::max(a, double(k)), hi = std::min(b, double(k + 1));
            s.weights.push_back(float((hi - lo) / scale));
        }
    }
    return spans;
}

std::vector<Span> growSpans(int in, int out)
{
    std::vector<Span> spans(static_cast<size_t>(out));
    const double scale = double(in) / out;
    for (int i = 0; i < out; ++i) {
        double c = std::clamp((i + 0.5) * scale - 0.5, 0.0, double(in - 1));
        int k = int(std::floor(c));
        double f = c - k;
        Span& s = spans[size_t(i)];
        s.first = k;
        s.weights.push_back(float(1 - f));
        // At the last source pixel there is no right neighbour to read; the clamp has made `f` 0
        // there, so the single weight is already 1.
        if (k + 1 < in) s.weights.push_back(float(f));
    }
    return spans;
}

// Each side is chosen on its own, so a picture may be averaged across and interpolated down. Equal
// sizes go to growSpans, where each pixel gets weight 1 from itself.
std::vector<Span> spansFor(int in, int out) { return out < in ? shrinkSpans(in, out) : growSpans(in, out); }

}  // namespace

// Scales each channel's distance from the luminance. An opaque pixel with red 100 and no green or
// blue has luminance 21.25: factor 0 makes all three channels 21, while factor 2 gives red 179 and
// clamps green and blue to 0. Alpha is left as it is.
void adjustSaturation(Bitmap& bitmap, double factor)
{
    if (factor == 1 || !std::isfinite(factor)) return;
    uint8_t* data = bitmap.mutableBytes();
    for (int y = 0; y < bitmap.height(); ++y) {
        uint8_t* p = data + size_t(y) * size_t(bitmap.bytesPerRow());
        for (int x = 0; x < bitmap.width(); ++x, p += 4) {
            // Premultiplied colour is linear in the colour, so the luminance mix works on it as stored.
            const double b = p[0], g = p[1], r = p[2], a = p[3];
            const double lum = 0.2125 * r + 0.7154 * g + 0.0721 * b;
            p[0] = clampByte(lum + (b - lum) * factor, a);
            p[1] = clampByte(lum + (g - lum) * factor, a);
            p[2] = clampByte(lum + (r - lum) * factor, a);
        }
    }
    bitmap.markDirty();
}

void gaussianBlur(Bitmap& bitmap, double sigma)
{
    gaussianBlurBGRA(bitmap.mutableBytes(), bitmap.width(), bitmap.height(), bitmap.bytesPerRow(), sigma);
    bitmap.markDirty();
}

// Separable resampling: the horizontal and vertical weights are applied in two passes, which costs
// far less than weighing a whole rectangle for each output pixel. An equal size still gives a
// copy, so the caller may write to the result without touching the source.
std::shared_ptr<Bitmap> resampled(const Bitmap& source, int width, int height)
{
    if (width == source.width() && height == source.height()) return source.copy();
    auto out = Bitmap::create(width, height, source.isOpaque());
    // This check has to come before the spans are built: they divide by the output size, and
    // create() refuses an empty one.
    if (!out) return nullptr;
    const auto xs = spansFor(source.width(), width), ys = spansFor(source.height(), height);
    // Rows first into a float buffer of the output's width, then columns.
    const int sh = source.height();
    // Holds `width` columns but still all the source rows. Floats keep the fractions, so rounding
    // to bytes happens once, after the second pass.
    std::vector<float> rows(size_t(width) * size_t(sh) * 4);
    for (int y = 0; y < sh; ++y) {
        const uint8_t* in = source.bytes() + size_t(y) * size_t(source.bytesPerRow());
        float* o = rows.data() + size_t(y) * size_t(width) * 4;
        for (int x = 0; x < width; ++x, o += 4) {
            const Span& s = xs[size_t(x)];
            float acc[4] = {};
            for (size_t k = 0; k < s.weights.size(); ++k) {
                const uint8_t* p = in + size_t(s.first + int(k)) * 4;
                for (int c = 0; c < 4; ++c) acc[c] += s.weights[k] * p[c];
            }
            std::copy_n(acc, 4, o);
        }
    }
    uint8_t* data = out->mutableBytes();
    for (int y = 0; y < height; ++y) {
        const Span& s = ys[size_t(y)];
        uint8_t* o = data + size_t(y) * size_t(out->bytesPerRow());
        for (int x = 0; x < width; ++x, o += 4) {
            float acc[4] = {};
            for (size_t k = 0; k < s.weights.size(); ++k) {
                const float* p = rows.data() + (size_t(s.first + int(k)) * size_t(width) + size_t(x)) * 4;
                for (int c = 0; c < 4; ++c) acc[c] += s.weights[k] * p[c];
            }
            // Alpha is stored first because the colours are clamped to its rounded value.
            o[3] = clampByte(acc[3]);
            for (int c = 0; c < 3; ++c) o[c] = clampByte(acc[c], o[3]);
        }
    }
    out->markDirty();
    return out;
}

// Clamps each component to 0...1 and multiplies it by alpha before scaling to bytes, in B, G, R, A
// order. Full red at alpha 0.5 is stored as 0, 0, 128, 128. Only an alpha of 1 or more marks the
// bitmap opaque.
std::shared_ptr<Bitmap> solidColorBitmap(int width, int height, const Color& color)
{
    const double a = std::clamp(color.alpha, 0.0, 1.0);
    auto out = Bitmap::create(width, height, a >= 1);
    if (!out) return nullptr;
    const uint8_t px[4] = {clampByte(std::clamp(color.blue, 0.0, 1.0) * a * 255),
                           clampByte(std::clamp(color.green, 0.0, 1.0) * a * 255),
                           clampByte(std::clamp(color.red, 0.0, 1.0) * a * 255), clampByte(a * 255)};
    uint8_t* data = out->mutableBytes();
    for (int y = 0; y < height; ++y) {
        uint8_t* p = data + size_t(y) * size_t(out->bytesPerRow());
        for (int x = 0; x < width; ++x, p += 4) std::copy_n(px, 4, p);
    }
    out->markDirty();
    return out;
}

// With both pixels opaque and a mix of 0.5, 100 under 200 becomes 100 × 0.5 + 200 × 0.5 = 150.
// Where the first is transparent the result stays transparent, as its alpha is kept and caps the
// colours.
void alphaBlend(Bitmap& first, const Bitmap& second, double mix)
{
    // Owns the resized second picture for the length of the call; `over` is a bare pointer to
    // either this or `second`. If resampling fails, the function returns with `first` unchanged.
    std::shared_ptr<Bitmap> fitted;
    const Bitmap* over = &second;
    if (second.width() != first.width() || second.height() != first.height()) {
        fitted = resampled(second, first.width(), first.height());
        if (!fitted) return;
        over = fitted.get();
    }
    // A mix that is not finite counts as 0, because clamp would pass NaN on.
    mix = std::isfinite(mix) ? std::clamp(mix, 0.0, 1.0) : 0;
    uint8_t* data = first.mutableBytes();
    for (int y = 0; y < first.height(); ++y) {
        uint8_t* p = data + size_t(y) * size_t(first.bytesPerRow());
        const uint8_t* q = over->bytes() + size_t(y) * size_t(over->bytesPerRow());
        for (int x = 0; x < first.width(); ++x, p += 4, q += 4) {
            const double a1 = p[3] / 255.0, a2 = q[3] / 255.0;
            for (int c = 0; c < 3; ++c) p[c] = clampByte(p[c] * (1 - mix * a2) + q[c] * mix * a1, p[3]);
        }
    }
    first.markDirty();
}

// Returns a new bitmap in every successful case, even for Up, so callers own the pixels. A 300 x
// 200 bitmap with orientation Left comes out 200 x 300. The empty image gives nullptr.
std::shared_ptr<Bitmap> uprightBitmap(const Image& image)
{
    const auto& src = image.bitmap();
    if (!src) return nullptr;
    if (image.orientation() == ImageOrientation::Up) return src->copy();
    const bool swap = swapsSides(image.orientation());
    const int w = swap ? src->height() : src->width(), h = swap ? src->width() : src->height();
    auto out = Bitmap::create(w, h, src->isOpaque());
    if (!out) return nullptr;
    cairo_t* cr = cairo_create(out->cairoSurface());
    // SOURCE copies colour and alpha as they are instead of blending them with the new bitmap's
    // contents.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    // Wrapped again at scale 1 so that points equal pixels, and drawn without interpolation
    // because turning and mirroring only move whole pixels.
    Image(src, 1, image.orientation()).drawInRect(cr, Rect(0, 0, w, h), Interpolation::None);
    cairo_destroy(cr);
    // The result is read through its bytes later, so any drawing Cairo still holds back must reach
    // memory first.
    cairo_surface_flush(out->cairoSurface());
    return out;
}

namespace {

#if defined(__x86_64__)
// The power-of-two divisor path with AVX2: four pixels at a time, each output channel's four products summed
// in pairs by one multiply-add of 16-bit lanes, then the saturating packs clamp to 0...255 exactly as the
// plain path does (a sum that overflows 16 bits after the shift ends at 0 or 255 either way).
__attribute__((target("avx2"))) void multiplyPow2Avx2(uint8_t* pixels, int width, int height, size_t bytesPerRow,
                                                      const int32_t m[16], const int32_t base[4], int shift)
{
    // coef[j] repeats the four factors of output channel j in the order of a pixel's channels,
    // ready for the multiply-add. The casts through uint16_t stop a negative factor's sign bits
    // from spilling into the neighbouring 16-bit lanes.
    __m256i coef[4];
    for (int j = 0; j < 4; ++j) {
        const uint64_t q = uint64_t(uint16_t(m[j])) | uint64_t(uint16_t(m[4 + j])) << 16 |
                           uint64_t(uint16_t(m[8 + j])) << 32 | uint64_t(uint16_t(m[12 + j])) << 48;
        coef[j] = _mm256_set1_epi64x(int64_t(q));
    }
    // Each base value appears twice in a row because the horizontal add leaves the sums of two
    // pixels side by side for each channel: p0c0, p1c0, p0c1, p1c1.
    const __m256i bias01 = _mm256_setr_epi32(base[0], base[0], base[1], base[1], base[0], base[0], base[1], base[1]);
    const __m256i bias23 = _mm256_setr_epi32(base[2], base[2], base[3], base[3], base[2], base[2], base[3], base[3]);
    const __m128i count = _mm_cvtsi32_si128(shift);
    // Per lane: (p0c0 p1c0 p0c1 p1c1 p0c2 p1c2 p0c3 p1c3) to (p0c0 p0c1 p0c2 p0c3 p1c0 ... p1c3).
    const __m256i order = _mm256_setr_epi8(0, 2, 4, 6, 1, 3, 5, 7, 8, 10, 12, 14, 9, 11, 13, 15,  //
                                           0, 2, 4, 6, 1, 3, 5, 7, 8, 10, 12, 14, 9, 11, 13, 15);
    // Width rounded down to a multiple of four, so the 16-byte loads and stores stay inside the
    // row. A width of 7 gives one vector step and three pixels in the plain loop below.
    const int whole = width & ~3;
    for (int y = 0; y < height; ++y) {
        uint8_t* p = pixels + size_t(y) * bytesPerRow;
        for (int x = 0; x < whole; x += 4) {
            const __m256i in = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 4 * x)));
            const __m256i d0 = _mm256_madd_epi16(in, coef[0]), d1 = _mm256_madd_epi16(in, coef[1]);
            const __m256i d2 = _mm256_madd_epi16(in, coef[2]), d3 = _mm256_madd_epi16(in, coef[3]);
            __m256i h01 = _mm256_add_epi32(_mm256_hadd_epi32(d0, d1), bias01);
            __m256i h23 = _mm256_add_epi32(_mm256_hadd_epi32(d2, d3), bias23);
            h01 = _mm256_sra_epi32(h01, count);
            h23 = _mm256_sra_epi32(h23, count);
            const __m256i words = _mm256_packs_epi32(h01, h23);
            const __m256i bytes = _mm256_shuffle_epi8(_mm256_packus_epi16(words, words), order);
            const __m256i packed = _mm256_permute4x64_epi64(bytes, 0x08);  // lane 0's low half, then lane 1's
            _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 4 * x), _mm256_castsi256_si128(packed));
        }
        for (int x = whole; x < width; ++x) {
            uint8_t* q = p + 4 * x;
            // Copies the pixel before writing, as each output channel needs all four old bytes.
            const int32_t in[4] = {q[0], q[1], q[2], q[3]};
            for (int j = 0; j < 4; ++j) {
                const int32_t v =
                    (base[j] + in[0] * m[j] + in[1] * m[4 + j] + in[2] * m[8 + j] + in[3] * m[12 + j]) >> shift;
                q[j] = uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
            }
        }
    }
}

#endif

// A switch shared by all threads. Relaxed access is enough because it guards no other data, and
// both paths compute the same bytes.
std::atomic<bool> gWideVectorsAllowed{true};

bool haveAvx2()
{
#if defined(__x86_64__)
    // The processor is asked once, on the first call; the switch is read on each call, so a change
    // made by setMatrixMultiplyUsesWideVectors takes effect at the next multiply.
    static const bool have = __builtin_cpu_supports("avx2");
    return have && gWideVectorsAllowed.load(std::memory_order_relaxed);
#else
    return false;
#endif
}

// The power-of-two divisor path of matrixMultiply8888 in plain code the compiler vectorises.
void multiplyPow2(uint8_t* pixels, int width, int height, size_t bytesPerRow, const int32_t m[16],
                  const int32_t base[4], int shift)
{
    // A row at a time through channel arrays, so that each step is a plain loop the compiler vectorises.
    // 16-bit channels and coefficients: their products widen to 32 bits in one vector multiply.
    thread_local std::vector<int16_t> scratch;
    const size_t n = size_t(width);
    // Eight planes of `n` values: four for the input channels, then four for the output. The
    // buffer belongs to the thread and only grows, so repeated calls at one width allocate
    // nothing.
    if (scratch.size() < n * 8) scratch.resize(n * 8);
    int16_t* __restrict in = scratch.data();
    int16_t* __restrict out = scratch.data() + n * 4;
    for (int y = 0; y < height; ++y) {
        uint8_t* __restrict p = pixels + size_t(y) * bytesPerRow;
        // Whole pixels as little-endian words: byte k is bits 8k..8k+7.
        for (size_t x = 0; x < n; ++x) {
            uint32_t w;
            // memcpy reads the pixel without requiring the address to be aligned for a 32-bit
            // word.
            std::memcpy(&w, p + 4 * x, 4);
            in[x] = int16_t(w & 255);
            in[n + x] = int16_t((w >> 8) & 255);
            in[2 * n + x] = int16_t((w >> 16) & 255);
            in[3 * n + x] = int16_t(w >> 24);
        }
        for (int j = 0; j < 4; ++j) {
            const int32_t b = base[j];
            // Nothing is lost by narrowing, since the caller filled `m` from 16-bit coefficients.
            const int16_t m0 = int16_t(m[j]), m1 = int16_t(m[4 + j]), m2 = int16_t(m[8 + j]), m3 = int16_t(m[12 + j]);
            int16_t* __restrict o = out + size_t(j) * n;
            for (size_t x = 0; x < n; ++x) {
                // The caller's bound check covers the sum of all absolute terms, so no partial sum
                // overflows 32 bits, whatever the order of addition.
                const int32_t v = (b + int32_t(in[x]) * m0 + int32_t(in[n + x]) * m1 + int32_t(in[2 * n + x]) * m2 +
                                   int32_t(in[3 * n + x]) * m3) >>
                                  shift;
                o[x] = int16_t(v < 0 ? 0 : v > 255 ? 255 : v);
            }
        }
        for (size_t x = 0; x < n; ++x) {
            // The values are already within 0...255, so the shifted channels cannot overlap.
            const uint32_t w = uint32_t(uint16_t(out[x])) | uint32_t(uint16_t(out[n + x])) << 8 |
                               uint32_t(uint16_t(out[2 * n + x])) << 16 | uint32_t(uint16_t(out[3 * n + x])) << 24;
            std::memcpy(p + 4 * x, &w, 4);
        }
    }
}

}  // namespace

void setMatrixMultiplyUsesWideVectors(bool allowed) { gWideVectorsAllowed = allowed; }

// Checks the arguments before touching a pixel, then chooses between two ways to the same result:
// a shift for power-of-two divisors whose sums fit 32 bits, and a 64-bit division for everything
// else, negative divisors included. A width or height of zero succeeds and changes nothing.
long matrixMultiply8888(uint8_t* pixels, int width, int height, size_t bytesPerRow, const int16_t matrix[16],
                        int32_t divisor, const int16_t* preBias, const int32_t* postBias)
{
    if (!pixels || !matrix) return kMatrixMultiplyNullPointer;
    // The row distance matters only when there is a second row to step to, so a single row passes
    // with any `bytesPerRow`.
    if (width < 0 || height < 0 || divisor == 0 || (height > 1 && bytesPerRow < size_t(width) * 4))
        return kMatrixMultiplyInvalidParameter;
    int32_t pre[4] = {}, post[4] = {};
    if (preBias) std::copy_n(preBias, 4, pre);
    if (postBias) std::copy_n(postBias, 4, post);
    // Sums stay within 32 bits: 4 × (255 + 32768) × 32767 would not, so the bias and the coefficients are
    // checked, and the general path takes 64 bits.
    int64_t bound = 0;
    // The largest magnitude each output channel's sum can reach. With 256 on the diagonal and no
    // biases it is 255 × 256 = 65280, far below the 2^31 limit tested below.
    for (int j = 0; j < 4; ++j) {
        int64_t column = std::abs(int64_t(post[j]));
        for (int i = 0; i < 4; ++i) column += (255 + std::abs(int64_t(pre[i]))) * std::abs(int64_t(matrix[i * 4 + j]));
        bound = std::max(bound, column);
    }
    // A power of two shares no bit with the number below it: 256 & 255 is 0, while 300 & 299 is
    // not. A divisor of 1 counts too and shifts by 0.
    const bool pow2 = divisor > 0 && (divisor & (divisor - 1)) == 0;
    if (bound < (int64_t(1) << 31) && pow2) {
        // A negative sum ends at 0 either way, so an arithmetic shift gives what truncation does.
        const int shift = __builtin_ctz(uint32_t(divisor));
        int32_t m[16];
        std::copy_n(matrix, 16, m);
        int32_t base[4];
        // (in + pre) × m equals in × m + pre × m, so the pre-bias part is the same for each pixel
        // and is added to the post-bias once, here. The pixel loops then start from `base` and use
        // the raw bytes.
        for (int j = 0; j < 4; ++j) {
            base[j] = post[j];
            for (int i = 0; i < 4; ++i) base[j] += pre[i] * m[i * 4 + j];
        }
#if defined(__x86_64__)
        if (haveAvx2()) {
            multiplyPow2Avx2(pixels, width, height, bytesPerRow, m, base, shift);
            return kMatrixMultiplyNoError;
        }
#endif
        multiplyPow2(pixels, width, height, bytesPerRow, m, base, shift);
        return kMatrixMultiplyNoError;
    }
    int32_t m[16];
    std::copy_n(matrix, 16, m);
    for (int y = 0; y < height; ++y) {
        uint8_t* p = pixels + size_t(y) * bytesPerRow;
        for (int x = 0; x < width; ++x, p += 4) {
            // The biased inputs are taken before any byte of the pixel is overwritten.
            const int64_t in[4] = {p[0] + pre[0], p[1] + pre[1], p[2] + pre[2], p[3] + pre[3]};
            for (int j = 0; j < 4; ++j) {
                int64_t sum = post[j];
                for (int i = 0; i < 4; ++i) sum += in[i] * m[i * 4 + j];
                // Integer division truncates towards zero for either sign of divisor: -7 / -2
                // gives 3. The clamp works on the 64-bit value, before it is narrowed to a byte.
                const int64_t v = sum / divisor;
                p[j] = uint8_t(std::clamp<int64_t>(v, 0, 255));
            }
        }
    }
    return kMatrixMultiplyNoError;
}

// --- stages ------------------------------------------------------------------------------------------------

void ImageFilter::addTarget(const std::shared_ptr<ImageFilter>& target, int index)
{
    // Keeps a bare pointer, not a share: the target must be kept alive elsewhere, such as in the
    // group, for as long as this stage's targets are used. A null target is ignored.
    if (target) targets_.emplace_back(target.get(), index);
}

// One orientation is kept for each input index; setting it again replaces the earlier one.
void ImageFilter::setInputRotation(ImageOrientation orientation, int index) { rotations_[index] = orientation; }

// With Right recorded for the input, 100 x 50 becomes 50 x 100. An input without a recorded
// rotation keeps its size.
Size ImageFilter::rotatedSize(Size size, int index) const
{
    auto it = rotations_.find(index);
    if (it != rotations_.end() && swapsSides(it->second)) return Size{size.height, size.width};
    return size;
}

// The working size is the forced size if both its sides are positive, otherwise that of input 0,
// otherwise 1 x 1. render() receives a private bitmap and may change it in place, because
// resampled() copies even when the size already fits.
std::shared_ptr<Bitmap> ImageFilter::process(const std::vector<std::shared_ptr<const Bitmap>>& inputs) const
{
    const std::shared_ptr<const Bitmap> first = inputs.empty() ? nullptr : inputs[0];
    int w = 1, h = 1;
    if (forcedSize_.width > 0 && forcedSize_.height > 0) {
        // The cap is applied before rounding so that a huge size cannot overflow the int; a side
        // of 0.3 rounds to 0 and is raised to 1.
        w = std::max(1, int(std::lround(std::min(forcedSize_.width, double(kMaxImageSide)))));
        h = std::max(1, int(std::lround(std::min(forcedSize_.height, double(kMaxImageSide)))));
    } else if (first) {
        w = first->width();
        h = first->height();
    }
    std::shared_ptr<Bitmap> working;
    if (inputCount() > 0) {
        // Only input 0 is required here. Other missing inputs are passed on as null for render()
        // to deal with.
        if (!first) return nullptr;
        working = resampled(*first, w, h);
        if (!working) return nullptr;
    } else {
        working = Bitmap::create(w, h);
        if (!working) return nullptr;
    }
    return render(std::move(working), inputs);
}

std::shared_ptr<Bitmap> SaturationFilter::render(std::shared_ptr<Bitmap> working,
                                                 const std::vector<std::shared_ptr<const Bitmap>>&) const
{
    adjustSaturation(*working, saturation_);
    return working;
}

std::shared_ptr<Bitmap> GaussianBlurFilter::render(std::shared_ptr<Bitmap> working,
                                                   const std::vector<std::shared_ptr<const Bitmap>>&) const
{
    gaussianBlur(*working, radius_);
    return working;
}

// Takes only the size from `working` and returns a different bitmap.
std::shared_ptr<Bitmap> SolidColorGenerator::render(std::shared_ptr<Bitmap> working,
                                                    const std::vector<std::shared_ptr<const Bitmap>>&) const
{
    return solidColorBitmap(working->width(), working->height(), color_);
}

// Without a second input the first one passes through unchanged.
std::shared_ptr<Bitmap> AlphaBlendFilter::render(std::shared_ptr<Bitmap> working,
                                                 const std::vector<std::shared_ptr<const Bitmap>>& inputs) const
{
    if (inputs.size() > 1 && inputs[1]) alphaBlend(*working, *inputs[1], mix_);
    return working;
}

// Does nothing by default. An override is called before any stage runs, so it can still set
// processing sizes for the coming pass.
void FilterGroup::setInputSize(Size, int) {}

// Evaluates the graph on demand, starting at the terminal stage, so a stage that does not lead to
// it is not run. Gives nullptr without a terminal stage, for an empty image, or when the terminal
// stage yields nothing.
std::shared_ptr<const Image> FilterGroup::imageByFilteringImage(const Image& image)
{
    if (!terminal_ || image.isEmpty()) return nullptr;
    auto source = uprightBitmap(image);
    if (!source) return nullptr;
    for (auto& f : initial_) f->setInputRotation(image.orientation(), 0);
    // The size as stored: the stages turn it by the input rotation they were given.
    setInputSize(Size{double(image.pixelWidth()), double(image.pixelHeight())}, 0);

    // Every stage's inputs, from the targets the stages name.
    std::vector<ImageFilter*> all;
    // A stage present in several lists does no harm, as it just writes the same entry again. If
    // two different stages name the same input of a target, the one later in this order wins.
    for (auto& f : filters_) all.push_back(f.get());
    for (auto& f : initial_) all.push_back(f.get());
    all.push_back(terminal_.get());
    std::map<const ImageFilter*, std::map<int, ImageFilter*>> sources;
    for (ImageFilter* f : all)
        for (auto& [target, index] : f->targets()) sources[target][index] = f;

    // Results by stage, null ones included, so a stage that feeds several others runs once for
    // each image.
    std::map<const ImageFilter*, std::shared_ptr<const Bitmap>> done;
    // The stages whose inputs are being worked out now, from the terminal one down to the current
    // one; meeting a stage again in this list means a cycle.
    std::vector<const ImageFilter*> active;
    std::shared_ptr<const Bitmap> input = source;
    // A std::function rather than `auto`, so that the lambda can call itself through the captured
    // reference.
    std::function<std::shared_ptr<const Bitmap>(const ImageFilter*)> output =
        [&](const ImageFilter* f) -> std::shared_ptr<const Bitmap> {
        if (auto it = done.find(f); it != done.end()) return it->second;
        // A cycle gives nothing rather than recursing without end.
        if (std::find(active.begin(), active.end(), f) != active.end()) return nullptr;
        active.push_back(f);
        std::vector<std::shared_ptr<const Bitmap>> inputs(size_t(std::max(f->inputCount(), 0)));
        const bool isInitial = std::any_of(initial_.begin(), initial_.end(), [&](auto& i) { return i.get() == f; });
        for (int i = 0; i < int(inputs.size()); ++i) {
            // The group's image takes input 0 of an initial stage, even if another stage names
            // that input as its target. Its further inputs are looked up like those of any other
            // stage.
            if (i == 0 && isInitial) {
                inputs[0] = input;
                continue;
            }
            // The lookup adds an empty entry for a stage that nobody feeds. The recursion may add
            // more, but std::map keeps existing iterators valid, so `s` can still be used. An
            // input without a source stays null.
            auto s = sources[f].find(i);
            if (s != sources[f].end()) inputs[size_t(i)] = output(s->second);
        }
        std::shared_ptr<const Bitmap> result = f->process(inputs);
        active.pop_back();
        done[f] = result;
        return result;
    };
    auto result = output(terminal_.get());
    if (!result) return nullptr;
    return Image::withBitmap(result, 1, ImageOrientation::Up);
}

}  // namespace gfx
