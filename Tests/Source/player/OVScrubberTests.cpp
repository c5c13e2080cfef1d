// The seek bar with real touches through the window (its container's long press hands the touch-down
// over at once) and the manual clock: the touch tolerance around the knob, the 15 pt dead zone, the
// fine-scrubbing dividers by the finger's distance on phone and tablet, the hold after the delay and
// the snap back to it on release, cancelling, the played bar during a drag, showing and hiding, the
// layout of track and bar, and the empty range and the track of no length.
//
// The scrubber is 422 pt wide with a 22 pt knob picture, so the knob's centre runs over 400 pt from
// x 11 to 411; the range 0...400 s makes one point one second.

#include "Source/player/OVScrubber.h"

#include "Platform/Graphics/Image.h"
#include "Platform/UI/ImageView.h"
#include "Platform/UI/Layer.h"
#include "Platform/UI/Window.h"
#include "Source/widgets/OVStyleKit.h"
#include "Tests/Support/ScreenFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using testing_support::ScreenSpec;

namespace {

struct Call {
    std::string name;
    double value;
};

class RecordingDelegate : public OVScrubberDelegate {
public:
    void ovScrubberScrubbingDidBegin(OVScrubber&) override { calls.push_back({"begin", 0}); }
    void ovScrubberDidMoveToPosition(OVScrubber&, float p) override { calls.push_back({"move", p}); }
    bool ovScrubberDividerDidChange(OVScrubber&, int64_t d) override
    {
        if (!answersDivider) return false;
        calls.push_back({"divider", double(d)});
        return true;
    }
    void ovScrubberWasHeldAtPosition(OVScrubber&, float p) override { calls.push_back({"held", p}); }
    void ovScrubberReleasedAtPosition(OVScrubber&, float p) override { calls.push_back({"released", p}); }
    void ovScrubberCancelledAndReturnedToPosition(OVScrubber&, float p) override { calls.push_back({"cancelled", p}); }
    std::optional<double> ovScrubberGetHoldDelay(OVScrubber&) override { return holdDelay; }

    std::vector<double> values(const std::string& name) const
    {
        std::vector<double> out;
        for (auto& c : calls)
            if (c.name == name) out.push_back(c.value);
        return out;
    }
    std::vector<Call> calls;
    bool answersDivider = true;
    std::optional<double> holdDelay;
};

class ScrubberTest : public testing_support::ScreenFixture {
protected:
    static constexpr double kWidth = 422;
    static constexpr double kHeight = 40;

    void TearDown() override
    {
        scrubber.reset();
        root.reset();
        ScreenFixture::TearDown();
    }

    // A scrubber at (left, top) of a root view over the window, range 0...400, at `position`.
    void build(const ScreenSpec& spec, double top, float position = 200, double width = kWidth)
    {
        useScreen(spec);
        root = std::make_shared<ui::View>(gfx::Rect(0, 0, spec.size.width, spec.size.height));
        scrubber = OVScrubber::make({kLeft, top, width, kHeight});
        scrubber->setTrackImage(OVStyleKit::imageOfScrubberTrack());
        scrubber->setBarImage(OVStyleKit::imageOfScrubberBar());
        scrubber->setKnobImage(OVStyleKit::imageOfScrubberKnobWithHighlighted(false));
        scrubber->setKnobHighlightedImage(OVStyleKit::imageOfScrubberKnobWithHighlighted(true));
        scrubber->setMaxPosition(400);
        scrubber->setPosition(position);
        scrubber->setDelegate(delegate);
        scrubber->showSliderAnimated(false);
        root->addSubview(scrubber);
        showView(root);
        pump();
        top_ = top;
    }

    // A point of the window: x along the scrubber, dy above (negative) or below its middle.
    gfx::Point at(double x, double dy = 0) const { return {kLeft + x, top_ + kHeight / 2 + dy}; }
    // The knob's centre x in scrubber coordinates for a position (one point a second from 11).
    static double knobX(double position) { return 11 + position; }

