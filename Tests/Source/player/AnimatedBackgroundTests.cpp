// The moving backdrop of the phone menu: its seeded targets, its steps (only while it can be
// seen, in a window and not being resized), the colour helpers, the picture's size and three
// rendered frames. Headless, on the manual clock.

#include "Platform/Graphics/Context.h"
#include "Platform/Graphics/Image.h"
#include "Platform/UI/ImageView.h"
#include "Platform/UI/Layer.h"
#include "Platform/UI/Window.h"
#include "Source/player/OVAnimatedBackgroundView.h"
#include "Tests/Support/PixelProbe.h"
#include "Tests/Source/core/AppScreenFixture.h"

#include <gtest/gtest.h>

#include <cairo.h>

#include <cstdlib>

namespace {

using testing_support::ScreenSpec;

ScreenSpec phone375(double scale = 1) { return {"phone-375", ui::Idiom::Phone, {375, 667}, scale}; }

struct Targets {
    uint32_t seed;
    float cx, cy, sx, sy;
    gfx::Color tint;
    float alpha;
};

// Drawn with the C library's rand_r over each seed (worked out apart from this code).
const Targets kPinned[] = {
    {0, 0.584f, 0.579f, 3.82f, 4.24f, gfx::Color(1, 1, 0, 1), 0.028f},
    {12345, 0.329f, 0.817f, 4.94f, 4.07f, gfx::Color(1, 0, 1, 1), 0.046f},
    // The seed of the item "v-a": FNV-1a of its id.
    {2176495607u, 0.218f, 0.233f, 3.75f, 4.71f, gfx::Color(0, 0, 1, 1), 0.032f},
};

class AnimatedBackground : public testing_support::AppScreenFixture {
protected:
    void TearDown() override
    {
        background.reset();
        holder.reset();
        AppScreenFixture::TearDown();
    }
    // The backdrop over the lower part of the phone, as behind the menu.
    void make(const ScreenSpec& spec, bool layOut = true)
    {
        useScreen(spec);
        holder = std::make_shared<ui::View>(gfx::Rect{});
        showView(holder);
        background = OVAnimatedBackgroundView::create(gfx::Rect{0, 200, spec.size.width, spec.size.height - 200});
        // The screen seeds it with the item before it shows.
        background->randomizeWithSeed(kPinned[0].seed);
        holder->addSubview(background);
        if (layOut) pump(0);
    }

