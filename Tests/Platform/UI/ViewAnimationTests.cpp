// View animations: the layer animations they make, their one completion, and the variants.

#include "Platform/UI/Transaction.h"
#include "Platform/UI/View.h"
#include "Tests/Platform/UI/UiTestFixture.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace ui;

namespace {

// Runs View's block animations over a two-view tree on a manual clock and checks what they leave
// on the layers. The tests change properties inside a block, read model values and layer
// animations by key, then pump the clock to look at shown values and completion calls. SetUp ends
// a turn after building the tree, so a test starts from a settled view whose centre is (50, 50).
// Completions records the flag of each call, which shows both how an animation ended and how often
// it said so.
class ViewAnimationTest : public ui_test::UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        root = std::make_shared<View>(gfx::Rect{0, 0, 400, 400});
        view = std::make_shared<View>(gfx::Rect{0, 0, 100, 100});
        root->addSubview(view);
        endTurn();
    }
    std::shared_ptr<BasicAnimation> basic(const std::string& key)
    {
        // Null both when the key has no animation and when the animation is of another class, so a
        // check on the result proves the kind too.
        return std::dynamic_pointer_cast<BasicAnimation>(view->layer()->animationForKey(key));
    }
    std::shared_ptr<View> root, view;
};

// The returned function points back at this object, which has to stay in place until the last
// animation using it has ended.
struct Completions {
    std::vector<bool> calls;
    View::Completion fn()
    {
        return [this](bool finished) { calls.push_back(finished); };
    }
};

}  // namespace

TEST_F(ViewAnimationTest, ChangesTakeEffectAtOnceAndAnimateUnderTheSettledKeys)
{
    Completions done;
    View::animate(
        0.3,
        [&] {
            // Set while the transform is still the identity, so the centre follows directly: (10 +
            // 200/2, 20 + 100/2) = (110, 70).
            view->setFrame({10, 20, 200, 100});
            view->setAlpha(0.5);
            view->setTransform(gfx::AffineTransform::rotation(0.5));
        },
        done.fn());
    // Models first: callers read them right after animating.
    EXPECT_EQ(view->center(), (gfx::Point{110, 70}));
    EXPECT_EQ(view->bounds().size, (gfx::Size{200, 100}));
    EXPECT_EQ(view->alpha(), 0.5);
    EXPECT_EQ(view->layer()->animationKeys(),
              (std::vector<std::string>{"position", "bounds.size", "opacity", "transform"}));
    EXPECT_FALSE(view->layer()->animationForKey("bounds.origin"));  // the origin did not move
    auto position = basic("position");
    ASSERT_TRUE(position);
    EXPECT_EQ(std::get<gfx::Point>(position->fromValue()), (gfx::Point{50, 50}));
    EXPECT_EQ(std::get<gfx::Point>(position->toValue()), (gfx::Point{110, 70}));
    EXPECT_EQ(position->duration(), 0.3);
    EXPECT_EQ(position->timingFunction(), TimingFunction::easeInEaseOut());
    EXPECT_EQ(std::get<gfx::Size>(basic("bounds.size")->fromValue()), (gfx::Size{100, 100}));
    EXPECT_EQ(std::get<double>(basic("opacity")->fromValue()), 1.0);

    pump(0.15);
    auto shown = view->layer()->presentation();
    // Halfway through, the symmetric ease-in-ease-out curve is at one half: x is 50 + 0.5 * 60 =
    // 80.
    EXPECT_NEAR(std::get<gfx::Point>(shown->valueForKeyPath("position")).x, 80, 1);
    EXPECT_TRUE(done.calls.empty());
    pump(0.2);
    EXPECT_EQ(done.calls, (std::vector<bool>{true}));
    pump(1);
    EXPECT_EQ(done.calls.size(), 1u);
    EXPECT_FALSE(view->layer()->hasAnimations());

    // Scrolling moves the bounds origin: "bounds.origin", with no size animation.
    View::animate(0.3, [&] { view->setBounds({0, 40, 200, 100}); });
    EXPECT_EQ(view->layer()->animationKeys(), (std::vector<std::string>{"bounds.origin"}));
}

