// The overlay as the scrubber's owner and the trick-mode bar, headless on the manual clock, on the
// tablet and the phone. Scrubbing runs against the local media server's "/tethra" session (its
// preview namespace answers every scrub step with the generated preview frames of Clip A, or with
// previews of the test's making); the player facade forwards to a scripted back end here, so that
// seeks and the paused flag are written down and a seek's completion comes when the test says.
// Trick mode drives the real player with Clip A as a local file: the speeds are read back from the
// platform player (its rate forwards, its virtual step backwards). Fingers go through the window.

#include "Source/player/OVVideoOverlayController.h"

#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Graphics/Image.h"
#include "Platform/Media/AudioSession.h"
#include "Platform/Media/PlayerItem.h"
#include "Platform/Media/QueuePlayer.h"
#include "Platform/UI/GestureRecognizer.h"
#include "Platform/UI/ImageView.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/Layer.h"
#include "Platform/UI/View.h"
#include "Platform/UI/Window.h"
#include "Source/connection/OVTethra.h"
#include "Source/core/OVStyleClasses.h"
#include "Source/media/OVLastPositionManager.h"
#include "Source/media/Orvane_OVItem.h"
#include "Source/playback/OVAVPlayer.h"
#include "Source/playback/OVGoogleCast.h"
#include "Source/playback/OVPlaybackManager.h"
#include "Source/playback/OVPlayer.h"
#include "Source/playback/OVPlayerItem.h"
#include "Source/player/OVScrubber.h"
#include "Source/player/OVScrubbingPreview.h"
#include "Source/player/OVVideoOverlayButton.h"
#include "Source/player/OVVideoOverlayLabelStack.h"
#include "Source/player/OVVideoView.h"
#include "Source/ui-framework/OVStatusBarManager.h"
#include "Source/widgets/OVStyleKit.h"
#include "Tests/Peers/MediaServer/Pictures.h"
#include "Tests/Platform/Media/MediaTestSupport.h"
#include "Tests/Source/player/PreviewServer.h"
#include "Tests/Source/player/OverlayTestSupport.h"
#include "Tests/Support/PixelProbe.h"
#include "Tests/Support/ScreenFixture.h"
#include "Tests/Support/TestHelpers.h"
#include "Tests/Source/player/SilentOverlayScreen.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using testing_support::ScreenSpec;
using Kind = peers::ScrubbingPreviewControl::Kind;

constexpr const char* kClipA = "Movies/Clip A.mp4";

using ScriptedBackEnd = overlay_test::ScriptedCastBackEnd;

using Screen = overlay_test::SilentOverlayScreen;

// A view's background counts as clear without a colour or with a transparent one.
bool isClear(const std::optional<gfx::Color>& c) { return !c || c->alpha == 0; }

std::shared_ptr<Orvane_OVItem> localClipA()
{
    auto item = Orvane_OVItem::deJSONize(testing_support::parseJson(
        R"({"itemId": "local-clip-a", "itemClass": "FileSystemLoader:VideoFile", "properties": {"Name": "Clip A"}})"));
    item->setPath(media_test::mediaFile(kClipA));
    return item;
}

class OverlayHarness : public overlay_test::OverlayFixture {
protected:
    void TearDown() override
    {
        if (auto p = OVPlaybackManager::instance()->player()) p->stop();
        // The preview and the session client it made: the next test's server brings its own.
        OVScrubbingPreview::resetInstanceForTesting();
        OVTethra::resetSharedForTesting();
        OverlayFixture::TearDown();
    }

    // The overlay of the device over a video view, in a window of the device's size; the overlay's
    // own size (its bottom edge above the window's, so that fingers may go below its bars) when given.
    void showOverlay(const ScreenSpec& spec, std::optional<gfx::Size> size = std::nullopt)
    {
        showOverlayFor(screenSide, size);
        auto root = overlay->view();
        overlay->setRequireTapToPlay(false);
        overlay->videoContentBecameAvailable();
        overlay->showControlsAnimated(false);
        // The time labels and the scrubber fade in with the first picture.
        frames(OVVideoOverlayController::kFadeDuration + 0.05);
        overlay->update();
        root->layoutIfNeeded();
        (void)spec;
    }
    static std::shared_ptr<OVPlayer> facade() { return OVPlaybackManager::instance()->player(); }

