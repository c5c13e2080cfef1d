// Image filters on the processor: saturation, the four-channel blur, resampling, solid colour, the alpha blend,
// orientation, the integer matrix multiply and a filter group. Expected values come from the filters' equations
// worked out here (the luminance mix, the normal distribution's integral, the video-range Y'CbCr equations).

#include "Platform/Graphics/Blur.h"
#include "Platform/Graphics/ImageFilters.h"
#include "Tests/Platform/Graphics/BackdropGroup.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

using gfx::Bitmap;

std::shared_ptr<Bitmap> filled(int w, int h, uint8_t b, uint8_t g, uint8_t r, uint8_t a = 255)
{
    auto bm = Bitmap::create(w, h);
    uint8_t* d = bm->mutableBytes();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = d + size_t(y) * bm->bytesPerRow() + size_t(x) * 4;
            p[0] = b, p[1] = g, p[2] = r, p[3] = a;
        }
    bm->markDirty();
    return bm;
}

const uint8_t* px(const Bitmap& bm, int x, int y) { return bm.bytes() + size_t(y) * bm.bytesPerRow() + size_t(x) * 4; }

uint8_t* mpx(Bitmap& bm, int x, int y) { return bm.mutableBytes() + size_t(y) * bm.bytesPerRow() + size_t(x) * 4; }

TEST(ImageFilters, SaturationMovesColoursAboutTheirLuminance)
{
    struct Case {
        double factor;
        int r, g, b;
    };
    // (r, g, b) = (200, 100, 50): luminance 0.2125 r + 0.7154 g + 0.0721 b = 117.645.
    const double lum = 0.2125 * 200 + 0.7154 * 100 + 0.0721 * 50;
    auto expect = [&](double f, double c) { return int(std::lround(std::clamp(lum + (c - lum) * f, 0.0, 255.0))); };
    for (double factor : {0.0, 0.5, 1.0, 1.3, 2.2}) {
        auto bm = filled(3, 2, 50, 100, 200);
        gfx::adjustSaturation(*bm, factor);
        const uint8_t* p = px(*bm, 2, 1);
        EXPECT_EQ(p[2], expect(factor, 200)) << factor;
        EXPECT_EQ(p[1], expect(factor, 100)) << factor;
        EXPECT_EQ(p[0], expect(factor, 50)) << factor;
        EXPECT_EQ(p[3], 255);
    }
    // Premultiplied colour stays within its alpha.
    auto half = filled(1, 1, 25, 50, 100, 128);
    gfx::adjustSaturation(*half, 3);
    EXPECT_LE(px(*half, 0, 0)[2], 128);
    EXPECT_EQ(px(*half, 0, 0)[3], 128);
}

TEST(ImageFilters, BlurOfAStepFollowsTheNormalIntegral)
{
    // A vertical edge in the blue channel only: blue 0 left of x = 50, 255 from it; green a constant.
    const int w = 100, h = 9;
    const double sigma = 6;
    auto bm = filled(w, h, 0, 77, 0);
    for (int y = 0; y < h; ++y)
        for (int x = w / 2; x < w; ++x) mpx(*bm, x, y)[0] = 255;
    bm->markDirty();
    gfx::gaussianBlur(*bm, sigma);
    auto phi = [](double z) { return 0.5 * std::erfc(-z / std::sqrt(2.0)); };
    for (int x : {38, 44, 47, 50, 53, 56, 62}) {
        // The edge lies between pixel 49 and 50, at 49.5 + 0.5.
        const double expected = 255 * phi((x + 0.5 - 50) / sigma);
        EXPECT_NEAR(px(*bm, x, 4)[0], expected, 6) << x;
        EXPECT_EQ(px(*bm, x, 4)[1], 77) << x;
        EXPECT_EQ(px(*bm, x, 4)[3], 255) << x;
    }
    // Below half a pixel nothing changes.
    auto sharp = filled(4, 4, 0, 0, 0);
    mpx(*sharp, 1, 1)[2] = 200;
    gfx::gaussianBlur(*sharp, 0.4);
    EXPECT_EQ(px(*sharp, 1, 1)[2], 200);
    EXPECT_EQ(px(*sharp, 2, 1)[2], 0);
}

