// The program's own wiring of the tablet's options popover: the player screen's settings button
// opens it for the current item, and its last pane asking to close it closes it as the player
// screen's own dismissal (the player unlocked, the overlay's done callback run).

#include "App/Wiring.h"

#include "Platform/UI/Popover.h"
#include "Platform/UI/SegmentedControl.h"
#include "Source/browse/OVVideoDetailSettingsController.h"
#include "Source/media/OVConversionRuleManager.h"
#include "Source/player/OVVideoItemOptionsPopoverController.h"
#include "Source/player/OVVideoOverlayButton.h"
#include "Source/player/OVVideoOverlayController.h"
#include "Source/ui-framework/OVPopoverViewControllerAdapter.h"
#include "Source/ui-framework/OVRootUIViewController.h"
#include "Source/ui-framework/OVStatusBarManager.h"
#include "Source/ui-framework/OVViewStack.h"
#include "Tests/Source/player/DetailScreenFixture.h"

#include <gtest/gtest.h>

namespace {

using namespace detail_screen_testing;

class OptionsPopoverWiring : public DetailScreen {
protected:
    void SetUp() override
    {
        DetailScreen::SetUp();
        Orvane_OVItem::setServices({});
        OVConversionRuleManager::resetInstanceForTesting();
        OVStatusBarManager::resetInstanceForTesting();
        OVVideoItemOptionsPopoverController::resetLastTabIndexForTesting();
        wireLaunchServices();
    }
    void TearDown() override
    {
        DetailScreen::TearDown();
        OVVideoDetailController::setOptionsControllerMaker({});
        OVRootUIViewController::setInterfaceOrientationObserver({});
        OVStatusBarManager::resetInstanceForTesting();
        Orvane_OVItem::setServices({});
        OVConversionRuleManager::resetInstanceForTesting();
    }
};

TEST_F(OptionsPopoverWiring, TheTabletsSettingsButtonOpensTheOptionsPopoverWhichItsLastPaneCloses)
{
    makeHosted(ScreenSpec::tabletLandscape(2));
    auto clip = video("v-a", "Clip A", "Movies/Clip A.mp4");
    select(clip, folder({clip}), nullptr, false, false);
    ASSERT_TRUE(pumpUntil([&] { return screen->currentState() == OVViewController::StateVisible; }, 2));
    auto overlay = screen->overlayController();
    auto settings = overlay->initialSettingsButton();
    ASSERT_TRUE(settings);
    frames(0.5);
    input().tap(centreInWindow(*settings));
    frames(0.5);

    auto popover = screen->popoverController();
    ASSERT_TRUE(popover);
    EXPECT_EQ(popover->popoverContentSize(), (gfx::Size{320, 480}));
    auto adapter = std::dynamic_pointer_cast<OVPopoverViewControllerAdapter>(popover->contentViewController());
    ASSERT_TRUE(adapter);
    auto options = std::dynamic_pointer_cast<OVVideoItemOptionsPopoverController>(adapter->controller());
    ASSERT_TRUE(options);
    EXPECT_EQ(options->item(), clip);
    EXPECT_EQ(options->videoView(), screen->videoView());
    EXPECT_EQ(options->delegate().get(), static_cast<OVVideoDetailSettingsControllerDelegate*>(screen.get()));
    EXPECT_EQ(options->popoverController(), popover);
    EXPECT_TRUE(screen->playerLocked());
    EXPECT_TRUE(overlay->settingsOverlayVisible());

    // A second tap on the button leaves the open popover as it is.
    const int64_t shownTab = options->segmentedControl()->selectedSegmentIndex();
    screen->showSettingsFromView(settings, {});
    EXPECT_EQ(screen->popoverController(), popover);
    EXPECT_EQ(options->segmentedControl()->selectedSegmentIndex(), shownTab);

    // A tap on a tab reaches the popover over the playing screen.
    {
        auto control = options->segmentedControl();
        const gfx::Rect box = frameInWindow(*control);
        const gfx::Rect segment = control->rectForSegment(2);
        input().tap({box.origin.x + segment.origin.x + segment.size.width / 2, box.origin.y + segment.size.height / 2});
        frames(0.5);
        EXPECT_TRUE(popover->isPopoverVisible());
        EXPECT_EQ(options->segmentedControl()->selectedSegmentIndex(), 2);
        EXPECT_EQ(std::string(options->viewStack()->topViewController()->className()), "OVSubtitleSettingsController");
    }

    // Its only pane asking to be closed closes it as the screen's own dismissal.
    auto pane = std::dynamic_pointer_cast<OVVideoDetailSettingsController>(options->viewStack()->topViewController());
    ASSERT_TRUE(pane);
    pane->delegate()->popSettingsController(*pane);
    frames(0.5);
    EXPECT_FALSE(popover->isPopoverVisible());
    EXPECT_FALSE(screen->popoverController());
    EXPECT_FALSE(screen->playerLocked());
    EXPECT_FALSE(overlay->settingsOverlayVisible()) << "the overlay's done callback ran";
}

}  // namespace
