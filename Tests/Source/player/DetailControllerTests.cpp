// The player screen on a tablet (1024x768) and a phone (320x568), headless, on the manual clock:
// the opening out of the thumbnail, the start 0.8 s later (or on the play button's tap) with the
// folder's path, files and the resume flag, the following of the player onto the next item, the
// player lock, the close animations, the background and foreground rule, connection changes,
// the error alert, and the still shared by the background loader and the main thread. Playback
// is real: downloaded videos of the generated test media play through the shared manager.

#include "Source/player/OVVideoDetailController.h"

#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/Console.h"
#include "Platform/Foundation/LifeCycle.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Graphics/BitmapContext.h"
#include "Platform/Graphics/Image.h"
#include "Platform/Media/PlayerLayer.h"
#include "Platform/UI/Device.h"
#include "Platform/UI/DeviceProfile.h"
#include "Platform/Media/AudioSession.h"
#include "Platform/Media/PictureInPicture.h"
#include "Platform/UI/Alert.h"
#include "Platform/UI/Application.h"
#include "Platform/UI/Button.h"
#include "Platform/UI/Screen.h"
#include "Platform/UI/View.h"
#include "Platform/UI/Window.h"
#include "Source/connection/OVServer.h"
#include "Source/core/OVApplicationAdditions.h"
#include "Source/core/OVStyleClasses.h"
#include "Source/media/OVBuffer.h"
#include "Source/media/OVGlobalSettings.h"
#include "Source/media/OVItemHolder.h"
#include "Source/media/OVItemPath.h"
#include "Source/media/OVItemPathSegment.h"
#include "Source/media/OVMediaInfo.h"
#include "Source/media/OVPropertyKeys.h"
#include "Source/media/OVValue.h"
#include "Source/media/Orvane_OVItem.h"
#include "Source/player/OVContentView.h"
#include "Source/player/OVVideoDetailInitialMenuController.h"
#include "Source/playback/OVPlaybackManager.h"
#include "Source/playback/OVPlayer.h"
#include "Source/playback/OVPlayerItem.h"
#include "Source/ui-framework/OVMiniPlayerFrameSource.h"
#include "Source/ui-framework/OVRootUIViewController.h"
#include "Tests/Platform/Media/MediaTestSupport.h"
#include "Tests/Support/ScreenFixture.h"
#include "Tests/Support/TestHelpers.h"
#include "Tests/Source/player/DetailScreenFixture.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace {

using testing_support::ScreenSpec;

using namespace detail_screen_testing;

// --- creation -------------------------------------------------------------------------------------

TEST_F(DetailScreen, CreationBuildsTheViewTreeAndAHiddenSecondScreenPerDevice)
{
    for (const ScreenSpec& spec : {ScreenSpec::tabletLandscape(), ScreenSpec::phone()}) {
        SCOPED_TRACE(spec.name);
        make(spec);
        auto root = screen->view();
        EXPECT_EQ(root->frame(), (gfx::Rect{0, 0, spec.size.width, spec.size.height}));
        EXPECT_TRUE(root->clipsToBounds());
        // The layout pass keeps the video in front of the container.
        ASSERT_EQ(root->subviews().size(), 2u);
        EXPECT_EQ(root->subviews()[0], screen->container());
        EXPECT_EQ(root->subviews()[1], screen->contentView());
        EXPECT_EQ(screen->contentView()->videoView(), screen->videoView());
        EXPECT_EQ(screen->contentView()->overlayView(), screen->overlayController()->view());
        EXPECT_EQ(screen->container()->backgroundColor(), gfx::Color(0, 0, 0, 1));
        // The phone has its menu in a view stack; the tablet has neither, and a frame image instead.
        EXPECT_EQ(bool(screen->viewStack()), !spec.isTablet());
        EXPECT_EQ(bool(screen->initialMenuController()), !spec.isTablet());
        EXPECT_EQ(bool(screen->contentView()->container()), spec.isTablet());
        EXPECT_TRUE(screen->playerCanSetCurrentItem());
        // The second screen has no second screen of its own and never follows the player.
        auto next = screen->nextController();
        ASSERT_TRUE(next);
        EXPECT_FALSE(next->nextController());
        EXPECT_FALSE(next->playerCanSetCurrentItem());
        EXPECT_EQ(next->parent(), parent);
        // Closed, neither shows a mini player.
        EXPECT_EQ(screen->currentMiniPlayerFrame(), gfx::Rect{});
        if (!spec.isTablet()) {
            // The phone menu offers the download row for a server item only.
            auto server = video("v-s", "On Server", "Movies/Clip A.mp4");
            server->setPath(std::nullopt);
            screen->setCurrentItem(server);
            EXPECT_EQ(screen->initialMenuController()->rowTitles(),
                      (std::vector<std::string>{"On Server", "Audio", "Subtitles", "Video", "Download"}));
            screen->setCurrentItem(video("v-d", "Downloaded", "Movies/Clip A.mp4"));
            EXPECT_EQ(screen->initialMenuController()->rowTitles(),
                      (std::vector<std::string>{"Downloaded", "Audio", "Subtitles", "Video"}));
        }
        screen.reset();
    }
}

