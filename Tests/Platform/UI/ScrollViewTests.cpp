/*
 * Drives a scroll view with simulated fingers and a pumped run loop, and checks where its content
 * offset comes to rest, which delegate calls arrive in what order, and which run loop mode is
 * current meanwhile. The fixture builds a fresh tree for each test: a root view, a scroll view
 * filling it, a recording delegate and an input simulator working on the root. A test typically
 * sends a drag, lets the glide or animation run out, then compares the offset or the delegate's
 * record. Offsets grow as the finger moves up or left, so drags with negative deltas scroll
 * towards the end.
 */
#include "Platform/Foundation/RunLoop.h"
#include "Platform/UI/ScrollView.h"
#include "Tests/Platform/UI/UiTestFixture.h"
#include "Tests/Support/InputSimulator.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

struct RecordingDelegate : ui::ScrollViewDelegate {
    // Callback names in order of arrival. Scroll notices are left out, so a test can compare the
    // whole list without knowing how many steps a movement took.
    std::vector<std::string> calls;
    int scrolls = 0;
    // Release velocity from the last willEndDragging, in points per millisecond.
    gfx::Point velocity;
    // While set, it replaces the proposed resting offset at the end of every drag, not just the
    // next one; a test that needs the natural target must leave it empty.
    std::optional<gfx::Point> overrideTarget;
    std::vector<std::string> modesSeen;
    void scrollViewDidScroll(ui::ScrollView&) override
    {
        ++scrolls;
        modesSeen.push_back(fnd::RunLoop::main().currentMode());
    }
    void scrollViewWillBeginDragging(ui::ScrollView&) override { calls.push_back("willBeginDragging"); }
    void scrollViewWillEndDragging(ui::ScrollView&, gfx::Point v, gfx::Point& target) override
    {
        velocity = v;
        calls.push_back("willEndDragging");
        if (overrideTarget) target = *overrideTarget;
    }
    void scrollViewDidEndDragging(ui::ScrollView&, bool decelerate) override
    {
        // The flag becomes part of the recorded name, so comparing the list also checks whether a
        // glide was announced.
        calls.push_back(decelerate ? "didEndDragging(decelerate)" : "didEndDragging");
    }
    void scrollViewWillBeginDecelerating(ui::ScrollView&) override { calls.push_back("willBeginDecelerating"); }
    void scrollViewDidEndDecelerating(ui::ScrollView&) override { calls.push_back("didEndDecelerating"); }
    void scrollViewDidEndScrollingAnimation(ui::ScrollView&) override { calls.push_back("didEndScrollingAnimation"); }
    void scrollViewDidScrollToTop(ui::ScrollView&) override { calls.push_back("didScrollToTop"); }
};

class ScrollViewTest : public ui_test::UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        root = std::make_shared<ui::View>(gfx::Rect{{0, 0}, {320, 480}});
        scroll = std::make_shared<ui::ScrollView>(gfx::Rect{{0, 0}, {320, 480}});
        // With 2000 points of content in a 480 point view, the vertical offset runs from 0 to
        // 1520; the equal widths leave no horizontal range.
        scroll->setContentSize({320, 2000});
        root->addSubview(scroll);
        delegate = std::make_shared<RecordingDelegate>();
        scroll->setDelegate(delegate);
        input = std::make_unique<testing_support::InputSimulator>(root);
    }
    std::shared_ptr<ui::View> root;
    std::shared_ptr<ui::ScrollView> scroll;
    std::shared_ptr<RecordingDelegate> delegate;
    std::unique_ptr<testing_support::InputSimulator> input;
};

TEST_F(ScrollViewTest, SlowDragFollowsTheFingerAfterTheSlopAndStopsWithoutDeceleration)
{
    // The returned number identifies this finger in the later move and release calls. Touching
    // down already counts as tracking, while dragging starts only after the slop.
    int f = input->scrollBegin(*scroll, {160, 300});
    EXPECT_TRUE(scroll->isTracking());
    input->scrollMove(f, {0, -110}, 0.5);
    EXPECT_TRUE(scroll->isDragging());
    // The first 10 points (up to the move that crosses them) only start the drag.
    EXPECT_NEAR(scroll->contentOffset().y, 100, 110.0 / 30);
    double atRelease = scroll->contentOffset().y;
    EXPECT_EQ(fnd::RunLoop::main().currentMode(), fnd::kTrackingRunLoopMode);
    input->scrollRelease(f, false);
    EXPECT_FALSE(scroll->isDragging());
    EXPECT_FALSE(scroll->isDecelerating());
    EXPECT_FALSE(scroll->isTracking());
    EXPECT_DOUBLE_EQ(scroll->contentOffset().y, atRelease);
    EXPECT_EQ(fnd::RunLoop::main().currentMode(), fnd::kDefaultRunLoopMode);
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"willBeginDragging", "willEndDragging", "didEndDragging"}));
}

