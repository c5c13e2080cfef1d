// The footer mini player in the launched program (tablets): in the root controller's footer slot as the
// user sees it (both strips, as pictures), and the forced rate that the program's wiring puts in front of
// every rate read of a platform player: observers see 1.0 only while the footer's own pause runs, and
// readers on other threads read it safely.

#include "App/Wiring.h"

#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/Graphics/Context.h"
#include "Platform/Media/AudioSession.h"
#include "Platform/Media/PlayerItem.h"
#include "Platform/Media/QueuePlayer.h"
#include "Platform/Media/Route.h"
#include "Platform/UI/ImageView.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/PresentationRegistry.h"
#include "Platform/UI/Screen.h"
#include "Platform/UI/View.h"
#include "Platform/UI/Window.h"
#include "Source/browse/OVRootController.h"
#include "Source/connection/OVTethra.h"
#include "Source/core/OVLaunchServices.h"
#include "Source/core/OVMainWindow.h"
#include "Source/media/OVConversionRuleManager.h"
#include "Source/media/Orvane_OVItem.h"
#include "Source/player/OVFooterPlayerContoller.h"
#include "Source/player/OVGoogleCastButton.h"
#include "Source/player/OVVideoOverlayButton.h"
#include "Source/player/OVVideoOverlayVolumeView.h"
#include "Source/player/OVScrubbingPreview.h"
#include "Source/playback/OVAVPlayer.h"
#include "Source/playback/OVAVPlayerSeek.h"
#include "Source/playback/OVGoogleCast.h"
#include "Source/playback/OVPlaybackManager.h"
#include "Source/playback/OVPlayerItem.h"
#include "Source/ui-framework/OVRootUIViewController.h"
#include "Source/ui-framework/OVStatusBarManager.h"
#include "Tests/Platform/Media/MediaTestSupport.h"
#include "Tests/Source/player/FacadePlayback.h"
#include "Tests/Source/player/ScrubberDrag.h"
#include "Tests/Support/PixelProbe.h"
#include "Tests/App/ProgramScreenFixture.h"
#include "Tests/Support/TestHelpers.h"
#include "Tests/Source/playback/QuietFacadeTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <set>
#include <thread>

namespace {

using testing_support::ScreenSpec;

// The facade's upward side while the tests play: quiet, and the seeks as they were asked for.
using Upward = playback_test::SeekRecorder;

class FooterInTheProgram : public app_testing::ProgramScreen {
protected:
    void SetUp() override
    {
        ProgramScreen::SetUp();
        ui::PresentationRegistry::shared().reset();
        OVStatusBarManager::resetInstanceForTesting();
        OVPlaybackManager::resetInstanceForTesting();
        OVScrubbingPreview::resetInstanceForTesting();
        Orvane_OVItem::setServices({});
        OVConversionRuleManager::resetInstanceForTesting();
    }
    void TearDown() override
    {
        if (facade) facade->stop();
        footer.reset();
        closeWindow();
        root.reset();
        fnd::RunLoop::main().runUntil([] { return false; }, 0.03);
        facade.reset();
        OVRootUIViewController::setInterfaceOrientationObserver({});
        resetShellState();
        OVPlaybackManager::resetInstanceForTesting();
        OVScrubbingPreview::resetInstanceForTesting();
        OVGoogleCast::resetInstanceForTesting();
        OVTethra::resetSharedForTesting();  // the scrubbing preview's session client
        Orvane_OVItem::setServices({});
        OVConversionRuleManager::resetInstanceForTesting();
        ProgramScreen::TearDown();
    }
    // Launches the program on the device of the spec, the facade's events recorded.
    void launch(const ScreenSpec& spec)
    {
        ProgramScreen::launch(spec);
        if (HasFatalFailure()) return;
        facade = OVPlaybackManager::instance()->player();
        facade->setDataSource(upward);
        facade->setDelegate(upward);
        facade->setErrorHandler(upward);
    }
    // Plays the file, as a downloaded file or (without a path) as a streamed item, until it plays.
    std::shared_ptr<OVPlayerItem> play(std::shared_ptr<Orvane_OVItem> item, const std::string& file)
    {
        const bool local = item->local();
        auto r = player_test::playUntilPlaying(*facade, std::move(item), file, local);
        upward->seeks.clear();
        return r;
    }
    static std::shared_ptr<Orvane_OVItem> localItem(const std::string& name, const std::string& file)
    {
        auto item = Orvane_OVItem::deJSONize(testing_support::parseJson(
            R"({"itemId": "local-1", "itemClass": "FileSystemLoader:VideoFile", "properties": {"Name": ")" + name + R"("}})"));
        item->setPath(media_test::mediaFile(file));
        return item;
    }
    // The footer in the root's slot, slid in and refreshed.
    void showFooter()
    {
        footer = OVFooterPlayerContoller::make();
        footer->update();
        footer->updateRouteName();
        root->setFooterController(footer, true);
        pump(0);
        pump(OVRootController::kFooterDuration + 0.2);
        footer->update();
        pump(0.5);
    }
    static bool waitReal(const std::function<bool()>& condition, double seconds = 20)
    {
        return fnd::RunLoop::main().runUntil(condition, seconds);
    }
    gfx::Point knob() const { return player_test::scrubberKnobCentre(*footer->scrubber()); }
    // A finger on the knob, moved past the dead zone to the time; it stays down.
    int dragKnobTo(float seconds)
    {
        auto in = input();
        return player_test::dragScrubberKnobTo(*footer->scrubber(), in, seconds, [this](double s) { pump(s); }).finger;
    }

