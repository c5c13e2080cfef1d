#pragma once
// A pixel-sharp test picture and the ffmpeg tool's filtering scale of it, to judge a picture shown smaller:
// four fields of the picture (1-pixel vertical lines, 1-pixel horizontal lines, a 1-pixel checkerboard, and
// the tool's own test picture made at the field's size, whose digits and edges are a pixel sharp). Scaled
// down, a line field holds no detail the smaller picture can show: a filter that averages what each pixel
// covers shows it as an even grey, one that reads a few samples about each pixel's centre as moire. Judged by
// the spread (largest less smallest level) of the luma inside each field the reference shows even, and by the
// luma's PSNR against the reference. The luma is taken back from R', G' and B' with the BT.709 weights, so a
// different but sound reading of chroma at colour edges does not count.

#include "Platform/Media/PixelBuffer.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace testing_support {

// Three 4:2:0 planes one after the other (the tool's yuv420p), video range.
struct SharpPicture {
    int width = 0, height = 0;
    std::vector<uint8_t> yuv420p;
    std::string path;  // the planes as a file, for the tool
};

inline std::string sharpTempPath(const std::string& name) { return ::testing::TempDir() + "/sharp-picture-" + name; }

inline std::vector<uint8_t> sharpReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The four fields at `width` x `height` (even sides); false when the tool cannot make its test picture.
inline bool makeSharpPicture(int width, int height, SharpPicture& out)
{
    const int hw = width / 2, hh = height / 2, cw = width / 2, ch = height / 2;
    const std::string src = sharpTempPath("testsrc-" + std::to_string(hw) + "x" + std::to_string(hh) + ".yuv");
    const std::string make = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=s=" + std::to_string(hw) + "x" +
                             std::to_string(hh) + " -frames:v 1 -pix_fmt yuv420p -f rawvideo '" + src + "'";
    if (std::system(make.c_str()) != 0) return false;
    const std::vector<uint8_t> testsrc = sharpReadAll(src);
    std::remove(src.c_str());
    const int thw = hw, thh = hh, tcw = (hw + 1) / 2, tch = (hh + 1) / 2;
    if (testsrc.size() != size_t(thw) * size_t(thh) + 2 * size_t(tcw) * size_t(tch)) return false;
    out.width = width;
    out.height = height;
    out.yuv420p.assign(size_t(width) * size_t(height) + 2 * size_t(cw) * size_t(ch), 128);
    uint8_t* y = out.yuv420p.data();
    for (int r = 0; r < height; ++r)
        for (int x = 0; x < width; ++x) {
            const bool right = x >= hw, bottom = r >= hh;
            uint8_t v;
            if (right && bottom)
                v = testsrc[size_t(r - hh) * size_t(thw) + size_t(x - hw)];
            else if (bottom)
                v = (x + r) % 2 ? 235 : 16;  // checkerboard
            else if (right)
                v = r % 2 ? 235 : 16;  // horizontal lines
            else
                v = x % 2 ? 235 : 16;  // vertical lines
            y[size_t(r) * size_t(width) + size_t(x)] = v;
        }
    for (int p = 0; p < 2; ++p) {
        uint8_t* c = y + size_t(width) * size_t(height) + size_t(p) * size_t(cw) * size_t(ch);
        const uint8_t* t = testsrc.data() + size_t(thw) * size_t(thh) + size_t(p) * size_t(tcw) * size_t(tch);
        for (int r = ch / 2; r < ch; ++r)
            for (int x = cw / 2; x < cw && x - cw / 2 < tcw && r - ch / 2 < tch; ++x)
                c[size_t(r) * size_t(cw) + size_t(x)] = t[size_t(r - ch / 2) * size_t(tcw) + size_t(x - cw / 2)];
    }
    out.path = sharpTempPath(std::to_string(width) + "x" + std::to_string(height) + ".yuv");
    std::ofstream(out.path, std::ios::binary).write(reinterpret_cast<const char*>(out.yuv420p.data()),
                                                    std::streamsize(out.yuv420p.size()));
    return true;
}