TEST_F(ScrollViewTest, FlickDeceleratesInTrackingModeToTheProjectedOffset)
{
    // 300 points in 0.25 s upwards: 1.2 points per ms.
    input->scrollDrag(*scroll, {160, 400}, {0, -300}, 0.25, true);
    // The bound of 0.05 would shift the projection by about 25 points (0.05 * 499), so the
    // expected offset below is worked out from the recorded velocity rather than from 1.2.
    EXPECT_NEAR(delegate->velocity.y, 1.2, 0.05);
    EXPECT_TRUE(scroll->isDecelerating());
    double released = scroll->contentOffset().y;
    // A free glide at 0.998 per ms covers velocity * 0.998 / 0.002 points.
    double expected = std::min(released + delegate->velocity.y * 499, 2000.0 - 480);
    // Long enough to move on, short enough to catch the glide midway: the finger is up, yet the
    // tracking mode must still be current.
    pump(0.1);
    EXPECT_EQ(fnd::RunLoop::main().currentMode(), fnd::kTrackingRunLoopMode);
    EXPECT_GT(scroll->contentOffset().y, released);
    EXPECT_TRUE(input->finishScrolling(*scroll));
    EXPECT_NEAR(scroll->contentOffset().y, expected, 0.5);
    EXPECT_EQ(fnd::RunLoop::main().currentMode(), fnd::kDefaultRunLoopMode);
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"willBeginDragging", "willEndDragging",
                                                         "didEndDragging(decelerate)", "willBeginDecelerating",
                                                         "didEndDecelerating"}));
}

TEST_F(ScrollViewTest, PullingPastTheTopResistsAndBouncesBack)
{
    scroll->setContentInset({64, 0, 0, 0});
    // Starts at the resting edge, so the whole pull goes past it: 210 points less 10 of slop would
    // reach -264 without resistance.
    scroll->setContentOffset({0, -64});
    int f = input->scrollBegin(*scroll, {160, 100});
    input->scrollMove(f, {0, 210}, 0.5);
    double pulled = scroll->contentOffset().y;
    EXPECT_LT(pulled, -64);          // below -inset while pulling
    EXPECT_GT(pulled, -64 - 200.0);  // but less than the finger moved
    input->scrollRelease(f, false);
    // The release has no flick, but the way back to the edge counts as deceleration too.
    EXPECT_TRUE(scroll->isDecelerating());
    EXPECT_TRUE(input->finishScrolling(*scroll));
    EXPECT_DOUBLE_EQ(scroll->contentOffset().y, -64);

    // Without bouncing the same pull must leave the offset at the edge even while the finger is
    // down.
    scroll->setBounces(false);
    f = input->scrollBegin(*scroll, {160, 100});
    input->scrollMove(f, {0, 210}, 0.5);
    EXPECT_DOUBLE_EQ(scroll->contentOffset().y, -64);
    input->scrollRelease(f, false);
}

TEST_F(ScrollViewTest, PagingRestsOnPageBoundariesAndTheDelegateMayMoveTheTarget)
{
    // Four pages of 320 points side by side; the height equals the view's, so only x can move.
    scroll->setContentSize({320 * 4, 480});
    scroll->setPagingEnabled(true);
    // A slow drag past half a page settles on the next page.
    input->scrollDrag(*scroll, {300, 200}, {-200, 0}, 0.5, false);
    input->finishScrolling(*scroll);
    EXPECT_DOUBLE_EQ(scroll->contentOffset().x, 320);
    // A short flick still turns the page.
    input->scrollDrag(*scroll, {300, 200}, {-60, 0}, 0.1, true);
    input->finishScrolling(*scroll);
    EXPECT_DOUBLE_EQ(scroll->contentOffset().x, 640);

    scroll->setPagingEnabled(false);
    // 100 is no page boundary and lies behind the flick, which starts at 640 and moves right, so
    // resting there shows that the delegate's target wins over the projection.
    delegate->overrideTarget = gfx::Point{100, 0};
    input->scrollDrag(*scroll, {300, 200}, {-60, 0}, 0.1, true);
    input->finishScrolling(*scroll);
    EXPECT_DOUBLE_EQ(scroll->contentOffset().x, 100);
}

