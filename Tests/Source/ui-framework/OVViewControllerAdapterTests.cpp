// A platform controller hosting one of the system's controllers: full-size root view and the
// appearance callbacks turned into transitions.

#include "Source/ui-framework/OVViewControllerAdapter.h"
#include "Tests/Source/ui-framework/FrameworkTest.h"

using framework_test::Probe;

namespace {

// Adds nothing to the shared fixture; the name gives these tests a suite of their own.
class AdapterTest : public framework_test::FrameworkTest {};

TEST_F(AdapterTest, HostsTheRootViewAtFullSize)
{
    auto probe = std::make_shared<Probe>();
    // The offset origin is there to be dropped: the host takes the size, 200 by 100, and both
    // views start at 0, 0.
    probe->viewFrame = {30, 40, 200, 100};
    auto adapter = std::make_shared<OVViewControllerAdapter>(probe);
    auto view = adapter->view();
    EXPECT_EQ(view->frame(), (gfx::Rect{0, 0, 200, 100}));
    EXPECT_EQ(probe->view()->superview(), view);
    EXPECT_EQ(probe->view()->frame(), (gfx::Rect{0, 0, 200, 100}));
    EXPECT_FALSE(adapter->automaticallyAdjustsScrollViewInsets());

    view->setFrame({0, 0, 320, 480});
    view->layoutIfNeeded();  // the platform's layout pass
    EXPECT_EQ(probe->view()->frame(), (gfx::Rect{0, 0, 320, 480}));
}

TEST_F(AdapterTest, PlatformAppearanceCallbacksBecomeTransitions)
{
    std::vector<std::string> log;
    // The probe writes through this pointer, so the log is declared before it and outlives it.
    auto probe = std::make_shared<Probe>("hosted", &log);
    auto adapter = std::make_shared<OVViewControllerAdapter>(probe);
    // The platform callbacks carry just a flag for animation, so the duration of the transition
    // has to come from the adapter.
    adapter->setAnimationDuration(0.25);
    adapter->view();
    adapter->viewWillAppear(true);
    ASSERT_TRUE(probe->lastTransition);
    EXPECT_TRUE(probe->lastTransition->animated());
    EXPECT_EQ(probe->lastTransition->animationDuration(), 0.25);
    adapter->viewDidAppear(true);
    EXPECT_EQ(probe->currentState(), OVViewController::StateVisible);
    adapter->viewWillDisappear(false);
    adapter->viewDidDisappear(false);
    EXPECT_EQ(probe->currentState(), OVViewController::StateHidden);
    // Comparing the whole log also rules out a callback delivered twice.
    EXPECT_EQ(log, (std::vector<std::string>{"hosted willAppear", "hosted didAppear", "hosted willDisappear",
                                             "hosted didDisappear"}));
}

}  // namespace