// --- opening --------------------------------------------------------------------------------------

TEST_F(DetailScreen, OpeningGrowsTheVideoOutOfTheThumbnailInHalfASecond)
{
    struct Case {
        ScreenSpec spec;
        gfx::Rect thumb;
        gfx::Rect player;  // the regular player frame the video grows to
    };
    // The phone's video takes what its menu leaves: 568 - (100 + 3 x 44), the stylesheet's
    // detail row and button rows (a downloaded item has no download row).
    for (const Case& k : {Case{ScreenSpec::tabletLandscape(), {100, 200, 160, 90}, {0, 0, 1024, 768}},
                          Case{ScreenSpec::phone(), {10, 300, 80, 45}, {0, 0, 320, 336}}}) {
        SCOPED_TRACE(k.spec.name);
        make(k.spec);
        auto item = video("v-a", "Clip A", "Movies/Clip A.mp4");
        int posts = 0;
        auto token = fnd::NotificationCenter::defaultCenter().observe(OVVideoDetailMiniPlayerFrameHasChangedNotification, nullptr,
                                                                      [&](const fnd::Notification&) { ++posts; });
        select(item, folder({item}), thumbnail(k.thumb));
        EXPECT_EQ(screen->currentState(), OVViewController::StateAppearing);
        EXPECT_GE(posts, 1) << "the opening tells the screens that avoid the mini player";
        EXPECT_EQ(screen->view()->superview().get(), static_cast<ui::View*>(window().get()));
        EXPECT_EQ(screen->nextController()->view()->superview(), screen->view()->superview());
        EXPECT_TRUE(screen->nextController()->view()->isHidden());
        EXPECT_EQ(screen->nextController()->view()->frame().origin.x, k.spec.size.width);

        // At 0 the video lies over the thumbnail, fitted inside it and centred on it.
        const double s = std::min(k.thumb.size.width / k.player.size.width, k.thumb.size.height / k.player.size.height);
        const gfx::Rect start{k.thumb.origin.x + k.thumb.size.width / 2 - k.player.size.width * s / 2,
                              k.thumb.origin.y + k.thumb.size.height / 2 - k.player.size.height * s / 2,
                              k.player.size.width * s, k.player.size.height * s};
        pump(0);
        expectRectNear(contentFrame(), start);
        EXPECT_TRUE(keep("detail-opening-" + k.spec.name + "-0.00.png"));
        // One frame in, the video is on its way (the spring covers most of the way early).
        frames(1 / 60.0);
        const gfx::Rect early = contentFrame();
        EXPECT_GT(early.size.width, start.size.width + 10);
        EXPECT_LT(early.size.width, k.player.size.width - 10);
        frames(0.25 - 1 / 60.0);
        EXPECT_EQ(screen->currentState(), OVViewController::StateAppearing);
        EXPECT_TRUE(keep("detail-opening-" + k.spec.name + "-0.25.png"));
        ASSERT_TRUE(pumpUntil([&] { return screen->currentState() == OVViewController::StateVisible; }, 1.0));
        expectRectNear(contentFrame(), k.player);
        EXPECT_EQ(screen->currentState(), OVViewController::StateVisible);
        EXPECT_EQ(screen->container()->alpha(), 1);
        // Full size, it takes the screens behind it out of the window.
        EXPECT_FALSE(parent->view()->superview());
        EXPECT_TRUE(keep("detail-opening-" + k.spec.name + "-0.50.png"));
        // The video's black fills the player frame (probed away from the overlay's bars and play image).
        EXPECT_TRUE(testing_support::pixelNear(pixel(k.player.size.width / 4, k.player.size.height / 2),
                                               testing_support::pixelOf(gfx::Color(0, 0, 0, 1)), 8));
        fnd::NotificationCenter::defaultCenter().remove(token);
        screen->hideAnimated();
        frames(0.35);
        screen.reset();
    }
}

TEST_F(DetailScreen, WithoutASourceViewTheVideoGrowsFromTheTopLeftCorner)
{
    make(ScreenSpec::tabletLandscape());
    auto item = video("v-a", "Clip A", "Movies/Clip A.mp4");
    select(item, folder({item}), nullptr);
    pump(0);
    expectRectNear(contentFrame(), {0, 0, 0, 0});
    frames(0.55);
    expectRectNear(contentFrame(), {0, 0, 1024, 768});
}

