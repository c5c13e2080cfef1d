// Action sheets whose buttons carry their own blocks and that keep themselves alive while shown.

#include "Source/ui-framework/OVActionSheet.h"

#include "Platform/UI/PresentationRegistry.h"
#include "Platform/UI/View.h"

#include <gtest/gtest.h>

namespace {

class ActionSheetTest : public ::testing::Test {
protected:
    // The registry is shared by the whole process, so a sheet left showing by one test could
    // otherwise be answered in the next.
    void SetUp() override { ui::PresentationRegistry::shared().reset(); }
    void TearDown() override { ui::PresentationRegistry::shared().reset(); }
    std::shared_ptr<ui::View> view = std::make_shared<ui::View>(gfx::Rect{{0, 0}, {320, 480}});
};

TEST_F(ActionSheetTest, EachButtonRunsItsOwnBlockOnceAndTheSheetIsUsedOnce)
{
    struct Case {
        const char* tapped;
        std::vector<std::string> ran;
    } cases[] = {{"Download", {"download"}}, {"Delete", {"delete"}}, {"Cancel", {"cancel"}}};
    // A sheet is spent after one tap, so each case builds its own, with the same three buttons in
    // the same order.
    for (auto& c : cases) {
        std::vector<std::string> ran;
        auto sheet = std::make_shared<OVActionSheet>("Item");
        // The returned number is the button's index in order of adding, which the destructive and
        // cancel settings below refer to.
        EXPECT_EQ(sheet->addButtonWithTitle("Delete", [&] { ran.push_back("delete"); }), 0);
        EXPECT_EQ(sheet->addButtonWithTitle("Download", [&] { ran.push_back("download"); }), 1);
        EXPECT_EQ(sheet->addButtonWithTitle("Cancel", [&] { ran.push_back("cancel"); }), 2);
        sheet->setDestructiveButtonIndex(0);
        sheet->setCancelButtonIndex(2);
        // Fetched before the tap, because actionSheet() answers null afterwards.
        auto platform = sheet->actionSheet();
        sheet->showFromRect({{10, 10}, {20, 20}}, view, true);
        EXPECT_TRUE(sheet->isVisible());
        EXPECT_EQ(platform->destructiveButtonIndex(), 0);
        EXPECT_EQ(platform->cancelButtonIndex(), 2);
        EXPECT_EQ(platform->title(), "Item");

        // Answers by title, as a user would, so this also checks that a title leads to the block
        // added with it: "Download" is index 1 and must run the second block alone.
        ASSERT_TRUE(ui::PresentationRegistry::shared().answerFrontActionSheet(c.tapped));
        EXPECT_EQ(ran, c.ran) << c.tapped;
        EXPECT_EQ(sheet->actionSheet(), nullptr);
        // Used once: showing again shows nothing.
        sheet->showInView(view);
        EXPECT_TRUE(ui::PresentationRegistry::shared().visibleActionSheets().empty());
    }
}

// The inner scope drops the creator's reference, so from then on the sheet lives by what showing
// it set up. The weak pointer watches it without prolonging its life.
TEST_F(ActionSheetTest, AShownSheetOutlivesItsCreatorUntilATapReleasesIt)
{
    struct Case {
        const char* name;
        int64_t index;  // tapped index; a button without an action and an index past the blocks run nothing
    } cases[] = {{"with action", 0}, {"without action", 1}, {"outside", 7}};
    for (auto& c : cases) {
        int ran = 0;
        std::weak_ptr<OVActionSheet> weak;
        std::shared_ptr<ui::ActionSheet> platform;
        {
            auto sheet = std::make_shared<OVActionSheet>(std::nullopt);
            sheet->addButtonWithTitle("Go", [&] { ++ran; });
            sheet->addButtonWithTitle("Nothing", nullptr);
            sheet->showInView(view);
            weak = sheet;
            // Held apart from the wrapper, so the tap can still be delivered once the local
            // reference is gone.
            platform = sheet->actionSheet();
        }
        ASSERT_FALSE(weak.expired()) << c.name;
        platform->dismissWithClickedButtonIndex(c.index, true);
        // Index 1 has a null block and 7 lies past the two buttons, so both leave the count at 0.
        EXPECT_EQ(ran, c.index == 0 ? 1 : 0) << c.name;
        // A tap that runs no block must release the sheet too, or it would keep itself alive for
        // good.
        EXPECT_TRUE(weak.expired()) << c.name;
    }
}

}  // namespace
