// Gesture recognizers driven by scripted touches on the manual clock.

#include "Platform/UI/Event.h"
#include "Platform/UI/GestureRecognizer.h"
#include "Platform/UI/View.h"
#include "Tests/Platform/UI/UiTestFixture.h"
#include "Tests/Support/InputSimulator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace ui;
using testing_support::InputSimulator;

namespace {

// Records what reaches the view itself (moves collapsed).
class TouchLog : public View {
public:
    using View::View;
    std::vector<std::string> log;
    void touchesBegan(const TouchSet&, const Event&) override { log.push_back("began"); }
    void touchesMoved(const TouchSet&, const Event&) override
    {
        // Only a run of moves collapses; a move after another kind of entry is logged again. A
        // drag in ten steps and one in two steps both read "began", "moved", "ended".
        if (log.empty() || log.back() != "moved") log.push_back("moved");
    }
    void touchesEnded(const TouchSet&, const Event&) override { log.push_back("ended"); }
    void touchesCancelled(const TouchSet&, const Event&) override { log.push_back("cancelled"); }
};

// Records the state at every action.
template <class R>
std::shared_ptr<R> recorded(std::vector<GestureState>& states)
{
    auto r = std::make_shared<R>();
    // The state is read inside the action because it does not last: after a gesture ends the
    // recognizer is back at Possible. The lambda keeps a reference to the caller's vector, so the
    // vector must still exist whenever an action can fire.
    r->addTarget([&states](GestureRecognizer& g) { states.push_back(g.state()); });
    return r;
}

using S = GestureState;

// The root sits at the origin, so its coordinates serve as the scripted touch points. The target
// covers 100 to 300 on both axes: a touch at (150, 150) lands on it at its own (50, 50), while one
// at (50, 50) reaches only the root.
class GestureTest : public ui_test::UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        root = std::make_shared<View>(gfx::Rect{0, 0, 400, 400});
        target = std::make_shared<TouchLog>(gfx::Rect{100, 100, 200, 200});
        root->addSubview(target);
        sim = std::make_unique<InputSimulator>(root);
    }
    std::shared_ptr<View> root;
    std::shared_ptr<TouchLog> target;
    std::unique_ptr<InputSimulator> sim;
};

// The answers are plain fields, so a test can change them between gestures while the same delegate
// stays set. By default a recognizer may begin and receive touches, but may not run beside
// another.
struct Delegate : GestureRecognizerDelegate {
    bool begin = true, receive = true, together = false;
    GestureRecognizer* mustFail = nullptr;
    bool gestureRecognizerShouldBegin(GestureRecognizer&) override { return begin; }
    bool gestureRecognizerShouldReceiveTouch(GestureRecognizer&, Touch&) override { return receive; }
    bool gestureRecognizerShouldRecognizeSimultaneously(GestureRecognizer&, GestureRecognizer&) override
    {
        return together;
    }
    bool gestureRecognizerShouldRequireFailureOf(GestureRecognizer&, GestureRecognizer& other) override
    {
        // Compares addresses only. With the default null no recognizer matches, so no failure is
        // required.
        return &other == mustFail;
    }
};

}  // namespace

TEST_F(GestureTest, TapRecognizesAndCancelsTheViewsTouches)
{
    std::vector<S> states;
    auto tap = recorded<TapGestureRecognizer>(states);
    target->addGestureRecognizer(tap);
    sim->tap({150, 150});
    EXPECT_EQ(states, (std::vector<S>{S::Recognized}));
    // The tap is recognized as the finger lifts, so the view is told "cancelled" in place of
    // "ended".
    EXPECT_EQ(target->log, (std::vector<std::string>{"began", "cancelled"}));
    EXPECT_EQ(tap->state(), S::Possible);  // reset for the next gesture
    EXPECT_EQ(tap->locationInView(target.get()), (gfx::Point{50, 50}));

    target->log.clear();
    tap->setCancelsTouchesInView(false);
    sim->tap({150, 150});
    // The action still fires a second time. The flag changes what the view is told, not whether
    // the tap is recognized.
    EXPECT_EQ(states.size(), 2u);
    EXPECT_EQ(target->log, (std::vector<std::string>{"began", "ended"}));

    // Moving too far fails it; the view then gets the whole sequence.
    target->log.clear();
    tap->setCancelsTouchesInView(true);
    sim->drag({{150, 150}, {170, 150}}, 0.1);
    EXPECT_EQ(states.size(), 2u);
    EXPECT_EQ(target->log, (std::vector<std::string>{"began", "moved", "ended"}));
}