TEST_F(DetailScreen, PlaybackStartsEightTenthsOfASecondAfterTheOpeningWithTheFolderAndResume)
{
    struct Case {
        bool playImmediately, resume;
    };
    for (const Case& k : {Case{true, true}, Case{true, false}, Case{false, true}}) {
        const bool startsAlone = k.playImmediately;
        SCOPED_TRACE(::testing::Message() << "at once " << k.playImmediately << ", resume " << k.resume);
        make(ScreenSpec::tabletLandscape());
        // The folder sorts them by name: A1, B2, C3; the middle one is opened.
        auto c = video("v-1", "A1", "Movies/Clip A.mp4");
        auto a = video("v-2", "B2", "Movies/Clip A.mp4");
        auto b = video("v-3", "C3", "Movies/Low Rate.mp4");
        auto holder = folder({b, c, a});
        ASSERT_EQ(holder->allFiles(), (std::vector<std::shared_ptr<Orvane_OVItem>>{c, a, b}));
        select(a, holder, thumbnail({10, 10, 100, 60}), k.resume, k.playImmediately);
        EXPECT_EQ(screen->requireTapToPlay(), !k.playImmediately);
        pump(0.79);
        EXPECT_FALSE(screen->playing());
        EXPECT_TRUE(OVPlaybackManager::instance()->items().empty());
        pump(0.02);
        EXPECT_EQ(screen->playing(), startsAlone);
        EXPECT_EQ(screen->overlayController()->initialPlayScreenShown(), !startsAlone);
        if (!startsAlone) {
            // The play button starts it.
            pump(5);
            EXPECT_FALSE(screen->playing());
            screen->overlayController()->initialPlayButton()->sendActionsForControlEvents(ui::Control::TouchUpInside);
            EXPECT_TRUE(screen->playing());
            EXPECT_FALSE(screen->overlayController()->initialPlayScreenShown());
        }
        // The queue: the chosen item, those after it, then those before it, resuming as asked.
        auto manager = OVPlaybackManager::instance();
        EXPECT_EQ(manager->items(), (std::vector<std::shared_ptr<Orvane_OVItem>>{a, b, c}));
        EXPECT_EQ(manager->resume(), k.resume);
        ASSERT_TRUE(waitReal([&] { return playing() == a; }));
        // The record's path is the folder's path with the item's segment.
        auto path = facade()->currentItem()->itemPath();
        ASSERT_TRUE(path);
        EXPECT_TRUE(path->isEqualToItemPath(OVItemPath::make({OVItemPathSegment::segmentWithItemId("f-movies", "Movies")},
                                                             OVItemPathSegment::segmentWithItemId("v-2", "B2"))
                                                .get()));
        EXPECT_EQ(screen->videoView()->currentPlayer(), facade());
        facade()->stop();
        screen.reset();
    }
}

TEST_F(DetailScreen, AStartBelongsToItsOwnOpening)
{
    make(ScreenSpec::tabletLandscape());
    auto a = video("v-1", "A1", "Movies/Clip A.mp4");
    auto b = video("v-2", "B2", "Movies/Clip A.mp4");
    auto holder = folder({a, b});
    // Opened and closed at once; the opening's own end (at 0.5 s) finds the screen closed and leaves
    // it so. Reopened on another item 0.55 s after the first opening.
    select(a, holder, nullptr, false, true);
    frames(0.05);
    screen->hideAnimated();
    frames(0.5);
    ASSERT_EQ(screen->currentState(), OVViewController::StateHidden);
    select(b, holder, nullptr, false, true);
    // 0.8 s after the first opening nothing starts: the second one waits its own 0.8 s.
    frames(0.35);
    EXPECT_FALSE(screen->playing());
    EXPECT_TRUE(OVPlaybackManager::instance()->items().empty());
    frames(0.5);
    EXPECT_TRUE(screen->playing());
    EXPECT_EQ(OVPlaybackManager::instance()->items().front(), b);
}

TEST_F(DetailScreen, RestartDeclinesBeforeTheTapAndRebuildsTheQueueAfterIt)
{
    make(ScreenSpec::tabletLandscape());
    auto a = video("v-a", "Clip A", "Movies/Clip A.mp4");
    select(a, folder({a}), nullptr, false, false);
    pump(1);
    auto manager = OVPlaybackManager::instance();
    const int32_t version = manager->currentVersion();
    EXPECT_FALSE(screen->restartPlayback());
    EXPECT_EQ(manager->currentVersion(), version);
    EXPECT_FALSE(screen->playing());

    screen->overlayController()->initialPlayButton()->sendActionsForControlEvents(ui::Control::TouchUpInside);
    const int32_t started = manager->currentVersion();
    EXPECT_GT(started, version);
    EXPECT_FALSE(manager->resume());
    // A restart rebuilds the queue, resuming at the last position whatever the opening asked.
    EXPECT_TRUE(screen->restartPlayback());
    EXPECT_GT(manager->currentVersion(), started);
    EXPECT_TRUE(manager->resume());
}

