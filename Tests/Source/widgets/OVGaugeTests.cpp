// The ruler gauge on the audio set-up (-5 to 5 s in steps of 0.25 with four sub-marks, five
// numbered marks across 300 pt): value mapping, snapping from code, drags and flicks, captions,
// number alphas, resizing, unusable geometries, and the picture (mask fade, ticks) by pixels.

#include "Source/widgets/OVGauge.h"
#include "Source/widgets/OVGaugeItem.h"

#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Graphics/Context.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/Layer.h"
#include "Platform/UI/Renderer.h"
#include "Platform/UI/Styler.h"
#include "Platform/UI/Window.h"
#include "Source/core/OVStyleClasses.h"
#include "Tests/Support/InputSimulator.h"
#include "Tests/Support/PixelProbe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace {

class GaugeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        clock = &fnd::Clock::installManual();
        window = std::make_shared<ui::Window>(gfx::Rect{0, 0, 320, 200});
        window->setBackgroundColor(gfx::Color(0.1, 0.1, 0.1, 1));
        window->makeKeyAndVisible();
    }
    void pump(double seconds = 0)
    {
        clock->advance(seconds);
        fnd::RunLoop::main().runPending();
    }
    std::shared_ptr<OVGauge> audioGauge(gfx::Rect frame = {10, 40, 300, 120})
    {
        auto gauge = OVGauge::make(frame);
        gauge->setNumVisibleGaugeItems(5);
        gauge->setMinValue(-5);
        gauge->setMaxValue(5);
        gauge->setGaugeValue(0.25);
        gauge->setNumGaugeSubItems(4);
        gauge->setGaugeUnitName("Audio");
        window->addSubview(gauge);
        gauge->layoutIfNeeded();
        return gauge;
    }
    static double offsetX(const OVGauge& g) { return g.scrollView()->contentOffset().x; }
    static std::shared_ptr<OVGaugeItem> markShowing(const OVGauge& g, const std::string& text)
    {
        for (auto& item : g.visibleGaugeItems())
            if (item->text() == text && !item->isHidden()) return item;
        return nullptr;
    }
    static std::string caption(const OVGauge& g)
    {
        return g.centerLineLeftLabel()->text() + "|" + g.centerLineLabel()->text() + "|" +
               g.centerLineRightLabel()->text();
    }

    fnd::ManualClock* clock = nullptr;
    std::shared_ptr<ui::Window> window;
};

}  // namespace

TEST_F(GaugeTest, TheAudioSetUpMapsValuesToTheStripAndBack)
{
    auto g = audioGauge();
    EXPECT_EQ(g->gaugeWidth(), 60);
    EXPECT_EQ(g->totalItems(), 40);
    EXPECT_EQ(g->visibleGaugeItems().size(), 6u);
    EXPECT_EQ(g->scrollView()->contentSize(), (gfx::Size{2400, 120}));
    EXPECT_EQ(g->scrollView()->contentInset(), (gfx::EdgeInsets{0, 120, 0, 180}));
    EXPECT_EQ(offsetX(*g), 1080) << "the value 0 at the start";

    const struct {
        double value, offset;
    } rows[] = {{0, 1080}, {-5, -120}, {5, 2280}, {1, 1320}, {-1.25, 780}, {7, 2760} /* beyond the end */};
    for (auto& r : rows) {
        SCOPED_TRACE(r.value);
        EXPECT_DOUBLE_EQ(g->valueToScrollPosition(r.value), r.offset);
        EXPECT_NEAR(g->scrollPositionToValue(r.offset, true), r.value, 1e-9);
        g->setCurrentValue(r.value);
        EXPECT_DOUBLE_EQ(offsetX(*g), r.offset);
        EXPECT_NEAR(g->currentValue(), r.value, 1e-9);
    }
    // Each new value rebuilt the marks; the emptied ones left the strip.
    int marksInStrip = 0;
    for (auto& v : g->scrollView()->subviews()) marksInStrip += dynamic_cast<OVGaugeItem*>(v.get()) ? 1 : 0;
    EXPECT_EQ(marksInStrip, 6);

    // Unrounded positions between sub-marks.
    EXPECT_NEAR(g->scrollPositionToValue(1086, false), 0.025, 1e-9);
    EXPECT_NEAR(g->scrollPositionToValue(1086, true), 0.05, 1e-9);
    EXPECT_NEAR(g->scrollPositionToValue(1085.9, true), 0, 1e-9);

    // 0.37 is stored as the nearest multiple of 0.05 from the minimum.
    g->setCurrentValue(0.37);
    EXPECT_NEAR(g->currentValue(), 0.35, 1e-9);
    EXPECT_DOUBLE_EQ(offsetX(*g), 1080 + 7 * 12);
}

