// The phone menu as the player screen builds and answers it: the rows in their order with their
// values, the panes the rows open (made by the pane factory, or by a maker given in its place), the
// player held while a row other than the detail row is open, and the backdrop seeded by the item.

#include "Platform/UI/Button.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/Styler.h"
#include "Source/browse/OVDownloadController.h"
#include "Source/browse/OVDownloadTrackKeepingPolicyController.h"
#include "Source/browse/OVVideoDetailSettingsController.h"
#include "Source/media/Orvane_OVItem.h"
#include "Source/player/OVAnimatedBackgroundView.h"
#include "Source/player/OVAudioSettingsController.h"
#include "Source/player/OVItemSettingsController.h"
#include "Source/widgets/OVSettingsTableViewCell.h"
#include "Platform/UI/TableView.h"
#include "Source/player/OVVideoDetailController.h"
#include "Source/player/OVVideoDetailInitialMenuController.h"
#include "Source/player/OVVideoDetailInitialMenuControllerButtonItem.h"
#include "Source/player/OVVideoDetailInitialMenuControllerDetailItem.h"
#include "Source/playback/OVPlaybackManager.h"
#include "Source/playback/OVPlayer.h"
#include "Source/player/OVVideoDetailInitialMenuControllerWrapper.h"
#include "Source/ui-framework/OVTableViewWrapper.h"
#include "Source/ui-framework/OVViewStack.h"
#include "Tests/Source/browse/DownloadPaneLook.h"
#include "Tests/Source/media/VideoFixture.h"
#include "Tests/Support/PixelProbe.h"
#include "Tests/Source/player/DetailScreenFixture.h"
#include "Tests/Support/TestHelpers.h"
#include "Tests/Support/TestHome.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using testing_support::ScreenSpec;

// A pane as a row's maker makes it: it keeps the item it was made for.
class MadePane : public OVVideoDetailSettingsController {
public:
    void loadView() override { setView(std::make_shared<ui::View>(gfx::Rect{})); }
    std::shared_ptr<Orvane_OVItem> item;
};

class PhoneMenuOnTheScreen : public detail_screen_testing::DetailScreen {
protected:
    void TearDown() override
    {
        OVVideoDetailController::setPaneMaker("OVAudioSettingsController", {});
        DetailScreen::TearDown();
    }
    static std::shared_ptr<Orvane_OVItem> serverItem()
    {
        return Orvane_OVItem::deJSONize(testing_support::parseJson(
            R"({"itemId": "v-a", "itemClass": "FileSystemLoader:VideoFile", "properties": {"Name": "Clip A"}})"));
    }
    // The phone screen opened on the item, the opening and the rows' fly-in over.
    void open(const std::shared_ptr<Orvane_OVItem>& item)
    {
        make(ScreenSpec::phone());
        screen->setCurrentItem(item);
        screen->showFromView(nullptr, false, false);
        frames(1.0);
    }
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
    input().tap(centreInWindow(*screen->audioItem()->titleLabel()));
    frames(0.5);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->item, screen->currentItem());
    EXPECT_EQ(menu->currentController(), made);
    EXPECT_TRUE(made->view()->isDescendantOf(menu->view().get()));
    EXPECT_TRUE(screen->playerLocked());
    input().tap(centreInWindow(*screen->audioItem()->backButton()));
    frames(0.5);
    EXPECT_FALSE(menu->currentController());
    EXPECT_FALSE(screen->playerLocked());

    // The detail row opens the item pane, made for the item; the player is not held for it.
    input().tap(centreInWindow(*screen->detailItem()->detailsButton()));
    frames(0.5);
    auto itemPane = std::dynamic_pointer_cast<OVItemSettingsController>(menu->currentController());
    ASSERT_TRUE(itemPane);
    EXPECT_EQ(itemPane->item(), screen->currentItem());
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
    input().tap(centreInWindow(*screen->audioItem()->titleLabel()));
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
            if (title.numberOfLines() == 1) {
                EXPECT_GE(title.bounds().size.width + 0.5, title.intrinsicContentSize().width) << title.text();
            }
            ++titles;
        }
    EXPECT_GE(titles, 3u);
}

