// The frame clock on the manual clock: what one frame runs and in which order, that frames stop
// (and nothing stays scheduled on the main loop) once nothing changes or animates, and that the
// layout pass walks only the paths a request marked.

#include "Platform/UI/FrameClock.h"

#include "Platform/UI/DisplayLink.h"
#include "Platform/UI/Layer.h"
#include "Platform/UI/Screen.h"
#include "Platform/UI/View.h"
#include "Tests/Platform/UI/UiTestFixture.h"

#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using ui::FrameClock;

std::vector<std::string>& journal()
{
    static std::vector<std::string> j;
    return j;
}

class LoggingView : public ui::View {
public:
    using View::View;
    void layoutSubviews() override
    {
        journal().push_back("layout " + name);
        View::layoutSubviews();
    }
    std::string name;
};

struct StartLogger : ui::AnimationDelegate {
    void animationDidStart(const std::shared_ptr<ui::Animation>&) override { journal().push_back("sample"); }
};

class FrameClockTest : public ui_test::UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        journal().clear();
        painter_ = FrameClock::shared().addPainter([] { journal().push_back("paint"); });
    }
    void TearDown() override { FrameClock::shared().removePainter(painter_); }

    // Nothing is left for the main loop to wake up for.
    static bool mainLoopIdle()
    {
        return std::isinf(fnd::RunLoop::main().nextFireHostTime()) && !FrameClock::shared().isFramePending() &&
               !FrameClock::shared().isTicking();
    }

    int painter_ = 0;
};

// One refresh tick lays out, samples animations, calls display links and paints, in that order
// and as one frame.
TEST_F(FrameClockTest, OneFrameLaysOutSamplesCallsLinksThenPaints)
{
    auto root = std::make_shared<LoggingView>(gfx::Rect(0, 0, 100, 100));
    root->name = "root";
    auto layer = std::make_shared<ui::Layer>();
    root->layer()->addSublayer(layer);
    endTurn();

    // A layout request made at the very moment the refresh is due (scheduled first, so it runs
    // first at that moment) joins that frame.
    fnd::RunLoop::main().performAfter(FrameClock::shared().interval(), [root] { root->setNeedsLayout(); },
                                      {fnd::kCommonRunLoopModes});
    auto fade = std::make_shared<ui::BasicAnimation>("opacity");
    fade->setFromValue(0.0);
    fade->setToValue(1.0);
    fade->setDuration(1);
    fade->setDelegate(std::make_shared<StartLogger>());
    layer->addAnimation(fade, "fade");
    auto link = ui::Screen::main().displayLink([](ui::DisplayLink&) { journal().push_back("link"); });
    link->addToRunLoop(fnd::RunLoop::main(), fnd::kCommonRunLoopModes);
    endTurn();
    journal().clear();
    const uint64_t frames = FrameClock::shared().stats().frames;

    pump(FrameClock::shared().interval());
    EXPECT_EQ(journal(), (std::vector<std::string>{"layout root", "sample", "link", "paint"}));
    EXPECT_EQ(FrameClock::shared().stats().frames, frames + 1);
    link->invalidate();
}

TEST_F(FrameClockTest, NoFrameRunsAfterTheLastAnimationEndsAndNothingIsScheduled)
{
    auto root = std::make_shared<ui::View>(gfx::Rect(0, 0, 100, 100));
    auto child = std::make_shared<ui::View>(gfx::Rect(0, 0, 10, 10));
    root->addSubview(child);
    endTurn();
    ASSERT_TRUE(mainLoopIdle());

    ui::View::animate(0.25, [&] { child->setAlpha(0.5); });
    endTurn();
    EXPECT_TRUE(FrameClock::shared().isTicking());
    const uint64_t ticksBefore = FrameClock::shared().stats().ticks;
    pump(0.3);
    EXPECT_GE(FrameClock::shared().stats().ticks - ticksBefore, 15u);
    EXPECT_EQ(ui::Layer::animatedLayerCount(), 0u);
    EXPECT_TRUE(mainLoopIdle());

    journal().clear();
    const uint64_t frames = FrameClock::shared().stats().frames;
    for (int i = 0; i < 10; ++i) pump(1);
    EXPECT_EQ(FrameClock::shared().stats().frames, frames);
    EXPECT_TRUE(journal().empty());

    // A change asks for exactly one frame, at the end of its turn.
    child->setAlpha(1);
    endTurn();
    EXPECT_EQ(FrameClock::shared().stats().frames, frames + 1);
    EXPECT_TRUE(mainLoopIdle());
}

// An animation kept on its layer after its end (filling forwards) holds its last value without
// keeping the refresh ticks going.
TEST_F(FrameClockTest, AFinishedAnimationThatStaysOnItsLayerNeedsNoMoreFrames)
{
    auto root = std::make_shared<ui::View>(gfx::Rect(0, 0, 100, 100));
    auto layer = std::make_shared<ui::Layer>();
    root->layer()->addSublayer(layer);
    endTurn();
    auto slide = std::make_shared<ui::BasicAnimation>("position.x");
    slide->setFromValue(0.0);
    slide->setToValue(80.0);
    slide->setDuration(0.2);
    slide->setFillMode(ui::FillMode::Forwards);
    slide->setRemovedOnCompletion(false);
    layer->addAnimation(slide, "slide");
    pump(0.25);
    EXPECT_EQ(ui::Layer::animatedLayerCount(), 1u);
    EXPECT_TRUE(mainLoopIdle());
    EXPECT_DOUBLE_EQ(layer->presentation()->position().x, 80);
    const uint64_t frames = FrameClock::shared().stats().frames;
    pump(5);
    EXPECT_EQ(FrameClock::shared().stats().frames, frames);
}

