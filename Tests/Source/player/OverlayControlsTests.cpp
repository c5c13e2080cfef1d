// The overlay's small controls in a window with real touches and the manual clock: the swipe that
// remembers where it began, the label stack's lines (measured, stacked upwards, empty lines taking no
// room), the button that stays lit while pressed, the cast button's icon per cast state with its
// three connecting frames every 0.25 s, the cast volume slider's track, the buffering label and its
// pulse, and the volume view adapted to the overlay (route button at the left, the slider 44 pt
// further right while wireless routes are available, its own slider container, the popover's block).
// Pictures of the controls together are kept with $OV_KEEP_RENDERS.

#include "Platform/Graphics/Font.h"
#include "Platform/Graphics/Image.h"
#include "Platform/Graphics/TextLayout.h"
#include "Platform/Media/AudioSession.h"
#include "Platform/UI/Animation.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/Layer.h"
#include "Platform/UI/Popover.h"
#include "Platform/UI/Slider.h"
#include "Platform/UI/Window.h"
#include "Source/playback/OVGoogleCast.h"
#include "Source/player/OVGoogleCastButton.h"
#include "Source/player/OVGoogleCastVolumeView.h"
#include "Source/player/OVScrubber.h"
#include "Source/player/OVVideoOverlayBufferingIndicator.h"
#include "Source/player/OVVideoOverlayButton.h"
#include "Source/player/OVVideoOverlayControllerSwipeGestureRecognizer.h"
#include "Source/player/OVVideoOverlayLabelStack.h"
#include "Source/player/OVVideoOverlayVolumeView.h"
#include "Source/widgets/OVStyleKit.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Network/DnsSd.h"
#include "Platform/Network/InterfaceAddresses.h"
#include "Source/ui-framework/OVActionSheet.h"
#include "Tests/Peers/CastReceiver/CastReceiver.h"
#include "Tests/Source/playback/CastReceiverTest.h"
#include "Tests/Support/ScreenFixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

using testing_support::ScreenSpec;

namespace {

// Shared by the volume tests and the pictures. It is added to the audio session as a whole route
// but taken away by its routeID alone, so the id has to stay the same for both calls.
const av::Route kLivingRoom{"tv-1", "Living Room", av::kAudioSessionPortAirPlay};

class OverlayControlsTest : public testing_support::ScreenFixture {
protected:
    // The audio session is a singleton shared by the whole process. Without the reset a route
    // added by an earlier test could make the wireless cases start with the wrong availability.
    void SetUp() override
    {
        ScreenFixture::SetUp();
        av::AudioSession::resetForTesting();
    }
    // The test's own pointers are gone by now, so dropping root releases this fixture's hold on
    // the view tree before the base class tears the screen down. The singletons are reset last,
    // after the views that used them.
    void TearDown() override
    {
        root.reset();
        ScreenFixture::TearDown();
        OVGoogleCast::resetInstanceForTesting();
        av::AudioSession::resetForTesting();
    }

    // The screen is chosen before root is built, and root fills it from the origin, so the frame
    // of a direct child of root is also its place in the window and can be used for touch points.
    // It may be called again in one test: a new root then replaces the old one.
    void showRoot(const ScreenSpec& spec = ScreenSpec::tabletLandscape())
    {
        useScreen(spec);
        root = std::make_shared<ui::View>(gfx::Rect(0, 0, spec.size.width, spec.size.height));
        root->setBackgroundColor(gfx::Color(0.2, 0.3, 0.4, 1));
        showView(root);
        pump();
    }
    // Touches are given in window coordinates, so a view nested in others needs its frame
    // converted before its middle can be pressed.
    gfx::Point windowCenterOf(const ui::View& v) const
    {
        auto f = frameInWindow(v);
        return {f.midX(), f.midY()};
    }

