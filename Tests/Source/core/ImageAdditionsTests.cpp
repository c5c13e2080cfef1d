// Image additions on small pictures painted here: placement of proportional scaling, cropping, rounded
// corners, mirrored and reflected images, the black-share and black-band checks, and the stack blur against a
// plain weighted sum computed by the test.

#include "Source/core/OVImageAdditions.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "Platform/Graphics/BitmapContext.h"
#include "Tests/Support/TestHelpers.h"

namespace {

using Painter = std::function<void(int x, int y, uint8_t* bgra)>;

// An opaque picture of w x h pixels at scale 1 whose pixels the painter sets.
OVImagePtr painted(int w, int h, const Painter& paint, bool opaque = true)
{
    auto bitmap = gfx::Bitmap::create(w, h, opaque);
    uint8_t* data = bitmap->mutableBytes();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = data + y * bitmap->bytesPerRow() + x * 4;
            p[3] = 255;
            paint(x, y, p);
        }
    bitmap->markDirty();
    return gfx::Image::withBitmap(bitmap, 1);
}

void fill(uint8_t* p, uint8_t v) { p[0] = p[1] = p[2] = v; }

const uint8_t* at(const gfx::Image& image, int x, int y)
{
    return image.bitmap()->bytes() + y * image.bitmap()->bytesPerRow() + x * 4;
}

TEST(ImageAdditionsTests, ProportionalScalingPlacesAndLetterboxes)
{
    auto white = painted(200, 100, [](int, int, uint8_t* p) { fill(p, 255); });
    EXPECT_EQ(ovScaledImageRectForDestinationSize(*white, {100, 100}, 1, false), gfx::Rect(0, 25, 100, 50));
    EXPECT_EQ(ovScaledImageRectForDestinationSize(*white, {100, 100}, 1, true), gfx::Rect(-50, 0, 200, 100));
    EXPECT_EQ(ovScaledImageRectForDestinationSize(*white, {100, 100}, 0.5, false), gfx::Rect(25, 38, 50, 25));

    auto fit = ovImageByScalingProportionallyToSize(white, {100, 100}, 1, false, true);
    ASSERT_TRUE(fit);
    EXPECT_EQ(fit->pixelWidth(), 100);
    EXPECT_EQ(fit->pixelHeight(), 100);
    for (int y : {0, 24, 75, 99}) EXPECT_EQ(at(*fit, 50, y)[0], 0) << y;  // black above and below
    for (int y : {25, 50, 74}) EXPECT_EQ(at(*fit, 50, y)[0], 255) << y;
    EXPECT_EQ(at(*fit, 50, 0)[3], 255);

    auto filled = ovImageByScalingProportionallyToSize(white, {100, 100}, true);
    ASSERT_TRUE(filled);
    EXPECT_EQ(at(*filled, 0, 0)[0], 255);
    EXPECT_EQ(at(*filled, 99, 99)[0], 255);

    testing_support::ConsoleCapture console;
    EXPECT_FALSE(ovImageByScalingProportionallyToSize(white, {0, 10}));
    EXPECT_TRUE(console.contains("could not scale image"));

    // Exact scaling stretches; the short form keeps the image's scale.
    auto twoByOne = painted(2, 1, [](int x, int, uint8_t* p) { fill(p, x ? 200 : 10); });
    auto stretched = ovImageByScalingToSize(twoByOne, {4, 3});
    ASSERT_TRUE(stretched);
    EXPECT_EQ(at(*stretched, 1, 2)[0], 10);
    EXPECT_EQ(at(*stretched, 2, 0)[0], 200);
    auto decompressed = ovDecompress(twoByOne);
    ASSERT_TRUE(decompressed);
    EXPECT_EQ(at(*decompressed, 1, 0)[0], 200);
}