    std::shared_ptr<Screen> screenSide = std::make_shared<Screen>();
};

// --- scrubbing ---------------------------------------------------------------------------------------

class OverlayScrubbingTest : public OverlayHarness {
protected:
    void SetUp() override
    {
        OverlayHarness::SetUp();
        backEnd = std::make_shared<ScriptedBackEnd>();
        backEnd->durationValue = 10;
        backEnd->time = 2;
        auto end = backEnd;
        OVPlaybackManager::setCastBackEndMaker([end] { return end; });
        peer = std::make_unique<preview_test::PreviewServer>(media_test::mediaDir());
        ASSERT_TRUE(peer->connect());
        clip = peer->libraryItem(kClipA);
        ASSERT_TRUE(clip);
    }
    void TearDown() override
    {
        OverlayHarness::TearDown();
        peer.reset();
    }

    // The overlay with the player on `item` (Clip A streamed from the server unless given), playing
    // or paused, at 2 s of Clip A's 10 s.
    void make(const ScreenSpec& spec, bool paused, std::shared_ptr<OVPlayerItem> item = nullptr)
    {
        useScreen(spec);
        backEnd->item = item ? item : preview_test::PreviewServer::streamed(clip);
        backEnd->pausedFlag = paused;
        // The facade mirrors the back end's item once it answers active.
        auto player = facade();
        backEnd->activeFlag = false;
        player->ovGoogleCastStateDidChange(nullptr);
        backEnd->activeFlag = true;
        player->ovGoogleCastStateDidChange(nullptr);
        ASSERT_EQ(player->currentItem(), backEnd->item);
        screenSide->item = backEnd->item->item();
        showOverlay(spec);
        overlay->currentItemDidChange();
        overlay->view()->layoutIfNeeded();
        backEnd->pauseCalls.clear();
    }
    const std::shared_ptr<OVScrubber>& scrubber() const { return overlay->scrubber(); }
    // The knob's centre in the window.
    gfx::Point knob() const { return centreInWindow(*scrubber()->knobView()); }
    std::shared_ptr<OVScrubbingPreview> preview() const { return OVScrubbingPreview::instance(); }
    std::vector<peers::ScrubbingPreviewControl::Arrival> requests() const
    {
        return peer->previews->arrivalsOfType("SET_POSITION");
    }
    // Runs the main loop (real time, for the session) and the manual clock in small steps until the
    // condition holds; whether it did within 10 s of real time.
    bool await(const std::function<bool()>& condition)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > end) return false;
            fnd::RunLoop::main().runUntil([] { return false; }, 0.005);
            pump(0.02);
        }
        return true;
    }
    // Waits until every preview the server sent is acknowledged and the last one shows.
    bool awaitLastPreview(size_t count)
    {
        return await([&] {
            auto sent = peer->previews->previews();
            return sent.size() >= count && peer->previews->unacknowledged() == 0 &&
                   preview()->lastSnapshotTimestamp() == sent.back().payload["timestamp"].asDouble();
        });
    }
    // A preview of the test's making for the last request, shown before this returns.
    void showPreview(double timestamp)
    {
        Json::Value payload(Json::objectValue);
        payload["type"] = "SCRUBBING_PREVIEW";
        payload["timestamp"] = timestamp;
        payload["scale"] = 1;
        auto id = peer->previews->push(payload, {{"imageData", peers::syntheticJpeg("overlay", 3, 320, 180, 90)}});
        ASSERT_TRUE(await([&] { return preview()->lastSnapshotTimestamp() == timestamp; })) << timestamp;
        (void)id;
    }

    std::shared_ptr<ScriptedBackEnd> backEnd;
    std::unique_ptr<preview_test::PreviewServer> peer;
    std::shared_ptr<Orvane_OVItem> clip;
};

