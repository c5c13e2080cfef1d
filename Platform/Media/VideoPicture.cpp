#include "Platform/Media/VideoPicture.h"

#include "Platform/Media/MediaErrorWords.h"
#include "Platform/Media/VideoColor.h"

#include <algorithm>
#include <climits>
#include <cmath>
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
#include <libyuv/rotate.h>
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

// A cubic filter of Mitchell and Netravali's family, by its B and C (support 2 each side).
struct Cubic {
    double b = 1.0 / 3, c = 1.0 / 3;

    double at(double x) const
    {
        x = std::fabs(x);
        if (x < 1) return ((12 - 9 * b - 6 * c) * x * x * x + (-18 + 12 * b + 6 * c) * x * x + (6 - 2 * b)) / 6;
        if (x < 2) return ((-b - 6 * c) * x * x * x + (6 * b + 30 * c) * x * x + (-12 * b - 48 * c) * x + (8 * b + 24 * c)) / 6;
        return 0;
    }
};

// Luma made smaller through Catmull and Rom's cubic (B = 0, C = 1/2), the sharpest of the family, whose
// edges come out as steep as a lanczos filter's; chroma, at half the resolution, through Mitchell and
// Netravali's (B = C = 1/3), whose negative lobes are smaller, so that a colour bar beside a very different one
// keeps its colour (the sharper cubic's undershoot, a chroma sample wide, reaches the bar's middle).
constexpr Cubic kLumaCubic{0, 0.5}, kChromaCubic{1.0 / 3, 1.0 / 3};

// The taps of one axis of a plane: for each sample of the result, the source samples it reads and their
// weights (whole numbers summing to 1 << 14). Where the axis is made smaller, the filter is a cubic widened by
// the step between the result's samples, so that a reduction reads every source sample it covers: two taps
// about the centre (a bilinear that is not widened) skip samples and turn fine detail into moire, and a
// widened tent, which does not, blurs edges the smaller picture can still show. Where the axis is not made
// smaller, a tent of one source sample each side (plain bilinear). Weights of 14 bits leave the filter as
// designed (weights of 6 bits, which whole sums of bytes fit, move a sharp edge by a level or two).
struct AxisTaps {
    static constexpr int kShift = 14;
    int perSample = 0;           // taps of each sample of the result (the shorter lists padded with weight 0)
    std::vector<int> index;      // perSample per sample of the result, inside the source
    std::vector<int16_t> weight; // the same

    // `ratio`: source samples per sample of the result. A reduction by more than half is taken as halvings
    // (each pair of samples averaged, which leaves no trace of 1-pixel detail) and the cubic over the halved
    // samples: with `halved`, the taps are of the halved samples (the caller halves them); without, each
    // halved sample's weight is spread over the source samples it averages. False for empty sides.
    bool prepare(int sourceLength, int length, double ratio, bool halved, const Cubic& cubic)
    {
        index.clear();
        weight.clear();
        perSample = 0;
        if (sourceLength <= 0 || length <= 0) return false;
        int box = 1;
        while (ratio > 2) {
            ratio /= 2;
            box *= 2;
        }
        const int wholeLength = sourceLength;
        sourceLength = (sourceLength + box - 1) / box;
        const bool smaller = ratio > 1;
        const double radius = std::max(1.0, ratio), support = smaller ? 2 * radius : radius;
        const int whole = 1 << kShift;
        std::vector<std::vector<std::pair<int, int>>> lists(static_cast<size_t>(length));
        for (int x = 0; x < length; ++x) {
            const double centre = (x + 0.5) * ratio - 0.5;
            std::vector<std::pair<int, double>> taps;  // folded inside the source, each index once
            double sum = 0;
            for (int i = int(std::floor(centre - support)) + 1; i < centre + support; ++i) {
                const double w = smaller ? cubic.at((i - centre) / radius) : 1 - std::fabs(i - centre) / radius;
                if (w == 0 || (!smaller && w < 0)) continue;
                const int at = std::clamp(i, 0, sourceLength - 1);
                sum += w;
                if (!taps.empty() && taps.back().first == at)
                    taps.back().second += w;
                else
                    taps.push_back({at, w});
            }
            if (box > 1 && !halved) {
                std::vector<std::pair<int, double>> spread;
                for (const auto& [at, w] : taps) {
                    const int first = at * box, count = std::min(box, wholeLength - first);
                    for (int i = 0; i < count; ++i) spread.push_back({first + i, w / count});
                }
                taps = std::move(spread);
            }
            // Whole weights by largest remainders, so that flat areas stay exactly flat.
            auto& list = lists[size_t(x)];
            std::vector<std::pair<double, size_t>> remainders;
            int given = 0;
            for (size_t k = 0; k < taps.size(); ++k) {
                const double exact = taps[k].second / sum * whole;
                const int part = int(std::floor(exact));
                list.push_back({taps[k].first, part});
                given += part;
                remainders.push_back({exact - part, k});
            }
            std::sort(remainders.begin(), remainders.end(), std::greater<>());
            for (size_t k = 0; given < whole; ++k, ++given) ++list[remainders[k % remainders.size()].second].second;
            perSample = std::max(perSample, int(list.size()));
        }
        perSample += perSample % 2;  // whole pairs
        index.resize(size_t(length) * size_t(perSample));
        weight.resize(index.size());
        for (int x = 0; x < length; ++x) {
            const auto& list = lists[size_t(x)];
            for (int k = 0; k < perSample; ++k) {
                const size_t at = size_t(x) * size_t(perSample) + size_t(k);
                const bool real = size_t(k) < list.size();
                index[at] = real ? list[size_t(k)].first : list.back().first;
                weight[at] = int16_t(real ? list[size_t(k)].second : 0);
            }
        }
        return true;
    }
};

