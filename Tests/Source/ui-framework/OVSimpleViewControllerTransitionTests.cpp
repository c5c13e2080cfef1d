// The plain transition runs a controller's animation block as a view animation with its own
// duration, delay and options, on the real animation system under the manual clock.

#include "Source/ui-framework/OVSimpleViewControllerTransition.h"

#include "Platform/UI/Animation.h"
#include "Platform/UI/View.h"
#include "Tests/Source/ui-framework/FrameworkTest.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

class SimpleTransitionTest : public framework_test::FrameworkTest {
protected:
    void SetUp() override
    {
        FrameworkTest::SetUp();
        root = std::make_shared<ui::View>(gfx::Rect{0, 0, 400, 400});
        view = std::make_shared<ui::View>(gfx::Rect{0, 0, 100, 100});
        root->addSubview(view);
        endTurn();
    }
    std::shared_ptr<ui::BasicAnimation> opacity() const
    {
        return std::dynamic_pointer_cast<ui::BasicAnimation>(view->layer()->animationForKey("opacity"));
    }
    double shownOpacity() const
    {
        return std::get<double>(view->layer()->presentation()->valueForKeyPath("opacity"));
    }
    static std::shared_ptr<OVSimpleViewControllerTransition> make(double duration, double delay, uint32_t options)
    {
        auto t = std::make_shared<OVSimpleViewControllerTransition>();
        t->setAnimationDuration(duration);
        t->setAnimationDelay(delay);
        t->setAnimationOptions(options);
        return t;
    }

    std::shared_ptr<ui::View> root, view;
};

TEST_F(SimpleTransitionTest, AnEmptyBlockDoesNothing)
{
    auto t = make(0.4, 0.1, ui::View::AnimationBeginFromCurrentState);
    t->setAnimated(true);
    t->scheduleAnimation({});
    EXPECT_FALSE(view->layer()->hasAnimations());
    EXPECT_FALSE(root->layer()->hasAnimations());
    pump(1);
    EXPECT_FALSE(view->layer()->hasAnimations());
}

TEST_F(SimpleTransitionTest, TheBlockAnimatesWithTheTransitionsDurationDelayAndOptions)
{
    // Options 4 (begin from the current state) with the linear curve, 0.4 s after 0.1 s. The
    // transition is not marked animated: that is not consulted.
    auto t = make(0.4, 0.1, ui::View::AnimationBeginFromCurrentState | ui::View::AnimationCurveLinear);
    ASSERT_FALSE(t->animated());
    const double start = now();
    bool ran = false;
    t->scheduleAnimation([&] {
        ran = true;
        view->setAlpha(0);
    });
    EXPECT_TRUE(ran);
    EXPECT_EQ(view->alpha(), 0);  // the model at once
    auto a = opacity();
    ASSERT_TRUE(a);
    EXPECT_FALSE(std::dynamic_pointer_cast<ui::SpringAnimation>(a)) << "a view animation, not a spring";
    EXPECT_EQ(a->duration(), 0.4);
    EXPECT_NEAR(a->beginTime(), start + 0.1, 1e-9);
    EXPECT_EQ(a->timingFunction(), ui::TimingFunction::linear());
    pump(0.05);
    EXPECT_EQ(shownOpacity(), 1.0);  // still waiting out the delay
    pump(0.25);                      // half way through the 0.4 s
    EXPECT_NEAR(shownOpacity(), 0.5, 1e-6);

    // Begun from what is shown (about 0.5), not from the model's 0.
    make(0.4, 0, ui::View::AnimationBeginFromCurrentState)->scheduleAnimation([&] { view->setAlpha(1); });
    auto again = opacity();
    ASSERT_TRUE(again);
    EXPECT_NEAR(std::get<double>(again->fromValue()), 0.5, 1e-6);
    EXPECT_EQ(again->timingFunction(), ui::TimingFunction::easeInEaseOut());
    pump(1);
    EXPECT_FALSE(view->layer()->hasAnimations());
    EXPECT_EQ(shownOpacity(), 1.0);
}

TEST_F(SimpleTransitionTest, WithNoDurationTheChangesTakeEffectAtOnce)
{
    auto t = make(0, 0, 0);
    t->setAnimated(true);
    t->scheduleAnimation([&] { view->setAlpha(0.25); });
    EXPECT_EQ(view->alpha(), 0.25);
    EXPECT_FALSE(view->layer()->hasAnimations());
    endTurn();
    EXPECT_EQ(shownOpacity(), 0.25);
}

}  // namespace