TEST_F(OverlayScrubbingTest, ADragPausesShowsTheServersPreviewsAndTheReleaseResumesAtTheLastOne)
{
    struct Case {
        ScreenSpec spec;
        bool paused;
        const char* png;
    } cases[] = {
        {ScreenSpec::tabletLandscape(), false, "overlay-scrubbing-preview-tablet.png"},
        {ScreenSpec::phoneLandscape(), false, "overlay-scrubbing-preview-phone.png"},
        {ScreenSpec::tabletLandscape(), true, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.spec.name + (c.paused ? " paused" : " playing"));
        make(c.spec, c.paused);
        const size_t before = requests().size(), previewsBefore = peer->previews->previews().size();

        // Touch-down on the knob: the scrub begins, a playing player pauses, and the server is asked
        // for the picture at the knob's position.
        auto in = input();
        const gfx::Point down = knob();
        const int finger = in.touchDown(down);
        ASSERT_TRUE(scrubber()->tracking());
        EXPECT_TRUE(overlay->scrubbing());
        EXPECT_EQ(overlay->pausedBeforeScrubbing(), c.paused);
        EXPECT_TRUE(backEnd->pausedFlag);
        EXPECT_EQ(backEnd->pauseCalls, c.paused ? std::vector<bool>{} : std::vector<bool>{true});
        EXPECT_TRUE(std::isnan(overlay->lastHeldSeekPosition()));
        ASSERT_TRUE(await([&] { return requests().size() == before + 1; }));
        EXPECT_EQ(requests().back().json["position"].asDouble(), 2);
        // The play/pause button keeps showing the state from before the scrub.
        overlay->update();
        EXPECT_EQ(overlay->playPauseButton()->isSelected(), !c.paused);

        // The finger moves right: the elapsed time follows it and each step asks again.
        const double step = scrubber()->sliderRange() / 10;  // points per second of Clip A
        for (int i = 1; i <= 5; ++i) in.touchMove(finger, {down.x + 20 + i * step, down.y});
        const float reached = scrubber()->position();
        EXPECT_GT(reached, 6.5f);
        EXPECT_LT(reached, 9.5f);
        EXPECT_EQ(overlay->currentTimeLabel()->text(), "00:0" + std::to_string(std::lround(reached)));
        ASSERT_TRUE(await([&] { return !requests().empty() && requests().back().json["position"].asFloat() == reached; }));
        // The server renders the newest place it was asked for once the render under way is done (the
        // places asked for meanwhile are passed over), so its picture may come after the request did.
        ASSERT_TRUE(await([&] {
            const auto previews = peer->previews->previews();
            return previews.size() > previewsBefore &&
                   previews.back().payload["timestamp"].asDouble() == double(std::lround(reached));
        }));
        // The last picture the server sent shows in the corner of the overlay.
        const size_t sent = peer->previews->previews().size();
        ASSERT_GT(sent, previewsBefore);
        ASSERT_TRUE(awaitLastPreview(sent));
        const double shown = peer->previews->previews().back().payload["timestamp"].asDouble();
        EXPECT_EQ(shown, std::lround(reached));
        auto picture = preview()->imageView();
        ASSERT_TRUE(picture);
        EXPECT_EQ(picture->superview(), overlay->view());
        EXPECT_EQ(picture->superview()->subviews().back(), std::static_pointer_cast<ui::View>(picture));
        // On the tablet the picture stands above the label stack.
        const double lift = c.spec.isTablet() ? overlay->labelStack()->actualHeight() + 54 : 0;
        EXPECT_EQ(preview()->extraMargin(), (gfx::Point{0, lift}));
        if (c.png) {
            frames(0.1);
            keep(c.png);
            // The picture's lower left corner: 20 points in from the overlay's edges (raised on the tablet).
            const gfx::Rect f = frameInWindow(*picture);
            EXPECT_DOUBLE_EQ(f.origin.x, 20);
            EXPECT_DOUBLE_EQ(f.maxY(), c.spec.size.height - 20 - lift);
        }

        // The release seeks accurately to the picture's time; the paused state comes back.
        backEnd->seeks.clear();
        backEnd->pauseCalls.clear();
        in.touchUp(finger);
        EXPECT_EQ(backEnd->seeks, (std::vector<ScriptedBackEnd::Seek>{{float(shown), true}}));
        EXPECT_FALSE(overlay->scrubbing());
        EXPECT_EQ(backEnd->pausedFlag, c.paused);
        EXPECT_EQ(backEnd->pauseCalls, c.paused ? std::vector<bool>{} : std::vector<bool>{false});
        EXPECT_TRUE(preview()->hasScrubbingStopped());
        frames(0.6);
        EXPECT_FALSE(preview()->imageView());
        overlay.reset();
        OVScrubbingPreview::resetInstanceForTesting();
    }
    EXPECT_EQ(peer->previews->unacknowledged(), 0u);
    EXPECT_EQ(peer->previews->problems(), std::vector<std::string>{});
}

