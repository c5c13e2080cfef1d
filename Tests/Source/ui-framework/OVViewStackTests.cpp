// The view stack: pushes and pops with the parallax clip, the interactive back swipe and its
// gating, on the manual clock with scripted touches.
#include "Source/ui-framework/OVViewStack.h"

#include "Platform/UI/Application.h"
#include "Platform/UI/Touch.h"
#include "Source/ui-framework/OVPanGestureRecognizer.h"
#include "Source/ui-framework/OVInteractiveAnimation.h"
#include "Source/ui-framework/OVSimpleViewControllerTransition.h"
#include "Source/ui-framework/OVViewStackClippingView.h"
#include "Tests/Source/ui-framework/FrameworkTest.h"
#include "Tests/Support/InputSimulator.h"
#include "Tests/Support/Appearance.h"

#include <gtest/gtest.h>

namespace {

using framework_test::Probe;

// Records what the stack reports, so that tests can tell an interactive pop from a swipe that
// merely began.
struct StackLog : OVViewStackDelegate {
    int changes = 0;
    std::vector<std::shared_ptr<OVViewController>> poppedInteractively;
    int interactiveBegins = 0;
    void viewStackControllersDidChange(OVViewStack&) override { ++changes; }
    void viewStackDidPopViewControllerInteractively(OVViewStack&, const std::shared_ptr<OVViewController>& c) override
    {
        poppedInteractively.push_back(c);
    }
    void viewStackDidBeginInteractiveAnimation(OVViewStack&, const std::shared_ptr<OVInteractiveAnimation>&) override
    {
        ++interactiveBegins;
    }
};

class ViewStackTest : public framework_test::FrameworkTest {
protected:
    void SetUp() override
    {
        FrameworkTest::SetUp();
        // The root is 100 points wider than the stack, so a stack moved to x = 50 still lies
        // inside it (50 + 320 = 370).
        root = std::make_shared<ui::View>(gfx::Rect{0, 0, 420, 480});
        makeStack({0, 0, 320, 480});
        a = std::make_shared<Probe>("a", &log);
        b = std::make_shared<Probe>("b", &log);
        c = std::make_shared<Probe>("c", &log);
    }
    void TearDown() override
    {
        // The stack shares ownership of the probes, so one may still get callbacks while the
        // fixture is taken down; by then it must no longer write to log.
        for (auto& p : {a, b, c}) p->stopLogging();
        // The application object is shared between tests, so a state left on by a switch that was
        // cut short would carry over to the next one.
        ui::Application::shared()->endIgnoringInteractionEvents();
    }
    void makeStack(const gfx::Rect& frame)
    {
        if (stack) stack->removeFromSuperview();
        stack = OVViewStack::create(frame);
        root->addSubview(stack);
        stack->setParentController(owner);
        stack->setDelegate(delegate);
        // Comes last, so the parent and the delegate are in place when the stack appears.
        testing_support::appear(*stack);
    }
    void frames(double seconds)
    {
        // Steps the manual clock one frame at a time. The 1e-9 keeps rounding in the sum from
        // adding a frame: 0.6 seconds is 36 steps.
        for (double t = 0; t < seconds - 1e-9; t += 1.0 / 60) pump(1.0 / 60);
    }
    // Null when no clipping view is among the stack's direct subviews, which the tests read as no
    // parallax slide in progress.
    std::shared_ptr<OVViewStackClippingView> clip() const
    {
        for (auto& v : stack->subviews())
            if (auto c = std::dynamic_pointer_cast<OVViewStackClippingView>(v)) return c;
        return nullptr;
    }