    std::shared_ptr<ui::View> root;
};

// --- swipe -------------------------------------------------------------------------------------------

TEST_F(OverlayControlsTest, TheSwipeKnowsTheViewItBeganOn)
{
    showRoot();
    // The child covers 0 to 300 in both directions. The starts (50, 150) and (100, 100) therefore
    // hit the child, and (400, 500) misses it and hits root. The recognizer sits on root and sees
    // both kinds.
    auto child = std::make_shared<ui::View>(gfx::Rect(0, 0, 300, 300));
    root->addSubview(child);
    auto swipe = std::make_shared<OVVideoOverlayControllerSwipeGestureRecognizer>();
    swipe->setDirection(1);
    int recognized = 0;
    swipe->addTarget([&](ui::GestureRecognizer&) { ++recognized; });
    root->addGestureRecognizer(swipe);
    // Before the first touch there is no view to report, so callers must be ready for null.
    EXPECT_FALSE(swipe->actualView());
    // The order child, root, child shows that each swipe replaces the remembered view instead of
    // keeping the first one.
    struct Case {
        gfx::Point from;
        ui::View* view;
    } cases[] = {{{50, 150}, child.get()}, {{400, 500}, root.get()}, {{100, 100}, child.get()}};
    int expected = 0;
    for (auto c : cases) {
        // Only the start decides: the last case ends at x = 300, the child's far edge, and still
        // has to report the child.
        input().swipe(c.from, {c.from.x + 200, c.from.y}, 0.1);
        pump(0.2);
        EXPECT_EQ(swipe->actualView().get(), c.view);
        // The expected count grows with each pass, so a swipe that fires twice or not at all fails
        // at its own case.
        EXPECT_EQ(recognized, ++expected);
    }
    // Held weakly.
    child->removeFromSuperview();
    // With the child out of the tree the same start point now hits root, so the remembered view
    // has to change from the child to root.
    input().swipe({50, 150}, {250, 150}, 0.1);
    pump(0.2);
    child.reset();
    EXPECT_EQ(swipe->actualView().get(), root.get());
}

// --- label stack -------------------------------------------------------------------------------------

// A font of the system face whose single line the platform measures 17 pt high and two lines 34 pt.
std::optional<gfx::Font> fontOf17PointLines()
{
    // Quarter points are exact in binary, so the sum gathers no rounding error and the last size
    // tried is exactly 20. The smallest size that fits is returned.
    for (double size = 8; size <= 20; size += 0.25) {
        auto font = gfx::Font::systemFont(size);
        // Both heights are checked because line spacing or rounding can make two lines differ from
        // twice one line, and the expected numbers of the stack test rest on 17 and 34.
        gfx::TextLayout one("Route", font), two("Line one\nLine two", font);
        if (one.size().height == 17 && two.size().height == 34) return font;
    }
    return std::nullopt;
}

// Each case builds a fresh stack 100 pt high and compares the containers' frames with positions
// counted up from its bottom edge. The text heights are fixed by the chosen font, so all expected
// numbers follow from 17 pt a line, the insets and the 1 pt gap.
TEST_F(OverlayControlsTest, TheLabelStackStacksMeasuredLinesUpwardsFromTheBottom)
{
    showRoot();
    auto font = fontOf17PointLines();
    ASSERT_TRUE(font) << "no system font size measures 17 pt a line";
    struct Case {
        const char* name;
        std::string line0;
        bool hide0;
        std::string line1;
        // Text height plus the 2 pt insets above and below: 17 + 4 = 21 and 34 + 4 = 38. An empty
        // or hidden line gives 0, without its insets.
        double height0, height1;  // containers
        // Each line that shows adds its container's height and 1 pt: 21 + 1 + 38 + 1 = 61 for two
        // lines, 21 + 1 = 22 for one, and 0 when nothing shows.
        double actualHeight;
    } cases[] = {
        {"two lines of 17 and 34 pt", "Route", false, "Line one\nLine two", 21, 38, 61},
        {"empty route", "", false, "Name", 0, 21, 22},
        {"hidden route", "Route", true, "Name", 0, 21, 22},
        {"route only", "Route", false, "", 21, 0, 22},
        {"nothing", "", false, "", 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto stack = OVVideoOverlayLabelStack::make({20, 20, 400, 100}, 2);
        root->addSubview(stack);
        stack->setInsets({2, 6, 2, 6});
        auto route = stack->labelForIndex(0);
        auto name = stack->labelForIndex(1);
        // The route may take as many lines as it needs. The name's limit of three leaves room for
        // the two lines of the first case.
        route->setNumberOfLines(0);
        name->setNumberOfLines(3);
        for (auto& l : stack->labels()) l->setFont(*font);
        route->setText(c.line0);
        route->setHidden(c.hide0);
        name->setText(c.line1);
        stack->layoutIfNeeded();
        pump();
        EXPECT_DOUBLE_EQ(stack->actualHeight(), c.actualHeight);
        auto& containers = stack->containers();
        ASSERT_EQ(containers.size(), 2u);
        EXPECT_EQ(route->superview(), containers[0]);
        // A container can shrink to height 0 while it still holds its label, as in the hidden
        // case, so it has to clip.
        EXPECT_TRUE(containers[0]->clipsToBounds());
        // Label 0 lowest, at the bottom edge; the next 1 pt above; both as wide as the widest text.
        double y0 = 100 - c.height0;
        // First case: y0 = 100 - 21 = 79 and y1 = 79 - 1 - 38 = 40. With an empty route y0 = 100,
        // the gap falls away too, and y1 = 100 - 21 = 79, so the name drops to the bottom edge.
        double y1 = (c.height0 > 0 ? y0 - 1 : 100) - c.height1;
        EXPECT_DOUBLE_EQ(containers[0]->frame().origin.y, y0);
        EXPECT_DOUBLE_EQ(containers[0]->frame().size.height, c.height0);
        EXPECT_DOUBLE_EQ(containers[1]->frame().origin.y, y1);
        EXPECT_DOUBLE_EQ(containers[1]->frame().size.height, c.height1);
        EXPECT_DOUBLE_EQ(containers[0]->frame().size.width, containers[1]->frame().size.width);
        EXPECT_DOUBLE_EQ(containers[0]->frame().origin.x, 0);
        // The label is its container less the insets: 6 pt at either side make 12, 2 pt above and
        // below make 4. A container of 38 pt leaves exactly the 34 pt of two lines.
        if (c.height1 > 0) { EXPECT_EQ(name->frame(), gfx::Rect(6, 2, containers[1]->frame().size.width - 12, c.height1 - 4)); }
        root->addSubview(stack);
        stack->removeFromSuperview();
    }
}

// The background belongs to the lines, not to the stack's whole rectangle: the containers take the
// colour and the getter reports it, while the stack's own layer must not have it. Otherwise the
// area above short text would be tinted as well.
TEST_F(OverlayControlsTest, TheLabelStackColoursItsLinesAndKnowsOnlyItsLines)
{
    showRoot();
    auto stack = OVVideoOverlayLabelStack::make({}, 2);
    auto colour = gfx::Color(0, 0, 0, 0.5);
    stack->setBackgroundColor(colour);
    for (auto& c : stack->containers()) EXPECT_EQ(c->backgroundColor(), colour);
    EXPECT_EQ(stack->backgroundColor(), colour);
    EXPECT_NE(stack->layer()->backgroundColor(), colour);
    // An index past the end or below zero gives null instead of failing, so the result has to be
    // checked before use.
    EXPECT_FALSE(stack->labelForIndex(2));
    EXPECT_FALSE(stack->labelForIndex(-1));
    // With no lines there is no container to read the colour back from, so the stack has to
    // remember it itself.
    auto none = OVVideoOverlayLabelStack::make({}, 0);
    EXPECT_TRUE(none->labels().empty());
    none->setBackgroundColor(colour);
    EXPECT_EQ(none->backgroundColor(), colour);
}

// --- lit button --------------------------------------------------------------------------------------

TEST_F(OverlayControlsTest, TheOverlayButtonStaysLitWhilePressedAndStillTaps)
{
    showRoot();
    auto button = OVVideoOverlayButton::make({100, 100, 48, 48});
    root->addSubview(button);
    int taps = 0;
    button->addAction([&](ui::Control&, const ui::Event*) { ++taps; }, ui::Control::TouchUpInside);
    auto press = button->longPress();
    ASSERT_TRUE(press);
    EXPECT_DOUBLE_EQ(press->minimumPressDuration(), 0.2);
    EXPECT_DOUBLE_EQ(press->allowableMovement(), 30);
    // A recognizer that cancelled the touches once it began would take the release away from the
    // button, and the second tap below would not be counted.
    EXPECT_FALSE(press->cancelsTouchesInView());

    auto in = input();
    in.tap({124, 124});
    EXPECT_EQ(taps, 1);
    EXPECT_FALSE(button->isHighlighted());

    int f = in.touchDown({124, 124});
    // Waits past the 0.2 s minimum, so the press has begun before the finger moves.
    in.wait(0.25);
    EXPECT_EQ(press->state(), ui::GestureState::Began);
    EXPECT_TRUE(button->isHighlighted());
    // x = 150 is 2 pt beyond the button's right edge at 148 but only 26 pt from the start, within
    // the 30 pt allowed, so the press goes on and the button stays lit.
    in.touchMove(f, {150, 124});
    EXPECT_TRUE(button->isHighlighted());
    // Back inside before the release, so that it counts as TouchUpInside and taps reaches 2.
    in.touchMove(f, {126, 124});
    in.touchUp(f);
    pump();
    EXPECT_FALSE(button->isHighlighted());
    EXPECT_EQ(taps, 2);
}

// --- cast button and volume ----------------------------------------------------------------------------

// Which cast picture (0...4) the image is, comparing pixels with the drawing kit's.
int castFrameOf(const std::shared_ptr<const gfx::Image>& image, bool highlighted)
{
    // A missing image and a picture that matches none of the five both give -1, which no expected
    // frame equals. The flag has to match the state the image was taken from, since it selects the
    // pictures compared.
    if (!image) return -1;
    auto png = image->pngData();
    for (int s = 0; s <= 4; ++s)
        if (OVStyleKit::imageOfGoogleCastWithHighlighted(highlighted, s)->pngData() == png) return s;
    return -1;
}

TEST_F(OverlayControlsTest, TheCastIconCyclesThreeFramesWhileConnectingAndStopsWhenConnected)
{
    showRoot();
    auto cast = OVGoogleCast::instance();
    auto button = OVGoogleCastButton::make({100, 100, 48, 48});
    root->addSubview(button);
    // Each reading also checks that the highlighted image shows the same cast picture as the
    // normal one, so the two cannot drift apart while the icon cycles.
    auto frame = [&] {
        int normal = castFrameOf(button->imageForState(ui::Control::StateNormal), false);
        EXPECT_EQ(castFrameOf(button->imageForState(ui::Control::StateHighlighted), true), normal);
        return normal;
    };
    EXPECT_EQ(frame(), 0);
    cast->setCurrentState(OVGoogleCast::kStateDevicesAvailable);
    EXPECT_EQ(frame(), 0);
    cast->setCurrentState(OVGoogleCast::kStateConnecting);
    // The first connecting frame appears with the state change itself, without waiting for the
    // first 0.25 s step.
    EXPECT_EQ(frame(), 1);
    // Checked between the 0.25 s steps, never on one.
    std::vector<int> frames;
    // Readings fall at 0.1, 0.35, 0.6, 0.85, 1.1 and 1.35 s, each 0.1 s after the start or a step,
    // which gives 1, 2, 3 and then 1, 2, 3 again.
    for (int i = 0; i < 6; ++i) {
        pump(0.1);
        frames.push_back(frame());
        pump(0.15);
    }
    EXPECT_EQ(frames, std::vector<int>({1, 2, 3, 1, 2, 3}));
    cast->setCurrentState(OVGoogleCast::kStateConnected);
    EXPECT_EQ(frame(), 4);
    // Longer than four steps, so a frame change still scheduled from the connecting state would
    // show up here.
    pump(1.1);
    EXPECT_EQ(frame(), 4);
    cast->setCurrentState(OVGoogleCast::kStateNoDevice);
    EXPECT_EQ(frame(), 0);
    // A button that goes while connecting is not kept alive by its next frame.
    std::weak_ptr<OVGoogleCastButton> weak = button;
    // The state is set to connecting again so that a next frame is pending when the last strong
    // pointer goes.
    cast->setCurrentState(OVGoogleCast::kStateConnecting);
    button->removeFromSuperview();
    button.reset();
    EXPECT_TRUE(weak.expired());
    // Runs past two steps with the button gone; the pending frame and the state change after it
    // must both do without the button.
    pump(0.6);
    cast->setCurrentState(OVGoogleCast::kStateConnected);
}

TEST_F(OverlayControlsTest, TheCastVolumeTrackLiesBetweenTheMarginsTenPointsHigh)
{
    showRoot();
    auto slider = OVGoogleCastVolumeView::make({0, 0, 200, 31});
    // The slider takes over the cast volume when it is made, before any change is announced.
    EXPECT_DOUBLE_EQ(slider->value(), OVGoogleCast::instance()->volume());
    EXPECT_DOUBLE_EQ(slider->minimumValue(), 0);
    EXPECT_DOUBLE_EQ(slider->maximumValue(), 1);
    // The track is the width less both margins, 10 pt high and centred: 200 - 10 - 20 = 170 wide
    // at y = (30 - 10) / 2 = 10. Fractions are widened to whole points: with height 31 it spans
    // 10.5 to 20.5, which becomes 10 to 21, so 11 high. A left margin of 4.5 starts at 4 and still
    // ends at 105, so 101 wide.
    struct Case {
        double left, right;
        gfx::Rect bounds, track;
    } cases[] = {
        {0, 0, {0, 0, 200, 30}, {0, 10, 200, 10}},
        {10, 20, {0, 0, 200, 30}, {10, 10, 170, 10}},
        {10, 20, {0, 0, 200, 31}, {10, 10, 170, 11}},  // made integral
        {4.5, 0, {0, 0, 105, 44}, {4, 17, 101, 10}},
    };
    for (auto c : cases) {
        slider->setSliderLeftMargin(c.left);
        slider->setSliderRightMargin(c.right);
        EXPECT_EQ(slider->trackRectForBounds(c.bounds), c.track);
    }
}

// Against the local cast receiver (real time, no window): the slider shows the receiver's volume as the
// receiver changes it, and moving the slider sets the receiver's volume.
class CastVolumeTest : public playback_test::CastReceiverTest {
protected:
    // The slider is a member so that it can be released here, before the base class takes down
    // what it talks to.
    void TearDown() override
    {
        slider.reset();
        CastReceiverTest::TearDown();
    }

    std::shared_ptr<OVGoogleCastVolumeView> slider;
};

// The path is: announce the receiver, tap, pick it in the sheet, wait for the connection, then
// change the volume from either end. Everything crosses a real connection, so results are polled
// with runUntil instead of being read at once.
TEST_F(CastVolumeTest, TheSliderFollowsAndSetsTheReceiversVolume)
{
    auto cast = OVGoogleCast::instance();
    slider = OVGoogleCastVolumeView::make({0, 0, 105, 44});
    auto button = OVGoogleCastButton::make({0, 0, 48, 48});
    // A fatal assertion inside the helper only returns from the helper. This wrapper also stops
    // the test, which could not connect without a receiver.
    ASSERT_NO_FATAL_FAILURE(announceReceiverTo(*cast));
    EXPECT_EQ(castFrameOf(button->imageForState(ui::Control::StateNormal), false), 0);
    auto sheet = cast->googleCastButtonTapped(button);
    ASSERT_TRUE(sheet);
    // Button 0 of the sheet chooses the announced receiver; the connection starts from this
    // answer.
    sheet->actionSheet()->dismissWithClickedButtonIndex(0, true);
    ASSERT_TRUE(runUntil([&] { return cast->currentState() == OVGoogleCast::kStateConnected; }));
    EXPECT_EQ(castFrameOf(button->imageForState(ui::Control::StateNormal), false), 4);

    receiver->setReceiverVolume(0.3);
    EXPECT_TRUE(runUntil([&] { return std::abs(slider->value() - 0.3) < 1e-3; }));
    // What a drag of the thumb sends, continuously.
    for (double v : {0.5, 0.7}) {
        slider->setValue(v);
        slider->sendActionsForControlEvents(ui::Control::ValueChanged);
    }
    EXPECT_TRUE(runUntil([&] { return std::abs(receiver->volume() - 0.7) < 1e-3; }));
    // The receiver's answers to both come back; the slider settles on the last.
    EXPECT_TRUE(runUntil([&] { return std::abs(slider->value() - 0.7) < 1e-3; }));
}

// --- buffering ---------------------------------------------------------------------------------------

TEST_F(OverlayControlsTest, TheBufferingLabelPulsesOnlyWhileItShows)
{
    showRoot();
    auto indicator = OVVideoOverlayBufferingIndicator::make({300, 300, 200, 60});
    root->addSubview(indicator);
    pump();
    EXPECT_EQ(indicator->label()->text(), "Loading\u2026");
    EXPECT_FALSE(indicator->isUserInteractionEnabled());
    EXPECT_EQ(indicator->container()->alpha(), 0);
    // The padding counts on both sides, hence 2 x 10 more in width and 2 x 5 more in height than
    // the label alone.
    indicator->setPadding({10, 5});
    auto label = indicator->label()->intrinsicContentSize();
    EXPECT_EQ(indicator->intrinsicContentSize(), gfx::Size(label.width + 20, label.height + 10));
    auto& background = indicator->background()->layer();

    indicator->setBuffering(true);
    // The same 0.6 is the pulse's first and last value, so the animation starts without a jump and
    // repeats without a seam.
    EXPECT_EQ(indicator->background()->alpha(), 0.6);
    frames(0.2);
    EXPECT_FALSE(background->animationForKey("opacity"));  // not before the label shows
    frames(0.2);
    EXPECT_EQ(indicator->container()->alpha(), 1);
    auto pulse = std::dynamic_pointer_cast<ui::KeyframeAnimation>(background->animationForKey("opacity"));
    ASSERT_TRUE(pulse);
    ASSERT_EQ(pulse->values().size(), 3u);
    EXPECT_EQ(std::get<double>(pulse->values()[0]), 0.6);
    EXPECT_EQ(std::get<double>(pulse->values()[1]), 0.4);
    EXPECT_EQ(std::get<double>(pulse->values()[2]), 0.6);
    EXPECT_DOUBLE_EQ(pulse->duration(), 2.0);
    // At 2 s each, 100000 repeats last about 55 hours, in practice for as long as anything
    // buffers.
    EXPECT_DOUBLE_EQ(pulse->repeatCount(), 100000);
    EXPECT_FALSE(pulse->isCumulative());
    // More than one full cycle, so an animation that ran only once would be gone by now.
    frames(3);
    EXPECT_TRUE(background->animationForKey("opacity"));

    indicator->setBuffering(false);
    frames(0.5);
    EXPECT_EQ(indicator->container()->alpha(), 0);
    EXPECT_FALSE(background->animationForKey("opacity"));

    // The steps come 0.05 s apart, before the label can have finished showing, so each one
    // interrupts the one before. The last step alone decides: on, off, on has to end showing, and
    // the pulse must agree with it.
    struct Case {
        const char* name;
        std::vector<bool> steps;  // set one after another, 0.05 s apart
        bool showing;
    } cases[] = {
        {"on and off quickly", {true, false}, false},
        {"off, on, off", {true, false, true, false}, false},
        {"on, off, on", {true, false, true}, true},
        {"on twice", {true, true}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool b : c.steps) {
            indicator->setBuffering(b);
            frames(0.05);
        }
        frames(1);
        EXPECT_EQ(indicator->container()->alpha(), c.showing ? 1 : 0);
        EXPECT_EQ(bool(background->animationForKey("opacity")), c.showing);
        // Puts the indicator back to off before the next case. The pulse has to be gone after 0.1
        // s here.
        indicator->setBuffering(false, false);
        frames(0.1);
        EXPECT_FALSE(background->animationForKey("opacity"));
    }
}

// --- the adapted volume view -----------------------------------------------------------------------------

TEST_F(OverlayControlsTest, TheVolumeSliderStarts44PointsFurtherRightBesideTheRouteButton)
{
    showRoot();
    auto volume = OVVideoOverlayVolumeView::make({100, 600, 250, 48});
    volume->setSliderLeftMargin(4);
    volume->setSliderRightMargin(6);
    root->addSubview(volume);
    pump();
    auto slider = volume->ovVolumeSlider();
    ASSERT_TRUE(slider);
    ASSERT_TRUE(volume->ovRouteButton());
    EXPECT_EQ(volume->ovRouteButton(), volume->routeButton());
    // The slider lives in its own container, behind everything else of the view and as large as it.
    auto container = volume->ovVolumeSliderContainer();
    ASSERT_TRUE(container);
    EXPECT_EQ(slider->superview(), container);
    // The first subview is the rearmost one, so the slider cannot cover the route button.
    EXPECT_EQ(volume->subviews().front(), container);
    EXPECT_EQ(container->frame(), gfx::Rect(0, 0, 250, 48));

    // Without the shift the slider starts at the left margin and is 250 - 4 - 6 = 240 wide. With
    // it, it starts at 4 + 44 = 48 and is 250 - 48 - 6 = 196 wide. The shift needs both a wireless
    // route and a shown button; the third case has the route alone and stays at 4.
    struct Case {
        bool wireless;
        bool showsButton;
        gfx::Rect slider;
    } cases[] = {
        {false, true, {4, 2, 240, 44}},
        {true, true, {48, 2, 196, 44}},
        {true, false, {4, 2, 240, 44}},
        {false, true, {4, 2, 240, 44}},
    };
    for (auto c : cases) {
        SCOPED_TRACE(testing::Message() << c.wireless << c.showsButton);
        // The first case removes a route that was never added and the third adds one that is
        // already there; neither may change the availability the case expects.
        if (c.wireless) av::AudioSession::shared()->addRoute(kLivingRoom);
        else av::AudioSession::shared()->removeRoute(kLivingRoom.routeID);
        volume->setShowsRouteButton(c.showsButton);
        // The view learns of route changes some time after the session does, so the test waits for
        // it and then pumps once more for the layout.
        ASSERT_TRUE(pumpUntil([&] { return volume->areWirelessRoutesAvailable() == c.wireless; }));
        pump();
        EXPECT_EQ(slider->frame(), c.slider);
        // The button keeps its frame in all four cases, even when it is not to be shown; only the
        // slider moves.
        EXPECT_EQ(volume->ovRouteButton()->frame(), gfx::Rect(0, 0, 44, 48));
    }
    // Something that takes the slider out loses it to the container at the next layout.
    volume->addSubview(slider);
    volume->setNeedsLayout();
    pump();
    EXPECT_EQ(slider->superview(), container);
    EXPECT_EQ(volume->ovVolumeSliderContainer(), container);
}

TEST_F(OverlayControlsTest, TheRouteButtonStaysLitWhilePressedAndThePopoverRunsTheBlock)
{
    showRoot();
    av::AudioSession::shared()->addRoute(kLivingRoom);
    auto volume = OVVideoOverlayVolumeView::make({100, 600, 250, 48});
    root->addSubview(volume);
    ASSERT_TRUE(pumpUntil([&] { return volume->areWirelessRoutesAvailable(); }));
    pump();
    int dismissed = 0;
    volume->setPopoverDismissBlock([&] { ++dismissed; });
    auto button = volume->ovRouteButton();
    ASSERT_TRUE(button);
    ASSERT_FALSE(button->isHidden());

    auto in = input();
    // The touch begins in the middle of the button, and the wait after it is long enough for the
    // highlight to be the long press's work.
    int f = in.touchDown(windowCenterOf(*button));
    in.wait(0.25);
    EXPECT_TRUE(button->isHighlighted());
    // The button is 44 pt wide, so 25 pt from its middle is 3 pt beyond its edge. It stays lit
    // there, and the release at that point still opens the picker.
    in.touchMove(f, {windowCenterOf(*button).x + 25, windowCenterOf(*button).y});
    EXPECT_TRUE(button->isHighlighted());
    in.touchUp(f);
    pump(0.5);
    EXPECT_FALSE(button->isHighlighted());
    // The release inside opened the route picker; a tap outside closes it and runs the block once.
    auto popover = volume->routePickerPopover();
    ASSERT_TRUE(popover);
    // The cast picks the delegate base of the volume view, so that the two pointers compared have
    // the same type.
    EXPECT_EQ(popover->delegate().get(), static_cast<ui::PopoverDelegate*>(volume.get()));
    // Opening the picker must not run the block; only the dismissal does.
    EXPECT_EQ(dismissed, 0);
    popover->outsideTapped();
    pump(0.5);
    EXPECT_EQ(dismissed, 1);
    // The view lets go of the popover once it is dismissed.
    EXPECT_FALSE(volume->routePickerPopover());
}

// --- pictures ---------------------------------------------------------------------------------------------

TEST_F(OverlayControlsTest, PicturesOfTheControls)
{
    // Each pass builds a new root for its screen, with the same controls laid out by hand and
    // widths taken from the spec.
    for (const auto& spec : {ScreenSpec::tabletLandscape(), ScreenSpec::phoneLandscape()}) {
        SCOPED_TRACE(spec.name);
        showRoot(spec);
        // With a wireless route present the pictures show the route button and the shifted slider.
        av::AudioSession::shared()->addRoute(kLivingRoom);
        auto bar = std::make_shared<ui::View>(gfx::Rect(0, spec.size.height - 60, spec.size.width, 60));
        bar->setBackgroundColor(gfx::Color(0, 0, 0, 0.6));
        root->addSubview(bar);
        auto play = OVVideoOverlayButton::make({10, 6, 48, 48});
        play->setImage(OVStyleKit::imageOfPlayButtonWithHighlighted(false), ui::Control::StateNormal);
        play->setImage(OVStyleKit::imageOfPlayButtonWithHighlighted(true), ui::Control::StateHighlighted);
        bar->addSubview(play);
        auto castButton = OVGoogleCastButton::make({64, 6, 48, 48});
        bar->addSubview(castButton);
        auto volume = OVVideoOverlayVolumeView::make({120, 6, 200, 48});
        volume->setSliderLeftMargin(4);
        volume->setSliderRightMargin(4);
        volume->setMinimumVolumeSliderImage(OVStyleKit::imageOfVolumeBar(), ui::Control::StateNormal);
        volume->setMaximumVolumeSliderImage(OVStyleKit::imageOfVolumeTrack(), ui::Control::StateNormal);
        volume->setVolumeThumbImage(OVStyleKit::imageOfVolumeKnobWithHighlighted(false), ui::Control::StateNormal);
        volume->setRouteButtonImage(OVStyleKit::imageOfRouteSelectionWithHighlighted(false), ui::Control::StateNormal);
        bar->addSubview(volume);
        // The volume view ends at 120 + 200 = 320, so the stack starts 10 pt after it, and the
        // width leaves 10 pt free at the right.
        auto stack = OVVideoOverlayLabelStack::make({330, 0, spec.size.width - 340, 60}, 2);
        stack->setInsets({2, 6, 2, 6});
        stack->setBackgroundColor(gfx::Color(0, 0, 0, 0.6));
        stack->labelForIndex(0)->setText("Playing on Living Room");
        stack->labelForIndex(0)->setTextColor(gfx::Color(1, 1, 1, 1));
        stack->labelForIndex(1)->setText("Clip A.mkv");
        stack->labelForIndex(1)->setTextColor(gfx::Color(1, 1, 1, 1));
        bar->addSubview(stack);
        auto scrubber = OVScrubber::make({60, 10, spec.size.width - 120, 30});
        scrubber->setTrackImage(OVStyleKit::imageOfScrubberTrack());
        scrubber->setBarImage(OVStyleKit::imageOfScrubberBar());
        scrubber->setKnobImage(OVStyleKit::imageOfScrubberKnobWithHighlighted(false));
        scrubber->setMaxPosition(100);
        scrubber->setPosition(30);
        scrubber->showSliderAnimated(false);
        root->addSubview(scrubber);
        auto buffering = OVVideoOverlayBufferingIndicator::make({spec.size.width / 2 - 80, spec.size.height / 2 - 25, 160, 50});
        buffering->background()->setBackgroundColor(gfx::Color(0, 0, 0, 1));
        buffering->label()->setTextColor(gfx::Color(1, 1, 1, 1));
        root->addSubview(buffering);
        buffering->setBuffering(true);
        ASSERT_TRUE(pumpUntil([&] { return volume->areWirelessRoutesAvailable(); }));
        // Long enough for the buffering label to have faded in before the picture is taken.
        frames(0.5);
        // The played bar reaches 30 % of the track; the knob's middle is drawn there.
        auto knob = frameInWindow(*scrubber->knobView());
        // The scrubber starts at x = 60 and its track is inset by 11 pt at both ends. On a screen
        // 1000 pt wide the track is 1000 - 120 - 22 = 858 long, and position 30 of 100 lies at 60
        // + 11 + 0.3 x 858 = 328.4, give or take 1 pt.
        EXPECT_NEAR(knob.midX(), 60 + 11 + 0.3 * (spec.size.width - 120 - 22), 1);
        EXPECT_TRUE(keep("overlay-controls-" + spec.name + ".png"));
        // Clears the route so that the next screen starts from the same state as the first.
        av::AudioSession::resetForTesting();
    }
}

}  // namespace