// The tool's scale of the picture to `ow` x `oh` with `flags` (lanczos, area, ...), after `before` (a filter
// such as "transpose=clock", or ""), converted as BT.709 video range to full-range B, G, R, A.
inline bool ffmpegScaleOf(const SharpPicture& picture, int ow, int oh, const std::string& flags,
                          const std::string& before, std::vector<uint8_t>& bgra)
{
    const std::string out = sharpTempPath(std::to_string(ow) + "x" + std::to_string(oh) + "-" + flags + ".bgra");
    const std::string run = "ffmpeg -nostdin -v error -y -f rawvideo -pix_fmt yuv420p -s " +
                            std::to_string(picture.width) + "x" + std::to_string(picture.height) + " -i '" +
                            picture.path + "' -vf " + (before.empty() ? "" : before + ",") + "scale=" +
                            std::to_string(ow) + ":" + std::to_string(oh) + ":flags=" + flags +
                            "+accurate_rnd:in_color_matrix=bt709:in_range=tv:out_range=pc,format=bgra "
                            "-f rawvideo '" + out + "'";
    if (std::system(run.c_str()) != 0) return false;
    bgra = sharpReadAll(out);
    std::remove(out.c_str());
    return bgra.size() == size_t(ow) * size_t(oh) * 4;
}

// The picture as a decoder's two-plane buffer (BT.709).
inline av::PixelBufferPtr twoPlaneBufferOf(const SharpPicture& picture)
{
    const int w = picture.width, h = picture.height, cw = w / 2, ch = h / 2;
    auto buffer = av::PixelBufferPool::make(w, h)->createPixelBuffer();
    const uint8_t* y = picture.yuv420p.data();
    const uint8_t* u = y + size_t(w) * size_t(h);
    const uint8_t* v = u + size_t(cw) * size_t(ch);
    for (int r = 0; r < h; ++r)
        std::memcpy(buffer->mutablePlane(0) + buffer->bytesPerRowOfPlane(0) * size_t(r), y + size_t(w) * size_t(r),
                    size_t(w));
    for (int r = 0; r < ch; ++r)
        for (int x = 0; x < cw; ++x) {
            uint8_t* to = buffer->mutablePlane(1) + buffer->bytesPerRowOfPlane(1) * size_t(r) + 2 * size_t(x);
            to[0] = u[size_t(cw) * size_t(r) + size_t(x)];
            to[1] = v[size_t(cw) * size_t(r) + size_t(x)];
        }
    buffer->setMatrix(av::YCbCrMatrix::BT709);
    return buffer;
}

// The same as two-byte samples (each 8-bit code x 256, as a 10-bit decoder's top bits hold it), BT.709.
inline av::PixelBufferPtr deepTwoPlaneBufferOf(const SharpPicture& picture)
{
    const int w = picture.width, h = picture.height, cw = w / 2, ch = h / 2;
    auto buffer = av::PixelBufferPool::make(w, h, 2)->createPixelBuffer();
    const uint8_t* y = picture.yuv420p.data();
    const uint8_t* u = y + size_t(w) * size_t(h);
    const uint8_t* v = u + size_t(cw) * size_t(ch);
    auto put = [](uint8_t* to, uint8_t code) {
        to[0] = 0;
        to[1] = code;
    };
    for (int r = 0; r < h; ++r)
        for (int x = 0; x < w; ++x)
            put(buffer->mutablePlane(0) + buffer->bytesPerRowOfPlane(0) * size_t(r) + 2 * size_t(x),
                y[size_t(w) * size_t(r) + size_t(x)]);
    for (int r = 0; r < ch; ++r)
        for (int x = 0; x < cw; ++x) {
            uint8_t* to = buffer->mutablePlane(1) + buffer->bytesPerRowOfPlane(1) * size_t(r) + 4 * size_t(x);
            put(to, u[size_t(cw) * size_t(r) + size_t(x)]);
            put(to + 2, v[size_t(cw) * size_t(r) + size_t(x)]);
        }
    buffer->setMatrix(av::YCbCrMatrix::BT709);
    return buffer;
}