// --- the player -----------------------------------------------------------------------------------

TEST_F(DetailScreen, TheScreenFollowsThePlayerOntoTheNextItem)
{
    make(ScreenSpec::tabletLandscape());
    auto a = video("v-1", "A1", "Movies/Clip A.mp4");
    auto b = video("v-2", "B2", "Movies/Clip A.mp4");
    auto holder = folder({a, b});
    openPlaying(a, holder);
    auto second = screen->nextController();
    // The manager hands over the next record while the first plays; it waits for its own run.
    ASSERT_TRUE(waitReal([&] { return facade()->avPlayer()->itemsWaitingForDifferentType().size() == 1; }));
    facade()->advanceToNextItem();
    ASSERT_TRUE(waitReal([&] { return screen->currentItem() == b; }));
    // No new opening: the screen stays visible, and the holder's path now names the new item.
    EXPECT_EQ(screen->currentState(), OVViewController::StateVisible);
    EXPECT_EQ(holder->itemPath()->itemSegment()->itemId(), std::optional<std::string>("v-2"));
    // The second screen never follows the player.
    EXPECT_FALSE(second->currentItem());
    // A player left without an item leaves the screen showing the last one.
    facade()->stop();
    ASSERT_TRUE(waitReal([&] { return !facade()->currentItem(); }));
    pump(0);
    EXPECT_EQ(screen->currentItem(), b);
    EXPECT_EQ(screen->currentState(), OVViewController::StateVisible);
}

TEST_F(DetailScreen, TheLockIsAFlagNotACount)
{
    make(ScreenSpec::tabletLandscape());
    auto player = facade();
    screen->lockPlayer();
    screen->lockPlayer();
    EXPECT_TRUE(screen->playerLocked());
    EXPECT_TRUE(player->postponePlaybackOfNextItem());
    screen->unlockPlayer();
    EXPECT_FALSE(screen->playerLocked());
    EXPECT_FALSE(player->postponePlaybackOfNextItem());
    // Unlocking what is not locked leaves the player alone.
    player->setPostponePlaybackOfNextItem(true);
    screen->unlockPlayer();
    EXPECT_TRUE(player->postponePlaybackOfNextItem());
    player->setPostponePlaybackOfNextItem(false);
    // The teardown releases a lock the screen still holds, and says so on the console.
    testing_support::ConsoleCapture console;
    screen->lockPlayer();
    screen.reset();
    EXPECT_FALSE(player->postponePlaybackOfNextItem());
    EXPECT_TRUE(console.contains("Detail controller dealloc"));
}

// --- closing ---------------------------------------------------------------------------------------

TEST_F(DetailScreen, ClosingFullSizeFliesTowardsTheViewerInAThirdOfASecond)
{
    make(ScreenSpec::tabletLandscape());
    auto a = video("v-a", "Clip A", "Movies/Clip A.mp4");
    openPlaying(a, folder({a}));
    int posts = 0;
    auto token = fnd::NotificationCenter::defaultCenter().observe(OVVideoDetailMiniPlayerFrameHasChangedNotification, nullptr,
                                                                  [&](const fnd::Notification&) { ++posts; });
    screen->hideAnimated();
    EXPECT_EQ(screen->currentState(), OVViewController::StateDisappearing);
    EXPECT_GE(posts, 1);
    // A second close while closing (a done tap, the player's stop) changes nothing.
    const int postsBefore = posts;
    screen->hideAnimated();
    EXPECT_EQ(posts, postsBefore);
    // The browse screens are back behind the closing player at once.
    EXPECT_EQ(parent->view()->superview().get(), static_cast<ui::View*>(window().get()));
    frames(0.15);
    auto presentation = screen->view()->layer()->presentation();
    const double scale = presentation ? presentation->affineTransform().a : screen->view()->transform().a;
    EXPECT_GT(scale, 1.5);
    EXPECT_LT(scale, 4.9);
    EXPECT_TRUE(keep("detail-closing-tablet-0.15.png"));
    frames(0.2);
    EXPECT_EQ(screen->currentState(), OVViewController::StateHidden);
    EXPECT_FALSE(screen->view()->superview());
    EXPECT_FALSE(screen->nextController()->view()->superview());
    EXPECT_EQ(screen->view()->transform(), gfx::AffineTransform::identity());
    EXPECT_EQ(screen->view()->alpha(), 1);
    // The player stopped and the screen is empty again.
    EXPECT_FALSE(facade()->currentItem());
    EXPECT_FALSE(screen->currentItem());
    EXPECT_FALSE(screen->playing());
    EXPECT_FALSE(screen->videoView()->currentPlayer());
    fnd::NotificationCenter::defaultCenter().remove(token);
}