// A plane made smaller (in either way or both; the other way may grow) through the taps above: each row of
// the result the weighted sum of its source rows, then each pixel the weighted sum of that row's samples.
// Where a row is made smaller by more than half, it is halved (each pair of samples averaged) until it is
// not, so that four pixels of the result lie within 8 of its samples; the cubic then takes the rest. The
// summed row is kept in 1/64 of a level, overshoot and all, so the picture is rounded to bytes once, at the
// end. With SSSE3 the rows are summed 16 samples at a time (each term a rounding high multiply), and four
// pixels of the result come from each 16-byte load of the summed row through a shuffle and a multiply-add;
// elsewhere the same arithmetic one sample at a time.
class PlaneShrinker {
public:
    explicit PlaneShrinker(Cubic cubic) : cubic_(cubic) {}

    // `sw` x `sh` to `dw` x `dh`, at `xRatio` and `yRatio` source samples a sample of the result (0: the sides'
    // own): a chroma plane takes its picture's ratios, so that its samples stay where the picture's are when
    // a side is odd.
    bool prepare(int sw, int sh, int dw, int dh, double xRatio = 0, double yRatio = 0)
    {
        if (sw > 0 && sh > 0 && dw > 0 && dh > 0) {
            if (!(xRatio > 0)) xRatio = double(sw) / dw;
            if (!(yRatio > 0)) yRatio = double(sh) / dh;
        }
        if (sw == sw_ && sh == sh_ && dw == dw_ && dh == dh_ && xRatio == xRatio_ && yRatio == yRatio_) return ready_;
        sw_ = sw;
        sh_ = sh;
        dw_ = dw;
        dh_ = dh;
        xRatio_ = xRatio;
        yRatio_ = yRatio;
        ready_ = false;
        groups_.clear();
        wideGroups_.clear();
        if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return false;
        if (!rows_.prepare(sh, dh, yRatio, false, cubic_)) return false;
        halvings_ = 0;
        for (double ratio = xRatio; ratio > 2; ratio /= 2) ++halvings_;
        if (!columns_.prepare(sw, dw, xRatio, true, cubic_)) return false;
        row_.assign(size_t(sw) + 16 + kPad, 0);
        ready_ = true;
        // Four pixels of the result a group, the groups in whole pairs; each pair of taps from a load of its
        // own, where all four read (else the row is summed a pixel at a time).
        const int pairs = columns_.perSample / 2, groups = (dw + 7) / 8 * 2;
        groups_.resize(size_t(groups) * size_t(pairs));
        for (int g = 0; g < groups; ++g)
            for (int p = 0; p < pairs; ++p) {
                Group& group = groups_[size_t(g) * size_t(pairs) + size_t(p)];
                int lo = INT_MAX, hi = INT_MIN;
                for (int k = 0; k < 4; ++k) {
                    const size_t at = size_t(std::min(4 * g + k, dw - 1)) * size_t(columns_.perSample) + size_t(2 * p);
                    lo = std::min({lo, columns_.index[at], columns_.index[at + 1]});
                    hi = std::max({hi, columns_.index[at], columns_.index[at + 1]});
                }
                if (hi - lo > 7) {
                    groups_.clear();
                    wideGroups_.clear();
                    return true;
                }
                group.first = lo;
                for (int k = 0; k < 4; ++k) {
                    const size_t at = size_t(std::min(4 * g + k, dw - 1)) * size_t(columns_.perSample) + size_t(2 * p);
                    for (int j = 0; j < 2; ++j) {
                        const int sample = columns_.index[at + size_t(j)] - lo;
                        group.order[4 * k + 2 * j] = int8_t(2 * sample);
                        group.order[4 * k + 2 * j + 1] = int8_t(2 * sample + 1);
                        group.weight[2 * k + j] = columns_.weight[at + size_t(j)];
                    }
                }
            }
        wideGroups_.resize(size_t(groups / 2) * size_t(pairs));
        for (int e = 0; e < groups / 2; ++e)
            for (int p = 0; p < pairs; ++p) {
                WideGroup& wide = wideGroups_[size_t(e) * size_t(pairs) + size_t(p)];
                for (int lane = 0; lane < 2; ++lane) {
                    const Group& group = groups_[size_t(2 * e + lane) * size_t(pairs) + size_t(p)];
                    std::memcpy(wide.order + 16 * lane, group.order, 16);
                    std::memcpy(wide.weight + 8 * lane, group.weight, 16);
                    wide.first[lane] = group.first;
                }
            }
        return true;
    }

    // The plane (`sw` x `sh` as prepared) into `dst`, whose rows are writable up to a whole eight pixels.
    void shrink(const uint8_t* src, size_t srcStride, uint8_t* dst, size_t dstStride)
    {
        int16_t* row = row_.data();
        for (int y = 0; y < dh_; ++y) {
            const int* index = &rows_.index[size_t(y) * size_t(rows_.perSample)];
            const int16_t* weight = &rows_.weight[size_t(y) * size_t(rows_.perSample)];
            sumRows(src, srcStride, index, weight, row);
            for (int h = 0, w = sw_; h < halvings_; ++h, w = (w + 1) / 2) halveRow(row, w);
            sumColumns(row, dst + dstStride * size_t(y));
        }
    }

private:
    static constexpr int kRowShift = 6;  // the summed row in 1/64 of a level