TEST_F(GestureTest, SingleTapWaitsForTheDoubleTapToFail)
{
    std::vector<S> singles, doubles;
    auto single = recorded<TapGestureRecognizer>(singles);
    auto twice = recorded<TapGestureRecognizer>(doubles);
    twice->setNumberOfTapsRequired(2);
    // The dependency runs one way: the single tap waits for the double tap, and the double tap
    // does not wait for the single one.
    single->requireGestureRecognizerToFail(twice);
    target->addGestureRecognizer(single);
    target->addGestureRecognizer(twice);

    sim->tap({150, 150});
    EXPECT_TRUE(singles.empty());  // waiting for the double tap to fail
    EXPECT_EQ(target->log, (std::vector<std::string>{"began"}));  // its end is held back meanwhile
    // Moving the manual clock past the time allowed for a second tap fails the double tap. That
    // failure releases the single tap, and the touch end held back until now reaches the view as a
    // cancellation.
    sim->wait(0.4);
    EXPECT_EQ(singles, (std::vector<S>{S::Recognized}));
    EXPECT_TRUE(doubles.empty());
    EXPECT_EQ(target->log, (std::vector<std::string>{"began", "cancelled"}));

    sim->wait(1);
    // With both taps made, the double tap succeeds, so the single tap that depends on its failure
    // must not fire. The further second of waiting below shows that it is not merely late.
    sim->tap({150, 150}, 2);
    EXPECT_EQ(doubles, (std::vector<S>{S::Recognized}));
    EXPECT_EQ(singles.size(), 1u);
    sim->wait(1);
    EXPECT_EQ(singles.size(), 1u);
}

TEST_F(GestureTest, ATapRecognizedAfterItsWaitFailsTheOthersAndStillReadsRecognizedInItsActions)
{
    // Stays possible for a second after its touch began (not idle meanwhile), unless failed.
    struct Slow : GestureRecognizer {
        void touchesBegan(const TouchSet& t, const Event& e) override
        {
            GestureRecognizer::touchesBegan(t, e);
            scheduleTimer(1.0, [this] {
                // The state is checked again when the timer fires, since another recognizer may
                // have failed this one during the second and a finished gesture must not be failed
                // again.
                if (state() == S::Possible) setState(S::Failed);
            });
        }
    };
    std::vector<S> singles, slows;
    auto single = recorded<TapGestureRecognizer>(singles);
    auto twice = std::make_shared<TapGestureRecognizer>();
    twice->setNumberOfTapsRequired(2);
    single->requireGestureRecognizerToFail(twice);
    auto slow = recorded<Slow>(slows);
    target->addGestureRecognizer(single);
    target->addGestureRecognizer(twice);
    // It is attached to the parent, yet a touch on the target reaches it too, so it is still
    // undecided when the single tap's wait ends.
    root->addGestureRecognizer(slow);

    sim->tap({150, 150});
    EXPECT_TRUE(singles.empty());
    // The double tap's time runs out: the single tap is recognized, which fails the slow one
    // (they may not run together) and so resets the finished ones; the single tap's actions
    // come before that.
    sim->wait(0.4);
    EXPECT_EQ(singles, (std::vector<S>{S::Recognized}));
    EXPECT_EQ(slow->state(), S::Possible) << "reset once the change was over";
    // Failing runs no action, so the slow recognizer leaves no trace in its list even though it
    // was failed and reset.
    EXPECT_TRUE(slows.empty());
    EXPECT_EQ(single->state(), S::Possible);
}