TEST_F(ViewAnimationTest, OneAnimationPerKeyAndCurvesAndOptions)
{
    Completions done;
    View::animate(
        0.4, 0, View::AnimationCurveEaseIn | View::AnimationRepeat | View::AnimationAutoreverse,
        [&] {
            view->setCenter({60, 60});
            view->setCenter({70, 70});  // the same key twice: one animation from the first old value
            view->layer()->setCornerRadius(5);  // layer properties of views animate too
        },
        done.fn());
    auto a = basic("position");
    ASSERT_TRUE(a);
    EXPECT_EQ(std::get<gfx::Point>(a->fromValue()), (gfx::Point{50, 50}));
    EXPECT_EQ(std::get<gfx::Point>(a->toValue()), (gfx::Point{70, 70}));
    EXPECT_EQ(a->timingFunction(), TimingFunction::easeIn());
    EXPECT_TRUE(std::isinf(a->repeatCount()));
    EXPECT_TRUE(a->autoreverses());
    EXPECT_TRUE(view->layer()->animationForKey("cornerRadius"));
    pump(5);
    EXPECT_TRUE(done.calls.empty());  // repeats for ever
    // The animation has no end of its own. Removing it calls the completion with false before this
    // call returns.
    view->layer()->removeAllAnimations();
    EXPECT_EQ(done.calls, (std::vector<bool>{false}));
}

TEST_F(ViewAnimationTest, RemovingTheLayersAnimationsEndsItAtOnceAndOnlyOnce)
{
    auto other = std::make_shared<View>(gfx::Rect{0, 0, 10, 10});
    root->addSubview(other);
    Completions done;
    View::animate(
        1,
        [&] {
            view->setAlpha(0);
            other->setCenter({200, 200});
        },
        done.fn());
    pump(0.2);
    view->layer()->removeAllAnimations();
    EXPECT_TRUE(done.calls.empty());  // the other view is still animating
    // This was the last of the two still running, so the one completion they share comes during
    // this very call, with no pump between.
    other->layer()->removeAnimation("position");
    EXPECT_EQ(done.calls, (std::vector<bool>{false}));
    pump(2);
    EXPECT_EQ(done.calls.size(), 1u);
    EXPECT_EQ(view->alpha(), 0);  // the model kept the new value

    // Replaced by a later animation of the same key: that one ends with NO too.
    Completions first, second;
    View::animate(1, [&] { view->setAlpha(1); }, first.fn());
    pump(0.5);
    View::animate(1, [&] { view->setAlpha(0.2); }, second.fn());
    // The second block put its own animation under "opacity", pushing out the first one half a
    // second before its end.
    EXPECT_EQ(first.calls, (std::vector<bool>{false}));
    pump(1.1);
    EXPECT_EQ(second.calls, (std::vector<bool>{true}));
}

TEST_F(ViewAnimationTest, ZeroDurationRunsInlineAndNothingAnimatedRunsNextTurn)
{
    Completions zero;
    View::animate(0, [&] { view->setAlpha(0.3); }, zero.fn());
    EXPECT_EQ(zero.calls, (std::vector<bool>{true}));
    EXPECT_FALSE(view->layer()->hasAnimations());
    EXPECT_EQ(view->alpha(), 0.3);

    Completions nothing;
    // Alpha is 0.3 already, so no animation is made that could end. The completion still comes,
    // with true, but not before the turn ends.
    View::animate(0.3, [&] { view->setAlpha(0.3); }, nothing.fn());  // no change
    EXPECT_TRUE(nothing.calls.empty());
    endTurn();
    EXPECT_EQ(nothing.calls, (std::vector<bool>{true}));

    // Perform without animation inside an animation block.
    View::animate(0.3, [&] {
        view->setAlpha(1);
        // The centre does change, from (50, 50) to (1, 1), so the missing "position" animation is
        // due to the inner call, not to an unchanged value.
        View::performWithoutAnimation([&] { view->setCenter({1, 1}); });
    });
    EXPECT_TRUE(view->layer()->animationForKey("opacity"));
    EXPECT_FALSE(view->layer()->animationForKey("position"));
}