    // One term of a row's sum: the sample × 128 by the weight, a rounding high multiply.
    static int rowTerm(int sample, int weight) { return (sample * 128 * weight + (1 << 14)) >> 15; }

    // The weighted sum of the row's source rows, `sw` samples.
    void sumRows(const uint8_t* src, size_t stride, const int* index, const int16_t* weight, int16_t* out) const
    {
        const int taps = rows_.perSample;
        int x = 0;
#if OV_PLANE_SCALER_SSSE3
        if (hasAvx2())
            x = sumRowsAvx2(src, stride, index, weight, out);
        else if (hasSsse3())
            x = sumRowsSsse3(src, stride, index, weight, out);
#endif
        for (; x < sw_; ++x) {
            int sum = 0;
            for (int k = 0; k < taps; ++k) sum += rowTerm(src[stride * size_t(index[k]) + size_t(x)], weight[k]);
            out[x] = int16_t(sum);
        }
    }

    // Each pair of the row's `w` samples averaged in place (an odd last sample kept).
    static void halveRow(int16_t* row, int w)
    {
        const int pairs = w / 2;
        for (int j = 0; j < pairs; ++j) row[j] = int16_t((row[2 * j] + row[2 * j + 1] + 1) >> 1);
        if (w % 2) row[pairs] = row[w - 1];
    }

    // The row's samples summed to the pixels of the result.
    void sumColumns(const int16_t* row, uint8_t* out) const
    {
#if OV_PLANE_SCALER_SSSE3
        if (hasAvx2() && !wideGroups_.empty()) return sumColumnsAvx2(row, out);
        if (hasSsse3() && !groups_.empty()) return sumColumnsSsse3(row, out);
#endif
        const int taps = columns_.perSample, shift = kRowShift + AxisTaps::kShift;
        for (int x = 0; x < dw_; ++x) {
            int sum = 1 << (shift - 1);
            for (int k = 0; k < taps; ++k)
                sum += row[columns_.index[size_t(x) * size_t(taps) + size_t(k)]] *
                       columns_.weight[size_t(x) * size_t(taps) + size_t(k)];
            out[x] = uint8_t(std::clamp(sum >> shift, 0, 255));
        }
    }

#if OV_PLANE_SCALER_SSSE3
    static bool hasSsse3()
    {
        static const bool has = __builtin_cpu_supports("ssse3");
        return has;
    }

    static bool hasAvx2()
    {
        static const bool has = __builtin_cpu_supports("avx2");
        return has;
    }

    // 32 samples at a time, as sumRowsSsse3; the samples done.
    __attribute__((target("avx2"))) int sumRowsAvx2(const uint8_t* src, size_t stride, const int* index,
                                                    const int16_t* weight, int16_t* out) const
    {
        const int taps = rows_.perSample, whole = sw_ & ~31;
        const __m256i zero = _mm256_setzero_si256();
        for (int x = 0; x < whole; x += 32) {
            __m256i lo = _mm256_setzero_si256(), hi = _mm256_setzero_si256();
            for (int k = 0; k < taps; ++k) {
                const __m256i a =
                    _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + stride * size_t(index[k]) + size_t(x)));
                const __m256i w = _mm256_set1_epi16(weight[k]);
                lo = _mm256_add_epi16(lo, _mm256_mulhrs_epi16(_mm256_slli_epi16(_mm256_unpacklo_epi8(a, zero), 7), w));
                hi = _mm256_add_epi16(hi, _mm256_mulhrs_epi16(_mm256_slli_epi16(_mm256_unpackhi_epi8(a, zero), 7), w));
            }
            // Each lane holds its 16 samples as 8 and 8: the lanes put back in order.
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), _mm256_permute2x128_si256(lo, hi, 0x20));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x + 16), _mm256_permute2x128_si256(lo, hi, 0x31));
        }
        return whole;
    }

    // Eight pixels of the result from two groups, one in each lane, as sumColumnsSsse3.
    __attribute__((target("avx2"))) void sumColumnsAvx2(const int16_t* row, uint8_t* out) const
    {
        const __m256i round = _mm256_set1_epi32(1 << (kRowShift + AxisTaps::kShift - 1));
        const size_t pairs = size_t(columns_.perSample / 2), eights = (size_t(dw_) + 7) / 8;
        const WideGroup* group = wideGroups_.data();
        for (size_t e = 0; e < eights; ++e) {
            __m256i sum = round;
            for (size_t p = 0; p < pairs; ++p, ++group) {
                const __m256i samples = _mm256_inserti128_si256(
                    _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + group->first[0]))),
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + group->first[1])), 1);
                const __m256i order = _mm256_load_si256(reinterpret_cast<const __m256i*>(group->order));
                const __m256i weight = _mm256_load_si256(reinterpret_cast<const __m256i*>(group->weight));
                sum = _mm256_add_epi32(sum, _mm256_madd_epi16(_mm256_shuffle_epi8(samples, order), weight));
            }
            sum = _mm256_srai_epi32(sum, kRowShift + AxisTaps::kShift);
            const __m128i pixels = _mm_packs_epi32(_mm256_castsi256_si128(sum), _mm256_extracti128_si256(sum, 1));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 8 * e), _mm_packus_epi16(pixels, pixels));
        }
    }

    // 16 samples at a time; the samples done.
    __attribute__((target("ssse3"))) int sumRowsSsse3(const uint8_t* src, size_t stride, const int* index,
                                                      const int16_t* weight, int16_t* out) const
    {
        const int taps = rows_.perSample, whole = sw_ & ~15;
        const __m128i zero = _mm_setzero_si128();
        for (int x = 0; x < whole; x += 16) {
            __m128i lo = _mm_setzero_si128(), hi = _mm_setzero_si128();
            for (int k = 0; k < taps; ++k) {
                const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + stride * size_t(index[k]) + size_t(x)));
                const __m128i w = _mm_set1_epi16(weight[k]);
                lo = _mm_add_epi16(lo, _mm_mulhrs_epi16(_mm_slli_epi16(_mm_unpacklo_epi8(a, zero), 7), w));
                hi = _mm_add_epi16(hi, _mm_mulhrs_epi16(_mm_slli_epi16(_mm_unpackhi_epi8(a, zero), 7), w));
            }
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), lo);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x + 8), hi);
        }
        return whole;
    }

    // Eight pixels of the result from two groups: each pair of taps shuffled out of one 16-byte load and
    // multiplied and added; `row` readable 8 samples past its last, `out` writable up to a whole eight pixels.
    __attribute__((target("ssse3"))) void sumColumnsSsse3(const int16_t* row, uint8_t* out) const
    {
        const __m128i round = _mm_set1_epi32(1 << (kRowShift + AxisTaps::kShift - 1));
        const size_t pairs = size_t(columns_.perSample / 2), eights = (size_t(dw_) + 7) / 8;
        const Group* group = groups_.data();
        for (size_t e = 0; e < eights; ++e) {
            __m128i sums[2];
            for (int half = 0; half < 2; ++half) {
                __m128i sum = round;
                for (size_t p = 0; p < pairs; ++p, ++group) {
                    const __m128i samples = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + group->first));
                    const __m128i order = _mm_load_si128(reinterpret_cast<const __m128i*>(group->order));
                    const __m128i weight = _mm_load_si128(reinterpret_cast<const __m128i*>(group->weight));
                    sum = _mm_add_epi32(sum, _mm_madd_epi16(_mm_shuffle_epi8(samples, order), weight));
                }
                sums[half] = _mm_srai_epi32(sum, kRowShift + AxisTaps::kShift);
            }
            const __m128i pixels = _mm_packs_epi32(sums[0], sums[1]);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 8 * e), _mm_packus_epi16(pixels, pixels));
        }
    }
