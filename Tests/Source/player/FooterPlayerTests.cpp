// The footer mini player on a tablet, headless, on the manual clock, driving the real player facade with
// the generated media: the height it asks for, the strip's layout by width, cast and route state, the
// refresh from the player, the taps on play/pause, done and restore, seeks made by dragging the scrubber
// (held seeks only for local files, no second seek at the held position, the cancel), the stall nudge
// after a release (its times, its limit and the cases without it), the route label, and the player
// screen that makes the footer on tablets and forwards its updates to it.

#include "Source/player/OVFooterPlayerContoller.h"

#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/Console.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Media/AudioSession.h"
#include "Platform/Media/PlayerItem.h"
#include "Platform/Media/PictureInPicture.h"
#include "Platform/Media/PlayerLayer.h"
#include "Platform/Media/QueuePlayer.h"
#include "Platform/Media/Route.h"
#include "Platform/UI/DeviceProfile.h"
#include "Platform/UI/Event.h"
#include "Platform/UI/ImageView.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/View.h"
#include "Platform/UI/Window.h"
#include "Source/browse/OVRootController.h"
#include "Source/ui-framework/OVRootUIViewController.h"
#include "Source/media/Orvane_OVItem.h"
#include "Source/player/OVGoogleCastButton.h"
#include "Source/player/OVScrubbingPreview.h"
#include "Source/player/OVVideoOverlayButton.h"
#include "Source/player/OVVideoOverlayVolumeView.h"
#include "Source/playback/OVAVPlayer.h"
#include "Source/playback/OVAVPlayerSeek.h"
#include "Source/playback/OVGoogleCast.h"
#include "Source/playback/OVLegacyVideoOutputView.h"
#include "Source/playback/OVPlaybackManager.h"
#include "Source/playback/OVPlayerItem.h"
#include "Tests/Platform/Media/MediaTestSupport.h"
#include "Tests/Source/player/DetailScreenFixture.h"
#include "Tests/Source/player/FacadePlayback.h"
#include "Tests/Source/player/ScrubberDrag.h"
#include "Tests/Source/player/OverlayTestSupport.h"
#include "Tests/Source/player/PreviewServer.h"
#include "Tests/Peers/MediaServer/Pictures.h"
#include "Tests/Source/core/AppScreenFixture.h"
#include "Tests/Support/TestHelpers.h"
#include "Tests/Source/playback/QuietFacadeTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using testing_support::ScreenSpec;

// The facade's upward side: plays quietly and notes every seek (its time and whether it was accurate).
class Recorder : public playback_test::SeekRecorder {
public:
    int stops = 0;
    bool needsSegmentPrepare = false;

    bool ovPlayerItemNeedsSegmentPrepare(OVPlayer&, const std::shared_ptr<OVPlayerItem>&) override
    {
        return needsSegmentPrepare;
    }
    void ovPlayerDidStop(OVPlayer&) override { ++stops; }
};

class RestoreDelegate : public OVFooterPlayerControllerDelegate {
public:
    int restores = 0;
    void footerPlayerControllerRequestedRestore(OVFooterPlayerContoller&) override { ++restores; }
};

// Console lines of the stall nudge, with the manual clock's time of each.
class NudgeLog {
public:
    NudgeLog()
    {
        fnd::Console::setCaptureHook([this](const std::string& line) {
            if (line.find(OVFooterPlayerContoller::kStuckWorkaroundLine) == std::string::npos) return;
            std::lock_guard lock(mutex_);
            times_.push_back(fnd::Clock::hostTime());
        });
    }
    ~NudgeLog() { fnd::Console::clearCaptureHook(); }
    std::vector<double> times() const
    {
        std::lock_guard lock(mutex_);
        return times_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<double> times_;
};

std::shared_ptr<Orvane_OVItem> mediaItem(const std::string& id, const std::string& name, const std::string& file, bool local)
{
    auto item = Orvane_OVItem::deJSONize(testing_support::parseJson(
        R"({"itemId": ")" + id + R"(", "itemClass": "FileSystemLoader:VideoFile", "properties": {"Name": ")" + name + R"("}})"));
    if (local) item->setPath(media_test::mediaFile(file));
    return item;
}

class FooterPlayer : public testing_support::AppScreenFixture {
protected:
    void SetUp() override
    {
        AppScreenFixture::SetUp();
        OVPlaybackManager::resetInstanceForTesting();
        OVGoogleCast::resetInstanceForTesting();
        OVScrubbingPreview::resetInstanceForTesting();
        facade = OVPlaybackManager::instance()->player();
        facade->setDataSource(recorder);
        facade->setDelegate(recorder);
        facade->setErrorHandler(recorder);
    }
    void TearDown() override
    {
        log.reset();
        if (facade) facade->stop();
        closeWindow();
        footer.reset();
        host.reset();
        fnd::RunLoop::main().runUntil([] { return false; }, 0.03);
        facade.reset();
        OVPlaybackManager::resetInstanceForTesting();
        OVScrubbingPreview::resetInstanceForTesting();
        OVGoogleCast::resetInstanceForTesting();
        AppScreenFixture::TearDown();
    }

