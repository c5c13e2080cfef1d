// The standard controls' faces: pictures of each control in each of its states rendered through
// the renderer at scales 1 and 2 and read by pixel probes, the switch's slide and the spinner's
// turn on the frame clock (and the clock left alone once nothing moves), and repaints that damage
// only what changed yet end in the picture of a full redraw.

#include "Platform/Graphics/BitmapContext.h"
#include "Platform/Graphics/Image.h"
#include "Platform/UI/ActivityIndicator.h"
#include "Platform/UI/DamageRegion.h"
#include "Platform/UI/FrameClock.h"
#include "Platform/UI/Layer.h"
#include "Platform/UI/ProgressBar.h"
#include "Platform/UI/Renderer.h"
#include "Platform/UI/SearchBar.h"
#include "Platform/UI/SegmentedControl.h"
#include "Platform/UI/Slider.h"
#include "Platform/UI/Stepper.h"
#include "Platform/UI/Switch.h"
#include "Platform/UI/TextField.h"
#include "Platform/UI/Window.h"
#include "Tests/Platform/UI/UiTestFixture.h"
#include "Tests/Support/PixelProbe.h"
#include "Tests/Support/ScreenFixture.h"

#include <cairo.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using gfx::Color;
using gfx::Point;
using gfx::Rect;
using testing_support::Pixel;
using testing_support::pixelOf;

// The backdrop the controls sit on: a colour none of them draws.
constexpr Color kBackdrop{0.9, 0.9, 0.6, 1};
// The platform's default tint, the switch's default on colour, the unfilled track's grey and
// the search bar's colours, as the style gives them.
constexpr Color kTint{0, 0.478, 1, 1};
constexpr Color kGreen{0.30, 0.85, 0.39, 1};
constexpr Color kTrackGrey{0.72, 0.72, 0.74, 1};
constexpr Color kBarGrey{0.79, 0.79, 0.81, 1};
constexpr Color kGlassGrey{0.56, 0.56, 0.58, 1};

// `top` painted at `alpha` over `under` (both opaque).
Color over(const Color& top, double alpha, const Color& under)
{
    return Color(top.red * alpha + under.red * (1 - alpha), top.green * alpha + under.green * (1 - alpha),
                 top.blue * alpha + under.blue * (1 - alpha), 1);
}

std::shared_ptr<const gfx::Image> solidImage(gfx::Size size, const Color& c)
{
    gfx::BitmapContext bitmap(size, false, 1);
    cairo_set_source_rgba(bitmap.cairo(), c.red, c.green, c.blue, c.alpha);
    cairo_paint(bitmap.cairo());
    return bitmap.makeImage();
}

// Whether some pixel of the region (points) is within `tolerance` of the colour.
bool anyPixelNear(const gfx::Context& picture, const Rect& region, const Color& c, int tolerance)
{
    const double s = picture.scale();
    const Pixel want = pixelOf(c);
    for (double y = region.minY(); y < region.maxY(); y += 1 / s)
        for (double x = region.minX(); x < region.maxX(); x += 1 / s)
            if (testing_support::near(testing_support::pixelAt(picture, x + 0.25 / s, y + 0.25 / s), want, tolerance))
                return true;
    return false;
}

// The smallest rectangle holding every pixel of the region darker than `level` (0...1) in all
// three channels; a null rectangle when there is none.
Rect inkExtent(const gfx::Context& picture, const Rect& region, double level)
{
    const double s = picture.scale();
    const int limit = int(level * 255);
    Rect out = Rect::null();
    for (double y = region.minY(); y < region.maxY(); y += 1 / s)
        for (double x = region.minX(); x < region.maxX(); x += 1 / s) {
            Pixel p = testing_support::pixelAt(picture, x + 0.25 / s, y + 0.25 / s);
            if (p.a > 0 && p.r < limit && p.g < limit && p.b < limit) out = out.unionWith(Rect(x, y, 1 / s, 1 / s));
        }
    return out;
}