TEST_F(GaugeTest, CaptionsTellTheValueInWords)
{
    auto g = audioGauge();
    const struct {
        double value;
        const char* text;
    } rows[] = {
        {0, "Push Audio |0.00| seconds later"},   {1, "Push Audio |1.00| second later"},
        {2.5, "Push Audio |2.50| seconds later"}, {-1, "Pull Audio |1.00| second earlier"},
        {-0.05, "Pull Audio |0.05| seconds earlier"},
    };
    for (auto& r : rows) {
        g->setCurrentValue(r.value);
        EXPECT_EQ(caption(*g), r.text) << r.value;
    }
    // The side labels sit against the centre label, centred on it vertically; the line under it.
    auto centre = g->centerLineLabel()->frame();
    EXPECT_NEAR(centre.midX(), 150, 0.5);
    EXPECT_EQ(centre.origin.y, 0);
    EXPECT_DOUBLE_EQ(g->centerLineLeftLabel()->frame().maxX(), centre.minX());
    EXPECT_DOUBLE_EQ(g->centerLineRightLabel()->frame().minX(), centre.maxX());
    EXPECT_NEAR(g->centerLineLeftLabel()->frame().midY(), centre.midY(), 1e-9);
    EXPECT_EQ(g->centerLineView()->frame(), (gfx::Rect{149, centre.maxY() + 8, 2, 120 - centre.maxY() - 16}));
}

TEST_F(GaugeTest, NumbersDimNearTheCentreLine)
{
    auto g = audioGauge();
    g->setCurrentValue(0);
    auto under = markShowing(*g, "0.00");
    ASSERT_TRUE(under);
    EXPECT_DOUBLE_EQ(under->textAlpha(), 0.1);
    EXPECT_DOUBLE_EQ(markShowing(*g, "0.25")->textAlpha(), 1);
    EXPECT_DOUBLE_EQ(markShowing(*g, "-0.25")->textAlpha(), 1);
    // Half a step off the line: (0.1 - 0.05) / 0.15.
    g->scrollView()->setContentOffset({1080 + 30, 0});
    EXPECT_NEAR(markShowing(*g, "0.00")->textAlpha(), 1.0 / 3, 1e-9);
    EXPECT_NEAR(markShowing(*g, "0.25")->textAlpha(), 1.0 / 3, 1e-9);
    // The marks are reused along the strip: always six, showing the steps around the offset.
    g->setCurrentValue(4.5);
    EXPECT_EQ(g->visibleGaugeItems().size(), 6u);
    EXPECT_TRUE(markShowing(*g, "4.50"));
    EXPECT_TRUE(markShowing(*g, "5.00"));
    EXPECT_DOUBLE_EQ(markShowing(*g, "4.50")->frame().origin.x, 38 * 60);
    // Disabled, the marks are faint.
    g->setEnabled(false);
    for (auto& item : g->visibleGaugeItems()) EXPECT_DOUBLE_EQ(item->alpha(), 0.2);
    g->setEnabled(true);
    for (auto& item : g->visibleGaugeItems()) EXPECT_DOUBLE_EQ(item->alpha(), 1);
}