    // The footer along the bottom of a tablet's window, `width` wide, at the height it asks for.
    void showFooter(const ScreenSpec& spec = ScreenSpec::tabletLandscape())
    {
        useScreen(spec);
        footer = OVFooterPlayerContoller::make();
        footer->setDelegate(restore);
        host = std::make_shared<ui::View>(gfx::Rect{});
        showView(host);
        auto v = footer->view();
        const gfx::Size area = host->bounds().size;
        const double h = v->sizeThatFits(area).height;
        v->setFrame({0, area.height - h, area.width, h});
        host->addSubview(v);
        pump(0);
        v->layoutIfNeeded();
    }
    // Plays the file through the facade and waits (real time) until it plays.
    std::shared_ptr<OVPlayerItem> play(const std::string& file = "Movies/Clip A.mp4", bool local = true,
                                       const std::string& name = "Clip A")
    {
        auto r = player_test::playUntilPlaying(*facade, mediaItem("clip-1", name, file, local), file, local);
        EXPECT_FALSE(facade->paused());
        recorder->seeks.clear();
        return r;
    }
    static bool waitReal(const std::function<bool()>& condition, double seconds = 20)
    {
        return fnd::RunLoop::main().runUntil(condition, seconds);
    }
    gfx::Rect frameOf(const std::shared_ptr<ui::View>& v) const { return v->frame(); }
    // The knob's centre in the window.
    gfx::Point knob() const { return player_test::scrubberKnobCentre(*footer->scrubber()); }
    gfx::Point centerOf(const std::shared_ptr<ui::View>& v) const
    {
        auto r = frameInWindow(*v);
        return {r.origin.x + r.size.width / 2, r.origin.y + r.size.height / 2};
    }
    // Begins a drag on the knob and moves it past the dead zone to the time; the finger stays down.
    int dragKnobTo(float seconds)
    {
        auto in = input();
        const auto drag = player_test::dragScrubberKnobTo(*footer->scrubber(), in, seconds, [this](double s) { pump(s); });
        lastFinger = drag.at;
        return drag.finger;
    }

    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
    std::shared_ptr<RestoreDelegate> restore = std::make_shared<RestoreDelegate>();
    std::shared_ptr<OVPlayer> facade;
    std::shared_ptr<OVFooterPlayerContoller> footer;
    std::shared_ptr<ui::View> host;
    std::unique_ptr<NudgeLog> log;
    gfx::Point lastFinger;
};

void expectFrame(const std::shared_ptr<ui::View>& v, const gfx::Rect& expected, const char* what)
{
    const auto f = v->frame();
    EXPECT_NEAR(f.origin.x, expected.origin.x, 0.5) << what;
    EXPECT_NEAR(f.origin.y, expected.origin.y, 0.5) << what;
    EXPECT_NEAR(f.size.width, expected.size.width, 0.5) << what;
    EXPECT_NEAR(f.size.height, expected.size.height, 0.5) << what;
}

// --- size and layout ------------------------------------------------------------------------------------

TEST_F(FooterPlayer, TheRootViewAsksTheControllerForTwoRowsBelow512PointsAndOneFromThere)
{
    footer = OVFooterPlayerContoller::make();
    auto v = footer->view();
    ASSERT_STREQ(v->className(), "OVFooterPlayerContollerView");
    const struct {
        double width;
        double height;
    } cases[] = {{320, 96}, {511, 96}, {511.5, 96}, {512, 48}, {768, 48}, {1024, 48}};
    for (const auto& c : cases) {
        EXPECT_EQ(v->sizeThatFits({c.width, 700}), (gfx::Size{c.width, c.height})) << c.width;
    }
    // A root view that lost its controller asks for nothing.
    OVFooterPlayerContollerView orphan{gfx::Rect{}};
    EXPECT_EQ(orphan.sizeThatFits({1024, 700}), (gfx::Size{0, 0}));
}

TEST_F(FooterPlayer, TheStripIsLaidOutByWidthCastStateRoutesAndRouteName)
{
    const std::string longName(80, 'W');
    const struct Case {
        const char* name;
        ScreenSpec screen;
        int64_t castState;
        bool wirelessRoutes;
        bool routeName;
        std::string itemName;
    } cases[] = {
        {"compact, nothing", ScreenSpec::tabletLandscape(), 0, false, false, "Clip"},
        {"compact, cast and routes", ScreenSpec::tabletLandscape(), 1, true, true, "Clip"},
        {"compact, connected", ScreenSpec::tabletLandscape(), 3, true, true, "Clip"},
        {"compact, long name", ScreenSpec::tabletLandscape(), 0, false, false, longName},
        {"tall, nothing", ScreenSpec{"narrow", ui::Idiom::Tablet, {500, 768}, 1}, 0, false, false, "Clip"},
        {"tall, long name", ScreenSpec{"narrow", ui::Idiom::Tablet, {500, 768}, 1}, 1, true, true, longName},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        av::AudioSession::resetForTesting();
        OVGoogleCast::resetInstanceForTesting();
        if (c.wirelessRoutes) av::AudioSession::shared()->addRoute({"tv-1", "Living Room", av::kAudioSessionPortAirPlay});
        showFooter(c.screen);
        OVGoogleCast::instance()->setCurrentState(c.castState);
        footer->fileNameLabel()->setText(c.itemName);
        footer->setRouteName(c.routeName ? std::optional<std::string>("Living Room") : std::nullopt);
        pump(0);
        footer->view()->layoutIfNeeded();
        ASSERT_EQ(footer->volumeView()->areWirelessRoutesAvailable(), c.wirelessRoutes);

        const double W = c.screen.size.width;
        const bool tall = W < 512;
        EXPECT_EQ(footer->view()->frame().size, (gfx::Size{W, tall ? 96.0 : 48.0}));
        expectFrame(footer->background(), {0, 0, W, tall ? 96.0 : 48.0}, "background");
        expectFrame(footer->border(), {0, 0, W, 1}, "border");
        expectFrame(footer->doneButton(), {0, 0, 48, 48}, "done");
        const double castWidth = c.castState != 0 ? 48 : 0;
        expectFrame(footer->googleCastButton(), {48, 0, castWidth, 48}, "cast");
        const double routeWidth = c.wirelessRoutes && c.castState != 3 ? 48 : 0;
        expectFrame(footer->volumeView(), {48 + castWidth, 0, routeWidth, 48}, "route button");
        expectFrame(footer->restoreButton(), {W - 48, 0, 48, 48}, "restore");
        // A button without room draws nothing over its neighbours.
        EXPECT_EQ(footer->googleCastButton()->isHidden(), castWidth == 0);
        EXPECT_EQ(footer->volumeView()->isHidden(), routeWidth == 0);

        // The names start after the route button, as wide as the wider of the two, within their limits.
        const double left = 48 + castWidth + routeWidth;
        const auto name = footer->fileNameLabel()->frame();
        const auto route = footer->routeLabel()->frame();
        EXPECT_NEAR(name.origin.x, left, 0.5);
        EXPECT_NEAR(route.origin.x, left, 0.5);
        EXPECT_NEAR(route.size.width, name.size.width, 0.5);
        const double nameWidth = footer->fileNameLabel()->intrinsicContentSize().width;
        const double routeTextWidth = c.routeName ? footer->routeLabel()->intrinsicContentSize().width : 0;
        double expectedWidth = std::max(nameWidth, routeTextWidth);
        if (tall) expectedWidth = std::min(expectedWidth, W - 48 - left);
        else expectedWidth = std::min(expectedWidth, 200.0);
        EXPECT_NEAR(name.size.width, expectedWidth, 1);
        if (c.routeName) {
            EXPECT_NEAR(name.origin.y, 7, 0.5);
            EXPECT_NEAR(route.origin.y, name.origin.y + name.size.height + 3, 0.5);
            EXPECT_FALSE(footer->routeLabel()->isHidden());
        } else {
            EXPECT_NEAR(name.origin.y + name.size.height / 2, 24, 0.5);
            EXPECT_TRUE(footer->routeLabel()->isHidden());
        }
        if (tall) {
            expectFrame(footer->playPauseButton(), {0, 48, 48, 48}, "play/pause");
            expectFrame(footer->scrubber(), {48, 48, W - 16 - 48, 48}, "scrubber");
            EXPECT_LE(name.origin.x + name.size.width, W - 48 + 0.5);
        } else {
            const double ppLeft = name.origin.x + name.size.width;
            expectFrame(footer->playPauseButton(), {ppLeft, 0, 48, 48}, "play/pause");
            expectFrame(footer->scrubber(), {ppLeft + 48, 0, W - 48 - 8 - (ppLeft + 48), 48}, "scrubber");
        }
        closeWindow();
        footer.reset();
        host.reset();
    }
}

// --- refreshing -----------------------------------------------------------------------------------------

TEST_F(FooterPlayer, UpdateShowsThePlayersStateTheSliderAndTheItemsName)
{
    showFooter();
    // Nothing plays: no duration, no slider, no name.
    footer->update();
    pump(0.5);
    EXPECT_FALSE(footer->scrubber()->isSliderVisible());
    EXPECT_FALSE(footer->playPauseButton()->isSelected());
    EXPECT_EQ(footer->fileNameLabel()->text(), "");

    play("Movies/Clip A.mp4", true, "Clip A");
    footer->update();
    pump(0.5);
    EXPECT_TRUE(footer->playPauseButton()->isSelected()) << "playing shows the pause image";
    EXPECT_TRUE(footer->scrubber()->isSliderVisible());
    EXPECT_NEAR(footer->scrubber()->maxPosition(), 10, 0.1);
    EXPECT_NEAR(footer->scrubber()->position(), facade->currentTime(), 0.5);
    EXPECT_EQ(footer->fileNameLabel()->text(), "Clip A");
    footer->view()->layoutIfNeeded();
    EXPECT_GT(footer->fileNameLabel()->frame().size.width, 0) << "the new name is laid out";

    facade->setPaused(true);
    footer->update();
    EXPECT_FALSE(footer->playPauseButton()->isSelected());
}

TEST_F(FooterPlayer, TheRouteLabelFollowsTheAudioRouteFromAnyThreadAndTheCastState)
{
    showFooter();
    play();
    EXPECT_TRUE(footer->routeLabel()->isHidden());
    // A wireless route is picked: the session announces it from its own thread.
    av::Route airplay{"tv-1", "Living Room", av::kAudioSessionPortAirPlay};
    av::AudioSession::shared()->addRoute(airplay);
    std::thread picker([&] { av::RouteController().pick(airplay); });
    picker.join();
    ASSERT_TRUE(waitReal([&] { return !footer->routeLabel()->isHidden(); }));
    EXPECT_EQ(footer->routeLabel()->text(), "On Living Room");
    footer->view()->layoutIfNeeded();
    EXPECT_NEAR(footer->fileNameLabel()->frame().origin.y, 7, 0.5);

    // The built-in route again: the label hides and the name is centred on the done button.
    av::AudioSession::shared()->removeRoute("tv-1");
    ASSERT_TRUE(waitReal([&] { return footer->routeLabel()->isHidden(); }));
    EXPECT_EQ(footer->routeLabel()->text(), "");
    footer->view()->layoutIfNeeded();
    const auto name = footer->fileNameLabel()->frame();
    EXPECT_NEAR(name.origin.y + name.size.height / 2, 24, 0.5);

    // A cast receiver appears: the cast button takes its place.
    EXPECT_EQ(footer->googleCastButton()->frame().size.width, 0);
    OVGoogleCast::instance()->setCurrentState(OVGoogleCast::kStateDevicesAvailable);
    footer->view()->layoutIfNeeded();
    EXPECT_EQ(footer->googleCastButton()->frame().size.width, 48);
}

// --- taps -----------------------------------------------------------------------------------------------

TEST_F(FooterPlayer, PlayPauseDoneAndRestoreAnswerTaps)
{
    showFooter();
    play();
    footer->update();
    pump(0.5);
    ASSERT_TRUE(footer->googleCastButton() && footer->volumeView() && footer->volumeView()->ovRouteButton());

    input().tap(centerOf(footer->playPauseButton()));
    pump(0.1);
    EXPECT_TRUE(facade->paused());
    input().tap(centerOf(footer->playPauseButton()));
    pump(0.1);
    EXPECT_FALSE(facade->paused());

    input().tap(centerOf(footer->restoreButton()));
    pump(0.1);
    EXPECT_EQ(restore->restores, 1);
    EXPECT_FALSE(facade->paused()) << "restoring is the screen's business";

    input().tap(centerOf(footer->doneButton()));
    pump(0.1);
    ASSERT_TRUE(waitReal([&] { return recorder->stops > 0; }));
    EXPECT_FALSE(facade->currentItem());
    EXPECT_EQ(restore->restores, 1);
}

// --- scrubbing ------------------------------------------------------------------------------------------

TEST_F(FooterPlayer, AHeldDragSeeksALocalFileAndTheReleaseAtTheHeldPositionSeeksNoMore)
{
    showFooter();
    play();
    footer->update();
    pump(0.5);
    ASSERT_TRUE(footer->scrubber()->isSliderVisible());

    const int finger = dragKnobTo(6.0f);
    EXPECT_TRUE(footer->scrubbing());
    EXPECT_TRUE(facade->paused()) << "the drag pauses the player";
    EXPECT_FALSE(footer->pausedBeforeScrubbing());
    EXPECT_TRUE(std::isnan(footer->lastHeldSeekPosition()));
    // The play/pause button keeps showing the state before the drag.
    footer->update();
    EXPECT_TRUE(footer->playPauseButton()->isSelected());

    // Resting for the hold delay seeks there, accurately.
    const float held = footer->scrubber()->position();
    EXPECT_NEAR(held, 6.0f, 0.3f);
    pump(OVScrubber::kDefaultHoldDelay + 0.05);
    ASSERT_EQ(recorder->seeks.size(), 1u);
    EXPECT_EQ(recorder->seeks[0].time, held);
    EXPECT_TRUE(recorder->seeks[0].accurate);
    ASSERT_TRUE(waitReal([&] { return footer->lastHeldSeekPosition() == double(held); }));

    // A release a little further snaps back to the held position: no second seek, the player plays on.
    input().touchMove(finger, {lastFinger.x + 2, lastFinger.y});
    pump(0.02);
    input().touchUp(finger);
    pump(0);
    EXPECT_EQ(recorder->seeks.size(), 1u);
    EXPECT_FALSE(footer->scrubbing());
    EXPECT_FALSE(facade->paused());
    EXPECT_NEAR(facade->currentTime(), held, 0.5);
}

TEST_F(FooterPlayer, HoldsMakeNoSeekForStreamedItemsOrWhileThePlayerCannotSeekAndTheReleaseSeeksFast)
{
    const struct {
        const char* name;
        bool local;
        bool needsPrepare;
    } cases[] = {{"streamed", false, false}, {"cannot seek while scrubbing", true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        showFooter();
        play("Movies/Clip A.mp4", c.local);
        recorder->needsSegmentPrepare = c.needsPrepare;
        footer->update();
        pump(0.5);
        const int finger = dragKnobTo(4.0f);
        pump(OVScrubber::kDefaultHoldDelay + 0.05);
        EXPECT_TRUE(recorder->seeks.empty());
        const float released = footer->scrubber()->position();
        input().touchUp(finger);
        pump(0);
        // No preview was shown: the release seeks fast to the released position.
        ASSERT_EQ(recorder->seeks.size(), 1u);
        EXPECT_EQ(recorder->seeks[0].time, released);
        EXPECT_FALSE(recorder->seeks[0].accurate);
        ASSERT_TRUE(waitReal([&] { return !footer->scrubbing(); }));
        EXPECT_FALSE(facade->paused());
        facade->stop();
        recorder->needsSegmentPrepare = false;
        closeWindow();
        footer.reset();
    }
}

TEST_F(FooterPlayer, ACancelledDragPutsThePlayerBackAsItWas)
{
    const struct {
        const char* name;
        bool pausedBefore;
    } cases[] = {{"playing", false}, {"paused", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        showFooter();
        play();
        facade->setPaused(c.pausedBefore);
        footer->update();
        pump(0.5);
        const int finger = dragKnobTo(7.0f);
        EXPECT_TRUE(facade->paused());
        input().touchCancel(finger);
        pump(0);
        EXPECT_FALSE(footer->scrubbing());
        EXPECT_EQ(facade->paused(), c.pausedBefore);
        EXPECT_EQ(footer->playPauseButton()->isSelected(), !c.pausedBefore);
        EXPECT_TRUE(recorder->seeks.empty());
        EXPECT_TRUE(OVScrubbingPreview::instance()->hasScrubbingStopped());
        facade->stop();
        closeWindow();
        footer.reset();
    }
}

// --- the stall nudge ------------------------------------------------------------------------------------

TEST_F(FooterPlayer, AfterAReleaseAPlayerWithoutNewPicturesIsNudgedAtMostFourTimes)
{
    // The tablet's profile draws through GL: no layer output tells of arriving frames.
    showFooter();
    play();
    footer->update();
    pump(0.5);
    ASSERT_FALSE(OVLegacyVideoOutputView::anyViewHasOutput());
    log = std::make_unique<NudgeLog>();
    testing_support::TerminalAndLogFile where;

    const int finger = dragKnobTo(3.0f);
    input().touchUp(finger);
    pump(0);
    ASSERT_EQ(recorder->seeks.size(), 1u);
    ASSERT_TRUE(waitReal([&] { return !footer->scrubbing(); }));
    const double afterSeek = fnd::Clock::hostTime();
    EXPECT_FALSE(facade->paused());

    // The nudges: 0.1 s after the seek, then 0.5, 1.0 and 1.5 s after the one before; each pauses for
    // 0.1 s while the button shows playing.
    bool sawNudgePause = false;
    for (int i = 0; i < 500; ++i) {
        pump(0.01);
        if (footer->scrubbing() && facade->paused()) {
            sawNudgePause = true;
            footer->update();
            EXPECT_TRUE(footer->playPauseButton()->isSelected());
        }
    }
    EXPECT_TRUE(sawNudgePause);
    const auto times = log->times();
    ASSERT_EQ(times.size(), 4u);
    const double expected[] = {0.1, 0.6, 1.6, 3.1};
    for (size_t i = 0; i < 4; ++i) EXPECT_NEAR(times[i] - afterSeek, expected[i], 0.03) << i;
    EXPECT_FALSE(facade->paused());
    EXPECT_FALSE(footer->scrubbing());
    EXPECT_EQ(recorder->seeks.size(), 1u);
    // Each nudge's line is for developers: in the log file, not on the terminal.
    EXPECT_EQ(where.inLogFile(OVFooterPlayerContoller::kStuckWorkaroundLine), 4u);
    EXPECT_EQ(where.onTerminal(OVFooterPlayerContoller::kStuckWorkaroundLine), 0u) << where.terminal();
}

TEST_F(FooterPlayer, NoNudgeWhilePausedOrDuringExternalPlayback)
{
    const struct {
        const char* name;
        bool paused;
        bool external;
    } cases[] = {{"paused", true, false}, {"external playback", false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        showFooter();
        play();
        if (c.external) {
            av::Route airplay{"tv-1", "Living Room", av::kAudioSessionPortAirPlay};
            av::AudioSession::shared()->addRoute(airplay);
            ASSERT_TRUE(av::RouteController().pick(airplay));
            ASSERT_TRUE(waitReal([&] { return facade->externalPlaybackActive(); }));
        }
        facade->setPaused(c.paused);
        footer->update();
        pump(0.5);
        log = std::make_unique<NudgeLog>();
        const int finger = dragKnobTo(5.0f);
        input().touchUp(finger);
        pump(0);
        ASSERT_TRUE(waitReal([&] { return !footer->scrubbing(); }));
        pump(4);
        EXPECT_TRUE(log->times().empty());
        EXPECT_EQ(facade->paused(), c.paused);
        log.reset();
        facade->stop();
        av::AudioSession::resetForTesting();
        closeWindow();
        footer.reset();
    }
}

TEST_F(FooterPlayer, NoNudgeWhileTheLayerOutputHasNewFrames)
{
    // The "x86_64" profile draws through the layer output, which tells whether frames arrive.
    auto profile = ui::DeviceProfile::current();
    profile.machineModel = "x86_64";
    ui::DeviceProfile::setCurrent(profile);
    OVLegacyVideoOutputView::load();
    showFooter();
    auto item = play();
    auto output = OVVideoOutputView::create<OVLegacyVideoOutputView>(gfx::Rect(0, 0, 320, 180));
    host->addSubview(output);
    output->setAVPlayer(facade->currentPlayer());
    output->setPlayerItem(item);
    // The layer becomes ready for display, then one refresh of its link tells of the next frame.
    for (int i = 0; i < 300 && !(output->playerLayer() && output->playerLayer()->isReadyForDisplay()); ++i) {
        clock().advance(1.0 / 60);
        fnd::RunLoop::main().runUntil([] { return false; }, 0.001);
    }
    ASSERT_TRUE(output->playerLayer() && output->playerLayer()->isReadyForDisplay());
    clock().advance(1.0 / 60);
    ASSERT_TRUE(waitReal([] { return OVLegacyVideoOutputView::anyViewHasOutput(); }));
    log = std::make_unique<NudgeLog>();
    footer->doStuckWorkaround(1);
    EXPECT_TRUE(log->times().empty());
    EXPECT_FALSE(facade->paused());
    EXPECT_FALSE(footer->scrubbing());
    output->removeFromSuperview();
}

// A release whose seek is interrupted (here by a later seek) runs none of the steps after it: the player
// stays paused, the footer stays in its scrubbing state, and no nudge follows; nothing is retried.
TEST_F(FooterPlayer, AReleaseWhoseSeekDoesNotFinishChangesNothingMore)
{
    showFooter();
    play();
    footer->update();
    pump(0.5);
    log = std::make_unique<NudgeLog>();
    const int finger = dragKnobTo(3.0f);
    // The finger lifts and the later seek follows before the main loop turns again: the engine may
    // land the release's seek at once, but it cannot be told finished before the later one takes
    // over. (Lifting through the simulator would run the loop in between, where a fast landing of
    // the first seek is told as finished.)
    ui::EventDispatcher::shared().sendTouches(window(), {{finger, ui::TouchPhase::Ended, lastFinger}});
    ASSERT_EQ(recorder->seeks.size(), 1u);
    bool secondDone = false;
    facade->seekTo(8.0f, [&](bool) { secondDone = true; }, true);
    ASSERT_EQ(recorder->seeks.size(), 2u);
    ASSERT_TRUE(waitReal([&] { return secondDone; }));
    pump(4);
    EXPECT_TRUE(footer->scrubbing());
    EXPECT_TRUE(facade->paused());
    EXPECT_TRUE(log->times().empty());
    EXPECT_EQ(recorder->seeks.size(), 2u);
    // The next drag's cancel ends the state and resumes as before the first drag.
    const int again = input().touchDown(knob());
    pump(0);
    input().touchCancel(again);
    pump(0);
    EXPECT_FALSE(footer->scrubbing());
    EXPECT_FALSE(facade->paused());
}

// A release's seek that finishes only after the scrub has settled otherwise (the next drag was
// cancelled) leaves alone what the user did with the paused state since.
TEST_F(FooterPlayer, ALateReleaseSeekLeavesThePauseThatCameAfterTheScrubSettledAlone)
{
    // The facade on a back end whose seeks finish when the test says.
    auto backEnd = std::make_shared<overlay_test::ScriptedCastBackEnd>();
    struct MakerReset {
        ~MakerReset() { OVPlaybackManager::setCastBackEndMaker(nullptr); }
    } makerReset;
    OVPlaybackManager::setCastBackEndMaker([backEnd] { return backEnd; });
    OVPlaybackManager::resetInstanceForTesting();
    facade = OVPlaybackManager::instance()->player();
    backEnd->durationValue = 10;
    backEnd->time = 2;
    auto item = std::make_shared<OVPlayerItem>();
    item->setItem(mediaItem("clip-1", "Clip A", "Movies/Clip A.mp4", false));
    item->setItemType(OVPlayerItem::kItemTypeDirectStream);
    backEnd->item = item;
    // The facade mirrors the back end's item once it answers active.
    facade->ovGoogleCastStateDidChange(nullptr);
    backEnd->activeFlag = true;
    facade->ovGoogleCastStateDidChange(nullptr);
    ASSERT_EQ(facade->currentItem(), item);
    showFooter();
    footer->update();
    pump(0.5);
    log = std::make_unique<NudgeLog>();
    backEnd->holdSeeks = true;

    // A drag on the playing item, let go: its seek is under way.
    const int finger = dragKnobTo(6.0f);
    ASSERT_TRUE(backEnd->pausedFlag) << "paused under the finger";
    input().touchUp(finger);
    pump(0);
    ASSERT_EQ(backEnd->held.size(), 1u);
    ASSERT_TRUE(footer->scrubbing());
    // The next drag is cancelled before that seek finishes: playback goes on as before the drags.
    const int again = input().touchDown(knob());
    pump(0);
    input().touchCancel(again);
    pump(0);
    EXPECT_FALSE(footer->scrubbing());
    EXPECT_FALSE(backEnd->pausedFlag);
    // The user pauses with the footer's button; then the first release's seek reports finished.
    input().tap(centerOf(footer->playPauseButton()));
    pump(0);
    ASSERT_TRUE(backEnd->pausedFlag);
    backEnd->pauseCalls.clear();
    backEnd->completeSeek(true);
    pump(2);
    EXPECT_TRUE(backEnd->pausedFlag) << "the user's pause stays";
    EXPECT_TRUE(backEnd->pauseCalls.empty());
    EXPECT_FALSE(footer->scrubbing());
    EXPECT_TRUE(log->times().empty()) << "no nudge after a seek that no longer settles anything";
    footer.reset();
    facade.reset();
    OVPlaybackManager::resetInstanceForTesting();
}

// A drag that begins during a nudge's short pause keeps the player paused for itself: the nudge's
// resumption does not start playback under the finger, nor end the drag's scrubbing state.
TEST_F(FooterPlayer, ADragBegunDuringANudgeKeepsThePlayerPaused)
{
    showFooter();
    play();
    footer->update();
    pump(0.5);
    log = std::make_unique<NudgeLog>();
    int finger = dragKnobTo(3.0f);
    input().touchUp(finger);
    pump(0);
    ASSERT_TRUE(waitReal([&] { return !footer->scrubbing(); }));
    ASSERT_TRUE(pumpUntil([&] { return !log->times().empty(); }, 1));
    ASSERT_TRUE(facade->paused());
    ASSERT_TRUE(footer->scrubbing());

    // The finger comes down on the knob within the nudge's 0.1 s.
    finger = input().touchDown(knob());
    pump(0);
    ASSERT_TRUE(footer->scrubber()->tracking());
    pump(0.3);
    EXPECT_TRUE(facade->paused()) << "the nudge's end must not resume playback under the finger";
    EXPECT_TRUE(footer->scrubbing());
    EXPECT_FALSE(footer->pausedBeforeScrubbing()) << "the player played before the drag";
    // Letting go resumes playback as before the drag.
    input().touchUp(finger);
    pump(0);
    ASSERT_TRUE(waitReal([&] { return !footer->scrubbing(); }));
    EXPECT_FALSE(facade->paused());
}

// --- previews -------------------------------------------------------------------------------------------

// The footer in the root controller's footer slot, the local media server with its preview namespace as
// the current connection.
class FooterPreviews : public FooterPlayer {
protected:
    void SetUp() override
    {
        FooterPlayer::SetUp();
        // A session client left by an earlier test may wait for a reconnection on the manual clock.
        OVTethra::resetSharedForTesting();
        peer = std::make_unique<preview_test::PreviewServer>(media_test::mediaDir());
        if (!peer->connect()) {
            auto client = OVTethra::instance();
            ASSERT_TRUE(waitTicking([&] { return client->currentSession() && client->currentSession()->isConnected(); }));
        }
        useScreen(ScreenSpec::tabletLandscape());
        root = OVRootController::create();
        rootUI = std::make_shared<OVRootUIViewController>();
        rootUI->setController(root);
        showController(rootUI);
        pump(1);
    }
    void TearDown() override
    {
        if (facade) facade->stop();
        if (root) root->removeFooterController(false);
        closeWindow();
        rootUI.reset();
        root.reset();
        footer.reset();
        OVScrubbingPreview::resetInstanceForTesting();
        peer.reset();
        FooterPlayer::TearDown();
    }
    void showFooterInRoot()
    {
        footer = OVFooterPlayerContoller::make();
        footer->update();
        root->setFooterController(footer, true);
        pump(0);
        pump(OVRootController::kFooterDuration + 0.2);
        footer->update();
        pump(0.5);
    }
    // Real time, with the manual clock moving on in small steps (the preview's throttle runs on it).
    bool waitTicking(const std::function<bool()>& condition, double seconds = 20)
    {
        return fnd::RunLoop::main().runUntil(
            [&] {
                clock().advance(0.02);
                return condition();
            },
            seconds);
    }

    std::unique_ptr<preview_test::PreviewServer> peer;
    std::shared_ptr<OVRootController> root;
    std::shared_ptr<OVRootUIViewController> rootUI;
};

TEST_F(FooterPreviews, ADragShowsTheServersPreviewAboveTheFooterAndTheReleaseSeeksToItsTime)
{
    // Clip A as the server describes it, streamed (no local path).
    auto clip = peer->libraryItem("Movies/Clip A.mp4");
    ASSERT_TRUE(clip && !clip->local());
    auto r = std::make_shared<OVPlayerItem>();
    r->setItem(clip);
    r->setUrl(media_test::mediaFile("Movies/Clip A.mp4"));
    r->setItemType(OVPlayerItem::kItemTypeDirectStream);
    facade->start();
    facade->addItem(r);
    ASSERT_TRUE(waitReal([&] { return facade->currentItem() == r && facade->duration() > 0; }));
    facade->setPaused(false);
    recorder->seeks.clear();
    showFooterInRoot();
    ASSERT_TRUE(footer->scrubber()->isSliderVisible());

    const int finger = dragKnobTo(6.3f);
    const float position = footer->scrubber()->position();
    auto preview = OVScrubbingPreview::instance();
    // The server renders the latest position it was asked for: the frame of that second comes last.
    const double frame = std::lround(position);
    ASSERT_TRUE(waitTicking([&] { return preview->lastSnapshotTimestamp() == frame && preview->imageView(); }));
    EXPECT_EQ(peer->previews->arrivalsOfType("SET_POSITION").back().json["itemId"].asString(), *clip->itemId());
    // In the root's view, its lower left corner 20 pt in from the left and 20 pt above the footer.
    EXPECT_EQ(preview->extraMargin(), (gfx::Point{0, 48}));
    auto image = preview->imageView();
    EXPECT_EQ(image->superview(), root->view());
    const auto f = image->frame();
    EXPECT_NEAR(f.origin.x, 20, 0.5);
    EXPECT_NEAR(f.origin.y + f.size.height, 768 - 20 - 48, 0.5);
    frames(0.1);
    keep("footer-scrubbing-preview-tablet.png");

    input().touchUp(finger);
    pump(0);
    ASSERT_EQ(recorder->seeks.size(), 1u);
    EXPECT_EQ(recorder->seeks[0].time, float(frame));
    EXPECT_TRUE(recorder->seeks[0].accurate);
    EXPECT_TRUE(preview->hasScrubbingStopped());
    ASSERT_TRUE(waitReal([&] { return !footer->scrubbing(); }));
    EXPECT_FALSE(facade->paused());
    EXPECT_NEAR(facade->currentTime(), frame, 0.5);
}

TEST_F(FooterPreviews, TheReleaseSeeksExactlyToAPreviewLessThan20SecondsAwayElseFastToTheRelease)
{
    peer->previews->setKind(peers::ScrubbingPreviewControl::Kind::Drop);  // the previews come from the test
    // The library's 400 s file, streamed.
    play("Seeking/Long.mp4", false, "Long");
    showFooterInRoot();
    auto preview = OVScrubbingPreview::instance();
    auto scrubber = footer->scrubber();
    const struct {
        const char* name;
        std::optional<double> previewTime;
        float released;
        float target;
        bool accurate;
    } cases[] = {
        {"19.9 s after the preview", 100.0, 119.9f, 100.0f, true},
        {"19.9 s before the preview", 100.0, 80.1f, 100.0f, true},
        {"20 s after the preview", 100.0, 120.0f, 120.0f, false},
        {"20 s before the preview", 100.0, 80.0f, 80.0f, false},
        {"no preview", std::nullopt, 150.0f, 150.0f, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        recorder->seeks.clear();
        footer->ovScrubberScrubbingDidBegin(*scrubber);
        EXPECT_EQ(preview->lastSnapshotTimestamp(), -1);
        if (c.previewTime) {
            Json::Value payload(Json::objectValue);
            payload["type"] = "SCRUBBING_PREVIEW";
            payload["timestamp"] = *c.previewTime;
            peer->previews->push(payload, {{"imageData", peers::syntheticJpeg("preview", 1, 160, 90, 90)}});
            ASSERT_TRUE(waitTicking([&] { return preview->lastSnapshotTimestamp() == *c.previewTime; }));
        }
        footer->ovScrubberReleasedAtPosition(*scrubber, c.released);
        ASSERT_EQ(recorder->seeks.size(), 1u);
        EXPECT_EQ(recorder->seeks[0].time, c.target);
        EXPECT_EQ(recorder->seeks[0].accurate, c.accurate);
        ASSERT_TRUE(waitReal([&] { return !footer->scrubbing(); }));
        pump(4);  // past the stall nudges
    }
}

// --- the player screen ----------------------------------------------------------------------------------

using detail_screen_testing::DetailScreen;

TEST_F(DetailScreen, TabletsMakeOneFooterSharedWithTheSecondScreenAndPhonesNone)
{
    make(ScreenSpec::tabletLandscape());
    auto footer = screen->footerPlayerController();
    ASSERT_TRUE(footer);
    EXPECT_EQ(screen->nextController()->footerPlayerController(), footer);
    EXPECT_EQ(std::dynamic_pointer_cast<OVVideoDetailController>(footer->delegate()), screen);
    EXPECT_FALSE(screen->nextController()->nextController());
    screen.reset();
    parent.reset();

    make(ScreenSpec::phone());
    EXPECT_FALSE(screen->footerPlayerController());
    EXPECT_FALSE(screen->nextController()->footerPlayerController());
}

TEST_F(DetailScreen, ThePlayersUpdatesReachTheFooter)
{
    make(ScreenSpec::tabletLandscape());
    auto footer = screen->footerPlayerController();
    ASSERT_TRUE(footer);
    // A footer whose view nobody asked for builds nothing on the player's updates.
    auto item = video("v-1", "Sunrise", "Movies/Clip A.mp4");
    openPlaying(item, folder({item}));
    EXPECT_FALSE(footer->isViewLoaded());
    // Once built (as the root's footer slot asks for it) it shows the player's state at once...
    footer->view();
    EXPECT_EQ(footer->fileNameLabel()->text(), "Sunrise");
    ASSERT_TRUE(waitReal([&] {
        return footer->playPauseButton()->isSelected() && std::fabs(footer->scrubber()->maxPosition() - 10) < 0.1;
    }));
    // ...and every later interface update of the player reaches it through the screen.
    facade()->setPaused(true);
    EXPECT_TRUE(waitReal([&] { return !footer->playPauseButton()->isSelected(); }));
    facade()->setPaused(false);
    EXPECT_TRUE(waitReal([&] { return footer->playPauseButton()->isSelected(); }));
}

TEST_F(DetailScreen, TheFootersRestoreStopsPictureInPicture)
{
    make(ScreenSpec::tabletLandscape());
    auto profile = ui::DeviceProfile::current();
    profile.pictureInPictureSupported = true;
    ui::DeviceProfile::setCurrent(profile);
    auto item = video("v-1", "Sunrise", "Movies/Clip A.mp4");
    openPlaying(item, folder({item}));
    auto pip = av::PictureInPictureController::withPlayerLayer(av::PlayerLayer::withPlayer(facade()->currentPlayer()));
    ASSERT_TRUE(pip);
    screen->setPipController(pip);
    pip->startPictureInPicture();
    pump(av::PictureInPictureController::kTransitionDuration + 0.05);
    ASSERT_TRUE(pip->isPictureInPictureActive());

    auto footer = screen->footerPlayerController();
    footer->view();
    footer->restoreButton()->sendActionsForControlEvents(ui::Control::TouchUpInside);
    pump(av::PictureInPictureController::kTransitionDuration + 0.05);
    EXPECT_FALSE(pip->isPictureInPictureActive());
}

}  // namespace
