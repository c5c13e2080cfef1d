// The navigation bar of the panes: popping its top item in step with an interactive back-swipe
// (finished and cancelled), its own background over the status bar, and touches kept to its bounds.
#include "Source/ui-framework/OVNavigationBar.h"

#include "Platform/UI/Application.h"
#include "Platform/UI/Control.h"
#include "Platform/UI/Layer.h"
#include "Platform/UI/Renderer.h"
#include "Platform/UI/Window.h"
#include "Source/ui-framework/OVInteractiveAnimation.h"
#include "Tests/Source/ui-framework/FrameworkTest.h"
#include "Tests/Support/PixelProbe.h"
#include "Tests/Support/TestHome.h"

#include <gtest/gtest.h>

namespace {

// Drives the navigation bar through swiped pops, background layout and hit tests in a live window,
// with time moved on only by pump. The fixture puts the bar at y 20 with two items on it, plus a
// separate view that slides alongside; each test then reads back items, delegate, animations,
// frames or rendered pixels. The delegate counts how often it is asked about a pop and reports a
// bar position that a test can change between layouts. A swipe has to play out before the next one
// begins, since both rounds of the swipe test use the same bar.
class RecordingBarDelegate : public ui::NavigationBarDelegate {
public:
    int shouldPopCalls = 0;
    ui::BarPosition position = ui::BarPosition::Any;
    bool shouldPopItem(ui::NavigationBar&, ui::NavigationItem&) override
    {
        ++shouldPopCalls;
        return true;
    }
    ui::BarPosition positionForBar(ui::NavigationBar&) override { return position; }
};

class NavigationBarTest : public framework_test::FrameworkTest {
protected:
    void SetUp() override
    {
        FrameworkTest::SetUp();
        window = std::make_shared<ui::Window>(gfx::Rect{0, 0, 320, 480});
        window->makeKeyAndVisible();
        bar = std::make_shared<OVNavigationBar>(gfx::Rect{0, 20, 320, 44});
        window->addSubview(bar);
        delegate = std::make_shared<RecordingBarDelegate>();
        bar->setDelegate(delegate);
        first = std::make_shared<ui::NavigationItem>("Folders");
        second = std::make_shared<ui::NavigationItem>("Movies");
        // Pushed without animation, so that barAnimations later finds what the swipe added and not
        // leftovers of the setup.
        bar->pushItem(first, false);
        bar->pushItem(second, false);
        // What the view stack moves during its pop: a slide of 0.35 s.
        slide = std::make_shared<ui::View>(gfx::Rect{0, 64, 320, 416});
        window->addSubview(slide);
        pump(0);
    }
    void TearDown() override
    {
        // Two seconds is well past the 0.35 s slide, which gives animations left by an early
        // ASSERT return time to play out before input is given back.
        run(2);
        ui::Application::shared()->endIgnoringInteractionEvents();
    }
    void run(double seconds)
    {
        // The 1e-9 slack absorbs rounding in the summed steps: sixty times 1/60 may land just
        // under 1, and without the slack run(1) would then pump a 61st frame.
        for (double t = 0; t < seconds - 1e-9; t += 1.0 / 60) pump(1.0 / 60);
    }
    // Puts the slide in as an animation block and pops the bar on the same object, so that one
    // percentage and one finish call drive both. The centre moves from x 160 to 480, one window
    // width to the right.
    std::shared_ptr<OVInteractiveAnimation> beginSwipe()
    {
        auto ia = OVInteractiveAnimation::create();
        ia->addAnimationBlock([&] { ui::View::animate(0.35, [&] { slide->setCenter({480, 272}); }); });
        bar->ovPopNavigationItemInteractively(ia);
        return ia;
    }
    // Every animation on the bar's content views, by key.
    std::vector<std::pair<std::string, std::shared_ptr<ui::Animation>>> barAnimations() const
    {
        std::vector<std::pair<std::string, std::shared_ptr<ui::Animation>>> out;
        // Looks at direct subviews only. Several views can carry the same key, such as "position",
        // so the result is a list of pairs and not a map.
        for (auto& v : bar->subviews())
            for (auto& key : v->layer()->animationKeys()) out.emplace_back(key, v->layer()->animationForKey(key));
        return out;
    }

    std::shared_ptr<ui::Window> window;
    std::shared_ptr<OVNavigationBar> bar;
    std::shared_ptr<RecordingBarDelegate> delegate;
    std::shared_ptr<ui::NavigationItem> first, second;
    std::shared_ptr<ui::View> slide;
};

}  // namespace