TEST_F(DetailScreen, ClosingTheMiniPlayerOnlyFadesItInHalfASecond)
{
    make(ScreenSpec::tabletLandscape());
    auto a = video("v-a", "Clip A", "Movies/Clip A.mp4");
    openPlaying(a, folder({a}));
    frames(0.1);
    screen->beginTransitionToMiniPlayer();
    screen->animateTransitionToMiniPlayer();
    screen->endTransitionToMiniPlayer(false);
    ASSERT_TRUE(screen->miniPlayer());
    // The mini player of a 1024x768 tablet for a video of unknown or 16:9 size.
    EXPECT_EQ(screen->currentMiniPlayerFrame(), (gfx::Rect{538, 480, 486, 288}));
    EXPECT_EQ(screen->contentView()->superview(), screen->view()->superview());

    screen->hideAnimated();
    frames(0.3);
    EXPECT_EQ(screen->currentState(), OVViewController::StateDisappearing);
    EXPECT_EQ(screen->view()->transform(), gfx::AffineTransform::identity());
    EXPECT_LT(screen->contentView()->layer()->presentation()->opacity(), 0.9);
    frames(0.25);
    EXPECT_EQ(screen->currentState(), OVViewController::StateHidden);
    EXPECT_FALSE(screen->miniPlayer());
    EXPECT_EQ(screen->contentView()->superview(), screen->view());
    EXPECT_EQ(screen->contentView()->alpha(), 1);
    EXPECT_EQ(parent->view()->superview().get(), static_cast<ui::View*>(window().get()));
    EXPECT_FALSE(screen->currentItem());
}

TEST_F(DetailScreen, OpeningWhileMiniDependsOnTheDeviceAndTheItem)
{
    struct Case {
        ScreenSpec spec;
        bool sameItem;
        double duration;      // of the change back to the full player (0: it stays mini)
        bool stopsOldItem;
    };
    for (const Case& k : {Case{ScreenSpec::tabletLandscape(), false, 0, true}, Case{ScreenSpec::tabletLandscape(), true, 0.4, false},
                          Case{ScreenSpec::phone(), false, 0.4, true}, Case{ScreenSpec::phone(), true, 0.4, false}}) {
        SCOPED_TRACE(::testing::Message() << k.spec.name << (k.sameItem ? ", same item" : ", other item"));
        make(k.spec);
        auto a = video("v-a", "Clip A", "Movies/Clip A.mp4");
        auto b = video("v-b", "Low Rate", "Movies/Low Rate.mp4");
        auto holder = folder({a, b});
        openPlaying(a, holder);
        frames(0.1);
        screen->beginTransitionToMiniPlayer();
        screen->animateTransitionToMiniPlayer();
        screen->endTransitionToMiniPlayer(false);
        ASSERT_TRUE(screen->miniPlayer());

        select(k.sameItem ? a : b, holder, nullptr, false, true);
        if (k.stopsOldItem) EXPECT_FALSE(facade()->currentItem());
        else EXPECT_EQ(playing(), a);
        if (k.duration == 0) {
            // The tablet swaps the item inside the mini player, which stays small.
            auto queuedFirst = [] {
                auto& items = OVPlaybackManager::instance()->items();
                return items.empty() ? nullptr : items.front();
            };
            ASSERT_TRUE(pumpUntil([&] { return queuedFirst() == b; }, 1));
            frames(0.4);
            EXPECT_TRUE(screen->miniPlayer());
            EXPECT_EQ(screen->contentView()->superview(), screen->view()->superview());
        } else {
            const int32_t before = OVPlaybackManager::instance()->currentVersion();
            frames(0.3);
            EXPECT_TRUE(screen->miniPlayer()) << "still growing";
            EXPECT_EQ(OVPlaybackManager::instance()->currentVersion(), before);
            ASSERT_TRUE(pumpUntil([&] { return !screen->miniPlayer(); }, 1));
            EXPECT_EQ(screen->contentView()->superview(), screen->view());
            // Another item starts only once the player is full size; the same one plays on.
            if (k.sameItem) {
                EXPECT_EQ(OVPlaybackManager::instance()->currentVersion(), before);
                EXPECT_EQ(playing(), a);
            } else {
                EXPECT_GT(OVPlaybackManager::instance()->currentVersion(), before);
                EXPECT_EQ(OVPlaybackManager::instance()->items().front(), b);
            }
        }
        EXPECT_EQ(screen->currentItem(), k.sameItem ? a : b);
        facade()->stop();
        screen.reset();
    }
}