TEST(ImageFilters, ResamplingAveragesDownAndInterpolatesUp)
{
    auto src = filled(4, 2, 0, 0, 0);
    // Left half red 200, right half red 100; the 2 × 1 result averages each 2 × 2 block.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) mpx(*src, x, y)[2] = x < 2 ? 200 : 100;
    mpx(*src, 0, 0)[2] = 0;  // block average (0 + 200 + 200 + 200) / 4 = 150
    src->markDirty();
    auto down = gfx::resampled(*src, 2, 1);
    ASSERT_TRUE(down);
    EXPECT_EQ(px(*down, 0, 0)[2], 150);
    EXPECT_EQ(px(*down, 1, 0)[2], 100);

    auto two = filled(2, 1, 0, 0, 0);
    mpx(*two, 1, 0)[1] = 200;
    two->markDirty();
    auto up = gfx::resampled(*two, 4, 1);
    // Output centres at 0.5, 1.5, 2.5, 3.5 map to source 0 (clamped), 0.25, 0.75, 1 (clamped).
    EXPECT_EQ(px(*up, 0, 0)[1], 0);
    EXPECT_EQ(px(*up, 1, 0)[1], 50);
    EXPECT_EQ(px(*up, 2, 0)[1], 150);
    EXPECT_EQ(px(*up, 3, 0)[1], 200);
    EXPECT_FALSE(gfx::resampled(*two, 0, 3));
}

TEST(ImageFilters, SolidColourAndAlphaBlend)
{
    auto solid = gfx::solidColorBitmap(3, 3, gfx::Color(1, 0.5, 0, 0.5));
    ASSERT_TRUE(solid);
    const uint8_t* s = px(*solid, 2, 2);
    EXPECT_EQ(s[2], 128);  // 1 × 0.5 × 255, premultiplied
    EXPECT_EQ(s[1], 64);
    EXPECT_EQ(s[0], 0);
    EXPECT_EQ(s[3], 128);

    // White under opaque black with mix 0.1: 0.9 × 255.
    auto white = filled(4, 4, 255, 255, 255);
    gfx::alphaBlend(*white, *gfx::solidColorBitmap(1, 1, gfx::Color::black()), 0.1);
    EXPECT_EQ(px(*white, 3, 3)[0], 230);
    EXPECT_EQ(px(*white, 0, 0)[2], 230);
    EXPECT_EQ(px(*white, 0, 0)[3], 255);

    // A half-transparent second input counts with half its share: red 200 under white at alpha 0.5, mix 0.5:
    // 200 × (1 − 0.25) + 128 × 0.5 × 1 = 214 (premultiplied white at alpha 0.5 is 128).
    auto red = filled(2, 2, 0, 0, 200);
    gfx::alphaBlend(*red, *filled(2, 2, 128, 128, 128, 128), 0.5);
    EXPECT_EQ(px(*red, 1, 1)[2], 214);
    EXPECT_EQ(px(*red, 1, 1)[0], 64);
}

TEST(ImageFilters, UprightBitmapAppliesTheOrientation)
{
    auto bm = filled(3, 2, 0, 0, 0);
    mpx(*bm, 0, 0)[2] = 255;  // red at the top left of the stored pixels
    bm->markDirty();
    auto right = gfx::uprightBitmap(gfx::Image(bm, 1, gfx::ImageOrientation::Right));
    ASSERT_TRUE(right);
    EXPECT_EQ(right->width(), 2);
    EXPECT_EQ(right->height(), 3);
    // Turned a quarter clockwise: the stored top left ends at the top right.
    EXPECT_EQ(px(*right, 1, 0)[2], 255);
    EXPECT_EQ(px(*right, 0, 0)[2], 0);
    auto down = gfx::uprightBitmap(gfx::Image(bm, 1, gfx::ImageOrientation::Down));
    EXPECT_EQ(px(*down, 2, 1)[2], 255);
}