    std::shared_ptr<OVPlayer> facade;
    std::shared_ptr<Upward> upward = std::make_shared<Upward>();
    std::shared_ptr<OVFooterPlayerContoller> footer;
};

// --- on screen ------------------------------------------------------------------------------------------

TEST_F(FooterInTheProgram, TheFooterSlidesIntoTheRootsSlotInBothStrips)
{
    const struct {
        ScreenSpec screen;
        double height;
        const char* picture;
    } cases[] = {
        {ScreenSpec::tabletLandscape(2), 48, "footer-compact-tablet.png"},
        {ScreenSpec{"narrow-tablet", ui::Idiom::Tablet, {500, 768}, 2}, 96, "footer-tall-tablet.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.picture);
        launch(c.screen);
        av::Route airplay{"tv-1", "Living Room", av::kAudioSessionPortAirPlay};
        av::AudioSession::shared()->addRoute(airplay);
        ASSERT_TRUE(av::RouteController().pick(airplay));
        OVGoogleCast::instance()->setCurrentState(OVGoogleCast::kStateDevicesAvailable);
        play(localItem("Harbour at Dawn", "Movies/Clip A.mp4"), "Movies/Clip A.mp4");
        showFooter();
        facade->setPaused(true);
        footer->update();
        pump(0.5);

        const double W = c.screen.size.width, H = c.screen.size.height;
        EXPECT_EQ(root->footerController(), footer);
        EXPECT_EQ(frameInWindow(*footer->view()), (gfx::Rect{0, H - c.height, W, c.height}));
        EXPECT_EQ(window()->overlayInsets().bottom, c.height);
        // The stylesheet's look of the names.
        EXPECT_EQ(footer->fileNameLabel()->text(), "Harbour at Dawn");
        EXPECT_EQ(footer->fileNameLabel()->font().pointSize(), 13);
        EXPECT_EQ(footer->fileNameLabel()->textColor(), gfx::Color(1, 1, 1, 1));
        EXPECT_EQ(footer->routeLabel()->text(), "On Living Room");
        EXPECT_EQ(footer->routeLabel()->font().pointSize(), 12.5);
        // Cast button and route button (wireless routes, no cast session) both show.
        EXPECT_EQ(footer->googleCastButton()->frame().size.width, 48);
        EXPECT_EQ(footer->volumeView()->frame().size.width, 48);
        EXPECT_TRUE(footer->scrubber()->isSliderVisible());
        // Nothing overlaps: the names end where play/pause or restore begins.
        const auto name = footer->fileNameLabel()->frame(), route = footer->routeLabel()->frame();
        const auto restore = footer->restoreButton()->frame(), pp = footer->playPauseButton()->frame();
        EXPECT_GE(name.origin.x, footer->volumeView()->frame().origin.x + 48);
        EXPECT_LE(name.origin.x + name.size.width, c.height > 48 ? restore.origin.x : pp.origin.x);
        EXPECT_LE(route.origin.y + route.size.height, 48);
        EXPECT_LE(footer->scrubber()->frame().origin.x + footer->scrubber()->frame().size.width, W - 8);

        auto picture = render();
        keep(c.picture);
        // The dark blur across the strip (between the controls), and the light hairline above it.
        const auto blur = testing_support::pixelAt(*picture, W - 60, H - 4);
        EXPECT_LT(std::max({blur.r, blur.g, blur.b}), 90) << blur;
        facade->stop();
        footer.reset();
        root->removeFooterController(false);
        closeWindow();
        root.reset();
    }
}

// --- the forced rate ----------------------------------------------------------------------------------------

TEST_F(FooterInTheProgram, RateObserversSeeTheForcedRateOnlyDuringTheFootersPause)
{
    launch(ScreenSpec::tabletLandscape());
    play(localItem("Clip", "Movies/Clip A.mp4"), "Movies/Clip A.mp4");
    showFooter();
    auto platform = facade->currentPlayer();
    ASSERT_TRUE(platform);
    ASSERT_EQ(platform->rate(), 1.0f);
    ASSERT_EQ(OVFooterPlayerContoller::forcedRate(), OVFooterPlayerContoller::kForcedRateOff);
    struct Seen {
        float announced, read;
    };
    std::vector<Seen> seen;
    auto token = platform->addObserver(av::kQueuePlayerRateKey, [&](fnd::Object* o, const fnd::Change& c) {
        seen.push_back({std::any_cast<float>(c.newValue), static_cast<av::QueuePlayer*>(o)->rate()});
    });

    // The drag's pause: the platform player stops, yet its observers hear it still playing.
    const int finger = input().touchDown(knob());
    pump(0);
    ASSERT_TRUE(footer->scrubbing());
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].announced, 1.0f);
    EXPECT_EQ(seen[0].read, 1.0f);
    EXPECT_EQ(platform->rate(), 0.0f) << "after the call every reader sees the real rate";
    EXPECT_EQ(platform->currentItem()->rate(), 0.0) << "the item really pauses";
    EXPECT_TRUE(facade->paused());
    EXPECT_EQ(OVFooterPlayerContoller::forcedRate(), OVFooterPlayerContoller::kForcedRateOff);

