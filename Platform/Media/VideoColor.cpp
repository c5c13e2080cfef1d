/*
 * Turns planar YCbCr pixels into BGRA bytes on the CPU, through lookup tables of the transfer
 * curves. displayMappingFor reads the buffer's tags into a DisplayMapping, and mappedBitmapOfNV12
 * splits the picture into bands of rows and has mapRows fill each one. Within a band every pixel
 * goes through the YCbCr matrix, the decode table, the optional primaries matrix, the tone curve
 * and the encode table, in that order, because the middle steps hold only on linear light. The
 * tables are function statics shared by the bands and are only read once built.
 */
#include "Platform/Media/VideoColor.h"

#include "Platform/Foundation/Processors.h"
#include "Platform/Media/VideoPicture.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <system_error>
#include <thread>
#include <vector>

namespace av {

namespace {

// Luma weights of red and blue.
struct Weights {
    double kr, kb;
};

// A matrix other than BT.709 or BT.2020 falls to the BT.601 weights.
Weights weightsOf(YCbCrMatrix m)
{
    switch (m) {
    case YCbCrMatrix::BT709: return {0.2126, 0.0722};
    case YCbCrMatrix::BT2020: return {0.2627, 0.0593};
    default: return {0.299, 0.114};
    }
}

// PQ constants (SMPTE ST 2084).
constexpr double kPqM1 = 2610.0 / 16384, kPqM2 = 2523.0 / 4096 * 128, kPqC1 = 3424.0 / 4096,
                 kPqC2 = 2413.0 / 4096 * 32, kPqC3 = 2392.0 / 4096 * 32;
// HLG constants (BT.2100).
constexpr double kHlgA = 0.17883277, kHlgB = 1 - 4 * kHlgA;
// This value makes the two HLG branches meet: at a code of 0.5 the square gives 0.25 / 3 = 1/12,
// and the exponential gives (0.7153 + 0.2847) / 12, the same.
const double kHlgC = 0.5 - kHlgA * std::log(4 * kHlgA);

// A curve sampled on 0..1 and read with linear interpolation.
class Table {
public:
    template <class F>
    Table(size_t steps, F f) : steps_(float(steps)), values_(steps + 2)
    {
        for (size_t i = 0; i <= steps; ++i) values_[i] = f(float(double(i) / double(steps)));
        // An input of exactly 1 lands on index `steps`, and the interpolation then also reads the
        // entry after it, so the last value is stored twice.
        values_[steps + 1] = values_[steps];
    }
    float operator()(float x) const
    {
        x = std::clamp(x, 0.0f, 1.0f) * steps_;
        const size_t i = size_t(x);
        const float t = x - float(i);
        return values_[i] + (values_[i + 1] - values_[i]) * t;
    }

private:
    float steps_;
    std::vector<float> values_;
};

// The first call builds all three tables, whichever curve is asked for. PQ entries run up to 100
// (display white is 1), while the HLG and standard-range entries stay within 0..1, so HLG light
// still has to be multiplied by the signal's peak.
const Table& decodeTable(TransferFunction t)
{
    static const Table pq(4096, linearOfPQ), sdr(4096, displayLightOfCoded);
    static const Table hlg(4096, [](float e) { return float(std::pow(double(sceneLinearOfHLG(e)), kHlgSystemGamma)); });
    return t == TransferFunction::PQ ? pq : t == TransferFunction::HLG ? hlg : sdr;
}

// The display coding read at the square root of the light: the curve's steep start spreads over the table.
const Table& encodeTable()
{
    static const Table table(8192, [](float root) { return codedOfDisplayLight(root * root); });
    return table;
}

uint8_t toByte(float v) { return uint8_t(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); }

}  // namespace

std::array<float, 9> videoRangeMatrix(YCbCrMatrix matrix)
{
    const auto [kr, kb] = weightsOf(matrix);
    // The scales stretch video range to full range: 219 luma steps become 0..1 and 224 chroma
    // steps become -0.5..0.5. Green's weights come from solving Y' = kr R' + kg G' + kb B' for G',
    // hence the divisions by kg below.
    const double kg = 1 - kr - kb, ys = 255.0 / 219, cs = 255.0 / 224;
    const double crR = 2 * (1 - kr), cbB = 2 * (1 - kb);
    return {float(ys), float(ys), float(ys),                                  // Y'
            0.0f, float(-cbB * kb / kg * cs), float(cbB * cs),                // Cb
            float(crR * cs), float(-crR * kr / kg * cs), 0.0f};               // Cr
}

const std::array<float, 9>& bt2020ToBT709Primaries()
{
    static const std::array<float, 9> m = {1.660491f,  -0.587641f, -0.072850f,  //
                                           -0.124551f, 1.132900f,  -0.008349f,  //
                                           -0.018151f, -0.100579f, 1.118730f};
    return m;
}

DisplayMapping displayMappingFor(const PixelBuffer& buffer)
{
    DisplayMapping m;
    m.transfer = buffer.transferFunction();
    m.wideGamut = buffer.colorPrimaries() == ColorPrimaries::BT2020;
    if (m.transfer != TransferFunction::SDR) {
        const double peak = buffer.peakLuminance() > 0 ? buffer.peakLuminance() : kDefaultHdrPeakLuminance;
        // A peak below the display's white is raised to it, so signalPeak is at least 1: 1000
        // cd/m² gives 10, and 50 gives 1, which turns the tone curve off.
        m.signalPeak = float(std::max(peak, kDisplayWhiteLuminance) / kDisplayWhiteLuminance);
    }
    return m;
}

float linearOfPQ(float coded)
{
    const double p = std::pow(std::clamp(double(coded), 0.0, 1.0), 1 / kPqM2);
    // The max keeps the base from going negative for codes near 0, where pow would return NaN. The
    // divisor stays positive because p is at most 1 and kPqC2 is greater than kPqC3.
    const double y = std::pow(std::max(p - kPqC1, 0.0) / (kPqC2 - kPqC3 * p), 1 / kPqM1);
    return float(y * 10000 / kDisplayWhiteLuminance);
}

float sceneLinearOfHLG(float coded)
{
    const double e = std::clamp(double(coded), 0.0, 1.0);
    return float(e <= 0.5 ? e * e / 3 : (std::exp((e - kHlgC) / kHlgA) + kHlgB) / 12);
}

float displayLightOfCoded(float coded) { return float(std::pow(std::clamp(double(coded), 0.0, 1.0), 2.4)); }

float codedOfDisplayLight(float light) { return float(std::pow(std::clamp(double(light), 0.0, 1.0), 1 / 2.4)); }

float toneMapped(float light, float peak)
{
    const float j = kToneMapKnee;
    if (light <= j || peak <= 1) return light;
    const float a = -j * j * (peak - 1) / (j * j - 2 * j + peak);
    const float b = (j * j - 2 * j * peak + peak) / std::max(peak - 1, 1e-6f);
    return (b * b + 2 * b * j + j * j) / (b - a) * (light + a) / (light + b);
}

namespace {

// A sample of a plane's row, as a fraction of the 8-bit code range (a two-byte sample is the 8-bit code × 256
// with the finer bits below).
float sampleAt(const uint8_t* row, size_t i, uint8_t) { return float(row[i]) / 255.0f; }
float sampleAt(const uint8_t* row, size_t i, uint16_t)
{
    // The low byte comes first. Dividing by 255 × 256 puts both sample widths on one scale: 0x8000
    // gives 128/255, just as the byte 128 does.
    return float(unsigned(row[2 * i]) | unsigned(row[2 * i + 1]) << 8) * (1.0f / (255.0f * 256.0f));
}

// Rows [from, to) of the picture into the bitmap's bytes; Sample says how wide the planes' samples are.
template <class Sample>
void mapRowsOf(const NV12Planes& planes, YCbCrMatrix matrix, const DisplayMapping& mapping, uint8_t* bytes,
               size_t bytesPerRow, int from, int to)
{
    const auto m = videoRangeMatrix(matrix);
    const Table& decode = decodeTable(mapping.transfer);
    const Table& encode = encodeTable();
    const auto& g = bt2020ToBT709Primaries();
    const bool hlg = mapping.transfer == TransferFunction::HLG, hdr = mapping.transfer != TransferFunction::SDR;
    const float peak = mapping.signalPeak;
    for (int row = from; row < to; ++row) {
        const uint8_t* yr = planes.luma + planes.lumaBytesPerRow * size_t(row);
        const uint8_t* cr = planes.chroma + planes.chromaBytesPerRow * size_t(row / 2);
        uint8_t* out = bytes + size_t(row) * bytesPerRow;
        for (int x = 0; x < planes.width; ++x, out += 4) {
            // Cb and Cr alternate in the chroma row, so clearing x's low bit finds the pair shared
            // by two pixels: x = 4 and x = 5 both read samples 4 and 5.
            const float cb = sampleAt(cr, size_t(x & ~1), Sample{}) - 128.0f / 255.0f;
            const float crv = sampleAt(cr, size_t(x & ~1) + 1, Sample{}) - 128.0f / 255.0f;
            const float y = sampleAt(yr, size_t(x), Sample{}) - 16.0f / 255.0f;
            // The table clamps its input, so R'G'B' values that the matrix pushes outside 0..1 are
            // clipped here, before any linear step.
            float r = decode(m[0] * y + m[6] * crv);
            float gr = decode(m[1] * y + m[4] * cb + m[7] * crv);
            float b = decode(m[2] * y + m[5] * cb);
            // This brings HLG to the unit the tone curve expects, display white = 1; the PQ table
            // already delivers it.
            if (hlg) {
                r *= peak;
                gr *= peak;
                b *= peak;
            }
            if (mapping.wideGamut) {
                const float r2 = g[0] * r + g[1] * gr + g[2] * b;
                const float g2 = g[3] * r + g[4] * gr + g[5] * b;
                const float b2 = g[6] * r + g[7] * gr + g[8] * b;
                r = r2;
                gr = g2;
                b = b2;
            }
            if (hdr) {
                // The small floor avoids a division by zero on black pixels. It comes after the
                // primaries matrix, since that can change which component is brightest.
                const float signal = std::max({r, gr, b, 1e-6f});
                const float scale = toneMapped(signal, peak) / signal;
                r *= scale;
                gr *= scale;
                b *= scale;
            }
            // The encode table is indexed by the square root of light, so the root must be taken
            // here. Negative components left by the primaries matrix are cut to 0 first, as their
            // root would be NaN.
            out[0] = toByte(encode(std::sqrt(std::max(b, 0.0f))));
            out[1] = toByte(encode(std::sqrt(std::max(gr, 0.0f))));
            out[2] = toByte(encode(std::sqrt(std::max(r, 0.0f))));
            out[3] = 255;
        }
    }
}

void mapRows(const NV12Planes& planes, YCbCrMatrix matrix, const DisplayMapping& mapping, uint8_t* bytes,
             size_t bytesPerRow, int from, int to)
{
    if (planes.bytesPerSample == 2)
        mapRowsOf<uint16_t>(planes, matrix, mapping, bytes, bytesPerRow, from, to);
    else
        mapRowsOf<uint8_t>(planes, matrix, mapping, bytes, bytesPerRow, from, to);
}

}  // namespace

std::shared_ptr<gfx::Bitmap> mappedBitmapOfNV12(const NV12Planes& planes, YCbCrMatrix matrix,
                                                const DisplayMapping& mapping)
{
    if (!planes.isValid()) return nullptr;
    auto bitmap = gfx::Bitmap::create(planes.width, planes.height, true);
    if (!bitmap) return nullptr;
    // The tables are made once, before any band reads them.
    decodeTable(mapping.transfer);
    encodeTable();
    uint8_t* bytes = bitmap->mutableBytes();
    const size_t stride = size_t(bitmap->bytesPerRow());
    // Large pictures in bands of whole row pairs (a chroma row serves two), on a few threads.
    const int bands = planes.width * planes.height >= 640 * 360
                          ? std::clamp(int(fnd::processorCount()), 1, 4)
                          : 1;
    // The band height is rounded up to an even number so that no two bands share a chroma row: 362
    // rows in 4 bands give 91, then 92, and the last band gets the remaining 86. Rounding up can
    // leave later bands without rows, which the loop skips.
    const int rowsPerBand = ((planes.height + bands - 1) / bands + 1) & ~1;
    std::vector<std::thread> threads;
    for (int b = 1; b < bands; ++b) {
        const int from = std::min(planes.height, b * rowsPerBand), to = std::min(planes.height, (b + 1) * rowsPerBand);
        if (from >= to) continue;
        try {
            // The bands write disjoint rows, so they need no lock. `planes` and `mapping` go by
            // reference, which holds only because the threads are joined before this function
            // returns.
            threads.emplace_back(mapRows, std::cref(planes), matrix, std::cref(mapping), bytes, stride, from, to);
        } catch (const std::system_error&) {
            mapRows(planes, matrix, mapping, bytes, stride, from, to);  // no thread to spare: this one does it
        }
    }
    // The calling thread takes the first band itself, so a picture with a single band starts no
    // thread.
    mapRows(planes, matrix, mapping, bytes, stride, 0, std::min(planes.height, rowsPerBand));
    // The bitmap is complete only after these joins, so it is marked dirty and handed out after
    // them.
    for (auto& t : threads) t.join();
    bitmap->markDirty();
    return bitmap;
}

}  // namespace av