TEST_F(DetailScreen, TheMiniPlayerFrameFollowsTheDeviceTheWindowAndTheVideo)
{
    struct Case {
        ScreenSpec spec;
        gfx::Rect frame;  // for a video of no known size yet (taken as 16:9)
    };
    // Tablets: 254 pt high plus the frame's 34, at least 400 wide. Phones: by the window's long
    // side (above 700: 154/120, above 600: 140/110, else 110), 16:9 wide, in the bottom-right corner.
    const Case cases[] = {
        {ScreenSpec::tabletLandscape(), {538, 480, 486, 288}},
        {ScreenSpec::tabletPortrait(), {282, 736, 486, 288}},
        {{"phone-667", ui::Idiom::Phone, {375, 667}, 1}, {126, 527, 249, 140}},
        {{"phone-700", ui::Idiom::Phone, {375, 700}, 1}, {126, 560, 249, 140}},
        {{"phone-736", ui::Idiom::Phone, {414, 736}, 1}, {140, 582, 274, 154}},
        {ScreenSpec::phone(), {124, 458, 196, 110}},
        {ScreenSpec::phoneLandscape(), {372, 210, 196, 110}},
        {{"phone-600", ui::Idiom::Phone, {320, 600}, 1}, {124, 490, 196, 110}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.spec.name);
        make(k.spec);
        auto a = video("v-a", "Clip A", "Movies/Clip A.mp4");
        select(a, folder({a}), nullptr, false, false);
        ASSERT_TRUE(pumpUntil([&] { return screen->currentState() == OVViewController::StateVisible; }, 1));
        EXPECT_EQ(screen->miniPlayerFrame(), k.frame);
        // Only a shown screen reports it, and only while no picture in picture exists.
        EXPECT_EQ(screen->currentMiniPlayerFrame(), k.frame);
        screen->hideAnimated();
        EXPECT_EQ(screen->currentMiniPlayerFrame(), gfx::Rect{});
        frames(0.4);
        screen.reset();
    }
}

TEST_F(DetailScreen, TheSameItemAgainOnlyAsksForALayout)
{
    make(ScreenSpec::phone());
    auto a = video("v-a", "Clip A", "Movies/Clip A.mp4");
    select(a, folder({a}), nullptr, false, false);
    frames(0.6);
    screen->performLayout();
    ASSERT_TRUE(screen->layout());
    bool called = false;
    screen->setCurrentItem(a, true, nullptr, [&] { called = true; });
    EXPECT_FALSE(screen->layout());
    EXPECT_TRUE(screen->view()->needsLayout());
    EXPECT_FALSE(called);
    // Another item calls its done callback once its still is in.
    screen->setCurrentItem(video("v-b", "Clip B", "Movies/Clip A.mp4"), true, nullptr, [&] { called = true; });
    EXPECT_TRUE(called);
}

// --- notices ------------------------------------------------------------------------------------------

TEST_F(DetailScreen, AConnectionChangeClosesOnlyAShownOrMiniScreen)
{
    enum Where { Opening, Shown, Mini, Closing };
    for (Where where : {Opening, Shown, Mini, Closing}) {
        SCOPED_TRACE(where);
        make(ScreenSpec::tabletLandscape());
        auto a = video("v-a", "Clip A", "Movies/Clip A.mp4");
        select(a, folder({a}), nullptr, false, false);
        if (where != Opening) frames(0.55);
        if (where == Mini) {
            screen->beginTransitionToMiniPlayer();
            screen->animateTransitionToMiniPlayer();
            screen->endTransitionToMiniPlayer(false);
        }
        if (where == Closing) screen->hideAnimated();
        const int32_t before = screen->currentState();
        fnd::NotificationCenter::defaultCenter().post(kOVServerCurrentConnectionDidChange);
        pump(0);
        if (where == Shown || where == Mini)
            EXPECT_EQ(screen->currentState(), OVViewController::StateDisappearing);
        else
            EXPECT_EQ(screen->currentState(), before);
        frames(0.6);
        screen.reset();
    }
}

