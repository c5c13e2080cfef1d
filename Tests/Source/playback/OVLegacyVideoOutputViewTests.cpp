// The layer video output, with its hooks installed as the start-up list does on a profile that chooses the
// legacy renderer: which output each profile gets; the player layer, ready for display and the frames for
// the mini player; the frame of a pause, looked for from the next refresh on in 10 ms steps for a second;
// pausing with and without external playback; the wireless route pick removing the output first; the
// picture-in-picture layout with and without support and in the background; the subtitle layer's fade;
// and the removal of the video container from a player layer in the key window.

#include "Source/playback/OVLegacyVideoOutputView.h"

#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/Console.h"
#include "Platform/Foundation/LifeCycle.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Media/AudioSession.h"
#include "Platform/Media/PlayerItem.h"
#include "Platform/Media/PlayerLayer.h"
#include "Platform/Media/QueuePlayer.h"
#include "Platform/Media/Route.h"
#include "Platform/UI/Application.h"
#include "Platform/UI/DeviceProfile.h"
#include "Platform/UI/DisplayLink.h"
#include "Platform/UI/ImageView.h"
#include "Platform/UI/Window.h"
#include "Source/media/OVCodecUtil.h"
#include "Source/playback/OVGLVideoOutputView.h"
#include "Source/playback/OVPlaybackManager.h"
#include "Source/playback/OVPlayer.h"
#include "Source/playback/OVPlayerItem.h"
#include "Tests/Platform/Media/MediaTestSupport.h"
#include "Tests/Source/playback/QuietFacadeTestSupport.h"
#include "Tests/Support/TestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using Upward = playback_test::QuietUpward;

class ViewDelegate : public OVVideoOutputViewDelegate {
public:
    void videoContentBecameAvailable() override {}
    OVOutputImage fallbackPauseImage() override { return nullptr; }
    void haveLastImage(OVOutputImage, std::shared_ptr<OVPlayerItem>) override {}
    void playerLayerIsAvailable(std::shared_ptr<ui::Layer> layer) override { layers.push_back(layer); }
    std::vector<std::shared_ptr<ui::Layer>> layers;
};

void setProfile(const char* model, bool pictureInPicture)
{
    auto p = ui::DeviceProfile::current();
    p.machineModel = model;
    p.systemVersion = "8.4";
    p.pictureInPictureSupported = pictureInPicture;
    ui::DeviceProfile::setCurrent(p);
}

TEST(VideoOutputChoice, TheProfileChoosesTheOutput)
{
    const struct {
        const char* model;
        const char* output;
    } cases[] = {{"iPad4,1", "OVGLVideoOutputView"}, {"x86_64", "OVLegacyVideoOutputView"}};
    for (const auto& c : cases) {
        setProfile(c.model, false);
        auto view = OVMakeDeviceVideoOutputView(gfx::Rect(0, 0, 32, 18));
        ASSERT_TRUE(view) << c.model;
        EXPECT_STREQ(view->className(), c.output) << c.model;
    }
}

class LayerOutput : public ::testing::Test {
protected:
    void SetUp() override
    {
        setProfile("x86_64", true);
        ASSERT_TRUE(OVCodecUtil::shouldUseLegacyRenderer());
        OVLegacyVideoOutputView::load();  // as the start-up list does
        clock = &fnd::Clock::installManual();
        OVPlaybackManager::resetInstanceForTesting();
        facade = OVPlaybackManager::instance()->player();
        facade->setDataSource(upward);
        facade->setDelegate(upward);
        facade->setErrorHandler(upward);
        window = std::make_shared<ui::Window>(gfx::Rect(0, 0, 400, 300));
        window->makeKeyAndVisible();
        view = OVVideoOutputView::create<OVLegacyVideoOutputView>(gfx::Rect(100, 75, 200, 150));
        view->setDelegate(delegate);
        window->addSubview(view);
    }
    void TearDown() override
    {
        fnd::Console::clearCaptureHook();
        if (view) view->removeFromSuperview();
        view.reset();
        window.reset();
        if (facade) facade->stop();
        fnd::RunLoop::main().runUntil([] { return false; }, 0.03);
        facade.reset();
        OVPlaybackManager::resetInstanceForTesting();
        fnd::Clock::installSystem();
    }
    static bool waitFor(const std::function<bool()>& pred, double seconds = 20)
    {
        return fnd::RunLoop::main().runUntil(pred, seconds);
    }
    bool advanceUntil(const std::function<bool()>& pred, double seconds = 5)
    {
        for (double t = 0; t < seconds && !pred(); t += 1.0 / 60) {
            clock->advance(1.0 / 60);
            fnd::RunLoop::main().runUntil([] { return false; }, 0.001);
        }
        return pred();
    }
    std::shared_ptr<OVPlayerItem> play()
    {
        auto r = std::make_shared<OVPlayerItem>();
        r->setUrl(media_test::mediaFile("Movies/Clip A.mp4"));
        r->setItemType(OVPlayerItem::kItemTypeLocalFile);
        facade->start();
        facade->addItem(r);
        EXPECT_TRUE(waitFor([&] {
            return facade->currentItem() == r && r->playerItem() &&
                   r->playerItem()->status() == av::PlayerItemStatus::ReadyToPlay && facade->currentPlayer();
        }));
        return r;
    }
    // The player and its item, as the video view hands them over.
    std::shared_ptr<OVPlayerItem> showing()
    {
        auto item = play();
        view->setAVPlayer(facade->currentPlayer());
        view->setPlayerItem(item);
        return item;
    }
    bool attached(const std::shared_ptr<OVPlayerItem>& item) { return playback_test::feeds(*item, view->videoOutput()); }