TEST(ImageAdditionsTests, CroppingClippingAndFlips)
{
    auto image = painted(10, 6, [](int x, int y, uint8_t* p) { fill(p, uint8_t(x * 10 + y)); });
    EXPECT_EQ(ovImageCroppedToRect(image, gfx::Rect(0, 0, 10, 6)), image);
    auto part = ovImageCroppedToRect(image, gfx::Rect(2, 1, 3, 4));
    ASSERT_TRUE(part);
    EXPECT_EQ(part->size(), (gfx::Size{3, 4}));
    EXPECT_EQ(at(*part, 0, 0)[0], 21);
    EXPECT_EQ(at(*part, 2, 3)[0], 44);

    auto wide = painted(20, 12, [](int x, int y, uint8_t* p) { fill(p, uint8_t(x * 10 + y)); });
    auto round = ovImageByClipingToRoundRectWithCornerRadius(wide, 5);
    ASSERT_TRUE(round);
    EXPECT_FALSE(round->bitmap()->isOpaque());
    for (auto [x, y] : {std::pair{0, 0}, {19, 0}, {0, 11}, {19, 11}}) EXPECT_EQ(at(*round, x, y)[3], 0) << x << "," << y;
    EXPECT_EQ(at(*round, 5, 3)[3], 255);
    EXPECT_EQ(at(*round, 5, 3)[0], 53);
    EXPECT_EQ(at(*round, 10, 0)[3], 255);

    auto h = ovImageByFlippingHorizontally(image);
    auto v = ovImageByFlippingVertically(image);
    EXPECT_EQ(h->bitmap(), image->bitmap());
    EXPECT_EQ(h->orientation(), gfx::ImageOrientation::UpMirrored);
    EXPECT_EQ(v->orientation(), gfx::ImageOrientation::DownMirrored);
}

TEST(ImageAdditionsTests, ReflectionFadesFromTheBottomRow)
{
    EXPECT_FALSE(ovReflectedImageWithHeight(painted(4, 4, [](int, int, uint8_t* p) { fill(p, 255); }), 0));
    // Rows of grey 0, 50, 100, ..., 350 clipped: the bottom row (y 7) is 255.
    auto image = painted(4, 8, [](int, int y, uint8_t* p) { fill(p, uint8_t(std::min(255, y * 50))); });
    auto reflection = ovReflectedImageWithHeight(image, 4);
    ASSERT_TRUE(reflection);
    EXPECT_EQ(reflection->pixelWidth(), 4);
    EXPECT_EQ(reflection->pixelHeight(), 4);
    // The top row shows the image's bottom row almost unfaded; alpha falls row by row towards 0.
    EXPECT_GE(at(*reflection, 1, 0)[3], 215);
    EXPECT_LE(at(*reflection, 1, 3)[3], 40);
    for (int y = 1; y < 4; ++y) EXPECT_LT(at(*reflection, 1, y)[3], at(*reflection, 1, y - 1)[3]);
    // Colour of row y is the image's row 7 - y, premultiplied.
    const uint8_t* row2 = at(*reflection, 1, 2);
    EXPECT_NEAR(row2[0], 250 * row2[3] / 255, 2);
}

TEST(ImageAdditionsTests, BlackShareDecidesValidity)
{
    struct Case {
        int blackPixels;  // of 100
        uint8_t black, light;
        bool valid;
    };
    const Case cases[] = {
        {79, 0, 255, true},
        {80, 0, 255, false},
        {100, 19, 19, false},  // 19 is still near black
        {100, 20, 20, true},
    };
    for (const auto& c : cases) {
        auto image = painted(10, 10, [&](int x, int y, uint8_t* p) {
            fill(p, y * 10 + x < c.blackPixels ? c.black : c.light);
        });
        EXPECT_EQ(ovIsValidThumbnail(*image), c.valid) << c.blackPixels << " " << int(c.black);
    }
    // One dark channel is not enough: a pure red picture is valid.
    auto red = painted(4, 4, [](int, int, uint8_t* p) { p[0] = p[1] = 0, p[2] = 255; });
    EXPECT_TRUE(ovIsValidThumbnail(*red));
}

