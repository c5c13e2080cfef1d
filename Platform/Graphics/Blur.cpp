/*
 * Approximates a Gaussian with three passes of box blurs, each run over the rows and then the
 * columns. The box widths are chosen from sigma, and a running sum makes the cost per pixel
 * independent of the radius.
 */
#include "Platform/Graphics/Blur.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace gfx {

namespace {

// One box blur of radius r over n pixels of C channels read contiguously from `in`, written `step` bytes
// apart from `out` (edges extend).
template <int C>
void boxLine(const uint8_t* in, uint8_t* out, int n, size_t step, int r)
{
    const int window = 2 * r + 1;
    int sum[C] = {};
    // Fills the window around pixel 0; positions outside the line count as the nearest edge pixel.
    for (int i = -r; i <= r; ++i) {
        const uint8_t* p = in + size_t(std::clamp(i, 0, n - 1)) * C;
        for (int c = 0; c < C; ++c) sum[c] += p[c];
    }
    for (int i = 0; i < n; ++i) {
        uint8_t* o = out + size_t(i) * step;
        const uint8_t* add = in + size_t(std::min(i + r + 1, n - 1)) * C;
        const uint8_t* drop = in + size_t(std::max(i - r, 0)) * C;
        for (int c = 0; c < C; ++c) {
            // Adding half the window before dividing rounds to nearest.
            o[c] = uint8_t((sum[c] + window / 2) / window);
            sum[c] += add[c] - drop[c];
        }
    }
}

template <int C>
void blur(uint8_t* data, int width, int height, int stride, double sigma)
{
    // The negated comparison also turns away a NaN sigma.
    if (!data || !(sigma >= 0.5) || width <= 0 || height <= 0) return;
    // Three box widths whose repeated application has the Gaussian's variance.
    const int passes = 3;
    sigma = std::min(sigma, 4096.0);
    double ideal = std::sqrt(12 * sigma * sigma / passes + 1);
    int lower = int(std::floor(ideal));
    // Widths must be odd so that a box has a centre pixel.
    if (lower % 2 == 0) --lower;
    int upper = lower + 2;
    // The number of passes that use the narrower box. For sigma 2 the ideal width is 4.12, so the
    // widths are 3 and 5, m is 1.5 rounded to 2, and the radii are 1, 1 and 2.
    int m = int(std::lround((12 * sigma * sigma - passes * lower * lower - 4 * passes * lower - 3 * passes) /
                            (-4.0 * lower - 4)));
    // Each line is copied here first, because boxLine still needs source pixels that its output
    // has already replaced.
    std::vector<uint8_t> line(size_t(std::max(width, height)) * C);
    for (int p = 0; p < passes; ++p) {
        int r = ((p < m ? lower : upper) - 1) / 2;
        if (r <= 0) continue;
        for (int y = 0; y < height; ++y) {
            uint8_t* row = data + size_t(y) * size_t(stride);
            std::copy(row, row + size_t(width) * C, line.begin());
            boxLine<C>(line.data(), row, width, C, r);
        }
        for (int x = 0; x < width; ++x) {
            uint8_t* col = data + size_t(x) * C;
            for (int y = 0; y < height; ++y)
                std::copy_n(col + size_t(y) * size_t(stride), C, line.begin() + size_t(y) * C);
            boxLine<C>(line.data(), col, height, size_t(stride), r);
        }
    }
}

}  // namespace

void gaussianBlurAlpha(uint8_t* data, int width, int height, int stride, double sigma)
{
    blur<1>(data, width, height, stride, sigma);
}

void gaussianBlurBGRA(uint8_t* data, int width, int height, int stride, double sigma)
{
    blur<4>(data, width, height, stride, sigma);
}

}  // namespace gfx