TEST_F(GestureTest, LongPressBeginsAfterTheMinimumDurationAndFailsOnMovement)
{
    std::vector<S> states;
    auto press = recorded<LongPressGestureRecognizer>(states);
    target->addGestureRecognizer(press);
    int f = sim->touchDown({150, 150});
    // Nothing has happened at 0.45 s and the press has begun by 0.55 s, so these two waits bracket
    // the default minimum duration.
    sim->wait(0.45);
    EXPECT_TRUE(states.empty());
    sim->wait(0.1);
    EXPECT_EQ(states, (std::vector<S>{S::Began}));
    EXPECT_EQ(target->log, (std::vector<std::string>{"began", "cancelled"}));
    sim->touchMove(f, {200, 150});  // far, but it has begun
    sim->touchUp(f);
    EXPECT_EQ(states, (std::vector<S>{S::Began, S::Changed, S::Ended}));

    states.clear();
    f = sim->touchDown({150, 150});
    sim->wait(0.2);
    // A move of 12 pt after 0.2 s is already too far for a press that has not begun. It fails, and
    // the long wait that follows cannot start it.
    sim->touchMove(f, {162, 150});
    sim->wait(1);
    sim->touchUp(f);
    EXPECT_TRUE(states.empty());

    // The allowable movement may change while the press runs.
    press->setMinimumPressDuration(0.2);
    f = sim->touchDown({150, 150});
    sim->wait(0.1);
    // The limit is lifted 0.1 s into the press, before the 100 pt move that would otherwise fail
    // it. The next wait brings the total to 0.3 s, past the 0.2 s minimum. As the move came before
    // the beginning, no Changed is recorded.
    press->setAllowableMovement(LongPressGestureRecognizer::kUnlimitedMovement);
    sim->touchMove(f, {250, 150});
    sim->wait(0.2);
    sim->touchUp(f);
    EXPECT_EQ(states, (std::vector<S>{S::Began, S::Ended}));
}

TEST_F(GestureTest, PanReportsTranslationAndVelocityInAnyView)
{
    std::vector<S> states;
    gfx::Point lastTranslation;
    auto pan = recorded<PanGestureRecognizer>(states);
    pan->addTarget([&](GestureRecognizer& g) {
        lastTranslation = static_cast<PanGestureRecognizer&>(g).translationInView(nullptr);
    });
    target->addGestureRecognizer(pan);
    auto scaled = std::make_shared<View>(gfx::Rect{0, 0, 100, 100});
    // At twice the size, 100 pt on the root are 50 pt in this view's own units. The view takes no
    // part in the gesture; it only serves as a coordinate space for the conversions.
    scaled->setTransform(gfx::AffineTransform::scale(2, 2));
    root->addSubview(scaled);

    gfx::Point velocityAtEnd, scaledVelocity, scaledTranslation;
    pan->addTarget([&](GestureRecognizer& g) {
        // The values are taken in the final action, while the gesture's figures are still those of
        // the finished drag.
        if (g.state() != S::Ended) return;
        auto& p = static_cast<PanGestureRecognizer&>(g);
        velocityAtEnd = p.velocityInView(target.get());
        scaledVelocity = p.velocityInView(scaled.get());
        scaledTranslation = p.translationInView(scaled.get());
    });
    sim->drag({{110, 150}, {210, 150}}, 0.25);
    ASSERT_GE(states.size(), 3u);
    EXPECT_EQ(states.front(), S::Began);
    EXPECT_EQ(states[1], S::Changed);
    EXPECT_EQ(states.back(), S::Ended);
    EXPECT_NEAR(lastTranslation.x, 100, 1e-9);
    EXPECT_NEAR(lastTranslation.y, 0, 1e-9);
    // 100 pt in 0.25 s is 400 pt/s, and the doubled view reports half of that, 200.
    EXPECT_NEAR(velocityAtEnd.x, 400, 1e-6);
    EXPECT_NEAR(scaledVelocity.x, 200, 1e-6);
    EXPECT_NEAR(scaledTranslation.x, 50, 1e-9);
    // The first small move reached the view before the pan began and took the touch away.
    EXPECT_EQ(target->log, (std::vector<std::string>{"began", "moved", "cancelled"}));

    // setTranslation rebases; a finger that stops before lifting leaves no velocity.
    states.clear();
    // The last argument leaves the finger down and the returned id lets the test go on moving it.
    int f = sim->drag({{110, 150}, {160, 150}}, 0.1, false);
    // Zero becomes the translation at the finger's current place, (160, 150). The move to (170,
    // 160) therefore reads (10, 10), not the (60, 10) counted from where the finger landed.
    pan->setTranslation({0, 0}, nullptr);
    sim->touchMove(f, {170, 160});
    EXPECT_EQ(pan->translationInView(nullptr), (gfx::Point{10, 10}));
    sim->wait(0.5);
    sim->touchUp(f);
    EXPECT_EQ(pan->velocityInView(nullptr), (gfx::Point{0, 0}));

    // Velocity comes from the last 0.1 s of movement.
    f = sim->path({{{110, 150}}, {{115, 150}, 0.2}, {{130, 150}, 0.2}, {{140, 150}, 0.05}, {{160, 150}, 0.05}}, false);
    // The last two steps go from 130 to 160 in 0.05 s each, giving 30 / 0.1 = 300. An average over
    // the whole path would give only 50 / 0.5 = 100.
    EXPECT_NEAR(pan->velocityInView(nullptr).x, 300, 1e-6);  // 30 pt in the last 0.1 s
    sim->touchUp(f);

    // Not moved far enough: it fails and the view gets its touches.
    target->log.clear();
    states.clear();
    sim->drag({{150, 150}, {155, 150}}, 0.1);
    EXPECT_TRUE(states.empty());
    EXPECT_EQ(target->log, (std::vector<std::string>{"began", "moved", "ended"}));
}

