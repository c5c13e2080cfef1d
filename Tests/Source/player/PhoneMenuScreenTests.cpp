// The phone menu as the player screen builds and answers it: the rows in their order with their
// values, the panes the rows open (from the makers given to the screen, else a plain pane), the
// player held while a row other than the detail row is open, and the backdrop seeded by the item.

#include "Platform/UI/Button.h"
#include "Platform/UI/Label.h"
#include "Source/browse/OVVideoDetailSettingsController.h"
#include "Source/core/OVStyleClasses.h"
#include "Source/media/Orvane_OVItem.h"
#include "Source/player/OVAnimatedBackgroundView.h"
#include "Source/player/OVAudioSettingsController.h"
#include "Source/widgets/OVSettingsTableViewCell.h"
#include "Platform/UI/TableView.h"
#include "Source/player/OVVideoDetailController.h"
#include "Source/player/OVVideoDetailInitialMenuController.h"
#include "Source/player/OVVideoDetailInitialMenuControllerButtonItem.h"
#include "Source/player/OVVideoDetailInitialMenuControllerDetailItem.h"
#include "Source/playback/OVPlaybackManager.h"
#include "Source/playback/OVPlayer.h"
#include "Tests/Support/ScreenFixture.h"
#include "Tests/Support/TestHelpers.h"
#include "Tests/Support/TestHome.h"

#include <gtest/gtest.h>

namespace {

using testing_support::ScreenSpec;

class Parent : public OVViewController {
public:
    void loadView() override { setView(std::make_shared<ui::View>(gfx::Rect{})); }
};

// A pane as a row's maker makes it: it keeps the item it was made for.
class MadePane : public OVVideoDetailSettingsController {
public:
    void loadView() override { setView(std::make_shared<ui::View>(gfx::Rect{})); }
    std::shared_ptr<Orvane_OVItem> item;
};

class PhoneMenuOnTheScreen : public testing_support::ScreenFixture {
protected:
    bool registerStyleClasses() override
    {
        ovRegisterStyleClasses();
        return true;
    }
    void SetUp() override
    {
        ScreenFixture::SetUp();
        OVPlaybackManager::resetInstanceForTesting();
    }
    void TearDown() override
    {
        OVVideoDetailController::setPaneMaker("OVAudioSettingsController", {});
        if (auto player = OVPlaybackManager::instance()->player()) player->stop();
        screen.reset();
        parent.reset();
        OVPlaybackManager::resetInstanceForTesting();
        ScreenFixture::TearDown();
    }
    static std::shared_ptr<Orvane_OVItem> serverItem()
    {
        return Orvane_OVItem::deJSONize(testing_support::parseJson(
            R"({"itemId": "v-a", "itemClass": "FileSystemLoader:VideoFile", "properties": {"Name": "Clip A"}})"));
    }
    // The phone screen opened on the item, the opening and the rows' fly-in over.
    void open(const std::shared_ptr<Orvane_OVItem>& item)
    {
        useScreen(ScreenSpec::phone());
        parent = std::make_shared<Parent>();
        showView(parent->view());
        screen = OVVideoDetailController::make(parent);
        screen->setCurrentItem(item);
        screen->showFromView(nullptr, false, false);
        frames(1.0);
    }
    static gfx::Point centre(const ui::View& v)
    {
        return v.convertPointToView({v.bounds().midX(), v.bounds().midY()}, nullptr);
    }

    std::shared_ptr<Parent> parent;
    std::shared_ptr<OVVideoDetailController> screen;
};

TEST_F(PhoneMenuOnTheScreen, TheRowsOpenTheirPanesAndHoldThePlayerWhileOpen)
{
    std::shared_ptr<MadePane> made;
    OVVideoDetailController::setPaneMaker("OVAudioSettingsController", [&](const std::shared_ptr<Orvane_OVItem>& item) {
        made = std::make_shared<MadePane>();
        made->item = item;
        return made;
    });
    open(serverItem());
    auto menu = screen->initialMenuController();
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->rowTitles(), (std::vector<std::string>{"Clip A", "Audio", "Subtitles", "Video", "Download"}));
    // No stream chosen, no deinterlacing.
    EXPECT_EQ(screen->audioItem()->value(), "None");
    EXPECT_EQ(screen->subtitlesItem()->value(), "None");
    EXPECT_EQ(screen->videoItem()->value(), "");
    // The menu lies under the video, in the screen's view stack.
    EXPECT_TRUE(menu->view()->isDescendantOf(screen->container().get()));
    EXPECT_EQ(menu->delegate().get(), static_cast<OVVideoDetailInitialMenuControllerDelegate*>(screen.get()));

