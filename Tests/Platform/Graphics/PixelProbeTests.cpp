// The shared picture probes of the tests: points and pixels at each scale, and a failed
// comparison leaving its actual and difference pictures beside the expected one.

#include "Platform/Graphics/Context.h"
#include "Platform/Graphics/Image.h"
#include "Tests/Support/PixelProbe.h"
#include "Tests/Support/TestHelpers.h"
#include "Tests/Support/TestHome.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <filesystem>

using namespace testing_support;

TEST(PixelProbe, ReadsPointsAtTheContextScaleAndConvertsColours)
{
    // Ten points at scale 2 make 20 pixels a side, and the fill starts at point 5, which is pixel
    // 10. Point 4.9 falls at 9.8, so it reads pixel 9, the last column left clear.
    auto c = gfx::Context::makeImage({10, 10}, 2);
    c->setFillColor({1, 0, 0, 0.5});
    c->fillRect({5, 0, 5, 10});
    EXPECT_EQ(pixelAt(*c, 4.9, 3), Pixel{});
    EXPECT_EQ(pixelAt(*c, 5, 3), pixelOf({1, 0, 0, 0.5}));
    // Colour is premultiplied: red 1 times alpha 0.5 is 127.5 of 255, rounded to 128 in both
    // channels.
    EXPECT_EQ(pixelOf({1, 0, 0, 0.5}), (Pixel{128, 0, 0, 128}));
    EXPECT_EQ(pixelAt(c->surface(), 9, 0), Pixel{});   // pixel 9 is point 4.5
    EXPECT_EQ(pixelAt(c->surface(), 10, 0).a, 128);
    EXPECT_EQ(pixelAt(c->surface(), 99, 0), Pixel{});  // outside: transparent
    // The tolerance applies to each channel by itself and includes its limit: two channels off by
    // 2 pass, one off by 3 fails.
    EXPECT_TRUE(pixelNear({10, 10, 10, 10}, {12, 8, 10, 10}, 2));
    EXPECT_FALSE(pixelNear({10, 10, 10, 10}, {13, 10, 10, 10}, 2));
}

TEST(PixelProbe, ReadsImagesInPoints)
{
    auto bitmap = gfx::Bitmap::create(4, 4);
    uint8_t* p = bitmap->mutableBytes();
    uint8_t* px = p + 3 * bitmap->bytesPerRow() + 2 * 4;  // pixel (2, 3): point (1, 1.5) at scale 2
    // Bitmap memory runs blue, green, red, alpha, while Pixel lists red first, so 30, 20, 10 reads
    // back as {10, 20, 30, 255}.
    px[0] = 30, px[1] = 20, px[2] = 10, px[3] = 255;
    bitmap->markDirty();
    gfx::Image image(bitmap, 2);
    EXPECT_EQ(pixelAt(image, 1, 1.5), (Pixel{10, 20, 30, 255}));
    EXPECT_EQ(pixelAt(image, 0, 0), Pixel{});
}

TEST(PixelProbe, AMismatchWritesTheActualAndDifferencePictures)
{
    namespace fs = std::filesystem;
    std::string golden = testHome() + "/golden.png";
    auto expected = gfx::Context::makeImage({8, 8});
    expected->setFillColor({0, 0, 1});
    expected->fillRect({0, 0, 8, 8});
    ASSERT_TRUE(expected->writePng(golden));

    auto same = gfx::Context::makeImage({8, 8});
    same->setFillColor({0, 0, 1});
    same->fillRect({0, 0, 8, 8});
    EXPECT_TRUE(matchesPng(same->surface(), golden));
    EXPECT_FALSE(fs::exists(testHome() + "/golden_diff.png"));

    auto other = gfx::Context::makeImage({8, 8});
    other->setFillColor({0, 0, 1});
    other->fillRect({0, 0, 8, 8});
    // Blue 0.98 of 255 is 249.9, stored as 250 against the expected 255.
    other->setFillColor({0, 0, 0.98});
    other->fillRect({0, 0, 1, 1});  // 5 levels off: inside a tolerance of 5
    other->setFillColor({1, 0, 0});
    other->fillRect({4, 4, 2, 1});  // two pixels far off
    // The last two arguments are the channel tolerance and how many pixels may exceed it. Pixels
    // (4, 4) and (5, 4) do, so a limit of 2 passes and a limit of 1 fails. The passing call comes
    // first, since the failing one creates the files whose absence is checked between them.
    EXPECT_TRUE(matchesPng(other->surface(), golden, 5, 2));
    EXPECT_FALSE(fs::exists(testHome() + "/golden_actual.png"));
    EXPECT_FALSE(matchesPng(other->surface(), golden, 5, 1));
    ASSERT_TRUE(fs::exists(testHome() + "/golden_actual.png"));
    ASSERT_TRUE(fs::exists(testHome() + "/golden_diff.png"));
    cairo_surface_t* diff = cairo_image_surface_create_from_png((testHome() + "/golden_diff.png").c_str());
    // Pure red marks a pixel beyond the tolerance. The corner, 5 levels off, and (6, 4), just
    // right of the red rectangle, must not carry it.
    EXPECT_EQ(pixelAt(diff, 4, 4), (Pixel{255, 0, 0, 255}));
    EXPECT_NE(pixelAt(diff, 0, 0), (Pixel{255, 0, 0, 255}));
    EXPECT_NE(pixelAt(diff, 6, 4), (Pixel{255, 0, 0, 255}));
    cairo_surface_destroy(diff);

    // No expected picture: a failure and a candidate.
    EXPECT_FALSE(matchesPng(same->surface(), testHome() + "/missing.png"));
    EXPECT_TRUE(fs::exists(testHome() + "/missing_actual.png"));
}

TEST(PixelProbe, InMemoryComparisonWritesToTheArtifactsFolder)
{
    std::string dir = testHome() + "/artifacts";
    ScopedEnvironment env("OV_TEST_ARTIFACTS", dir.c_str());
    auto a = gfx::Context::makeImage({4, 4});
    auto b = gfx::Context::makeImage({4, 4});
    b->setFillColor({0, 1, 0});
    b->fillRect({0, 0, 1, 1});
    EXPECT_TRUE(picturesMatch(a->surface(), a->surface(), "self"));
    // The third argument becomes the stem of the file names. With no expected file on disk, that
    // picture is written out as well.
    EXPECT_FALSE(picturesMatch(a->surface(), b->surface(), "one-pixel"));
    EXPECT_TRUE(std::filesystem::exists(testHome() + "/artifacts/one-pixel_actual.png"));
    EXPECT_TRUE(std::filesystem::exists(testHome() + "/artifacts/one-pixel_diff.png"));
    EXPECT_TRUE(std::filesystem::exists(testHome() + "/artifacts/one-pixel_expected.png"));
}