TEST_F(GaugeTest, DragsAndFlicksEndOnASubMark)
{
    auto g = audioGauge();
    testing_support::InputSimulator input(window);
    // A slow drag to the left that ends between sub-marks (12 pt apart) snaps to the nearer one.
    const int finger = input.scrollBegin(*g->scrollView(), {160, 100});
    input.scrollMove(finger, {-55, 0}, 0.5);
    const double released = offsetX(*g);
    const double nearest = std::round((released + 120) / 12) * 12 - 120;
    ASSERT_GT(std::fabs(released - nearest), 0.5) << released;
    input.scrollRelease(finger, false);
    ASSERT_TRUE(input.finishScrolling(*g->scrollView()));
    EXPECT_DOUBLE_EQ(offsetX(*g), nearest);
    EXPECT_NEAR(g->currentValue(), -5 + (nearest + 120) / 12 * 0.05, 1e-9);
    EXPECT_GT(g->currentValue(), 0);

    // A flick decelerates and snaps when it comes to rest.
    input.scrollDrag(*g->scrollView(), {200, 100}, {-150, 0}, 0.1, true);
    ASSERT_TRUE(input.finishScrolling(*g->scrollView()));
    const double x = offsetX(*g);
    EXPECT_GT(x, nearest + 150);
    EXPECT_NEAR(std::fmod(x + 120, 12), 0, 1e-6) << x;
    EXPECT_NEAR(g->currentValue(), g->scrollPositionToValue(x, true), 1e-9);
    EXPECT_NEAR(g->currentValue(), -5 + (x + 120) / 12 * 0.05, 1e-9);
}

TEST_F(GaugeTest, ResizingKeepsTheValueUnderTheLine)
{
    auto g = audioGauge();
    g->setCurrentValue(1.5);
    for (double width : {400.0, 250.0, 300.0}) {
        SCOPED_TRACE(width);
        g->setFrame({10, 40, width, 120});
        g->layoutIfNeeded();
        const double w = std::trunc(width / 5);
        EXPECT_EQ(g->gaugeWidth(), w);
        EXPECT_EQ(g->scrollView()->frame(), (gfx::Rect{0, 0, width, 120}));
        EXPECT_EQ(g->scrollView()->contentInset(), (gfx::EdgeInsets{0, width / 2 - w / 2, 0, width / 2 + w / 2}));
        EXPECT_NEAR(g->currentValue(), 1.5, 1e-9);
        EXPECT_DOUBLE_EQ(offsetX(*g), g->valueToScrollPosition(1.5));
        EXPECT_EQ(g->layer()->mask()->frame(), (gfx::Rect{0, 0, width, 120}));
    }
}

TEST_F(GaugeTest, UnusableGeometriesShowNoMarksAndMapToTheMinimum)
{
    struct Row {
        const char* name;
        double width, step;
        int visible, sub;
    };
    const Row rows[] = {
        {"zero width before the first layout", 0, 0.25, 5, 4},
        {"narrower than its visible marks", 4, 0.25, 5, 4},
        {"a step of zero", 300, 0, 5, 4},
        {"a negative step", 300, -0.25, 5, 4},
        {"a negative sub-mark count", 300, 0.25, 5, -1},
        {"no visible marks", 300, 0.25, 0, 4},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        auto g = OVGauge::make({0, 0, r.width, 120});
        g->setNumVisibleGaugeItems(r.visible);
        g->setMinValue(-5);
        g->setMaxValue(5);
        g->setGaugeValue(r.step);
        g->setNumGaugeSubItems(r.sub);
        g->setGaugeUnitName("Audio");
        window->addSubview(g);
        g->layoutIfNeeded();
        g->setCurrentValue(1);
        g->scrollView()->setContentOffset({100, 0});
        EXPECT_TRUE(g->visibleGaugeItems().empty());
        EXPECT_EQ(caption(*g), "||") << "captions untouched";
        EXPECT_EQ(g->scrollPositionToValue(100, true), -5);
        EXPECT_EQ(g->scrollPositionToValue(-7, false), -5);
        g->removeFromSuperview();
    }

    // No sub-marks is a plain ruler (one sub-step per step), not a division by zero.
    {
        auto plain = audioGauge();
        plain->setNumGaugeSubItems(0);
        plain->setCurrentValue(0.37);
        EXPECT_EQ(plain->visibleGaugeItems().size(), 6u);
        EXPECT_TRUE(plain->visibleGaugeItems().front()->subItems().empty());
        EXPECT_NEAR(plain->currentValue(), 0.25, 1e-9);
        EXPECT_DOUBLE_EQ(offsetX(*plain), 1080 + 60);
        plain->removeFromSuperview();
    }

    // A gauge made with a zero frame builds its marks once it has a size, keeping the value.
    auto g = OVGauge::make({0, 0, 0, 0});
    g->setNumVisibleGaugeItems(5);
    g->setMinValue(-5);
    g->setMaxValue(5);
    g->setGaugeValue(0.25);
    g->setNumGaugeSubItems(4);
    g->setCurrentValue(1);
    window->addSubview(g);
    g->layoutIfNeeded();
    EXPECT_TRUE(g->visibleGaugeItems().empty());
    g->setFrame({0, 0, 300, 120});
    g->layoutIfNeeded();
    EXPECT_EQ(g->visibleGaugeItems().size(), 6u);
    EXPECT_NEAR(g->currentValue(), 1, 1e-9);
    EXPECT_DOUBLE_EQ(offsetX(*g), 1320);
}

