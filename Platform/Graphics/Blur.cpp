#include "Platform/Graphics/Blur.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace gfx {

namespace {

// One box blur of radius r over n contiguous values, written `step` apart (edges extend).
void boxLine(const uint8_t* in, uint8_t* out, int n, int step, int r)
{
    int window = 2 * r + 1;
    int sum = 0;
    for (int i = -r; i <= r; ++i) sum += in[std::clamp(i, 0, n - 1)];
    for (int i = 0; i < n; ++i) {
        out[size_t(i) * size_t(step)] = uint8_t((sum + window / 2) / window);
        int add = std::min(i + r + 1, n - 1), drop = std::max(i - r, 0);
        sum += in[add] - in[drop];
    }
}

}  // namespace

void gaussianBlurAlpha(uint8_t* data, int width, int height, int stride, double sigma)
{
    if (sigma < 0.5 || width <= 0 || height <= 0) return;
    // Three box widths whose repeated application has the Gaussian's variance.
    const int passes = 3;
    double ideal = std::sqrt(12 * sigma * sigma / passes + 1);
    int lower = int(std::floor(ideal));
    if (lower % 2 == 0) --lower;
    int upper = lower + 2;
    int m = int(std::lround((12 * sigma * sigma - passes * lower * lower - 4 * passes * lower - 3 * passes) /
                            (-4.0 * lower - 4)));
    std::vector<uint8_t> line(size_t(std::max(width, height)));
    for (int p = 0; p < passes; ++p) {
        int r = ((p < m ? lower : upper) - 1) / 2;
        if (r <= 0) continue;
        for (int y = 0; y < height; ++y) {
            uint8_t* row = data + size_t(y) * stride;
            std::copy(row, row + width, line.begin());
            boxLine(line.data(), row, width, 1, r);
        }
        for (int x = 0; x < width; ++x) {
            for (int y = 0; y < height; ++y) line[size_t(y)] = data[size_t(y) * stride + x];
            boxLine(line.data(), data + x, height, stride, r);
        }
    }
}

}  // namespace gfx
