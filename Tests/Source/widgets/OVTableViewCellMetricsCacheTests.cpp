// Cell sizes by name and width: computed once per width (by the name's calculator for both
// orientations, else by the cell's own layout), answered by orientation and expansion, computed
// again for every stored width when invalidated; a name nothing can make answers a zero size.

#include "Source/widgets/OVTableViewCellMetricsCache.h"

#include "Source/ui-framework/OVLayout.h"
#include "Source/ui-framework/OVLayoutActionList.h"
#include "Source/ui-framework/OVLayoutBlockAction.h"
#include "Source/ui-framework/OVLayoutRect.h"
#include "Source/ui-framework/OVLayoutState.h"
#include "Source/ui-framework/OVTableViewCellWithLayout.h"

#include "Platform/UI/InterfaceRegistry.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/TableCell.h"
#include "Tests/Support/TestHelpers.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace {

struct Call {
    int64_t orientation;
    double width;
    bool operator==(const Call&) const = default;
};

// A calculator whose answers depend on the width and on `factor`, recording its calls.
struct Recorder {
    double factor = 1;
    std::vector<Call> calls;
    OVTableViewCellMetric::Calculator calculator()
    {
        return [this](ui::View& cell, int64_t orientation, double width, gfx::Size& size, gfx::Size& expanded) {
            EXPECT_EQ(cell.frame().size.width, width);
            calls.push_back({orientation, width});
            double h = width / 10 * factor + (orientation == OVTableViewCellMetric::kLandscape ? 1 : 0);
            size = {width, h};
            expanded = {width, h * 2};
        };
    }
};

class CellMetricsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        OVTableViewCellMetric::registerCellClass("MeasuredCell", [] { return std::make_shared<ui::TableCell>(); });
    }
    void TearDown() override
    {
        OVTableViewCellMetric::registerCellClass("MeasuredCell", {});
        OVTableViewCellMetric::registerCellClass("LayoutCell", {});
        ui::InterfaceRegistry::unregisterInterface("NotACell");
        ui::InterfaceRegistry::unregisterInterface("BuiltCell");
    }
    OVTableViewCellMetricsCache cache;
};

}  // namespace

TEST_F(CellMetricsTest, SizesComeFromTheCalculatorByOrientationAndExpansion)
{
    Recorder recorder;
    cache.registerCellMetricsCalculator(recorder.calculator(), "MeasuredCell");
    struct Case {
        int64_t orientation;
        bool expanded;
        gfx::Size size;
    };
    // Width 300: 30 upright, 31 turned; twice that expanded.
    const Case cases[] = {
        {1, false, {300, 30}}, {2, false, {300, 30}}, {1, true, {300, 60}},  {2, true, {300, 60}},
        {3, false, {300, 31}}, {4, false, {300, 31}}, {0, false, {300, 31}}, {4, true, {300, 62}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.orientation << (c.expanded ? " expanded" : ""));
        EXPECT_EQ(cache.sizeOfCellNamed("MeasuredCell", 300, c.orientation, c.expanded), c.size);
    }
    EXPECT_EQ(cache.sizeOfCellNamed("MeasuredCell", 300), (gfx::Size{300, 30}));
    // One computation for the width: the calculator once upright, once turned.
    EXPECT_EQ(recorder.calls, (std::vector<Call>{{1, 300}, {4, 300}}));
}