TEST_F(ViewAnimationTest, BeginFromCurrentStateStartsFromWhatIsShown)
{
    View::animate(1, 0, View::AnimationCurveLinear, [&] { view->setAlpha(0); });
    pump(0.5);
    // Halfway down the linear fade the view shows 0.5 while its model is already 0. Without the
    // option, the new animation starts from the model.
    View::animate(1, [&] { view->setAlpha(1); });
    EXPECT_EQ(std::get<double>(basic("opacity")->fromValue()), 0.0);  // the old model value
    // The model is 1 at this point, so a start of 0 has to come from the shown value.
    View::animate(1, 0, View::AnimationBeginFromCurrentState, [&] { view->setAlpha(0.2); });
    EXPECT_NEAR(std::get<double>(basic("opacity")->fromValue()), 0.0, 1e-9);  // just begun: shows 0
    pump(0.5);
    View::animate(1, 0, View::AnimationBeginFromCurrentState | View::AnimationCurveLinear, [&] { view->setAlpha(1); });
    // The animation from 0 to 0.2 is halfway, so a value between them is shown. The upper bound is
    // strict: 0.2 itself would be the model value.
    double from = std::get<double>(basic("opacity")->fromValue());
    EXPECT_GT(from, 0.05);
    EXPECT_LT(from, 0.2);
}

TEST_F(ViewAnimationTest, SpringAnimationsSettleInTheDuration)
{
    Completions done;
    View::animateWithSpring(0.5, 0, 1.0, 0, 0, [&] { view->setCenter({150, 50}); }, done.fn());
    auto spring = std::dynamic_pointer_cast<SpringAnimation>(view->layer()->animationForKey("position"));
    ASSERT_TRUE(spring);
    EXPECT_NEAR(spring->duration(), 0.5, 1e-3);
    // For a unit mass at critical damping this stiffness gives a frequency of sqrt(341.02) =
    // 18.47, and after 0.5 seconds (1 + 9.23) * exp(-9.23) = 0.001 of the way is left.
    EXPECT_NEAR(spring->stiffness(), 341.02, 0.1);
    pump(0.45);
    EXPECT_TRUE(done.calls.empty());
    pump(0.1);
    EXPECT_EQ(done.calls, (std::vector<bool>{true}));
}

TEST_F(ViewAnimationTest, KeyFramesBecomeOneKeyFrameAnimationPerKey)
{
    // A fold in 30 steps plus a starting frame, as a revealing pane does.
    auto f = [](int i) { return gfx::Transform3D::translation(-10.0 * i, 0); };
    Completions done;
    View::animateKeyframes(
        0.3, 0, 0,
        [&] {
            View::addKeyframe(0, 0, [&] { view->layer()->setTransform(f(-1)); });
            // Frame i ends at (i + 1) / 30 with f(i), so the last ends at 1 with f(29). Capturing
            // i by value gives each block its own index.
            for (int i = 0; i < 30; ++i)
                View::addKeyframe(i / 30.0, 1 / 30.0, [&, i] { view->layer()->setTransform(f(i)); });
            view->setAlpha(0);  // outside a key frame: over the whole duration
        },
        done.fn());
    auto k = std::dynamic_pointer_cast<KeyframeAnimation>(view->layer()->animationForKey("transform"));
    ASSERT_TRUE(k);
    // The transform from before the animation, f(-1) from the zero-length frame, and the 30 steps
    // make 32. The first two both stand at time 0, so the fold jumps to f(-1) at its start.
    ASSERT_EQ(k->values().size(), 32u);
    EXPECT_EQ(k->keyTimes().front(), 0);
    EXPECT_EQ(k->keyTimes()[1], 0);
    EXPECT_NEAR(k->keyTimes().back(), 1, 1e-12);
    EXPECT_EQ(view->layer()->transform(), f(29));
    auto fade = std::dynamic_pointer_cast<KeyframeAnimation>(view->layer()->animationForKey("opacity"));
    ASSERT_TRUE(fade);
    EXPECT_EQ(fade->values().size(), 2u);

    pump(0.1505);  // 5 % into frame 15, which runs from f(14) to f(15)
    auto t = std::get<gfx::Transform3D>(view->layer()->presentation()->valueForKeyPath("transform"));
    // 0.1505 / 0.3 * 30 = 15.05, so x is -140 - 0.05 * 10 = -140.5. The tight tolerance needs
    // linear pacing within the step.
    EXPECT_NEAR(t.m41, -140.5, 1e-6);
    pump(0.2);
    EXPECT_EQ(done.calls, (std::vector<bool>{true}));
}

