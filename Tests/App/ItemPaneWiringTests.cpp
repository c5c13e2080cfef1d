// The item pane reached through the program's own wiring: on a phone, the player screen's item row
// opens the pane the launch registered for it, made for the playing item, and its Force
// Conversion switch saves the item's setting.

#include "App/Wiring.h"

#include "Platform/UI/Button.h"
#include "Platform/UI/Switch.h"
#include "Platform/UI/View.h"
#include "Source/media/OVConversionRuleManager.h"
#include "Source/media/OVSharedDataManager.h"
#include "Source/media/OVSharedDataStore.h"
#include "Source/media/OVSynchronizedSharedDataManager.h"
#include "Source/playback/OVPlaybackManager.h"
#include "Source/playback/OVPlayer.h"
#include "Source/player/OVAudioSettingsController.h"
#include "Source/player/OVItemSettingsController.h"
#include "Source/player/OVVideoDetailController.h"
#include "Source/player/OVVideoDetailInitialMenuController.h"
#include "Source/player/OVVideoDetailInitialMenuControllerButtonItem.h"
#include "Source/player/OVVideoDetailInitialMenuControllerDetailItem.h"
#include "Source/player/OVVideoOverlayController.h"
#include "Source/widgets/OVSettingsTableViewCell.h"
#include "Tests/Source/media/VideoFixture.h"
#include "Tests/Source/player/DetailScreenFixture.h"

#include <gtest/gtest.h>

namespace {

using testing_support::ScreenSpec;

class ItemPaneWiring : public detail_screen_testing::DetailScreen {
protected:
    void SetUp() override
    {
        DetailScreen::SetUp();
        OVSharedDataStore::resetInstanceForTesting();
        OVSynchronizedSharedDataManager::resetInstanceForTesting();
        OVConversionRuleManager::resetInstanceForTesting();
        wireLaunchServices();
    }
    void TearDown() override
    {
        endScreen();
        OVConversionRuleManager::resetInstanceForTesting();
        OVSynchronizedSharedDataManager::resetInstanceForTesting();
        OVSharedDataStore::resetInstanceForTesting();
        AppScreenFixture::TearDown();  // the screen has ended above
    }
};

TEST_F(ItemPaneWiring, ThePhoneMenusItemRowOpensTheItemPaneWhoseSwitchSavesForceConversion)
{
    media_test::Video v;
    make(ScreenSpec::phone());
    screen->setCurrentItem(v.item);
    screen->showFromView(nullptr, false, false);
    frames(1.0);
    auto menu = screen->initialMenuController();
    ASSERT_TRUE(menu);

    input().tap(centreInWindow(*screen->detailItem()->detailsButton()));
    frames(0.5);
    auto pane = std::dynamic_pointer_cast<OVItemSettingsController>(menu->currentController());
    ASSERT_TRUE(pane) << "the launch's maker gives the item pane";
    EXPECT_EQ(pane->item(), v.item);
    EXPECT_EQ(pane->delegate().get(), static_cast<OVVideoDetailSettingsControllerDelegate*>(screen.get()));
    EXPECT_FALSE(screen->playerLocked()) << "the item pane does not hold the player";

    auto control = pane->forceConversionCell()->switchView();
    ASSERT_TRUE(control->window()) << "the switch is on screen";
    input().tap(centreInWindow(*control));
    frames(0.5);
    EXPECT_TRUE(control->isOn());
    EXPECT_TRUE(OVSharedDataManager::instance()->itemSettingsForItem(v.item)->forceConversion());
}

TEST_F(ItemPaneWiring, APaneOpenWhenThePlayerClosesIsGoneWithTheNextVideoWhoseChangesGoToIt)
{
    media_test::Video first, second;
    second.item->setItemId(std::string("item-2"));
    make(ScreenSpec::phone());
    screen->setCurrentItem(first.item);
    screen->showFromView(nullptr, false, false);
    frames(1.0);
    auto menu = screen->initialMenuController();
    ASSERT_TRUE(menu);

    // The Audio pane opens and holds the player; the user then closes the player with it open.
    input().tap(centreInWindow(*screen->audioItem()->titleLabel()));
    frames(0.5);
    ASSERT_TRUE(std::dynamic_pointer_cast<OVAudioSettingsController>(menu->currentController()));
    ASSERT_TRUE(screen->playerLocked());
    input().tap(centreInWindow(*screen->overlayController()->initialDoneButton()));
    frames(1.0);
    ASSERT_EQ(screen->currentState(), OVViewController::StateHidden);
    EXPECT_FALSE(screen->playerLocked()) << "the closed screen holds no player";

    // The next video opens with the bare menu.
    screen->setCurrentItem(second.item);
    screen->showFromView(nullptr, false, false);
    frames(1.0);
    EXPECT_FALSE(menu->hasSelectedControllerItem());
    EXPECT_FALSE(menu->currentController()) << "no pane of the last video";
    EXPECT_FALSE(screen->playerLocked());
    // The player has its regular height again: the video over the unselected menu.
    EXPECT_EQ(screen->contentView()->frame().size.height, screen->regularPlayerSize().height);

    // A pane opened now is the new video's, and so is what it saves.
    input().tap(centreInWindow(*screen->detailItem()->detailsButton()));
    frames(0.5);
    auto pane = std::dynamic_pointer_cast<OVItemSettingsController>(menu->currentController());
    ASSERT_TRUE(pane);
    EXPECT_EQ(pane->item(), second.item);
    auto control = pane->forceConversionCell()->switchView();
    input().tap(centreInWindow(*control));
    frames(0.5);
    EXPECT_TRUE(OVSharedDataManager::instance()->itemSettingsForItem(second.item)->forceConversion());
    auto untouched = OVSharedDataManager::instance()->itemSettingsForItem(first.item);
    EXPECT_FALSE(untouched && untouched->forceConversion()) << "the last video's settings stay as they were";
}

}  // namespace
