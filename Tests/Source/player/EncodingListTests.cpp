// The subtitle encodings list as both callers use it: with the "Default" row (the item's setting)
// and without it (the global setting), the checkmark on the chosen row, the block hearing every
// tap (the chosen row again too, none for Default), and rows tall enough for their description.

#include "Source/browse/OVSubtitlesEncodingController.h"

#include "Platform/UI/InterfaceRegistry.h"
#include "Platform/UI/Label.h"
#include "Source/media/OVEncoding.h"
#include "Source/media/OVGlobalSettings.h"
#include "Source/widgets/OVSettingsTableViewCell.h"
#include "Tests/Source/player/SettingsPaneFixture.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using namespace settings_pane_test;
using Code = std::optional<std::string>;

// Shows the encoding list controller on simulated screens and checks it through its table rows,
// its stored selection and the codes it reports. Each test gets a configured list from open(),
// which hooks the selection block to the fixture's vector of reports, then reads cells back
// through row() and tickedRows(). Taps go through the table, so one tap can be followed to the
// report, the selection and the checkmark. With the Default row present every code sits one row
// lower than its index in the code table, and an empty optional stands for Default throughout.
class EncodingList : public PaneFixture {
protected:
    std::shared_ptr<OVSubtitlesEncodingController> open(bool withDefault, Code selected)
    {
        // The flag, the selection and the block are all set before show(), so a test's first look
        // at the table already reflects them.
        auto list = OVSubtitlesEncodingController::create();
        list->setShowDefaultValue(withDefault);
        list->setSelectedEncoding(std::move(selected));
        // The block captures the fixture and appends to its vector, so reports add up over a whole
        // test and keep their order.
        list->setSelectionChangedBlock([this](const Code& code) { reported.push_back(code); });
        return show(list, {320, 560});
    }
    // Asks the controller for the cell instead of searching the visible ones, so a row far down
    // can be checked too. The result is null when the cell is of another type.
    static std::shared_ptr<OVSettingsTableViewCellWithLabel> row(OVSubtitlesEncodingController& list, int64_t r)
    {
        return std::dynamic_pointer_cast<OVSettingsTableViewCellWithLabel>(list.cellForRow(*list.tableView(), {0, r}));
    }
    // Collects every ticked row instead of stopping at the first, so comparing with a one-element
    // vector also proves that no old checkmark is left behind.
    static std::vector<int64_t> tickedRows(OVSubtitlesEncodingController& list)
    {
        std::vector<int64_t> rows;
        for (int64_t r = 0; r < list.tableView()->numberOfRowsInSection(0); ++r)
            if (row(list, r)->accessoryType() == ui::TableCell::AccessoryType::Checkmark) rows.push_back(r);
        return rows;
    }
    static void setGlobal(const std::string& code)
    {
        auto settings = OVGlobalSettings::settings();
        settings->setExternalSubtitlesEncoding(code);
        settings->save();
    }
    std::vector<Code> reported;
};

TEST_F(EncodingList, WithoutDefaultTheRowsAreTheEncodingsInTableOrder)
{
    const auto codes = OVEncoding::allEncodingCodes();
    // More than three codes make codes[2], chosen below, a row that is neither the first nor the
    // last.
    ASSERT_GT(codes.size(), 3u);
    ASSERT_EQ(codes.front(), "AUTO");
    for (const ScreenSpec& spec : devices()) {
        SCOPED_TRACE(spec.name);
        useScreen(spec);
        auto list = open(false, std::nullopt);
        EXPECT_TRUE(ui::InterfaceRegistry::hasInterface("OVSubtitlesEncodingController"));
        ASSERT_EQ(list->tableView()->numberOfRowsInSection(0), int64_t(codes.size()));
        EXPECT_EQ(list->items().front(), Code("AUTO"));
        for (int64_t r : {int64_t(0), int64_t(codes.size() - 1)}) {
            auto cell = row(*list, r);
            ASSERT_TRUE(cell);
            EXPECT_EQ(cell->titleLabel()->text(), OVEncoding::encodingNameForCode(codes[size_t(r)]));
            EXPECT_EQ(cell->label()->text(), OVEncoding::encodingDescriptionForCode(codes[size_t(r)]));
            EXPECT_EQ(cell->label()->numberOfLines(), 0);
            EXPECT_TRUE(cell->isVertical()) << "the description sits under the name";
        }
        EXPECT_TRUE(tickedRows(*list).empty()) << "no code chosen: no row ticked";
        closeWindow();

        // Without a Default row the index is the row: codes[2] ticks row 2.
        list = open(false, codes[2]);
        EXPECT_EQ(tickedRows(*list), std::vector<int64_t>{2});
        closeWindow();
    }
}