TEST_F(GestureTest, SubclassesCanHoldMovesBackAndFailEarly)
{
    // A horizontal lock: fails on steep moves, holds moves within 20 pt.
    struct Locked : PanGestureRecognizer {
        gfx::Point start;
        void touchesBegan(const TouchSet& t, const Event& e) override
        {
            // The start point is stored before the base class sees the touch, and the base call is
            // still needed for the pan to follow it.
            start = t.front()->windowLocation();
            PanGestureRecognizer::touchesBegan(t, e);
        }
        void touchesMoved(const TouchSet& t, const Event& e) override
        {
            // The lock applies only until the pan is decided. Once it has begun, moves go straight
            // to the base class, even steep or short ones.
            if (state() == S::Possible) {
                gfx::Point p = t.front()->windowLocation();
                double dx = std::fabs(p.x - start.x), dy = std::fabs(p.y - start.y);
                // Steepness is tested before distance, so a steep move fails even within the 20 pt
                // hold. From (150, 150) to (155, 162), dx is 5 and dy is 12; 12 exceeds 10, so it
                // fails after only 13 pt.
                if (dy > 2 * dx) {
                    setState(S::Failed);
                    return;
                }
                // Returning without the base call hides the move from the pan, which therefore
                // cannot begin yet. 15 pt is held back, and 25 pt goes through.
                if (std::hypot(dx, dy) < 20) return;
            }
            PanGestureRecognizer::touchesMoved(t, e);
        }
    };
    std::vector<S> states;
    auto locked = recorded<Locked>(states);
    target->addGestureRecognizer(locked);
    int f = sim->touchDown({150, 150});
    sim->touchMove(f, {165, 150});
    EXPECT_TRUE(states.empty());  // 15 pt: held back
    sim->touchMove(f, {175, 150});
    EXPECT_EQ(states, (std::vector<S>{S::Began}));
    sim->touchUp(f);
    states.clear();
    f = sim->touchDown({150, 150});
    sim->touchMove(f, {155, 162});
    EXPECT_EQ(locked->state(), S::Failed);
    // The failure lasts for the rest of this touch: even 50 pt to the right does not start the pan
    // again.
    sim->touchMove(f, {200, 162});
    sim->touchUp(f);
    EXPECT_TRUE(states.empty());
}

TEST_F(GestureTest, SwipeEdgePanAndPinch)
{
    std::vector<S> swipes, edges, pinches;
    auto swipe = recorded<SwipeGestureRecognizer>(swipes);
    swipe->setDirection(SwipeRight);
    target->addGestureRecognizer(swipe);
    // The path drops 10 pt over 100 pt, so a slight slant still counts as a swipe to the right.
    sim->swipe({120, 200}, {220, 210});
    EXPECT_EQ(swipes, (std::vector<S>{S::Recognized}));
    sim->swipe({220, 200}, {120, 200});  // the wrong way
    sim->drag({{120, 200}, {220, 200}}, 2.0);  // too slow: 25 pt in the first 0.5 s
    EXPECT_EQ(swipes.size(), 1u);
    target->removeGestureRecognizer(swipe.get());

    auto edge = recorded<ScreenEdgePanGestureRecognizer>(edges);
    edge->setEdges(RectEdgeLeft);
    root->addGestureRecognizer(edge);
    // The drag starts 50 pt in from the left edge, too far for an edge pan. The next one covers
    // the same distance but starts 5 pt in, and begins.
    sim->drag({{50, 200}, {150, 200}}, 0.2);
    EXPECT_TRUE(edges.empty());
    sim->drag({{5, 200}, {105, 200}}, 0.2);
    ASSERT_FALSE(edges.empty());
    EXPECT_EQ(edges.front(), S::Began);
    EXPECT_EQ(edges.back(), S::Ended);
    root->removeGestureRecognizer(edge.get());

    auto pinch = recorded<PinchGestureRecognizer>(pinches);
    double scale = 0;
    // Every action overwrites the value, so the last one remains: spreading from 50 to 100 gives a
    // scale of 2.
    pinch->addTarget([&](GestureRecognizer& g) { scale = static_cast<PinchGestureRecognizer&>(g).scale(); });
    target->addGestureRecognizer(pinch);
    sim->pinch({200, 200}, 50, 100, 0.2);
    ASSERT_GE(pinches.size(), 2u);
    EXPECT_EQ(pinches.front(), S::Began);
    EXPECT_EQ(pinches.back(), S::Ended);
    EXPECT_NEAR(scale, 2, 1e-9);
}