TEST_F(DetailScreen, LeavingTheApplicationPausesUnlessTheVideoPlaysElsewhere)
{
    struct Case {
        const char* what;
        bool locked;
        enum Route { None, AirPlay, HDMI } route;
        bool tvOut;
        bool pausedInBackground;
    };
    const Case cases[] = {
        {"on the device", false, Case::None, false, true},
        {"on the device, screen locked", true, Case::None, false, true},
        {"AirPlay", false, Case::AirPlay, false, false},
        {"AirPlay, screen locked", true, Case::AirPlay, false, false},
        {"HDMI", false, Case::HDMI, false, true},
        {"HDMI, screen locked", true, Case::HDMI, false, false},
        {"TV out", false, Case::None, true, true},
        {"TV out, screen locked", true, Case::None, true, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        make(ScreenSpec::tabletLandscape());
        ovInstallApplicationAdditions();
        auto a = video("v-a", "Clip A", "Movies/Clip A.mp4");
        openPlaying(a, folder({a}));
        auto player = facade();
        std::shared_ptr<ui::Screen> tv;
        if (k.route == Case::AirPlay) {
            av::Route airplay{"tv", "Living Room", av::kAudioSessionPortAirPlay};
            av::AudioSession::shared()->addRoute(airplay);
            ASSERT_TRUE(av::RouteController().pick(airplay));
        }
        if (k.route == Case::HDMI) tv = ui::Screen::connectExternalScreen({1920, 1080});
        if (k.route != Case::None) { ASSERT_TRUE(waitReal([&] { return player->externalPlaybackActive(); })); }
        if (k.route == Case::HDMI) { ASSERT_TRUE(waitReal([&] { return player->externalPlaybackThroughHDMI(); })); }
        screen->videoView()->setTvOutActive(k.tvOut);
        ASSERT_FALSE(player->paused());
        if (k.locked) fnd::NotificationCenter::defaultCenter().post(ui::kDeviceScreenLockCompleteNotification);
        pump(0);
        ui::Application::shared()->enterBackground();
        pump(0);
        EXPECT_TRUE(screen->inBackground());
        EXPECT_EQ(player->paused(), k.pausedInBackground);
        // Back in front the player is as it was before leaving; on an external route the screen
        // leaves it alone.
        ui::Application::shared()->enterForeground();
        pump(0);
        EXPECT_FALSE(screen->inBackground());
        EXPECT_EQ(player->paused(), k.route != Case::None && k.pausedInBackground);
        screen->videoView()->setTvOutActive(false);
        if (tv) tv->disconnect();
        player->stop();
        av::AudioSession::resetForTesting();
        ovResetApplicationAdditionsForTesting();
        screen.reset();
    }
}

TEST_F(DetailScreen, PictureInPictureKeepsPlayingInTheBackground)
{
    make(ScreenSpec::tabletLandscape());
    auto a = video("v-a", "Clip A", "Movies/Clip A.mp4");
    openPlaying(a, folder({a}));
    auto profile = ui::DeviceProfile::current();
    profile.pictureInPictureSupported = true;
    ui::DeviceProfile::setCurrent(profile);
    auto pip = av::PictureInPictureController::withPlayerLayer(std::make_shared<av::PlayerLayer>());
    ASSERT_TRUE(pip);
    screen->setPipController(pip);
    ui::Application::shared()->enterBackground();
    pump(0);
    EXPECT_FALSE(facade()->paused());
    // With picture in picture the screen reports no mini player.
    EXPECT_EQ(screen->currentMiniPlayerFrame(), gfx::Rect{});
    ui::Application::shared()->enterForeground();
    pump(0);
}

// --- failures -----------------------------------------------------------------------------------------

TEST_F(DetailScreen, APlaybackErrorShowsThePlainTextAlertAndItsContinueClosesTheScreen)
{
    make(ScreenSpec::tabletLandscape());
    // A name with format directives and markup; the item is not among the folder's files, so the
    // manager reports that it cannot play it.
    auto odd = video("v-x", "100% <b>%@ %s %n</b>", "Movies/Clip A.mp4");
    auto other = video("v-a", "Clip A", "Movies/Clip A.mp4");
    select(odd, folder({other}), nullptr, false, true);
    frames(0.9);
    ASSERT_TRUE(screen->playing());
    auto alert = ui::AlertPresenter::shared().frontAlert();
    ASSERT_TRUE(alert);
    EXPECT_FALSE(alert->title());
    EXPECT_EQ(alert->message(), std::string("Playback failed for 100% <b>%@ %s %n</b>\n\n") + OVPlaybackManager::kItemNotInFolder);
    ASSERT_EQ(alert->numberOfButtons(), 1);
    EXPECT_EQ(alert->buttonTitleAtIndex(0), "Continue");
    // The screen is unchanged until the user continues; then the player stops and it closes.
    EXPECT_EQ(screen->currentState(), OVViewController::StateVisible);
    alert->dismissWithClickedButtonIndex(alert->cancelButtonIndex());
    pump(0);
    EXPECT_EQ(screen->currentState(), OVViewController::StateDisappearing);
    frames(0.35);
    EXPECT_EQ(screen->currentState(), OVViewController::StateHidden);
}

// --- the still ------------------------------------------------------------------------------------------

TEST_F(DetailScreen, TheStillIsLoadedOncePerItemAndEveryReaderGetsTheSameImage)
{
    make(ScreenSpec::tabletLandscape());
    gfx::BitmapContext context(gfx::Size{64, 36}, true, 1);
    cairo_set_source_rgb(context.cairo(), 0.5, 0.5, 0.5);
    cairo_paint(context.cairo());
    const auto jpeg = context.makeImage()->jpegData(0.9);
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        auto item = video("v-" + std::to_string(round), "Clip", "Movies/Clip A.mp4");
        auto info = std::make_shared<OVMediaInfo>();
        info->setProperties(std::make_shared<OVDictionary>());
        (*info->mutableProperties())[kOVPropertySnapshot] = OVValue(OVBuffer::bufferWithData(jpeg, "image/jpeg"));
        item->setMediaInfo(info);
        bool done = false;
        // Not synchronous: the background queue loads the still while the main thread reads it.
        screen->setCurrentItem(item, false, nullptr, [&] { done = true; });
        auto onMain = screen->thumbnailImage();
        ASSERT_TRUE(onMain);
        ASSERT_TRUE(waitReal([&] { return done; }));
        EXPECT_EQ(screen->thumbnailImage(), onMain);
        EXPECT_EQ(screen->fallbackImageForVideoViewPause(*screen->videoView()), onMain);
    }
}