#endif

    // One pair of taps of four pixels of the result: the first sample loaded, the bytes of each pixel's two
    // samples (from the first) and their weights (of 1 << 14).
    struct alignas(16) Group {
        int8_t order[16];
        int16_t weight[8];
        int first;
    };
    // Two groups side by side, for the two lanes of a 32-byte register.
    struct alignas(32) WideGroup {
        int8_t order[32];
        int16_t weight[16];
        int first[2];
    };
    int sw_ = -1, sh_ = -1, dw_ = -1, dh_ = -1, halvings_ = 0;
    double xRatio_ = 0, yRatio_ = 0;
    std::vector<WideGroup> wideGroups_;
    bool ready_ = false;
    Cubic cubic_;
    AxisTaps rows_, columns_;
    std::vector<Group> groups_;
    std::vector<int16_t> row_;  // a row of the source summed from its rows (and halved), in 1/64 of a level
};

struct Scaler {
    PlaneShrinker lumaShrinker{kLumaCubic}, chromaShrinker{kChromaCubic};
    Converter whole;   // the one-pass scaler of two-byte samples
    std::vector<uint8_t> scratch;      // a padded copy of two-plane planes
    std::vector<uint8_t> scaled;       // three planes at the picture's size
    std::vector<uint8_t> turned;       // the same turned
    std::vector<uint8_t> parted;       // two-plane chroma parted into its planes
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

// Scaled and converted on vector paths: the planes are made smaller by the plane shrinker above (each at its
// own resolution, every source sample a pixel covers counted) and larger by libyuv's bilinear scaler, turned by
// libyuv's plane rotation once they are as small as they get, and converted at the pixels shown by the affine
// map below, chroma read at its own resolution. libswscale's one pass filters the same way but gathers each
// pixel's taps one at a time, at more processor time (bench_picture_to_window's baseline); its table
// conversion truncates on the way (a picture shown some 0.8 of a level darker than its frame). Interpolating
// chroma to every pixel (as the shader's texture filter does) costs three to four times the processor time,
// for a softer colour edge no one sees.
// Two-byte samples go through libswscale's bilinear filter and conversion in one pass.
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

// The conversion of same-size 4:2:0 planes to B, G, R, A as one affine map of (Y − 16, Cb − 128, Cr − 128) to
// R', G', B' in levels: the matrix's, with the picture adjustments folded in (they are affine in R', G', B'
// before the result is clamped, as the shader applies them). Fixed point on 16-bit lanes: each sample is
// taken × 128 and multiplied by its coefficient × 2^(8 + bits) with a rounding high multiply, so each term
// is the exact product in 1 / 2^bits of a level, rounded; their sum and the offset (with one half) are
// shifted down, so a pixel comes out within half a level and a little of its exact value and flat areas on
// average at it. `bits` is the most (up to 5) for which no coefficient or sum leaves the lanes; adjustments
// strong enough to leave none (a gain of about 30) are not taken.
namespace {
struct ColourMap {
    int16_t coefficient[3][3] = {};  // R, G, B by Y, Cb, Cr
    int16_t offset[3] = {};          // with the half that rounds
    int bits = 0;
    bool chromaCrossing = true;      // R reads Cb or B reads Cr (not for a matrix of the standard's form)