// A frame asked for while a frame runs (a phase that ran the main loop's pending work, as a wait
// on the main queue does) is not lost: it runs right after, and later changes get their frames.
TEST_F(FrameClockTest, AFrameAskedForInsideAFrameRunsRightAfterIt)
{
    auto root = std::make_shared<ui::View>(gfx::Rect(0, 0, 100, 100));
    auto child = std::make_shared<ui::View>(gfx::Rect(0, 0, 10, 10));
    root->addSubview(child);
    endTurn();
    ASSERT_TRUE(mainLoopIdle());

    bool nested = false;
    const int spinner = FrameClock::shared().addPainter([&] {
        if (nested) return;
        nested = true;
        child->setAlpha(0.5);
        fnd::RunLoop::main().runPending();
    });
    const uint64_t frames = FrameClock::shared().stats().frames;
    child->setAlpha(0.8);
    endTurn();
    FrameClock::shared().removePainter(spinner);
    EXPECT_EQ(FrameClock::shared().stats().frames, frames + 2);
    EXPECT_TRUE(mainLoopIdle());

    // The clock takes requests again: one change, one frame.
    child->setAlpha(1);
    endTurn();
    EXPECT_EQ(FrameClock::shared().stats().frames, frames + 3);
    EXPECT_TRUE(mainLoopIdle());
}

class ThrowingView : public ui::View {
public:
    using View::View;
    void layoutSubviews() override
    {
        if (throwNext) {
            throwNext = false;
            throw std::runtime_error("layout failed");
        }
        ++layouts;
    }
    bool throwNext = false;
    int layouts = 0;
};

// A frame whose layout throws leaves the clock able to run the next one.
TEST_F(FrameClockTest, AFrameThatThrowsDoesNotStopLaterFrames)
{
    auto view = std::make_shared<ThrowingView>(gfx::Rect(0, 0, 10, 10));
    endTurn();
    view->throwNext = true;
    view->setNeedsLayout();
    EXPECT_THROW(ui::FrameClock::shared().runFrame(false), std::runtime_error);
    view->setNeedsLayout();
    endTurn();
    EXPECT_EQ(view->layouts, 1);
}

TEST_F(FrameClockTest, ADisplayLinkTicksOnlyWhileActive)
{
    int calls = 0;
    auto link = ui::Screen::main().displayLink([&](ui::DisplayLink&) { ++calls; });
    link->setFrameInterval(2);
    link->addToRunLoop(fnd::RunLoop::main(), fnd::kDefaultRunLoopMode);
    pump(10 * FrameClock::shared().interval() + 1e-6);
    EXPECT_EQ(calls, 5);

    link->setPaused(true);
    pump(0.05);  // the tick already armed runs once more and finds nothing to do
    EXPECT_TRUE(mainLoopIdle());
    pump(1);
    EXPECT_EQ(calls, 5);

    link->setPaused(false);
    EXPECT_TRUE(FrameClock::shared().isTicking());
    // Default mode only: no calls while the main loop tracks.
    fnd::RunLoop::main().pushMode(fnd::kTrackingRunLoopMode, this);
    pump(0.2);
    EXPECT_EQ(calls, 5);
    fnd::RunLoop::main().popMode(fnd::kTrackingRunLoopMode, this);
    pump(0.2);
    EXPECT_GT(calls, 5);

    link->invalidate();
    pump(0.05);
    EXPECT_TRUE(mainLoopIdle());
}

// A wide tree: the pass visits the path down to the view that asked, and no other branch.
TEST_F(FrameClockTest, TheLayoutPassWalksOnlyMarkedPaths)
{
    auto root = std::make_shared<LoggingView>(gfx::Rect(0, 0, 400, 400));
    root->name = "root";
    std::vector<std::shared_ptr<LoggingView>> leaves;
    for (int b = 0; b < 20; ++b) {
        auto branch = std::make_shared<LoggingView>(gfx::Rect(0, b * 20, 400, 20));
        branch->name = "branch" + std::to_string(b);
        for (int l = 0; l < 10; ++l) {
            auto leaf = std::make_shared<LoggingView>(gfx::Rect(l * 40, 0, 40, 20));
            leaf->name = "leaf" + std::to_string(b) + "." + std::to_string(l);
            branch->addSubview(leaf);
            leaves.push_back(leaf);
        }
        root->addSubview(branch);
    }
    endTurn();
    EXPECT_EQ(FrameClock::shared().stats().layoutsRun, 1u + 20 + 200);  // everything new is laid out once

    journal().clear();
    leaves[57]->setNeedsLayout();
    endTurn();
    EXPECT_EQ(journal(), (std::vector<std::string>{"layout leaf5.7", "paint"}));
    EXPECT_EQ(FrameClock::shared().stats().layoutVisits, 3u);  // root, branch5, leaf5.7
    EXPECT_EQ(FrameClock::shared().stats().layoutsRun, 1u);

    // A subtree added with layout still owed is reached through the new path.
    journal().clear();
    auto late = std::make_shared<LoggingView>(gfx::Rect(0, 0, 10, 10));
    late->name = "late";
    auto inner = std::make_shared<LoggingView>(gfx::Rect(0, 0, 5, 5));
    inner->name = "inner";
    late->addSubview(inner);
    leaves[3]->addSubview(late);
    endTurn();
    EXPECT_EQ(journal(), (std::vector<std::string>{"layout leaf0.3", "layout late", "layout inner", "paint"}));
    EXPECT_EQ(FrameClock::shared().stats().layoutVisits, 5u);
}

}  // namespace