    static constexpr double kLeft = 40;
    double top_ = 0;
    std::shared_ptr<ui::View> root;
    std::shared_ptr<OVScrubber> scrubber;
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
};

// --- touch-down ---------------------------------------------------------------------------------------

TEST_F(ScrubberTest, TouchDownStartsADragOnlyWithin26PointsOfTheKnobAndOnlyOnce)
{
    build(ScreenSpec::tabletLandscape(), 300);
    EXPECT_DOUBLE_EQ(scrubber->forceTolerance(), 26);
    struct Case {
        double offset;
        bool starts;
    } cases[] = {{0, true}, {25, true}, {-25, true}, {25.9, true}, {26, false}, {27, false}, {-27, false}, {120, false}};
    for (auto c : cases) {
        SCOPED_TRACE(c.offset);
        delegate->calls.clear();
        auto in = input();
        int f = in.touchDown(at(knobX(200) + c.offset));
        EXPECT_EQ(scrubber->tracking(), c.starts);
        // A press long enough for the container's recognizer changes nothing.
        in.wait(0.3);
        in.touchUp(f);
        pump();
        EXPECT_FALSE(scrubber->tracking());
        if (c.starts) {
            // Began once (handed over by the recognizer, not again by the touch itself), divider 1, released
            // where it started.
            ASSERT_EQ(delegate->calls.size(), 3u);
            EXPECT_EQ(delegate->calls[0].name, "begin");
            EXPECT_EQ(delegate->calls[1].name, "divider");
            EXPECT_EQ(delegate->calls[1].value, 1);
            EXPECT_EQ(delegate->calls[2].name, "released");
            EXPECT_FLOAT_EQ(float(delegate->calls[2].value), 200);
        } else {
            EXPECT_TRUE(delegate->calls.empty());
        }
        EXPECT_FLOAT_EQ(scrubber->position(), 200);
    }
}

// Without the recognizer's hand-over (it is off) the container passes its own touch-down on.
TEST_F(ScrubberTest, TheContainerPassesTouchesOnWhenTheRecognizerDidNot)
{
    build(ScreenSpec::tabletLandscape(), 300);
    auto container = scrubber->container();
    EXPECT_EQ(container->scrubber(), scrubber);
    auto press = container->longPress();
    EXPECT_DOUBLE_EQ(press->minimumPressDuration(), 0.2);
    EXPECT_DOUBLE_EQ(press->allowableMovement(), 30);
    EXPECT_FALSE(press->cancelsTouchesInView());
    press->setEnabled(false);
    auto in = input();
    int f = in.touchDown(at(knobX(200)));
    EXPECT_TRUE(scrubber->tracking());
    EXPECT_FALSE(container->ignoreTouchesBegan());
    in.touchMove(f, at(knobX(240)));
    in.touchUp(f);
    EXPECT_EQ(delegate->values("begin").size(), 1u);
    ASSERT_EQ(delegate->values("released").size(), 1u);
    EXPECT_NEAR(delegate->values("released")[0], 240, 1e-3);

    // With it, the touch-down arrives once, and the flag is cleared by the first move.
    press->setEnabled(true);
    delegate->calls.clear();
    f = in.touchDown(at(knobX(240)));
    EXPECT_TRUE(container->ignoreTouchesBegan());
    in.touchMove(f, at(knobX(241)));
    EXPECT_FALSE(container->ignoreTouchesBegan());
    in.touchUp(f);
    EXPECT_EQ(delegate->values("begin").size(), 1u);
}

TEST_F(ScrubberTest, TheKnobIsLitOnlyWhileDragged)
{
    build(ScreenSpec::tabletLandscape(), 300);
    auto knob = scrubber->knobView();
    EXPECT_EQ(knob->image(), scrubber->knobImage());
    auto in = input();
    int f = in.touchDown(at(knobX(200)));
    EXPECT_EQ(knob->image(), scrubber->knobHighlightedImage());
    in.touchUp(f);
    EXPECT_EQ(knob->image(), scrubber->knobImage());
}

// --- moving -------------------------------------------------------------------------------------------

TEST_F(ScrubberTest, TheFirst15PointsSidewaysDoNotMoveTheKnob)
{
    build(ScreenSpec::tabletLandscape(), 300);
    struct Case {
        const char* name;
        std::vector<double> xs;  // finger offsets from touch-down, one move each
        float position;
    } cases[] = {
        {"15 in steps", {5, 10, 15}, 200},
        {"15 back and forth", {15, -15, 0, 15}, 200},
        {"16 at once", {16}, 216},
        {"15 then 16: from the previous place", {15, 16}, 201},
        {"15 then 20 then back 10", {15, 20, 10}, 195},
        {"16 to the left", {-16}, 184},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        scrubber->setPosition(200);
        delegate->calls.clear();
        auto in = input();
        int f = in.touchDown(at(knobX(200)));
        for (double x : c.xs) in.touchMove(f, at(knobX(200) + x));
        EXPECT_NEAR(scrubber->position(), c.position, 1e-3);
        // The bar stays where playback put it while the finger owns the knob.
        EXPECT_FLOAT_EQ(scrubber->barPosition(), 200);
        if (c.position == 200) EXPECT_TRUE(delegate->values("move").empty());
        else EXPECT_NEAR(delegate->values("move").back(), c.position, 1e-3);
        in.touchUp(f);
        EXPECT_NEAR(scrubber->barPosition(), c.position, 1e-3);
        pump();
        EXPECT_NEAR(scrubber->knobView()->center().x, std::round(knobX(c.position)), 0.5);
    }
}

TEST_F(ScrubberTest, TheFurtherAboveTheBarTheSmallerTheStep)
{
    struct Case {
        ScreenSpec spec;
        double top;
        double distance;  // above the bar
        int64_t divider;
    } cases[] = {
        {ScreenSpec::phone(), 400, 0, 1},    {ScreenSpec::phone(), 400, 99, 1},   {ScreenSpec::phone(), 400, 100, 1},
        {ScreenSpec::phone(), 400, 120, 2},  {ScreenSpec::phone(), 400, 150, 2},  {ScreenSpec::phone(), 400, 160, 4},
        {ScreenSpec::phone(), 400, 200, 4},  {ScreenSpec::phone(), 400, 210, 10}, {ScreenSpec::phone(), 380, -210, 10},
        {ScreenSpec::tabletLandscape(), 600, 120, 2}, {ScreenSpec::tabletLandscape(), 600, 150, 2},
        {ScreenSpec::tabletLandscape(), 600, 200, 2}, {ScreenSpec::tabletLandscape(), 600, 250, 4},
        {ScreenSpec::tabletLandscape(), 600, 300, 4}, {ScreenSpec::tabletLandscape(), 600, 350, 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.spec.name + " " + std::to_string(c.distance));
        build(c.spec, c.top, 200, 280);  // 258 pt of travel for 400 s on the phone's width
        delegate->calls.clear();
        const double x0 = 11 + 200.0 / 400 * 258;
        auto in = input();
        int f = in.touchDown(at(x0));
        in.touchMove(f, at(x0, -c.distance));
        in.touchMove(f, at(x0 + 20, -c.distance));
        in.touchMove(f, at(x0 + 40, -c.distance));
        // The knob moved 40 / divider points: that many seconds times 400 / 258.
        EXPECT_NEAR(scrubber->position(), 200 + 40.0 / double(c.divider) * 400 / 258, 1e-2);
        auto dividers = delegate->values("divider");
        ASSERT_FALSE(dividers.empty());
        EXPECT_EQ(dividers.front(), 1);
        EXPECT_EQ(dividers.back(), double(c.divider));
        in.touchUp(f);
    }
}

TEST_F(ScrubberTest, ADelegateThatTakesNoDividersStillScrubsFinely)
{
    build(ScreenSpec::phone(), 400, 200, 280);
    delegate->answersDivider = false;
    const double x0 = 11 + 129;
    auto in = input();
    int f = in.touchDown(at(x0));
    in.touchMove(f, at(x0 + 20, -210));
    EXPECT_NEAR(scrubber->position(), 200 + 2.0 * 400 / 258, 1e-2);
    EXPECT_EQ(scrubber->lastReportedDivider(), 1);
    in.touchUp(f);
}

// --- holding and releasing ------------------------------------------------------------------------------

TEST_F(ScrubberTest, AFingerThatRestsHalfASecondReportsAHold)
{
    build(ScreenSpec::tabletLandscape(), 300);
    auto in = input();
    int f = in.touchDown(at(knobX(200)));
    in.touchMove(f, at(knobX(230)));  // 30 pt: 230 s
    in.wait(0.45);
    EXPECT_TRUE(delegate->values("held").empty());
    // Small moves (5 pt or less from where the timer was armed) let it run out.
    in.touchMove(f, at(knobX(234)));
    in.wait(0.1);
    ASSERT_EQ(delegate->values("held").size(), 1u);
    EXPECT_FLOAT_EQ(float(delegate->values("held")[0]), 234);
    EXPECT_FLOAT_EQ(scrubber->lastHeldPosition(), 234);
    // A larger move re-arms it: nothing for 0.45 s, then the new place.
    in.touchMove(f, at(knobX(250)));
    in.wait(0.45);
    EXPECT_EQ(delegate->values("held").size(), 1u);
    in.wait(0.1);
    ASSERT_EQ(delegate->values("held").size(), 2u);
    EXPECT_FLOAT_EQ(float(delegate->values("held")[1]), 250);
    in.touchUp(f);
    // Nothing fires after the release.
    in.wait(1);
    EXPECT_EQ(delegate->values("held").size(), 2u);
}

TEST_F(ScrubberTest, TheDelegateSetsTheHoldDelay)
{
    build(ScreenSpec::tabletLandscape(), 300);
    delegate->holdDelay = 1.0;
    auto in = input();
    int f = in.touchDown(at(knobX(200)));
    in.touchMove(f, at(knobX(230)));
    in.wait(0.9);
    EXPECT_TRUE(delegate->values("held").empty());
    in.wait(0.2);
    EXPECT_EQ(delegate->values("held").size(), 1u);
    in.touchUp(f);
}

// A pending hold does not keep a scrubber that went, and reports nothing afterwards.
TEST_F(ScrubberTest, APendingHoldDoesNotOutliveTheScrubber)
{
    build(ScreenSpec::tabletLandscape(), 300);
    auto in = input();
    int f = in.touchDown(at(knobX(200)));
    in.touchMove(f, at(knobX(230)));
    std::weak_ptr<OVScrubber> weak = scrubber;
    scrubber->removeFromSuperview();
    scrubber.reset();
    EXPECT_TRUE(weak.expired());
    pump(1);
    EXPECT_TRUE(delegate->values("held").empty());
    in.touchUp(f);
}

TEST_F(ScrubberTest, AReleaseCloseToTheHeldPlaceSnapsBackToIt)
{
    build(ScreenSpec::tabletLandscape(), 300);
    // The distance is |held - released| / divider x 422 / 400 (pt): under 5 snaps. Far above the bar
    // (divider 10) 30 pt of finger are 3 s, a distance of 0.3.
    struct Case {
        double after;  // finger offset after the hold
        double distance;
        float released;
    } cases[] = {{3, -210, 230}, {4, 0, 230}, {-4, 0, 230}, {5, 0, 235}, {6, 0, 236}, {30, 210, 230}};
    for (auto c : cases) {
        SCOPED_TRACE(c.after);
        scrubber->setPosition(200);
        delegate->calls.clear();
        auto in = input();
        int f = in.touchDown(at(knobX(200)));
        in.touchMove(f, at(knobX(230)));
        in.wait(0.6);
        ASSERT_EQ(delegate->values("held").size(), 1u);
        // Moved away (fine scrubbing at a distance) and released before another hold.
        in.touchMove(f, at(knobX(230), c.distance));
        in.touchMove(f, at(knobX(230) + c.after, c.distance));
        in.touchUp(f);
        auto released = delegate->values("released");
        ASSERT_EQ(released.size(), 1u);
        EXPECT_NEAR(released[0], c.released, 1e-3);
        EXPECT_NEAR(scrubber->position(), c.released, 1e-3);
        EXPECT_NEAR(scrubber->barPosition(), c.released, 1e-3);
    }
}

TEST_F(ScrubberTest, ACancelledDragPutsKnobAndBarBack)
{
    build(ScreenSpec::tabletLandscape(), 300);
    auto in = input();
    int f = in.touchDown(at(knobX(200)));
    in.touchMove(f, at(knobX(260)));
    in.wait(0.6);  // a hold, which the cancel does not keep
    scrubber->setPosition(205);  // playback moved on meanwhile: only the bar follows
    EXPECT_FLOAT_EQ(scrubber->position(), 260);
    in.touchCancel(f);
    EXPECT_FALSE(scrubber->tracking());
    EXPECT_FLOAT_EQ(scrubber->position(), 200);
    EXPECT_FLOAT_EQ(scrubber->barPosition(), 200);
    ASSERT_EQ(delegate->values("cancelled").size(), 1u);
    EXPECT_FLOAT_EQ(float(delegate->values("cancelled")[0]), 200);
    EXPECT_TRUE(delegate->values("released").empty());
    EXPECT_EQ(scrubber->knobView()->image(), scrubber->knobImage());
    pump();
    EXPECT_DOUBLE_EQ(scrubber->knobView()->center().x, knobX(200));
}

// --- geometry, showing ------------------------------------------------------------------------------------

TEST_F(ScrubberTest, TrackBarAndKnobAreLaidOutFromThePositions)
{
    build(ScreenSpec::tabletLandscape(), 300, 100);
    // Track picture 10 pt high in the middle; the bar shows a quarter of it; the knob at 11 + 100.
    auto track = OVStyleKit::imageOfScrubberTrack()->size();
    auto trackView = scrubber->knobView()->superview()->subviews()[0];
    EXPECT_EQ(trackView->frame(), gfx::Rect(0, kHeight / 2 - track.height / 2, kWidth, track.height));
    auto bar = trackView->subviews()[1];
    EXPECT_EQ(bar->frame(), gfx::Rect(0, 0, kWidth / 4, track.height));
    EXPECT_TRUE(bar->clipsToBounds());
    EXPECT_EQ(bar->subviews()[0]->frame(), gfx::Rect(0, 0, kWidth, track.height));
    EXPECT_EQ(scrubber->knobView()->center(), gfx::Point(111, 20));
    EXPECT_EQ(scrubber->knobView()->bounds().size, gfx::Size(32, 32));
    EXPECT_DOUBLE_EQ(scrubber->sliderX1(), 11);
    EXPECT_DOUBLE_EQ(scrubber->sliderX2(), 411);
    // Every touch inside the bounds reaches the container.
    EXPECT_TRUE(scrubber->pointInside({1, 1}, nullptr));
    EXPECT_FALSE(scrubber->pointInside({-1, 1}, nullptr));
}

TEST_F(ScrubberTest, ShowingAndHidingFadeOnlyWhatIsNotThereYet)
{
    build(ScreenSpec::tabletLandscape(), 300);
    auto knob = scrubber->knobView();
    auto trackView = knob->superview()->subviews()[0];
    auto bar = trackView->subviews()[1];
    EXPECT_TRUE(scrubber->isSliderVisible());
    scrubber->showSliderAnimated(true);  // already shown: no animation
    EXPECT_FALSE(knob->layer()->animationForKey("opacity"));
    scrubber->hideSliderAnimated(true);
    EXPECT_FALSE(scrubber->isSliderVisible());
    for (ui::View* v : {static_cast<ui::View*>(knob.get()), trackView.get(), bar.get()}) {
        EXPECT_EQ(v->alpha(), 0);
        auto fade = v->layer()->animationForKey("opacity");
        ASSERT_TRUE(fade);
        EXPECT_DOUBLE_EQ(fade->duration(), 0.3);
    }
    frames(0.5);
    scrubber->hideSliderAnimated(true);  // already hidden
    EXPECT_FALSE(knob->layer()->animationForKey("opacity"));
    scrubber->showSliderAnimated(false);
    EXPECT_EQ(knob->alpha(), 1);
    EXPECT_FALSE(knob->layer()->animationForKey("opacity"));
    // A new scrubber starts hidden.
    EXPECT_FALSE(OVScrubber::make({0, 0, 100, 40})->isSliderVisible());
}

// An empty range has no place along the track: the knob rests at the start, a drag moves nothing, and
// the release reports the one position there is.
TEST_F(ScrubberTest, AnEmptyRangeReadsAsZeroPercentAndNeverSnaps)
{
    build(ScreenSpec::tabletLandscape(), 300);
    scrubber->setMinPosition(50);
    scrubber->setMaxPosition(50);
    scrubber->setPosition(50);
    pump();
    EXPECT_EQ(scrubber->positionPercent(), 0);
    EXPECT_EQ(scrubber->knobView()->center(), gfx::Point(11, 20));
    auto in = input();
    int f = in.touchDown(at(11));
    in.touchMove(f, at(60));
    in.wait(0.6);
    in.touchMove(f, at(62));
    in.touchUp(f);
    auto released = delegate->values("released");
    ASSERT_EQ(released.size(), 1u);
    EXPECT_EQ(released[0], 50);
    EXPECT_EQ(scrubber->position(), 50);
    pump();
    EXPECT_EQ(scrubber->knobView()->center(), gfx::Point(11, 20));
    for (auto& call : delegate->calls) EXPECT_TRUE(std::isfinite(call.value)) << call.name;
}

// A scrubber no wider than its knob keeps finite geometry: a drag moves nothing (rather than jumping
// to an end), and the touch tolerance stays 10 pt past half the knob view, or 10 pt when that is not
// a number.
TEST_F(ScrubberTest, ATrackOfNoLengthAndAKnobOfNoFiniteSizeKeepFiniteGeometry)
{
    for (double width : {22.0, 10.0}) {
        SCOPED_TRACE(width);
        build(ScreenSpec::tabletLandscape(), 300, 200, width);
        EXPECT_DOUBLE_EQ(scrubber->forceTolerance(), 26);
        EXPECT_EQ(scrubber->percentDeltaForPositionDelta(30), 0);
        auto in = input();
        int f = in.touchDown(at(width / 2));
        ASSERT_TRUE(scrubber->tracking());
        in.touchMove(f, at(width / 2 + 40));
        in.touchMove(f, at(width / 2 + 60));
        EXPECT_FLOAT_EQ(scrubber->position(), 200);
        in.touchUp(f);
        pump();
        EXPECT_TRUE(std::isfinite(scrubber->knobView()->center().x));
    }

    build(ScreenSpec::tabletLandscape(), 300);
    scrubber->knobView()->setTransform(gfx::AffineTransform::scale(std::numeric_limits<double>::infinity(), 1));
    ASSERT_FALSE(std::isfinite(scrubber->knobView()->frame().size.width));
    EXPECT_DOUBLE_EQ(scrubber->forceTolerance(), 10);
    delegate->calls.clear();
    auto in = input();
    int f = in.touchDown(at(knobX(200) + 11));
    EXPECT_FALSE(scrubber->tracking());
    in.touchUp(f);
    EXPECT_TRUE(delegate->calls.empty());
    f = in.touchDown(at(knobX(200) + 9));
    EXPECT_TRUE(scrubber->tracking());
    in.touchUp(f);
}

}  // namespace