TEST_F(GestureTest, DelegatesDecideBeginningReceivingAndSimultaneity)
{
    std::vector<S> inner, outer;
    auto innerPan = recorded<PanGestureRecognizer>(inner);
    auto outerPan = recorded<PanGestureRecognizer>(outer);
    target->addGestureRecognizer(innerPan);
    root->addGestureRecognizer(outerPan);
    sim->drag({{150, 150}, {250, 150}}, 0.2);
    EXPECT_FALSE(inner.empty());  // the deeper view's recognizer came first
    EXPECT_TRUE(outer.empty());

    auto d = std::make_shared<Delegate>();
    // Only the outer pan has a delegate, and its yes alone is enough for both to run.
    d->together = true;
    outerPan->setDelegate(d);
    inner.clear();
    sim->drag({{150, 150}, {250, 150}}, 0.2);
    EXPECT_FALSE(inner.empty());
    EXPECT_FALSE(outer.empty());

    // The outer one requires the inner one to fail (through its delegate).
    d->together = false;
    d->mustFail = innerPan.get();
    inner.clear();
    outer.clear();
    sim->drag({{150, 150}, {155, 150}, {150, 150}}, 0.1);  // inner fails (no movement), outer too
    // This drag starts outside the target, so the inner pan never receives the touch and cannot
    // hold the outer one up.
    sim->drag({{50, 50}, {150, 50}}, 0.2);                 // outside the inner view: outer runs
    EXPECT_TRUE(inner.empty());
    EXPECT_FALSE(outer.empty());

    // should-begin NO fails it; should-receive NO keeps the touch away from it.
    root->removeGestureRecognizer(outerPan.get());
    auto d2 = std::make_shared<Delegate>();
    d2->begin = false;
    innerPan->setDelegate(d2);
    target->log.clear();
    sim->drag({{150, 150}, {250, 150}}, 0.2);
    EXPECT_TRUE(inner.empty());
    d2->begin = true;
    // A refused touch never reaches the pan, so nothing takes it from the view, which sees it
    // through to "ended".
    d2->receive = false;
    sim->drag({{150, 150}, {250, 150}}, 0.2);
    EXPECT_TRUE(inner.empty());
    EXPECT_EQ(target->log.back(), "ended");
}

TEST_F(GestureTest, DisablingCancelsARunningGestureAndIgnoringDropsTouches)
{
    std::vector<S> states;
    auto pan = recorded<PanGestureRecognizer>(states);
    target->addGestureRecognizer(pan);
    int f = sim->drag({{150, 150}, {200, 150}}, 0.1, false);
    EXPECT_EQ(pan->state(), S::Changed);
    // Disabling in mid-gesture reports Cancelled at once, without waiting for the next touch. The
    // finger is still down, so the move and lift below check that nothing more is reported.
    pan->setEnabled(false);
    EXPECT_EQ(states.back(), S::Cancelled);
    size_t n = states.size();
    sim->touchMove(f, {250, 150});
    sim->touchUp(f);
    EXPECT_EQ(states.size(), n);
    pan->setEnabled(true);

    auto& dispatcher = EventDispatcher::shared();
    // Touches are dropped before both views and recognizers until the matching end call, which
    // must come before the tap below can be delivered.
    dispatcher.beginIgnoringInteractionEvents();
    target->log.clear();
    states.clear();
    sim->drag({{150, 150}, {250, 150}}, 0.1);
    EXPECT_TRUE(target->log.empty());
    EXPECT_TRUE(states.empty());
    dispatcher.endIgnoringInteractionEvents();
    sim->tap({150, 150});
    EXPECT_EQ(target->log, (std::vector<std::string>{"began", "ended"}));
}