    // "Audio" opens the pane its maker gives, made for the item; the player is held meanwhile.
    input().tap(centre(*screen->audioItem()->titleLabel()));
    frames(0.5);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->item, screen->currentItem());
    EXPECT_EQ(menu->currentController(), made);
    EXPECT_TRUE(made->view()->isDescendantOf(menu->view().get()));
    EXPECT_TRUE(screen->playerLocked());
    input().tap(centre(*screen->audioItem()->backButton()));
    frames(0.5);
    EXPECT_FALSE(menu->currentController());
    EXPECT_FALSE(screen->playerLocked());

    // The detail row's pane has no maker: a plain pane titled like the row stands in, and the
    // player is not held for it.
    input().tap(centre(*screen->detailItem()->detailsButton()));
    frames(0.5);
    auto plain = std::dynamic_pointer_cast<OVVideoDetailSettingsController>(menu->currentController());
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->title(), "Clip A");
    EXPECT_FALSE(screen->playerLocked());
}

TEST_F(PhoneMenuOnTheScreen, TheAudioPanesRowsHaveRoomForTheirTitlesInTheStylesheetsFonts)
{
    // Rows placed before they took the stylesheet's bold titles kept the narrower room
    // ("Volume Bo…") until something else laid them out again.
    OVVideoDetailController::setPaneMaker("OVAudioSettingsController", [](const std::shared_ptr<Orvane_OVItem>& item) {
        auto pane = OVViewController::controllerFromNib<OVAudioSettingsController>();
        pane->setItem(item);
        return pane;
    });
    open(serverItem());
    input().tap(centre(*screen->audioItem()->titleLabel()));
    frames(1.0);
    auto pane = std::dynamic_pointer_cast<OVAudioSettingsController>(screen->initialMenuController()->currentController());
    ASSERT_TRUE(pane);
    const auto& table = *pane->tableView();
    size_t titles = 0;
    for (int64_t section = 0; section < table.numberOfSections(); ++section)
        for (int64_t row = 0; row < table.numberOfRowsInSection(section); ++row) {
            auto cell = std::dynamic_pointer_cast<OVSettingsTableViewCell>(table.cellForRow(ui::IndexPath{section, row}));
            if (!cell || cell->isHidden() || cell->titleLabel()->text().empty()) continue;
            const auto& title = *cell->titleLabel();
            const gfx::Size needed = title.sizeThatFits({title.bounds().size.width, 1e6});
            EXPECT_LE(needed.height, title.bounds().size.height + 0.5) << title.text();
            if (title.numberOfLines() == 1)
                EXPECT_GE(title.bounds().size.width + 0.5, title.intrinsicContentSize().width) << title.text();
            ++titles;
        }
    EXPECT_GE(titles, 3u);
}

TEST_F(PhoneMenuOnTheScreen, TheItemSeedsTheBackdropAndADownloadedItemHasNoDownloadRow)
{
    open(serverItem());
    auto background = std::dynamic_pointer_cast<OVAnimatedBackgroundView>(screen->backgroundView());
    ASSERT_TRUE(background);
    // The item "v-a" always starts blue (its seed is FNV-1a of the id; rand_r worked out apart).
    EXPECT_EQ(background->tintColorStart(), gfx::Color(0, 0, 1, 1));
    EXPECT_NEAR(background->centerStart().x, 0.218, 1e-6);
    EXPECT_FALSE(screen->downloadItem()->isHidden());

    auto downloaded = serverItem();
    downloaded->setItemId(std::string("v-b"));
    downloaded->setPath(testing_support::testHome() + "/clip.mp4");
    screen->setCurrentItem(downloaded);
    pump(0);
    EXPECT_TRUE(screen->downloadItem()->isHidden());
    EXPECT_EQ(screen->initialMenuController()->rowTitles(),
              (std::vector<std::string>{"Clip A", "Audio", "Subtitles", "Video"}));
    EXPECT_TRUE(screen->detailItem()->detailsButton()->isHidden());
    // Another item, another look: the backdrop jumped to the item's own seed.
    EXPECT_EQ(background->tintColorStop(), gfx::Color(1, 0, 1, 1));
}

}  // namespace