TEST_F(OverlayScrubbingTest, AFingerRestingSeeksOnlyInLocalFilesAndAReleaseThereSeeksNoMore)
{
    struct Case {
        const char* what;
        bool local;
    } cases[] = {{"local file", true}, {"streamed", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::shared_ptr<OVPlayerItem> item;
        if (c.local) {
            item = std::make_shared<OVPlayerItem>();
            item->setItem(localClipA());
            item->setItemType(OVPlayerItem::kItemTypeLocalFile);
        }
        make(ScreenSpec::tabletLandscape(), false, item);
        if (!c.local) peer->previews->setKind(Kind::Drop);  // no picture: the release seeks to the finger
        const size_t requestsBefore = requests().size();
        auto in = input();
        const gfx::Point down = knob();
        const int finger = in.touchDown(down);
        const double step = scrubber()->sliderRange() / 10;
        in.touchMove(finger, {down.x + 20 + 3 * step, down.y});
        const float rested = scrubber()->position();
        backEnd->seeks.clear();
        // Just short of the hold delay nothing happens; at it, a local file seeks accurately there.
        in.wait(0.45);
        EXPECT_TRUE(backEnd->seeks.empty());
        in.wait(0.1);
        if (c.local) {
            EXPECT_EQ(backEnd->seeks, (std::vector<ScriptedBackEnd::Seek>{{rested, true}}));
            EXPECT_EQ(overlay->lastHeldSeekPosition(), rested);
        } else {
            EXPECT_TRUE(backEnd->seeks.empty());
            EXPECT_TRUE(std::isnan(overlay->lastHeldSeekPosition()));
        }
        // The release where the finger rested: a local file is there already and plays on at once.
        in.touchUp(finger);
        EXPECT_EQ(scrubber()->position(), rested);
        if (c.local) {
            EXPECT_EQ(backEnd->seeks.size(), 1u);
        } else {
            EXPECT_EQ(backEnd->seeks, (std::vector<ScriptedBackEnd::Seek>{{rested, false}}));
        }
        EXPECT_FALSE(overlay->scrubbing());
        EXPECT_FALSE(backEnd->pausedFlag);
        // A local file asks the server for nothing; a streamed one asked at every step (the server
        // takes the requests on its own thread: they are waited for).
        if (c.local) {
            fnd::RunLoop::main().runUntil([] { return false; }, 0.1);
            EXPECT_EQ(requests().size(), requestsBefore);
        } else {
            fnd::RunLoop::main().runUntil([&] { return requests().size() >= requestsBefore + 2; }, 30);
            EXPECT_EQ(requests().size(), requestsBefore + 2);
        }
        overlay.reset();
        OVScrubbingPreview::resetInstanceForTesting();
    }
}

TEST_F(OverlayScrubbingTest, TheReleaseSeeksToThePreviewWithinTwentySecondsAccuratelyElseFastToTheFinger)
{
    peer->previews->setKind(Kind::Drop);
    struct Case {
        std::optional<double> preview;  // the last picture's time; none shown
        float release;
        ScriptedBackEnd::Seek seek;
    } cases[] = {
        {30, 49.9f, {30, true}},   {30, 50, {50, false}},    {30, 10.1f, {30, true}}, {30, 10, {10, false}},
        {30, 45, {30, true}},      {30, 55, {55, false}},    {0, 19.9f, {0, true}},   {0, 20, {20, false}},
        {std::nullopt, 5, {5, false}},
    };
    backEnd->durationValue = 120;
    make(ScreenSpec::tabletLandscape(), true);
    auto& s = *scrubber();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.release);
        overlay->ovScrubberScrubbingDidBegin(s);
        ASSERT_TRUE(await([&] { return !requests().empty(); }));
        if (c.preview) showPreview(*c.preview);
        backEnd->seeks.clear();
        overlay->ovScrubberReleasedAtPosition(s, c.release);
        EXPECT_EQ(backEnd->seeks, std::vector<ScriptedBackEnd::Seek>{c.seek});
        EXPECT_FALSE(overlay->scrubbing());
        // The scrub's end reached the preview: the picture goes.
        EXPECT_TRUE(preview()->hasScrubbingStopped());
    }
    EXPECT_TRUE(await([&] { return peer->previews->unacknowledged() == 0; }));
    // Above the label stack on the tablet, but in its mini player the picture keeps to the corner.
    overlay->updateScrubbingForPosition(3);
    EXPECT_EQ(preview()->extraMargin(), (gfx::Point{0, overlay->labelStack()->actualHeight() + 54}));
    EXPECT_GT(overlay->labelStack()->actualHeight(), 0);
    overlay->reset(true);
    overlay->updateScrubbingForPosition(3);
    EXPECT_EQ(preview()->extraMargin(), (gfx::Point{0, 0}));
}

