#pragma once
// Two-plane 4:2:0 pictures made in tests, as a decoder hands them on: one grey, or the eight colour
// bars (75 % white, yellow, cyan, green, magenta, red, blue, black) from the standard equations.

#include "Platform/Media/PixelBuffer.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace testing_support {

// Luma `y` everywhere, neutral chroma, BT.709.
inline av::PixelBufferPtr greyFrame(int w, int h, uint8_t y)
{
    auto buffer = av::PixelBufferPool::make(w, h)->createPixelBuffer();
    for (int r = 0; r < h; ++r) std::fill_n(buffer->mutablePlane(0) + size_t(r) * buffer->bytesPerRowOfPlane(0), w, y);
    for (int r = 0; r < (h + 1) / 2; ++r)
        std::fill_n(buffer->mutablePlane(1) + size_t(r) * buffer->bytesPerRowOfPlane(1), size_t(w + 1) / 2 * 2, 128);
    buffer->setMatrix(av::YCbCrMatrix::BT709);
    return buffer;
}

// The bars' colours, left to right (R'G'B', 0...1).
struct BarColour {
    double r, g, b;
};
inline constexpr BarColour kColourBars[8] = {{.75, .75, .75}, {.75, .75, 0}, {0, .75, .75}, {0, .75, 0},
                                             {.75, 0, .75},   {.75, 0, 0},   {0, 0, .75},   {0, 0, 0}};

// Eight bars `barWidth` pixels wide (even) and `rows` high (even), coded in BT.709 or BT.601.
inline av::PixelBufferPtr colourBars(int barWidth, int rows, bool bt709)
{
    const int width = barWidth * 8;
    auto buffer = av::PixelBufferPool::make(width, rows)->createPixelBuffer();
    const double kr = bt709 ? 0.2126 : 0.299, kb = bt709 ? 0.0722 : 0.114, kg = 1 - kr - kb;
    for (int x = 0; x < width; ++x) {
        const BarColour& c = kColourBars[x / barWidth];
        const double ey = kr * c.r + kg * c.g + kb * c.b;
        for (int r = 0; r < rows; ++r)
            buffer->mutablePlane(0)[size_t(r) * buffer->bytesPerRowOfPlane(0) + size_t(x)] =
                uint8_t(std::lround(16 + 219 * ey));
        if (x % 2) continue;
        for (int r = 0; r < rows / 2; ++r) {
            uint8_t* p = buffer->mutablePlane(1) + size_t(r) * buffer->bytesPerRowOfPlane(1) + size_t(x);
            p[0] = uint8_t(std::lround(128 + 224 * (c.b - ey) / (2 * (1 - kb))));
            p[1] = uint8_t(std::lround(128 + 224 * (c.r - ey) / (2 * (1 - kr))));
        }
    }
    buffer->setMatrix(bt709 ? av::YCbCrMatrix::BT709 : av::YCbCrMatrix::BT601);
    return buffer;
}

}  // namespace testing_support
