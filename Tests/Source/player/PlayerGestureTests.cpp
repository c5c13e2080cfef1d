// The player screen moved by the finger, with synthetic touches on the manual clock: where the
// vertical pan may begin, its distance, decision and speed, the states after completed and
// cancelled changes to and from the mini player, the edge swipes (wrap-around, rubber band,
// a release before the neighbour's details, the swap of the two screens), the swipe-away of the
// mini player and the tap that restores it; and the mini player's frame for odd aspects.

#include "Tests/Source/player/DetailScreenFixture.h"

#include "Platform/Media/PictureInPicture.h"
#include "Platform/UI/Button.h"
#include "Platform/UI/DeviceProfile.h"
#include "Platform/UI/ImageView.h"
#include "Platform/UI/Popover.h"
#include "Platform/UI/Switch.h"
#include "Platform/UI/Window.h"
#include "Source/media/OVItemDetailsLoadHandle.h"
#include "Source/player/OVVideoDetailInitialMenuController.h"
#include "Source/player/OVVideoDetailInitialMenuControllerButtonItem.h"
#include "Source/ui-framework/OVDynamicLabel.h"
#include "Source/ui-framework/OVInteractiveAnimation.h"
#include "Source/ui-framework/OVPanGestureRecognizer.h"
#include "Source/ui-framework/OVViewStack.h"

#include <cmath>
#include <limits>

namespace {

using namespace detail_screen_testing;

class PlayerGestures : public DetailScreen {
protected:
    // The screen shown for the first of the files, waiting for the tap to play.
    void openShown(const ScreenSpec& spec, std::vector<std::shared_ptr<Orvane_OVItem>> files = {})
    {
        make(spec);
        if (files.empty()) files = {video("v-a", "Clip A", "Movies/Clip A.mp4")};
        holder = folder(files);
        first = files.front();
        select(first, holder, nullptr, false, false);
        ASSERT_TRUE(pumpUntil([&] { return screen->currentState() == OVViewController::StateVisible; }, 2));
    }
    static std::shared_ptr<OVInteractiveAnimation> running() { return OVVideoDetailController::activeTransitionAnimation(); }
    // Lifts the finger and waits until the transition has played out.
    void release(int finger)
    {
        input().touchUp(finger);
        ASSERT_TRUE(pumpUntil([] { return !running(); }, 5));
        frames(0.1);
    }
    bool parentInWindow() const { return parent->view()->window() != nullptr; }
    void makeMini()
    {
        screen->beginTransitionToMiniPlayer();
        screen->animateTransitionToMiniPlayer();
        screen->endTransitionToMiniPlayer(false);
        ASSERT_TRUE(screen->miniPlayer());
        frames(0.4);
    }
    gfx::Point shownCenter(const ui::View& v) const
    {
        auto shown = v.layer()->presentation();
        return shown ? shown->position() : v.center();
    }