TEST_F(ScrollViewTest, ATargetOutsideTheContentIsClampedToItsEdge)
{
    // Content 2000 high in 480 (with a 20 inset at the top): offsets run from -20 to 1520.
    scroll->setContentInset({20, 0, 0, 0});
    struct Case {
        const char* name;
        gfx::Point target, rest;
    } cases[] = {
        {"far below the end", {0, 5000}, {0, 1520}},
        {"above the top, past the inset", {0, -300}, {0, -20}},
        {"sideways in content as wide as the view", {400, 700}, {0, 700}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from the middle, since the previous one ended at an edge or elsewhere.
        scroll->setContentOffset({0, 600});
        delegate->overrideTarget = c.target;
        input->scrollDrag(*scroll, {160, 400}, {0, -100}, 0.1, true);
        input->finishScrolling(*scroll);
        EXPECT_EQ(scroll->contentOffset(), c.rest);
        EXPECT_FALSE(scroll->isDecelerating());
    }
}

TEST_F(ScrollViewTest, AMovedPanRecognizerOutlivesItsScrollViewWithoutReachingIt)
{
    // The recognizer moves to another view (as a screen may do to drive a scroll view from
    // elsewhere): it scrolls its own scroll view while that lives.
    auto pad = std::make_shared<ui::View>(gfx::Rect{{0, 0}, {320, 480}});
    // Added after the scroll view with the same frame, the pad lies in front and receives the
    // drags.
    root->addSubview(pad);
    auto pan = scroll->panGestureRecognizer();
    EXPECT_EQ(pan->scrollView(), scroll);
    pad->addGestureRecognizer(pan);
    input->drag({{160, 400}, {160, 350}, {160, 300}}, 0.3);
    EXPECT_GT(scroll->contentOffset().y, 50);

    // Once the scroll view is gone the recognizer holds nothing of it: a drag is a plain pan.
    int actions = 0;
    pan->addTarget([&](ui::GestureRecognizer&) { ++actions; }, pad.get());
    scroll->removeFromSuperview();
    // The superview's reference went with the line above and this drops the fixture's, so the null
    // check below also shows that the recognizer does not keep its scroll view alive.
    scroll.reset();
    EXPECT_FALSE(pan->scrollView());
    input->drag({{160, 400}, {160, 350}, {160, 300}}, 0.3);
    EXPECT_GT(actions, 0);
    EXPECT_EQ(pan->state(), ui::GestureState::Possible);  // reset after it ended
    // The action refers to a local counter, while the root still holds the pad after the test body
    // ends; the target must go before the counter does.
    pan->removeTarget(pad.get());
}

TEST_F(ScrollViewTest, AnimatedOffsetScrollToTopAndTouchStopsDeceleration)
{
    scroll->setContentOffset({0, 300}, true);
    pump(0.1);
    EXPECT_GT(scroll->contentOffset().y, 0);
    EXPECT_LT(scroll->contentOffset().y, 300);
    pump(0.3);
    EXPECT_DOUBLE_EQ(scroll->contentOffset().y, 300);
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"didEndScrollingAnimation"}));

    delegate->calls.clear();
    EXPECT_TRUE(ui::ScrollView::handleStatusBarTap(*root));
    pump(0.5);
    EXPECT_DOUBLE_EQ(scroll->contentOffset().y, 0);
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"didEndScrollingAnimation", "didScrollToTop"}));

    // A second candidate makes the status-bar tap ambiguous.
    auto other = std::make_shared<ui::ScrollView>(gfx::Rect{{0, 0}, {10, 10}});
    root->addSubview(other);
    EXPECT_FALSE(ui::ScrollView::handleStatusBarTap(*root));
    other->setScrollsToTop(false);

    delegate->calls.clear();
    input->scrollDrag(*scroll, {160, 400}, {0, -300}, 0.25, true);
    // Asserted because the check after the touch would pass for nothing if no glide had started.
    ASSERT_TRUE(scroll->isDecelerating());
    pump(0.05);
    int f = input->scrollBegin(*scroll, {160, 200});
    EXPECT_FALSE(scroll->isDecelerating());
    double held = scroll->contentOffset().y;
    // A glide that had only paused would move on within this second. The resting finger has not
    // begun a drag, so the default mode is expected.
    pump(1);
    EXPECT_DOUBLE_EQ(scroll->contentOffset().y, held);
    EXPECT_EQ(fnd::RunLoop::main().currentMode(), fnd::kDefaultRunLoopMode);
    input->touchUp(f);
}

}  // namespace
