#pragma once
// A Gaussian blur of one 8-bit channel (an alpha mask), approximated by three box blurs; the
// shadows of layers are made from it.

#include <cstdint>

namespace gfx {

// Blurs `width` x `height` bytes spaced `stride` apart per row, in place, with the given
// standard deviation in pixels (below 0.5 nothing changes).
void gaussianBlurAlpha(uint8_t* data, int width, int height, int stride, double sigma);

}  // namespace gfx
