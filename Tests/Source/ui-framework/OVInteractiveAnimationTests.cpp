// Interactive animations over real view animations on the manual clock: gathering and holding,
// scrubbing, finishing and cancelling, and the held completions.
#include "Source/ui-framework/OVInteractiveAnimation.h"

#include "Platform/UI/Application.h"
#include "Platform/UI/Transaction.h"
#include "Platform/UI/View.h"
#include "Platform/UI/VideoLayer.h"
#include "Tests/Source/ui-framework/FrameworkTest.h"
#include "Tests/Support/TestHelpers.h"

#include <gtest/gtest.h>

namespace {

using ui::TimingFunction;

class InteractiveAnimationTest : public framework_test::FrameworkTest {
protected:
    void SetUp() override
    {
        FrameworkTest::SetUp();
        root = std::make_shared<ui::View>(gfx::Rect{0, 0, 400, 400});
        box = std::make_shared<ui::View>(gfx::Rect{0, 0, 100, 100});
        root->addSubview(box);
    }
    void TearDown() override { ui::Application::shared()->endIgnoringInteractionEvents(); }
    // Frames at the screen's rate for `seconds`.
    void run(double seconds)
    {
        const double step = 1.0 / 60;
        for (double t = 0; t < seconds - 1e-9; t += step) pump(step);
    }
    double shownX() const { return box->layer()->presentation()->position().x; }

    // Moves the box's centre from x 50 to 150 in a 0.5 s view animation, through `ia`.
    void slideBox(OVInteractiveAnimation& ia, unsigned curve = ui::View::AnimationCurveLinear,
                  const OVInteractiveAnimation::PostprocessBlock& post = {})
    {
        ia.addAnimationBlock(
            [&] {
                ui::View::animate(0.5, 0, curve, [&] { box->setCenter({150, 50}); },
                                  [this](bool finished) { completions.push_back(finished); });
            },
            post);
    }