    bool prepare(YCbCrMatrix matrix, const PictureLook& look)
    {
        if (!std::isfinite(look.brightness) || !std::isfinite(look.contrast) || !std::isfinite(look.exposure))
            return false;
        const double kr = matrix == YCbCrMatrix::BT709    ? 0.2126
                          : matrix == YCbCrMatrix::BT2020 ? 0.2627
                                                          : 0.299;
        const double kb = matrix == YCbCrMatrix::BT709 ? 0.0722 : matrix == YCbCrMatrix::BT2020 ? 0.0593 : 0.114;
        const double kg = 1 - kr - kb, ys = 255.0 / 219, cs = 255.0 / 224;
        const double m[3][3] = {{ys, 0, cs * 2 * (1 - kr)},
                                {ys, -cs * 2 * (1 - kb) * kb / kg, -cs * 2 * (1 - kr) * kr / kg},
                                {ys, cs * 2 * (1 - kb), 0}};
        // ((rgb + brightness − ½) × contrast + ½) × 2^exposure, on 0 to 1.
        const double e = std::exp2(double(look.exposure)), gain = e * look.contrast;
        const double shift = 255 * e * (double(look.contrast) * (double(look.brightness) - 0.5) + 0.5);
        if (!std::isfinite(gain) || !std::isfinite(shift)) return false;
        for (bits = 5; bits >= 0; --bits) {
            const double unit = std::ldexp(1.0, bits);
            bool fits = std::fabs(shift) * unit + unit < 32000;
            for (int c = 0; c < 3 && fits; ++c) {
                double reach = std::fabs(shift) + 1;
                for (int k = 0; k < 3; ++k) {
                    const double q = m[c][k] * gain * std::ldexp(1.0, 8 + bits);
                    fits = fits && std::fabs(q) < 32767;
                    reach += std::fabs(m[c][k] * gain) * (k ? 128 : 239);
                }
                fits = fits && reach * unit < 32000;
            }
            if (!fits) continue;
            for (int c = 0; c < 3; ++c) {
                for (int k = 0; k < 3; ++k)
                    coefficient[c][k] = int16_t(std::lround(m[c][k] * gain * std::ldexp(1.0, 8 + bits)));
                offset[c] = int16_t(std::lround(shift * unit) + (bits ? 1 << (bits - 1) : 0));
            }
            chromaCrossing = coefficient[0][1] != 0 || coefficient[2][2] != 0;
            return true;
        }
        return false;
    }

    // The rounding high multiply of the vector path.
    static int times(int sample, int q) { return (sample * 128 * q + (1 << 14)) >> 15; }

    void pixel(int y, int cb, int cr, uint8_t* out) const
    {
        const int s[3] = {y - 16, cb - 128, cr - 128};
        for (int c = 0; c < 3; ++c) {
            int sum = offset[c];
            for (int k = 0; k < 3; ++k) sum += times(s[k], coefficient[c][k]);
            out[2 - c] = uint8_t(std::clamp(sum >> bits, 0, 255));
        }
        out[3] = 255;
    }
};
}  // namespace

#if OV_PLANE_SCALER_SSSE3
// Sixteen pixels of a row: `y` 16 luma samples, `cb` and `cr` 8 chroma samples each; `out` 64 bytes.
template <bool kCrossing>
__attribute__((target("ssse3"))) static inline void convertSixteen(const ColourMap& map, const __m128i (&q)[3][3],
                                                                   const __m128i (&offset)[3], const uint8_t* y,
                                                                   const uint8_t* cb, const uint8_t* cr, uint8_t* out)
{
    const __m128i zero = _mm_setzero_si128(), alpha = _mm_set1_epi8(-1);
    const __m128i ys = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y));
    const __m128i lumaBias = _mm_set1_epi16(16 << 7), chromaBias = _mm_set1_epi16(128 << 7);
    __m128i s[2][3];
    s[0][0] = _mm_sub_epi16(_mm_slli_epi16(_mm_unpacklo_epi8(ys, zero), 7), lumaBias);
    s[1][0] = _mm_sub_epi16(_mm_slli_epi16(_mm_unpackhi_epi8(ys, zero), 7), lumaBias);
    const __m128i b16 = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cb)), zero);
    const __m128i r16 = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cr)), zero);
    s[0][1] = _mm_sub_epi16(_mm_slli_epi16(_mm_unpacklo_epi16(b16, b16), 7), chromaBias);
    s[1][1] = _mm_sub_epi16(_mm_slli_epi16(_mm_unpackhi_epi16(b16, b16), 7), chromaBias);
    s[0][2] = _mm_sub_epi16(_mm_slli_epi16(_mm_unpacklo_epi16(r16, r16), 7), chromaBias);
    s[1][2] = _mm_sub_epi16(_mm_slli_epi16(_mm_unpackhi_epi16(r16, r16), 7), chromaBias);
    const __m128i shift = _mm_cvtsi32_si128(map.bits);
    __m128i channel[3];
    for (int c = 0; c < 3; ++c) {
        __m128i half[2];
        for (int h = 0; h < 2; ++h) {
            __m128i sum = _mm_add_epi16(offset[c], _mm_mulhrs_epi16(s[h][0], q[c][0]));
            if (kCrossing || c != 2) sum = _mm_add_epi16(sum, _mm_mulhrs_epi16(s[h][2], q[c][2]));
            if (kCrossing || c != 0) sum = _mm_add_epi16(sum, _mm_mulhrs_epi16(s[h][1], q[c][1]));
            half[h] = _mm_sra_epi16(sum, shift);
        }
        channel[c] = _mm_packus_epi16(half[0], half[1]);
    }
    const __m128i bg0 = _mm_unpacklo_epi8(channel[2], channel[1]), bg1 = _mm_unpackhi_epi8(channel[2], channel[1]);
    const __m128i ra0 = _mm_unpacklo_epi8(channel[0], alpha), ra1 = _mm_unpackhi_epi8(channel[0], alpha);
    __m128i* to = reinterpret_cast<__m128i*>(out);
    _mm_storeu_si128(to, _mm_unpacklo_epi16(bg0, ra0));
    _mm_storeu_si128(to + 1, _mm_unpackhi_epi16(bg0, ra0));
    _mm_storeu_si128(to + 2, _mm_unpacklo_epi16(bg1, ra1));
    _mm_storeu_si128(to + 3, _mm_unpackhi_epi16(bg1, ra1));
}