TEST_F(ViewAnimationTest, DelayHoldsTheStartAndMarksAbsoluteBeginTimes)
{
    Completions done;
    double start = now();
    View::animate(0.2, 0.1, 0, [&] { view->setAlpha(0); }, done.fn());
    auto a = basic("opacity");
    ASSERT_TRUE(a);
    EXPECT_NEAR(a->beginTime(), start + 0.1, 1e-9);
    EXPECT_EQ(a->stringValue("beginTimeMode"), "absolute");
    // The model alpha is 0 at once, so without the backwards fill the view would vanish during the
    // delay instead of showing 1.
    EXPECT_EQ(a->fillMode(), FillMode::Backwards);
    pump(0.05);
    EXPECT_EQ(std::get<double>(view->layer()->presentation()->valueForKeyPath("opacity")), 1.0);
    // 0.25 seconds in: longer than the duration of 0.2, but the end is at 0.1 + 0.2 = 0.3.
    pump(0.2);
    EXPECT_TRUE(done.calls.empty());
    pump(0.1);
    EXPECT_EQ(done.calls, (std::vector<bool>{true}));
}

TEST_F(ViewAnimationTest, AnimatedViewsIgnoreTouchesUnlessAllowed)
{
    View::animate(0.3, [&] { view->setAlpha(0.5); });
    EXPECT_EQ(root->hitTest({50, 50}, nullptr), root.get());
    pump(0.4);
    EXPECT_EQ(root->hitTest({50, 50}, nullptr), view.get());
    View::animate(0.3, 0, View::AnimationAllowUserInteraction, [&] { view->setAlpha(1); });
    EXPECT_EQ(root->hitTest({50, 50}, nullptr), view.get());
}

TEST_F(ViewAnimationTest, LayoutOptionAnimatesWhatLayoutChanges)
{
    struct Parent : View {
        using View::View;
        std::shared_ptr<View> child = std::make_shared<View>();
        void layoutSubviews() override
        {
            child->setFrame(bounds().insetBy(10, 10));
            View::layoutSubviews();
        }
    };
    auto parent = std::make_shared<Parent>(gfx::Rect{0, 0, 100, 100});
    parent->addSubview(parent->child);
    root->addSubview(parent);
    // Lays the child out at {10, 10, 80, 80}, so the change below has a known old frame to animate
    // from.
    endTurn();
    // With the option, layout runs as part of this call: the child has its new frame and its
    // animations before the turn ends.
    View::animate(0.3, 0, View::AnimationLayoutSubviews, [&] { parent->setFrame({0, 0, 200, 100}); });
    EXPECT_EQ(parent->child->frame(), (gfx::Rect{10, 10, 180, 80}));
    EXPECT_TRUE(parent->child->layer()->animationForKey("bounds.size"));
    EXPECT_TRUE(parent->child->layer()->animationForKey("position"));

    // Without the option the layout comes at the end of the turn, unanimated.
    View::animate(0.3, [&] { parent->setFrame({0, 0, 300, 100}); });
    endTurn();
    EXPECT_EQ(parent->child->frame(), (gfx::Rect{10, 10, 280, 80}));
    auto size = std::dynamic_pointer_cast<BasicAnimation>(parent->child->layer()->animationForKey("bounds.size"));
    ASSERT_TRUE(size);  // still the first animation, heading for 180
    EXPECT_EQ(std::get<gfx::Size>(size->toValue()), (gfx::Size{180, 80}));
}

TEST_F(ViewAnimationTest, ATransactionCompletionWaitsForTheViewAnimationsInIt)
{
    int done = 0;
    Transaction::begin();
    Transaction::setCompletionBlock([&] { ++done; });
    View::animate(0.3, [&] { view->setAlpha(0); });
    // Committing while an animation still runs does not call the block; it waits until the 0.3
    // seconds are over.
    Transaction::commit();
    EXPECT_EQ(done, 0);
    pump(0.35);
    EXPECT_EQ(done, 1);
}
