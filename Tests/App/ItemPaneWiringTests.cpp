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
#include "Source/player/OVItemSettingsController.h"
#include "Source/player/OVVideoDetailController.h"
#include "Source/player/OVVideoDetailInitialMenuController.h"
#include "Source/player/OVVideoDetailInitialMenuControllerDetailItem.h"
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

}  // namespace