    std::shared_ptr<OVItemHolder> holder;
    std::shared_ptr<Orvane_OVItem> first;
};

// --- pure rules ---------------------------------------------------------------------------------------------

TEST(PlayerGestureRules, TheReleaseDecisionTheSpeedAndTheRubberBand)
{
    struct Decision {
        bool gestureCancelled;
        double velocity, translation, distance;
        bool cancels;
    };
    for (const Decision& k : {Decision{false, 401, 1, 300, false}, Decision{false, 400, 150, 300, true},
                              Decision{false, 400, 150.5, 300, false}, Decision{false, -900, 10, 300, true},
                              Decision{true, 2000, 299, 300, true}, Decision{false, 0, 299, 300, false}}) {
        SCOPED_TRACE(::testing::Message() << k.velocity << " pt/s, " << k.translation << " of " << k.distance);
        EXPECT_EQ(OVVideoDetailController::releaseCancels(k.gestureCancelled, k.velocity, k.translation, k.distance), k.cancels);
    }
    // A quarter of the way at 1000 pt/s: 0.75 + 0.7 + 0.5; from 1200 pt/s on the velocity adds 0.6.
    struct Speed {
        double distance, translation, velocity, speed;
    };
    for (const Speed& k : {Speed{200, 50, 1000, 1.95}, Speed{200, -50, -1000, 1.95}, Speed{200, 50, 1200, 2.05},
                           Speed{200, 50, 5000, 2.05}, Speed{200, 400, 0, 0.7}, Speed{300, 0, 0, 1.7}}) {
        EXPECT_NEAR(OVVideoDetailController::verticalPanFinishSpeed(k.distance, k.translation, k.velocity), k.speed, 1e-9);
    }
    EXPECT_EQ(OVVideoDetailController::stretchProgress(0), 0);
    EXPECT_NEAR(OVVideoDetailController::stretchProgress(1), 1.0 / 3, 1e-12);
    EXPECT_LT(OVVideoDetailController::stretchProgress(5), 0.5);
}

TEST(PlayerGestureRules, TheVerticalPanDistance)
{
    const gfx::Rect tabletMini{538, 480, 486, 288}, tablet{0, 0, 1024, 768};
    const gfx::Rect phoneMini{372, 210, 196, 110}, phoneLandscape{0, 0, 568, 320};
    struct Case {
        const char* name;
        gfx::Rect mini, regular;
        gfx::Point initial;
        bool miniPlayer, phoneLandscape;
        double distance;
    };
    const Case cases[] = {
        // From the finger to the mini player's centre line (624).
        {"tablet, finger at 300", tabletMini, tablet, {500, 300}, false, false, 324},
        {"97 pt above the centre line: the minimum", tabletMini, tablet, {500, 527}, false, false, 200},
        {"mini player upwards: centre to centre", tabletMini, tablet, {100, 50}, true, false, 240},
        {"phone landscape: the room below the finger", phoneMini, phoneLandscape, {200, 200}, false, true, 120},
        // A finger at (or below) the bottom edge leaves no room: at least 1 pt all the same.
        {"phone landscape at the bottom edge", phoneMini, phoneLandscape, {200, 320}, false, true, 1},
        {"phone landscape below it", phoneMini, phoneLandscape, {200, 330}, false, true, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_NEAR(OVVideoDetailController::verticalPanDistance(k.mini, k.regular, k.initial, k.miniPlayer, k.phoneLandscape),
                    k.distance, 1e-9);
    }
}

TEST(PlayerGestureRules, TheNeighbourWrapsAroundAndAFileOutsideTheFolderHasNone)
{
    auto item = [](const char* id) {
        return Orvane_OVItem::deJSONize(testing_support::parseJson(std::string(R"({"itemId": ")") + id +
                                                                   R"(", "itemClass": "FileSystemLoader:VideoFile"})"));
    };
    auto a = item("a"), b = item("b"), c = item("c"), stranger = item("x");
    const std::vector<std::shared_ptr<Orvane_OVItem>> files{a, b, c};
    struct Case {
        std::shared_ptr<Orvane_OVItem> current;
        bool next;
        std::shared_ptr<Orvane_OVItem> neighbour;
    };
    for (const Case& k : {Case{a, true, b}, Case{b, false, a}, Case{c, true, a}, Case{a, false, c}, Case{stranger, true, nullptr},
                          Case{stranger, false, nullptr}, Case{nullptr, true, nullptr}}) {
        EXPECT_EQ(OVVideoDetailController::neighbourItem(files, k.current, k.next), k.neighbour);
    }
    EXPECT_EQ(OVVideoDetailController::neighbourItem({a}, a, true), nullptr);
    EXPECT_EQ(OVVideoDetailController::neighbourItem({}, a, false), nullptr);
}

// --- the mini player's frame ---------------------------------------------------------------------------------

TEST_F(PlayerGestures, TheMiniPlayerFrameTakesAnyUnusableAspectAs16To9)
{
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        ScreenSpec spec;
        gfx::Size presentation;  // of the still, which gives the aspect before playback
        gfx::Rect frame;
    };
    const Case cases[] = {
        {ScreenSpec::tabletLandscape(), {640, 480}, {624, 480, 400, 288}},  // 4:3: 372.67 raised to 400
        {ScreenSpec::tabletLandscape(), {1e-300, 1}, {538, 480, 486, 288}},  // an aspect of 0
        {ScreenSpec::tabletLandscape(), {inf, 1}, {538, 480, 486, 288}},
        {ScreenSpec::phone(), {1e-300, 1}, {124, 458, 196, 110}},
        {ScreenSpec::phone(), {inf, 1}, {124, 458, 196, 110}},
        {ScreenSpec::phone(), {-16, 9}, {124, 458, 196, 110}},
        {ScreenSpec::phoneLandscape(), {1920, 1080}, {372, 210, 196, 110}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(::testing::Message() << k.spec.name << " " << k.presentation.width << "x" << k.presentation.height);
        openShown(k.spec);
        screen->videoView()->pauseWithImage(nullptr, k.presentation);
        EXPECT_EQ(screen->miniPlayerFrame(), k.frame);
        screen.reset();
    }
}

// --- the vertical pan --------------------------------------------------------------------------------------------

TEST_F(PlayerGestures, TheVerticalPanBeginsOnlyWhereItsRulesAllow)
{
    struct Case {
        const char* name;
        ScreenSpec spec;
        gfx::Point from;
        bool begins;
    };
    const Case cases[] = {
        {"tablet, middle", ScreenSpec::tabletLandscape(), {500, 300}, true},
        {"tablet, top 20 pt band", ScreenSpec::tabletLandscape(), {500, 4}, false},
        {"tablet, lower than 40 pt above the mini centre line", ScreenSpec::tabletLandscape(), {500, 590}, false},
        {"phone portrait, video", ScreenSpec::phone(), {160, 100}, true},
        {"phone portrait, top band", ScreenSpec::phone(), {160, 4}, false},
        {"phone landscape, upper video", ScreenSpec::phoneLandscape(), {284, 150}, true},
        {"phone landscape, lower third", ScreenSpec::phoneLandscape(), {284, 225}, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        openShown(k.spec);
        // The rules read where the finger is when the pan begins, 10 pt on.
        const int finger = input().drag({k.from, {k.from.x, k.from.y + 60}}, 0.3, false);
        EXPECT_EQ(bool(running()), k.begins);
        EXPECT_EQ(screen->playerLocked(), k.begins);
        release(finger);
        // A short slow drag springs back: the full player again, nothing held.
        EXPECT_FALSE(screen->miniPlayer());
        EXPECT_FALSE(screen->playerLocked());
        EXPECT_FALSE(parentInWindow());
        EXPECT_EQ(screen->contentView()->superview(), screen->view());
        screen.reset();
    }
}

TEST_F(PlayerGestures, ControlsAnOpenPopoverOrSettingsOverlayAndPictureInPictureKeepThePanFromBeginning)
{
    enum Block { ButtonOrigin, SwitchOrigin, Popover, SettingsOverlay, PictureInPicture };
    for (Block block : {ButtonOrigin, SwitchOrigin, Popover, SettingsOverlay, PictureInPicture}) {
        SCOPED_TRACE(block);
        if (block == PictureInPicture) {
            auto profile = ScreenSpec::phoneLandscape().profile();
            profile.pictureInPictureSupported = true;
            useScreen(ScreenSpec::phoneLandscape());
            ui::DeviceProfile::setCurrent(profile);
            parent = std::make_shared<Parent>();
            showView(parent->view());
            screen = OVVideoDetailController::make(parent);
            first = video("v-a", "Clip A", "Movies/Clip A.mp4");
            select(first, folder({first}), nullptr, false, false);
            frames(0.6);
            EXPECT_FALSE(screen->verticalGestureRecognizer()->isEnabled());
        } else {
            openShown(block == Popover ? ScreenSpec::tabletLandscape() : ScreenSpec::phoneLandscape());
        }
        const gfx::Point from{215, 95};
        if (block == ButtonOrigin || block == SwitchOrigin) {
            std::shared_ptr<ui::View> control = block == ButtonOrigin ? std::shared_ptr<ui::View>(std::make_shared<ui::Button>(gfx::Rect{200, 80, 100, 80}))
                                                                    : std::make_shared<ui::Switch>(gfx::Rect{200, 80, 100, 80});
            screen->overlayController()->view()->addSubview(control);
        }
        if (block == Popover) {
            auto anchor = std::make_shared<ui::View>(gfx::Rect{900, 20, 44, 44});
            screen->overlayController()->view()->addSubview(anchor);
            screen->showDownloadFromView(anchor, {});
        }
        if (block == SettingsOverlay) screen->showSettingsOverlayWithDoneCallback({});
        pump(0.5);
        const gfx::Point at = block == Popover ? gfx::Point{250, 500} : from;
        const int finger = input().drag({at, {at.x, at.y + 60}}, 0.3, false);
        EXPECT_EQ(bool(running()), block == ButtonOrigin);
        input().touchUp(finger);
        ASSERT_TRUE(pumpUntil([] { return !running(); }, 5));
        screen->requestPopoverHide();
        frames(0.5);
        screen.reset();
    }
}

TEST_F(PlayerGestures, ASlowDragPastHalfMakesTheMiniPlayerAndAnotherGrowsItBack)
{
    openShown(ScreenSpec::tabletLandscape());
    EXPECT_EQ(screen->verticalGestureRecognizer()->direction(), OVPanGestureRecognizer::DirectionNone);
    // From y 300 the pan travels 324 pt; 200 pt at 100 pt/s passes half of it.
    int finger = input().drag({{500, 300}, {500, 500}}, 2.0, false);
    ASSERT_TRUE(running());
    EXPECT_FALSE(parent->view()->isUserInteractionEnabled());
    EXPECT_TRUE(parentInWindow());
    EXPECT_GT(running()->percentComplete(), 0.55);
    EXPECT_LT(running()->percentComplete(), 0.65);
    release(finger);

    // The mini player: over the browsing screens in the bottom-right corner, its frame showing.
    EXPECT_TRUE(screen->miniPlayer());
    EXPECT_TRUE(screen->view()->isHidden());
    EXPECT_TRUE(parentInWindow());
    EXPECT_TRUE(parent->view()->isUserInteractionEnabled());
    EXPECT_EQ(screen->contentView()->superview(), screen->view()->superview());
    EXPECT_EQ(screen->contentView()->frame(), (gfx::Rect{538, 480, 486, 288}));
    EXPECT_EQ(screen->contentView()->container()->alpha(), 1);
    EXPECT_EQ(screen->container()->alpha(), 0);
    EXPECT_FALSE(screen->playerLocked());
    EXPECT_EQ(screen->verticalGestureRecognizer()->direction(), OVPanGestureRecognizer::DirectionVertical);
    // The browsing screen around it; the video inside the frame picture's grey border.
    EXPECT_TRUE(testing_support::pixelNear(pixel(100, 100), pixel(100, 700), 2));
    EXPECT_LT(pixel(781, 560).r, 20);
    bool grey = false;
    for (double x = 538; x < 538 + 17; x += 1) {
        const int r = pixel(x, 624).r;
        grey = grey || (r > 60 && r < 230);
    }
    EXPECT_TRUE(grey) << "no frame picture left of the video";
    keep("player-tablet-mini-player.png");

    // A short slow drag upwards springs back: still mini.
    finger = input().drag({{781, 600}, {781, 540}}, 1.0, false);
    ASSERT_TRUE(running());
    EXPECT_FALSE(screen->view()->isHidden());
    release(finger);
    EXPECT_TRUE(screen->miniPlayer());
    EXPECT_TRUE(screen->view()->isHidden());
    EXPECT_EQ(screen->contentView()->superview(), screen->view()->superview());

    // A flick upwards (faster than 400 pt/s) grows it back after a short way.
    finger = input().drag({{781, 600}, {781, 540}}, 0.1, false);
    ASSERT_TRUE(running());
    release(finger);
    EXPECT_FALSE(screen->miniPlayer());
    EXPECT_FALSE(screen->view()->isHidden());
    EXPECT_FALSE(parentInWindow());
    EXPECT_EQ(screen->contentView()->superview(), screen->view());
    EXPECT_EQ(screen->contentView()->frame(), (gfx::Rect{0, 0, 1024, 768}));
    EXPECT_EQ(screen->contentView()->container()->alpha(), 0);
    EXPECT_EQ(screen->container()->alpha(), 1);
    EXPECT_EQ(screen->verticalGestureRecognizer()->direction(), OVPanGestureRecognizer::DirectionNone);
}

TEST_F(PlayerGestures, AReleaseBeforeTheFirstChangeStartsNothing)
{
    openShown(ScreenSpec::tabletLandscape());
    // 8 pt: below the pan's hysteresis, so it never begins nor changes.
    const int finger = input().drag({{500, 300}, {500, 308}}, 0.2, false);
    EXPECT_FALSE(running());
    input().touchUp(finger);
    pump(0.5);
    EXPECT_FALSE(running());
    EXPECT_FALSE(screen->playerLocked());
    EXPECT_TRUE(parent->view()->isUserInteractionEnabled());
}

TEST_F(PlayerGestures, OnAPhoneTheMiniPlayerComesBackOnATap)
{
    make(ScreenSpec::phone());
    first = video("v-a", "Clip A", "Movies/Clip A.mp4");
    openPlaying(first, folder({first}));
    frames(0.5);
    // Dragged down into the mini player while it plays.
    const int down = input().drag({{160, 150}, {160, 560}}, 1.0, false);
    release(down);
    ASSERT_TRUE(screen->miniPlayer());
    frames(0.5);
    const gfx::Rect mini = screen->miniPlayerFrame();
    EXPECT_EQ(mini, (gfx::Rect{124, 458, 196, 110}));
    const int finger = input().touchDown({mini.midX(), mini.midY()});
    input().wait(0.05);
    input().touchUp(finger);
    // The restore holds the gestures off while it runs (0.25 s).
    ASSERT_TRUE(pumpUntil([] { return bool(running()); }, 0.5));
    EXPECT_TRUE(screen->miniPlayer());
    frames(0.15);
    EXPECT_TRUE(screen->miniPlayer());
    ASSERT_TRUE(pumpUntil([&] { return !screen->miniPlayer(); }, 1));
    EXPECT_FALSE(running());
    EXPECT_EQ(screen->contentView()->superview(), screen->view());
    EXPECT_FALSE(parentInWindow());

    // A tablet mini player keeps the overlay's taps for its controls.
    openShown(ScreenSpec::tabletLandscape());
    makeMini();
    const gfx::Rect tabletMini = screen->miniPlayerFrame();
    input().tap({tabletMini.midX(), tabletMini.midY()});
    frames(0.5);
    EXPECT_TRUE(screen->miniPlayer());
}

TEST_F(PlayerGestures, WithARowOpenTheMiniPlayerLeavesTheMenuAtItsFirstControllerAndTheLeftEdgeToTheStack)
{
    auto a = video("v-a", "Clip A", "Movies/Clip A.mp4");
    auto b = video("v-b", "Low Rate", "Movies/Low Rate.mp4");
    openShown(ScreenSpec::phone(), {a, b});
    auto menu = screen->initialMenuController();
    menu->selectControllerItem(std::static_pointer_cast<OVVideoDetailPhoneMenuControllerItem>(screen->audioItem()), false);
    pump(0.1);
    ASSERT_TRUE(menu->selectedControllerItem());
    ASSERT_TRUE(screen->playerLocked());
    const gfx::Rect player = screen->regularPlayerFrame();
    const double stackTop = player.size.height;

    // From the left edge below the stack's top: the stack's own back swipe, not the previous file.
    int finger = input().drag({{3, stackTop + 60}, {120, stackTop + 60}}, 0.3, false);
    EXPECT_FALSE(running());
    input().touchUp(finger);
    frames(0.6);
    // From the right edge the next file still comes.
    finger = input().drag({{317, stackTop + 60}, {200, stackTop + 60}}, 0.3, false);
    EXPECT_TRUE(running());
    release(finger);
    ASSERT_TRUE(menu->selectedControllerItem());

    // Dragged into the mini player: the row closes, the stack is back at the menu, unlocked.
    finger = input().drag({{160, player.size.height / 2}, {160, 560}}, 1.0, false);
    ASSERT_TRUE(running());
    release(finger);
    ASSERT_TRUE(screen->miniPlayer());
    EXPECT_FALSE(menu->selectedControllerItem());
    EXPECT_EQ(screen->viewStack()->viewControllers().size(), 1u);
    EXPECT_FALSE(screen->playerLocked());
}

// --- the edge swipes ------------------------------------------------------------------------------------------

TEST_F(PlayerGestures, ACompletedNextSwipeSwapsTheTwoScreens)
{
    auto a = video("v-a", "Clip A", "Movies/Clip A.mp4");
    auto b = video("v-b", "Low Rate", "Movies/Low Rate.mp4");
    openShown(ScreenSpec::tabletLandscape(), {a, b});
    auto old = screen;
    auto second = screen->nextController();
    ASSERT_TRUE(second);
    const int finger = input().drag({{1020, 384}, {960, 384}}, 0.2, false);
    ASSERT_TRUE(running());
    EXPECT_TRUE(old->transitionBetweenTwoVideoOverlayControllers());
    EXPECT_FALSE(second->view()->isHidden());
    EXPECT_TRUE(old->nextItemDetailsLoaded());
    ASSERT_TRUE(waitReal([&] { return second->currentItem() == b; }));
    // Its still read in the background, the second screen fades in.
    ASSERT_TRUE(waitReal([&] { return second->contentView()->alpha() == 1; }));
    // Past half the width, slowly.
    for (double x = 960; x >= 300; x -= 20) {
        input().touchMove(finger, {x, 384});
        input().wait(1.0 / 60);
    }
    input().wait(0.5);
    release(finger);

    EXPECT_FALSE(old->transitionBetweenTwoVideoOverlayControllers());
    EXPECT_EQ(second->currentState(), OVViewController::StateVisible);
    EXPECT_EQ(old->currentState(), OVViewController::StateHidden);
    EXPECT_EQ(second->view()->frame(), (gfx::Rect{0, 0, 1024, 768}));
    EXPECT_FALSE(second->view()->isHidden());
    EXPECT_TRUE(old->view()->isHidden());
    EXPECT_EQ(second->nextController(), old);
    EXPECT_FALSE(old->nextController());
    EXPECT_TRUE(second->playerCanSetCurrentItem());
    EXPECT_FALSE(old->playerCanSetCurrentItem());
    EXPECT_FALSE(old->currentItem());
    EXPECT_EQ(second->currentItem(), b);
    EXPECT_EQ(second->contentView()->alpha(), 1);
    EXPECT_FALSE(old->playerLocked());
    EXPECT_EQ(old->videoView()->transform(), gfx::AffineTransform::identity());
    EXPECT_EQ(second->videoView()->transform(), gfx::AffineTransform::identity());
    // The former second screen owns the next swipe; the former screen never swipes.
    screen = second;
    old.reset();
    const int back = input().drag({{5, 384}, {80, 384}}, 0.2, false);
    EXPECT_TRUE(running());
    // The second screen waits a width and 2 pt off to the left (its model frame is the arrival's).
    EXPECT_LT(screen->nextController()->view()->layer()->presentation()->frame().origin.x, -900);
    release(back);
    EXPECT_EQ(screen->currentItem(), b);
}

TEST_F(PlayerGestures, ASingleFileStretchesAThirdOfTheWayAndSpringsBack)
{
    openShown(ScreenSpec::tabletLandscape());
    auto second = screen->nextController();
    const int finger = input().drag({{1020, 384}, {0, 384}}, 0.5, false);
    ASSERT_TRUE(running());
    EXPECT_NEAR(running()->percentComplete(), 1.0 / 3, 0.01);
    EXPECT_TRUE(second->view()->isHidden());
    release(finger);
    EXPECT_EQ(screen->currentItem(), first);
    EXPECT_EQ(screen->view()->frame(), (gfx::Rect{0, 0, 1024, 768}));
    EXPECT_EQ(screen->currentState(), OVViewController::StateVisible);
    EXPECT_TRUE(second->view()->isHidden());
    EXPECT_FALSE(second->currentItem());
    EXPECT_FALSE(screen->playerLocked());
}

TEST_F(PlayerGestures, AReleaseBeforeTheNeighboursDetailsCancelsTheLoadAndSpringsBack)
{
    auto a = video("v-a", "Clip A", "Movies/Clip A.mp4");
    // On a server that is not there: its details never arrive.
    auto remote = Orvane_OVItem::deJSONize(testing_support::parseJson(
        R"({"itemId": "r-1", "itemClass": "FileSystemLoader:VideoFile", "properties": {"Name": "Remote"}})"));
    openShown(ScreenSpec::tabletLandscape(), {a, remote});
    auto second = screen->nextController();
    const int finger = input().drag({{1020, 384}, {100, 384}}, 0.1, false);
    ASSERT_TRUE(running());
    EXPECT_FALSE(screen->nextItemDetailsLoaded());
    auto handle = screen->nextItemDetailsLoadHandle();
    ASSERT_TRUE(handle);
    release(finger);
    EXPECT_TRUE(handle->cancelled());
    EXPECT_EQ(screen->currentItem(), a);
    EXPECT_EQ(screen->currentState(), OVViewController::StateVisible);
    EXPECT_TRUE(second->view()->isHidden());
    EXPECT_FALSE(second->currentItem());
}

// --- the swipe-away ---------------------------------------------------------------------------------------------

TEST_F(PlayerGestures, SwipingTheMiniPlayerAwayClosesTheScreen)
{
    struct Case {
        ScreenSpec spec;
        double distance, targetX;
    };
    // The tablet caps the way at 400 pt; the phone at three heights (420), so 210.5 pt to x 40.
    for (const Case& k : {Case{ScreenSpec::tabletLandscape(), 400, 781 - 400}, Case{{"phone-667", ui::Idiom::Phone, {375, 667}, 1}, 210.5, 40}}) {
        SCOPED_TRACE(k.spec.name);
        openShown(k.spec);
        makeMini();
        const gfx::Rect mini = screen->miniPlayerFrame();
        const gfx::Point c{mini.midX(), mini.midY()};
        // All the way and beyond: the mini player sits at the target, faded out.
        const int finger = input().drag({c, {c.x - k.distance - 30, c.y}}, 1.0, false);
        ASSERT_TRUE(running());
        EXPECT_NEAR(running()->percentComplete(), 1, 1e-6);
        EXPECT_NEAR(shownCenter(*screen->contentView()).x, k.targetX, 0.5);
        EXPECT_TRUE(parentInWindow());
        release(finger);
        EXPECT_EQ(screen->currentState(), OVViewController::StateHidden);
        EXPECT_FALSE(screen->view()->superview());
        EXPECT_FALSE(screen->miniPlayer());
        EXPECT_FALSE(screen->currentItem());
        EXPECT_EQ(screen->contentView()->alpha(), 1);
        EXPECT_FALSE(screen->playerLocked());
        EXPECT_TRUE(parentInWindow());
        EXPECT_TRUE(parent->view()->isUserInteractionEnabled());
        screen.reset();
    }
}

TEST_F(PlayerGestures, AShortSwipeAwaySpringsBackAndTheFullPlayerIgnoresIt)
{
    openShown(ScreenSpec::tabletLandscape());
    // The full player: the horizontal pan sees no touches (the vertical pan takes the drag,
    // without any vertical way to go).
    int finger = input().drag({{500, 300}, {300, 300}}, 1.0, false);
    release(finger);
    EXPECT_EQ(screen->currentState(), OVViewController::StateVisible);
    EXPECT_FALSE(screen->miniPlayer());
    EXPECT_EQ(screen->currentItem(), first);
    makeMini();
    finger = input().drag({{781, 624}, {681, 624}}, 1.0, false);
    ASSERT_TRUE(running());
    release(finger);
    EXPECT_TRUE(screen->miniPlayer());
    EXPECT_EQ(screen->currentState(), OVViewController::StateVisible);
    EXPECT_EQ(screen->contentView()->frame(), screen->miniPlayerFrame());
    EXPECT_EQ(screen->contentView()->alpha(), 1);
    EXPECT_EQ(screen->currentItem(), first);
}

// --- the content view's half of a change ------------------------------------------------------------------

// The mini player shows the picture filling its frame whatever zoom the full player had (a square
// still in the tablet's 366x254 video area: 366 wide, cropped above and below), and a shrink the
// finger gives up leaves the full player as it was: no frame picture around the video, the video
// over the whole screen at the full player's own zoom.
TEST_F(PlayerGestures, TheMiniPlayerIsFilledAndAnAbandonedShrinkLeavesTheFullPlayerAsItWas)
{
    for (const float zoom : {0.0f, 0.5f, 1.0f}) {
        SCOPED_TRACE(zoom);
        openShown(ScreenSpec::tabletLandscape());
        screen->videoView()->pauseWithImage(nullptr, {1000, 1000});
        screen->videoView()->setZoom(zoom);
        auto output = [&] { return frameInWindow(*screen->videoView()->outputView()); };
        // In the full player: 768 square at zoom 0, the width of the screen at zoom 1.
        const double full = 768 + zoom * (1024 - 768);
        expectRectNear(output(), {512 - full / 2, 384 - full / 2, full, full}, 1);

        // Shrunk: the mini player's frame (624, 480, 400, 288), its video area 17 pt inside.
        int finger = input().drag({{500, 300}, {500, 500}}, 2.0, false);
        release(finger);
        ASSERT_TRUE(screen->miniPlayer());
        EXPECT_EQ(screen->contentView()->frame(), (gfx::Rect{624, 480, 400, 288}));
        expectRectNear(output(), {641, 624 - 183, 366, 366}, 1);

        // Grown back, then a shrink given up half way.
        finger = input().drag({{824, 600}, {824, 540}}, 0.1, false);
        release(finger);
        ASSERT_FALSE(screen->miniPlayer());
        finger = input().drag({{500, 300}, {500, 360}}, 0.3, false);
        ASSERT_TRUE(running());
        release(finger);
        EXPECT_FALSE(screen->miniPlayer());
        EXPECT_EQ(screen->contentView()->frame(), (gfx::Rect{0, 0, 1024, 768}));
        EXPECT_EQ(screen->contentView()->container()->alpha(), 0) << "the frame picture stays";
        EXPECT_EQ(frameInWindow(*screen->videoView()), (gfx::Rect{0, 0, 1024, 768}));
        expectRectNear(output(), {512 - full / 2, 384 - full / 2, full, full}, 1);
        // The left edge is the video's black, not the frame picture's grey.
        for (double x = 0; x < 17; x += 1) EXPECT_LT(pixel(x, 384).r, 20) << "x " << x;

        // The content view's own half of a shrink given up at once, with no animation to take
        // its values back: the end step itself puts the full player's look back.
        auto content = screen->contentView();
        content->beginTransitionToMiniPlayerWithSize(screen->miniPlayerFrame().size);
        content->animateTransitionToMiniPlayer();
        content->endTransitionToMiniPlayer(true);
        content->layoutIfNeeded();
        EXPECT_EQ(content->container()->alpha(), 0) << "the frame picture stays";
        EXPECT_EQ(frameInWindow(*screen->videoView()), (gfx::Rect{0, 0, 1024, 768}));
        expectRectNear(output(), {512 - full / 2, 384 - full / 2, full, full}, 1);
        screen.reset();
    }
}

// On a slow device (a phone playing) the overlay is hidden for the length of a change, not laid out
// on every frame, and fades back in once the change ends, either way.
TEST_F(PlayerGestures, OnASlowDeviceTheOverlayHidesForTheChange)
{
    make(ScreenSpec::phone());
    first = video("v-a", "Clip A", "Movies/Clip A.mp4");
    openPlaying(first, folder({first}));
    frames(0.5);
    auto overlay = screen->contentView()->overlayView();
    ASSERT_EQ(overlay->alpha(), 1);
    for (const bool completed : {false, true}) {
        SCOPED_TRACE(completed ? "into the mini player" : "given up");
        const gfx::Rect before = overlay->frame();
        const int finger = input().drag({{160, 150}, {160, completed ? 560.0 : 190.0}}, completed ? 1.0 : 0.3, false);
        ASSERT_TRUE(running());
        EXPECT_EQ(overlay->alpha(), 0);
        EXPECT_EQ(overlay->frame(), before) << "laid out during the change";
        release(finger);
        EXPECT_EQ(screen->miniPlayer(), completed);
        frames(0.35);
        EXPECT_EQ(overlay->alpha(), 1);
    }
}

// The phone's mini player shows the route label once playback has begun (the initial play screen
// gone); a mini player still waiting for the tap to play keeps it hidden behind that screen.
TEST_F(PlayerGestures, ThePhonesMiniPlayerShowsTheRouteLabelOncePlaybackHasBegun)
{
    for (const bool played : {true, false}) {
        SCOPED_TRACE(played ? "playing" : "waiting for the tap");
        make(ScreenSpec::phone());
        first = video("v-a", "Clip A", "Movies/Clip A.mp4");
        if (played) {
            openPlaying(first, folder({first}));
        } else {
            select(first, folder({first}), nullptr, false, false);
            ASSERT_TRUE(pumpUntil([&] { return screen->currentState() == OVViewController::StateVisible; }, 2));
        }
        frames(0.5);
        auto label = screen->overlayController()->miniPlayerRouteLabel();
        ASSERT_TRUE(label);
        EXPECT_EQ(label->alpha(), 0);
        const int finger = input().drag({{160, 150}, {160, 560}}, 1.0, false);
        release(finger);
        ASSERT_TRUE(screen->miniPlayer());
        EXPECT_EQ(label->alpha(), played ? 1 : 0);
        screen.reset();
    }
}


}  // namespace