// The video-range matrix of the processor conversion: input bytes (A, Y, Cb, Cr), output bytes (B, G, R, A),
// coefficients × 255 truncated, divisor 256.
void videoMatrix(bool bt709, int16_t m[16])
{
    const double cr_r = bt709 ? 1.793 : 1.596, cb_g = bt709 ? -0.213 : -0.392, cr_g = bt709 ? -0.533 : -0.813,
                 cb_b = bt709 ? 2.112 : 2.017;
    const double rows[4][4] = {
        // to B, G, R, A
        {0, 0, 0, 1},                    // from A
        {1.164, 1.164, 1.164, 0},        // from Y
        {cb_b, cb_g, 0, 0},              // from Cb
        {0, cr_g, cr_r, 0},              // from Cr
    };
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) m[i * 4 + j] = int16_t(rows[i][j] * 255);
}

TEST(ImageFilters, MatrixMultiplyGivesTheVideoRangeColours)
{
    // 75 % colour bars in both matrices, Y'CbCr from the standard equations, back to R'G'B' by the matrix.
    struct Bar {
        double r, g, b;
    };
    const Bar bars[] = {{.75, .75, .75}, {.75, .75, 0}, {0, .75, .75}, {0, .75, 0},
                        {.75, 0, .75},   {.75, 0, 0},   {0, 0, .75},   {0, 0, 0}};
    for (bool bt709 : {false, true}) {
        const double kr = bt709 ? 0.2126 : 0.299, kb = bt709 ? 0.0722 : 0.114, kg = 1 - kr - kb;
        auto bm = Bitmap::create(8, 1);
        for (int i = 0; i < 8; ++i) {
            const Bar& c = bars[i];
            const double ey = kr * c.r + kg * c.g + kb * c.b;
            uint8_t* p = mpx(*bm, i, 0);
            p[0] = 255;
            p[1] = uint8_t(std::lround(16 + 219 * ey));
            p[2] = uint8_t(std::lround(128 + 224 * (c.b - ey) / (2 * (1 - kb))));
            p[3] = uint8_t(std::lround(128 + 224 * (c.r - ey) / (2 * (1 - kr))));
        }
        int16_t m[16];
        videoMatrix(bt709, m);
        const int16_t pre[4] = {0, -16, -128, -128};
        EXPECT_EQ(gfx::matrixMultiply8888(bm->mutableBytes(), 8, 1, size_t(bm->bytesPerRow()), m, 256, pre, nullptr),
                  gfx::kMatrixMultiplyNoError);
        for (int i = 0; i < 8; ++i) {
            const uint8_t* p = px(*bm, i, 0);
            // 255/256 of the exact value, truncated: at most two below.
            EXPECT_NEAR(p[2], bars[i].r * 255, 2.5) << bt709 << " bar " << i;
            EXPECT_NEAR(p[1], bars[i].g * 255, 2.5) << bt709 << " bar " << i;
            EXPECT_NEAR(p[0], bars[i].b * 255, 2.5) << bt709 << " bar " << i;
            EXPECT_EQ(p[3], 254) << "alpha 255 × 255 / 256";
        }
    }
}

TEST(ImageFilters, MatrixMultiplyArithmeticAndErrors)
{
    // Identity × 256 with the pre-bias: each byte minus its bias, clamped; the post bias is added before dividing.
    int16_t id[16] = {};
    for (int i = 0; i < 4; ++i) id[i * 4 + i] = 256;
    const int16_t pre[4] = {0, -16, -128, -128};
    const int32_t post[4] = {0, 0, 0, 128 * 256};
    uint8_t pixels[2 * 4] = {10, 20, 200, 100, 255, 15, 127, 255};
    EXPECT_EQ(gfx::matrixMultiply8888(pixels, 2, 1, 8, id, 256, pre, post), 0);
    const uint8_t expected[8] = {10, 4, 72, 100, 255, 0, 0, 255};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(pixels[i], expected[i]) << i;

    // Truncation towards zero: 3 × 100 / 256 = 1.17 → 1, and negative sums end at 0.
    int16_t third[16] = {};
    third[0] = 3;
    third[1] = -3;
    uint8_t one[4] = {100, 0, 0, 0};
    EXPECT_EQ(gfx::matrixMultiply8888(one, 1, 1, 4, third, 256, nullptr, nullptr), 0);
    EXPECT_EQ(one[0], 1);
    EXPECT_EQ(one[1], 0);

    // Errors change no byte.
    uint8_t keep[4] = {1, 2, 3, 4};
    EXPECT_EQ(gfx::matrixMultiply8888(nullptr, 1, 1, 4, id, 256, pre, nullptr), gfx::kMatrixMultiplyNullPointer);
    EXPECT_EQ(gfx::matrixMultiply8888(keep, 1, 1, 4, nullptr, 256, pre, nullptr), gfx::kMatrixMultiplyNullPointer);
    EXPECT_EQ(gfx::matrixMultiply8888(keep, 1, 1, 4, id, 0, pre, nullptr), gfx::kMatrixMultiplyInvalidParameter);
    EXPECT_EQ(gfx::matrixMultiply8888(keep, 2, 2, 4, id, 256, pre, nullptr), gfx::kMatrixMultiplyInvalidParameter);
    EXPECT_EQ(gfx::matrixMultiply8888(keep, -1, 1, 4, id, 256, pre, nullptr), gfx::kMatrixMultiplyInvalidParameter);
    EXPECT_EQ(keep[0], 1);
    EXPECT_EQ(keep[3], 4);
}