    // Ordinary rate changes pass through as they are.
    input().touchCancel(finger);
    pump(0);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].announced, 1.0f);
    EXPECT_EQ(platform->rate(), 1.0f);
    facade->setPaused(true);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[2].announced, 0.0f);
    platform->removeObserver(token);
}

// Rate readers on other threads read the forced rate while the main thread sets and clears it: every
// read is a rate the player had or the forced one, and (under ThreadSanitizer) no read races the writes.
TEST_F(FooterInTheProgram, TheForcedRateIsReadSafelyFromOtherThreads)
{
    launch(ScreenSpec::tabletLandscape());
    play(localItem("Clip", "Movies/Clip A.mp4"), "Movies/Clip A.mp4");
    showFooter();
    auto platform = facade->currentPlayer();
    ASSERT_TRUE(platform);
    std::atomic<bool> stop{false};
    std::atomic<int> reads{0};
    std::mutex seenMutex;
    std::set<float> seen;
    std::thread reader([&] {
        std::set<float> mine;
        while (!stop.load()) {
            mine.insert(platform->rate());
            reads.fetch_add(1);
        }
        std::lock_guard lock(seenMutex);
        seen.insert(mine.begin(), mine.end());
    });
    for (int i = 0; i < 200; ++i) {
        const int finger = input().touchDown(knob());
        input().touchCancel(finger);
        pump(0);
    }
    waitReal([&] { return reads.load() > 1000; }, 5);
    stop = true;
    reader.join();
    for (float rate : seen) EXPECT_TRUE(rate == 0.0f || rate == 1.0f) << rate;
    EXPECT_GT(reads.load(), 0);
}

}  // namespace