class ControlFaces : public testing_support::ScreenFixture {
protected:
    // A backdrop over the phone's screen at `scale` with `control` at `frame` on it.
    std::shared_ptr<ui::View> stage(double scale, const std::shared_ptr<ui::View>& control, const Rect& frame)
    {
        useScreen(testing_support::ScreenSpec::phone(scale));
        auto root = std::make_shared<ui::View>(Rect{});
        root->setBackgroundColor(kBackdrop);
        control->setFrame(frame);
        root->addSubview(control);
        showView(root);
        frames(0.05);
        return root;
    }
};

struct Probe {
    Point at;        // window points
    Color expected;
};

// Each control in its states: probes at places the drawing fills wholly (so the same colour at
// every scale). Geometry by hand: a switch's knob is 27 points 2 in from the track's ends; a
// slider's 31-point thumb travels the track's width less its own; a stepper's halves meet at
// 47.5 with the minus centred at 23.75 and the plus at 70.75.
TEST_F(ControlFaces, EachControlInEachStateAtBothScales)
{
    struct Case {
        const char* name;
        std::function<std::shared_ptr<ui::View>()> make;
        Rect frame;
        std::vector<Probe> probes;
    };
    auto makeSwitch = [](bool on, bool enabled, std::optional<Color> tint) {
        return [=] {
            auto sw = std::make_shared<ui::Switch>();
            sw->setOn(on);
            sw->setEnabled(enabled);
            sw->setOnTintColor(tint);
            return std::static_pointer_cast<ui::View>(sw);
        };
    };
    auto makeSlider = [](double value, std::function<void(ui::Slider&)> more = {}) {
        return [=] {
            auto slider = std::make_shared<ui::Slider>();
            slider->setValue(value);
            if (more) more(*slider);
            return std::static_pointer_cast<ui::View>(slider);
        };
    };
    auto makeStepper = [](double value, bool wraps) {
        return [=] {
            auto stepper = std::make_shared<ui::Stepper>();
            stepper->setMaximumValue(10);
            stepper->setValue(value);
            stepper->setWraps(wraps);
            return std::static_pointer_cast<ui::View>(stepper);
        };
    };
    auto makeSegments = [](int64_t selected, bool enabled, std::optional<Color> tint) {
        return [=] {
            auto seg = std::make_shared<ui::SegmentedControl>(std::vector<std::string>{"One", "Two", "Three"});
            seg->setSelectedSegmentIndex(selected);
            seg->setEnabled(enabled);
            seg->setTintColor(tint);
            return std::static_pointer_cast<ui::View>(seg);
        };
    };
    auto makeBar = [](double progress, ui::ProgressBar::Style style, std::optional<Color> tint) {
        return [=] {
            auto bar = std::make_shared<ui::ProgressBar>(style);
            bar->setProgress(progress);
            bar->setProgressTintColor(tint);
            return std::static_pointer_cast<ui::View>(bar);
        };
    };
    const Color red(1, 0, 0), magenta(1, 0, 1), blue(0, 0, 1), orange(1, 0.5, 0);
    const Rect switchFrame{20, 20, 51, 31}, sliderFrame{20, 120, 200, 31}, stepperFrame{20, 20, 94, 29};
    const Rect segFrame{20, 20, 240, 29}, barFrame{20, 20, 200, 4};
    const Case cases[] = {
        // The switch: track inside at its right end (64), knob centre off (35.5) and on (55.5).
        {"switch off", makeSwitch(false, true, {}), switchFrame,
         {{{64, 35.5}, Color::whiteColor()}, {{35.5, 35.5}, Color::whiteColor()}, {{20.3, 20.3}, kBackdrop}}},
        {"switch on", makeSwitch(true, true, {}), switchFrame,
         {{{28, 35.5}, kGreen}, {{55.5, 35.5}, Color::whiteColor()}, {{45, 21.2}, kGreen}}},
        {"switch on with its own tint", makeSwitch(true, true, red), switchFrame, {{{28, 35.5}, red}}},
        {"switch on, disabled", makeSwitch(true, false, {}), switchFrame,
         {{{28, 35.5}, over(kGreen, 0.4, kBackdrop)}, {{55.5, 35.5}, over(Color::whiteColor(), 0.4, kBackdrop)}}},
        // The slider at 0.25: thumb 62.25...93.25, the track on row 135.
        {"slider at a quarter", makeSlider(0.25), sliderFrame,
         {{{30, 135.5}, kTint}, {{200, 135.5}, kTrackGrey}, {{77.75, 135.5}, Color::whiteColor()}, {{150, 130}, kBackdrop}}},
        {"slider at its maximum", makeSlider(1), sliderFrame,
         {{{180, 135.5}, kTint}, {{204.5, 135.5}, Color::whiteColor()}}},
        {"slider with its own minimum track tint", makeSlider(0.25, [&](ui::Slider& s) { s.setMinimumTrackTintColor(orange); }),
         sliderFrame, {{{30, 135.5}, orange}}},
        {"slider disabled", makeSlider(0.25, [](ui::Slider& s) { s.setEnabled(false); }), sliderFrame,
         {{{30, 135.5}, over(kTint, 0.4, kBackdrop)}}},
        // Pictures win: a 10-point red thumb (72.75...82.75) leaves the track showing at 88.
        {"slider with thumb and track pictures", makeSlider(0.25, [&](ui::Slider& s) {
             s.setThumbImage(solidImage({10, 10}, red), ui::Control::StateNormal);
             s.setMinimumTrackImage(solidImage({4, 4}, magenta), ui::Control::StateNormal);
         }), sliderFrame,
         {{{77.75, 135.5}, red}, {{88, 135.5}, kTrackGrey}, {{30, 134.2}, magenta}, {{77.75, 128}, kBackdrop}}},
        {"slider highlighted shows the highlighted thumb picture", makeSlider(0.25, [&](ui::Slider& s) {
             s.setThumbImage(solidImage({10, 10}, red), ui::Control::StateNormal);
             s.setThumbImage(solidImage({10, 10}, blue), ui::Control::StateHighlighted);
             s.setHighlighted(true);
         }), sliderFrame,
         {{{77.75, 135.5}, blue}}},
        // The stepper: minus arm at (43.75, 34.5), plus arm at (94.75, 34.5), divider at 67.5.
        {"stepper at its minimum", makeStepper(0, false), stepperFrame,
         {{{43.75, 34.5}, over(kTint, 0.3, kBackdrop)}, {{94.75, 34.5}, kTint}, {{67.5, 25}, kTint}, {{55, 25}, kBackdrop}}},
        {"stepper at its maximum", makeStepper(10, false), stepperFrame,
         {{{43.75, 34.5}, kTint}, {{94.75, 34.5}, over(kTint, 0.3, kBackdrop)}, {{90.75, 34.5}, over(kTint, 0.3, kBackdrop)}}},
        {"stepper between", makeStepper(5, false), stepperFrame, {{{43.75, 34.5}, kTint}, {{94.75, 34.5}, kTint}}},
        {"stepper at its maximum that wraps", makeStepper(10, true), stepperFrame,
         {{{43.75, 34.5}, kTint}, {{94.75, 34.5}, kTint}}},
        // Segments 80 wide: the second (100...180) selected.
        {"segments with the second selected", makeSegments(1, true, {}), segFrame,
         {{{104, 24}, kTint}, {{176, 45}, kTint}, {{30, 24}, kBackdrop}, {{100.5, 34}, kTint}}},
        {"segments with none selected", makeSegments(ui::SegmentedControl::kNoSegment, true, {}), segFrame,
         {{{104, 24}, kBackdrop}, {{180.5, 34}, kTint}}},
        {"segments disabled", makeSegments(1, false, {}), segFrame, {{{104, 24}, over(kTint, 0.4, kBackdrop)}}},
        {"segments with their own tint", makeSegments(1, true, red), segFrame, {{{104, 24}, red}}},
        // Progress 0.25 of 200: filled to 70.
        {"progress bar", makeBar(0.25, ui::ProgressBar::Style::Default, {}), barFrame,
         {{{30, 22}, kTint}, {{100, 22}, over(kTrackGrey, 0.5, kBackdrop)}, {{30, 25}, kBackdrop}}},
        {"progress bar of the bar style", makeBar(0.25, ui::ProgressBar::Style::Bar, red), barFrame,
         {{{30, 22}, red}, {{100, 22}, kBackdrop}}},
        {"progress bar full", makeBar(1, ui::ProgressBar::Style::Default, {}), barFrame, {{{218, 22}, kTint}}},
    };
    for (double scale : {1.0, 2.0}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " at scale " + std::to_string(scale));
            stage(scale, c.make(), c.frame);
            auto picture = render();
            for (const auto& p : c.probes) {
                SCOPED_TRACE("probe at " + std::to_string(p.at.x) + ", " + std::to_string(p.at.y));
                EXPECT_TRUE(testing_support::pixelNear(testing_support::pixelAt(*picture, p.at.x, p.at.y), pixelOf(p.expected), 3));
            }
            std::string file = c.name;
            for (char& ch : file)
                if (ch == ' ' || ch == ',') ch = '-';
            keep("control-" + file + "@" + std::to_string(int(scale)) + ".png");
        }
    }
}