TEST_F(OverlayScrubbingTest, AReleaseSeekThatDoesNotFinishLeavesTheScrubForTheNextReleaseOrCancel)
{
    make(ScreenSpec::phoneLandscape(), false);
    peer->previews->setKind(Kind::Drop);
    backEnd->holdSeeks = true;
    auto in = input();
    const double step = scrubber()->sliderRange() / 10;

    // First drag: released, its seek still out.
    gfx::Point down = knob();
    int finger = in.touchDown(down);
    in.touchMove(finger, {down.x + 20 + 2 * step, down.y});
    in.touchUp(finger);
    ASSERT_EQ(backEnd->held.size(), 1u);
    EXPECT_TRUE(overlay->scrubbing());
    EXPECT_TRUE(backEnd->pausedFlag);
    // It reports not finished (a later seek took over): still unsettled, still paused.
    backEnd->completeSeek(false);
    EXPECT_TRUE(overlay->scrubbing());
    EXPECT_TRUE(backEnd->pausedFlag);

    // A second drag keeps the state from before the first (playing), though the player is paused now.
    overlay->update();
    pump();
    down = knob();
    finger = in.touchDown(down);
    ASSERT_TRUE(scrubber()->tracking());
    EXPECT_FALSE(overlay->pausedBeforeScrubbing());
    in.touchMove(finger, {down.x - 20 - step, down.y});
    in.touchUp(finger);
    ASSERT_EQ(backEnd->held.size(), 1u);
    // A third drag begins before the second's seek finishes: the finished seek leaves the state to it.
    down = knob();
    finger = in.touchDown(down);
    ASSERT_TRUE(scrubber()->tracking());
    backEnd->completeSeek(true);
    EXPECT_TRUE(overlay->scrubbing());
    EXPECT_TRUE(backEnd->pausedFlag);
    // Its release settles everything once its seek finished: playing again.
    in.touchMove(finger, {down.x + 20 + step, down.y});
    in.touchUp(finger);
    backEnd->completeSeek(true);
    EXPECT_FALSE(overlay->scrubbing());
    EXPECT_FALSE(backEnd->pausedFlag);
    EXPECT_EQ(backEnd->seeks.size(), 3u);

    // An unsettled scrub is settled by a cancel too, without seeking back.
    down = knob();
    finger = in.touchDown(down);
    in.touchMove(finger, {down.x + 20 + step, down.y});
    in.touchUp(finger);
    backEnd->completeSeek(false);
    ASSERT_TRUE(overlay->scrubbing());
    down = knob();
    finger = in.touchDown(down);
    in.touchMove(finger, {down.x + 20 + step, down.y});
    const size_t seeks = backEnd->seeks.size();
    in.touchCancel(finger);
    EXPECT_EQ(backEnd->seeks.size(), seeks);
    EXPECT_FALSE(overlay->scrubbing());
    EXPECT_FALSE(backEnd->pausedFlag);
    // The scrubber follows the player again.
    EXPECT_EQ(scrubber()->position(), backEnd->time);
    EXPECT_TRUE(preview()->hasScrubbingStopped());
}