    std::shared_ptr<ui::View> root, box;
    std::vector<bool> completions;
};

TEST_F(InteractiveAnimationTest, HoldsAtTheStartAndScrubsLinearly)
{
    const double t0 = ui::currentMediaTime();
    auto ia = OVInteractiveAnimation::create();
    EXPECT_EQ(OVInteractiveAnimation::current(), ia);
    slideBox(*ia, ui::View::AnimationCurveEaseInOut);
    run(1.0);  // held: time passes, nothing moves, nothing completes
    EXPECT_NEAR(shownX(), 50, 1e-6);
    EXPECT_TRUE(completions.empty());
    EXPECT_DOUBLE_EQ(ia->scheduledAnimationsDuration(), 0.5);
    EXPECT_EQ(box->layer()->speed(), 0) << "a layer with only its own animations is paused as a whole";

    const struct {
        float p;
        double x;
    } rows[] = {{0.25f, 75}, {0.5f, 100}, {0.0f, 50}, {1.0f, 150}};
    for (auto& r : rows) {
        ia->setPercentComplete(r.p);
        EXPECT_NEAR(shownX(), r.x, 1e-3) << "p " << r.p;  // the scrubbing curve is linear
    }
    // p = 1 stops just short of the end, so the animation is still running.
    EXPECT_NEAR(box->layer()->timeOffset() - t0, 0.5 - 1e-6, 1e-7);
    EXPECT_TRUE(completions.empty());
}

TEST_F(InteractiveAnimationTest, FinishPlaysOnFromWhereItStandsAndRunsEverythingOnce)
{
    auto ia = OVInteractiveAnimation::create();
    std::vector<std::string> order;
    slideBox(*ia, ui::View::AnimationCurveEaseInOut);
    ia->addAnimationBlock([&] { ui::Transaction::setCompletionBlock([&] { order.push_back("transaction"); }); });
    ia->addFinishedBlock([&](OVInteractiveAnimation& a) { order.push_back(a.cancelled() ? "cancelled" : "done"); });
    ia->setPercentComplete(0.5f);
    ia->finishWithSpeed(1, false);
    EXPECT_TRUE(ui::Application::shared()->isIgnoringInteractionEvents());
    // Half the ease-in-out curve is half its time: 0.25 s to go, on the original curve.
    run(1.0 / 6);
    // Time fraction 0.5 + (1/6) / 0.5 of the ease-in-out curve: progress 0.943869 (Python).
    EXPECT_NEAR(shownX(), 50 + 100 * 0.943869, 0.5);
    EXPECT_TRUE(completions.empty());
    run(0.1);
    ASSERT_EQ(completions, std::vector<bool>{true});
    EXPECT_EQ(order, (std::vector<std::string>{"transaction", "done"}));
    EXPECT_FALSE(ui::Application::shared()->isIgnoringInteractionEvents());
    EXPECT_EQ(box->layer()->speed(), 1);
    EXPECT_TRUE(box->layer()->animationKeys().empty());
    EXPECT_EQ(box->center().x, 150);
    run(6);  // the safety net was cancelled: nothing runs twice
    EXPECT_EQ(completions.size(), 1u);
    EXPECT_EQ(order.size(), 2u);
}

TEST_F(InteractiveAnimationTest, CancelPlaysBackAndLeavesTheModelAtTheStart)
{
    auto ia = OVInteractiveAnimation::create();
    slideBox(*ia);
    ia->setPercentComplete(0.6f);
    EXPECT_NEAR(shownX(), 110, 1e-3);
    ia->finishWithSpeed(2, true);  // 0.3 s back at double speed
    run(0.1);
    EXPECT_NEAR(shownX(), 110 - 100 * 0.1 / 0.25, 1.5);
    EXPECT_TRUE(completions.empty());
    run(0.1);
    ASSERT_EQ(completions, std::vector<bool>{false});
    EXPECT_TRUE(ia->cancelled());
    EXPECT_NEAR(box->center().x, 50, 1e-6);
    EXPECT_NEAR(shownX(), 50, 1e-6);
}

TEST_F(InteractiveAnimationTest, SlowSpeedIsClampedAndTheSafetyNetRemovesStuckAnimations)
{
    auto ia = OVInteractiveAnimation::create();
    slideBox(*ia);
    ia->setPercentComplete(0.5f);
    ia->finishWithSpeed(0.05f, false);  // counts as 0.1: 0.25 s left takes 2.5 s
    run(2.4);
    EXPECT_TRUE(completions.empty());
    run(0.2);
    EXPECT_EQ(completions, std::vector<bool>{true});

    // An animation that never ends (its layer frozen behind the interaction's back) is removed
    // 0.5 s after the expected end.
    completions.clear();
    box->setCenter({50, 50});
    auto stuck = OVInteractiveAnimation::create();
    slideBox(*stuck);
    stuck->finishWithSpeed(1, false);
    box->layer()->setSpeed(0);
    testing_support::ConsoleCapture console;
    run(0.95);
    EXPECT_TRUE(completions.empty());
    run(0.1);
    EXPECT_TRUE(console.contains("Invalid State! Interactive animation finished but the following animations failed to complete!"));
    EXPECT_TRUE(console.contains("Animation position ("));
    // The held completion reports the outcome of the interaction, which was not cancelled.
    EXPECT_EQ(completions, std::vector<bool>{true});
    EXPECT_FALSE(ui::Application::shared()->isIgnoringInteractionEvents());
}

TEST_F(InteractiveAnimationTest, CancelSwapsEaseInAndEaseOutUnlessTold)
{
    const struct {
        unsigned curve;
        bool reverse;
        TimingFunction expected;
    } rows[] = {
        {ui::View::AnimationCurveEaseIn, true, TimingFunction::easeOut()},
        {ui::View::AnimationCurveEaseOut, true, TimingFunction::easeIn()},
        {ui::View::AnimationCurveEaseInOut, true, TimingFunction::easeInEaseOut()},
        {ui::View::AnimationCurveEaseIn, false, TimingFunction::easeIn()},
    };
    for (auto& r : rows) {
        box->setCenter({50, 50});
        auto ia = OVInteractiveAnimation::create();
        ia->setReverseTimingFunctionOnCancel(r.reverse);
        slideBox(*ia, r.curve);
        ia->setPercentComplete(0.5f);
        ia->finishWithSpeed(1, true);
        auto running = box->layer()->animationForKey("position");
        ASSERT_TRUE(running);
        EXPECT_TRUE(running->timingFunction() == r.expected) << "curve " << r.curve << " reverse " << r.reverse;
        EXPECT_EQ(running->speed(), -1);
        run(0.6);
    }
    EXPECT_EQ(completions, std::vector<bool>(4, false));
}

TEST_F(InteractiveAnimationTest, AnAnimationNotTakenOverRunsAndReportsAtItsOwnEnd)
{
    auto ia = OVInteractiveAnimation::create();
    slideBox(*ia, ui::View::AnimationCurveLinear, [](auto&, auto&, auto&) { return false; });
    EXPECT_EQ(box->layer()->speed(), 1);
    run(0.25);
    EXPECT_NEAR(shownX(), 100, 2);
    run(0.3);
    EXPECT_EQ(completions, std::vector<bool>{true});
}

TEST_F(InteractiveAnimationTest, FinishWithNothingTakenOverCompletesAtOnce)
{
    auto ia = OVInteractiveAnimation::create();
    int finished = 0;
    ia->addFinishedBlock([&](OVInteractiveAnimation&) { ++finished; });
    testing_support::ConsoleCapture console;
    ia->finishWithSpeed(1, false);
    EXPECT_EQ(finished, 1);
    EXPECT_TRUE(console.contains("OVInteractiveAnimation - finish called with no animations"));
    EXPECT_FALSE(ui::Application::shared()->isIgnoringInteractionEvents());
}

// A video layer, which must never be paused, under a name of its own.
class FakePlayerLayer : public ui::VideoLayer {
public:
    const char* className() const override { return "SomePlayersLayer"; }
};
// A plain layer that merely calls itself a player layer: paused like any other.
class NamedLikeAPlayerLayer : public ui::Layer {
public:
    const char* className() const override { return "PlayerLayer"; }
};

TEST_F(InteractiveAnimationTest, ForeignAndVideoLayersTurnLayerHoldingIntoAnimationHolding)
{
    auto child = std::make_shared<ui::View>(gfx::Rect{10, 10, 20, 20});
    box->addSubview(child);
    auto ia = OVInteractiveAnimation::create();
    slideBox(*ia);
    ASSERT_EQ(box->layer()->speed(), 0);

    // A foreign animation below the paused layer resumes it first.
    ui::View::animate(0.5, [&] { child->setAlpha(0.5); });
    EXPECT_EQ(box->layer()->speed(), 1);
    EXPECT_EQ(box->layer()->animationForKey("position")->speed(), 0);
    run(0.2);
    EXPECT_NEAR(shownX(), 50, 1e-6) << "still held, one animation at a time";
    EXPECT_LT(child->layer()->presentation()->opacity(), 1);
    ia->setPercentComplete(0.5f);
    EXPECT_NEAR(shownX(), 100, 1e-3);
    run(0.5);
    // With the foreign animation gone, scrubbing may pause the layer again.
    ia->setPercentComplete(0.25f);
    EXPECT_EQ(box->layer()->speed(), 0);
    EXPECT_NEAR(shownX(), 75, 1e-3);

    // A layer that only carries the name is no video layer: its tree is paused as a whole.
    auto named = std::make_shared<ui::View>(gfx::Rect{0, 0, 100, 100});
    root->addSubview(named);
    named->layer()->addSublayer(std::make_shared<NamedLikeAPlayerLayer>());
    auto third = OVInteractiveAnimation::create();
    third->addAnimationBlock([&] { ui::View::animate(0.5, [&] { named->setCenter({250, 50}); }); });
    EXPECT_EQ(named->layer()->speed(), 0);

    // A video layer below: never paused, each animation held on its own.
    auto video = std::make_shared<ui::View>(gfx::Rect{0, 0, 100, 100});
    root->addSubview(video);
    video->layer()->addSublayer(std::make_shared<FakePlayerLayer>());
    auto second = OVInteractiveAnimation::create();
    second->addAnimationBlock([&] { ui::View::animate(0.5, [&] { video->setCenter({250, 50}); }); });
    EXPECT_EQ(video->layer()->speed(), 1);
    EXPECT_EQ(video->layer()->animationForKey("position")->speed(), 0);
}

}  // namespace