// Text-bearing controls: where their text, placeholder, caret, magnifier and cancel button show.
TEST_F(ControlFaces, TextFieldsAndSearchBarsShowTextPlaceholderCaretAndMagnifier)
{
    const Color placeholderGrey(0.7, 0.7, 0.72);
    for (double scale : {1.0, 2.0}) {
        SCOPED_TRACE("scale " + std::to_string(scale));
        auto field = std::make_shared<ui::TextField>();
        stage(scale, field, {20, 20, 200, 30});
        const Rect inside{20, 20, 200, 30};
        field->setPlaceholder("Name");
        frames(0.05);
        auto picture = render();
        EXPECT_TRUE(anyPixelNear(*picture, inside, placeholderGrey, 12));
        EXPECT_FALSE(anyPixelNear(*picture, inside, Color::black(), 40));
        EXPECT_FALSE(anyPixelNear(*picture, inside, kTint, 10)) << "no caret before editing";

        // Editing: the caret stands at the text's start while empty, after the last letter after typing.
        ASSERT_TRUE(field->becomeFirstResponder());
        frames(0.05);
        picture = render();
        EXPECT_TRUE(anyPixelNear(*picture, {27, 24, 3, 22}, kTint, 10));
        field->insertText("Hello");
        frames(0.05);
        picture = render();
        const double s = picture->scale();
        const Rect text = inkExtent(*picture, {20, 20, 200, 30}, 0.35);
        double caretX = 0;
        for (double x = 20; x < 220; x += 1 / s)
            if (testing_support::near(testing_support::pixelAt(*picture, x, 35), pixelOf(kTint), 10)) caretX = x;
        ASSERT_FALSE(text.isNull()) << "the typed text is drawn";
        EXPECT_GE(text.minX(), 27);
        EXPECT_GT(text.size.width, 25);
        EXPECT_GT(caretX, text.maxX());
        EXPECT_LT(caretX, text.maxX() + 5);
        EXPECT_FALSE(anyPixelNear(*picture, inside, placeholderGrey, 6));

        // Secure entry: the same five characters as dots, lower than the letters' capitals.
        field->setSecureTextEntry(true);
        frames(0.05);
        const Rect dots = inkExtent(*render(), {20, 20, 200, 30}, 0.35);
        ASSERT_FALSE(dots.isNull());
        EXPECT_LT(dots.size.height, text.size.height * 0.7);

        // Done editing: the caret goes.
        ASSERT_TRUE(field->resignFirstResponder());
        frames(0.05);
        EXPECT_FALSE(anyPixelNear(*render(), inside, kTint, 10));
        closeWindow();

        // The search bar: a grey bar, a white rounded field (8...312 by 318...346) with the magnifier
        // ring about (21, 331) and the placeholder after it; the cancel button in the tint.
        auto bar = std::make_shared<ui::SearchBar>();
        bar->setSearchBarStyle(ui::SearchBar::Style::Default);
        bar->setPlaceholder("Search");
        stage(scale, bar, {0, 310, 320, 44});
        picture = render();
        EXPECT_TRUE(testing_support::pixelNear(testing_support::pixelAt(*picture, 4, 332), pixelOf(kBarGrey), 3));
        EXPECT_TRUE(testing_support::pixelNear(testing_support::pixelAt(*picture, 250, 332), pixelOf(Color::whiteColor()), 3));
        EXPECT_TRUE(testing_support::pixelNear(testing_support::pixelAt(*picture, 8.3, 318.3), pixelOf(kBarGrey), 12))
            << "the field's corners are round";
        EXPECT_TRUE(anyPixelNear(*picture, {14, 324, 14, 14}, kGlassGrey, 25));
        EXPECT_TRUE(testing_support::pixelNear(testing_support::pixelAt(*picture, 21, 330), pixelOf(Color::whiteColor()), 3))
            << "the ring is hollow";
        EXPECT_TRUE(anyPixelNear(*picture, {34, 320, 60, 24}, placeholderGrey, 12));
        EXPECT_GE(inkExtent(*picture, {30, 320, 100, 24}, 0.8).minX(), 34) << "the text starts after the magnifier";
        bar->setShowsCancelButton(true);
        frames(0.05);
        EXPECT_TRUE(anyPixelNear(*render(), {240, 318, 80, 28}, kTint, 12));

        bar->setSearchBarStyle(ui::SearchBar::Style::Minimal);
        frames(0.05);
        EXPECT_TRUE(testing_support::pixelNear(testing_support::pixelAt(*render(), 150, 332),
                                               pixelOf(over(kGlassGrey, 0.12, kBackdrop)), 3));
        keep("control-search-bar@" + std::to_string(int(scale)) + ".png");
        closeWindow();
    }
}

