#pragma once
// A Gaussian blur of 8-bit pixels approximated by three box blurs: one channel (an alpha mask, for the shadows
// of layers) or the four channels of the fixed pixel layout (B, G, R, A, premultiplied; for blurred backdrops).

#include <cstdint>

namespace gfx {

// Blurs `width` x `height` bytes spaced `stride` apart per row, in place, with the given
// standard deviation in pixels (below 0.5 nothing changes).
void gaussianBlurAlpha(uint8_t* data, int width, int height, int stride, double sigma);

// The same over pixels of four bytes, each channel on its own (premultiplied colour blurs correctly).
void gaussianBlurBGRA(uint8_t* data, int width, int height, int stride, double sigma);

}  // namespace gfx