TEST_F(PhoneMenuOnTheScreen, TheDownloadPaneAndItsPolicyWearThePanelLookWithRoomForEveryTitle)
{
    // The row's own pane (no maker given), for a 90-minute video the server would convert.
    media_test::Video video;
    (*video.info->properties())[kOVPropertyDuration] = OVValue(5400.0);
    auto item = serverItem();
    item->setMediaInfo(video.info);
    (*item->properties())[kOVPropertySize] = OVValue(int64_t(734003200));
    open(item);
    input().tap(centreInWindow(*screen->downloadItem()->titleLabel()));
    frames(1.0);
    auto pane = std::dynamic_pointer_cast<OVDownloadController>(screen->initialMenuController()->currentController());
    ASSERT_TRUE(pane);
    keep("download-pane-phone.png");
    using testing_support::Pixel;
    const Pixel panel{0x2c, 0x2c, 0x2e, 255};
    for (const auto& row : {std::shared_ptr<ui::TableCell>(pane->outputSizeCell()), pane->conversionQualityCell(),
                            std::shared_ptr<ui::TableCell>(pane->conversionStatusCell())}) {
        const gfx::Rect r = frameInWindow(*row);
        EXPECT_TRUE(testing_support::pixelNear(pixel(r.origin.x + 4, r.origin.y + 4), panel, 4)) << r.origin.y;
    }
    auto lightAcross = [&](const ui::View& v) {
        const gfx::Rect r = frameInWindow(v);
        int light = 0;
        for (double x = r.origin.x; x < r.maxX(); x += 1) light += pixel(x, r.midY()).r > 150;
        return light;
    };
    EXPECT_GT(lightAcross(*pane->outputSizeCell()->titleLabel()), 2);
    EXPECT_GT(lightAcross(*pane->conversionStatusCell()->titleLabel()), 2);
    auto texts = download_pane_look::expectReadableRows(*pane->view());
    for (const char* text : {"Estimated Size", "Download", "Convert"})
        EXPECT_NE(std::find(texts.begin(), texts.end(), text), texts.end()) << text;
    EXPECT_EQ(pane->outputSizeCell()->label()->text(), "700 MB");
    const gfx::Rect download = frameInWindow(*pane->downloadButton());
    EXPECT_TRUE(testing_support::pixelNear(pixel(download.origin.x + 4, download.midY()), Pixel{0x2f, 0x9b, 0xe3, 255}, 4));

    // The status row opens the policy, wrapped under its title bar on the menu's stack.
    const gfx::Rect status = frameInWindow(*pane->conversionStatusCell());
    input().tap({status.origin.x + 40, status.midY()});
    frames(1.0);
    auto wrapper = std::dynamic_pointer_cast<OVVideoDetailInitialMenuControllerWrapper>(screen->viewStack()->topViewController());
    ASSERT_TRUE(wrapper);
    auto policy = std::dynamic_pointer_cast<OVDownloadTrackKeepingPolicyController>(wrapper->wrappedController());
    ASSERT_TRUE(policy);
    keep("download-policy-phone.png");
    texts = download_pane_look::expectReadableRows(*policy->view());
    EXPECT_EQ(texts.size(), 4u);
    for (int64_t row = 0; row < 3; ++row) {
        auto cell = policy->tableViewWrapper()->cellForRowAtIndexPath({0, row});
        ASSERT_TRUE(cell);
        const gfx::Rect r = frameInWindow(*cell);
        EXPECT_TRUE(testing_support::pixelNear(pixel(r.origin.x + 4, r.origin.y + 4), panel, 4)) << row;
        // The chosen policy's title in the accent, the others light.
        if (ui::style::hasStyleClass(*cell->textLabel(), "selected")) {
            const gfx::Rect t = frameInWindow(*cell->textLabel());
            int accent = 0;
            for (double x = t.origin.x; x < t.maxX(); x += 1) {
                const Pixel p = pixel(x, t.midY());
                accent += p.b > 150 && p.r < 120;
            }
            EXPECT_GT(accent, 2) << row;
        } else {
            EXPECT_GT(lightAcross(*cell->textLabel()), 2) << row;
        }
    }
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