// The held half of a stepper and the held segment are lightly filled while the finger is down.
TEST_F(ControlFaces, TheHeldHalfAndSegmentFillWhileTheFingerIsDown)
{
    for (double scale : {1.0, 2.0}) {
        SCOPED_TRACE("scale " + std::to_string(scale));
        auto stepper = std::make_shared<ui::Stepper>();
        stepper->setAutorepeat(false);
        stage(scale, stepper, {20, 20, 94, 29});
        const Point plusCorner{105, 25}, minusCorner{30, 25};
        int finger = input().touchDown({100, 34});
        frames(0.05);
        auto picture = render();
        EXPECT_TRUE(testing_support::pixelNear(testing_support::pixelAt(*picture, plusCorner.x, plusCorner.y),
                                               pixelOf(over(kTint, 0.15, kBackdrop)), 3));
        EXPECT_TRUE(testing_support::pixelNear(testing_support::pixelAt(*picture, minusCorner.x, minusCorner.y), pixelOf(kBackdrop), 3));
        input().touchUp(finger);
        frames(0.05);
        EXPECT_TRUE(testing_support::pixelNear(testing_support::pixelAt(*render(), plusCorner.x, plusCorner.y), pixelOf(kBackdrop), 3));
        EXPECT_EQ(stepper->value(), 1);
        closeWindow();

        auto seg = std::make_shared<ui::SegmentedControl>(std::vector<std::string>{"One", "Two", "Three"});
        stage(scale, seg, {20, 20, 240, 29});
        finger = input().touchDown({190, 34});
        frames(0.05);
        EXPECT_TRUE(testing_support::pixelNear(testing_support::pixelAt(*render(), 184, 24), pixelOf(over(kTint, 0.15, kBackdrop)), 3));
        input().touchUp(finger);
        frames(0.05);
        EXPECT_EQ(seg->selectedSegmentIndex(), 2);
        EXPECT_TRUE(testing_support::pixelNear(testing_support::pixelAt(*render(), 184, 24), pixelOf(kTint), 3));
        closeWindow();
    }
}