TEST_F(DetailScreen, APlayerChangeOffTheMainThreadIsHandedToIt)
{
    make(ScreenSpec::tabletLandscape());
    testing_support::ConsoleCapture console;
    auto player = facade();
    std::thread other([&] { player->didChangeValueForKey("currentItem", {}, {}); });
    other.join();
    EXPECT_TRUE(console.contains("a change of \"currentItem\" arrived off the main thread"));
    pump(0);
}

TEST_F(DetailScreen, TheLandscapeLockHoldsWhilePlayingVisible)
{
    make(ScreenSpec::phone());
    auto settings = OVGlobalSettings::settings();
    settings->setLockLandscapeDuringPlayback(true);
    settings->save();
    auto a = video("v-a", "Clip A", "Movies/Clip A.mp4");
    openPlaying(a, folder({a}));
    EXPECT_TRUE(screen->orientationPolicyApplied());
    // Switching the setting off keeps the lock while the item plays on.
    settings->setLockLandscapeDuringPlayback(false);
    settings->save();
    pump(0);
    EXPECT_TRUE(screen->orientationPolicyApplied());
    // A closed screen lets it go.
    screen->hideAnimated();
    frames(0.35);
    EXPECT_FALSE(screen->orientationPolicyApplied());
}

// The changes to and from the mini player leave the landscape lock alone; the next check lets it go
// while the screen is the mini player, though the item plays on and the setting is on.
TEST_F(DetailScreen, TheMiniPlayerLetsTheLandscapeLockGoAtTheNextCheck)
{
    makeHosted(ScreenSpec::phoneLandscape());
    auto settings = OVGlobalSettings::settings();
    settings->setLockLandscapeDuringPlayback(true);
    settings->save();
    auto a = video("v-a", "Clip A", "Movies/Clip A.mp4");
    openPlaying(a, folder({a}));
    frames(0.5);
    ASSERT_EQ(rootUI->orientationPolicy(), uint32_t(OVOrientationPolicyLandscapeOnly));
    // Dragged down into the mini player.
    const int finger = input().drag({{284, 100}, {284, 315}}, 1.0, false);
    ASSERT_TRUE(OVVideoDetailController::activeTransitionAnimation());
    input().touchUp(finger);
    ASSERT_TRUE(pumpUntil([] { return !OVVideoDetailController::activeTransitionAnimation(); }, 5));
    frames(0.4);
    ASSERT_TRUE(screen->miniPlayer());
    EXPECT_EQ(rootUI->orientationPolicy(), uint32_t(OVOrientationPolicyLandscapeOnly));
    // A change of the settings checks the lock.
    settings->save();
    pump(0);
    EXPECT_TRUE(screen->playing());
    EXPECT_TRUE(screen->currentItem());
    EXPECT_FALSE(screen->orientationPolicyApplied());
    EXPECT_NE(rootUI->orientationPolicy(), uint32_t(OVOrientationPolicyLandscapeOnly));
}


}  // namespace