TEST_F(EncodingList, WithDefaultTheFirstRowNamesTheGlobalEncoding)
{
    setGlobal("UTF-8");
    for (const ScreenSpec& spec : devices()) {
        SCOPED_TRACE(spec.name);
        useScreen(spec);
        auto list = open(true, std::nullopt);
        const auto codes = OVEncoding::allEncodingCodes();
        // One row more than there are codes: row 0 is Default and row r shows codes[r - 1], so
        // AUTO moves to row 1.
        ASSERT_EQ(list->tableView()->numberOfRowsInSection(0), int64_t(codes.size() + 1));
        EXPECT_EQ(list->items().front(), std::nullopt);
        auto first = row(*list, 0);
        EXPECT_EQ(first->titleLabel()->text(), "Default (" + OVEncoding::encodingNameForCode("UTF-8") + ")");
        EXPECT_EQ(first->label()->text(), "Default value can be configured in Application Settings");
        EXPECT_EQ(row(*list, 1)->titleLabel()->text(), OVEncoding::encodingNameForCode("AUTO"));
        // With no code chosen only Default is ticked, not the row of UTF-8, although that is the
        // global encoding.
        EXPECT_EQ(tickedRows(*list), std::vector<int64_t>{0});
        keep("encoding-list-" + spec.name + ".png");
        closeWindow();
    }
    // A global change made meanwhile shows in the Default row's title.
    setGlobal("AUTO");
    auto list = open(true, std::string("UTF-8"));
    EXPECT_EQ(row(*list, 0)->titleLabel()->text(), "Default (" + OVEncoding::encodingNameForCode("AUTO") + ")");
    // A code chosen explicitly must not count as Default, even one that was the global encoding a
    // moment ago.
    EXPECT_NE(tickedRows(*list), std::vector<int64_t>{0});
}

TEST_F(EncodingList, EveryTapReportsItsCodeAndMovesTheCheckmark)
{
    const auto codes = OVEncoding::allEncodingCodes();
    auto list = open(true, std::nullopt);
    auto table = list->tableView();
    // Row 3 stands for codes[2], since the Default row takes row 0.
    tapRow(*table, {0, 3});
    EXPECT_EQ(reported, std::vector<Code>{codes[2]});
    EXPECT_EQ(list->selectedEncoding(), Code(codes[2]));
    EXPECT_EQ(tickedRows(*list), std::vector<int64_t>{3});

    // The ticked row again: reported again, nothing else changes.
    tapRow(*table, {0, 3});
    EXPECT_EQ(reported, (std::vector<Code>{codes[2], codes[2]}));
    EXPECT_EQ(tickedRows(*list), std::vector<int64_t>{3});

    tapRow(*table, {0, 0});
    // Only the newest report is compared, as the two earlier taps are still in the vector.
    EXPECT_EQ(reported.back(), std::nullopt) << "Default reports no code";
    EXPECT_EQ(list->selectedEncoding(), std::nullopt);
    EXPECT_EQ(tickedRows(*list), std::vector<int64_t>{0});
    EXPECT_EQ(table->indexPathForSelectedRow(), std::nullopt) << "the tapped row only flashes";
    EXPECT_EQ(host->restarts, 0) << "storing and restarting are the caller's";
    EXPECT_EQ(host->pops, 0);
}

TEST_F(EncodingList, RowsAreAsTallAsTheirTextAndLaterEstimatesAreFixed)
{
    auto list = open(true, std::nullopt);
    auto table = list->tableView();
    for (int64_t r : {0, 1, 2}) {
        const double height = *list->heightForRow(*table, {0, r});
        EXPECT_GE(height, 44) << r;
        // The estimate must equal the measured height exactly, while the laid-out row below may
        // differ by half a point.
        EXPECT_EQ(*list->estimatedHeightForRow(*table, {0, r}), height) << r;
        EXPECT_NEAR(table->rectForRow({0, r}).size.height, height, 0.5) << r;
    }
    // From row 3 on the estimate is a flat 54 instead of the row's own height; row 20 checks the
    // same further down.
    EXPECT_EQ(*list->estimatedHeightForRow(*table, {0, 3}), 54);
    EXPECT_EQ(*list->estimatedHeightForRow(*table, {0, 20}), 54);
    // The Default row's two lines of text make it taller than a one-line row would be.
    EXPECT_GT(*list->heightForRow(*table, {0, 0}), 54);
}

}  // namespace