TEST(ImageAdditionsTests, BlackBandsAreMeasuredOnEveryTwentiethColumn)
{
    // 45 x 60: the sampled columns 0, 20, 40 have bands of 10 (top) and 12 (bottom) at least; between them the
    // bands are deeper, which the sampling never sees.
    auto banded = painted(45, 60, [](int x, int y, uint8_t* p) {
        int top = x == 20 ? 10 : (x % 20 == 0 ? 14 : 25);
        int bottom = x == 40 ? 12 : (x % 20 == 0 ? 15 : 25);
        fill(p, (y < top || y >= 60 - bottom) ? 49 : 50);
    });
    EXPECT_EQ(ovGetActualThumbnailViewport(*banded), gfx::Rect(0, 10, 45, 38));
    auto cut = ovImageWithRemovedBands(banded);
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->size(), (gfx::Size{45, 38}));
    EXPECT_EQ(at(*cut, 20, 0)[0], 50);

    auto black = painted(30, 20, [](int, int, uint8_t* p) { fill(p, 0); });
    EXPECT_EQ(ovGetActualThumbnailViewport(*black), gfx::Rect(0, 0, 30, 20));
    EXPECT_EQ(ovImageWithRemovedBands(black), black);
}

// The blur as its definition reads: each output is the weighted sum over 2r + 1 neighbours (weights r + 1 at
// the centre, one less per step, edges repeated) divided by (r + 1)^2, rows first, then columns.
std::vector<uint8_t> referenceBlur(const std::vector<uint8_t>& in, int w, int h, int r)
{
    auto pass = [&](const std::vector<uint8_t>& src, bool rows) {
        std::vector<uint8_t> out = src;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < 3; ++c) {
                    long sum = 0;
                    for (int k = -r; k <= r; ++k) {
                        int xx = rows ? std::clamp(x + k, 0, w - 1) : x;
                        int yy = rows ? y : std::clamp(y + k, 0, h - 1);
                        sum += long(r + 1 - std::abs(k)) * src[(yy * w + xx) * 4 + c];
                    }
                    out[(y * w + x) * 4 + c] = uint8_t(sum / ((r + 1) * (r + 1)));
                }
        return out;
    };
    return pass(pass(in, true), false);
}

TEST(ImageAdditionsTests, StackBlurMatchesTheWeightedSum)
{
    const int w = 23, h = 17;
    auto image = painted(w, h, [](int x, int y, uint8_t* p) {
        p[0] = uint8_t((x * 37 + y * 11) % 256);
        p[1] = uint8_t((x * x + 3 * y) % 256);
        p[2] = uint8_t(((x / 4 + y / 3) % 2) * 255);
        p[3] = uint8_t(100 + x);
    }, false);
    EXPECT_EQ(ovImageWithStackBlur(image, 0), image);
    std::vector<uint8_t> in;
    for (int y = 0; y < h; ++y) in.insert(in.end(), at(*image, 0, y), at(*image, 0, y) + w * 4);
    for (int r : {1, 3, 8, 30}) {
        SCOPED_TRACE(r);
        auto blurred = ovImageWithStackBlur(image, unsigned(r));
        ASSERT_TRUE(blurred);
        auto expected = referenceBlur(in, w, h, r);
        int mismatches = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < 4; ++c)
                    if (at(*blurred, x, y)[c] != expected[(y * w + x) * 4 + c]) ++mismatches;
        EXPECT_EQ(mismatches, 0);
        EXPECT_EQ(at(*blurred, 5, 5)[3], 105);  // alpha untouched
    }
    // The receiver is left as it was.
    EXPECT_EQ(at(*image, 3, 2)[0], uint8_t((3 * 37 + 2 * 11) % 256));
}

}  // namespace