TEST_F(GestureTest, DelaysTouchesBeganUntilTheRecognizerFails)
{
    std::vector<S> states;
    auto press = recorded<LongPressGestureRecognizer>(states);
    press->setDelaysTouchesBegan(true);
    target->addGestureRecognizer(press);
    int f = sim->touchDown({150, 150});
    EXPECT_TRUE(target->log.empty());
    // On failure the held "began" is delivered first and then the move, so the view still sees a
    // well-ordered sequence.
    sim->touchMove(f, {180, 150});  // moves too far: fails, and the held touch goes through
    EXPECT_EQ(target->log, (std::vector<std::string>{"began", "moved"}));
    sim->touchUp(f);
    EXPECT_EQ(target->log.back(), "ended");

    // Touch taps count, and touches know their view and recognizers.
    std::shared_ptr<Touch> seen;
    struct Spy : View {
        using View::View;
        std::shared_ptr<Touch>* out;
        // Each tap overwrites the pointer, so after a double tap it holds the second touch, whose
        // tap count is 2.
        void touchesBegan(const TouchSet& t, const Event&) override { *out = t.front(); }
    };
    auto spy = std::make_shared<Spy>(gfx::Rect{0, 0, 50, 50});
    spy->out = &seen;
    root->addSubview(spy);
    sim->tap({10, 10}, 2);
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->tapCount(), 2);
    EXPECT_EQ(seen->view(), spy);
    EXPECT_EQ(seen->locationInView(spy.get()), (gfx::Point{10, 10}));
}

TEST_F(GestureTest, ExclusiveTouchKeepsOtherFingersOut)
{
    auto other = std::make_shared<TouchLog>(gfx::Rect{0, 0, 50, 50});
    root->addSubview(other);
    struct Case {
        // When the second finger lands on `other`, it gets through only if neither view is
        // exclusive. When it lands on the target again, exclusiveness does not matter, since both
        // fingers belong to the same view; the last field is not consulted then.
        bool targetExclusive, otherExclusive, secondOnTarget;
        bool otherGetsFinger;
    };
    // The first finger always lands on `target`; the second on `other`, or on `target` again.
    for (auto c : {Case{true, false, false, false}, Case{false, true, false, false}, Case{false, false, false, true},
                   Case{true, false, true, true}}) {
        target->log.clear();
        other->log.clear();
        target->setExclusiveTouch(c.targetExclusive);
        other->setExclusiveTouch(c.otherExclusive);
        int a = sim->touchDown({150, 150});
        int b = sim->touchDown(c.secondOnTarget ? gfx::Point{160, 160} : gfx::Point{10, 10});
        sim->touchMove(b, c.secondOnTarget ? gfx::Point{165, 165} : gfx::Point{12, 12});
        sim->touchUp(b);
        sim->touchUp(a);
        if (c.secondOnTarget)
            EXPECT_EQ(std::count(target->log.begin(), target->log.end(), "began"), 2);
        else
            EXPECT_EQ(!other->log.empty(), c.otherGetsFinger) << c.targetExclusive << c.otherExclusive;
        // Whatever happens to the second finger, the first one's sequence on the target stays
        // whole. It lifts last, so its "ended" closes the log.
        EXPECT_EQ(target->log.front(), "began");
        EXPECT_EQ(target->log.back(), "ended");
        sim->wait(1);
    }
    // A finger first on the exclusive view keeps it to itself; once it lifts, others come in.
    target->setExclusiveTouch(true);
    other->setExclusiveTouch(false);
    other->log.clear();
    target->log.clear();
    // The order is now reversed: the first finger rests on the ordinary view and the second lands
    // on the exclusive one. The target gets nothing, because an exclusive view does not accept a
    // finger while another view is being touched.
    int b = sim->touchDown({10, 10});
    int a = sim->touchDown({150, 150});
    sim->touchUp(a);
    sim->touchUp(b);
    EXPECT_TRUE(target->log.empty());
    EXPECT_EQ(other->log, (std::vector<std::string>{"began", "ended"}));
}