    std::vector<std::string> log;
    std::shared_ptr<ui::View> root;
    std::shared_ptr<OVViewStack> stack;
    // Made without the log, so its own events do not mix with those of the children.
    std::shared_ptr<Probe> owner = std::make_shared<Probe>("owner");
    std::shared_ptr<StackLog> delegate = std::make_shared<StackLog>();
    std::shared_ptr<Probe> a, b, c;
};

TEST_F(ViewStackTest, FirstPushFadesInWithoutAClip)
{
    stack->pushViewController(a, true);
    EXPECT_EQ(stack->topViewController(), nullptr) << "joins when the transition ends";
    EXPECT_EQ(clip(), nullptr);
    EXPECT_LT(a->view()->layer()->presentation()->opacity(), 0.05);
    frames(0.6);
    EXPECT_EQ(stack->topViewController(), a);
    EXPECT_EQ(a->view()->alpha(), 1);
    EXPECT_EQ(a->parent(), owner);
    EXPECT_EQ(delegate->changes, 1);
    EXPECT_EQ(log, (std::vector<std::string>{"a willAppear (parent 0)", "a didAppear (parent 0)"}));
}

TEST_F(ViewStackTest, PushSlidesOverTheOldTopMovedByAThird)
{
    stack->pushViewController(a, false);
    stack->pushViewController(b, true);
    EXPECT_EQ(stack->topViewController(), a);
    auto clipView = clip();
    ASSERT_TRUE(clipView);
    // A third of the width is 320 / 3 = 106.67; the clip comes out 107 wide and its container
    // 106.5, so the two are not rounded alike.
    EXPECT_EQ(clipView->frame(), (gfx::Rect{-107, 0, 107, 480})) << "right edge on the stack's left edge";
    EXPECT_EQ(clipView->container()->frame(), (gfx::Rect{0, 0, 106.5, 480}));
    EXPECT_EQ(a->view()->superview(), clipView->container());
    // The model frame is the end position from the start; the movement shows in the presentation
    // layer alone.
    EXPECT_EQ(b->view()->frame(), stack->bounds());
    EXPECT_GT(b->view()->layer()->presentation()->position().x, 320) << "starts off the right edge";
    frames(0.6);
    EXPECT_EQ(clip(), nullptr);
    EXPECT_EQ(stack->viewControllers(), (OVViewStack::Controllers{a, b}));
    EXPECT_NE(a->view()->superview(), stack);
    EXPECT_EQ(b->view()->superview(), stack);
}

TEST_F(ViewStackTest, PopRevealsTheTargetAndLetsTheTopGo)
{
    stack->pushViewControllers({a, b, c}, false);
    EXPECT_EQ(stack->viewControllers(), (OVViewStack::Controllers{a, b, c}));
    EXPECT_EQ(a->parent(), owner);
    // Drops the events of the first pushes, so the log compared below holds those of the pop
    // alone.
    log.clear();

    auto popped = stack->popToViewController(a, true);
    EXPECT_EQ(popped, (OVViewStack::Controllers{b, c}));
    EXPECT_EQ(stack->topViewController(), a) << "already the target while animating";
    auto clipView = clip();
    ASSERT_TRUE(clipView);
    EXPECT_EQ(clipView->frame(), stack->bounds());
    EXPECT_EQ(c->view()->frame().origin.x, 320);
    EXPECT_LT(clipView->layer()->presentation()->frame().maxX(), 120) << "starts a third of the width to the left";
    frames(0.6);
    EXPECT_EQ(c->parent(), nullptr);
    EXPECT_EQ(b->parent(), owner) << "popped from the middle: no parent change";
    EXPECT_EQ(a->view()->superview(), stack);
    EXPECT_EQ(a->view()->frame(), stack->bounds());
    EXPECT_EQ(clip(), nullptr);
    // The middle controller b is absent: it was not on screen, so it hears nothing of the pop.
    EXPECT_EQ(log, (std::vector<std::string>{"c willDisappear (parent 0)", "a willAppear (parent 0)", "c didDisappear (parent 0)",
                                         "a didAppear (parent 0)"}));

    EXPECT_EQ(stack->popToViewController(a, true), OVViewStack::Controllers{}) << "a pop to the top does nothing";
    // The last controller can be popped as well. The list is empty at once, while the view leaves
    // when the animation ends.
    EXPECT_EQ(stack->popViewControllerAnimated(true), a);
    EXPECT_TRUE(stack->viewControllers().empty());
    frames(0.6);
    EXPECT_EQ(a->view()->superview(), nullptr);
    EXPECT_EQ(stack->popViewControllerAnimated(true), nullptr);
}

TEST(OVViewStack, ReleaseDecisions)
{
    const double w = 320;
    // The speeds fit 1.5 less the share of the width crossed, sign dropped: 0.3 gives 1.2 and -0.2
    // gives 1.3, while 1.4 would give 0.1 and is held at 0.5. The two 0.3 rows differ in velocity
    // alone: 500 completes the pop and 300 cancels it.
    const struct {
        double tx, vx;
        bool cancel;
        float speed;
    } rows[] = {
        {0.6 * w, 100, false, 0.9f},
        {0.3 * w, 500, false, 1.2f},
        {0.3 * w, 300, true, 1.2f},
        {0, 0, true, 1.5f},
        {1.4 * w, 0, false, 0.5f},
        {-0.2 * w, 900, false, 1.3f},
    };
    for (auto& r : rows) {
        auto d = OVViewStack::releaseDecision(r.tx, r.vx, w);
        EXPECT_EQ(d.cancel, r.cancel) << r.tx << " " << r.vx;
        EXPECT_NEAR(d.speed, r.speed, 1e-5) << r.tx << " " << r.vx;
    }
}

TEST_F(ViewStackTest, BackSwipeFromTheEdgePopsOrSnapsBack)
{
    testing_support::InputSimulator sim(root);
    stack->pushViewControllers({a, b}, false);
    log.clear();

    // A slow short drag snaps back.
    sim.drag({{5, 200}, {80, 200}}, 0.5);
    frames(2);
    EXPECT_EQ(stack->viewControllers(), (OVViewStack::Controllers{a, b}));
    EXPECT_EQ(b->view()->frame(), stack->bounds());
    EXPECT_EQ(b->view()->superview(), stack);
    EXPECT_EQ(clip(), nullptr);
    EXPECT_EQ(stack->interactiveAnimation(), nullptr);
    // A cancelled swipe still gives both controllers complete pairs of callbacks, so the log looks
    // like a pop; the state of b and the controller list tell the difference.
    EXPECT_EQ(log, (std::vector<std::string>{"b willDisappear (parent 0)", "a willAppear (parent 0)", "b didDisappear (parent 0)",
                                         "a didAppear (parent 0)"}));
    EXPECT_EQ(b->currentState(), OVViewController::StateVisible);
    EXPECT_TRUE(delegate->poppedInteractively.empty());

    // Past half the width it pops.
    log.clear();
    // 195 of 320 points is 0.61 of the width, enough to pop whatever the speed.
    sim.drag({{5, 200}, {200, 200}}, 0.6);
    frames(2);
    EXPECT_EQ(stack->viewControllers(), (OVViewStack::Controllers{a}));
    EXPECT_EQ(delegate->poppedInteractively, (std::vector<std::shared_ptr<OVViewController>>{b}));
    // Both swipes count as begun, the one that snapped back included, while a single pop is
    // reported.
    EXPECT_EQ(delegate->interactiveBegins, 2);
    EXPECT_EQ(a->view()->superview(), stack);
    EXPECT_EQ(a->view()->frame(), stack->bounds());
    EXPECT_EQ(a->currentState(), OVViewController::StateVisible);
    EXPECT_EQ(b->currentState(), OVViewController::StateHidden);
    EXPECT_FALSE(ui::Application::shared()->isIgnoringInteractionEvents());
}

TEST_F(ViewStackTest, GatingFollowsWhereTheStackSitsOnScreen)
{
    // No position is set on this touch, so the answers below depend on the number of controllers
    // and on the frame of the stack.
    auto touch = std::make_shared<ui::Touch>();
    auto& pan = *stack->panGestureRecognizer();
    auto& edge = *stack->screenEdgeGestureRecognizer();
    stack->pushViewController(a, false);
    EXPECT_FALSE(stack->gestureRecognizerShouldReceiveTouch(edge, *touch)) << "one controller: nothing to pop";
    stack->pushViewController(b, false);

    // At the screen's left edge the edge recognizer alone takes the touch, inset from it the plain
    // pan alone, and shifted past it both do.
    const struct {
        double x;
        bool pan, edge;
    } rows[] = {{0, false, true}, {50, true, false}, {-10, true, true}};
    for (auto& r : rows) {
        stack->setFrame({r.x, 0, 320, 480});
        EXPECT_EQ(stack->gestureRecognizerShouldReceiveTouch(pan, *touch), r.pan) << r.x;
        EXPECT_EQ(stack->gestureRecognizerShouldReceiveTouch(edge, *touch), r.edge) << r.x;
    }

    // Inset by 50: the plain pan begins only where the touch is within 50 pt (tablet) of the
    // stack's left edge when the pan would begin (past the 20 pt the lock holds).
    stack->setFrame({50, 0, 320, 480});
    testing_support::InputSimulator sim(root);
    // The touch starts 10 points inside the stack and is at 80, 30 points inside, once the 20 are
    // used up, so the pan begins. The finger stays down until touchUp.
    int f = sim.drag({{60, 200}, {105, 200}}, 0.2, false);
    EXPECT_TRUE(stack->interactiveAnimation());
    sim.touchUp(f);
    // Lets the first swipe finish, or its animation would still be there for the check that none
    // has started.
    frames(2);
    // Starts 35 points inside, which is near enough, but is at 105, 55 points inside, when the pan
    // would begin. The distance counts at that moment and not at touch down.
    f = sim.drag({{85, 200}, {130, 200}}, 0.2, false);
    EXPECT_FALSE(stack->interactiveAnimation());
    sim.touchUp(f);
}

}  // namespace