// How a picture shown smaller keeps its detail against the reference (both `ow` x `oh` B, G, R, A; the
// reference's rows tight).
struct Detail {
    double psnr = 0;        // of the luma, dB
    double worstSpread = 0; // the largest spread of the luma inside a field the reference shows even
    int evenFields = 0;     // fields the reference shows even (a spread of 10 at most)
};

// The luma's PSNR of mpv (--vo=x11, its default scaler) showing the picture at 1024 x 576, as judged by
// detailOf: measured, not run here. The picture coded without loss as a still film (libx264 -qp 0, BT.709)
// and played by mpv in a 1024 x 576 window of a virtual X display (Xvfb), the window's pixels read back from
// the display and judged against the tool's lanczos scale as the tests judge ours.
constexpr double kMpvPsnrAt1024x576 = 43.4;

// The BT.709 luma of a B, G, R, A pixel, in levels.
inline double lumaOf(const uint8_t* p) { return 0.2126 * p[2] + 0.7152 * p[1] + 0.0722 * p[0]; }

inline Detail detailOf(const uint8_t* bgra, size_t bytesPerRow, const std::vector<uint8_t>& reference, int ow, int oh)
{
    Detail d;
    auto ours = [&](int x, int r) { return lumaOf(bgra + size_t(r) * bytesPerRow + size_t(x) * 4); };
    auto tools = [&](int x, int r) { return lumaOf(reference.data() + (size_t(r) * size_t(ow) + size_t(x)) * 4); };
    double squares = 0;
    for (int r = 0; r < oh; ++r)
        for (int x = 0; x < ow; ++x) {
            const double e = ours(x, r) - tools(x, r);
            squares += e * e;
        }
    const double mse = squares / (double(ow) * oh);
    d.psnr = mse > 0 ? 10 * std::log10(255.0 * 255.0 / mse) : 99;
    // Each quarter of the picture, less a margin of an eighth of its sides (the fields' edges and the
    // picture's are not even in any filter).
    for (int q = 0; q < 4; ++q) {
        const int x0 = (q % 2) * ow / 2, y0 = (q / 2) * oh / 2, qw = ow / 2, qh = oh / 2;
        double lo[2] = {255, 255}, hi[2] = {0, 0};
        for (int r = y0 + qh / 8; r < y0 + qh - qh / 8; ++r)
            for (int x = x0 + qw / 8; x < x0 + qw - qw / 8; ++x) {
                const double y[2] = {ours(x, r), tools(x, r)};
                for (int k = 0; k < 2; ++k) {
                    lo[k] = std::min(lo[k], y[k]);
                    hi[k] = std::max(hi[k], y[k]);
                }
            }
        if (hi[1] - lo[1] > 10) continue;
        ++d.evenFields;
        d.worstSpread = std::max(d.worstSpread, hi[0] - lo[0]);
    }
    return d;
}

// With OV_KEEP_RENDERS naming a folder, the B, G, R, A pixels as the PNG `name` there, to be looked at.
inline void keepPicture(const uint8_t* bgra, size_t bytesPerRow, int w, int h, const std::string& name)
{
    const char* folder = std::getenv("OV_KEEP_RENDERS");
    if (!folder) return;
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    cairo_surface_flush(s);
    for (int r = 0; r < h; ++r)
        std::memcpy(cairo_image_surface_get_data(s) + size_t(cairo_image_surface_get_stride(s)) * size_t(r),
                    bgra + bytesPerRow * size_t(r), size_t(w) * 4);
    cairo_surface_mark_dirty(s);
    cairo_surface_write_to_png(s, (std::string(folder) + "/" + name).c_str());
    cairo_surface_destroy(s);
}

}  // namespace testing_support
