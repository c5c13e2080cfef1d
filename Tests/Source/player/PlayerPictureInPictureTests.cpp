// The player screen leaving the window while the video goes on, on the manual clock: the
// picture-in-picture controller made on the video view's player layer, a start (the delayed fade,
// the overlay in its mini-player state), failed starts and their retries, a stop that closes the
// screen or a restore that fades it back, and, while the video plays on an external route, the
// slide out of the window and back.

#include "Tests/Source/player/DetailScreenFixture.h"

#include "Platform/Graphics/Context.h"
#include "Platform/Media/AudioSession.h"
#include "Platform/Media/PictureInPicture.h"
#include "Platform/Media/PlayerLayer.h"
#include "Platform/UI/Button.h"
#include "Platform/UI/DeviceProfile.h"
#include "Platform/UI/StatusBar.h"
#include "Platform/UI/Window.h"
#include "Source/browse/OVRootController.h"
#include "Source/player/OVFooterPlayerContoller.h"
#include "Source/media/OVCodecUtil.h"
#include "Source/player/OVSubtitleView.h"
#include "Source/player/OVVideoOverlayButton.h"
#include "Source/ui-framework/OVStatusBarManager.h"

#include "Tests/Platform/Media/MediaTestSupport.h"
#include "Tests/Support/PixelProbe.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using namespace detail_screen_testing;