TEST_F(GaugeTest, ThePictureFadesTowardsTheEndsAndShowsTicksWhereTheStripPutsThem)
{
    ovRegisterStyleClasses();
    auto g = audioGauge({0, 40, 300, 120});
    g->setCurrentValue(0);
    // The application's stylesheet colours the line, the ticks and the numbers.
    auto& styler = ui::style::Styler::defaultStyler();
    styler.markTreeForRestyling(*g);
    styler.restyleTreeNow(*g);
    g->layoutIfNeeded();
    auto under = markShowing(*g, "0.00");
    ASSERT_TRUE(under);
    const gfx::Color tick = under->itemColor();
    EXPECT_EQ(tick, gfx::Color(0xf2 / 255.0, 0xf2 / 255.0, 0xf7 / 255.0, 1)) << "item-color from the stylesheet";
    auto mask = std::dynamic_pointer_cast<ui::GradientLayer>(g->layer()->mask());
    ASSERT_TRUE(mask);
    EXPECT_EQ(mask->colors(),
              (std::vector<gfx::Color>{gfx::Color(0, 0, 0, 0.5), gfx::Color(0, 0, 0, 1), gfx::Color(0, 0, 0, 0.5)}));

    if (const char* dir = std::getenv("OV_KEEP_RENDERS"))
        ui::Renderer::writePng(*window, std::string(dir) + "/gauge-on-dark.png", 2);
    window->setBackgroundColor(gfx::Color(0, 0, 0, 0));
    auto picture = ui::Renderer::render(*window, 2);
    ASSERT_TRUE(picture);
    if (const char* dir = std::getenv("OV_KEEP_RENDERS")) ui::Renderer::writePng(*window, std::string(dir) + "/gauge.png", 2);

    using testing_support::pixelAt;
    // Main ticks at the centre of each step, in window points: the strip shows content x from 1080 - 0
    // at the gauge's left edge, so the tick of step q sits at q * 60 + 30 - 1080 (+/- 1 pt wide).
    const double tickY = 40 + under->frame().origin.y + under->item()->frame().midY();
    auto alphaAt = [&](double x) { return pixelAt(*picture, x, tickY).a; };
    const double centreTick = 20 * 60 + 30 - 1080 - 0;  // x 150, under the centre line
    // Where the mask is whole (the centre) the tick is nearly opaque; towards the ends it fades.
    const double nearEnd = 17 * 60 + 30 - 1080;  // x -30: off screen; the nearest whole tick is step 18
    (void)nearEnd;
    const double leftTick = 18 * 60 + 30 - 1080;  // x 30
    const int centreAlpha = alphaAt(centreTick + 0.25);
    const int leftAlpha = alphaAt(leftTick + 0.25);
    EXPECT_GT(centreAlpha, 200);
    // The mask at x 30 of 300: 0.5 + 0.5 * (30 / 150) = 0.6 of what the tick shows unmasked.
    EXPECT_NEAR(leftAlpha, 0.6 * 255, 20);
    // Between ticks there is nothing.
    EXPECT_EQ(alphaAt(centreTick + 7), 0);
    // Sub-ticks one sub-step (12 pt) either side of the main tick, lower down.
    const double subY = 40 + under->frame().origin.y + under->subItems().front()->frame().midY();
    EXPECT_GT(pixelAt(*picture, leftTick + 12 + 0.25, subY).a, 60);
    EXPECT_EQ(pixelAt(*picture, leftTick + 6, subY).a, 0);
}