// The row's whole sixteens; the pixels done.
template <bool kCrossing>
__attribute__((target("ssse3"))) static int convertRowSsse3(const ColourMap& map, const uint8_t* y, const uint8_t* cb,
                                                            const uint8_t* cr, uint8_t* out, int width)
{
    __m128i q[3][3], offset[3];
    for (int c = 0; c < 3; ++c) {
        offset[c] = _mm_set1_epi16(map.offset[c]);
        for (int k = 0; k < 3; ++k) q[c][k] = _mm_set1_epi16(map.coefficient[c][k]);
    }
    const int whole = width & ~15;
    for (int x = 0; x < whole; x += 16)
        convertSixteen<kCrossing>(map, q, offset, y + x, cb + x / 2, cr + x / 2, out + 4 * size_t(x));
    return whole;
}

static bool hasSsse3Converter()
{
    static const bool has = __builtin_cpu_supports("ssse3");
    return has;
}
#endif

// Planes at `out`'s size converted there through the map, every pixel written; chroma read at its own
// resolution, each sample for the two by two pixels it stands for (as the table converters do).
static bool convertSameSize(const Planes420& in, const ColourMap& map, gfx::Bitmap& out)
{
    const int w = out.width(), h = out.height();
    if (w != in.width || h != in.height) return false;
    for (int r = 0; r < h; ++r) {
        const uint8_t* y = in.plane[0] + size_t(in.bytesPerRow[0]) * size_t(r);
        const uint8_t* cb = in.plane[1] + size_t(in.bytesPerRow[1]) * size_t(r / 2);
        const uint8_t* cr = in.plane[2] + size_t(in.bytesPerRow[2]) * size_t(r / 2);
        uint8_t* to = out.mutableBytes() + size_t(out.bytesPerRow()) * size_t(r);
        int x = 0;
#if OV_PLANE_SCALER_SSSE3
        if (hasSsse3Converter())
            x = map.chromaCrossing ? convertRowSsse3<true>(map, y, cb, cr, to, w)
                                   : convertRowSsse3<false>(map, y, cb, cr, to, w);
#endif
        for (; x < w; ++x) map.pixel(y[x], cb[x / 2], cr[x / 2], to + 4 * size_t(x));
    }
    out.markDirty();
    return true;
}

bool PictureLook::isPlain() const { return brightness == 0 && contrast == 1 && exposure == 0 && quarterTurns == 0; }

bool PictureLook::isShownByProcessor(const PixelBuffer& buffer) const
{
    if (isPlain()) return true;
    ColourMap map;
    return buffer.bytesPerSample() == 1 && quarterTurns >= 0 && quarterTurns <= 3 && map.prepare(buffer.matrix(), *this);
}

// The bytes three planes of `w` x `h` take with their rows padded for the converter's wide loads.
static size_t paddedPlanesSize(int w, int h)
{
    const size_t ys = (size_t(w) + kPad + 63) & ~size_t(63), cs = (size_t((w + 1) / 2) + kPad + 63) & ~size_t(63);
    return ys * size_t(h) + 2 * cs * size_t((h + 1) / 2) + kPad;
}

// Three planes of `w` x `h` laid out in `memory` (of paddedPlanesSize(w, h) bytes).
static OwnPlanes420 paddedPlanesIn(uint8_t* memory, int w, int h)
{
    const int cw = (w + 1) / 2, ch = (h + 1) / 2;
    const size_t ys = (size_t(w) + kPad + 63) & ~size_t(63), cs = (size_t(cw) + kPad + 63) & ~size_t(63);
    OwnPlanes420 p;
    p.plane[0] = memory;
    p.plane[1] = p.plane[0] + ys * size_t(h);
    p.plane[2] = p.plane[1] + cs * size_t(ch);
    p.bytesPerRow[0] = int(ys);
    p.bytesPerRow[1] = p.bytesPerRow[2] = int(cs);
    p.width = w;
    p.height = h;
    return p;
}