// A tap slides the knob over a quarter second on the frame clock, which stops once it is there;
// a change from code without animation puts it in place at once.
TEST_F(ControlFaces, TheSwitchSlidesOnATapAndThenLeavesTheFrameClockAlone)
{
    auto sw = std::make_shared<ui::Switch>();
    stage(2, sw, {20, 20, 51, 31});
    int changes = 0;
    sw->addAction([&](ui::Control&, const ui::Event*) { ++changes; }, ui::Control::ValueChanged);
    input().tap({45, 35});
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(sw->isOn());
    frames(0.1);
    EXPECT_GT(sw->knobPosition(), 0.1);
    EXPECT_LT(sw->knobPosition(), 0.9);
    // Half way the knob is in the middle of its travel (centre 35.5 ... 55.5) and the fill part blended.
    auto midway = render();
    const double x = 35.5 + 20 * sw->knobPosition();
    EXPECT_TRUE(testing_support::pixelNear(testing_support::pixelAt(*midway, x, 35.5), pixelOf(Color::whiteColor()), 3));
    EXPECT_TRUE(pumpUntil([&] { return sw->knobPosition() == 1; }, 0.3));
    frames(0.05);
    EXPECT_FALSE(ui::FrameClock::shared().isTicking());
    EXPECT_TRUE(testing_support::pixelNear(testing_support::pixelAt(*render(), 28, 35.5), pixelOf(kGreen), 3));

    sw->setOn(false);
    EXPECT_EQ(sw->knobPosition(), 0);
    EXPECT_EQ(changes, 1) << "a change from code sends nothing";
    EXPECT_FALSE(ui::FrameClock::shared().isTicking());
}