    fnd::ManualClock* clock = nullptr;
    std::shared_ptr<Upward> upward = std::make_shared<Upward>();
    std::shared_ptr<ViewDelegate> delegate = std::make_shared<ViewDelegate>();
    std::shared_ptr<OVPlayer> facade;
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<OVLegacyVideoOutputView> view;
};

TEST_F(LayerOutput, ThePlayerLayerShowsThePlayerAndTheOutputTellsWhetherFramesArrive)
{
    EXPECT_FALSE(view->supportsAdjustments());
    // The item has pictures before the layer is made, so the layer is ready for display from the start and
    // announces no change when the item is handed over afterwards.
    auto item = play();
    ASSERT_TRUE(waitFor([&] { return item->playerItem()->picturesConverted() > 0; }));
    view->setAVPlayer(facade->currentPlayer());
    EXPECT_TRUE(view->playerLayer()->isReadyForDisplay());
    view->setPlayerItem(item);
    ASSERT_TRUE(view->playerLayer());
    EXPECT_EQ(view->playerLayer()->player(), facade->currentPlayer());
    EXPECT_EQ(view->playerLayer()->superlayer(), view->layer().get());
    ASSERT_EQ(delegate->layers.size(), 1u);
    EXPECT_EQ(delegate->layers[0], view->playerLayer());
    EXPECT_EQ(view->subtitleLayer(), view->playerLayer()->subtitleLayer());
    EXPECT_TRUE(attached(item));
    EXPECT_FALSE(view->displayLink()->isPaused()) << "the ready layer lets the link run";
    clock->advance(1.0 / 60);  // one refresh of the running link: the next one is known
    ASSERT_TRUE(waitFor([&] { return OVLegacyVideoOutputView::anyViewHasOutput(); }));
    EXPECT_TRUE(view->hasAnyOutput());
    const double vsync = view->nextVSync();
    EXPECT_NEAR(vsync, view->displayLink()->timestamp() + 1.0 / 60 + 0.05, 1e-9);

    // The frame of a pause: found at once while frames come.
    auto buffer = view->lastPixelBuffer();
    EXPECT_TRUE(buffer);
    EXPECT_EQ(view->lastPixelBufferTries(), 1);

    // Without frames (the output detached) every 10 ms step of the second is tried, then none.
    item->playerItem()->removeOutput(view->videoOutput());
    EXPECT_FALSE(view->lastPixelBuffer());
    EXPECT_EQ(view->lastPixelBufferTries(), 100);
    EXPECT_FALSE(OVLegacyVideoOutputView::anyViewHasOutput());
}

TEST_F(LayerOutput, AnItemGivenBeforeThePlayerStillReachesTheMiniPlayer)
{
    // The item first (no layer yet, so nothing is attached), then the player: the layer attaches the output,
    // and the mini player must ask this view.
    auto item = play();
    view->setPlayerItem(item);
    EXPECT_FALSE(attached(item));
    view->setAVPlayer(facade->currentPlayer());
    EXPECT_TRUE(attached(item));
    ASSERT_TRUE(advanceUntil([&] { return view->playerLayer()->isReadyForDisplay(); }));
    clock->advance(1.0 / 60);
    EXPECT_TRUE(waitFor([&] { return OVLegacyVideoOutputView::anyViewHasOutput(); }));
}