// Three planes of `w` x `h` in the scaler's memory.
static OwnPlanes420 scaledPlanes(Scaler& scaler, int w, int h)
{
    const size_t need = paddedPlanesSize(w, h);
    if (scaler.scaled.size() < need) scaler.scaled.resize(need);
    return paddedPlanesIn(scaler.scaled.data(), w, h);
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

// The three planes made smaller into `out` (in one way at least) by the plane shrinker, each at its own
// resolution; false (nothing written) where they are not made smaller.
static bool scalePlanesDown(Scaler& scaler, const Planes420& in, const OwnPlanes420& out)
{
    const int sw = in.width, sh = in.height, dw = out.width, dh = out.height;
    if (dw >= sw && dh >= sh) return false;
    const int scw = (sw + 1) / 2, sch = (sh + 1) / 2, dcw = (dw + 1) / 2, dch = (dh + 1) / 2;
    if (!scaler.lumaShrinker.prepare(sw, sh, dw, dh) ||
        !scaler.chromaShrinker.prepare(scw, sch, dcw, dch, double(sw) / dw, double(sh) / dh))
        return false;
    for (int p = 0; p < 3; ++p)
        (p ? scaler.chromaShrinker : scaler.lumaShrinker)
            .shrink(in.plane[p], size_t(in.bytesPerRow[p]), out.plane[p], size_t(out.bytesPerRow[p]));
    return true;
}

// Three planes scaled to `out`'s size (turned, its sides the other way round), unless they have it, turned
// and converted there: made smaller by the plane shrinker, made larger by libyuv's bilinear scaler, turned
// once they have their size (the fewest samples to move), converted with the look's adjustments. False for a
// look the converter cannot take.
static bool convertPlanesInto(Scaler& scaler, const Planes420& in, YCbCrMatrix matrix, const PictureLook& look,
                              gfx::Bitmap& out)
{
    ColourMap map;
    const int turns = look.quarterTurns;
    if (turns < 0 || turns > 3 || !map.prepare(matrix, look)) return false;
    const bool across = turns % 2 != 0;
    const int uw = across ? out.height() : out.width(), uh = across ? out.width() : out.height();
    Planes420 upright = in;
    if (uw != in.width || uh != in.height) {
        const OwnPlanes420 own = scaledPlanes(scaler, uw, uh);
        if (!scalePlanesDown(scaler, in, own) &&
            libyuv::I420Scale(in.plane[0], in.bytesPerRow[0], in.plane[1], in.bytesPerRow[1], in.plane[2],
                              in.bytesPerRow[2], in.width, in.height, own.plane[0], own.bytesPerRow[0],
                              own.plane[1], own.bytesPerRow[1], own.plane[2], own.bytesPerRow[2], own.width,
                              own.height, libyuv::kFilterBilinear) != 0)
            return false;
        upright = own.planes();
    }
    if (turns == 0) return convertSameSize(upright, map, out);
    const size_t need = paddedPlanesSize(out.width(), out.height());
    if (scaler.turned.size() < need) scaler.turned.resize(need);
    const OwnPlanes420 turned = paddedPlanesIn(scaler.turned.data(), out.width(), out.height());
    const libyuv::RotationMode mode = turns == 1 ? libyuv::kRotate90 : turns == 2 ? libyuv::kRotate180 : libyuv::kRotate270;
    if (libyuv::I420Rotate(upright.plane[0], upright.bytesPerRow[0], upright.plane[1], upright.bytesPerRow[1],
                           upright.plane[2], upright.bytesPerRow[2], turned.plane[0], turned.bytesPerRow[0],
                           turned.plane[1], turned.bytesPerRow[1], turned.plane[2], turned.bytesPerRow[2], uw, uh,
                           mode) != 0)
        return false;
    return convertSameSize(turned.planes(), map, out);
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
    return convertNV12Into(planes, matrix, PictureLook{}, out);
}

bool convertNV12Into(const NV12Planes& planes, YCbCrMatrix matrix, const PictureLook& look, gfx::Bitmap& out)
{
    if (!planes.isValid() || out.width() <= 0 || out.height() <= 0) return false;
    thread_local Scaler scaler;
    if (planes.bytesPerSample != 1 || planes.lumaBytesPerRow > INT_MAX || planes.chromaBytesPerRow > INT_MAX)
        return look.isPlain() && scaleNV12Into(planes, matrix, out, kShownPictureFlags, scaler);
    // Chroma is parted into its two planes at its own size (a quarter of the luma's bytes), where libyuv's
    // plane scaler (more exact than its scaler of interleaved pairs) takes the three planes as the decoder's.
    const int w = planes.width, h = planes.height;
    OwnPlanes420 parted = partedPlanes(scaler, w, h);
    libyuv::SplitUVPlane(planes.chroma, int(planes.chromaBytesPerRow), parted.plane[1], parted.bytesPerRow[1],
                         parted.plane[2], parted.bytesPerRow[2], (w + 1) / 2, (h + 1) / 2);
    parted.plane[0] = const_cast<uint8_t*>(planes.luma);
    parted.bytesPerRow[0] = int(planes.lumaBytesPerRow);
    return convertPlanesInto(scaler, parted.planes(), matrix, look, out);
}

bool convertPlanarInto(const PlanarPicture& picture, int width, int height, YCbCrMatrix matrix, gfx::Bitmap& out)
{
    return convertPlanarInto(picture, width, height, matrix, PictureLook{}, out);
}

bool convertPlanarInto(const PlanarPicture& picture, int width, int height, YCbCrMatrix matrix,
                       const PictureLook& look, gfx::Bitmap& out)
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
    return convertPlanesInto(scaler, source, matrix, look, out);
}