    std::shared_ptr<ui::View> holder;
    std::shared_ptr<OVAnimatedBackgroundView> background;
};

TEST_F(AnimatedBackground, TheSeedGivesTheSameTargetsEveryTime)
{
    // FNV-1a, 32 bits: the empty text gives the offset basis; "a" and "foobar" the published vectors.
    EXPECT_EQ(OVAnimatedBackgroundView::seedForItemId(""), 2166136261u);
    EXPECT_EQ(OVAnimatedBackgroundView::seedForItemId("a"), 0xe40c292cu);
    EXPECT_EQ(OVAnimatedBackgroundView::seedForItemId("foobar"), 0xbf9cf968u);
    EXPECT_EQ(OVAnimatedBackgroundView::seedForItemId("v-a"), kPinned[2].seed);
    EXPECT_NE(OVAnimatedBackgroundView::seedForItemId("v-b"), kPinned[2].seed);

    make(ScreenSpec::phone(), false);
    for (const Targets& t : kPinned) {
        SCOPED_TRACE(t.seed);
        for (int again = 0; again < 2; ++again) {
            background->generateRandomValuesWithSeed(t.seed, false);
            EXPECT_FLOAT_EQ(float(background->centerStop().x), t.cx);
            EXPECT_FLOAT_EQ(float(background->centerStop().y), t.cy);
            EXPECT_FLOAT_EQ(float(background->scaleStop().x), t.sx);
            EXPECT_FLOAT_EQ(float(background->scaleStop().y), t.sy);
            EXPECT_EQ(background->tintColorStop(), t.tint);
            EXPECT_FLOAT_EQ(background->tintAlphaStop(), t.alpha);
        }
        // Keeping the tint draws one number fewer: the tint stays, the alpha comes from the
        // draw that gave the red before.
        background->generateRandomValuesWithSeed(kPinned[0].seed, false);
        background->generateRandomValuesWithSeed(t.seed, true);
        EXPECT_EQ(background->tintColorStop(), kPinned[0].tint);
        EXPECT_FLOAT_EQ(float(background->scaleStop().y), t.sy);
    }
}

TEST_F(AnimatedBackground, TheFirstLayoutPlacesThePictureAtTheSeededLookAndStartsTheLoop)
{
    make(ScreenSpec::phone(), false);
    background->randomizeWithSeed(kPinned[1].seed);
    // No layout pass yet: the loop has not started, the picture is not placed.
    EXPECT_EQ(background->totalSteps(), 0);
    EXPECT_FALSE(background->isStepScheduled());
    EXPECT_EQ(background->gradientImageView()->center(), (gfx::Point{-1, -1}));
    pump(0);
    // The seeded targets became the first leg's start, placed at once (that placing is the
    // leg's first step).
    EXPECT_EQ(background->totalSteps(), 100);
    EXPECT_EQ(background->currentStep(), 1);
    EXPECT_FLOAT_EQ(float(background->centerStart().x), kPinned[1].cx);
    EXPECT_EQ(background->tintColorStart(), kPinned[1].tint);
    const gfx::Rect b = background->bounds();
    const gfx::Point c = background->gradientImageView()->center();
    EXPECT_NEAR(c.x, kPinned[1].cx * b.size.width, 1e-3);
    EXPECT_NEAR(c.y, kPinned[1].cy * b.size.height, 1e-3);
    EXPECT_NEAR(background->gradientImageView()->transform().a, kPinned[1].sx, 1e-5);
    EXPECT_EQ(background->tintView()->backgroundColor(), kPinned[1].tint.withAlpha(kPinned[1].alpha));
    EXPECT_EQ(background->tintView()->frame(), b);
    EXPECT_TRUE(background->isStepScheduled());

    // A new item while running: the view jumps to its look and ends the leg.
    pump(0.1);
    pump(0.1);
    EXPECT_EQ(background->currentStep(), 3);
    background->randomizeWithSeed(kPinned[0].seed);
    EXPECT_EQ(background->currentStep(), 100);
    EXPECT_NEAR(background->gradientImageView()->center().x, kPinned[0].cx * b.size.width, 1e-3);
    EXPECT_EQ(background->tintView()->backgroundColor(), kPinned[0].tint.withAlpha(kPinned[0].alpha));
    pump(0.1);
    // The next leg starts from there.
    EXPECT_EQ(background->currentStep(), 0);
    EXPECT_FLOAT_EQ(float(background->centerStart().x), kPinned[0].cx);
}

TEST_F(AnimatedBackground, StepsAdvanceOnlyWhileShownInAWindowAndNotResized)
{
    make(ScreenSpec::phone());
    ASSERT_EQ(background->currentStep(), 1);
    auto stepsIn = [&](double seconds) {
        const int before = background->currentStep();
        for (double t = 0; t < seconds - 1e-9; t += 0.1) pump(0.1);
        return background->currentStep() - before;
    };
    EXPECT_EQ(stepsIn(0.5), 5);
    // Hidden, or under a transparent superview: the leg waits.
    background->setHidden(true);
    EXPECT_EQ(stepsIn(0.5), 0);
    background->setHidden(false);
    holder->setAlpha(0);
    EXPECT_EQ(stepsIn(0.5), 0);
    holder->setAlpha(1);
    // Moved off the window: nothing of it shows.
    background->setFrame({400, 200, 320, 368});
    EXPECT_EQ(stepsIn(0.5), 0);
    background->setFrame({0, 200, 320, 368});
    EXPECT_EQ(stepsIn(0.3), 3);
    // While an animation resizes it.
    ui::View::animate(1.0, [&] { background->setFrame({0, 100, 320, 468}); });
    EXPECT_EQ(stepsIn(0.5), 0);
    pump(0.6);
    EXPECT_FALSE(background->layer()->animationForKey("bounds.size"));
    EXPECT_GT(stepsIn(0.3), 1);

    // Out of the window the loop sleeps (nothing is planned) and comes back where it stopped.
    const int step = background->currentStep();
    background->removeFromSuperview();
    EXPECT_FALSE(background->isStepScheduled());
    pump(5);
    EXPECT_EQ(background->currentStep(), step);
    holder->addSubview(background);
    EXPECT_TRUE(background->isStepScheduled());
    EXPECT_EQ(stepsIn(0.2), 2);
}

TEST_F(AnimatedBackground, ALegTakesAHundredStepsAndTheNextStartsWhereItEnded)
{
    make(ScreenSpec::phone());
    std::srand(7);
    const gfx::Point stop = background->centerStop();
    const gfx::Color tint = background->tintColorStop();
    // The first layout placed the picture: step 1 of 100.
    for (int i = 0; i < 98; ++i) pump(0.1);
    EXPECT_EQ(background->currentStep(), 99);
    pump(0.1);
    // The hundredth step completes the leg: its stop is the next leg's start, the tint kept.
    EXPECT_EQ(background->currentStep(), 0);
    EXPECT_EQ(background->centerStart(), stop);
    EXPECT_EQ(background->tintColorStop(), tint);
    // The next step shows the new leg's start: the old leg's stop.
    pump(0.1);
    const gfx::Rect b = background->bounds();
    EXPECT_NEAR(background->gradientImageView()->center().x, stop.x * b.size.width, 1e-3);
}

TEST_F(AnimatedBackground, ColoursMixComponentWiseAndComeBackThroughAnRgbPixel)
{
    struct Case {
        gfx::Color from, to;
        float t;
        gfx::Color mixed;
    };
    for (const Case& k : {Case{gfx::Color(0, 0, 0, 1), gfx::Color(1, 1, 1, 1), 0.25f, gfx::Color(0.25, 0.25, 0.25, 1)},
                          Case{gfx::Color(1, 0, 0, 0), gfx::Color(0, 0, 1, 1), 0.5f, gfx::Color(0.5, 0, 0.5, 0.5)},
                          Case{gfx::Color(0.2, 0.4, 0.6, 0.8), gfx::Color(1, 1, 1, 1), 0, gfx::Color(0.2, 0.4, 0.6, 0.8)},
                          Case{gfx::Color(0.2, 0.4, 0.6, 0.8), gfx::Color(1, 1, 1, 1), 1, gfx::Color(1, 1, 1, 1)}}) {
        const gfx::Color m = OVInterpolateColors(k.from, k.to, k.t);
        EXPECT_NEAR(m.red, k.mixed.red, 1e-6);
        EXPECT_NEAR(m.green, k.mixed.green, 1e-6);
        EXPECT_NEAR(m.blue, k.mixed.blue, 1e-6);
        EXPECT_NEAR(m.alpha, k.mixed.alpha, 1e-6);
    }
    // Through one 8-bit pixel: 0.5 comes back as 128/255, 0.2 as 51/255; the alpha is kept.
    const gfx::Color device = OVColorToDeviceRGB(gfx::Color(0.5, 1, 0.2, 0.3));
    EXPECT_NEAR(device.red, 128 / 255.0, 1e-9);
    EXPECT_NEAR(device.green, 1, 1e-9);
    EXPECT_NEAR(device.blue, 51 / 255.0, 1e-9);
    EXPECT_DOUBLE_EQ(device.alpha, 0.3);
}

TEST_F(AnimatedBackground, ThePictureScalesWithThePhoneAndIsRenderedOnce)
{
    struct Case {
        ScreenSpec spec;
        double side;
    };
    for (const Case& k : {Case{ScreenSpec::phone(2), 150}, Case{phone375(2), 175.78125}}) {
        SCOPED_TRACE(k.spec.name);
        make(k.spec);
        const gfx::Rect b = background->gradientImageView()->bounds();
        EXPECT_NEAR(b.size.width, k.side, 1e-6);
        EXPECT_NEAR(b.size.height, k.side, 1e-6);
        // Scaled 3 to 4.99 times.
        const double scale = background->gradientImageView()->transform().a;
        EXPECT_GE(scale * k.side, 3 * k.side - 1e-6);
        EXPECT_LE(scale * k.side, 4.99 * k.side + 1e-6);
        auto image = background->imageOfGradientBackground();
        EXPECT_EQ(background->imageOfGradientBackground(), image);
        EXPECT_EQ(background->gradientImageView()->image(), image);
        EXPECT_EQ(image->size(), (gfx::Size{150, 150}));
        EXPECT_DOUBLE_EQ(image->scale(), 2);
        TearDown();
        SetUp();
    }
    EXPECT_NEAR(3 * 175.78125, 527.34, 0.01);
    EXPECT_NEAR(4.99 * 175.78125, 877.15, 0.01);
}

TEST_F(AnimatedBackground, ThreeFramesShowTheGlowDriftingUnderItsTint)
{
    make(phone375());
    background->setFrame({0, 0, 375, 667});
    background->randomizeWithSeed(kPinned[2].seed);
    pump(0);
    // The glow is lighter than the dark backdrop where its centre lies, and the backdrop shows
    // at the far corner. Three frames along a leg: the glow's centre moves.
    gfx::Point previous{-1, -1};
    for (int frame = 0; frame < 3; ++frame) {
        SCOPED_TRACE(frame);
        const gfx::Point c = background->gradientImageView()->center();
        auto picture = render();
        keep("animated-background-" + std::to_string(frame) + ".png");
        const auto centre = testing_support::pixelAt(*picture, c.x, c.y);
        const double side = background->gradientImageView()->frame().size.width;
        // Far from the glow: the backdrop colour (21, 26, 33) under a faint blue tint.
        const gfx::Point far{c.x < 187 ? 374.0 : 0.0, c.y < 333 ? 666.0 : 0.0};
        const auto corner = testing_support::pixelAt(*picture, far.x, far.y);
        if (std::hypot(far.x - c.x, far.y - c.y) > side / 2 + 2) {
            EXPECT_NEAR(corner.r, 21, 3);
            EXPECT_NEAR(corner.g, 26, 3);
            EXPECT_GE(corner.b, 33);
        }
        EXPECT_GT(int(centre.r) + centre.g + centre.b, int(corner.r) + corner.g + corner.b + 30);
        if (frame > 0) { EXPECT_NE(c, previous); }
        previous = c;
        for (int i = 0; i < 30; ++i) pump(0.1);
    }
}

}  // namespace