// Moving to another window passes through "no window": an un-pause asked meanwhile (the layer turning ready
// while the view is out) reaches the link the view gets in the next window, and frames are known again.
TEST_F(LayerOutput, AnUnpauseAskedWhileOutOfTheWindowReachesTheNextLink)
{
    view->removeFromSuperview();
    ASSERT_FALSE(view->displayLink());
    auto item = play();
    view->setAVPlayer(facade->currentPlayer());
    view->setPlayerItem(item);
    ASSERT_TRUE(advanceUntil([&] { return view->playerLayer()->isReadyForDisplay(); }));
    window->addSubview(view);
    ASSERT_TRUE(view->displayLink());
    EXPECT_FALSE(view->displayLink()->isPaused()) << "the ready layer lets the new link run";
    clock->advance(1.0 / 60);
    EXPECT_TRUE(waitFor([&] { return OVLegacyVideoOutputView::anyViewHasOutput(); }));
}

// Whether the layer's picture is ready is a line for developers: in the log file, not on the terminal.
TEST_F(LayerOutput, ThePicturesReadinessIsALineOfTheLogFileOnly)
{
    testing_support::TerminalAndLogFile where;
    showing();
    ASSERT_TRUE(advanceUntil([&] { return view->playerLayer()->isReadyForDisplay(); }));
    EXPECT_GE(where.inLogFile("Ready 4 display changed to 1"), 1u);
    EXPECT_EQ(where.onTerminal("Ready 4 display changed"), 0u) << where.terminal();
}

TEST_F(LayerOutput, APauseRemovesTheLayerUnlessTheVideoPlaysElsewhere)
{
    auto item = showing();
    ASSERT_TRUE(advanceUntil([&] { return view->playerLayer()->isReadyForDisplay(); }));
    clock->advance(1.0 / 60);
    ASSERT_TRUE(waitFor([&] { return view->hasAnyOutput(); }));
    view->pause();
    EXPECT_FALSE(view->playerLayer()) << "the copied frame shows in its place";
    EXPECT_TRUE(view->placeholderImageView()->image());
    view->resume();
    ASSERT_TRUE(view->playerLayer());

    av::Route airplay{"tv", "Living Room", av::kAudioSessionPortAirPlay};
    av::AudioSession::shared()->addRoute(airplay);
    ASSERT_TRUE(av::RouteController().pick(airplay));
    ASSERT_TRUE(waitFor([&] { return facade->currentPlayer()->isExternalPlaybackActive(); }));
    view->pause();
    EXPECT_TRUE(view->playerLayer()) << "the layer stays during external playback";
    ASSERT_TRUE(av::RouteController().pick(av::AudioSession::shared()->availableRoutes().front()));
}

TEST_F(LayerOutput, PickingAWirelessRouteRemovesTheOutputFirst)
{
    auto item = showing();
    ASSERT_TRUE(attached(item));
    std::vector<std::string> log;
    fnd::Console::setCaptureHook([&](const std::string& line) { log.push_back(line); });
    // A wired route leaves the output alone.
    av::Route headphones{"hp", "Headphones", av::kAudioSessionPortHeadphones};
    av::AudioSession::shared()->addRoute(headphones);
    ASSERT_TRUE(av::RouteController().pick(headphones));
    EXPECT_TRUE(attached(item));

    bool attachedWhenSwitched = true;
    auto token = facade->currentPlayer()->addObserver("externalPlaybackActive", [&](fnd::Object*, const fnd::Change&) {
        attachedWhenSwitched = attached(item);
    });
    av::Route airplay{"tv", "Living Room", av::kAudioSessionPortAirPlay};
    av::AudioSession::shared()->addRoute(airplay);
    ASSERT_TRUE(av::RouteController().pick(airplay));
    EXPECT_FALSE(attached(item));
    ASSERT_TRUE(waitFor([&] { return facade->currentPlayer()->isExternalPlaybackActive(); }));
    EXPECT_FALSE(attachedWhenSwitched) << "the output was gone before the switch";
    EXPECT_NE(std::find(log.begin(), log.end(), "Removing output for AirPlay video"), log.end());
    facade->currentPlayer()->removeObserver(token);
    ASSERT_TRUE(av::RouteController().pick(av::AudioSession::shared()->availableRoutes().front()));
}

