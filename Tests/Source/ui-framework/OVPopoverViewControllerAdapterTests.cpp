// The popover adapter shown over the full screen: a bottom panel under a veil that closes it.

#include "Source/ui-framework/OVPopoverViewControllerAdapter.h"
#include "Tests/Source/ui-framework/AdapterOnScreenTest.h"

#include "Platform/UI/PresentationRegistry.h"
#include "Platform/UI/Window.h"

using framework_test::Probe;

namespace {

// Shows the popover adapter over the full screen and inside a real popover, and checks where the
// hosted panel, its background and the veil lie and how the panel goes away. The listener decides
// whether a dismissal may go ahead and counts the questions and the notices. A veil tap goes
// through the listener and a slide-out, while a direct dismissal without animation bypasses both.
struct PopoverListener : ui::PopoverDelegate {
    bool allow = true;
    int asked = 0, told = 0;
    bool popoverShouldDismiss(ui::Popover&) override
    {
        ++asked;
        return allow;
    }
    void popoverDidDismiss(ui::Popover&) override { ++told; }
};

class PopoverAdapterTest : public framework_test::AdapterOnScreenTest {
protected:
    void SetUp() override
    {
        FrameworkTest::SetUp();
        // The registry is shared between tests, so it is cleared before and after each one to keep
        // a leftover presentation from reaching the next.
        ui::PresentationRegistry::shared().reset();
    }
    void TearDown() override { ui::PresentationRegistry::shared().reset(); }

    // Presents the adapter over the full screen of a window of the height.
    void present(double height)
    {
        presentAdapter(height, listener);
        pump(0.5);  // laid out by the platform
    }

    std::shared_ptr<PopoverListener> listener = std::make_shared<PopoverListener>();
};

TEST_F(PopoverAdapterTest, OutsideAPopoverThePanelSitsAtTheBottomUnderTheVeil)
{
    // The panel is 512 points high where the screen allows it: 667 - 512 leaves 155 for the veil.
    // On 480 points it is cut to the screen, and the veil's height stops at 0.
    struct Case {
        double screen;
        gfx::Rect panel, veil;
    } cases[] = {
        {667, {0, 155, 375, 512}, {0, 0, 375, 155}},
        {480, {0, 0, 375, 480}, {0, 0, 375, 0}},
    };
    for (auto& c : cases) {
        present(c.screen);
        ASSERT_FALSE(adapter->inPopover());
        EXPECT_EQ(hosted->view()->frame(), c.panel) << c.screen;
        ASSERT_TRUE(adapter->backgroundView());
        EXPECT_EQ(adapter->backgroundView()->frame(), c.panel) << c.screen;
        EXPECT_EQ(adapter->veil()->frame(), c.veil) << c.screen;
        EXPECT_EQ(adapter->view()->subviews().front(), adapter->backgroundView());
        root->dismissViewController(false);
    }
}

TEST_F(PopoverAdapterTest, AVeilTapAsksTheDelegateAndSlidesThePanelOut)
{
    present(667);
    listener->allow = false;
    // Sent as a control event, which also proves that the veil is wired to its handler; the second
    // tap below calls the handler directly.
    adapter->veil()->sendActionsForControlEvents(ui::Control::TouchUpInside);
    EXPECT_EQ(listener->asked, 1);
    EXPECT_FALSE(adapter->isDismissing());

    listener->allow = true;
    adapter->veilTapped();
    EXPECT_TRUE(adapter->isDismissing());
    // A layout during the slide-out leaves the panel where the slide put it.
    adapter->view()->setNeedsLayout();
    adapter->view()->layoutIfNeeded();
    // y 667 is the bottom edge of the screen. The frame already holds the end of the slide, so a
    // layout that put the panel back at 155 would spoil it.
    EXPECT_EQ(hosted->view()->frame(), (gfx::Rect{0, 667, 375, 512}));
    pump(0.5);
    EXPECT_FALSE(root->presentedViewController());
    // One notice for two taps: the refused one tells the listener nothing.
    EXPECT_EQ(listener->told, 1);
}

TEST_F(PopoverAdapterTest, DismissingWithoutAnimationGoesAtOnceWithoutTheDelegate)
{
    present(667);
    adapter->dismissPopoverAnimated(false);
    // There is no pump before this check, so the dismissal has to be complete when the call
    // returns.
    EXPECT_FALSE(root->presentedViewController());
    EXPECT_EQ(listener->asked + listener->told, 0);
    EXPECT_FALSE(adapter->isDismissing());
}

TEST_F(PopoverAdapterTest, InsideARealPopoverItIsThePlainAdapter)
{
    window = std::make_shared<ui::Window>(gfx::Rect{0, 0, 768, 1024});
    window->makeKeyAndVisible();
    adapter = std::make_shared<OVPopoverViewControllerAdapter>(hosted);
    popover = std::make_shared<ui::Popover>(adapter);
    popover->presentFromRect({100, 100, 10, 10}, window, 15, false);
    pump(0.5);
    ASSERT_TRUE(adapter->inPopover());
    // Here the panel fills the adapter's view, without the 512 point limit. The veil still exists
    // but is hidden, whereas the background view is absent.
    EXPECT_EQ(hosted->view()->frame(), adapter->view()->bounds());
    EXPECT_FALSE(adapter->backgroundView());
    EXPECT_TRUE(adapter->veil()->isHidden());
}

}  // namespace