// The spinner's brightest spoke goes round once a second in twelve steps while it animates; it
// asks for frames only while it can be seen turning.
TEST_F(ControlFaces, TheSpinnerTurnsOnlyWhileAnimatingAndShown)
{
    const Color grey(0.5, 0.5, 0.5);
    // Spokes of the 20-point spinner centred at (30, 250): 5 to 9 points out, 2 wide.
    const Point twelve{30, 242.5}, three{37.5, 250};
    for (double scale : {1.0, 2.0}) {
        SCOPED_TRACE("scale " + std::to_string(scale));
        auto spinner = std::make_shared<ui::ActivityIndicator>(ui::ActivityIndicator::Style::Gray);
        stage(scale, spinner, {20, 240, 20, 20});
        EXPECT_FALSE(ui::FrameClock::shared().isTicking()) << "stopped and hidden";
        spinner->startAnimating();
        frames(0.02);
        EXPECT_TRUE(ui::FrameClock::shared().isTicking());
        auto picture = render();
        EXPECT_TRUE(testing_support::pixelNear(testing_support::pixelAt(*picture, twelve.x, twelve.y), pixelOf(grey), 3));
        // Three spokes behind the leader: 1 - 0.7 * 3/11 of the colour.
        EXPECT_TRUE(testing_support::pixelNear(testing_support::pixelAt(*picture, three.x, three.y),
                                               pixelOf(over(grey, 1 - 0.7 * 9 / 11.0, kBackdrop)), 3));
        frames(0.25);
        EXPECT_EQ(spinner->leadingSpoke(), 3);
        picture = render();
        EXPECT_TRUE(testing_support::pixelNear(testing_support::pixelAt(*picture, three.x, three.y), pixelOf(grey), 3));
        EXPECT_TRUE(testing_support::pixelNear(testing_support::pixelAt(*picture, twelve.x, twelve.y),
                                               pixelOf(over(grey, 1 - 0.7 * 3 / 11.0, kBackdrop)), 3));
        keep("control-spinner@" + std::to_string(int(scale)) + ".png");

        struct Step {
            const char* name;
            std::function<void()> change;
            bool ticking;
        } steps[] = {
            {"hidden while animating", [&] { spinner->setHidden(true); }, false},
            {"shown again", [&] { spinner->setHidden(false); }, true},
            {"out of the window", [&] { spinner->removeFromSuperview(); }, false},
            {"back in the window", [&] { window()->subviews().front()->addSubview(spinner); }, true},
            {"stopped but kept showing", [&] { spinner->setHidesWhenStopped(false), spinner->stopAnimating(); }, false},
        };
        for (const auto& step : steps) {
            SCOPED_TRACE(step.name);
            step.change();
            frames(0.1);
            EXPECT_EQ(spinner->isTicking(), step.ticking);
            EXPECT_EQ(ui::FrameClock::shared().isTicking(), step.ticking);
        }
        // Stopped: the frames stop and the picture stays still.
        const int lead = spinner->leadingSpoke();
        const auto before = ui::FrameClock::shared().stats().frames;
        pump(1);
        EXPECT_EQ(ui::FrameClock::shared().stats().frames, before);
        EXPECT_EQ(spinner->leadingSpoke(), lead);
        closeWindow();
    }
}