TEST_F(LayerOutput, PictureInPictureLayoutWithAndWithoutSupportAndInTheBackground)
{
    showing();
    auto layer = view->playerLayer();
    ASSERT_TRUE(layer);
    auto container = layer->videoContainerLayer();
    // Supported: the layer covers the superview (400 × 300, in the view's coordinates) and the container
    // scales the picture to the view's 200 × 150.
    view->layoutIfNeeded();
    EXPECT_EQ(layer->frame(), gfx::Rect(-100, -75, 400, 300));
    EXPECT_NEAR(container->transform().affine().a, 0.5, 1e-9);
    EXPECT_NEAR(container->transform().affine().d, 0.5, 1e-9);
    EXPECT_EQ(layer->videoGravity(), av::VideoGravity::Resize);
    EXPECT_EQ(layer->pictureIndicatorLayer()->opacity(), 0) << "the indicator is hidden";

    // For the mini-player transitions the transform goes and the layer fits the view.
    view->setLayoutUsingTransform(true);
    view->layoutIfNeeded();
    EXPECT_EQ(layer->frame(), view->bounds());
    EXPECT_TRUE(container->transform().isIdentity());
    view->setLayoutUsingTransform(false);
    view->layoutIfNeeded();

    // In the background the layer stays where it is.
    fnd::NotificationCenter::defaultCenter().post(fnd::kApplicationDidEnterBackgroundNotification);
    EXPECT_TRUE(view->inBackground());
    layer->setFrame(gfx::Rect(1, 2, 3, 4));
    view->setNeedsLayout();
    view->layoutIfNeeded();
    EXPECT_EQ(layer->frame(), gfx::Rect(1, 2, 3, 4));
    fnd::NotificationCenter::defaultCenter().post(fnd::kApplicationWillEnterForegroundNotification);
    EXPECT_FALSE(view->inBackground());

    // Without support the layer simply fills the view.
    setProfile("x86_64", false);
    view->setNeedsLayout();
    view->layoutIfNeeded();
    EXPECT_EQ(layer->frame(), view->bounds());
}

TEST_F(LayerOutput, TheSubtitleLayerFadesInAfterAPauseAndHidesAtOnce)
{
    showing();
    auto subtitle = view->subtitleLayer();
    ASSERT_TRUE(subtitle);
    view->setEnableSubtitleDisplay(true);
    view->layoutIfNeeded();
    subtitle->setOpacity(0.5);
    clock->advance(0.29);
    EXPECT_EQ(subtitle->opacity(), 0.5);
    clock->advance(0.02);
    EXPECT_EQ(subtitle->opacity(), 1);
    view->setEnableSubtitleDisplay(false);
    view->layoutIfNeeded();
    EXPECT_EQ(subtitle->opacity(), 0) << "at once";
    // A fade asked for and then switched off before it is due does not happen.
    view->setEnableSubtitleDisplay(true);
    view->layoutIfNeeded();
    view->setEnableSubtitleDisplay(false);
    view->layoutIfNeeded();
    clock->advance(0.5);
    EXPECT_EQ(subtitle->opacity(), 0);
}

TEST_F(LayerOutput, TakingTheContainerOutOfThePlayerLayerResetsItsScaleAndLaysTheViewOut)
{
    showing();
    auto layer = view->playerLayer();
    view->layoutIfNeeded();
    auto container = layer->videoContainerLayer();
    ASSERT_NEAR(container->transform().affine().a, 0.5, 1e-9);
    container->removeFromSuperlayer();
    EXPECT_TRUE(container->transform().isIdentity()) << "reset before it left";
    EXPECT_EQ(container->superlayer(), nullptr);
    // Laid out again: without its container the layer falls back to aspect-fit.
    EXPECT_EQ(layer->videoGravity(), av::VideoGravity::ResizeAspect);

    // Outside the key window nothing is reset.
    layer->addSublayer(container);
    auto other = std::make_shared<ui::Window>(gfx::Rect(0, 0, 400, 300));
    other->addSubview(view);
    view->setNeedsLayout();
    view->layoutIfNeeded();
    ASSERT_NEAR(container->transform().affine().a, 0.5, 1e-9);
    container->removeFromSuperlayer();
    EXPECT_NEAR(container->transform().affine().a, 0.5, 1e-9);
}

}  // namespace