TEST_F(NavigationBarTest, AFinishedOrCancelledSwipeLeavesTheItemsAndGivesDelegateAndTouchesBack)
{
    for (bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "cancelled" : "finished");
        // The finished round runs first and leaves one item, so the cancelled round needs the
        // second one pushed back.
        if (bar->items().size() == 1) bar->pushItem(second, false);
        // Undoes the last round's move to x 480. The start frame {0, 64, 320, 416} has its centre
        // at (160, 64 + 208).
        slide->setCenter({160, 272});
        pump(0);
        auto ia = beginSwipe();
        // Popping: no delegate, no touches, the delegate kept aside and not asked.
        EXPECT_EQ(bar->delegate(), nullptr);
        EXPECT_EQ(bar->tempDelegate(), delegate);
        EXPECT_FALSE(bar->isUserInteractionEnabled());
        // The item goes as soon as the pop begins, before any progress, so a cancel has to bring
        // it back.
        EXPECT_EQ(bar->items().size(), 1u);

        // The bar's animations last as long as the stack's slide; "position" is scrubbed linearly
        // and finishes eased in and out, the others keep their own timing while scrubbing.
        auto animations = barAnimations();
        // Without this check an empty list would skip the loop and its expectations would pass
        // unseen.
        ASSERT_FALSE(animations.empty());
        int positions = 0;
        for (auto& [key, a] : animations) {
            SCOPED_TRACE(key);
            EXPECT_NEAR(a->duration(), 0.35, 1e-6);
            if (key == "position") {
                ++positions;
                ASSERT_TRUE(ovInteractiveTimingFunction(*a));
                EXPECT_EQ(*ovInteractiveTimingFunction(*a), ui::TimingFunction::linear());
                ASSERT_TRUE(ovFinishTimingFunction(*a));
                EXPECT_EQ(*ovFinishTimingFunction(*a), ui::TimingFunction::easeInEaseOut());
            } else {
                EXPECT_EQ(ovInteractiveTimingFunction(*a), a->timingFunction());
            }
        }
        EXPECT_GT(positions, 0);
        EXPECT_NEAR(ia->scheduledAnimationsDuration(), 0.35, 1e-6);

        ia->setPercentComplete(0.4f);
        ia->finishWithSpeed(1, cancel);
        // One second is longer than the whole 0.35 s slide, so the part left after 40 percent is
        // over, forwards or backwards, before the checks.
        run(1);
        // The counter is not reset between the rounds, so zero here covers both of them.
        EXPECT_EQ(delegate->shouldPopCalls, 0);
        EXPECT_EQ(bar->delegate(), delegate);
        EXPECT_EQ(bar->tempDelegate(), nullptr);
        EXPECT_TRUE(bar->isUserInteractionEnabled());
        if (cancel) {
            ASSERT_EQ(bar->items().size(), 2u);
            EXPECT_EQ(bar->topItem(), second);
        } else {
            ASSERT_EQ(bar->items().size(), 1u);
            EXPECT_EQ(bar->topItem(), first);
        }
        EXPECT_TRUE(barAnimations().empty());
    }
}

TEST_F(NavigationBarTest, TheOwnBackgroundReachesOverTheStatusBarUnderATopAttachedDelegate)
{
    delegate->position = ui::BarPosition::TopAttached;
    bar->setOvBackgroundColor(gfx::Color(0.8, 0.1, 0.1, 1));
    auto background = bar->ovBackgroundView();
    ASSERT_TRUE(background);
    bar->setOvBackgroundColor(gfx::Color(0.1, 0.1, 0.8, 1));
    EXPECT_EQ(bar->ovBackgroundView(), background) << "made once";
    bar->layoutIfNeeded();
    // In the bar's own coordinates: the bar starts at window y 20, so -20 is the window's top, and
    // the height is 20 + 44 = 64.
    EXPECT_EQ(background->frame(), (gfx::Rect{0, -20, 320, 64}));
    // The first subview is drawn first, which keeps the colour behind the titles and buttons.
    EXPECT_EQ(bar->subviews().front(), background);
    EXPECT_FALSE(background->isUserInteractionEnabled());
    EXPECT_FALSE(bar->barBackgroundView()->backgroundColor());

    // On screen: the colour from the window's top to the bar's bottom, nothing below it.
    auto picture = ui::Renderer::render(*window);
    ASSERT_TRUE(picture);
    using testing_support::pixelAt;
    const auto blue = testing_support::pixelOf(gfx::Color(0.1, 0.1, 0.8, 1));
    // The three samples lie in the status bar strip (y 2), in the bar (40) and just above its
    // bottom edge at 64 (62). The fourth, at 66, is just below that edge.
    EXPECT_TRUE(testing_support::pixelNear(pixelAt(*picture, 5, 2), blue));
    EXPECT_TRUE(testing_support::pixelNear(pixelAt(*picture, 5, 40), blue));
    EXPECT_TRUE(testing_support::pixelNear(pixelAt(*picture, 5, 62), blue));
    EXPECT_FALSE(testing_support::near(pixelAt(*picture, 5, 66), blue));
    ui::Renderer::writePng(*window, testing_support::testHome() + "/navigation-bar.png");

    // Without a top-attached delegate it covers the bar alone.
    delegate->position = ui::BarPosition::Top;
    // Changing the delegate's field tells the bar nothing, so a layout must be requested before
    // the new position can show in the frame.
    bar->setNeedsLayout();
    bar->layoutIfNeeded();
    EXPECT_EQ(background->frame(), (gfx::Rect{0, 0, 320, 44}));
}

TEST_F(NavigationBarTest, TouchesOutsideTheBoundsAreNotTheBars)
{
    // A bar button reaching below the bar.
    auto tall = std::make_shared<ui::Control>(gfx::Rect{200, 0, 60, 80});
    bar->addSubview(tall);
    EXPECT_EQ(bar->hitTest({230, 20}, nullptr), tall.get());
    // The point is inside the 80 point tall control but below the bar's 44 points, so the bar's
    // bounds decide.
    EXPECT_EQ(bar->hitTest({230, 60}, nullptr), nullptr);
    // The hit test itself switches interaction: the miss at y 60 leaves it off, and the next hit
    // at y 20 must still find the control and turn it on again. The order of these calls matters.
    EXPECT_FALSE(bar->isUserInteractionEnabled());
    EXPECT_EQ(bar->hitTest({230, 20}, nullptr), tall.get());
    EXPECT_TRUE(bar->isUserInteractionEnabled());
}
