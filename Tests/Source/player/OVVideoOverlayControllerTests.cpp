// The controls over the video, headless on the manual clock, on the tablet (1024 × 768) and the
// phones (320 × 568, 375 × 667): the view tree each device builds, the buttons' player calls with
// the skip clamps, the time labels, the route line from the audio session and the cast receiver,
// showing and the 5 s auto-hide with its gates, taps, swipes and long presses through real touches,
// the initial play screen and its sheet, reset and the pause hold, the layout rule lists, and
// pictures of the layouts probed where the buttons are. The player facade is the shared one; its
// cast back end here is a scripted one, so that times, durations and seeks are exact.

#include "Source/player/OVVideoOverlayController.h"

#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/LifeCycle.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Graphics/BitmapContext.h"
#include "Platform/Graphics/Context.h"
#include "Platform/Graphics/Image.h"
#include "Platform/Media/AudioSession.h"
#include "Platform/Media/Route.h"
#include "Platform/Media/VolumeView.h"
#include "Platform/UI/ActionSheet.h"
#include "Platform/UI/Button.h"
#include "Platform/UI/DeviceProfile.h"
#include "Platform/UI/ImageView.h"
#include "Platform/UI/Popover.h"
#include "Platform/UI/Slider.h"
#include "Platform/UI/Styler.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/Window.h"
#include "Source/core/OVStyleClasses.h"
#include "Source/media/OVGlobalSettings.h"
#include "Source/media/OVLastPositionManager.h"
#include "Source/media/Orvane_OVItem.h"
#include "Source/playback/OVGoogleCast.h"
#include "Source/playback/OVPlaybackManager.h"
#include "Source/playback/OVPlayer.h"
#include "Source/playback/OVPlayerItem.h"
#include "Source/player/OVGoogleCastButton.h"
#include "Source/player/OVGoogleCastVolumeView.h"
#include "Source/player/OVScrubber.h"
#include "Source/player/OVVideoOverlayBufferingIndicator.h"
#include "Source/player/OVVideoOverlayButton.h"
#include "Source/player/OVVideoOverlayControllerSwipeGestureRecognizer.h"
#include "Source/player/OVVideoOverlayLabelStack.h"
#include "Source/player/OVVideoOverlayVolumeView.h"
#include "Source/player/OVVideoView.h"
#include "Source/ui-framework/OVActionSheet.h"
#include "Source/ui-framework/OVDynamicLabel.h"
#include "Source/ui-framework/OVLinearGradientView.h"
#include "Source/ui-framework/OVStatusBarManager.h"
#include "Source/widgets/OVStyleKit.h"
#include "Tests/Platform/Media/MediaTestSupport.h"
#include "Tests/Support/PixelProbe.h"
#include "Tests/Support/ScreenFixture.h"
#include "Tests/Support/TestHelpers.h"
#include "Tests/Source/player/OverlayTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using testing_support::ScreenSpec;

namespace {

// Stands for an unknown duration in the scripted player. NaN compares false with everything,
// itself included, so a test that branches on it has to use std::isnan rather than ==.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The odd width matters: a 58-point play button centred in 375 points starts at (375 - 58) / 2 =
// 158.5, so this phone checks half-point positions, which the 320-point phone (131) doesn't.
ScreenSpec phone375() { return {"phone-375", ui::Idiom::Phone, {375, 667}, 1}; }

using ScriptedBackEnd = overlay_test::ScriptedCastBackEnd;

// The player screen's side: every request written down; settings and popovers stay open until
// the test closes them.
class RecordingScreen : public OVVideoOverlayControllerDelegate {
public:
    // Null until a test sets it, so most tests run the overlay with no current item. The item is
    // handed out afresh at each request, so a test can swap it before building the next overlay.
    std::shared_ptr<Orvane_OVItem> videoOverlayControllerGetCurrentItem(OVVideoOverlayController&) override { return item; }
    void videoOverlayControllerEnterFullScreen(OVVideoOverlayController&) override { calls.push_back("enter full screen"); }
    void videoOverlayControllerExitFullScreen(OVVideoOverlayController&) override { calls.push_back("exit full screen"); }
    // The enter and exit requests above write a line and leave this flag alone. A test that wants
    // the overlay to believe the change has happened sets fullScreen itself.
    bool videoOverlayControllerIsFullScreen(OVVideoOverlayController&) override { return fullScreen; }
    void videoOverlayControllerQuitPlayback(OVVideoOverlayController&) override { calls.push_back("quit"); }
    void videoOverlayControllerStartPlayback(OVVideoOverlayController&) override { calls.push_back("start"); }
    void videoOverlayControllerStartPlaybackFromBeginning(OVVideoOverlayController&) override
    {
        calls.push_back("start from beginning");
    }
    void videoOverlayControllerShowSettingsOverlayFromView(OVVideoOverlayController&, const std::shared_ptr<ui::View>& view,
                                                           std::function<void()> done) override
    {
        // The callback is kept and not run, so the overlay goes on treating its settings as open
        // until the test calls doneCallback. Running it here would let go of the auto-hide at once
        // and spoil the tests that wait with the popover up.
        calls.push_back("settings");
        anchor = view;
        doneCallback = std::move(done);
    }
    void videoOverlayControllerShowDownloadPopoverFromView(OVVideoOverlayController&, const std::shared_ptr<ui::View>& view,
                                                           std::function<void()> done) override
    {
        // Shares anchor and doneCallback with the settings request, so a later request of either
        // kind replaces what the earlier one left. Take a copy of the callback first if a test
        // needs both.
        calls.push_back("download");
        anchor = view;
        doneCallback = std::move(done);
    }
    void videoOverlayControllerUpdatePopoverPassthroughViews(OVVideoOverlayController&) override
    {
        calls.push_back("passthrough");
    }
    void videoOverlayControllerRequestPopoverHide(OVVideoOverlayController&) override { calls.push_back("hide popover"); }

    std::shared_ptr<Orvane_OVItem> item;
    bool fullScreen = false;
    std::vector<std::string> calls;
    // The view the last popover request was to start from. It is a strong reference, so that view
    // outlives its overlay until the next request or the end of the test.
    std::shared_ptr<ui::View> anchor;
    // Empty until a settings or download request arrives; calling an empty std::function throws,
    // so a test makes the request first.
    std::function<void()> doneCallback;
};

// The fixture for the overlay with a scripted cast back end under the shared player. A test calls
// make() for the device, usually sets the back end's duration, time and flags, then calls
// startPlaying() if it needs the controls, and reads the outcome from the overlay, from backEnd
// (seeks, pauseCalls) and from screenSide->calls.
class OverlayTest : public overlay_test::OverlayFixture {
protected:
    void SetUp() override
    {
        OverlayFixture::SetUp();
        backEnd = std::make_shared<ScriptedBackEnd>();
        // The maker captures its own shared pointer instead of the fixture, so it stays valid
        // however long the playback manager keeps it. It hands out this same object at each call,
        // which is why changing a field of backEnd in a test changes what the player reports.
        auto end = backEnd;
        OVPlaybackManager::setCastBackEndMaker([end] { return end; });
    }

    // The overlay of the device over the whole window, over a video view, as the player screen
    // makes it; appearing (its state visible). The player's calls go to the scripted back end
    // (external playback stays off unless `external`).
    void make(const ScreenSpec& spec, bool external = false, std::optional<gfx::Size> size = std::nullopt)
    {
        // The device has to be set before anything is built, because the overlay makes different
        // views for the tablet and the phone. The cast state notice, if wanted, goes out before
        // the overlay exists, so that the overlay finds external playback already on.
        useScreen(spec);
        auto facade = OVPlaybackManager::instance()->player();
        backEnd->activeFlag = true;
        // The flag is raised before the facade is told, since the facade asks the back end at that
        // moment. Without the notice the back end still answers times, durations and seeks, but
        // the facade doesn't count as playing externally.
        if (external) facade->ovGoogleCastStateDidChange(nullptr);
        showOverlayFor(screenSide, size);
    }
    // The initial play screen goes (as after the play tap) and the controls show.
    void startPlaying()
    {
        // The play-tap requirement is dropped first, as the initial screen would otherwise still
        // be up when the controls come. Showing without animation puts the alphas at their end
        // values at once, and the pump and the layout pass settle the frames, so that a test can
        // aim real touches straight afterwards. The player itself is neither started nor unpaused
        // here.
        overlay->setRequireTapToPlay(false);
        overlay->videoContentBecameAvailable();
        overlay->showControlsAnimated(false);
        pump();
        overlay->view()->layoutIfNeeded();
    }
    std::shared_ptr<OVPlayer> player() { return OVPlaybackManager::instance()->player(); }
    // Sends the event straight to the button's targets, with no touch and no hit test. It
    // therefore works on a button that is transparent or covered, such as the phone's initial
    // settings button at alpha 0; tests about which view receives a finger use input().tap
    // instead.
    void tapButton(const std::shared_ptr<ui::Control>& b) { b->sendActionsForControlEvents(ui::Control::TouchUpInside); }

