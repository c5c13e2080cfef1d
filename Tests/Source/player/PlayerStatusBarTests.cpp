// The status bar while the player screen is up, on the manual clock: the preference the overlay
// gives the status-bar manager when the screen opens, plays and closes, when it shrinks into the
// mini player and grows back (with the finger, completed and abandoned), and how a status-bar
// change is folded into a transition the finger drives: in the first half on the way into the mini
// player, else in the second half; the bar's picture ("contents") and repeating animations run on
// their own.

#include "Tests/Source/player/DetailScreenFixture.h"

#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/UI/Animation.h"
#include "Platform/UI/Button.h"
#include "Platform/UI/StatusBar.h"
#include "Source/player/OVVideoControllsControllerSimpleTransition.h"
#include "Source/ui-framework/OVInteractiveAnimation.h"
#include "Source/ui-framework/OVSimpleViewControllerTransition.h"
#include "Source/ui-framework/OVStatusBarManager.h"

#include <cmath>

namespace {

using namespace detail_screen_testing;

class PlayerStatusBar : public DetailScreenWithStatusBar {
protected:
    void TearDown() override
    {
        if (barObserver_) fnd::NotificationCenter::defaultCenter().remove(barObserver_);
        DetailScreenWithStatusBar::TearDown();
    }
    static int32_t preference() { return OVStatusBarManager::instance()->currentPreference(); }
    static bool barHidden() { return ui::StatusBar::shared().isHidden(); }
    // The bar's opacity as it shows now.
    static double barOpacity()
    {
        auto layer = ui::StatusBar::shared().view()->layer();
        auto shown = layer->presentation();
        return shown ? shown->opacity() : layer->opacity();
    }
    static std::shared_ptr<OVInteractiveAnimation> running() { return OVVideoDetailController::activeTransitionAnimation(); }
    void release(int finger)
    {
        input().touchUp(finger);
        ASSERT_TRUE(pumpUntil([] { return !running(); }, 5));
        frames(0.1);
    }
    // A phone playing Clip A with its controls gone (the bar hidden with them).
    void phonePlayingWithoutControls()
    {
        make(ScreenSpec::phone());
        auto a = video("v-a", "Clip A", "Movies/Clip A.mp4");
        openPlaying(a, folder({a}));
        ASSERT_TRUE(pumpUntil([&] { return !screen->overlayController()->controlsVisible(); }, 8));
        frames(0.5);
        ASSERT_EQ(preference(), OVVideoOverlayController::StatusBarHidden);
        ASSERT_TRUE(barHidden());
        ASSERT_NEAR(barOpacity(), 0, 1e-6);
    }
    fnd::NotificationCenter::Token barObserver_ = 0;
};

// --- opening, playing and closing --------------------------------------------------------------------------

TEST_F(PlayerStatusBar, TheOverlaySetsTheBarWhenTheScreenOpensAndAutomaticWhenItCloses)
{
    struct Case {
        ScreenSpec spec;
        bool playImmediately;
        int32_t onOpening;
    };
    const Case cases[] = {
        // Waiting for the play tap, the initial play screen keeps the bar.
        {ScreenSpec::phone(), false, OVVideoOverlayController::StatusBarVisible},
        {ScreenSpec::tabletLandscape(), false, OVVideoOverlayController::StatusBarVisible},
        // Playing at once, the controls show, and with them the bar (its gesture off on phones).
        {ScreenSpec::phone(), true, OVVideoOverlayController::StatusBarVisibleNoGesture},
        {ScreenSpec::tabletLandscape(), true, OVVideoOverlayController::StatusBarVisible},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(::testing::Message() << k.spec << (k.playImmediately ? ", playing at once" : ", tap to play"));
        make(k.spec);
        // Something else had hidden the bar before.
        OVStatusBarManager::instance()->setStatusBarPreference(OVVideoOverlayController::StatusBarHidden, false);
        auto a = video("v-a", "Clip A", "Movies/Clip A.mp4");
        select(a, folder({a}), nullptr, false, k.playImmediately);
        pump(0);
        EXPECT_EQ(preference(), k.onOpening);
        EXPECT_FALSE(barHidden());
        EXPECT_EQ(ui::StatusBar::shared().isPullDownGestureEnabled(), k.onOpening != 2);
        ASSERT_TRUE(pumpUntil([&] { return screen->currentState() == OVViewController::StateVisible; }, 2));
        EXPECT_EQ(preference(), k.onOpening);

        // Closing hands the bar back to the screens below: automatic, while the overlay still
        // counts as visible.
        screen->hideAnimated();
        pump(0);
        EXPECT_EQ(preference(), OVVideoOverlayController::StatusBarAutomatic);
        EXPECT_TRUE(ui::StatusBar::shared().isPullDownGestureEnabled());
        ASSERT_TRUE(pumpUntil([&] { return screen->currentState() == OVViewController::StateHidden; }, 2));
        frames(0.2);
        EXPECT_EQ(preference(), OVVideoOverlayController::StatusBarAutomatic);
        screen.reset();
    }
}

// --- the mini player ---------------------------------------------------------------------------------------

TEST_F(PlayerStatusBar, ShrinkingByFingerShowsTheBarInTheFirstHalfAndGrowingHidesItInTheSecond)
{
    phonePlayingWithoutControls();
    auto overlay = screen->overlayController();
    ASSERT_EQ(overlay->initialPlayButton()->tag(), 0);

    // Down towards the mini player: automatic, which shows the bar on a phone in portrait. The
    // bar's 0.25 s fade takes the first half of the 0.5 s transition.
    int finger = input().drag({{160, 150}, {160, 220}}, 0.5, false);
    ASSERT_TRUE(running());
    EXPECT_TRUE(overlay->miniPlayerTransition());
    EXPECT_EQ(preference(), OVVideoOverlayController::StatusBarAutomatic);
    for (const double y : {220.0, 260.0, 300.0, 420.0}) {
        input().touchMove(finger, {160, y});
        input().wait(0.05);
        const double p = running()->percentComplete();
        SCOPED_TRACE(::testing::Message() << "finger at " << y << ", " << p);
        // Away from the half-way point, where the fade ends.
        if (std::fabs(p - 0.5) < 0.05) continue;
        EXPECT_NEAR(barOpacity(), std::min(1.0, 2 * p), 0.05);
    }
    release(finger);
    ASSERT_TRUE(screen->miniPlayer());
    EXPECT_TRUE(overlay->miniPlayer());
    EXPECT_FALSE(overlay->miniPlayerTransition());
    // The play button now closes a popover instead of passing through.
    EXPECT_EQ(overlay->initialPlayButton()->tag(), OVVideoOverlayController::kMiniPlayerPlayButtonTag);
    EXPECT_EQ(preference(), OVVideoOverlayController::StatusBarAutomatic);
    EXPECT_NEAR(barOpacity(), 1, 1e-6);
    frames(0.5);

    // Back up: the overlay's own preference (hidden, as the controls are), fading in the second half.
    const gfx::Rect mini = screen->miniPlayerFrame();
    finger = input().drag({{mini.midX(), mini.midY()}, {mini.midX(), mini.midY() - 40}}, 0.5, false);
    ASSERT_TRUE(running());
    EXPECT_EQ(preference(), OVVideoOverlayController::StatusBarHidden);
    bool sawFirstHalf = false, sawSecondHalf = false;
    for (const double dy : {60.0, 100.0, 200.0, 300.0, 360.0}) {
        input().touchMove(finger, {mini.midX(), mini.midY() - dy});
        input().wait(0.05);
        const double p = running()->percentComplete();
        SCOPED_TRACE(::testing::Message() << "finger up " << dy << ", " << p);
        if (std::fabs(p - 0.5) < 0.05) continue;
        (p < 0.5 ? sawFirstHalf : sawSecondHalf) = true;
        EXPECT_NEAR(barOpacity(), std::clamp(2 - 2 * p, 0.0, 1.0), 0.05);
    }
    EXPECT_TRUE(sawFirstHalf);
    EXPECT_TRUE(sawSecondHalf);
    release(finger);
    ASSERT_FALSE(screen->miniPlayer());
    EXPECT_FALSE(overlay->miniPlayer());
    EXPECT_EQ(overlay->initialPlayButton()->tag(), 0);
    EXPECT_EQ(preference(), OVVideoOverlayController::StatusBarHidden);
    EXPECT_NEAR(barOpacity(), 0, 1e-6);
}

TEST_F(PlayerStatusBar, AbandonedChangesLeaveTheMiniPlayerStateAndSetTheBarAtOnce)
{
    phonePlayingWithoutControls();
    auto overlay = screen->overlayController();

    // A short slow drag down springs back: not the mini player, the tag unchanged, and the bar at
    // the overlay's preference again (hidden, without a fade).
    int finger = input().drag({{160, 150}, {160, 200}}, 1.0, false);
    ASSERT_TRUE(running());
    EXPECT_EQ(preference(), OVVideoOverlayController::StatusBarAutomatic);
    release(finger);
    EXPECT_FALSE(screen->miniPlayer());
    EXPECT_FALSE(overlay->miniPlayer());
    EXPECT_FALSE(overlay->miniPlayerTransition());
    EXPECT_EQ(overlay->initialPlayButton()->tag(), 0);
    EXPECT_EQ(preference(), OVVideoOverlayController::StatusBarHidden);
    EXPECT_TRUE(barHidden());
    EXPECT_FALSE(ui::StatusBar::shared().view()->layer()->animationForKey("opacity"));

    // Into the mini player, then a short slow drag up that springs back: still the mini player,
    // the bar automatic.
    finger = input().drag({{160, 150}, {160, 560}}, 1.0, false);
    release(finger);
    ASSERT_TRUE(screen->miniPlayer());
    frames(0.5);
    const gfx::Rect mini = screen->miniPlayerFrame();
    finger = input().drag({{mini.midX(), mini.midY()}, {mini.midX(), mini.midY() - 50}}, 1.0, false);
    ASSERT_TRUE(running());
    EXPECT_EQ(preference(), OVVideoOverlayController::StatusBarHidden);
    release(finger);
    EXPECT_TRUE(screen->miniPlayer());
    EXPECT_TRUE(overlay->miniPlayer());
    EXPECT_EQ(overlay->initialPlayButton()->tag(), OVVideoOverlayController::kMiniPlayerPlayButtonTag);
    EXPECT_EQ(preference(), OVVideoOverlayController::StatusBarAutomatic);
    EXPECT_FALSE(barHidden());
}

TEST_F(PlayerStatusBar, TheBarsPictureAndRepeatingAnimationsRunOnTheirOwnWhileTheFingerHolds)
{
    phonePlayingWithoutControls();
    // Something that pulses whenever the bar changes, made inside the change.
    auto pulsing = std::make_shared<ui::View>(gfx::Rect{10, 300, 20, 20});
    parent->view()->addSubview(pulsing);
    barObserver_ = fnd::NotificationCenter::defaultCenter().observe(ui::kStatusBarFrameDidChangeNotification, nullptr,
                                                                    [pulsing](const fnd::Notification&) {
                                                                        auto pulse = std::make_shared<ui::BasicAnimation>("opacity");
                                                                        pulse->setFromValue(1.0);
                                                                        pulse->setToValue(0.0);
                                                                        pulse->setDuration(0.2);
                                                                        pulse->setRepeatCount(HUGE_VAL);
                                                                        pulsing->layer()->addAnimation(pulse, "pulse");
                                                                    });
    auto barLayer = ui::StatusBar::shared().view()->layer();
    int finger = input().drag({{160, 150}, {160, 250}}, 0.1, false);
    ASSERT_TRUE(running());
    ASSERT_TRUE(pulsing->layer()->animationForKey("pulse"));
    ASSERT_TRUE(barLayer->animationForKey("contents"));
    const double held = barOpacity();
    EXPECT_GT(held, 0.05);
    EXPECT_LT(held, 0.95);

    // The finger stays: the scrubbed fade stands still, the pulse goes on, and the bar's picture
    // finishes its 0.35 s and is gone.
    std::vector<double> pulse;
    for (int i = 0; i < 8; ++i) {
        frames(0.05);
        auto shown = pulsing->layer()->presentation();
        pulse.push_back(shown ? shown->opacity() : -1);
        EXPECT_NEAR(barOpacity(), held, 1e-6);
    }
    EXPECT_NE(*std::min_element(pulse.begin(), pulse.end()), *std::max_element(pulse.begin(), pulse.end()));
    EXPECT_FALSE(barLayer->animationForKey("contents"));
    EXPECT_TRUE(pulsing->layer()->animationForKey("pulse"));
    release(finger);
    pulsing->layer()->removeAllAnimations();
}

// --- the rule itself ---------------------------------------------------------------------------------------

// A transition object of any kind: plain, or a player-screen one with or without a finger.
class TestTransition : public OVSimpleViewControllerTransition, public OVVideoOverlayControllerTransition {
public:
    std::shared_ptr<OVInteractiveAnimation> interactiveAnimation() const override { return animation; }
    bool transitionBetweenTwoVideoOverlayControllers() const override { return betweenOverlays; }
    std::shared_ptr<OVInteractiveAnimation> animation;
    bool betweenOverlays = false;
};

TEST_F(PlayerStatusBar, WhereTheFoldedChangeSitsInTheTransition)
{
    useScreen(ScreenSpec::phone());
    struct Case {
        const char* what;
        bool betweenOverlays, towardsMiniPlayer, change;
        double begin, duration;  // of the bar's fade, relative to the transition's start
    };
    const Case cases[] = {
        {"a plain interactive change: second half", false, false, true, 0.4, 0.4},
        {"into the mini player, the bar changes: first half", false, true, true, 0, 0.4},
        {"between two overlays: as the bar animates it", true, false, true, 0, ui::StatusBar::kAnimationDuration},
        {"between two overlays into the mini player: the same", true, true, true, 0, ui::StatusBar::kAnimationDuration},
        {"no change: nothing to fold", false, true, false, 0, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        resetStatusBar();
        auto overlay = std::make_shared<OVVideoOverlayController>();
        overlay->view();
        overlay->setCurrentState(OVViewController::StateVisible);
        auto transition = std::make_shared<TestTransition>();
        transition->setAnimated(true);
        transition->setAnimationDuration(0.8);
        transition->animation = OVInteractiveAnimation::create();
        transition->betweenOverlays = k.betweenOverlays;
        if (k.towardsMiniPlayer) overlay->beginTransitionToMiniPlayer(nullptr);
        const double start = ui::currentMediaTime();
        overlay->setStatusBarPreference(k.change ? OVVideoOverlayController::StatusBarHidden : OVVideoOverlayController::StatusBarVisible,
                                        transition);
        auto barLayer = ui::StatusBar::shared().view()->layer();
        auto fade = barLayer->animationForKey("opacity");
        if (!k.change) {
            EXPECT_FALSE(fade);
            EXPECT_FALSE(barHidden());
            continue;
        }
        EXPECT_TRUE(barHidden());
        ASSERT_TRUE(fade);
        EXPECT_NEAR(fade->beginTime() - start, k.begin, 1e-6);
        EXPECT_NEAR(fade->duration(), k.duration, 1e-6);
        // Held by the transition until the finger moves it.
        EXPECT_NEAR(barOpacity(), 1, 1e-6);
        transition->animation->finishWithSpeed(10, false);
        ASSERT_TRUE(pumpUntil([&] { return !barLayer->animationForKey("opacity"); }, 2));
        EXPECT_NEAR(barOpacity(), 0, 1e-6);
    }
}

TEST_F(PlayerStatusBar, TheAppearanceCallbacksAndTheirCancelledEnds)
{
    useScreen(ScreenSpec::phone());
    auto plain = [](bool cancelled) {
        auto t = std::make_shared<OVVideoControllsControllerSimpleTransition>();
        t->setAnimated(true);
        t->setAnimationDuration(0.3);
        t->setTransitionCancelled(cancelled);
        return std::static_pointer_cast<OVViewControllerTransition>(t);
    };
    auto swap = [](bool cancelled) {
        auto t = std::make_shared<TestTransition>();
        t->setAnimated(true);
        t->setAnimationDuration(0.5);
        t->betweenOverlays = true;
        t->setTransitionCancelled(cancelled);
        return std::static_pointer_cast<OVViewControllerTransition>(t);
    };
    auto fresh = [] {
        auto overlay = std::make_shared<OVVideoOverlayController>();
        overlay->view();
        return overlay;
    };
    // (Hidden is 3, automatic 0; the overlay's own preference is 1 while its initial play screen shows.)
    OVStatusBarManager::instance()->setStatusBarPreference(3, false);

    // A hidden overlay changes nothing, nor does a disappearing one.
    auto overlay = fresh();
    overlay->setStatusBarPreference(1, plain(false));
    EXPECT_EQ(preference(), 3);
    overlay->setCurrentState(OVViewController::StateDisappearing);
    overlay->setStatusBarPreference(1, plain(false));
    EXPECT_EQ(preference(), 3);

    // An overlay coming in with a swap of two screens sets its own preference.
    overlay = fresh();
    overlay->setRequireTapToPlay(true);
    overlay->willBeginAppearanceTransition(swap(false));
    EXPECT_EQ(overlay->currentState(), OVViewController::StateAppearing);
    EXPECT_EQ(preference(), 1);
    // A cancelled swap leaves it alone at the end; a cancelled plain appearance makes it automatic.
    OVStatusBarManager::instance()->setStatusBarPreference(3, false);
    overlay->didEndAppearanceTransition(swap(true));
    EXPECT_EQ(preference(), 3);
    overlay->setCurrentState(OVViewController::StateAppearing);
    overlay->didEndAppearanceTransition(plain(true));
    EXPECT_EQ(preference(), 0);
    EXPECT_EQ(overlay->currentState(), OVViewController::StateHidden);

    // The overlay going out with a swap leaves the bar to the one coming in.
    overlay = fresh();
    overlay->setRequireTapToPlay(true);
    overlay->setCurrentState(OVViewController::StateVisible);
    OVStatusBarManager::instance()->setStatusBarPreference(3, false);
    overlay->willBeginDisappearanceTransition(swap(false));
    EXPECT_EQ(preference(), 3);
    // A cancelled swap takes the bar back; so does a cancelled plain one outside the mini player.
    overlay->didEndDisappearanceTransition(swap(true));
    EXPECT_EQ(preference(), 1);
    EXPECT_EQ(overlay->currentState(), OVViewController::StateVisible);
    OVStatusBarManager::instance()->setStatusBarPreference(3, false);
    overlay->willBeginDisappearanceTransition(plain(false));
    EXPECT_EQ(preference(), 0);
    OVStatusBarManager::instance()->setStatusBarPreference(3, false);
    overlay->didEndDisappearanceTransition(plain(true));
    EXPECT_EQ(preference(), 1);
    // ...but not in the mini player.
    overlay->beginTransitionToMiniPlayer(nullptr);
    overlay->endTransitionToMiniPlayer(nullptr);
    ASSERT_TRUE(overlay->miniPlayer());
    OVStatusBarManager::instance()->setStatusBarPreference(3, false);
    overlay->didEndDisappearanceTransition(plain(true));
    EXPECT_EQ(preference(), 3);
}

}  // namespace
