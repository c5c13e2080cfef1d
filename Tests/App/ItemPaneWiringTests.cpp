// The item pane reached through the program's own wiring: on a phone, the player screen's item row
// opens the pane the launch registered for it, made for the playing item, and its Force
// Conversion switch saves the item's setting.

#include "App/Wiring.h"

#include "Platform/UI/Button.h"
#include "Platform/UI/Switch.h"
#include "Platform/UI/View.h"
#include "Source/core/OVStyleClasses.h"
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
#include "Tests/Support/ScreenFixture.h"

#include <gtest/gtest.h>

namespace {

using testing_support::ScreenSpec;

class Parent : public OVViewController {
public:
    void loadView() override { setView(std::make_shared<ui::View>(gfx::Rect{})); }
};

class ItemPaneWiring : public testing_support::ScreenFixture {
protected:
    bool registerStyleClasses() override
    {
        ovRegisterStyleClasses();
        return true;
    }
    void SetUp() override
    {
        ScreenFixture::SetUp();
        OVSharedDataStore::resetInstanceForTesting();
        OVSynchronizedSharedDataManager::resetInstanceForTesting();
        OVConversionRuleManager::resetInstanceForTesting();
        OVPlaybackManager::resetInstanceForTesting();
        wireLaunchServices();
    }
    void TearDown() override
    {
        if (auto player = OVPlaybackManager::instance()->player()) player->stop();
        screen.reset();
        parent.reset();
        closeWindow();
        OVPlaybackManager::resetInstanceForTesting();
        OVConversionRuleManager::resetInstanceForTesting();
        OVSynchronizedSharedDataManager::resetInstanceForTesting();
        OVSharedDataStore::resetInstanceForTesting();
        ScreenFixture::TearDown();
    }
    static gfx::Point centre(const ui::View& v) { return v.convertPointToView({v.bounds().midX(), v.bounds().midY()}, nullptr); }

    std::shared_ptr<Parent> parent;
    std::shared_ptr<OVVideoDetailController> screen;
};

TEST_F(ItemPaneWiring, ThePhoneMenusItemRowOpensTheItemPaneWhoseSwitchSavesForceConversion)
{
    useScreen(ScreenSpec::phone());
    media_test::Video v;
    parent = std::make_shared<Parent>();
    showView(parent->view());
    screen = OVVideoDetailController::make(parent);
    screen->setCurrentItem(v.item);
    screen->showFromView(nullptr, false, false);
    frames(1.0);
    auto menu = screen->initialMenuController();
    ASSERT_TRUE(menu);

    input().tap(centre(*screen->detailItem()->detailsButton()));
    frames(0.5);
    auto pane = std::dynamic_pointer_cast<OVItemSettingsController>(menu->currentController());
    ASSERT_TRUE(pane) << "the launch's maker gives the item pane";
    EXPECT_EQ(pane->item(), v.item);
    EXPECT_EQ(pane->delegate().get(), static_cast<OVVideoDetailSettingsControllerDelegate*>(screen.get()));
    EXPECT_FALSE(screen->playerLocked()) << "the item pane does not hold the player";

    auto control = pane->forceConversionCell()->switchView();
    ASSERT_TRUE(control->window()) << "the switch is on screen";
    input().tap(centre(*control));
    frames(0.5);
    EXPECT_TRUE(control->isOn());
    EXPECT_TRUE(OVSharedDataManager::instance()->itemSettingsForItem(v.item)->forceConversion());
}

}  // namespace