TEST_F(OverlayScrubbingTest, ALateReleaseSeekDoesNotUndoWhatCameAfterTheScrubSettled)
{
    make(ScreenSpec::tabletLandscape(), false);
    peer->previews->setKind(Kind::Drop);
    backEnd->holdSeeks = true;
    auto& s = *scrubber();
    struct Case {
        const char* what;
        std::function<void()> meanwhile;  // settles the scrub before the release seek finishes
    } cases[] = {
        {"another item", [&] { overlay->currentItemDidChange(); }},
        {"a cancelled scrub", [&] {
             overlay->ovScrubberScrubbingDidBegin(s);
             overlay->ovScrubberCancelledAndReturnedToPosition(s, 2);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        backEnd->setPaused(false);
        overlay->ovScrubberScrubbingDidBegin(s);
        overlay->ovScrubberReleasedAtPosition(s, 6);
        ASSERT_EQ(backEnd->held.size(), 1u);
        c.meanwhile();
        EXPECT_FALSE(overlay->scrubbing());
        // The user pauses; then the release's seek reports finished.
        backEnd->setPaused(true);
        backEnd->pauseCalls.clear();
        backEnd->completeSeek(true);
        EXPECT_TRUE(backEnd->pausedFlag);
        EXPECT_TRUE(backEnd->pauseCalls.empty());
        EXPECT_FALSE(overlay->scrubbing());
    }
}

// --- trick mode ------------------------------------------------------------------------------------

class OverlayOnThePlayerTest : public OverlayHarness {
protected:
    // The overlay (600 points high in the device's window, so that fingers can go below its bar) over
    // the real player playing Clip A from its file.
    // `cannotSeekWhileScrubbing`: the item asks for a prepared segment before each seek, so the player
    // cannot seek during a scrub.
    void make(const ScreenSpec& spec, bool cannotSeekWhileScrubbing = false)
    {
        useScreen(spec);
        auto item = std::make_shared<OVPlayerItem>();
        item->setItem(localClipA());
        item->setUrl(media_test::mediaFile(kClipA));
        item->setItemType(OVPlayerItem::kItemTypeLocalFile);
        item->setNeedPrepareSegment(cannotSeekWhileScrubbing);
        screenSide->item = item->item();
        facade()->addItem(item);
        facade()->start();
        ASSERT_TRUE(fnd::RunLoop::main().runUntil(
            [&] {
                auto current = facade()->currentItem();
                return current == item && item->playerItem() &&
                       item->playerItem()->status() == av::PlayerItemStatus::ReadyToPlay && !facade()->paused();
            },
            20));
        showOverlay(spec, gfx::Size{spec.size.width, spec.size.height - 100});
        overlay->currentItemDidChange();
        overlay->view()->layoutIfNeeded();
    }
    std::shared_ptr<OVAVPlayer> engine() const { return facade()->avPlayer(); }
    float rate() const { return facade()->currentPlayer() ? facade()->currentPlayer()->rate() : 0; }
};

TEST_F(OverlayOnThePlayerTest, AFingerRestingSeeksThePlayerOnlyWhenItCanSeekDuringTheScrub)
{
    for (bool canSeek : {true, false}) {
        SCOPED_TRACE(canSeek ? "can seek" : "cannot seek");
        make(ScreenSpec::tabletLandscape(), !canSeek);
        ASSERT_EQ(facade()->canSeekDuringScrubbing(), canSeek);
        auto& scrubber = *overlay->scrubber();
        ASSERT_EQ(scrubber.maxPosition(), facade()->duration());
        auto in = input();
        const gfx::Point down = centreInWindow(*scrubber.knobView());
        const int finger = in.touchDown(down);
        EXPECT_TRUE(facade()->paused());
        in.touchMove(finger, {down.x + 20 + 5 * scrubber.sliderRange() / facade()->duration(), down.y});
        const float rested = scrubber.position();
        EXPECT_GT(rested, 4.5f);
        in.wait(0.6);
        if (canSeek) {
            // The picture goes there while the finger rests.
            ASSERT_TRUE(fnd::RunLoop::main().runUntil([&] { return overlay->lastHeldSeekPosition() == rested; }, 10));
            EXPECT_NEAR(facade()->currentTime(), rested, 0.05);
        } else {
            fnd::RunLoop::main().runUntil([] { return false; }, 0.2);
            EXPECT_TRUE(std::isnan(overlay->lastHeldSeekPosition()));
            EXPECT_LT(facade()->currentTime(), 2);
        }
        // The release takes the player there in either case, and playback goes on.
        in.touchUp(finger);
        ASSERT_TRUE(fnd::RunLoop::main().runUntil([&] { return !overlay->scrubbing(); }, 10));
        EXPECT_NEAR(facade()->currentTime(), rested, 1.0);
        EXPECT_FALSE(facade()->paused());
        facade()->stop();
        overlay.reset();
    }
}

TEST_F(OverlayOnThePlayerTest, ALongPressOnPlayTurnsTheBarIntoSpeedsThatFollowTheFinger)
{
    for (const ScreenSpec& spec : {ScreenSpec::tabletLandscape(), ScreenSpec::phoneLandscape()}) {
        SCOPED_TRACE(spec);
        make(spec);
        auto& o = *overlay;
        const auto selection = o.trickModeSelectionBackgroundColor();
        ASSERT_TRUE(selection);
        ASSERT_EQ(o.allTrickModeViews().size(), 6u);
        auto in = input();
        const gfx::Point play = centreInWindow(*o.playPauseButton());
        const int finger = in.touchDown(play);
        // Held 0.5 s: the bar turns, the finger may go anywhere, the controls stay.
        in.wait(0.55);
        EXPECT_EQ(o.pauseLongPressRecognizer()->state(), ui::GestureState::Began);
        EXPECT_EQ(o.pauseLongPressRecognizer()->allowableMovement(), std::numeric_limits<double>::infinity());
        frames(0.2);
        EXPECT_GT(o.bottomTrickModeContainer()->layer()->presentation()->opacity(), 0.1);
        EXPECT_LT(o.bottomTrickModeContainer()->layer()->presentation()->opacity(), 0.99);
        frames(0.2);
        EXPECT_EQ(o.bottomTrickModeContainer()->alpha(), 1);
        EXPECT_EQ(o.bottomRegularControlsContainer()->alpha(), 0);
        EXPECT_FALSE(engine()->trickModeActive());

        // Each speed view in turn: reverse 1-3 step back virtually, forward 1-3 play faster.
        struct Step {
            const char* what;
            std::shared_ptr<ui::ImageView> view;
            std::shared_ptr<const gfx::Image> image;  // what the view shows
            float reverseStep;                        // seconds a step backwards (0: forwards)
            float rate;                               // the platform player's rate forwards
        };
        const auto forward = [](int k) {
            return k == 1 ? OVStyleKit::imageOfFastForward1WithHighlighted(false)
                 : k == 2 ? OVStyleKit::imageOfFastForward2WithHighlighted(false)
                          : OVStyleKit::imageOfFastForward3WithHighlighted(false);
        };
        const Step steps[] = {
            {"reverse 2", o.rewindViews()[1], forward(2), -2, 0},   {"reverse 1", o.rewindViews()[0], forward(1), -1, 0},
            {"reverse 3", o.rewindViews()[2], forward(3), -3, 0},   {"forward 3", o.fastForwardViews()[2], forward(3), 0, 4},
            {"forward 1", o.fastForwardViews()[0], forward(1), 0, 2}, {"forward 2", o.fastForwardViews()[1], forward(2), 0, 3},
        };
        for (const auto& s : steps) {
            SCOPED_TRACE(s.what);
            in.touchMove(finger, centreInWindow(*s.view));
            EXPECT_EQ(o.trickModeHighlightedView(), s.view);
            EXPECT_EQ(s.view->backgroundColor(), selection);
            for (const auto& other : o.allTrickModeViews())
                if (other != s.view) { EXPECT_TRUE(isClear(other->backgroundColor())); }
            // The view of speed k shows speed k's picture, mirrored backwards.
            const auto& shown = s.view->image();
            ASSERT_TRUE(shown);
            ASSERT_EQ(shown->size(), s.image->size());
            if (s.reverseStep == 0) {
                EXPECT_EQ(shown->pngData(), s.image->pngData());
            } else {
                // Drawn mirrored: the forward view's picture turned about its vertical axis.
                const size_t k = size_t(-s.reverseStep) - 1;
                EXPECT_EQ(shown->bitmap(), o.fastForwardViews()[k]->image()->bitmap());
                EXPECT_EQ(shown->orientation(), gfx::ImageOrientation::UpMirrored);
            }
            EXPECT_TRUE(engine()->trickModeActive());
            EXPECT_EQ(engine()->trickModeIncrementTime(), s.reverseStep);
            if (s.reverseStep == 0) { EXPECT_EQ(rate(), s.rate); }
            // Sliding within the view changes nothing.
            const gfx::Rect f = frameInWindow(*s.view);
            in.touchMove(finger, {f.origin.x + 2, f.origin.y + 2});
            EXPECT_EQ(o.trickModeHighlightedView(), s.view);
            EXPECT_EQ(engine()->trickModeIncrementTime(), s.reverseStep);
        }
        if (spec.isTablet()) {
            o.view()->layoutIfNeeded();
            frames(0.05);
            keep("overlay-trick-mode-tablet.png");
            // The chosen speed stands out from its neighbour on the bar (sampled where both draw no sign).
            const gfx::Rect chosen = frameInWindow(*o.fastForwardViews()[1]), next = frameInWindow(*o.fastForwardViews()[2]);
            const auto lit = pixel(chosen.origin.x + chosen.size.width / 2, chosen.origin.y + 3);
            const auto plain = pixel(next.origin.x + next.size.width / 2, next.origin.y + 3);
            EXPECT_GT(lit.b, plain.b + 40) << lit << " " << plain;
        }

        // The hit area reaches 40 points below a view: 39 below still selects it, 40 below none.
        const gfx::Rect f1 = frameInWindow(*o.fastForwardViews()[0]);
        in.touchMove(finger, {f1.midX(), f1.maxY() + 39});
        EXPECT_EQ(o.trickModeHighlightedView(), o.fastForwardViews()[0]);
        EXPECT_EQ(rate(), 2);
        in.touchMove(finger, {f1.midX(), f1.maxY() + 40});
        EXPECT_FALSE(o.trickModeHighlightedView());
        EXPECT_FALSE(engine()->trickModeActive());
        EXPECT_TRUE(isClear(o.fastForwardViews()[0]->backgroundColor()));
        EXPECT_EQ(rate(), 1);
        // Left of the first reverse view, nothing either; back on it, reverse 3.
        const gfx::Rect r3 = frameInWindow(*o.rewindViews()[2]);
        in.touchMove(finger, {r3.origin.x - 1, r3.midY()});
        EXPECT_FALSE(o.trickModeHighlightedView());
        in.touchMove(finger, {r3.origin.x, r3.midY()});
        EXPECT_EQ(o.trickModeHighlightedView(), o.rewindViews()[2]);

        // Lifting the finger ends trick mode and brings the regular controls back.
        in.touchUp(finger);
        EXPECT_FALSE(engine()->trickModeActive());
        EXPECT_FALSE(o.trickModeHighlightedView());
        EXPECT_TRUE(isClear(o.rewindViews()[2]->backgroundColor()));
        EXPECT_EQ(o.pauseLongPressRecognizer()->allowableMovement(), 100);
        EXPECT_FALSE(facade()->paused());
        frames(0.4);
        EXPECT_EQ(o.bottomTrickModeContainer()->alpha(), 0);
        EXPECT_EQ(o.bottomRegularControlsContainer()->alpha(), 1);
        // The long press did not also toggle play/pause, and the controls hide 5 s later as usual.
        EXPECT_TRUE(o.controlsVisible());
        pump(4.0);
        EXPECT_TRUE(o.controlsVisible());
        pump(1.2);
        EXPECT_FALSE(o.controlsVisible());

        // A press the system cancels ends the same way.
        o.showControlsAnimated(false);
        pump();
        const int second = in.touchDown(centreInWindow(*o.playPauseButton()));
        in.wait(0.55);
        in.touchMove(second, centreInWindow(*o.fastForwardViews()[1]));
        ASSERT_TRUE(engine()->trickModeActive());
        in.touchCancel(second);
        EXPECT_FALSE(engine()->trickModeActive());
        EXPECT_FALSE(o.trickModeHighlightedView());
        EXPECT_TRUE(isClear(o.fastForwardViews()[1]->backgroundColor()));
        EXPECT_EQ(o.pauseLongPressRecognizer()->allowableMovement(), 100);
        frames(0.4);
        EXPECT_EQ(o.bottomRegularControlsContainer()->alpha(), 1);
        facade()->stop();
        overlay.reset();
    }
}

}  // namespace
