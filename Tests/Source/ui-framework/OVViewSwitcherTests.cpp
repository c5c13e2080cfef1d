// The view switcher: one child at a time, switched at once, by a slide or by a cross-fade.

#include "Source/ui-framework/OVViewSwitcher.h"
#include "Tests/Source/ui-framework/FrameworkTest.h"

#include "Source/ui-framework/OVSimpleViewControllerTransition.h"

using framework_test::Probe;

namespace {

class ViewSwitcherTest : public framework_test::FrameworkTest {
protected:
    std::shared_ptr<Probe> child(const std::string& name)
    {
        auto p = std::make_shared<Probe>(name, &log);
        p->viewFrame = {0, 0, 50, 50};
        return p;
    }
    static double shownX(const ui::View& v) { return v.layer()->presentation()->frame().origin.x; }
    static double shownAlpha(const ui::View& v) { return v.layer()->presentation()->opacity(); }

    std::vector<std::string> log;
    std::shared_ptr<OVViewSwitcher> switcher = std::make_shared<OVViewSwitcher>(gfx::Rect{0, 0, 200, 100});
};

}  // namespace

TEST_F(ViewSwitcherTest, EachKindOfSwitchShowsTheNewChildFillingTheSwitcher)
{
    auto a = child("a"), b = child("b"), c = child("c");
    int done = 0;
    switcher->pushController(a, OVViewSwitcher::AnimationSlide, [&] { ++done; });
    EXPECT_EQ(done, 1);  // the first one comes without animation
    EXPECT_EQ(a->view()->frame(), switcher->bounds());

    switcher->pushController(b, OVViewSwitcher::AnimationSlide, [&] { ++done; });
    pump(0);
    pump(0.17);
    EXPECT_GT(shownX(*b->view()), 10);  // from the right
    EXPECT_LT(shownX(*b->view()), 190);
    EXPECT_LT(shownX(*a->view()), -10);
    EXPECT_EQ(done, 1);
    pump(0.3);
    EXPECT_EQ(done, 2);
    EXPECT_FALSE(a->view()->superview());
    EXPECT_EQ(b->view()->frame(), switcher->bounds());

    switcher->pushController(c, OVViewSwitcher::AnimationCrossFade, [&] { ++done; });
    pump(0);
    pump(0.17);
    EXPECT_EQ(shownX(*c->view()), 0);
    EXPECT_GT(shownAlpha(*c->view()), 0.1);
    EXPECT_LT(shownAlpha(*c->view()), 0.9);
    pump(0.3);
    EXPECT_EQ(done, 3);
    EXPECT_EQ(switcher->currentController(), c);

    switcher->popLastControllerWithAnimation(false, [&] { ++done; });
    EXPECT_EQ(done, 4);
    EXPECT_EQ(switcher->currentController(), b);
    EXPECT_FALSE(c->view()->superview());
    EXPECT_EQ(b->view()->superview(), switcher);
    EXPECT_EQ(b->view()->alpha(), 1);
    EXPECT_EQ(switcher->controllers().size(), 2u);
}

TEST_F(ViewSwitcherTest, AppearanceCallbacksReachTheCurrentChildAndASwitchOnScreenTellsBoth)
{
    auto a = child("a"), b = child("b");
    switcher->pushController(a, OVViewSwitcher::AnimationNone);
    EXPECT_TRUE(log.empty());  // not on screen yet
    auto t = std::make_shared<OVSimpleViewControllerTransition>();
    switcher->willBeginAppearanceTransition(t);
    switcher->didEndAppearanceTransition(t);
    switcher->pushController(b, OVViewSwitcher::AnimationNone);
    EXPECT_EQ(log, (std::vector<std::string>{"a willAppear", "a didAppear", "a willDisappear", "b willAppear",
                                             "a didDisappear", "b didAppear"}));
}