// Random pixels, matrices and biases at every width from 1 to 13 (the vector paths' whole groups and their
// ends), power-of-two divisors and others: every byte as the sum of products written out here gives.
TEST(ImageFilters, MatrixMultiplyAgreesWithTheSumsAtAnyWidth)
{
    std::mt19937 random(45);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    for (int round = 0; round < 400; ++round) {
        // The wide-vector path where the processor has one, then the plain path.
        gfx::setMatrixMultiplyUsesWideVectors(round < 200);
        const int width = 1 + round % 13, height = 1 + pick(0, 2);
        const size_t stride = size_t(width) * 4 + size_t(pick(0, 2)) * 4;
        std::vector<uint8_t> pixels(stride * size_t(height));
        for (auto& b : pixels) b = uint8_t(pick(0, 255));
        int16_t matrix[16], pre[4];
        int32_t post[4];
        for (auto& v : matrix) v = int16_t(pick(-600, 600));
        for (auto& v : pre) v = int16_t(pick(-128, 0));
        for (auto& v : post) v = pick(-20000, 20000);
        const int32_t divisor = round % 4 == 3 ? pick(1, 300) : 1 << pick(0, 9);
        std::vector<uint8_t> want = pixels;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                uint8_t* p = want.data() + size_t(y) * stride + size_t(x) * 4;
                const int64_t in[4] = {p[0] + pre[0], p[1] + pre[1], p[2] + pre[2], p[3] + pre[3]};
                for (int j = 0; j < 4; ++j) {
                    const int64_t sum = post[j] + in[0] * matrix[j] + in[1] * matrix[4 + j] + in[2] * matrix[8 + j] +
                                        in[3] * matrix[12 + j];
                    const int64_t v = sum / divisor;  // a negative result is 0 however it is rounded
                    p[j] = uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
                }
            }
        ASSERT_EQ(gfx::matrixMultiply8888(pixels.data(), width, height, stride, matrix, divisor, pre, post),
                  gfx::kMatrixMultiplyNoError);
        ASSERT_EQ(pixels, want) << "round " << round << " width " << width << " divisor " << divisor;
    }
    gfx::setMatrixMultiplyUsesWideVectors(true);
}

// The backdrop's group, blending with black.
struct Backdrop : graphics_test::BackdropGroup {
    Backdrop() { colour->setColor(gfx::Color::black()); }
};

TEST(ImageFilters, GroupRunsItsStagesAtTheirSizes)
{
    Backdrop group;
    auto white = filled(40, 24, 255, 255, 255);
    auto out = group.imageByFilteringImage(gfx::Image(white, 2, gfx::ImageOrientation::Left));
    ASSERT_TRUE(out);
    // The input's orientation swaps the sides; the output has the full size at scale 1.
    EXPECT_EQ(out->pixelWidth(), 24);
    EXPECT_EQ(out->pixelHeight(), 40);
    EXPECT_EQ(out->scale(), 1);
    EXPECT_EQ(group.sat->forcedProcessingSize(), (gfx::Size{6, 10}));
    const uint8_t* p = px(*out->bitmap(), 12, 20);
    EXPECT_EQ(p[0], 230);
    EXPECT_EQ(p[2], 230);
    EXPECT_FALSE(group.imageByFilteringImage(*gfx::Image::empty()));
}

}  // namespace
