#pragma once
// Colour bars coded the ways real files code them (BT.2020 standard range, PQ, HLG, full range), each made by
// the ffmpeg tool, with the picture the tool's own conversion (zscale, and tonemap for high dynamic range)
// gives for a display of standard range with BT.709 primaries: what the outputs must show.

#include "Platform/Graphics/Image.h"
#include "Tests/Platform/Media/MediaTestSupport.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

namespace media_test {

constexpr int kBarsWidth = 320, kBarsHeight = 180;

struct ColourBarCase {
    const char* name;
    std::string makeArgs;   // between the tool's input options and the output file
    std::string reference;  // the tool's filter chain from the decoded file to the display's R'G'B'
    // The mean and largest difference allowed, in code values. The outputs convert 10-bit sources from all
    // their bits, as the tool does, so high dynamic range is held to what standard range is.
    double meanTolerance = 2.5;
    int largestTolerance = 8;
};

// What a picture carried in 8 bits reaches instead (a GPU without 16-bit textures): near PQ's top one 8-bit step
// of luma or chroma is several per cent of light.
constexpr double kEightBitHdrMeanTolerance = 3.5;
constexpr int kEightBitHdrLargestTolerance = 20;

// The HDR cases keep white at 1000 cd/m² (the assumed peak of a file that states none), or state 4000 cd/m²
// as their content's light level.
inline std::vector<ColourBarCase> colourBarCases()
{
    const std::string bars = "-f lavfi -i smptebars=size=320x180:rate=25 -t 0.4 ";
    const std::string hevc = " -c:v libx265 -preset ultrafast -x265-params log-level=error";
    // Standard-range white becomes the given light (npl) in the HDR file.
    const std::string toHdr = "zscale=tin=bt709:min=bt709:pin=bt709:rin=tv:p=bt2020:m=bt2020nc:";
    const std::string toneMapTo = "zscale=t=linear:npl=100,format=gbrpf32le,zscale=p=bt709,"
                                  "tonemap=tonemap=mobius:desat=0:peak=";
    const std::string toDisplay = ",zscale=t=bt709:m=bt709:r=tv,format=gbrp";
    return {
        {"bt2020_sdr",
         bars + "-vf \"zscale=tin=bt709:min=bt709:pin=bt709:rin=tv:p=bt2020:t=bt2020-10:m=bt2020nc,"
                "format=yuv420p10le\"" + hevc + " -color_primaries bt2020 -color_trc bt2020-10 -colorspace bt2020nc",
         "zscale=t=linear:npl=100,format=gbrpf32le,zscale=p=bt709" + toDisplay},
        {"pq_1000",
         bars + "-vf \"" + toHdr + "t=smpte2084:npl=1000,format=yuv420p10le\"" + hevc +
             " -color_primaries bt2020 -color_trc smpte2084 -colorspace bt2020nc",
         toneMapTo + "10" + toDisplay},
        {"pq_4000_stated",
         bars + "-vf \"" + toHdr + "t=smpte2084:npl=4000,format=yuv420p10le\"" + hevc +
             ":hdr10=1:max-cll=4000,400 -color_primaries bt2020 -color_trc smpte2084 -colorspace bt2020nc",
         toneMapTo + "40" + toDisplay},
        {"hlg",
         bars + "-vf \"" + toHdr + "t=arib-std-b67:npl=1000,format=yuv420p10le\"" + hevc + " -color_primaries bt2020 -color_trc arib-std-b67 -colorspace bt2020nc",
         toneMapTo + "10" + toDisplay},
        {"bt709_full_range",
         bars + "-vf \"scale=in_color_matrix=bt709:out_color_matrix=bt709:in_range=tv:out_range=pc,format=yuvj420p\" "
                "-c:v libx264 "
                "-preset ultrafast -color_range pc -colorspace bt709 -color_primaries bt709 -color_trc bt709",
         "zscale,format=gbrp"},
    };
}

// The case's file (made once per process), empty when the tool fails.
inline std::string colourBarFile(const ColourBarCase& c)
{
    const std::string name = std::string("bars_") + c.name + (c.makeArgs.find("libx265") != std::string::npos ? ".mp4" : ".mkv");
    const std::string path = madeMediaFolder() + "/" + name;
    if (std::ifstream(path).good()) return path;
    return makeWithFfmpeg(name, c.makeArgs);
}

// The first picture as the tool shows it: R, G, B bytes, kBarsWidth × kBarsHeight; empty on failure.
inline std::vector<uint8_t> colourBarReference(const std::string& file, const ColourBarCase& c)
{
    const std::string out = file + ".reference.rgb";
    const std::string command = "ffmpeg -nostdin -v error -y -i '" + file + "' -frames:v 1 -vf \"" + c.reference +
                                "\" -f rawvideo -pix_fmt rgb24 '" + out + "'";
    if (std::system(command.c_str()) != 0) return {};
    std::ifstream in(out, std::ios::binary);
    std::vector<uint8_t> rgb((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (rgb.size() != size_t(kBarsWidth) * kBarsHeight * 3) return {};
    return rgb;
}

// A difference of no more than this much light (of the display's white) is none: the outputs show pictures in
// 8 bits, where a colour outside BT.709 gives a component near 0 whose code moves steeply with the light.
constexpr double kLightTolerance = 0.02;

struct ColourDifference {
    double mean = 0;  // over the points and channels
    int largest = 0;  // in code values, where it is also more than kLightTolerance in light
    int points = 0;
    std::string worst;  // where the largest difference is: the point, drawn and reference R, G, B
};

// A drawn picture (B, G, R, A, any size: it is compared where it maps onto the reference) against the
// reference, at the points inside a bar: where the reference is even over the 9 × 9 pixels round (edges are
// left out, where the outputs' chroma filtering differs from the tool's).
inline ColourDifference compareWithColourBars(const gfx::Bitmap& drawn, const std::vector<uint8_t>& rgb)
{
    ColourDifference d;
    const int w = kBarsWidth, h = kBarsHeight;
    auto at = [&](int x, int y, int c) { return int(rgb[(size_t(y) * w + size_t(x)) * 3 + size_t(c)]); };
    double sum = 0;
    for (int y = 4; y < h - 4; y += 3)
        for (int x = 4; x < w - 4; x += 3) {
            bool even = true;
            for (int dy = -4; dy <= 4 && even; ++dy)
                for (int dx = -4; dx <= 4 && even; ++dx)
                    for (int c = 0; c < 3; ++c)
                        if (std::abs(at(x + dx, y + dy, c) - at(x, y, c)) > 1) even = false;
            if (!even) continue;
            const int gx = std::min(drawn.width() - 1, int((x + 0.5) * drawn.width() / w));
            const int gy = std::min(drawn.height() - 1, int((y + 0.5) * drawn.height() / h));
            const uint8_t* p = drawn.bytes() + size_t(gy) * size_t(drawn.bytesPerRow()) + size_t(gx) * 4;
            for (int c = 0; c < 3; ++c) {
                const int diff = std::abs(int(p[2 - c]) - at(x, y, c));
                sum += diff;
                // Near black a code value is little light: there the difference counts by the light.
                auto light = [](int code) { return std::pow(code / 255.0, 2.4); };
                if (std::abs(light(p[2 - c]) - light(at(x, y, c))) <= kLightTolerance) continue;
                if (diff > d.largest) {
                    d.largest = diff;
                    d.worst = "at " + std::to_string(x) + "," + std::to_string(y) + " drawn " + std::to_string(p[2]) +
                              " " + std::to_string(p[1]) + " " + std::to_string(p[0]) + " reference " +
                              std::to_string(at(x, y, 0)) + " " + std::to_string(at(x, y, 1)) + " " +
                              std::to_string(at(x, y, 2));
                }
            }
            ++d.points;
        }
    d.mean = d.points ? sum / (3.0 * d.points) : 0;
    return d;
}

inline void PrintTo(const ColourBarCase& c, std::ostream* os) { *os << c.name; }

}  // namespace media_test