class PlayerPictureInPicture : public DetailScreenWithStatusBar {
protected:
    void TearDown() override
    {
        av::PictureInPictureController::scriptNextStartFailure(nullptr);
        if (auto player = OVPlaybackManager::instance()->player()) player->stop();
        screen.reset();
        rootController.reset();
        DetailScreenWithStatusBar::TearDown();
        av::AudioSession::resetForTesting();
        OVCodecUtil::resetForTesting();
    }
    // The device of the spec, with picture in picture or without, drawing through the platform's
    // player layer (a system newer than the GL renderer's), the parent in the window and the
    // screen made beside it.
    void makeDevice(const ScreenSpec& spec, bool pipSupported)
    {
        useDevice(spec, pipSupported);
        parent = std::make_shared<Parent>();
        showView(parent->view());
        screen = OVVideoDetailController::make(parent);
        pump(0);
    }
    void useDevice(const ScreenSpec& spec, bool pipSupported)
    {
        useScreen(spec);
        auto profile = ui::DeviceProfile::current();
        profile.pictureInPictureSupported = pipSupported;
        profile.systemVersion = "9.3";
        ui::DeviceProfile::setCurrent(profile);
        OVCodecUtil::resetForTesting();
        ASSERT_TRUE(OVCodecUtil::shouldUseLegacyRenderer());
    }
    // A tablet as the program makes it: the root navigation in the window (with the footer slot)
    // and the player screen made by it.
    void playerUnderTheRoot()
    {
        useDevice(ScreenSpec::tabletLandscape(), true);
        rootController = OVRootController::create();
        makeUnderRoot(rootController);
    }
    // The same with Clip A playing.
    void playingUnderTheRoot()
    {
        playerUnderTheRoot();
        play();
        ASSERT_TRUE(screen->footerPlayerController());
    }
    // Clip A playing in the open screen; its picture-in-picture controller made.
    void playing(const ScreenSpec& spec)
    {
        makeDevice(spec, true);
        play();
    }
    void play()
    {
        auto a = video("v-a", "Clip A", "Movies/Clip A.mp4");
        openPlaying(a, folder({a}));
        ASSERT_TRUE(pumpUntil([&] { return screen->pipController() != nullptr; }, 5));
        frames(0.6);
        ASSERT_FALSE(screen->transitionInProgress());
    }
    void externalPlayback(bool on)
    {
        if (on) {
            av::Route airplay{"tv", "Living Room", av::kAudioSessionPortAirPlay};
            av::AudioSession::shared()->addRoute(airplay);
            ASSERT_TRUE(av::RouteController().pick(airplay));
        } else {
            ASSERT_TRUE(av::RouteController().pick(av::AudioSession::shared()->availableRoutes().front()));
        }
        ASSERT_TRUE(waitReal([&] { return facade()->externalPlaybackActive() == on; }));
        pump(0);
    }
    // The overlay's picture-in-picture button (tablets); phones have none, and ask the same.
    void pictureInPictureButton()
    {
        auto overlay = screen->overlayController();
        if (auto button = overlay->pipButton())
            button->sendActionsForControlEvents(ui::Control::TouchUpInside);
        else
            screen->videoOverlayStartPictureInPicture(*overlay);
    }
    // Clip A playing on a tablet goes into picture in picture: whether the screen left the window
    // within 2 s.
    bool floatingOnATablet()
    {
        playing(ScreenSpec::tabletLandscape());
        pictureInPictureButton();
        return pumpUntil([&] { return !screen->view()->superview(); }, 2);
    }
    bool inWindow() const { return screen->view()->window() != nullptr; }
    bool parentInWindow() const
    {
        auto p = screen->parent();
        return p && p->view()->window() != nullptr;
    }
    void tap(const ui::View& v)
    {
        input().tap(centreInWindow(v));
    }
    std::shared_ptr<OVRootController> rootController;
    static size_t count(const testing_support::ConsoleCapture& console, const std::string& line)
    {
        const auto lines = console.lines();
        return size_t(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(line) != std::string::npos; }));
    }
    // The floating picture's top band holds its restore and close controls over the video.
    static constexpr double kControlsBand = 44;
    using Pixels = std::vector<testing_support::Pixel>;
    // The window's pixels in a rectangle (points; the tablet's scale is 1), row by row.
    Pixels pixelsOf(const gfx::Rect& r)
    {
        auto shown = render();
        Pixels out;
        for (int y = int(r.origin.y); y < int(r.origin.y + r.size.height); ++y)
            for (int x = int(r.origin.x); x < int(r.origin.x + r.size.width); ++x)
                out.push_back(testing_support::pixelAt(*shown, x, y));
        return out;
    }
    static size_t changedPixels(const Pixels& a, const Pixels& b)
    {
        size_t n = 0;
        for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
            if (std::abs(a[i].r - b[i].r) + std::abs(a[i].g - b[i].g) + std::abs(a[i].b - b[i].b) > 60) ++n;
        return n;
    }
    // Mean difference per colour channel between what the window shows in `probe` and the ffmpeg
    // tool's picture of Clip A at the player's time, scaled to `clip` (where the whole picture
    // lies in the window; `probe` lies inside it).
    double differenceFromTheClip(const gfx::Rect& clip, const gfx::Rect& probe)
    {
        const int w = int(clip.size.width), h = int(clip.size.height);
        const double at = facade()->currentTime();
        const std::string out = ::testing::TempDir() + "/pip-reference-" + std::to_string(::getpid()) + ".rgb";
        const std::string command = "ffmpeg -nostdin -v error -y -ss " + std::to_string(at) + " -i '" +
                                    media_test::mediaFile("Movies/Clip A.mp4") + "' -frames:v 1 -vf scale=" +
                                    std::to_string(w) + ":" + std::to_string(h) + " -pix_fmt rgb24 -f rawvideo '" + out + "'";
        if (std::system(command.c_str()) != 0) return 1e9;
        std::ifstream in(out, std::ios::binary);
        const std::string rgb((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::remove(out.c_str());
        if (rgb.size() != size_t(w) * size_t(h) * 3) return 1e9;
        auto shown = render();
        double sum = 0;
        size_t count = 0;
        for (int y = int(probe.origin.y); y < int(probe.origin.y + probe.size.height); ++y)
            for (int x = int(probe.origin.x); x < int(probe.origin.x + probe.size.width); ++x) {
                const int cx = x - int(clip.origin.x), cy = y - int(clip.origin.y);
                if (cx < 0 || cy < 0 || cx >= w || cy >= h) continue;
                const auto* ref = reinterpret_cast<const unsigned char*>(rgb.data()) + (size_t(cy) * size_t(w) + size_t(cx)) * 3;
                const auto p = testing_support::pixelAt(*shown, x, y);
                sum += std::abs(p.r - ref[0]) + std::abs(p.g - ref[1]) + std::abs(p.b - ref[2]);
                count += 3;
            }
        return count ? sum / double(count) : 1e9;
    }
    // The floating picture's video, its controls' band and rounded corners left out.
    static gfx::Rect floatingProbe(const gfx::Rect& f)
    {
        return {f.origin.x + 8, f.origin.y + kControlsBand, f.size.width - 16, f.size.height - kControlsBand - 8};
    }
    static constexpr double kSameClip = 15;

    // A tablet under the root navigation, picture in picture on, drawing through the output named:
    // "layer", the platform's player layer (a newer system), or "gl", the GL output (the profile's own).
    void tabletUnderTheRootDrawingThrough(const std::string& output)
    {
        useScreen(ScreenSpec::tabletLandscape());
        auto profile = ui::DeviceProfile::current();
        profile.pictureInPictureSupported = true;
        profile.systemVersion = output == "gl" ? "8.4" : "9.3";
        ui::DeviceProfile::setCurrent(profile);
        OVCodecUtil::resetForTesting();
        ASSERT_EQ(OVCodecUtil::shouldUseLegacyRenderer(), output != "gl");
        rootController = OVRootController::create();
        makeUnderRoot(rootController);
    }
    // The item opened and playing, then sent into the floating picture: the screen out of the window,
    // the footer in.
    void floatWhilePlaying(const std::string& output, const std::shared_ptr<Orvane_OVItem>& item,
                           const std::shared_ptr<OVItemHolder>& holder)
    {
        openPlaying(item, holder);
        // The layer output hands the screen its player layer, and the controller made on it, first.
        if (output == "layer") ASSERT_TRUE(pumpUntil([&] { return screen->pipController() != nullptr; }, 5));
        frames(0.6);
        pictureInPictureButton();
        ASSERT_TRUE(pumpUntil([&] {
            return screen->pipController() && screen->pipController()->isPictureInPictureActive() && !inWindow();
        }, 2));
        frames(0.4);
        auto floating = screen->pipController()->floatingView();
        ASSERT_TRUE(floating && floating->window());
        ASSERT_TRUE(rootController->footerController());
    }
    // The screen plays in the window, full size, and no picture floats: the video moves.
    void expectPlayingInTheFullPlayerAlone()
    {
        EXPECT_TRUE(inWindow());
        EXPECT_FALSE(parentInWindow());
        EXPECT_FALSE(screen->overlayController()->miniPlayer());
        EXPECT_FALSE(screen->pipController() && screen->pipController()->isPictureInPictureActive())
            << "picture in picture goes on";
        for (const auto& v : window()->subviews())
            EXPECT_FALSE(std::dynamic_pointer_cast<av::PictureInPictureView>(v)) << "a floating picture in the window";
        EXPECT_FALSE(rootController->footerController()) << "the footer stays";
        const gfx::Rect video = frameInWindow(*screen->videoView());
        const gfx::Rect middle{video.origin.x + video.size.width * 0.2, video.origin.y + video.size.height * 0.3,
                               video.size.width * 0.6, video.size.height * 0.4};
        const auto before = pixelsOf(middle);
        EXPECT_TRUE(pumpUntil([&] { return changedPixels(before, pixelsOf(middle)) > 200; }, 5))
            << "the picture stands still";
        EXPECT_FALSE(facade()->paused());
    }
    // Once the round has ended: nothing plays, the browsing screens take a tap, and `next` opened
    // then plays in the full player.
    template <typename Item>
    void expectTheBrowsingScreensThenTheNextFileInTheFullPlayer(ui::Button& browseButton, const int& browseTaps,
                                                                const Item& next)
    {
        EXPECT_FALSE(facade()->currentItem());
        const int before = browseTaps;
        tap(browseButton);
        EXPECT_EQ(browseTaps, before + 1) << "the browsing screens take no touches";

        openPlaying(next, folder({next}));
        ASSERT_TRUE(pumpUntil([&] { return screen->currentState() == OVViewController::StateVisible; }, 2));
        frames(0.6);
        expectPlayingInTheFullPlayerAlone();
    }
    // Frames of the manual clock (the player's time goes with it), each with a little real time for
    // the media's threads, until the condition holds; whether it held within `limit` seconds of play.
    bool playUntil(const std::function<bool()>& condition, double limit)
    {
        for (double played = 0; !condition(); played += kFrame) {
            if (played >= limit) return false;
            pump(kFrame);
            waitReal(condition, 0.01);
        }
        return true;
    }
    static constexpr double kFrame = 1.0 / 60;

    double shownAlpha() const
    {
        auto shown = screen->view()->layer()->presentation();
        return shown ? shown->opacity() : screen->view()->alpha();
    }
    gfx::Rect shownFrame() const
    {
        auto shown = screen->view()->layer()->presentation();
        return shown ? shown->frame() : screen->view()->frame();
    }
};

// --- the controller -----------------------------------------------------------------------------------------

TEST_F(PlayerPictureInPicture, EachPlayerLayerGetsItsOwnControllerWhereTheDeviceHasPictureInPicture)
{
    for (const bool supported : {true, false}) {
        SCOPED_TRACE(supported ? "supported" : "not supported");
        makeDevice(ScreenSpec::tabletLandscape(), supported);
        auto a = video("v-a", "Clip A", "Movies/Clip A.mp4");
        openPlaying(a, folder({a}));
        if (!supported) {
            frames(0.5);
            EXPECT_FALSE(screen->pipController());
            // The button asks for nothing then.
            pictureInPictureButton();
            frames(0.6);
            EXPECT_TRUE(inWindow());
            EXPECT_FALSE(screen->overlayController()->miniPlayer());
            screen.reset();
            continue;
        }
        ASSERT_TRUE(pumpUntil([&] { return screen->pipController() != nullptr; }, 5));
        auto first = screen->pipController();
        // Made on the layer the video view's renderer shows the player with.
        ASSERT_TRUE(first->playerLayer());
        EXPECT_EQ(first->playerLayer()->player(), facade()->currentPlayer());
        // A new layer: a new controller on it, the screen its delegate (it is in the window: no restore).
        auto layer = av::PlayerLayer::withPlayer(facade()->currentPlayer());
        screen->videoView()->playerLayerIsAvailable(layer);
        ASSERT_NE(screen->pipController(), first);
        EXPECT_EQ(screen->pipController()->playerLayer(), layer);
        EXPECT_TRUE(inWindow());
        EXPECT_FALSE(screen->transitionInProgress());
        screen.reset();
    }
}

TEST_F(PlayerPictureInPicture, ALocalFilesSettingsButtonSitsBesideThePictureInPictureButton)
{
    // The file is on the device: no download buttons, so the settings buttons take their place,
    // left of the picture-in-picture buttons (on the play screen and in the controls).
    makeDevice(ScreenSpec::tabletLandscape(), true);
    auto a = video("v-a", "Clip A", "Movies/Clip A.mp4");
    select(a, folder({a}), nullptr, false, false);
    ASSERT_TRUE(pumpUntil([&] { return screen->currentState() == OVViewController::StateVisible; }, 2));
    auto overlay = screen->overlayController();
    ASSERT_TRUE(overlay->initialPlayScreenShown());
    ASSERT_TRUE(overlay->initialDownloadButton()->isHidden());
    screen->view()->layoutIfNeeded();
    EXPECT_EQ(frameInWindow(*overlay->initialPiPButton()), (gfx::Rect{968, 712, 56, 56}));
    EXPECT_EQ(frameInWindow(*overlay->initialSettingsButton()), (gfx::Rect{912, 712, 56, 56}));
    keep("player-tablet-local-file-play-screen.png");
}

// The layer output makes a new player layer at every item change and for every new player. One that
// comes while the picture floats, or while it is on its way there (the button tapped as the item
// starts), goes to the controller in use: the picture floats on, from the new layer's player, and
// the screen stays out of the window; the layer it replaces has its pictures back.
TEST_F(PlayerPictureInPicture, ANewPlayerLayerWhileThePictureFloatsOrStartsToIsHandedToTheControllerInUse)
{
    for (const bool starting : {false, true}) {
        SCOPED_TRACE(starting ? "while starting" : "while floating");
        playing(ScreenSpec::tabletLandscape());
        auto pip = screen->pipController();
        auto old = pip->playerLayer();
        pictureInPictureButton();
        if (!starting) ASSERT_TRUE(pumpUntil([&] { return !screen->view()->superview(); }, 2));
        ASSERT_TRUE(pip->isPictureInPictureInUse());
        auto layer = av::PlayerLayer::withPlayer(facade()->currentPlayer());
        screen->videoView()->playerLayerIsAvailable(layer);
        EXPECT_EQ(screen->pipController(), pip) << "the controller in use stays";
        EXPECT_EQ(pip->playerLayer(), layer);
        ASSERT_TRUE(pumpUntil([&] { return pip->isPictureInPictureActive() && !screen->view()->superview(); }, 2));
        frames(0.5);
        EXPECT_FALSE(inWindow()) << "the screen stays out of the window";
        EXPECT_FALSE(screen->transitionInProgress());
        auto floating = pip->floatingView();
        ASSERT_TRUE(floating && floating->window()) << "the picture floats on";
        EXPECT_EQ(floating->playerLayer()->player(), facade()->currentPlayer());
        EXPECT_TRUE(layer->picturesShownElsewhere());
        EXPECT_FALSE(layer->pictureIndicatorLayer()->isHidden());
        EXPECT_FALSE(old->picturesShownElsewhere()) << "the old layer has its pictures back";
        EXPECT_TRUE(old->pictureIndicatorLayer()->isHidden());
        // Restore: the new layer takes the pictures again.
        tap(*floating->restoreButton());
        ASSERT_TRUE(pumpUntil([&] { return !pip->isPictureInPictureActive() && !screen->transitionInProgress(); }, 2));
        EXPECT_TRUE(inWindow());
        EXPECT_FALSE(layer->picturesShownElsewhere());
        EXPECT_TRUE(layer->pictureIndicatorLayer()->isHidden());
        if (auto player = facade()) player->stop();
        screen.reset();
    }
}

// --- starting ---------------------------------------------------------------------------------------------

TEST_F(PlayerPictureInPicture, AStartFadesTheScreenOutAfterADelayAndTheOverlayTakesItsMiniPlayerState)
{
    playing(ScreenSpec::tabletLandscape());
    testing_support::ConsoleCapture console;
    auto overlay = screen->overlayController();
    auto second = screen->nextController();
    ASSERT_TRUE(second && second->view()->superview());
    // A finger on the overlay's picture-in-picture button. (The file is local: no download
    // button, and the settings button beside the picture-in-picture one, not over it.)
    ASSERT_TRUE(overlay->controlsVisible());
    ASSERT_TRUE(overlay->downloadButton()->isHidden());
    const gfx::Rect button = frameInWindow(*overlay->pipButton());
    EXPECT_EQ(button, (gfx::Rect{968, 712, 56, 56}));
    EXPECT_EQ(frameInWindow(*overlay->settingsButton()), (gfx::Rect{912, 712, 56, 56}));
    input().tap({button.origin.x + button.size.width / 2, button.origin.y + button.size.height / 2});
    // Will start, at once: the picture (with its subtitles) goes into the floating window, the
    // overlay shows the bar as in the mini player, and the browsing screens come back below.
    EXPECT_TRUE(console.contains("Will start"));
    EXPECT_TRUE(overlay->miniPlayer());
    EXPECT_EQ(OVStatusBarManager::instance()->currentPreference(), OVVideoOverlayController::StatusBarVisible);
    EXPECT_TRUE(screen->videoView()->subtitleView()->isHidden());
    EXPECT_TRUE(parentInWindow());
    EXPECT_FALSE(screen->transitionInProgress());
    frames(0.1);
    EXPECT_NEAR(shownAlpha(), 1, 1e-6);
    EXPECT_FALSE(screen->transitionInProgress());
    // After 0.15 s the screen fades out over 0.3 s.
    frames(0.1);
    EXPECT_TRUE(screen->transitionInProgress());
    frames(0.1);  // 0.3 s: half way, and the platform has started
    EXPECT_GT(shownAlpha(), 0.2);
    EXPECT_LT(shownAlpha(), 0.8);
    keep("player-tablet-pip-fading.png");
    EXPECT_TRUE(console.contains("Did start"));
    EXPECT_EQ(screen->pipFailCount(), 0);
    // The fade over: the screen and its second screen leave the window, the root view opaque again
    // for the way back.
    frames(0.25);
    EXPECT_FALSE(screen->transitionInProgress());
    EXPECT_TRUE(console.contains("Finished 1"));
    EXPECT_FALSE(screen->view()->superview());
    EXPECT_FALSE(second->view()->superview());
    EXPECT_EQ(screen->view()->alpha(), 1);
    EXPECT_TRUE(parentInWindow());
    EXPECT_TRUE(screen->pipController()->isPictureInPictureActive());
    EXPECT_FALSE(facade()->paused());
    // The screen is still open (visible), only out of the window; it reports no mini player.
    EXPECT_EQ(screen->currentState(), OVViewController::StateVisible);
    EXPECT_EQ(screen->currentMiniPlayerFrame(), gfx::Rect{});
}

TEST_F(PlayerPictureInPicture, AFailedStartPutsTheScreenBackAndIsRetriedFourTimes)
{
    playing(ScreenSpec::tabletLandscape());
    testing_support::ConsoleCapture console;
    auto overlay = screen->overlayController();
    auto failure = fnd::Error::make(av::PictureInPictureController::kErrorDomain, 7, "No window today");
    av::PictureInPictureController::scriptNextStartFailure(failure);
    pictureInPictureButton();
    // Every start fails: each failure is scripted for the next start, as it is taken.
    for (int64_t n = 1; n <= 5; ++n) {
        SCOPED_TRACE(::testing::Message() << "failure " << n);
        ASSERT_TRUE(pumpUntil([&] { return screen->pipFailCount() == n; }, 2));
        EXPECT_EQ(count(console, "Failed with error No window today"), size_t(n));
        // Back as the full player at once: the screen in the window, the browsing screens out,
        // the overlay out of its mini-player state.
        EXPECT_TRUE(inWindow());
        EXPECT_FALSE(parentInWindow());
        EXPECT_FALSE(overlay->miniPlayer());
        EXPECT_FALSE(screen->videoView()->subtitleView()->isHidden());
        EXPECT_EQ(screen->view()->alpha(), 1);
        if (n < 5) av::PictureInPictureController::scriptNextStartFailure(failure);
        // The retry comes 0.2 s later, not before.
        frames(0.15);
        EXPECT_EQ(count(console, "Will start"), size_t(n));
    }
    // After the fifth failure nothing more is tried; the full player stays, whole and opaque (the
    // fade begun before the failure leaves it in the window).
    frames(1.5);
    EXPECT_EQ(count(console, "Will start"), 5u);
    EXPECT_EQ(screen->pipFailCount(), 5);
    EXPECT_FALSE(screen->transitionInProgress());
    EXPECT_TRUE(inWindow());
    EXPECT_FALSE(parentInWindow());
    EXPECT_NEAR(shownAlpha(), 1, 1e-6);
    EXPECT_EQ(OVStatusBarManager::instance()->currentPreference(), overlay->statusBarPreference());

    // The next tap starts afresh and succeeds: the count goes back to 0.
    pictureInPictureButton();
    ASSERT_TRUE(pumpUntil([&] { return screen->pipController()->isPictureInPictureActive(); }, 2));
    EXPECT_EQ(screen->pipFailCount(), 0);
    ASSERT_TRUE(pumpUntil([&] { return !screen->view()->superview(); }, 2));
}

// --- stopping ---------------------------------------------------------------------------------------------

TEST_F(PlayerPictureInPicture, ClosingTheFloatingPictureStopsPlaybackAndClosesTheScreen)
{
    ASSERT_TRUE(floatingOnATablet());
    auto overlay = screen->overlayController();
    ASSERT_TRUE(overlay->miniPlayer());
    // The user closes the floating picture with its close control.
    auto floating = screen->pipController()->floatingView();
    ASSERT_TRUE(floating && floating->window());
    tap(*floating->closeButton());
    EXPECT_FALSE(floating->window()) << "the floating picture goes at once";
    EXPECT_FALSE(overlay->miniPlayer());
    EXPECT_FALSE(screen->videoView()->subtitleView()->isHidden());
    EXPECT_EQ(screen->currentState(), OVViewController::StateDisappearing);
    ASSERT_TRUE(pumpUntil([&] { return screen->currentState() == OVViewController::StateHidden; }, 2));
    EXPECT_FALSE(facade()->currentItem());
    EXPECT_FALSE(screen->currentItem());
    EXPECT_FALSE(inWindow());
    EXPECT_TRUE(parentInWindow());
    frames(0.5);
    EXPECT_FALSE(screen->pipController()->isPictureInPictureActive());
}

// Nothing of the playback outlives the close: the floating picture's layer follows no player and
// the played item (its engine and its threads) is let go.
TEST_F(PlayerPictureInPicture, ClosingTheFloatingPictureLeavesNothingOfThePlaybackBehind)
{
    ASSERT_TRUE(floatingOnATablet());
    std::weak_ptr<av::PlayerItem> item = facade()->currentPlayer()->currentItem();
    ASSERT_FALSE(item.expired());
    auto floating = screen->pipController()->floatingView();
    ASSERT_TRUE(floating);
    std::weak_ptr<av::PlayerLayer> floatingLayer = floating->playerLayer();
    tap(*floating->closeButton());
    ASSERT_TRUE(pumpUntil([&] { return screen->currentState() == OVViewController::StateHidden; }, 2));
    floating.reset();
    frames(0.5);
    EXPECT_FALSE(screen->pipController()->floatingView());
    if (auto layer = floatingLayer.lock()) EXPECT_FALSE(layer->player()) << "the floating layer follows no player";
    EXPECT_TRUE(waitReal([&] { return item.expired(); }, 5)) << "the played item is held after the close";
}

TEST_F(PlayerPictureInPicture, AskingForThePlayerBackFadesTheScreenInAndPlaybackGoesOn)
{
    ASSERT_TRUE(floatingOnATablet());
    auto overlay = screen->overlayController();
    auto second = screen->nextController();
    // The floating picture's restore control.
    auto floating = screen->pipController()->floatingView();
    ASSERT_TRUE(floating && floating->window());
    tap(*floating->restoreButton());
    // Back in the window over the browsing screens, filling it, transparent, fading in over 0.3 s;
    // the second screen just off to the right.
    ASSERT_TRUE(inWindow());
    EXPECT_EQ(screen->view()->frame(), screen->parent()->view()->superview()->bounds());
    EXPECT_EQ(second->view()->superview(), screen->view()->superview());
    EXPECT_EQ(second->view()->frame().origin.x, screen->view()->frame().size.width);
    EXPECT_TRUE(parentInWindow());
    EXPECT_TRUE(screen->transitionInProgress());
    frames(0.15);
    EXPECT_GT(shownAlpha(), 0.2);
    EXPECT_LT(shownAlpha(), 0.8);
    keep("player-tablet-pip-restoring.png");
    frames(0.25);
    EXPECT_FALSE(screen->transitionInProgress());
    EXPECT_NEAR(shownAlpha(), 1, 1e-6);
    EXPECT_FALSE(parentInWindow());
    // The platform stops picture in picture afterwards: the screen stays, playing, the overlay
    // back from its mini-player state.
    ASSERT_TRUE(pumpUntil([&] { return !screen->pipController()->isPictureInPictureActive(); }, 2));
    frames(0.2);
    EXPECT_FALSE(overlay->miniPlayer());
    EXPECT_EQ(screen->currentState(), OVViewController::StateVisible);
    EXPECT_TRUE(inWindow());
    EXPECT_TRUE(facade()->currentItem());
    EXPECT_FALSE(facade()->paused());

    // The screen answers the platform's restore request with NO (it restores with its own fade).
    std::optional<bool> answer;
    screen->pictureInPictureControllerRestoreUserInterface(*screen->pipController(), [&](bool restored) { answer = restored; });
    EXPECT_EQ(answer, std::optional<bool>(false));
    frames(0.4);
}

TEST_F(PlayerPictureInPicture, TheVideoFloatsInAViewOfItsOwnThatMovesAndRestoresThePlayer)
{
    ASSERT_TRUE(floatingOnATablet());
    auto pip = screen->pipController();
    auto floating = pip->floatingView();
    ASSERT_TRUE(floating);
    EXPECT_EQ(floating->superview().get(), static_cast<ui::View*>(window().get())) << "over everything else in the window";
    // In the top right corner, 320 pt wide and as high as the 16:9 picture.
    EXPECT_EQ(frameInWindow(*floating), (gfx::Rect{1024 - 320 - 16, 36, 320, 180}));

    // The video plays on in it: a layer of its own on the same player, while the player's own
    // layer shows the picture indicator.
    frames(0.2);
    EXPECT_EQ(floating->playerLayer()->player(), facade()->currentPlayer());
    frames(0.1);
    const gfx::Rect f = frameInWindow(*floating);
    EXPECT_FALSE(pip->playerLayer()->pictureIndicatorLayer()->isHidden());
    keep("player-tablet-pip-floating.png");

    // What it shows is the clip as it plays: the ffmpeg tool's picture of Clip A at the player's
    // time, and a later picture differs from an earlier one.
    const gfx::Rect picture = floatingProbe(f);
    ASSERT_TRUE(pumpUntil([&] { return differenceFromTheClip(f, picture) < kSameClip; }, 5))
        << "mean difference from the clip's picture: " << differenceFromTheClip(f, picture);
    const auto before = pixelsOf(picture);
    ASSERT_TRUE(pumpUntil([&] { return changedPixels(before, pixelsOf(picture)) > 200; }, 5)) << "the picture stands still";
    EXPECT_TRUE(pumpUntil([&] { return differenceFromTheClip(f, picture) < kSameClip; }, 5))
        << "mean difference from the clip's picture: " << differenceFromTheClip(f, picture);

    // A drag anywhere but on its controls moves it; it stays inside the window.
    const gfx::Point grip{f.origin.x + f.size.width / 2, f.origin.y + f.size.height - 20};
    input().drag({grip, {grip.x - 300, grip.y + 200}}, 0.5);
    frames(0.1);
    EXPECT_EQ(frameInWindow(*floating), (gfx::Rect{f.origin.x - 300, f.origin.y + 200, 320, 180}));
    input().drag({{grip.x - 300, grip.y + 200}, {grip.x - 300, grip.y + 900}}, 0.5);
    frames(0.1);
    EXPECT_EQ(frameInWindow(*floating).origin.y, 768 - 180) << "held at the window's bottom edge";
    EXPECT_TRUE(pip->isPictureInPictureActive());
    keep("player-tablet-pip-floating-moved.png");
    // The picture moved with it and plays on there.
    const gfx::Rect moved = frameInWindow(*floating);
    EXPECT_TRUE(pumpUntil([&] { return differenceFromTheClip(moved, floatingProbe(moved)) < kSameClip; }, 5))
        << "mean difference from the clip's picture: " << differenceFromTheClip(moved, floatingProbe(moved));

    // Its restore control brings the player back and the floating picture goes.
    tap(*floating->restoreButton());
    EXPECT_FALSE(floating->window());
    EXPECT_TRUE(inWindow());
    ASSERT_TRUE(pumpUntil([&] { return !pip->isPictureInPictureActive() && !screen->transitionInProgress(); }, 2));
    EXPECT_FALSE(pip->floatingView());
    EXPECT_EQ(screen->currentState(), OVViewController::StateVisible);
    EXPECT_FALSE(parentInWindow());
    EXPECT_TRUE(facade()->currentItem());
    EXPECT_FALSE(facade()->paused());

    // The player's own picture plays on: the 16:9 clip fitted into the video view, looked at away
    // from the controls over it.
    keep("player-tablet-pip-restored.png");
    const gfx::Rect v = frameInWindow(*screen->videoView());
    const double h = v.size.width * 9 / 16;
    const gfx::Rect clip{v.origin.x, v.origin.y + (v.size.height - h) / 2, v.size.width, h};
    const gfx::Rect middle{clip.origin.x + clip.size.width * 0.2, clip.origin.y + clip.size.height * 0.3,
                           clip.size.width * 0.7, clip.size.height * 0.55};
    EXPECT_TRUE(pumpUntil([&] { return differenceFromTheClip(clip, middle) < kSameClip; }, 5))
        << "mean difference from the clip's picture: " << differenceFromTheClip(clip, middle);
    const auto restored = pixelsOf(middle);
    EXPECT_TRUE(pumpUntil([&] { return changedPixels(restored, pixelsOf(middle)) > 200; }, 5)) << "the picture stands still";
}

// The device profile's flag alone turns picture in picture on: on a system that draws through the GL
// output (no player layer of the platform's in the window) the button shows, and a tap floats the
// playing clip all the same; the restore brings back the player's own picture, and the picture
// in picture made for it goes when it ends.
TEST_F(PlayerPictureInPicture, WithTheGLOutputTheProfilesFlagAloneFloatsThePicture)
{
    useScreen(ScreenSpec::tabletLandscape());
    auto profile = ui::DeviceProfile::current();
    profile.pictureInPictureSupported = true;
    profile.systemVersion = "8.4";
    ui::DeviceProfile::setCurrent(profile);
    OVCodecUtil::resetForTesting();
    ASSERT_FALSE(OVCodecUtil::shouldUseLegacyRenderer()) << "the GL output";
    parent = std::make_shared<Parent>();
    showView(parent->view());
    screen = OVVideoDetailController::make(parent);
    pump(0);
    auto a = video("v-a", "Clip A", "Movies/Clip A.mp4");
    openPlaying(a, folder({a}));
    frames(0.6);
    EXPECT_FALSE(screen->pipController()) << "no player layer came from the GL output";
    auto overlay = screen->overlayController();
    ASSERT_TRUE(overlay->pipButton());
    screen->view()->layoutIfNeeded();
    EXPECT_GT(overlay->pipButton()->frame().size.width, 0) << "the button shows";

    pictureInPictureButton();
    ASSERT_TRUE(pumpUntil([&] { return screen->pipController() && screen->pipController()->isPictureInPictureActive(); }, 2));
    ASSERT_TRUE(pumpUntil([&] { return !screen->view()->superview(); }, 2));
    auto pip = screen->pipController();
    auto floating = pip->floatingView();
    ASSERT_TRUE(floating);
    EXPECT_EQ(floating->playerLayer()->player(), facade()->currentPlayer());
    frames(0.3);
    const gfx::Rect f = frameInWindow(*floating);
    keep("player-tablet-gl-pip-floating.png");
    const gfx::Rect picture = floatingProbe(f);
    ASSERT_TRUE(pumpUntil([&] { return differenceFromTheClip(f, picture) < kSameClip; }, 5))
        << "mean difference from the clip's picture: " << differenceFromTheClip(f, picture);
    const auto before = pixelsOf(picture);
    ASSERT_TRUE(pumpUntil([&] { return changedPixels(before, pixelsOf(picture)) > 200; }, 5)) << "the picture stands still";

    // Restored: the player's own (GL) picture plays on, and the picture in picture is gone with its layer.
    tap(*floating->restoreButton());
    ASSERT_TRUE(pumpUntil([&] { return !pip->isPictureInPictureActive() && !screen->transitionInProgress(); }, 2));
    EXPECT_FALSE(screen->pipController());
    EXPECT_FALSE(pip->playerLayer()->player()) << "the layer made for it follows the player no longer";
    EXPECT_TRUE(inWindow());
    EXPECT_FALSE(facade()->paused());
    const gfx::Rect v = frameInWindow(*screen->videoView());
    const double h = v.size.width * 9 / 16;
    const gfx::Rect clip{v.origin.x, v.origin.y + (v.size.height - h) / 2, v.size.width, h};
    const gfx::Rect middle{clip.origin.x + clip.size.width * 0.2, clip.origin.y + clip.size.height * 0.3,
                           clip.size.width * 0.7, clip.size.height * 0.55};
    keep("player-tablet-gl-pip-restored.png");
    EXPECT_TRUE(pumpUntil([&] { return differenceFromTheClip(clip, middle) < kSameClip; }, 5))
        << "mean difference from the clip's picture: " << differenceFromTheClip(clip, middle);

    // A second time works as the first.
    pictureInPictureButton();
    ASSERT_TRUE(pumpUntil([&] { return screen->pipController() && screen->pipController()->isPictureInPictureActive(); }, 2));
    EXPECT_NE(screen->pipController(), pip);
}

// --- the end of the queue ------------------------------------------------------------------------------

// The only file of the folder plays to its end in the floating picture, through either video output
// (the platform's player layer on a newer system, the GL output on the profile's own): nothing plays
// any more and the screen closes, so the floating picture goes too (the platform ends it as its source
// has nothing to show: will-stop and did-stop run), with the footer; the browsing screens are left in
// the window and take touches, and the file opened next plays in the full player, not in a floating
// picture. Also when the floating picture's Restore is tapped as the screen closes: a closing screen
// is never put back over the browsing screens.
TEST_F(PlayerPictureInPicture, AtTheEndOfTheQueueTheFloatingPictureGoesAndTheFileOpenedNextPlays)
{
    struct Case {
        const char* output;
        bool restoreAsItCloses;
    };
    for (const Case& c : {Case{"layer", false}, Case{"gl", false}, Case{"layer", true}, Case{"gl", true}}) {
        SCOPED_TRACE(std::string(c.output) + (c.restoreAsItCloses ? ", Restore tapped as the screen closes" : ""));
        tabletUnderTheRootDrawingThrough(c.output);
        // A control of the browsing screens, and whether a finger reached it.
        auto browseButton = std::make_shared<ui::Button>(gfx::Rect{40, 300, 200, 120});
        int browseTaps = 0;
        browseButton->addAction([&](ui::Control&, const ui::Event*) { ++browseTaps; }, ui::Control::TouchUpInside);
        rootController->view()->addSubview(browseButton);

        auto a = video("v-a", "Clip A", "Movies/Clip A.mp4");
        testing_support::ConsoleCapture console;
        ASSERT_NO_FATAL_FAILURE(floatWhilePlaying(c.output, a, folder({a})));
        auto pip = screen->pipController();
        std::weak_ptr<av::PictureInPictureView> floating = pip->floatingView();

        // Near the end of the folder's only file: the queue runs out and the screen closes.
        bool sought = false;
        facade()->seekTo(9.2f, [&](bool) { sought = true; }, true);
        ASSERT_TRUE(playUntil([&] { return sought; }, 5));
        ASSERT_TRUE(playUntil([&] { return screen->currentState() != OVViewController::StateVisible; }, 10))
            << "the queue never ended";
        if (c.restoreAsItCloses) {
            auto f = floating.lock();
            ASSERT_TRUE(f && f->window());
            tap(*f->restoreButton());
        }
        ASSERT_TRUE(pumpUntil([&] { return screen->currentState() == OVViewController::StateHidden; }, 2));
        frames(0.6);
        keep(std::string("player-tablet-pip-round-ended-") + c.output + ".png");
        auto f = floating.lock();
        EXPECT_FALSE(f && f->window()) << "the floating picture stays, frozen on the last picture";
        EXPECT_FALSE(pip->isPictureInPictureActive());
        EXPECT_TRUE(console.contains("Will stop"));
        EXPECT_TRUE(console.contains("Did stop"));
        EXPECT_FALSE(screen->overlayController()->miniPlayer());
        EXPECT_FALSE(screen->transitionInProgress());
        EXPECT_FALSE(rootController->footerController());
        EXPECT_FALSE(inWindow()) << "a closed player over the browsing screens";
        EXPECT_TRUE(parentInWindow());
        expectTheBrowsingScreensThenTheNextFileInTheFullPlayer(*browseButton, browseTaps, a);
        keep(std::string("player-tablet-pip-round-ended-next-") + c.output + ".png");
        endScreen();
        rootController.reset();
    }
}

// Restore tapped as the round ends (the floating picture's or the footer's), through either output:
// whether the end comes in the same turn as the tap (before the picture's will-stop), between its
// will-stop and did-stop (the screen still fading back in), after its did-stop, or first (the screen
// closing when Restore is tapped), the screen ends closed, nothing floats, and the browsing screens
// are left in the window and take touches; the file opened next plays in the full player.
TEST_F(PlayerPictureInPicture, ARestoreAsTheRoundEndsLeavesTheBrowsingScreensWorking)
{
    enum class End { InTheSameTurn, AfterWillStop, AfterDidStop, BeforeTheRestore };
    const std::pair<End, const char*> ends[] = {{End::InTheSameTurn, "the end in the restore's turn"},
                                                {End::AfterWillStop, "the end between will-stop and did-stop"},
                                                {End::AfterDidStop, "the end after did-stop"},
                                                {End::BeforeTheRestore, "the end, then the restore"}};
    struct Restore {
        const char* output;
        bool footer;
    };
    for (const Restore r : {Restore{"layer", false}, Restore{"layer", true}, Restore{"gl", false}, Restore{"gl", true}}) {
        const char* output = r.output;
        const bool footer = r.footer;
        for (const auto& [end, name] : ends) {
            SCOPED_TRACE(std::string(output) + ", " + name + (footer ? ", the footer's Restore" : ", the floating Restore"));
            tabletUnderTheRootDrawingThrough(output);
            auto browseButton = std::make_shared<ui::Button>(gfx::Rect{40, 300, 200, 120});
            int browseTaps = 0;
            browseButton->addAction([&](ui::Control&, const ui::Event*) { ++browseTaps; }, ui::Control::TouchUpInside);
            rootController->view()->addSubview(browseButton);

            // Two clips, the second playing, sent into the floating picture.
            auto a = video("v-a", "Clip A", "Movies/Clip A.mp4");
            auto b = video("v-b", "Clip B", "Movies/Clip B.mkv");
            ASSERT_NO_FATAL_FAILURE(floatWhilePlaying(output, b, folder({a, b})));
            testing_support::ConsoleCapture console;
            auto floating = screen->pipController()->floatingView();
            ASSERT_TRUE(floating && floating->window());
            auto footerController = std::dynamic_pointer_cast<OVFooterPlayerContoller>(rootController->footerController());
            ASSERT_TRUE(footerController);
            std::shared_ptr<ui::Button> restore = footer ? std::shared_ptr<ui::Button>(footerController->restoreButton())
                                                         : floating->restoreButton();
            ASSERT_TRUE(restore->window());
            // The round runs out as the queue does when its last item has played.
            auto roundEnds = [] { facade()->stopAndNotifyDelegate(); };
            switch (end) {
            case End::InTheSameTurn:
                // Runs after the restore's own action, before anything queued for a later turn.
                restore->addAction([&](ui::Control&, const ui::Event*) { roundEnds(); }, ui::Control::TouchUpInside);
                tap(*restore);
                break;
            case End::AfterWillStop:
                tap(*restore);
                ASSERT_TRUE(pumpUntil([&] { return console.contains("Will stop"); }, 2));
                ASSERT_FALSE(console.contains("Did stop"));
                ASSERT_TRUE(screen->transitionInProgress()) << "the screen is no longer fading in";
                roundEnds();
                break;
            case End::AfterDidStop:
                tap(*restore);
                ASSERT_TRUE(pumpUntil([&] { return console.contains("Did stop") && !screen->transitionInProgress(); }, 2));
                roundEnds();
                break;
            case End::BeforeTheRestore:
                roundEnds();
                ASSERT_EQ(screen->currentState(), OVViewController::StateDisappearing);
                ASSERT_TRUE(restore->window());
                tap(*restore);
                break;
            }
            floating.reset();
            restore.reset();
            footerController.reset();
            ASSERT_TRUE(pumpUntil([&] { return screen->currentState() == OVViewController::StateHidden; }, 2));
            frames(0.8);
            keep(std::string("player-tablet-pip-restore-as-round-ends-") + output + (footer ? "-footer-" : "-") +
                 std::to_string(int(end)) + ".png");
            EXPECT_FALSE(inWindow()) << "a closed player over the browsing screens";
            EXPECT_TRUE(parentInWindow()) << "the browsing screens left the window";
            EXPECT_FALSE(screen->transitionInProgress());
            EXPECT_FALSE(screen->pipController() && screen->pipController()->isPictureInPictureActive());
            for (const auto& v : window()->subviews())
                EXPECT_FALSE(std::dynamic_pointer_cast<av::PictureInPictureView>(v)) << "a floating picture in the window";
            EXPECT_FALSE(rootController->footerController());
            expectTheBrowsingScreensThenTheNextFileInTheFullPlayer(*browseButton, browseTaps, a);
            endScreen();
            rootController.reset();
        }
    }
}

// Another file picked in the browsing screens while the picture floats: the old playback and its
// floating picture go, and the new file plays in the full player alone.
TEST_F(PlayerPictureInPicture, AnotherFileOpenedWhileThePictureFloatsPlaysInTheFullPlayerAlone)
{
    for (const char* output : {"layer", "gl"}) {
        SCOPED_TRACE(output);
        tabletUnderTheRootDrawingThrough(output);
        auto a = video("v-a", "Clip A", "Movies/Clip A.mp4");
        auto b = video("v-b", "Clip B", "Movies/Clip B.mkv");
        ASSERT_NO_FATAL_FAILURE(floatWhilePlaying(output, a, folder({a, b})));
        std::weak_ptr<av::PictureInPictureView> floating = screen->pipController()->floatingView();
        openPlaying(b, folder({a, b}));
        frames(0.6);
        auto f = floating.lock();
        EXPECT_FALSE(f && f->window()) << "the old playback's floating picture stays";
        EXPECT_EQ(screen->currentState(), OVViewController::StateVisible);
        expectPlayingInTheFullPlayerAlone();
        keep(std::string("player-tablet-pip-another-file-") + output + ".png");
        endScreen();
        rootController.reset();
    }
}

// The playback stops while the picture is on its way to float (the last file ending as the button is
// tapped): however the start and the close interleave, the screen ends closed, no picture floats, and
// the browsing screens are left in the window.
TEST_F(PlayerPictureInPicture, APlaybackThatStopsAsThePictureStartsToFloatLeavesTheBrowsingScreens)
{
    // Seconds from the button to the stop (less than none: the button tapped as the screen closes).
    for (const double after : {-0.1, 0.0, 0.1, 0.2}) {
        for (const char* output : {"layer", "gl"}) {
            SCOPED_TRACE(std::string(output) + ", stopped " + std::to_string(after) + " s after the button");
            tabletUnderTheRootDrawingThrough(output);
            auto a = video("v-a", "Clip A", "Movies/Clip A.mp4");
            openPlaying(a, folder({a}));
            if (std::string(output) == "layer") ASSERT_TRUE(pumpUntil([&] { return screen->pipController() != nullptr; }, 5));
            frames(0.6);
            if (after < 0) {
                facade()->stopAndNotifyDelegate();
                frames(-after);
                pictureInPictureButton();
            } else {
                pictureInPictureButton();
                frames(after);
                facade()->stopAndNotifyDelegate();
            }
            ASSERT_TRUE(pumpUntil([&] { return screen->currentState() == OVViewController::StateHidden; }, 2));
            frames(1.5);
            EXPECT_FALSE(inWindow()) << "a closed player over the browsing screens";
            EXPECT_TRUE(parentInWindow());
            EXPECT_FALSE(screen->transitionInProgress());
            EXPECT_FALSE(screen->pipController() && screen->pipController()->isPictureInPictureActive());
            for (const auto& v : window()->subviews())
                EXPECT_FALSE(std::dynamic_pointer_cast<av::PictureInPictureView>(v)) << "a floating picture in the window";
            EXPECT_FALSE(rootController->footerController());
            endScreen();
            rootController.reset();
        }
    }
}

// --- external playback ------------------------------------------------------------------------------------

TEST_F(PlayerPictureInPicture, DuringExternalPlaybackTheScreenSlidesOutAndBackWhenThePlaybackComesHome)
{
    for (const ScreenSpec& spec : {ScreenSpec::tabletLandscape(), ScreenSpec::phone()}) {
        SCOPED_TRACE(::testing::Message() << spec);
        playing(spec);
        externalPlayback(true);
        const gfx::Rect full = screen->view()->frame();
        pictureInPictureButton();
        // No picture in picture: the screen slides down out of the window over 0.4 s, the browsing
        // screens back below it.
        EXPECT_FALSE(screen->pipController()->isPictureInPictureActive());
        EXPECT_TRUE(parentInWindow());
        EXPECT_TRUE(screen->transitionInProgress());
        frames(0.1);
        const gfx::Rect sliding = shownFrame();
        EXPECT_GT(sliding.origin.y, 0);
        EXPECT_LT(sliding.origin.y, full.size.height);
        if (spec.idiom == ui::Idiom::Tablet) keep("player-tablet-minimising.png");
        frames(0.4);
        EXPECT_FALSE(screen->view()->superview());
        EXPECT_FALSE(screen->nextController()->view()->superview());
        // Its frame is back for the way in.
        EXPECT_EQ(screen->view()->frame(), full);
        // Nothing is left running: the screen can be opened again (on a phone too, where no footer
        // comes to end the change).
        EXPECT_FALSE(screen->transitionInProgress());
        EXPECT_EQ(screen->currentState(), OVViewController::StateVisible);

        // The video comes back from the external route: the screen slides up over 0.45 s. The
        // hidden second screen, out of the window too and watching the same player, has never
        // been opened and stays as it is.
        auto second = screen->nextController();
        externalPlayback(false);
        ASSERT_TRUE(inWindow());
        EXPECT_TRUE(screen->transitionInProgress());
        EXPECT_FALSE(second->transitionInProgress());
        EXPECT_EQ(second->currentState(), OVViewController::StateHidden);
        frames(0.15);
        const gfx::Rect rising = shownFrame();
        EXPECT_GT(rising.origin.y, 0);
        EXPECT_LT(rising.origin.y, full.size.height);
        EXPECT_TRUE(parentInWindow());
        frames(0.4);
        EXPECT_FALSE(screen->transitionInProgress());
        EXPECT_EQ(screen->view()->frame(), full);
        EXPECT_EQ(shownFrame(), full);
        EXPECT_FALSE(parentInWindow());
        EXPECT_EQ(second->view()->frame(), (gfx::Rect{full.size.width, 0, full.size.width, full.size.height}));
        EXPECT_TRUE(second->view()->isHidden());
        EXPECT_TRUE(facade()->currentItem());
        av::AudioSession::resetForTesting();
        screen.reset();
    }
}

TEST_F(PlayerPictureInPicture, APhoneMinimisedScreenOpensAgainWhenItsItemIsChosen)
{
    playing(ScreenSpec::phone());
    externalPlayback(true);
    pictureInPictureButton();
    ASSERT_TRUE(pumpUntil([&] { return !screen->view()->superview(); }, 2));
    // The user picks the file again in the browsing screens: the screen opens (it is not held
    // back by a change that never ended).
    screen->showFromView(nullptr, true, false);
    ASSERT_TRUE(pumpUntil([&] { return inWindow() && !parentInWindow(); }, 2));
    EXPECT_EQ(screen->currentState(), OVViewController::StateVisible);
}

// --- the footer (tablets) ---------------------------------------------------------------------------------

TEST_F(PlayerPictureInPicture, OnATabletTheFooterComesWithPictureInPictureAndItsRestoreBringsThePlayerBack)
{
    playingUnderTheRoot();
    auto footer = screen->footerPlayerController();
    EXPECT_FALSE(rootController->footerController());
    pictureInPictureButton();
    // At did-start the footer slides in.
    ASSERT_TRUE(pumpUntil([&] { return screen->pipController()->isPictureInPictureActive(); }, 1));
    EXPECT_EQ(rootController->footerController(), footer);
    ASSERT_TRUE(pumpUntil([&] { return !screen->view()->superview(); }, 1));
    frames(0.4);
    const gfx::Rect strip = frameInWindow(*footer->view());
    EXPECT_EQ(strip.origin.y + strip.size.height, 768);
    EXPECT_GT(strip.size.height, 0);
    EXPECT_EQ(footer->currentState(), OVViewController::StateVisible);
    keep("player-tablet-pip-footer.png");

    // The footer's restore button: the player fades back in, playback goes on, and the footer
    // leaves when picture in picture has stopped.
    tap(*footer->restoreButton());
    EXPECT_TRUE(inWindow());
    EXPECT_TRUE(screen->transitionInProgress());
    ASSERT_TRUE(pumpUntil([&] { return !screen->pipController()->isPictureInPictureActive(); }, 1));
    frames(0.4);
    EXPECT_FALSE(rootController->footerController());
    EXPECT_TRUE(inWindow());
    EXPECT_FALSE(parentInWindow());
    EXPECT_FALSE(screen->transitionInProgress());
    EXPECT_EQ(screen->currentState(), OVViewController::StateVisible);
    EXPECT_FALSE(screen->overlayController()->miniPlayer());
    ASSERT_TRUE(facade()->currentItem());
    EXPECT_FALSE(facade()->paused());

    // Again into picture in picture; this time the file is picked again in the browsing screens.
    pictureInPictureButton();
    ASSERT_TRUE(pumpUntil([&] { return !screen->view()->superview() && rootController->footerController(); }, 1));
    frames(0.4);
    screen->showFromView(nullptr, true, false);
    ASSERT_TRUE(pumpUntil([&] { return !screen->pipController()->isPictureInPictureActive(); }, 1));
    frames(0.4);
    EXPECT_TRUE(inWindow());
    EXPECT_FALSE(parentInWindow());
    EXPECT_FALSE(rootController->footerController());
    EXPECT_EQ(screen->currentState(), OVViewController::StateVisible);
    EXPECT_TRUE(facade()->currentItem());
}

TEST_F(PlayerPictureInPicture, AfterASwipeToTheNextItemTheFootersRestoreBringsTheNewScreenBack)
{
    playerUnderTheRoot();
    auto a = video("v-a", "Clip A", "Movies/Clip A.mp4");
    auto b = video("v-b", "Clip B", "Movies/Clip B.mkv");
    openPlaying(a, folder({a, b}));
    frames(0.6);
    auto footer = screen->footerPlayerController();
    ASSERT_TRUE(footer);

    // A swipe from the right edge to the next item: the second screen takes over.
    auto old = screen;
    auto second = screen->nextController();
    const int finger = input().drag({{1020, 384}, {960, 384}}, 0.2, false);
    ASSERT_TRUE(waitReal([&] { return second->currentItem() == b; }));
    for (double x = 960; x >= 300; x -= 20) {
        input().touchMove(finger, {x, 384});
        input().wait(1.0 / 60);
    }
    input().touchUp(finger);
    ASSERT_TRUE(pumpUntil([&] { return !OVVideoDetailController::activeTransitionAnimation(); }, 5));
    frames(0.2);
    ASSERT_EQ(second->currentState(), OVViewController::StateVisible);
    ASSERT_EQ(second->footerPlayerController(), footer) << "the one footer is shared";
    screen = second;
    old.reset();

    // The new item plays and goes into picture in picture with the footer.
    tap(*screen->overlayController()->initialPlayButton());
    ASSERT_TRUE(waitReal([&] { return DetailScreen::playing() == b; }));
    ASSERT_TRUE(pumpUntil([&] { return screen->pipController() != nullptr; }, 5));
    frames(0.6);
    pictureInPictureButton();
    ASSERT_TRUE(pumpUntil([&] { return !screen->view()->superview() && rootController->footerController() == footer; }, 2));
    frames(0.4);

    // The footer's restore brings back the screen that is showing now.
    tap(*footer->restoreButton());
    EXPECT_TRUE(inWindow());
    ASSERT_TRUE(pumpUntil([&] { return !screen->pipController()->isPictureInPictureActive(); }, 2));
    frames(0.4);
    EXPECT_FALSE(rootController->footerController());
    EXPECT_TRUE(inWindow());
    EXPECT_EQ(screen->currentState(), OVViewController::StateVisible);
    EXPECT_EQ(DetailScreen::playing(), b);
}

TEST_F(PlayerPictureInPicture, OnATabletMinimisingEndsWithTheFooterInAndItsRestoreSlidesThePlayerBack)
{
    playingUnderTheRoot();
    auto footer = screen->footerPlayerController();
    externalPlayback(true);
    pictureInPictureButton();
    EXPECT_TRUE(screen->transitionInProgress());
    EXPECT_FALSE(rootController->footerController());
    // The slide (0.4 s) ends with the footer put in, whose slide (0.3 s) ends the change.
    frames(0.45);
    EXPECT_FALSE(screen->view()->superview());
    EXPECT_EQ(rootController->footerController(), footer);
    EXPECT_TRUE(screen->transitionInProgress());
    // Meanwhile an opening is held back.
    screen->showFromView(nullptr, true, false);
    EXPECT_FALSE(inWindow());
    ASSERT_TRUE(pumpUntil([&] { return !screen->transitionInProgress(); }, 1));
    EXPECT_EQ(footer->currentState(), OVViewController::StateVisible);
    EXPECT_TRUE(parentInWindow());

    // The footer's restore button while the video plays on the external route: the slide back up.
    tap(*footer->restoreButton());
    ASSERT_TRUE(inWindow());
    EXPECT_TRUE(screen->transitionInProgress());
    EXPECT_EQ(rootController->footerController(), footer);
    frames(0.5);
    EXPECT_FALSE(screen->transitionInProgress());
    EXPECT_FALSE(rootController->footerController());
    EXPECT_FALSE(parentInWindow());
    EXPECT_EQ(screen->view()->frame(), (gfx::Rect{0, 0, 1024, 768}));
    EXPECT_TRUE(facade()->externalPlaybackActive());
}

// The footer's Restore during external playback as the round ends (in the same turn, or while the
// player slides back up): the close begun then owns the screen, and the browsing screens stay in
// the window and take touches.
TEST_F(PlayerPictureInPicture, TheFootersRestoreDuringExternalPlaybackAsTheRoundEndsLeavesTheBrowsingScreens)
{
    for (const double after : {0.0, 0.2}) {
        SCOPED_TRACE(::testing::Message() << "the end " << after << " s after the tap");
        playingUnderTheRoot();
        auto browseButton = std::make_shared<ui::Button>(gfx::Rect{40, 300, 200, 120});
        int browseTaps = 0;
        browseButton->addAction([&](ui::Control&, const ui::Event*) { ++browseTaps; }, ui::Control::TouchUpInside);
        rootController->view()->addSubview(browseButton);
        auto footer = screen->footerPlayerController();
        externalPlayback(true);
        pictureInPictureButton();
        ASSERT_TRUE(pumpUntil([&] { return !screen->transitionInProgress() && !inWindow(); }, 2));
        ASSERT_EQ(footer->currentState(), OVViewController::StateVisible);

        auto roundEnds = [] { facade()->stopAndNotifyDelegate(); };
        if (after == 0) footer->restoreButton()->addAction([&](ui::Control&, const ui::Event*) { roundEnds(); }, ui::Control::TouchUpInside);
        tap(*footer->restoreButton());
        if (after > 0) {
            frames(after);
            ASSERT_TRUE(screen->transitionInProgress()) << "the player is back already";
            roundEnds();
        }
        footer.reset();
        ASSERT_TRUE(pumpUntil([&] { return screen->currentState() == OVViewController::StateHidden; }, 2));
        frames(0.8);
        EXPECT_FALSE(inWindow()) << "a closed player over the browsing screens";
        EXPECT_TRUE(parentInWindow()) << "the browsing screens left the window";
        EXPECT_FALSE(screen->transitionInProgress());
        EXPECT_FALSE(rootController->footerController());
        tap(*browseButton);
        EXPECT_EQ(browseTaps, 1) << "the browsing screens take no touches";
        endScreen();
        av::AudioSession::resetForTesting();
        rootController.reset();
    }
}

}  // namespace