TEST_F(CellMetricsTest, EachWidthIsKeptUntilInvalidationComputesThemAllAgain)
{
    Recorder recorder;
    cache.registerCellMetricsCalculator(recorder.calculator(), "MeasuredCell");
    EXPECT_EQ(cache.sizeOfCellNamed("MeasuredCell", 320), (gfx::Size{320, 32}));
    EXPECT_EQ(cache.sizeOfCellNamed("MeasuredCell", 500), (gfx::Size{500, 50}));
    EXPECT_EQ(cache.sizeOfCellNamed("MeasuredCell", 320), (gfx::Size{320, 32}));
    ASSERT_EQ(recorder.calls.size(), 4u);

    // The cells change (a new font size): the kept sizes stand until invalidated.
    recorder.factor = 2;
    EXPECT_EQ(cache.sizeOfCellNamed("MeasuredCell", 500), (gfx::Size{500, 50}));
    recorder.calls.clear();
    cache.invalidateAllMetrics();
    EXPECT_EQ(recorder.calls, (std::vector<Call>{{1, 320}, {4, 320}, {1, 500}, {4, 500}}));
    recorder.calls.clear();
    EXPECT_EQ(cache.sizeOfCellNamed("MeasuredCell", 320), (gfx::Size{320, 64}));
    EXPECT_EQ(cache.sizeOfCellNamed("MeasuredCell", 500, 3, true), (gfx::Size{500, 202}));
    EXPECT_TRUE(recorder.calls.empty());
    ASSERT_TRUE(cache.cache().count("MeasuredCell"));
    EXPECT_EQ(cache.cache().at("MeasuredCell")->sizeMetrics().size(), 2u);
}

// Without a calculator the cell's own layout measures it for the width, the same in every orientation.
TEST_F(CellMetricsTest, ACellWithItsOwnLayoutMeasuresItsHeightForTheWidth)
{
    OVTableViewCellMetric::registerCellClass("LayoutCell", [] {
        auto cell = std::make_shared<OVTableViewCellWithLayout>();
        auto body = std::make_shared<ui::View>();
        cell->contentView()->addSubview(body);
        // A body a quarter as high as the row is wide, 6 pt from the top, 8 pt of padding below.
        auto place = OVLayoutBlockAction::actionForView(body, [](OVLayoutState& s, OVLayoutRect* r) {
            r->setTop(6);
            r->setLeft(0);
            r->setWidth(s.containerWidth());
            r->setHeight(s.containerWidth() / 4);
        });
        cell->layout()->contentSizeActions()->add(place);
        cell->layout()->contentSizeActions()->add(
            OVLayoutBlockAction::actionWithBlock([](OVLayoutState& s) { s.setBottomPadding(8); }));
        return cell;
    });
    for (double width : {320.0, 200.0}) {
        SCOPED_TRACE(width);
        const gfx::Size expected{width, 6 + width / 4 + 8};
        for (int64_t orientation : {1, 4})
            for (bool expanded : {false, true})
                EXPECT_EQ(cache.sizeOfCellNamed("LayoutCell", width, orientation, expanded), expected);
    }
}

// An interface comes before the class; its first view must be a table cell, else the console says so
// and the size is zero. Names nothing can make, and widths that are no size, answer zero.
TEST_F(CellMetricsTest, WhatCannotBeMadeOrMeasuredIsZero)
{
    ui::InterfaceRegistry::registerInterface("NotACell", [](fnd::Object&) {
        return std::vector<std::shared_ptr<ui::View>>{std::make_shared<ui::Label>()};
    });
    fnd::Object* owner = nullptr;
    ui::InterfaceRegistry::registerInterface("BuiltCell", [&owner](fnd::Object& o) {
        owner = &o;
        auto cell = std::make_shared<ui::TableCell>();
        cell->setFrame({0, 0, 10, 57});
        return std::vector<std::shared_ptr<ui::View>>{cell};
    });
    testing_support::ConsoleCapture console;
    EXPECT_EQ(cache.sizeOfCellNamed("NotACell", 320), (gfx::Size{0, 0}));
    EXPECT_TRUE(console.contains("Object of class Label is not inherited from UITableViewCell!"));

    // The built cell, at the width asked for, fits its own height; the metric owns what the interface makes.
    EXPECT_EQ(cache.sizeOfCellNamed("BuiltCell", 320), (gfx::Size{320, 57}));
    EXPECT_EQ(owner, cache.cache().at("BuiltCell").get());

    EXPECT_EQ(cache.sizeOfCellNamed("NoSuchCell", 320, 4, true), (gfx::Size{0, 0}));
    for (double width : {-1.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()})
        EXPECT_EQ(cache.sizeOfCellNamed("MeasuredCell", width), (gfx::Size{0, 0})) << width;
    EXPECT_TRUE(cache.cache().at("MeasuredCell")->sizeMetrics().empty());
}