    std::shared_ptr<ScriptedBackEnd> backEnd;
    std::shared_ptr<RecordingScreen> screenSide = std::make_shared<RecordingScreen>();
};

void expectRect(const gfx::Rect& actual, const gfx::Rect& expected, double tolerance = 0.5)
{
    // The four numbers are compared one by one, so a failure names the side that is off. Half a
    // point of tolerance lets a frame such as 409.6 wide be rounded to the pixel grid; comparisons
    // with measured text pass 1.
    EXPECT_NEAR(actual.origin.x, expected.origin.x, tolerance) << "x";
    EXPECT_NEAR(actual.origin.y, expected.origin.y, tolerance) << "y";
    EXPECT_NEAR(actual.size.width, expected.size.width, tolerance) << "width";
    EXPECT_NEAR(actual.size.height, expected.size.height, tolerance) << "height";
}

std::shared_ptr<Orvane_OVItem> videoItem(const std::string& id, const std::string& name, bool local)
{
    // The id and the name are pasted into the JSON unescaped, so neither may hold a quote or a
    // backslash.
    auto item = Orvane_OVItem::deJSONize(testing_support::parseJson(
        R"({"itemId": ")" + id + R"(", "itemClass": "FileSystemLoader:VideoFile", "properties": {"Name": ")" + name + R"("}})"));
    // The path is what makes the item a downloaded one for the overlay. No file has to exist
    // there, as these tests look at the buttons and don't play the item.
    if (local) item->setPath("/nowhere/" + name + ".mp4");
    return item;
}

// --- the view tree ---------------------------------------------------------------------------------

TEST_F(OverlayTest, EachDeviceBuildsItsViewTreeInOrderWithItsFirstAlphas)
{
    // Three devices in one test: the tablet, and two phones that differ in size but must build the
    // same tree. The overlay is dropped at the end of each pass so that the next device starts
    // from nothing.
    for (const ScreenSpec& spec : {ScreenSpec::tabletLandscape(), ScreenSpec::phone(), phone375()}) {
        SCOPED_TRACE(spec);
        make(spec);
        const bool pad = spec.isTablet();
        auto& o = *overlay;
        auto root = o.view();
        using V = std::shared_ptr<ui::View>;
        // One line of the expected tree. The alpha is the view's own, not what shows on screen:
        // the top gradient is listed at 1 though its container stands at 0 until the controls are
        // shown.
        struct Row {
            const char* name;
            V view;
            const char* cls;
            V parent;
            double alpha;
        };
        // Made on this device, in the order of addition within each parent.
        std::vector<Row> rows = {
            {"initialContainer", o.initialContainer(), "View", root, 1},
            {"initialTopGradient", o.initialTopGradient(), "OVLinearGradientView", o.initialContainer(), 1},
        };
        if (!pad) rows.push_back({"initialBottomGradient", o.initialBottomGradient(), "OVLinearGradientView", o.initialContainer(), 1});
        rows.push_back({"initialPlayButton", o.initialPlayButton(), "Button", o.initialContainer(), 1});
        if (pad) {
            rows.push_back({"initialBottomContainer", o.initialBottomContainer(), "View", o.initialContainer(), 1});
            rows.push_back({"initialSettingsButton", o.initialSettingsButton(), "OVVideoOverlayButton", o.initialContainer(), 1});
            rows.push_back({"initialDownloadButton", o.initialDownloadButton(), "OVVideoOverlayButton", o.initialContainer(), 1});
            // Dimmed and disabled rather than left out: this device profile has no picture in
            // picture, and the check further down finds the button not enabled.
            rows.push_back({"initialPiPButton", o.initialPiPButton(), "OVVideoOverlayButton", o.initialContainer(), 0.7});
        } else {
            // The phone makes this button too but keeps it transparent on the in-screen initial
            // view, whereas on the tablet it stands at 1.
            rows.push_back({"initialSettingsButton", o.initialSettingsButton(), "OVVideoOverlayButton", o.initialContainer(), 0});
        }
        // The phone's in-screen tap-to-play layout (laid out by now) shows no cast button or name.
        rows.push_back({"initialGoogleCastButton", o.initialGoogleCastButton(), "OVGoogleCastButton", o.initialContainer(), pad ? 1.0 : 0.0});
        rows.push_back({"initialFileNameLabel", o.initialFileNameLabel(), "OVDynamicLabel", o.initialContainer(), pad ? 1.0 : 0.0});
        rows.push_back({"initialDoneButton", o.initialDoneButton(), "Button", o.initialContainer(), 1});
        rows.push_back({"topContainer", o.topContainer(), "Control", root, 0});
        rows.push_back({"topGradient", o.topGradient(), "OVLinearGradientView", o.topContainer(), 1});
        rows.push_back({"bottomContainer", o.bottomContainer(), "View", root, 0});
        rows.push_back({"bufferingIndicator", o.bufferingIndicator(), "OVVideoOverlayBufferingIndicator", root, 1});
        rows.push_back({"bottomRegularControlsContainer", o.bottomRegularControlsContainer(), "View", o.bottomContainer(), 1});
        rows.push_back({"bottomTrickModeContainer", o.bottomTrickModeContainer(), "View", o.bottomContainer(), 1});
        if (!pad) {
            rows.push_back({"fullScreenButton", o.fullScreenButton(), "OVVideoOverlayButton", o.bottomRegularControlsContainer(), 1});
            // Reset put the route label to 0 (it was made at 0 too).
            rows.push_back({"miniPlayerRouteLabel", o.miniPlayerRouteLabel(), "OVDynamicLabel", root, 0});
        } else {
            rows.push_back({"pipButton", o.pipButton(), "OVVideoOverlayButton", o.bottomRegularControlsContainer(), 1});
            rows.push_back({"downloadButton", o.downloadButton(), "OVVideoOverlayButton", o.bottomRegularControlsContainer(), 1});
        }
        for (auto [name, b] : {std::pair{"settingsButton", o.settingsButton()}, {"playPauseButton", o.playPauseButton()},
                               {"skipBackwardsButton", o.skipBackwardsButton()}, {"skipForwardsButton", o.skipForwardsButton()}})
            rows.push_back({name, b, "OVVideoOverlayButton", o.bottomRegularControlsContainer(), 1});
        rows.push_back({"labelStack", o.labelStack(), "OVVideoOverlayLabelStack", o.bottomRegularControlsContainer(), 1});
        rows.push_back({"doneButton", o.doneButton(), "Button", o.topContainer(), 1});
        // The time labels and the scrubber wait at 0 for the first picture.
        rows.push_back({"currentTimeLabel", o.currentTimeLabel(), "Label", o.topContainer(), 0});
        rows.push_back({"remainingTimeLabel", o.remainingTimeLabel(), "Label", o.topContainer(), 0});
        rows.push_back({"scrubber", o.scrubber(), "OVScrubber", o.topContainer(), 0});
        rows.push_back({"volumeView", o.volumeView(), "OVVideoOverlayVolumeView", o.bottomRegularControlsContainer(), 1});
        rows.push_back({"googleCastButton", o.googleCastButton(), "OVGoogleCastButton", o.bottomRegularControlsContainer(), 1});
        rows.push_back({"googleCastVolume", o.googleCastVolume(), "OVGoogleCastVolumeView", o.bottomRegularControlsContainer(), 1});
        for (size_t i = 0; i < 3; ++i)
            rows.push_back({"fastForwardView", o.fastForwardViews().at(i), "ImageView", o.bottomTrickModeContainer(), 1});
        for (size_t i = 0; i < 3; ++i)
            rows.push_back({"rewindView", o.rewindViews().at(i), "ImageView", o.bottomTrickModeContainer(), 1});
        rows.push_back({"hideSystemVolumeViewWorkaround", o.hideSystemVolumeViewWorkaround(), "VolumeView", root, 1});

        // For each parent, the lowest index its next listed child may have. A parent met for the
        // first time starts at 0, because the map makes a zero for it; a child found at index 3
        // raises the mark to 4. The children thus have to come in the table's order, while gaps
        // for unlisted views are allowed.
        std::map<const ui::View*, size_t> nextIndex;
        for (const auto& row : rows) {
            SCOPED_TRACE(row.name);
            ASSERT_TRUE(row.view);
            EXPECT_STREQ(row.view->className(), row.cls);
            // A fatal check, because the following lines search the parent's subviews and would
            // mean nothing if the view hung elsewhere.
            ASSERT_EQ(row.view->superview(), row.parent);
            // Siblings in the order of the table (views not in the table may lie between them).
            const auto& siblings = row.parent->subviews();
            const auto at = std::find(siblings.begin(), siblings.end(), row.view);
            ASSERT_NE(at, siblings.end());
            const size_t index = size_t(at - siblings.begin());
            EXPECT_GE(index, nextIndex[row.parent.get()]);
            nextIndex[row.parent.get()] = index + 1;
            EXPECT_DOUBLE_EQ(row.view->alpha(), row.alpha);
        }
        // Views the other device has are not made here.
        if (pad) {
            // A getter for a view the device doesn't have gives null, so code shared by both
            // devices has to test it before use.
            EXPECT_FALSE(o.fullScreenButton());
            EXPECT_FALSE(o.miniPlayerRouteLabel());
            EXPECT_FALSE(o.initialBottomGradient());
            EXPECT_FALSE(o.initialPiPButton()->isEnabled());
        } else {
            EXPECT_FALSE(o.pipButton());
            EXPECT_FALSE(o.downloadButton());
            EXPECT_FALSE(o.initialDownloadButton());
            EXPECT_FALSE(o.initialPiPButton());
            EXPECT_FALSE(o.initialBottomContainer());
        }
        // The root view's front-to-back order ends with the workaround volume view, off screen above.
        EXPECT_EQ(root->subviews().back(), std::static_pointer_cast<ui::View>(o.hideSystemVolumeViewWorkaround()));
        expectRect(o.hideSystemVolumeViewWorkaround()->frame(), {0, -500, 100, 100});
        // The volume view spans y -500 to -400, above the root's bounds. It is neither hidden nor
        // transparent, so clipping is what keeps it from being drawn if the overlay lies lower in
        // its window.
        EXPECT_TRUE(root->clipsToBounds());
        // The tap, swipes and long presses sit where they belong.
        EXPECT_EQ(o.tapGestureRecognizer()->view(), root);
        // All three recognizers for empty space sit on the root, while the two long presses sit on
        // other views: the one for the video on the video view itself, so a finger on the overlay
        // doesn't reach it.
        EXPECT_EQ(o.swipeLeftRecognizer()->view(), root);
        EXPECT_EQ(o.swipeRightRecognizer()->view(), root);
        EXPECT_EQ(o.swipeLeftRecognizer()->direction(), unsigned(ui::SwipeLeft));
        EXPECT_EQ(o.swipeRightRecognizer()->direction(), unsigned(ui::SwipeRight));
        EXPECT_EQ(o.videoLongPressRecognizer()->view(), std::static_pointer_cast<ui::View>(video));
        EXPECT_EQ(o.pauseLongPressRecognizer()->view(), std::static_pointer_cast<ui::View>(o.playPauseButton()));
        // Waiting for the play tap: the initial screen shows, the controls do not.
        EXPECT_TRUE(o.requireTapToPlay());
        EXPECT_TRUE(o.initialPlayScreenShown());
        EXPECT_FALSE(o.controlsVisible());
        EXPECT_FALSE(o.scrubber()->isSliderVisible());
        overlay.reset();
    }
}

TEST_F(OverlayTest, ButtonsShowTheirImagesPerStateAndRewindMirrorsFastForward)
{
    make(ScreenSpec::tabletLandscape());
    auto& o = *overlay;
    using B = std::shared_ptr<ui::Button>;
    using I = std::shared_ptr<const gfx::Image>;
    // Two images count as the same if they are one object or if their PNG data match, so a picture
    // drawn a second time still passes. The null check comes first: null equals only null, and
    // pngData() is then called on real images only.
    auto same = [](const I& a, const I& b) {
        if (!a || !b) return a == b;
        return a == b || a->pngData() == b->pngData();
    };
    // Null in the last two columns means the button has no selected look to compare; the loop
    // skips those checks and doesn't demand that the button's own entry be empty.
    struct Row {
        const char* name;
        B button;
        I normal, highlighted, selected, selectedHighlighted;
    } rows[] = {
        {"initialPlayButton", o.initialPlayButton(), OVStyleKit::imageOfInitialPlayButtonWithHighlighted(false),
         OVStyleKit::imageOfInitialPlayButtonWithHighlighted(true), nullptr, nullptr},
        {"initialDownloadButton", o.initialDownloadButton(), OVStyleKit::imageOfDownloadWithHighlighted(false),
         OVStyleKit::imageOfDownloadWithHighlighted(true), nullptr, nullptr},
        {"pipButton", o.pipButton(), OVStyleKit::imageOfPicutreInPictureEnterWithHighlighted(false),
         OVStyleKit::imageOfPicutreInPictureEnterWithHighlighted(true), nullptr, nullptr},
        {"settingsButton", o.settingsButton(), OVStyleKit::imageOfSettingsWithHighlighted(false),
         OVStyleKit::imageOfSettingsWithHighlighted(true), nullptr, nullptr},
        {"playPauseButton", o.playPauseButton(), OVStyleKit::imageOfPlayButtonWithHighlighted(false),
         OVStyleKit::imageOfPlayButtonWithHighlighted(true), OVStyleKit::imageOfPauseButtonWithHighlighted(false),
         OVStyleKit::imageOfPauseButtonWithHighlighted(true)},
        {"skipBackwardsButton", o.skipBackwardsButton(), OVStyleKit::imageOfSkipBackwardsWithHighlighted(false),
         OVStyleKit::imageOfSkipBackwardsWithHighlighted(true), OVStyleKit::imageOfStepBackwardsWithHighlighted(false),
         OVStyleKit::imageOfStepBackwardsWithHighlighted(true)},
        {"skipForwardsButton", o.skipForwardsButton(), OVStyleKit::imageOfSkipForwardsWithHighlighted(false),
         OVStyleKit::imageOfSkipForwardsWithHighlighted(true), OVStyleKit::imageOfStepForwardsWithHighlighted(false),
         OVStyleKit::imageOfStepForwardsWithHighlighted(true)},
        {"doneButton", o.doneButton(), OVStyleKit::imageOfDoneWithHighlighted(false), OVStyleKit::imageOfDoneWithHighlighted(true),
         nullptr, nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(row.button);
        EXPECT_TRUE(same(row.button->imageForState(ui::Control::StateNormal), row.normal));
        EXPECT_TRUE(same(row.button->imageForState(ui::Control::StateHighlighted), row.highlighted));
        if (row.selected) {
            EXPECT_TRUE(same(row.button->imageForState(ui::Control::StateSelected), row.selected));
            // The states are bit flags, and selected with highlighted is an entry of its own. A
            // pause button that lacked it would show the wrong picture while the finger is down.
            EXPECT_TRUE(same(row.button->imageForState(ui::Control::StateSelected | ui::Control::StateHighlighted),
                             row.selectedHighlighted));
        }
    }
    // Rewind speed k shows fast-forward speed k mirrored; the lists run rewind 1-3, then forward 1-3.
    for (size_t k = 0; k < 3; ++k) {
        // Both speeds share one bitmap and differ in the orientation alone, so a change to the
        // fast-forward picture carries over to rewind with no second drawing.
        auto forward = o.fastForwardViews()[k]->image();
        auto rewind = o.rewindViews()[k]->image();
        ASSERT_TRUE(forward && rewind);
        EXPECT_EQ(rewind->bitmap(), forward->bitmap()) << "speed " << k + 1;
        EXPECT_EQ(rewind->orientation(), gfx::ImageOrientation::UpMirrored);
        EXPECT_EQ(forward->orientation(), gfx::ImageOrientation::Up);
        // With k from 0 to 2 this covers the six places of the joint list: rewind speed 1 is at 0
        // and speed 3 at 2, fast forward speed 1 is at 3 and speed 3 at 5.
        EXPECT_EQ(o.allTrickModeViews()[k], o.rewindViews()[k]);
        EXPECT_EQ(o.allTrickModeViews()[k + 3], o.fastForwardViews()[k]);
        EXPECT_DOUBLE_EQ(o.fastForwardViews()[k]->layer()->cornerRadius(), 10);
    }
    // The stylesheet's colours reached the gradients and the bars.
    EXPECT_EQ(o.initialTopGradient()->startColor(), o.gradientStartColor());
    EXPECT_EQ(o.topGradient()->endColor(), o.gradientEndColor());
    EXPECT_TRUE(o.overlayColor().has_value());
    EXPECT_EQ(o.bottomContainer()->backgroundColor(), o.overlayColor());
}

// --- buttons ---------------------------------------------------------------------------------------

TEST_F(OverlayTest, SkipButtonsSeekThirtySecondsWithinTheItem)
{
    make(ScreenSpec::tabletLandscape());
    struct Case {
        // Forwards, the target is time + 30, held to duration - 5 and then to 0: at 590 of 600,
        // 620 becomes 595; at 1 of 3, 31 becomes -2 and then 0. Backwards only the lower limit
        // counts: 12 - 30 = -18 becomes 0. With a duration of NaN or 0 there is no upper limit, so
        // 10 goes to 40.
        float time, duration;
        bool forwards;
        float expected;
    } cases[] = {
        {100, 600, false, 70},
        {12, 600, false, 0},  // never before the start
        {100, 600, true, 130},
        {590, 600, true, 595},  // stops 5 s before the end
        {1, 3, true, 0},        // an item under 5 s: the start, not a negative time
        {10, kNaN, true, 40},   // unknown duration: the plain skip
        {10, 0, true, 40},
        {10, kNaN, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.time << " of " << c.duration << (c.forwards ? " forwards" : " backwards"));
        backEnd->time = c.time;
        backEnd->durationValue = c.duration;
        // Cleared for each case so that the size check below proves one tap makes exactly one
        // seek.
        backEnd->seeks.clear();
        tapButton(c.forwards ? overlay->skipForwardsButton() : overlay->skipBackwardsButton());
        ASSERT_EQ(backEnd->seeks.size(), 1u);
        EXPECT_FLOAT_EQ(backEnd->seeks[0].to, c.expected);
        // The skip asks for the exact time, not for a nearby place that is quicker to reach.
        EXPECT_TRUE(backEnd->seeks[0].accurate);
    }
}

TEST_F(OverlayTest, PlayPauseTogglesThePlayerAndTheButtonFollowsIt)
{
    make(ScreenSpec::phone());
    backEnd->durationValue = 600;
    backEnd->time = 30;
    startPlaying();
    // Both directions of the toggle. The tap has to send the opposite of the present state: from
    // playing it sends true, from paused it sends false.
    for (bool pausedBefore : {false, true}) {
        backEnd->pausedFlag = pausedBefore;
        backEnd->pauseCalls.clear();
        tapButton(overlay->playPauseButton());
        ASSERT_EQ(backEnd->pauseCalls, std::vector<bool>{!pausedBefore});
        // The button's look is read from the player during the refresh. After the tap the state is
        // reversed, so a player that was paused now plays and the button is selected; hence the
        // expected value is simply pausedBefore.
        overlay->update();
        // Selected (the pause image) exactly while playing; the cast back end steps no frames, so
        // the skip buttons keep the skip look when paused.
        EXPECT_EQ(overlay->playPauseButton()->isSelected(), pausedBefore);
        EXPECT_FALSE(overlay->skipForwardsButton()->isSelected());
    }
}

TEST_F(OverlayTest, WhilePausedTheSkipButtonsStepSingleFramesAndLookLikeIt)
{
    make(ScreenSpec::tabletLandscape());
    // The platform player plays a real clip of 25 pictures a second.
    backEnd->activeFlag = false;
    auto facade = player();
    auto record = std::make_shared<OVPlayerItem>();
    record->setUrl(media_test::mediaFile("Movies/Clip A.mp4"));
    record->setItemType(OVPlayerItem::kItemTypeLocalFile);
    facade->start();
    facade->addItem(record);
    auto& loop = fnd::RunLoop::main();
    // Loading runs in the background, so the main loop is turned until the item is both current
    // and ready. The limit of 20 s is there for failure and isn't waited out when the clip loads
    // quickly.
    ASSERT_TRUE(loop.runUntil([&] {
        return facade->currentItem() == record && record->playerItem() &&
               record->playerItem()->status() == av::PlayerItemStatus::ReadyToPlay;
    }, 20));
    facade->setPaused(true);
    // Three states are needed: empty while the seek is under way, then true or false for whether
    // it finished. The wait ends on any answer, and the dereference after it demands that the
    // answer be true.
    std::optional<bool> sought;
    facade->seekTo(2.0f, [&](bool f) { sought = f; }, true);
    ASSERT_TRUE(loop.runUntil([&] { return sought.has_value(); }, 20) && *sought);
    ASSERT_TRUE(facade->canStepByFrames());
    // Readies the overlay only; the platform player stays paused, which is what gives the step
    // look checked next.
    startPlaying();
    overlay->update();
    EXPECT_FALSE(overlay->playPauseButton()->isSelected()) << "paused: the play image";
    EXPECT_TRUE(overlay->skipForwardsButton()->isSelected()) << "the frame-step image";
    EXPECT_TRUE(overlay->skipBackwardsButton()->isSelected());
    // Read from the platform item itself, so the test sees the picture the player really stands on
    // and not a time the overlay remembered.
    auto at = [&] { return record->playerItem()->currentTime().seconds(); };
    tapButton(overlay->skipForwardsButton());
    // One picture of a 25-per-second clip lasts 0.04 s, so a step forwards from 2.00 ends at 2.04.
    // The two steps back that follow give 2.04 - 0.08 = 1.96. The tolerance of 0.001 s is far
    // below one picture, so a missed or doubled step can't pass.
    ASSERT_TRUE(loop.runUntil([&] { return std::fabs(at() - 2.04) < 1e-3; }, 10)) << at();
    tapButton(overlay->skipBackwardsButton());
    tapButton(overlay->skipBackwardsButton());
    ASSERT_TRUE(loop.runUntil([&] { return std::fabs(at() - 1.96) < 1e-3; }, 10)) << at();
    EXPECT_TRUE(facade->paused());
    // Playing, the same buttons skip 30 s again and look like it.
    facade->setPaused(false);
    overlay->update();
    EXPECT_TRUE(overlay->playPauseButton()->isSelected());
    EXPECT_FALSE(overlay->skipForwardsButton()->isSelected());
    // The facade is shared through the playback manager, so the clip is stopped here instead of
    // being left to run on past the test.
    facade->stop();
}

TEST_F(OverlayTest, UpdateFollowsThePlayersDurationAndTime)
{
    make(ScreenSpec::tabletLandscape());
    startPlaying();
    // The middle rows follow a good one and come before another, so the test shows both that the
    // slider goes away when the duration turns invalid and that it returns once a real one
    // arrives.
    struct Case {
        float duration, time;
        bool sliderShown;
    } cases[] = {{600, 42, true}, {kNaN, 42, false}, {0, 42, false}, {-1, 42, false}, {90, 12.5f, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.duration);
        backEnd->durationValue = c.duration;
        backEnd->time = c.time;
        overlay->update();
        // Long enough for the slider's fade to end; asking sooner could find it half way.
        frames(0.35);
        EXPECT_EQ(overlay->scrubber()->isSliderVisible(), c.sliderShown);
        // Position and maximum are looked at only while the slider shows. For NaN, 0 and -1 the
        // remaining promise is that the remembered duration falls back to 0.
        if (c.sliderShown) {
            EXPECT_FLOAT_EQ(overlay->scrubber()->maxPosition(), c.duration);
            EXPECT_FLOAT_EQ(overlay->scrubber()->position(), c.time);
        }
        // An unknown or empty duration counts as none.
        EXPECT_FLOAT_EQ(overlay->lastDuration(), c.sliderShown ? c.duration : 0);
    }
}

TEST_F(OverlayTest, FullScreenDoneAndPictureInPictureGoToTheScreen)
{
    make(ScreenSpec::phone());
    tapButton(overlay->fullScreenButton());
    // The first tap asked the screen and got "not full screen", so it requested to enter. The
    // recorder doesn't change by itself, so the flag is set here to make the second tap ask to
    // leave.
    screenSide->fullScreen = true;
    tapButton(overlay->fullScreenButton());
    tapButton(overlay->doneButton());
    EXPECT_EQ(screenSide->calls, (std::vector<std::string>{"enter full screen", "exit full screen", "quit"}));

    // With the settings up, done first closes them.
    screenSide->calls.clear();
    tapButton(overlay->initialSettingsButton());
    EXPECT_TRUE(overlay->settingsOverlayVisible());
    EXPECT_EQ(screenSide->anchor, std::static_pointer_cast<ui::View>(overlay->initialSettingsButton()));
    tapButton(overlay->initialDoneButton());
    // The order is the point: the popover has to be told to close before the player screen goes
    // away under it. The recorder never runs the callback here, so the quit does not wait for the
    // popover's answer.
    EXPECT_EQ(screenSide->calls, (std::vector<std::string>{"settings", "hide popover", "quit"}));
}

TEST_F(OverlayTest, SettingsOnThePhoneFadeTheInitialScreenAndBringItBack)
{
    make(ScreenSpec::phone());
    ASSERT_TRUE(overlay->initialPlayScreenShown());
    tapButton(overlay->initialSettingsButton());
    // The fade is an animation, so its end value is read only after the frames have run past it.
    frames(0.35);
    EXPECT_DOUBLE_EQ(overlay->initialContainer()->alpha(), 0);
    EXPECT_EQ(OVStatusBarManager::instance()->currentPreference(), 3);
    // Showing the controls is refused on the phone while the settings are up.
    overlay->showControlsAnimated(false);
    // The call is refused as a whole, not put off: once the settings close, the initial screen
    // comes back and the controls stay away.
    EXPECT_FALSE(overlay->controlsVisible());
    // Closing twice is closing once.
    auto done = screenSide->doneCallback;
    ASSERT_TRUE(done);
    done();
    done();
    frames(0.35);
    EXPECT_FALSE(overlay->settingsOverlayVisible());
    EXPECT_DOUBLE_EQ(overlay->initialContainer()->alpha(), 1);
    // The initial screen keeps the status bar.
    EXPECT_EQ(OVStatusBarManager::instance()->currentPreference(), 1);
}

TEST_F(OverlayTest, DownloadOnTheTabletHoldsTheControlsUntilItsPopoverCloses)
{
    make(ScreenSpec::tabletLandscape());
    backEnd->durationValue = 600;
    startPlaying();
    ASSERT_TRUE(overlay->controlsVisible());
    tapButton(overlay->downloadButton());
    EXPECT_EQ(screenSide->calls.back(), "download");
    // One second more than the auto-hide delay. The controls would be gone by now if the popover
    // did not hold them.
    pump(6);
    EXPECT_TRUE(overlay->controlsVisible()) << "the popover blocks the auto-hide";
    screenSide->doneCallback();
    // The same flag stands for the settings and for the download popover; there is one hold on the
    // auto-hide for both, let go by the done callback.
    EXPECT_FALSE(overlay->settingsOverlayVisible());
    // The delay is counted anew from the closing, whatever time went by before: 4.9 s later the
    // controls are still up, at 5.1 s the hide begins, and the 0.35 s of frames let its fade
    // finish.
    pump(4.9);
    EXPECT_TRUE(overlay->controlsVisible());
    pump(0.2);
    frames(0.35);
    EXPECT_FALSE(overlay->controlsVisible());
}

TEST_F(OverlayTest, TheRoutePickerOnTheTabletHoldsTheControlsUntilItCloses)
{
    make(ScreenSpec::tabletLandscape());
    backEnd->durationValue = 600;
    startPlaying();
    // The route button shows while a wireless route is there.
    av::AudioSession::shared()->addRoute({"tv-1", "Living Room", av::kAudioSessionPortAirPlay});
    auto route = overlay->volumeView()->ovRouteButton();
    ASSERT_TRUE(route);
    // The button is unhidden by a notice that reaches the main loop later, so the test waits for
    // it. The layout pass after this gives the button its final frame before its centre is used as
    // the target of a tap.
    ASSERT_TRUE(fnd::RunLoop::main().runUntil([&] { return !route->isHidden(); }, 10));
    overlay->view()->layoutIfNeeded();
    input().tap(centreInWindow(*route));
    pump();
    auto popover = overlay->volumeView()->routePickerPopover();
    ASSERT_TRUE(popover && popover->isPopoverVisible());
    // Before the picker opens, the overlay asks the screen to close whatever popover it may have
    // up, so that two don't stand open together. The request is made even though none was open
    // here.
    EXPECT_EQ(screenSide->calls, std::vector<std::string>{"hide popover"});
    EXPECT_TRUE(overlay->settingsOverlayVisible());
    pump(6);
    EXPECT_TRUE(overlay->controlsVisible()) << "the open picker holds the auto-hide";
    // A tap beside the picker closes it; the 5 s start again from there.
    input().tap({900, 100});
    pump();
    EXPECT_FALSE(popover->isPopoverVisible());
    EXPECT_FALSE(overlay->settingsOverlayVisible());
    pump(4.8);
    EXPECT_TRUE(overlay->controlsVisible());
    pump(0.4);
    frames(0.35);
    EXPECT_FALSE(overlay->controlsVisible());
}

TEST_F(OverlayTest, AVolumeSliderDraggedOutsideItselfStaysLit)
{
    make(ScreenSpec::tabletLandscape());
    auto slider = overlay->volumeView()->ovVolumeSlider();
    ASSERT_TRUE(slider);
    EXPECT_FALSE(slider->isHighlighted());
    // Sent as a bare event with no finger, so the slider's own touch tracking can't light it: the
    // highlight seen next comes from the handler attached to this event.
    slider->sendActionsForControlEvents(ui::Control::TouchDragOutside);
    EXPECT_TRUE(slider->isHighlighted());
    // Brought to the front of its superview.
    EXPECT_EQ(slider->superview()->subviews().back(), std::static_pointer_cast<ui::View>(slider));
}

// --- time labels and the route line -----------------------------------------------------------------

TEST_F(OverlayTest, TimeLabelsShowElapsedAndRemainingTime)
{
    make(ScreenSpec::tabletLandscape());
    struct Case {
        // Remaining time is the duration less the time: 600 - 30 = 570, or 9:30. In the row with
        // 61.4 the two texts, 1:01 and 58:58, still add up to the full 59:59. Hours appear when
        // that text itself needs them: 7200 - 3725 = 3475 is 57:55 without hours, while its
        // elapsed text has them. A duration that is NaN, zero or negative leaves both texts empty.
        float duration;
        double time;
        const char *elapsed, *remaining;
    } cases[] = {
        {kNaN, 12, "", ""},
        {0, 12, "", ""},
        {-4, 12, "", ""},
        {600, 30, "00:30", "-09:30"},
        {3599, 61.4, "01:01", "-58:58"},
        {7200, 3725, "1:02:05", "-57:55"},  // each text by its own length
        {40000, 100, "01:40", "-11:05:00"},
        {100, 130, "02:10", "-00:00"},  // past the end: never below zero
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.time << " of " << c.duration);
        backEnd->durationValue = c.duration;
        // The time is passed in directly, and the duration is taken from the player; backEnd->time
        // plays no part here.
        overlay->updateTime(c.time);
        EXPECT_EQ(overlay->currentTimeLabel()->text(), c.elapsed);
        EXPECT_EQ(overlay->remainingTimeLabel()->text(), c.remaining);
    }
}

TEST_F(OverlayTest, TheRouteLineNamesTheRouteOrTheReceiverAsPlainText)
{
    make(ScreenSpec::phone());
    // Looks the label up at each call, so the waits below see the present text and not a copy from
    // the start. Index 0 is the route line; the item's name is at index 1.
    auto routeText = [&] { return overlay->labelStack()->labelForIndex(0)->text(); };
    EXPECT_EQ(routeText(), "");
    EXPECT_TRUE(overlay->miniPlayerRouteLabel()->isHidden());

    // A cable is picked the moment it appears; the notice comes from the session's own thread.
    backEnd->activeFlag = false;
    av::AudioSession::shared()->addRoute({"hdmi-1", "HDMI", av::kAudioSessionPortHDMI});
    ASSERT_TRUE(fnd::RunLoop::main().runUntil([&] { return routeText() == "Playing on HDMI"; }, 10));
    EXPECT_EQ(overlay->miniPlayerRouteLabel()->label()->text(), "Playing on HDMI");
    EXPECT_FALSE(overlay->miniPlayerRouteLabel()->isHidden());

    av::AudioSession::shared()->removeRoute("hdmi-1");
    av::AudioSession::shared()->addRoute({"tv-1", "Living Room", av::kAudioSessionPortAirPlay});
    // Unlike the cable, a wireless route isn't chosen by being there; it has to be picked before
    // the line names it. The cable was removed first, so the old text can't come from it.
    ASSERT_TRUE(av::RouteController().pick({"tv-1", "Living Room", av::kAudioSessionPortAirPlay}));
    ASSERT_TRUE(fnd::RunLoop::main().runUntil([&] { return routeText() == "Playing on Living Room"; }, 10));

    // A cast receiver: its name is read when the cast state changes; format characters in it stay text.
    backEnd->activeFlag = true;
    // The name goes into a "Playing on ..." text. The percent signs show that it is put in as
    // data: were it used as a format, they would be replaced or would read arguments that aren't
    // there.
    backEnd->receiver = "Den %@ 100%s";
    OVGoogleCast::instance()->setCurrentState(OVGoogleCast::kStateConnected);
    pump();
    EXPECT_EQ(routeText(), "Playing on Den %@ 100%s");
    EXPECT_EQ(overlay->miniPlayerRouteLabel()->label()->text(), "Playing on Den %@ 100%s");

    backEnd->receiver.reset();
    OVGoogleCast::instance()->setCurrentState(OVGoogleCast::kStateNoDevice);
    pump();
    // The wireless route is still picked in the session, yet the line is empty, because the back
    // end is still active and has no receiver to name. The phone's small label is hidden along
    // with the empty text, so no bare background stays behind.
    EXPECT_EQ(routeText(), "");
    EXPECT_TRUE(overlay->miniPlayerRouteLabel()->isHidden());
}

// --- showing and hiding ----------------------------------------------------------------------------

TEST_F(OverlayTest, ControlsHideFiveSecondsAfterShowingUnlessAGateHolds)
{
    // The states that must keep the controls up, with None as the control case that has to hide.
    // The loop covers them one at a time, so a gate that fails can't be masked by another.
    enum Gate { None, Paused, Settings, TvOut, External };
    for (Gate gate : {None, Paused, Settings, TvOut, External}) {
        SCOPED_TRACE(::testing::Message() << "gate " << int(gate));
        // External playback has to be on before the overlay is made, so it goes in here; the other
        // gates are set afterwards, on the back end, on the video view or by a tap.
        make(ScreenSpec::tabletLandscape(), gate == External);
        backEnd->durationValue = 600;
        backEnd->pausedFlag = gate == Paused;
        if (gate == TvOut) video->setTvOutActive(true);
        startPlaying();
        ASSERT_TRUE(overlay->controlsVisible());
        EXPECT_DOUBLE_EQ(overlay->topContainer()->alpha(), 1);
        // The recorder leaves the settings open, as nothing in this test runs its callback, so
        // this gate holds for the whole wait.
        if (gate == Settings) tapButton(overlay->settingsButton());
        // 4.9 s lies just before the 5 s limit and 5.1 s just after it. The first check proves
        // that the controls don't go early, the second that only the case without a gate lets them
        // go.
        pump(4.9);
        EXPECT_TRUE(overlay->controlsVisible());
        pump(0.2);
        frames(0.35);
        EXPECT_EQ(overlay->controlsVisible(), gate != None);
        if (gate == None) {
            EXPECT_DOUBLE_EQ(overlay->topContainer()->alpha(), 0);
            EXPECT_DOUBLE_EQ(overlay->bottomContainer()->alpha(), 0);
            EXPECT_EQ(OVStatusBarManager::instance()->currentPreference(), 3);
        }
        // Overlay, window and player are taken down in this order, so the overlay goes while the
        // things it uses are still there. The new player for the next pass also keeps one gate's
        // external playback from leaking into another.
        overlay.reset();
        closeWindow();
        OVPlaybackManager::resetInstanceForTesting();
    }
}

TEST_F(OverlayTest, TapsOnEmptySpaceToggleTheControlsAndTapsOnButtonsDoNot)
{
    make(ScreenSpec::tabletLandscape());
    backEnd->durationValue = 600;
    startPlaying();
    auto in = input();
    // Between the bars of the tablet: the top one ends at 20 + 44 = 64 and the bottom one starts
    // at 768 - 56 = 712, so the tap falls on no control.
    const gfx::Point empty{512, 300};
    in.tap(empty);
    // A little more than the fade, so that the next tap finds the controls settled and not on
    // their way.
    frames(0.4);
    EXPECT_FALSE(overlay->controlsVisible());
    in.tap(empty);
    frames(0.4);
    EXPECT_TRUE(overlay->controlsVisible());
    // The play button takes the tap; the controls stay.
    backEnd->pauseCalls.clear();
    in.tap(centreInWindow(*overlay->playPauseButton()));
    frames(0.4);
    EXPECT_TRUE(overlay->controlsVisible());
    EXPECT_EQ(backEnd->pauseCalls, std::vector<bool>{true});
    // Every touch restarts the 5 s: a tap on the (paused → playing again) button 4 s in.
    backEnd->pausedFlag = false;
    pump(4);
    in.tap(centreInWindow(*overlay->settingsButton()));
    // The popover is closed at once so that it holds nothing; what remains is the touch that
    // restarted the count. 4 s later, some 8 s after the earlier tap, the controls are still up,
    // and they go after 5.2 s.
    screenSide->doneCallback();
    pump(4);
    EXPECT_TRUE(overlay->controlsVisible());
    pump(1.2);
    frames(0.35);
    EXPECT_FALSE(overlay->controlsVisible());
}

TEST_F(OverlayTest, DuringExternalPlaybackATapDoesNotHideTheControls)
{
    make(ScreenSpec::tabletLandscape(), true);
    backEnd->durationValue = 600;
    startPlaying();
    // External playback also brings them up by itself on the next refresh.
    overlay->hideControlsAnimated(false);
    overlay->update();
    EXPECT_TRUE(overlay->controlsVisible());
    input().tap({512, 300});
    frames(0.4);
    EXPECT_TRUE(overlay->controlsVisible());
}

TEST_F(OverlayTest, ALongPressOnTheVideoKeepsTheControlsUpUntilFiveSecondsAfterIt)
{
    make(ScreenSpec::tabletLandscape());
    backEnd->durationValue = 600;
    startPlaying();
    // The recognizer is the video view's: here the video lies over the overlay, so that the
    // finger lands on it.
    window()->addSubview(video);
    video->setFrame(window()->bounds());
    auto in = input();
    // The finger stays down for 8 s, well past the 5 s, and has to hold the controls throughout.
    // Letting go starts a fresh 5 s: still up at 4.8, gone after 5.2.
    const int finger = in.touchDown({512, 300});
    pump(8);
    EXPECT_TRUE(overlay->controlsVisible());
    in.touchUp(finger);
    pump(4.8);
    EXPECT_TRUE(overlay->controlsVisible());
    pump(0.4);
    frames(0.35);
    EXPECT_FALSE(overlay->controlsVisible());
}

TEST_F(OverlayTest, SwipesAreTakenOnlyInsideTheMarginsWithSkipTimesAndOutsideTheMiniPlayer)
{
    make(ScreenSpec::tabletLandscape());
    backEnd->durationValue = 600;
    startPlaying();
    auto settings = OVGlobalSettings::settings();
    struct Case {
        // On the 1024-point tablet a start at x = 500 is taken, while 40 and 1000 lie in the
        // margins at the two sides and are refused. A skip time of 0 turns the swipe off, and in
        // the mini player it isn't taken even with a skip time set.
        float skip;
        bool mini;
        double fromX;
        bool taken;
    } cases[] = {
        {0, false, 500, false}, {30, false, 500, true}, {30, false, 40, false},
        {30, false, 1000, false}, {30, true, 500, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "skip " << c.skip << " mini " << c.mini << " from " << c.fromX);
        // Saving tells the overlay, which reads the settings anew.
        settings->setSwipeLeftSkipTime(c.skip);
        settings->save();
        // Reset brings back the initial play screen and sets the mini flag, so the controls have
        // to be shown again before the swipe is tried.
        overlay->reset(c.mini);
        startPlaying();
        auto recognizer = overlay->swipeLeftRecognizer();
        bool recognized = false;
        // Keyed by the fixture's address, so that the matching removeTarget can take away this
        // target alone and leave the overlay's own in place.
        recognizer->addTarget([&](ui::GestureRecognizer& r) {
            if (r.state() == ui::GestureState::Ended) recognized = true;
        }, this);
        input().swipe({c.fromX, 400}, {c.fromX - 300, 400}, 0.1);
        pump(0.2);
        // The recognizer lives on into the next pass, while the closure refers to a local of this
        // one. It has to go before the pass ends, or the next swipe would write to a variable that
        // no longer exists.
        recognizer->removeTarget(this);
        EXPECT_EQ(recognized, c.taken);
    }
    // The settings object is shared, so the swipe is turned off and saved again for whatever runs
    // next.
    settings->setSwipeLeftSkipTime(0);
    settings->save();
}

// --- the initial play screen -----------------------------------------------------------------------

TEST_F(OverlayTest, ThePlayTapFadesTheInitialScreenAndStartsPlayback)
{
    make(ScreenSpec::tabletLandscape());
    ASSERT_TRUE(overlay->initialPlayScreenShown());
    input().tap(centreInWindow(*overlay->initialPlayButton()));
    EXPECT_EQ(screenSide->calls, std::vector<std::string>{"start"});
    // In the middle of the fade: the container is still there, although the start request has
    // already gone out. Playback doesn't wait for the animation.
    frames(0.1);
    EXPECT_FALSE(overlay->initialContainer()->isHidden());
    frames(0.3);
    EXPECT_TRUE(overlay->initialContainer()->isHidden());
    // Hidden, but back at full alpha: the next showing needs only to unhide it, with no leftover
    // transparency from the fade.
    EXPECT_DOUBLE_EQ(overlay->initialContainer()->alpha(), 1);
    EXPECT_FALSE(overlay->initialPlayScreenShown());
    EXPECT_EQ(OVStatusBarManager::instance()->currentPreference(), 3);
}

TEST_F(OverlayTest, TheLongPressSheetOffersResumeOnlyWithALastPosition)
{
    for (bool withPosition : {false, true}) {
        SCOPED_TRACE(withPosition ? "last position" : "none");
        screenSide->calls.clear();
        // Each pass has an id of its own, because positions are stored per item: the one saved for
        // v-2 can't turn up for v-1.
        screenSide->item = videoItem(withPosition ? "v-2" : "v-1", "Clip", false);
        if (withPosition) OVLastPositionManager::instance()->setLastPosition(120, screenSide->item);
        make(ScreenSpec::tabletLandscape());
        auto in = input();
        // A real press through the window, since the test also has to show that a held finger
        // opens the sheet without counting as a tap on the button.
        in.longPress(centreInWindow(*overlay->initialPlayButton()), 0.8);
        pump();
        auto sheet = overlay->initialPlaySheet();
        ASSERT_TRUE(sheet);
        auto platformSheet = sheet->actionSheet();
        ASSERT_TRUE(platformSheet->isVisible());
        std::vector<std::string> expected{"Play from Beginning"};
        if (withPosition) expected.push_back("Resume Playback");
        expected.push_back("Cancel");
        EXPECT_EQ(platformSheet->buttonTitles(), expected);
        // Cancel is the last title, so its index moves with the list: 1 without a last position, 2
        // with one. Code that reads the clicked index has to allow for the shift.
        EXPECT_EQ(platformSheet->cancelButtonIndex(), int64_t(expected.size() - 1));
        EXPECT_FALSE(platformSheet->title().has_value());
        // From the play image, centred in the button.
        const gfx::Rect b = overlay->initialPlayButton()->bounds();
        // A square of 70 points round the button's centre. On this tablet the button is 470 x 370,
        // so the sheet points at {200, 150, 70, 70} in the button's own coordinates and not at its
        // edge.
        expectRect(platformSheet->anchorRect(), {b.size.width / 2 - 35, b.size.height / 2 - 35, 70, 70});
        EXPECT_EQ(platformSheet->anchorView(), std::static_pointer_cast<ui::View>(overlay->initialPlayButton()));
        // The long press did not also tap the button.
        EXPECT_TRUE(screenSide->calls.empty());
        // Index 0 is "Play from Beginning" in both passes. The choice reaches the screen after the
        // pump, so the calls are read only then.
        platformSheet->dismissWithClickedButtonIndex(0, false);
        pump();
        EXPECT_EQ(screenSide->calls, std::vector<std::string>{"start from beginning"});
        overlay.reset();
    }
}

TEST_F(OverlayTest, ResetReturnsToTheInitialScreenAndThePauseHoldKeepsTheLabels)
{
    make(ScreenSpec::tabletLandscape());
    backEnd->durationValue = 600;
    backEnd->time = 42;
    startPlaying();
    frames(0.35);
    overlay->update();
    EXPECT_EQ(overlay->currentTimeLabel()->text(), "00:42");
    EXPECT_DOUBLE_EQ(overlay->currentTimeLabel()->alpha(), 1);

    // Held: the player moves on, the labels and the scrubber stay.
    overlay->pause();
    backEnd->time = 300;
    overlay->update();
    overlay->updateTime(300);
    EXPECT_EQ(overlay->currentTimeLabel()->text(), "00:42");
    EXPECT_FLOAT_EQ(overlay->scrubber()->position(), 42);
    // A new picture releases the hold without moving the labels by itself; the refresh after it
    // reads the player's time, 300 s, shown as 05:00.
    overlay->videoContentBecameAvailable();
    overlay->update();
    EXPECT_EQ(overlay->currentTimeLabel()->text(), "05:00");
    EXPECT_FLOAT_EQ(overlay->scrubber()->position(), 300);

    // Held once more, so that the reset is seen to clear the hold as well as the views. A hold
    // that survived would freeze the labels of the next item.
    overlay->pause();
    overlay->reset(false);
    EXPECT_FALSE(overlay->paused());
    EXPECT_FALSE(overlay->controlsVisible());
    EXPECT_DOUBLE_EQ(overlay->topContainer()->alpha(), 0);
    EXPECT_DOUBLE_EQ(overlay->currentTimeLabel()->alpha(), 0);
    EXPECT_DOUBLE_EQ(overlay->remainingTimeLabel()->alpha(), 0);
    EXPECT_DOUBLE_EQ(overlay->scrubber()->alpha(), 0);
    EXPECT_TRUE(overlay->requireTapToPlay());
    EXPECT_TRUE(overlay->initialPlayScreenShown());
    EXPECT_FALSE(overlay->bufferingIndicator()->buffering());
    // With no layout kept, the next pass has to build one for the new mode instead of using the
    // old rules again.
    EXPECT_FALSE(overlay->layout()) << "dropped until the next pass";
    // The next picture fades the labels in again.
    overlay->videoContentBecameAvailable();
    frames(0.35);
    EXPECT_DOUBLE_EQ(overlay->currentTimeLabel()->alpha(), 1);
    EXPECT_DOUBLE_EQ(overlay->scrubber()->alpha(), 1);
}

// --- buffering -------------------------------------------------------------------------------------

TEST_F(OverlayTest, WhileThePlayerBuffersLoadingShowsOnAPanelTheStylesheetGives)
{
    make(ScreenSpec::tabletLandscape());
    // A flat, light picture under the overlay: a dark panel shows on it.
    const gfx::Color picture(0.7, 0.7, 0.7, 1);
    // Put at the very back of the window, so the picture lies under the overlay and can be told
    // apart from the panel by its colour.
    auto under = std::make_shared<ui::View>(window()->bounds());
    under->setBackgroundColor(picture);
    window()->insertSubview(under, 0);
    // The player plays an item (on the scripted back end, which the facade mirrors once it
    // answers active) and runs dry.
    backEnd->item = std::make_shared<OVPlayerItem>();
    // Told once while inactive and once while active, so that the facade sees a change and takes
    // over the back end's item. Without a current item the buffering flag set further down would
    // have nothing to apply to.
    backEnd->activeFlag = false;
    player()->ovGoogleCastStateDidChange(nullptr);
    backEnd->activeFlag = true;
    player()->ovGoogleCastStateDidChange(nullptr);
    ASSERT_EQ(player()->currentItem(), backEnd->item);
    startPlaying();
    backEnd->bufferingFlag = true;
    overlay->update();
    frames(0.5);  // faded in; the panel pulses
    auto indicator = overlay->bufferingIndicator();
    ASSERT_TRUE(indicator->buffering());
    ASSERT_EQ(indicator->container()->alpha(), 1);
    const gfx::Rect r = frameInWindow(*indicator);
    // These sizes make sure that the sampling below has pixels to count: with 8 points off each
    // side and 3 off the top and the bottom, more than 24 columns and 9 rows remain, and the
    // division isn't by zero.
    ASSERT_GT(r.size.width, 40);
    ASSERT_GT(r.size.height, 15);
    // The share of the indicator's pixels, away from its rounded corners, that show the picture
    // untouched: the text alone leaves most of them so.
    auto bare = [&](const gfx::Context& shot) {
        // The count of all pixels goes up in the loop header and so includes those that don't
        // match. Points are taken at pixel centres, and a difference of up to 2 per channel still
        // counts as the bare picture.
        int same = 0, all = 0;
        for (double y = r.minY() + 3; y < r.maxY() - 3; ++y)
            for (double x = r.minX() + 8; x < r.maxX() - 8; ++x, ++all)
                if (testing_support::near(testing_support::pixelAt(shot, x + 0.5, y + 0.5), testing_support::pixelOf(picture), 2))
                    ++same;
        return double(same) / all;
    };
    // A point of the panel beside the text, in the room the padding leaves.
    const double px = r.minX() + 4, py = r.midY();
    // Resources/stylesheet.vss: the panel is #48484a with 10 x 5 points of room around
    // "Loading…"; the indicator fades it between alpha 0.4 and 0.6 over the picture (178.5).
    EXPECT_EQ(indicator->padding(), (gfx::Size{10, 5}));
    {
        auto shot = render();
        EXPECT_TRUE(keep("overlay-buffering-tablet.png"));
        EXPECT_LT(bare(*shot), 0.05);
        const auto p = testing_support::pixelAt(*shot, px, py);
        // 0x48 is 72. At alpha 0.6 the mix is 0.6 x 72 + 0.4 x 178.5 = 114.6, at 0.4 it is 135.9,
        // so with the margin of 2 the red value has to lie between 112 and 137. The range is
        // needed because the pulse may stand anywhere between its ends.
        EXPECT_GE(p.r, int(0.6 * 0x48 + 0.4 * 178.5) - 2) << p;
        EXPECT_LE(p.r, int(0.4 * 0x48 + 0.6 * 178.5) + 2) << p;
    }

    // Another stylesheet's panel: red.
    ASSERT_TRUE(useProjectStyleSheetReplacing("OVVideoOverlayBufferingIndicator View.background\n    background-color: #48484a",
                                              "OVVideoOverlayBufferingIndicator View.background\n    background-color: #ff0000"));
    // The views are styled already, so they are first marked as due and then styled at once; the
    // overlay stays the same, which shows that a new stylesheet reaches a panel that is already
    // pulsing.
    ui::style::Styler::defaultStyler().markTreeForRestyling(*overlay->view());
    ui::style::Styler::defaultStyler().restyleTreeNow(*overlay->view());
    frames(0.1);
    {
        auto shot = render();
        EXPECT_TRUE(keep("overlay-buffering-tablet-red.png"));
        EXPECT_LT(bare(*shot), 0.05);
        const auto p = testing_support::pixelAt(*shot, px, py);
        // Red now grows with the panel's alpha, so the lower bound comes from 0.4: 102 + 107.1 =
        // 209, less 2. Green comes from the picture alone and shrinks with alpha, from 107 at 0.4
        // down to 71 at 0.6.
        EXPECT_GE(p.r, int(0.4 * 255 + 0.6 * 178.5) - 2) << p;
        EXPECT_LE(p.g, int(0.6 * 178.5) + 2) << p;
        EXPECT_GE(p.g, int(0.4 * 178.5) - 2) << p;
    }
    // Restyling changed the colour and must not have removed the running animation from the layer.
    EXPECT_TRUE(indicator->background()->layer()->animationForKey("opacity")) << "still pulsing";
}

TEST_F(OverlayTest, ItemChangeNamesTheItemAndHidesDownloadsOfLocalFiles)
{
    for (bool local : {false, true}) {
        SCOPED_TRACE(local ? "local" : "remote");
        screenSide->item = videoItem("v-9", "Holiday 2026", local);
        make(ScreenSpec::tabletLandscape());
        // The item is in place before the overlay is made, but the names and the download buttons
        // are brought up to date by this call.
        overlay->currentItemDidChange();
        EXPECT_EQ(overlay->labelStack()->labelForIndex(1)->text(), "Holiday 2026");
        EXPECT_EQ(overlay->initialFileNameLabel()->label()->text(), "Holiday 2026");
        // Both download buttons follow the same rule: the one in the bar and the one on the
        // initial screen.
        EXPECT_EQ(overlay->downloadButton()->isHidden(), local);
        EXPECT_EQ(overlay->initialDownloadButton()->isHidden(), local);
        overlay.reset();
    }
}

TEST_F(OverlayTest, ItsLabelsWearTheStylesheetsFontsAndColours)
{
    // The stylesheet's $text (#f2f2f7) on the dark bars; the default black was unreadable there.
    const gfx::Color text(0xf2 / 255.0, 0xf2 / 255.0, 0xf7 / 255.0, 1);
    for (const ScreenSpec& spec : {ScreenSpec::tabletLandscape(), ScreenSpec::phone()}) {
        make(spec);
        const std::vector<std::pair<std::shared_ptr<ui::Label>, double>> labels = {
            {overlay->initialFileNameLabel()->label(), 15}, {overlay->currentTimeLabel(), 13}};
        for (const auto& [label, size] : labels) {
            // Red and blue differ by 5 / 255, about 0.02, which is twenty times the tolerance, so
            // two swapped channels would fail as surely as the default black.
            EXPECT_NEAR(label->textColor().red, text.red, 1e-3);
            EXPECT_NEAR(label->textColor().blue, text.blue, 1e-3);
            EXPECT_DOUBLE_EQ(label->font().pointSize(), size);
        }
        overlay.reset();
    }
}

// --- lifetime --------------------------------------------------------------------------------------

TEST_F(OverlayTest, ObserversGoWithTheControllerAndReturnsToActiveKeepOneHiddenVolumeView)
{
    auto& center = fnd::NotificationCenter::defaultCenter();
    make(ScreenSpec::tabletLandscape());
    auto root = overlay->view();
    // Counts direct children of the root by type. The volume view inside the bar isn't a child of
    // the root, so it doesn't enter the count.
    auto countVolumeViews = [&] {
        size_t n = 0;
        for (const auto& v : root->subviews())
            if (std::dynamic_pointer_cast<av::VolumeView>(v)) ++n;
        return n;
    };
    EXPECT_EQ(countVolumeViews(), 1u);
    auto first = overlay->hideSystemVolumeViewWorkaround();
    // Each return to the active state replaces the hidden volume view with a new one. Three in a
    // row show that the old one is removed each time; otherwise the count would grow to four.
    for (int i = 0; i < 3; ++i) center.post(fnd::kApplicationDidBecomeActiveNotification, nullptr);
    pump();
    EXPECT_NE(overlay->hideSystemVolumeViewWorkaround(), first);
    EXPECT_EQ(countVolumeViews(), 1u);
    EXPECT_EQ(root->subviews().back(), std::static_pointer_cast<ui::View>(overlay->hideSystemVolumeViewWorkaround()));
    expectRect(overlay->hideSystemVolumeViewWorkaround()->frame(), {0, -500, 100, 100});

    // A second overlay that goes without its view ever being unloaded takes its observers with it.
    const size_t withOne = center.observerCount();
    auto second = std::make_shared<OVVideoOverlayController>();
    second->setDelegate(screenSide);
    // Asking for the view makes the controller build it. Holding on to the view keeps it loaded
    // while the controller goes first, which is the order this test is about.
    auto keptView = second->view();
    EXPECT_GE(center.observerCount(), withOne + 3);
    second.reset();
    keptView.reset();
    EXPECT_EQ(center.observerCount(), withOne);
    // A route change and a return to the active state now reach only the first overlay.
    center.post(fnd::kApplicationDidBecomeActiveNotification, nullptr);
    av::AudioSession::shared()->addRoute({"hdmi-1", "HDMI", av::kAudioSessionPortHDMI});
    backEnd->activeFlag = false;
    ASSERT_TRUE(fnd::RunLoop::main().runUntil(
        [&] { return overlay->labelStack()->labelForIndex(0)->text() == "Playing on HDMI"; }, 10));
}

TEST_F(OverlayTest, SettingsChangesDropTheCachedSettings)
{
    make(ScreenSpec::tabletLandscape());
    auto cached = overlay->globalSettings();
    EXPECT_EQ(overlay->globalSettings(), cached);
    // Saving is enough, with no value changed: the overlay drops its copy on the notice and
    // fetches the settings again at the next request.
    OVGlobalSettings::settings()->save();
    EXPECT_NE(overlay->globalSettings(), cached);
}


// --- layout ----------------------------------------------------------------------------------------

// The layouts under each condition, with the frames worked out by hand from the rules (in window
// coordinates; the overlay lies at the window's origin). Stylesheet metrics: tablet top bar 44,
// bottom bar 56, mini 36 / 44; phone bottom bar 48, mini 40; gradient reach 24. "None" sets every
// size to 0 (bars of height 0, buttons still 48 wide).
struct Expect {
    // The short name that namedView looks up, with the frame the view must have in the window.
    const char* view;
    gfx::Rect frame;
};
// TapToPlay leaves the initial screen up, Controls goes on to playing with the bars shown, and
// Hidden goes on to playing without showing them.
enum class Shown { TapToPlay, Controls, Hidden };
struct LayoutCase {
    const char* name;
    ScreenSpec spec;
    std::optional<gfx::Size> size;  // the overlay's own size (mini player, narrow) at the window's origin
    Shown shown;
    // In order: full screen, the mini player, a device that supports picture in picture, and
    // whether the stylesheet's sizes stay in force; false for the last sets them to 0.
    bool full, mini, pip, styled;
    // The cast state the overlay is built with. As the cases show on the tablet, 0 leaves the cast
    // button out, 1 and 2 add it beside the volume view, and 3 puts the cast volume in place of
    // the volume view.
    int64_t castState;
    std::vector<Expect> frames;
    // Last and with a default, so that the many cases without a downloaded item needn't mention
    // it.
    bool local = false;  // a downloaded item: no download buttons
};

std::shared_ptr<ui::View> namedView(OVVideoOverlayController& o, const std::string& name)
{
    // Made anew at each call, so it holds the views of the overlay passed in. Null comes back both
    // for an unknown name and for a view this device doesn't have, and the callers stop the test
    // on it.
    const std::vector<std::pair<const char*, std::shared_ptr<ui::View>>> views = {
        {"top", o.topContainer()}, {"topGradient", o.topGradient()}, {"done", o.doneButton()},
        {"bottom", o.bottomContainer()}, {"pip", o.pipButton()}, {"download", o.downloadButton()},
        {"settings", o.settingsButton()}, {"play", o.playPauseButton()}, {"back", o.skipBackwardsButton()},
        {"forward", o.skipForwardsButton()}, {"cast", o.googleCastButton()}, {"castVolume", o.googleCastVolume()},
        {"volume", o.volumeView()}, {"labels", o.labelStack()}, {"fullScreen", o.fullScreenButton()},
        {"ff1", o.fastForwardViews()[0]}, {"ff3", o.fastForwardViews()[2]}, {"rw1", o.rewindViews()[0]},
        {"iPlay", o.initialPlayButton()}, {"iTopGradient", o.initialTopGradient()},
        {"iBottomGradient", o.initialBottomGradient()}, {"ibc", o.initialBottomContainer()},
        {"iPip", o.initialPiPButton()}, {"iDownload", o.initialDownloadButton()}, {"iSettings", o.initialSettingsButton()},
        {"iCast", o.initialGoogleCastButton()}, {"iName", o.initialFileNameLabel()}, {"iDone", o.initialDoneButton()},
        {"route", o.miniPlayerRouteLabel()},
    };
    for (const auto& [n, v] : views)
        if (name == n) return v;
    return nullptr;
}

class OverlayLayoutTest : public OverlayTest {
protected:
    void arrange(const LayoutCase& c)
    {
        auto profile = c.spec.profile();
        profile.pictureInPictureSupported = c.pip;
        useScreen(c.spec);
        // The screen's own setup brings the profile of the spec, so the one with the
        // picture-in-picture flag has to be put in after it. make() sets the screen up again,
        // which is why the same call is repeated below; without it the layout would see the spec's
        // default.
        ui::DeviceProfile::setCurrent(profile);
        screenSide->fullScreen = c.full;
        OVGoogleCast::instance()->setCurrentState(c.castState);
        // Item, full-screen flag and cast state are all in place before the overlay is made, so
        // that its first pass already sees them.
        if (c.local) screenSide->item = videoItem("v-1", "Clip", true);
        make(c.spec, false, c.size);
        ui::DeviceProfile::setCurrent(profile);
        if (c.local) overlay->currentItemDidChange();
        if (!c.styled) {
            for (auto setter : {&OVVideoOverlayController::setGradientExtraHeight, &OVVideoOverlayController::setTopBarHeightRegular,
                                &OVVideoOverlayController::setTopBarHeightMini, &OVVideoOverlayController::setBottomBarHeightRegular,
                                &OVVideoOverlayController::setBottomBarHeightMini, &OVVideoOverlayController::setTrickModeButtonWidth,
                                &OVVideoOverlayController::setScrubberSideMargin, &OVVideoOverlayController::setTopBarRightMargin})
                ((*overlay).*setter)(0);
        }
        backEnd->durationValue = 600;
        // Reset sets the mini flag and goes back to the initial screen, so it has to come before
        // the play tap requirement is lifted; the other way round it would undo the showing.
        overlay->reset(c.mini);
        if (c.shown != Shown::TapToPlay) {
            overlay->setRequireTapToPlay(false);
            overlay->videoContentBecameAvailable();
            if (c.shown == Shown::Controls) overlay->showControlsAnimated(false);
        }
        // The rules were built with the sizes and the mode of an earlier pass. Dropping them first
        // makes the layout pass build new ones from the values set above; marking the view alone
        // would place it by the old rules.
        overlay->dropLayout();
        overlay->view()->setNeedsLayout();
        overlay->view()->layoutIfNeeded();
        pump();
    }
};

TEST_F(OverlayLayoutTest, EachLayoutPlacesItsViewsByTheRules)
{
    // Heights add up from the edges: the top bar starts under the 20-point status bar, and its
    // gradient reaches 20 + 44 + 24 = 88. The phone's bottom gradient is 48 + 24 = 72 high and so
    // starts at 568 - 72 = 496. In the mini player there is no status bar, which gives 36 + 24 =
    // 60.
    const ScreenSpec tablet = ScreenSpec::tabletLandscape(), phone = ScreenSpec::phone();
    const ScreenSpec phoneWide = ScreenSpec::phoneLandscape();
    // Along the tablet's bar, buttons are 56 wide and the play and skip buttons 76. Play is
    // centred at (1024 - 76) / 2 = 474, back ends there at 398, and forward starts at 550. From
    // the right, an unsupported picture in picture takes no width, so download is at 968 and
    // settings at 912; with it, both move 56 to the left. The label stack is 0.4 of the width and
    // ends 1 point above the bar.
    const std::vector<LayoutCase> cases = {
        {"tablet controls", tablet, {}, Shown::Controls, false, false, false, true, 0,
         {{"top", {0, 20, 1024, 44}}, {"topGradient", {0, 0, 1024, 88}}, {"bottom", {0, 712, 1024, 56}},
          {"pip", {1024, 712, 0, 56}}, {"download", {968, 712, 56, 56}}, {"settings", {912, 712, 56, 56}},
          {"play", {474, 712, 76, 56}}, {"back", {398, 712, 76, 56}}, {"forward", {550, 712, 76, 56}},
          {"volume", {0, 712, 250, 56}}, {"labels", {0, 511, 409.6, 200}}, {"ff1", {550, 712, 56, 56}},
          {"ff3", {662, 712, 56, 56}}, {"rw1", {418, 712, 56, 56}}}},
        {"tablet controls, picture in picture", tablet, {}, Shown::Controls, false, false, true, true, 0,
         {{"pip", {968, 712, 56, 56}}, {"download", {912, 712, 56, 56}}, {"settings", {856, 712, 56, 56}}}},
        {"tablet controls, cast devices", tablet, {}, Shown::Controls, true, false, false, true, 1,
         {{"cast", {0, 712, 56, 56}}, {"volume", {56, 712, 250, 56}}}},
        {"tablet controls, casting", tablet, {}, Shown::Controls, false, false, false, true, 3,
         {{"cast", {0, 712, 56, 56}}, {"castVolume", {56, 712, 250, 56}}}},
        {"tablet controls, no stylesheet", tablet, {}, Shown::Controls, false, false, false, false, 0,
         {{"top", {0, 20, 1024, 0}}, {"bottom", {0, 768, 1024, 0}}, {"play", {478, 768, 68, 0}},
          {"back", {410, 768, 68, 0}}, {"download", {976, 768, 48, 0}}, {"settings", {928, 768, 48, 0}}}},
        {"tablet mini controls", tablet, gfx::Size{400, 225}, Shown::Controls, false, true, false, true, 0,
         {{"top", {0, 0, 400, 36}}, {"bottom", {0, 181, 400, 44}}, {"download", {352, 181, 48, 44}},
          {"play", {176, 181, 48, 44}}, {"back", {128, 181, 48, 44}}, {"volume", {0, 181, 128, 44}}}},
        {"phone in-screen controls", phone, {}, Shown::Controls, false, false, false, true, 0,
         {{"top", {0, 20, 320, 44}}, {"bottom", {0, 520, 320, 48}}, {"fullScreen", {272, 520, 48, 48}},
          {"settings", {224, 520, 48, 48}}, {"play", {131, 520, 58, 48}}, {"back", {83, 520, 48, 48}},
          {"forward", {189, 520, 48, 48}}, {"volume", {0, 520, 44, 48}}, {"labels", {0, 319, 128, 200}}}},
        {"phone full-screen controls", phoneWide, {}, Shown::Controls, true, false, false, true, 1,
         {{"bottom", {0, 272, 568, 48}}, {"fullScreen", {520, 272, 48, 48}}, {"settings", {472, 272, 48, 48}},
          {"play", {255, 272, 58, 48}}, {"back", {207, 272, 48, 48}}, {"cast", {0, 272, 48, 48}},
          {"volume", {48, 272, 159, 48}}}},
        {"phone 375 controls", phone375(), {}, Shown::Controls, false, false, false, true, 0,
         {{"bottom", {0, 619, 375, 48}}, {"fullScreen", {327, 619, 48, 48}}, {"play", {158.5, 619, 58, 48}},
          {"back", {110.5, 619, 48, 48}}}},
        {"phone controls, no stylesheet", phone, {}, Shown::Controls, false, false, false, false, 0,
         {{"bottom", {0, 568, 320, 0}}, {"fullScreen", {272, 568, 48, 0}}, {"play", {131, 568, 58, 0}}}},
        {"tablet tap to play", tablet, {}, Shown::TapToPlay, false, false, false, true, 0,
         {{"iPlay", {277, 199, 470, 370}}, {"iTopGradient", {0, 0, 1024, 88}}, {"ibc", {0, 712, 1024, 56}},
          {"iPip", {1024, 712, 0, 56}}, {"iDownload", {968, 712, 56, 56}}, {"iSettings", {912, 712, 56, 56}},
          {"iCast", {0, 712, 0, 56}}, {"iName", {0, 712, 912, 56}}}},
        {"tablet tap to play, cast devices and picture in picture", tablet, {}, Shown::TapToPlay, false, false, true, true, 2,
         {{"iPip", {968, 712, 56, 56}}, {"iDownload", {912, 712, 56, 56}}, {"iSettings", {856, 712, 56, 56}},
          {"iCast", {0, 712, 56, 56}}, {"iName", {56, 712, 800, 56}}}},
        // Without a download button the settings button stands beside picture in picture, not on it.
        {"tablet controls, downloaded item, picture in picture", tablet, {}, Shown::Controls, false, false, true, true, 0,
         {{"pip", {968, 712, 56, 56}}, {"settings", {912, 712, 56, 56}}}, true},
        {"tablet tap to play, downloaded item, picture in picture", tablet, {}, Shown::TapToPlay, false, false, true, true, 0,
         {{"iPip", {968, 712, 56, 56}}, {"iSettings", {912, 712, 56, 56}}, {"iName", {0, 712, 912, 56}}}, true},
        {"tablet tap to play, downloaded item", tablet, {}, Shown::TapToPlay, false, false, false, true, 0,
         {{"iPip", {1024, 712, 0, 56}}, {"iSettings", {968, 712, 56, 56}}, {"iName", {0, 712, 968, 56}}}, true},
        {"tablet mini tap to play", tablet, gfx::Size{400, 225}, Shown::TapToPlay, false, true, false, true, 0,
         {{"iPlay", {0, -11, 400, 225}}, {"iTopGradient", {0, 0, 400, 60}}}},
        {"phone tap to play", phone, {}, Shown::TapToPlay, false, false, false, true, 0,
         {{"iPlay", {55, 199, 210, 170}}, {"iTopGradient", {0, 0, 320, 88}}, {"iBottomGradient", {0, 496, 320, 72}},
          {"iSettings", {272, 520, 48, 48}}, {"iName", {0, 520, 272, 48}}}},
        {"phone mini tap to play", phone, gfx::Size{200, 112}, Shown::TapToPlay, false, true, false, true, 0,
         {{"iPlay", {0, 0, 200, 112}}, {"iTopGradient", {0, 0, 200, 60}}}},
        {"phone tap to play, no stylesheet", phone, {}, Shown::TapToPlay, false, false, false, false, 1,
         {{"iTopGradient", {0, 0, 320, 20}}, {"iCast", {0, 568, 48, 0}}, {"iSettings", {272, 568, 48, 0}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        arrange(c);
        for (const auto& e : c.frames) {
            SCOPED_TRACE(e.view);
            auto v = namedView(*overlay, e.view);
            // Fatal, since the next line dereferences the view. It also catches a misspelt name in
            // the table.
            ASSERT_TRUE(v);
            expectRect(frameInWindow(*v), e.frame);
        }
        overlay.reset();
    }
}

TEST_F(OverlayLayoutTest, BuildTimeSettingsFollowDeviceModeAndCastState)
{
    struct Case {
        const char* name;
        ScreenSpec spec;
        bool full;
        int64_t castState;
        // What the overlay decides when it builds a layout. The phone's in-screen case differs
        // most: the volume view stays but without its slider, and the cast button, the name line
        // and the settings are withheld although a cast device is there (state 1).
        bool volumeShown, castShown, castVolumeShown, sliderShown, nameLineShown;
        double settingsAlpha;
    } cases[] = {
        {"tablet, no devices", ScreenSpec::tabletLandscape(), false, 0, true, false, false, true, true, 1},
        {"tablet, connecting", ScreenSpec::tabletLandscape(), false, 2, true, true, false, true, true, 1},
        {"tablet, connected", ScreenSpec::tabletLandscape(), false, 3, false, true, true, true, true, 1},
        {"phone in-screen", ScreenSpec::phone(), false, 1, true, true, false, false, false, 0},
        {"phone full screen", ScreenSpec::phoneLandscape(), true, 0, true, false, false, true, true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        arrange({c.name, c.spec, {}, Shown::Controls, c.full, false, false, true, c.castState, {}});
        auto& o = *overlay;
        EXPECT_EQ(!o.volumeView()->isHidden(), c.volumeShown);
        EXPECT_EQ(!o.googleCastButton()->isHidden(), c.castShown);
        EXPECT_EQ(!o.googleCastVolume()->isHidden(), c.castVolumeShown);
        EXPECT_EQ(o.volumeView()->showsVolumeSlider(), c.sliderShown);
        EXPECT_EQ(!o.labelStack()->labelForIndex(1)->isHidden(), c.nameLineShown);
        EXPECT_DOUBLE_EQ(o.settingsButton()->alpha(), c.settingsAlpha);
        // The tablet has no such button. On the phone its selected look tells that a tap will
        // leave full screen.
        if (o.fullScreenButton()) {
            EXPECT_EQ(o.fullScreenButton()->isSelected(), c.full);
        }
        overlay.reset();
    }
}

TEST_F(OverlayLayoutTest, ANarrowTabletHidesTheSkipButtonsBelow412Points)
{
    // The limit belongs to the wide side: at exactly 412 the skip buttons still show, and half a
    // point less hides them.
    for (double width : {412.0, 411.5}) {
        SCOPED_TRACE(width);
        arrange({"narrow", ScreenSpec::tabletLandscape(), gfx::Size{width, 768}, Shown::Controls, false, false, false, true, 0, {}});
        const bool narrow = width < 412;
        EXPECT_EQ(overlay->skipBackwardsButton()->isHidden(), narrow);
        EXPECT_EQ(overlay->skipForwardsButton()->isHidden(), narrow);
        // Narrow, the play button sits against the settings button (at 299.5): centre 261.5.
        const gfx::Rect play = overlay->playPauseButton()->frame();
        // Wide, the centre is 412 / 2 = 206. At 411.5 the settings button starts at 411.5 - 2 x 56
        // = 299.5, counting the download button to its right; the 76-point play button ends there,
        // so its centre is 299.5 - 38 = 261.5.
        EXPECT_NEAR(play.origin.x + play.size.width / 2, narrow ? 261.5 : 206, 0.5);
        overlay.reset();
    }
}

TEST_F(OverlayLayoutTest, VolumeWidthsAreCappedAndTheirSlidersNeedRoom)
{
    // Tablet, controls shown: the volume view runs from the left edge to the skip-back button
    // (W / 2 - 114 wide), the cast volume from the cast button to 10 pt before it (W / 2 - 180).
    struct Case {
        // Half the play button (38) and the skip button (76) make the 114. At 530 the room is 265
        // - 114 = 151 and the slider shows; at 528 it is 150 and it doesn't. While casting, 56 for
        // the cast button and a gap of 10 go off as well: 570 gives 105, shown, and 569 gives
        // 104.5, not shown. At 1024 both would be wider than 250 and are cut to it.
        double width;
        int64_t castState;
        double expectedWidth;
        double alpha;
    } cases[] = {
        {1024, 0, 250, 1}, {530, 0, 151, 1}, {528, 0, 150, 0},
        {1024, 3, 250, 1}, {570, 3, 105, 1}, {569, 3, 104.5, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << " wide, cast state " << c.castState);
        arrange({"volume", ScreenSpec::tabletLandscape(), gfx::Size{c.width, 768}, Shown::Controls, false, false, false, true,
                 c.castState, {}});
        if (c.castState == 0) {
            EXPECT_NEAR(overlay->volumeView()->frame().origin.x, 0, 0.5);
            EXPECT_NEAR(overlay->volumeView()->frame().size.width, c.expectedWidth, 0.5);
            // Only the container of the slider turns transparent, not the volume view, which also
            // holds the route button. The cast volume has nothing else to keep and goes as a
            // whole.
            EXPECT_DOUBLE_EQ(overlay->volumeView()->ovVolumeSliderContainer()->alpha(), c.alpha);
        } else {
            EXPECT_NEAR(overlay->googleCastVolume()->frame().origin.x, 56, 0.5);
            EXPECT_NEAR(overlay->googleCastVolume()->frame().size.width, c.expectedWidth, 0.5);
            EXPECT_DOUBLE_EQ(overlay->googleCastVolume()->alpha(), c.alpha);
        }
        overlay.reset();
    }
}

TEST_F(OverlayLayoutTest, TimeLabelsTakeTheWidthOfTheWidestTextForTheDuration)
{
    arrange({"times", ScreenSpec::tabletLandscape(), {}, Shown::Controls, false, false, false, true, 0, {}});
    auto font = overlay->currentTimeLabel()->font();
    // The texts are samples for measuring, not what the labels say. The number of digits follows
    // the duration: below 3600 s minutes and seconds are enough, from 3600 one hour digit is
    // added, from 36000 two. An unknown duration reserves the longest form. The widths thus hold
    // still while the time runs.
    struct Case {
        float duration;
        const char *elapsed, *remaining;
    } cases[] = {
        {600, "00:00", "-00:00"}, {3599, "00:00", "-00:00"}, {3600, "0:00:00", "-0:00:00"},
        {35999, "0:00:00", "-0:00:00"}, {36000, "00:00:00", "-00:00:00"}, {kNaN, "00:00:00", "-00:00:00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.duration);
        backEnd->durationValue = c.duration;
        backEnd->time = 5;
        overlay->update();
        // A changed duration alone doesn't make the view lay itself out within this test, so the
        // pass is asked for before the frames are read.
        overlay->view()->setNeedsLayout();
        overlay->view()->layoutIfNeeded();
        const double right = overlay->view()->bounds().size.width - overlay->topBarRightMargin();
        const double elapsedWidth = ui::measuredTextSize(c.elapsed, font).width;
        const double remainingWidth = ui::measuredTextSize(c.remaining, font).width;
        // The done button's 56 points, then the elapsed label; the remaining label ends at the margin.
        expectRect(overlay->currentTimeLabel()->frame(), {56, 0, elapsedWidth, 44}, 1);
        EXPECT_NEAR(overlay->remainingTimeLabel()->frame().size.width, remainingWidth, 1);
        EXPECT_NEAR(overlay->remainingTimeLabel()->frame().origin.x + remainingWidth, right, 1);
        // The scrubber fills the gap, with the side margins.
        EXPECT_NEAR(overlay->scrubber()->frame().origin.x, 56 + elapsedWidth + overlay->scrubberSideMargin(), 1);
        // The labels keep their own texts.
        if (std::isnan(c.duration)) {
            EXPECT_EQ(overlay->currentTimeLabel()->text(), "");
        } else {
            EXPECT_EQ(overlay->currentTimeLabel()->text(), "00:05");
        }
    }
}

TEST_F(OverlayLayoutTest, ARouteLabelWiderThanThePhoneIsCutAtItsRightEdge)
{
    arrange({"route", ScreenSpec::phone(), {}, Shown::Hidden, false, false, false, true, 0, {}});
    // Set before the state changes, because the overlay reads the receiver's name on that notice.
    backEnd->receiver = "The Living Room Receiver With A Name Far Too Long For One Phone Line";
    OVGoogleCast::instance()->setCurrentState(OVGoogleCast::kStateConnected);
    pump();
    overlay->view()->layoutIfNeeded();
    const gfx::Rect f = frameInWindow(*overlay->miniPlayerRouteLabel());
    EXPECT_NEAR(f.origin.x, 0, 0.5);
    // Both edges are checked: a label that kept its natural width would either run past 320 on the
    // right or, if it were centred, start left of 0.
    EXPECT_NEAR(f.origin.x + f.size.width, 320, 0.5);
    EXPECT_NEAR(f.origin.y + f.size.height, 568, 0.5);
}

// --- pictures ---------------------------------------------------------------------------------------

TEST_F(OverlayLayoutTest, PicturesOfTheLayoutsShowEachButtonInsideItsBox)
{
    struct Case {
        const char* file;
        LayoutCase layout;
        std::vector<const char*> buttons;
    } cases[] = {
        {"overlay-tablet-controls.png", {"", ScreenSpec::tabletLandscape(), {}, Shown::Controls, false, false, true, true, 1, {}},
         {"done", "pip", "download", "settings", "play", "back", "forward"}},
        {"overlay-tablet-initial.png", {"", ScreenSpec::tabletLandscape(), {}, Shown::TapToPlay, false, false, false, true, 0, {}},
         {"iPlay", "iDownload", "iSettings", "iDone"}},
        {"overlay-phone-controls.png", {"", ScreenSpec::phone(), {}, Shown::Controls, false, false, false, true, 0, {}},
         {"done", "fullScreen", "play", "back", "forward"}},
        {"overlay-phone-full-controls.png", {"", ScreenSpec::phoneLandscape(), {}, Shown::Controls, true, false, false, true, 0, {}},
         {"done", "fullScreen", "settings", "play", "back", "forward"}},
        {"overlay-phone375-initial.png", {"", phone375(), {}, Shown::TapToPlay, false, false, false, true, 0, {}},
         {"iPlay", "iDone"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        arrange(c.layout);
        // On black, the sum of the three channels passes 300 only where an icon or a text is
        // drawn, so whatever is bright can be taken for the button's picture.
        window()->setBackgroundColor(gfx::Color(0, 0, 0, 1));
        frames(0.4);
        EXPECT_TRUE(keep(c.file));
        auto picture = render();
        auto bright = [&](int x, int y) {
            const auto p = testing_support::pixelAt(*picture, x, y);
            return p.r + p.g + p.b > 300;
        };
        for (const char* name : c.buttons) {
            SCOPED_TRACE(name);
            auto v = namedView(*overlay, name);
            ASSERT_TRUE(v);
            const gfx::Rect box = frameInWindow(*v);
            // The icon's light pixels: some inside the box, and their bounding box within it.
            int minX = 1 << 30, minY = 1 << 30, maxX = -1, maxY = -1;
            // The search reaches 12 points beyond the box, so a picture that spills over its top
            // or bottom is found and fails the check. It starts no lower than 0, as boxes may
            // touch the window's edge.
            const int x0 = std::max(0, int(box.origin.x) - 12), x1 = int(box.origin.x + box.size.width) + 12;
            const int y0 = std::max(0, int(box.origin.y) - 12), y1 = int(box.origin.y + box.size.height) + 12;
            for (int y = y0; y < y1 && y < int(screen().size.height); ++y)
                for (int x = x0; x < x1 && x < int(screen().size.width); ++x) {
                    // Only the icon's column and row band: neighbours' icons lie beside, not inside.
                    if (x < box.origin.x || x >= box.origin.x + box.size.width) continue;
                    if (!bright(x, y)) continue;
                    minX = std::min(minX, x), maxX = std::max(maxX, x), minY = std::min(minY, y), maxY = std::max(maxY, y);
                }
            // maxX keeps its start value of -1 if no bright pixel was met; the bounds below would
            // then be meaningless, so the test stops here.
            ASSERT_GE(maxX, 0) << "nothing drawn in " << box.origin.x << "," << box.origin.y;
            EXPECT_GE(minY, box.origin.y - 1);
            EXPECT_LE(maxY, box.origin.y + box.size.height + 1);
            // Centred in its box (icons are drawn centred).
            EXPECT_NEAR((minX + maxX) / 2.0, box.origin.x + box.size.width / 2, 6);
            // Six points of slack, since an icon need not be symmetrical: the middle of its light
            // pixels may lie a little off the middle of its box.
            EXPECT_NEAR((minY + maxY) / 2.0, box.origin.y + box.size.height / 2, 6);
        }
        overlay.reset();
    }
}

// The bars as a user sees them playing on a wireless route: the route line and the file name above
// the bottom bar, the route button beside the volume slider and, on the phone, the full-screen
// button at the bar's right end; text and controls keep their margins from the window's edges.
TEST_F(OverlayLayoutTest, PicturesOfTheControlsWithTheRouteAndTheNameKeepTheirMargins)
{
    struct Case {
        const char* file;
        ScreenSpec spec;
        bool full;
    } cases[] = {
        {"overlay-tablet-route-controls.png", ScreenSpec::tabletLandscape(), false},
        {"overlay-phone-route-full-controls.png", ScreenSpec::phoneLandscape(), true},
        {"overlay-phone-route-controls.png", ScreenSpec::phone(), false},
    };
    // One object for adding and for picking, so the pick surely names a route the session has.
    const av::Route livingRoom{"tv-1", "Living Room", av::kAudioSessionPortAirPlay};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        screenSide->item = videoItem("v-9", "Holiday 2026", false);
        arrange({"", c.spec, {}, Shown::Controls, c.full, false, false, true, 0, {}});
        backEnd->activeFlag = false;  // not casting: the route line names the platform's route
        av::AudioSession::shared()->addRoute(livingRoom);
        ASSERT_TRUE(av::RouteController().pick(livingRoom));
        auto routeLine = overlay->labelStack()->labelForIndex(0);
        ASSERT_TRUE(fnd::RunLoop::main().runUntil([&] { return routeLine->text() == "Playing on Living Room"; }, 10));
        // The item's time comes from the scripted player again.
        backEnd->activeFlag = true;
        backEnd->time = 75;
        overlay->currentItemDidChange();
        overlay->update();
        // The route, the name and the route button came after the first layout, so its rules are
        // dropped and built again with the new contents.
        overlay->dropLayout();
        overlay->view()->setNeedsLayout();
        // A mid grey of about 89 per channel adds up to some 268, well under the 450 that counts
        // as light below, so the background isn't taken for an icon.
        window()->setBackgroundColor(gfx::Color(0.35, 0.35, 0.35, 1));
        frames(0.4);
        EXPECT_TRUE(keep(c.file));
        auto picture = render();
        // Light pixels (icons, text) inside a rectangle of the window.
        auto lightIn = [&](const gfx::Rect& r) {
            int count = 0;
            for (int y = std::max(0, int(r.origin.y)); y < int(r.origin.y + r.size.height) && y < int(screen().size.height); ++y)
                for (int x = std::max(0, int(r.origin.x)); x < int(r.origin.x + r.size.width) && x < int(screen().size.width); ++x) {
                    const auto p = testing_support::pixelAt(*picture, x, y);
                    if (p.r + p.g + p.b > 450) ++count;
                }
            return count;
        };

        // The route line and the name start 8 points in from the edge, on the stack's background.
        auto stack = frameInWindow(*overlay->labelStack());
        for (int line : {0, 1}) {
            auto label = overlay->labelStack()->labelForIndex(line);
            // In-screen on the phone the name line is hidden, so there is no margin to check for
            // it.
            if (label->isHidden() || label->alpha() == 0) continue;
            SCOPED_TRACE(label->text());
            const gfx::Rect f = frameInWindow(*label);
            EXPECT_NEAR(f.origin.x, 8, 0.5);
            // The 8 points on the left and the same on the right: the stack has to be at least 16
            // wider than its text, or the line would touch its edge.
            EXPECT_GE(stack.size.width, f.size.width + 16);
        }
        // The blue route line's text: none of it in the first 8 points of the row.
        const gfx::Rect route = frameInWindow(*routeLine);
        int blueAtTheEdge = 0, blue = 0;
        for (int y = int(route.origin.y); y < int(route.origin.y + route.size.height); ++y)
            for (int x = 0; x < int(route.origin.x + route.size.width); ++x) {
                const auto p = testing_support::pixelAt(*picture, x, y);
                // Blue must stand out from red by more than 60, which neither the grey background
                // nor white text does, as their channels are about equal. The choice in brackets
                // picks the counter to raise: the first 8 columns have their own.
                if (p.b > 150 && p.b > p.r + 60) (x < 8 ? blueAtTheEdge : blue)++;
            }
        // Proves that the line is drawn at all; without it an empty edge would also be found when
        // the text is missing.
        EXPECT_GT(blue, 20);
        EXPECT_EQ(blueAtTheEdge, 0);

        // The route button shows at the bar's left end; the volume slider starts 8 points after it
        // (in-screen on the phone the volume view is the route button alone).
        auto routeButton = overlay->volumeView()->ovRouteButton();
        ASSERT_TRUE(routeButton);
        const gfx::Rect rb = frameInWindow(*routeButton);
        EXPECT_EQ(rb, (gfx::Rect{0, screen().size.height - rb.size.height, 44, rb.size.height}));
        EXPECT_FALSE(routeButton->isHidden());
        EXPECT_GT(lightIn(rb), 20) << "the route icon is drawn";
        // The slider may exist and yet be transparent, so the container's alpha decides. If it
        // shows, it starts at 44 + 8 = 52; if it doesn't, this has to be the phone outside full
        // screen, and the other branch demands just that.
        if (auto slider = overlay->volumeView()->ovVolumeSlider(); slider && overlay->volumeView()->ovVolumeSliderContainer()->alpha() > 0) {
            EXPECT_NEAR(frameInWindow(*slider).origin.x, 44 + 8, 0.5);
        } else {
            EXPECT_TRUE(c.spec.idiom == ui::Idiom::Phone && !c.full);
        }
        // On the phone the full-screen button ends the bar; the tablet has none.
        if (c.spec.idiom == ui::Idiom::Phone) {
            const gfx::Rect fs = frameInWindow(*overlay->fullScreenButton());
            EXPECT_NEAR(fs.origin.x + fs.size.width, screen().size.width, 0.5);
            EXPECT_GT(lightIn(fs), 20) << "the full-screen icon is drawn";
        } else {
            EXPECT_FALSE(overlay->fullScreenButton());
        }
        // The session is shared, so its picked route is cleared before the next device adds the
        // same one; otherwise the next wait could be met by the old route.
        av::AudioSession::resetForTesting();
        overlay.reset();
    }
}

// The tap-to-play screen's file name and the mini player's route line keep their margins too.
TEST_F(OverlayLayoutTest, TheFileNameOfTheTapToPlayScreenStartsInsideItsBar)
{
    for (const ScreenSpec& spec : {ScreenSpec::phoneLandscape(), ScreenSpec::tabletLandscape()}) {
        SCOPED_TRACE(spec.name);
        screenSide->item = videoItem("v-9", "Holiday 2026", false);
        arrange({"", spec, {}, Shown::TapToPlay, true, false, false, true, 0, {}});
        overlay->currentItemDidChange();
        frames(0.3);
        // The inner label is measured, as the outer view starts at the bar's left edge, 0; the 8
        // points are the inset between the two.
        const gfx::Rect name = frameInWindow(*overlay->initialFileNameLabel()->label());
        EXPECT_NEAR(name.origin.x, 8, 0.5);
        // The tablet makes no such label, so the pointer is tested first. The insets keep the text
        // 8 points from the sides and 2 from the top and bottom.
        if (auto route = overlay->miniPlayerRouteLabel()) {
            EXPECT_EQ(route->insets(), (gfx::EdgeInsets{2, 8, 2, 8}));
        }
        overlay.reset();
    }
}

}  // namespace
