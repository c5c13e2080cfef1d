// The backdrop effect: its defaults and tint table, the darkening of type 5 on a white picture, an unknown type
// keeping the tint, and the blur working at 1/downsampling of the size (a wider edge in output pixels).

#include "Source/playback/OVBlurEffect.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

std::shared_ptr<gfx::Bitmap> picture(int w, int h, uint8_t left, uint8_t right)
{
    auto bm = gfx::Bitmap::create(w, h, true);
    uint8_t* d = bm->mutableBytes();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = d + size_t(y) * bm->bytesPerRow() + size_t(x) * 4;
            const uint8_t v = x < w / 2 ? left : right;
            p[0] = p[1] = p[2] = v;
            p[3] = 255;
        }
    bm->markDirty();
    return bm;
}

const uint8_t* px(const gfx::Image& image, int x, int y)
{
    const auto& bm = *image.bitmap();
    return bm.bytes() + size_t(y) * bm.bytesPerRow() + size_t(x) * 4;
}

TEST(OVBlurEffect, DefaultsAndTintTable)
{
    OVBlurEffect effect;
    EXPECT_EQ(effect.blurRadiusInPixels(), 13);
    EXPECT_DOUBLE_EQ(effect.saturation(), 2.2);
    EXPECT_EQ(effect.downsampling(), 4.0);
    EXPECT_EQ(effect.effectType(), 0);
    EXPECT_EQ(effect.className(), std::string("OVBlurEffect"));

    struct Row {
        int type;
        double grey, mix;
    };
    const Row rows[] = {{0, 1.0, 0.3}, {1, 1.0, 0.5}, {2, 0.97, 0.82}, {3, 0.11, 0.4}, {4, 0.0, 0.73}, {5, 0.0, 0.1}};
    for (const Row& r : rows) {
        effect.setEffectType(r.type);
        EXPECT_EQ(effect.colorGenerator().color(), gfx::Color(r.grey, r.grey, r.grey, 1.0)) << r.type;
        EXPECT_EQ(effect.blendFilter().mix(), r.mix) << r.type;
    }
    // Type 6 is kept but leaves the tint of type 5.
    effect.setEffectType(6);
    EXPECT_EQ(effect.effectType(), 6);
    EXPECT_EQ(effect.colorGenerator().color(), gfx::Color(0, 0, 0, 1));
    EXPECT_EQ(effect.blendFilter().mix(), 0.1);
}

TEST(OVBlurEffect, TypeFiveDarkensWhiteByATenth)
{
    auto effect = std::make_shared<OVBlurEffect>();
    effect->setEffectType(5);
    effect->setSaturation(1.3);
    effect->setBlurRadiusInPixels(10);
    auto out = effect->imageByFilteringImage(gfx::Image(picture(160, 120, 255, 255), 2));
    ASSERT_TRUE(out);
    EXPECT_EQ(out->pixelWidth(), 160);
    EXPECT_EQ(out->pixelHeight(), 120);
    EXPECT_EQ(out->scale(), 1);
    for (auto [x, y] : {std::pair{0, 0}, {80, 60}, {159, 119}}) {
        EXPECT_NEAR(px(*out, x, y)[0], 0.9 * 255, 1.5);
        EXPECT_NEAR(px(*out, x, y)[2], 0.9 * 255, 1.5);
        EXPECT_EQ(px(*out, x, y)[3], 255);
    }
    // The light veil of type 0 over black: 0.3 of white.
    effect->setEffectType(0);
    auto veiled = effect->imageByFilteringImage(gfx::Image(picture(40, 40, 0, 0)));
    EXPECT_NEAR(px(*veiled, 20, 20)[1], 0.3 * 255, 1.5);
}

// The distance in output pixels between 10 % and 90 % of a black-to-white edge at the middle of a row.
double edgeWidth(const gfx::Image& image)
{
    const int w = image.pixelWidth(), y = image.pixelHeight() / 2;
    const double dark = px(image, 0, y)[1], light = px(image, w - 1, y)[1];
    int lo = -1, hi = -1;
    for (int x = 0; x < w; ++x) {
        const int v = px(image, x, y)[1];
        if (lo < 0 && v > dark + 0.1 * (light - dark)) lo = x;
        if (hi < 0 && v > dark + 0.9 * (light - dark)) hi = x;
    }
    return hi - lo;
}

TEST(OVBlurEffect, BlurWorksAtOneOverTheDownsampling)
{
    // Grey input keeps the saturation out of it; the tint scales the edge, which the 10 %-90 % measure ignores.
    auto run = [](double downsampling) {
        OVBlurEffect effect;
        effect.setSaturation(1);
        effect.setEffectType(5);
        effect.setBlurRadiusInPixels(3);
        effect.setDownsampling(downsampling);
        auto out = effect.imageByFilteringImage(gfx::Image(picture(256, 64, 0, 255)));
        EXPECT_EQ(out->pixelWidth(), 256);
        EXPECT_EQ(out->pixelHeight(), 64);
        return out;
    };
    // 10 %-90 % of a Gaussian edge spans 2.563 sigma: 7.7 pixels at sigma 3, four times that at a quarter size.
    auto full = run(1);
    EXPECT_NEAR(edgeWidth(*full), 2.563 * 3, 2);
    auto quarter = run(4);
    EXPECT_NEAR(edgeWidth(*quarter), 2.563 * 3 * 4, 5);

    // Back to 1 after a run at 4: every stage works at the full size again.
    OVBlurEffect effect;
    effect.setSaturation(1);
    effect.setEffectType(5);
    effect.setBlurRadiusInPixels(3);
    effect.imageByFilteringImage(gfx::Image(picture(256, 64, 0, 255)));
    EXPECT_EQ(effect.saturationFilter().forcedProcessingSize(), (gfx::Size{64, 16}));
    effect.setDownsampling(1);
    auto again = effect.imageByFilteringImage(gfx::Image(picture(256, 64, 0, 255)));
    EXPECT_EQ(effect.saturationFilter().forcedProcessingSize(), gfx::Size{});
    EXPECT_NEAR(edgeWidth(*again), 2.563 * 3, 2);
}

}  // namespace

namespace {

TEST(OVBlurEffect, RotatedInputGivesTheRotatedFullSize)
{
    OVBlurEffect effect;
    auto out = effect.imageByFilteringImage(gfx::Image(picture(64, 32, 10, 200), 1, gfx::ImageOrientation::Right));
    ASSERT_TRUE(out);
    EXPECT_EQ(out->pixelWidth(), 32);
    EXPECT_EQ(out->pixelHeight(), 64);
    EXPECT_EQ(effect.saturationFilter().forcedProcessingSize(), (gfx::Size{8, 16}));
}

}  // namespace