class ControlDamage : public ui_test::UiTest {};

// A change of value damages only what it changes, and repainting just that damage over the
// last frame gives the picture of a full redraw.
TEST_F(ControlDamage, ValueChangesDamageOnlyWhatChangedAndRepaintLikeAFullRedraw)
{
    struct Case {
        const char* name;
        std::function<std::shared_ptr<ui::View>()> make;
        std::function<void(ui::View&)> change;
        Rect damage;  // expected bounds of the damage, window points, rounded out
    } cases[] = {
        // Thumb 31 wide on a 169-point span from x 20: at 0.25 it is 62.25...93.25, at 0.5
        // 104.5...135.5; the stretch, 2 points more on each side, rounded out (and no taller than
        // the slider).
        {"slider value",
         [] {
             auto s = std::make_shared<ui::Slider>(Rect{20, 120, 200, 31});
             s->setValue(0.25);
             return std::static_pointer_cast<ui::View>(s);
         },
         [](ui::View& v) { static_cast<ui::Slider&>(v).setValue(0.5); }, Rect(60, 120, 78, 31)},
        // Filled from 50 to 100 of a 200-point bar at x 20: 69...121.
        {"progress",
         [] {
             auto b = std::make_shared<ui::ProgressBar>();
             b->setFrame({20, 200, 200, 2});
             b->setProgress(0.25);
             return std::static_pointer_cast<ui::View>(b);
         },
         [](ui::View& v) { static_cast<ui::ProgressBar&>(v).setProgress(0.5); }, Rect(69, 200, 52, 2)},
        {"switch flip",
         [] { return std::static_pointer_cast<ui::View>(std::make_shared<ui::Switch>(Rect{100, 20, 0, 0})); },
         [](ui::View& v) { static_cast<ui::Switch&>(v).setOn(true); }, Rect(100, 20, 51, 31)},
        {"stepper value reaching its maximum",
         [] {
             auto s = std::make_shared<ui::Stepper>(Rect{10, 300, 0, 0});
             s->setValue(99);
             return std::static_pointer_cast<ui::View>(s);
         },
         [](ui::View& v) { static_cast<ui::Stepper&>(v).setValue(100); }, Rect(10, 300, 94, 29)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto root = std::make_shared<ui::View>(Rect{0, 0, 320, 400});
        root->setBackgroundColor(kBackdrop);
        // Others around it that must not be repainted.
        for (int i = 0; i < 4; ++i) {
            auto other = std::make_shared<ui::Switch>(Rect{240, 20 + 60.0 * i, 0, 0});
            other->setOn(i % 2);
            root->addSubview(other);
        }
        auto control = c.make();
        root->addSubview(control);
        endTurn();
        const double scale = 2;
        auto canvas = ui::Renderer::render(*root, scale);
        root->layer()->takeDamage();
        c.change(*control);
        endTurn();
        ui::DamageRegion damage = root->layer()->takeDamage();
        EXPECT_EQ(damage.bounds(), c.damage);
        auto report = ui::Renderer::renderDamage(*canvas, *root->layer(), damage);
        EXPECT_LE(report.paintedPixels, c.damage.size.width * c.damage.size.height * scale * scale);
        auto full = ui::Renderer::render(*root, scale);
        EXPECT_TRUE(testing_support::picturesMatch(canvas->surface(), full->surface(), std::string("damage-") + c.name, 1));
        // The same value again damages nothing.
        c.change(*control);
        endTurn();
        EXPECT_TRUE(root->layer()->takeDamage().isEmpty());
    }
}

}  // namespace