bool convertPixelBufferInto(PixelBuffer& buffer, gfx::Bitmap& out)
{
    return convertPixelBufferInto(buffer, PictureLook{}, out);
}

bool convertPixelBufferInto(PixelBuffer& buffer, const PictureLook& look, gfx::Bitmap& out)
{
    if (buffer.bytesPerSample() == 1)
        if (const PlanarPicture* picture = buffer.planarPicture())
            return convertPlanarInto(*picture, buffer.width(), buffer.height(), buffer.matrix(), look, out);
    buffer.lockReadOnly();
    const bool ok = convertNV12Into(planesOf(buffer), buffer.matrix(), look, out);
    buffer.unlock();
    return ok;
}

// Two-byte planes made smaller in one libswscale pass with its bilinear filter (widened with the reduction).
static PixelBufferPtr shrunkDeepBuffer(PixelBuffer& buffer, int width, int height)
{
    thread_local std::shared_ptr<PixelBufferPool> pool;
    thread_local Converter converter;
    if (!pool || pool->width() != width || pool->height() != height || pool->bytesPerSample() != 2)
        pool = PixelBufferPool::make(width, height, 2);
    PixelBufferPtr out = pool->createPixelBuffer();
    if (!out) return nullptr;
    const NV12Planes in = planesOf(buffer);
    if (!in.isValid() || in.lumaBytesPerRow > INT_MAX || in.chromaBytesPerRow > INT_MAX) return nullptr;
    sendMediaLibraryMessagesToLog();
    SwsContext* ctx = sws_getCachedContext(converter.ctx, in.width, in.height, AV_PIX_FMT_P016LE, width, height,
                                           AV_PIX_FMT_P016LE, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!ctx) return nullptr;
    converter.ctx = ctx;
    const uint8_t* src[4] = {in.luma, in.chroma, nullptr, nullptr};
    const int srcStride[4] = {int(in.lumaBytesPerRow), int(in.chromaBytesPerRow), 0, 0};
    uint8_t* dst[4] = {out->mutablePlane(0), out->mutablePlane(1), nullptr, nullptr};
    const int dstStride[4] = {int(out->bytesPerRowOfPlane(0)), int(out->bytesPerRowOfPlane(1)), 0, 0};
    if (sws_scale(ctx, src, srcStride, 0, in.height, dst, dstStride) != height) return nullptr;
    return out;
}

PixelBufferPtr shrunkPixelBuffer(const PixelBufferPtr& buffer, int width, int height)
{
    if (!buffer || width <= 0 || height <= 0 || width > buffer->width() || height > buffer->height()) return nullptr;
    if (width == buffer->width() && height == buffer->height()) return buffer;
    PixelBufferPtr out;
    if (buffer->bytesPerSample() == 2) {
        buffer->lockReadOnly();
        out = shrunkDeepBuffer(*buffer, width, height);
        buffer->unlock();
    } else {
        thread_local Scaler scaler;
        // The result's three planes in memory of its own, padded as a decoder pads its rows.
        auto storage = std::make_shared<std::vector<uint8_t>>(paddedPlanesSize(width, height));
        const OwnPlanes420 own = paddedPlanesIn(storage->data(), width, height);
        bool shrunk = false;
        if (const PlanarPicture* picture = buffer->planarPicture()) {
            Planes420 in;
            for (int p = 0; p < 3; ++p) {
                in.plane[p] = picture->planes[p];
                in.bytesPerRow[p] = int(std::min(picture->bytesPerRow[p], size_t(INT_MAX)));
            }
            in.width = buffer->width();
            in.height = buffer->height();
            shrunk = scalePlanesDown(scaler, in, own);
        } else {
            buffer->lockReadOnly();
            const NV12Planes planes = planesOf(*buffer);
            if (planes.isValid() && planes.lumaBytesPerRow <= INT_MAX && planes.chromaBytesPerRow <= INT_MAX) {
                OwnPlanes420 parted = partedPlanes(scaler, planes.width, planes.height);
                libyuv::SplitUVPlane(planes.chroma, int(planes.chromaBytesPerRow), parted.plane[1],
                                     parted.bytesPerRow[1], parted.plane[2], parted.bytesPerRow[2],
                                     (planes.width + 1) / 2, (planes.height + 1) / 2);
                parted.plane[0] = const_cast<uint8_t*>(planes.luma);
                parted.bytesPerRow[0] = int(planes.lumaBytesPerRow);
                shrunk = scalePlanesDown(scaler, parted.planes(), own);
            }
            buffer->unlock();
        }
        if (!shrunk) return nullptr;
        PlanarPicture picture;
        for (int p = 0; p < 3; ++p) {
            picture.planes[p] = own.plane[p];
            picture.bytesPerRow[p] = size_t(own.bytesPerRow[p]);
        }
        picture.owner = storage;
        out = PixelBuffer::withPlanarPicture(width, height, std::move(picture));
    }
    if (!out) return nullptr;
    out->setMatrix(buffer->matrix());
    out->setTransferFunction(buffer->transferFunction());
    out->setColorPrimaries(buffer->colorPrimaries());
    out->setPeakLuminance(buffer->peakLuminance());
    return out;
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
