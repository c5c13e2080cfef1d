#pragma once
// Reading pictures in tests: single pixels of a surface, a drawing context or an image (in
// points or in pixels), colours converted to the stored form, and whole-picture comparison
// with a tolerance the test states. A comparison that fails writes `<name>_actual.png` and
// `<name>_diff.png` (differing pixels red over a faded copy of the expected picture) beside
// the expected picture, so the mismatch can be looked at.

#include "Platform/Graphics/Color.h"

#include <gtest/gtest.h>

#include <string>

typedef struct _cairo_surface cairo_surface_t;

namespace gfx {
class Context;
class Image;
}  // namespace gfx

namespace testing_support {

// One pixel as stored: 0...255, colour premultiplied by alpha.
struct Pixel {
    int r = 0, g = 0, b = 0, a = 0;
    bool operator==(const Pixel&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Pixel& p);

// The stored form of a colour painted fully over transparency (premultiplied, rounded).
Pixel pixelOf(const gfx::Color& c);

// A pixel of an ARGB32 image surface, in pixels; a transparent pixel outside it.
Pixel pixelAt(cairo_surface_t* surface, int px, int py);
// A pixel of the picture at the point (x, y), in points (the context's or image's scale applied).
Pixel pixelAt(const gfx::Context& context, double x, double y);
Pixel pixelAt(const gfx::Image& image, double x, double y);

// Every channel within `tolerance`.
bool near(const Pixel& a, const Pixel& b, int tolerance = 2);
::testing::AssertionResult pixelNear(const Pixel& actual, const Pixel& expected, int tolerance = 2);

// Pixels whose channels differ by more than `tolerance` (different sizes: every pixel differs).
int differingPixels(cairo_surface_t* a, cairo_surface_t* b, int tolerance = 0);

// Where mismatch pictures of in-memory comparisons go: $OV_TEST_ARTIFACTS, else
// "<temp>/ov-test-artifacts" (made on demand).
std::string artifactsDirectory();

// Compares two pictures of the same size; at most `maxDiffering` pixels may differ by more
// than `tolerance`. On failure `<artifacts>/<name>_expected.png`, `_actual.png` and `_diff.png`
// are written.
::testing::AssertionResult picturesMatch(cairo_surface_t* actual, cairo_surface_t* expected, const std::string& name,
                                         int tolerance = 0, int maxDiffering = 0);
// Compares with a PNG file. A missing file fails and writes the candidate `<file>_actual.png`;
// a mismatch writes `_actual.png` and `_diff.png` beside the file.
::testing::AssertionResult matchesPng(cairo_surface_t* actual, const std::string& pngPath, int tolerance = 0,
                                      int maxDiffering = 0);

}  // namespace testing_support
