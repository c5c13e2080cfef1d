// The table base: content height with a minimal scrollable amount, the client's inset beside the
// refresh header's, refreshes ended by reloads and the outermost update block, margins and
// separator insets across 320 pt, the separator repair, given-back cells, scrolling to a cell,
// the height of all rows, deselection in and out of popovers, and the cell base.

#include "Source/ui-framework/OVTableView.h"
#include "Source/ui-framework/OVTableViewCell.h"
#include "Source/ui-framework/OVTableViewCellWithLayout.h"
#include "Source/ui-framework/OVLayoutBlockAction.h"
#include "Source/ui-framework/OVLayoutActionList.h"
#include "Source/ui-framework/OVLayoutRect.h"
#include "Source/ui-framework/OVLayoutState.h"
#include "Source/ui-framework/OVViewControllerTransition.h"
#include "Tests/Source/ui-framework/FrameworkTest.h"

#include "Platform/UI/Popover.h"
#include "Platform/UI/ViewController.h"
#include "Platform/UI/Window.h"

#include <algorithm>

using ui::IndexPath;
using ui::TableCell;
using ui::TableView;

namespace {

// Rows of given heights per section; cells are the system's, made through the table's pool.
struct Rows : ui::TableViewDataSource, OVTableViewDelegate {
    std::vector<std::vector<double>> heights{{44, 44, 44}};
    bool answersHeights = true;
    std::vector<std::string> log;
    std::function<void(OVTableViewCell&)> prepare;

    int64_t numberOfSections(TableView&) override { return int64_t(heights.size()); }
    int64_t numberOfRows(TableView&, int64_t s) override { return int64_t(heights.at(size_t(s)).size()); }
    std::shared_ptr<TableCell> cellForRow(TableView& t, const IndexPath& ip) override
    {
        auto cell = std::dynamic_pointer_cast<OVTableViewCell>(t.dequeueReusableCell("row", ip));
        if (prepare) prepare(*cell);
        return cell;
    }
    std::optional<double> heightForRow(TableView&, const IndexPath& ip) override
    {
        if (!answersHeights) return std::nullopt;
        return heights.at(size_t(ip.section)).at(size_t(ip.row));
    }
    void ovTableViewRequestedReload(OVTableView&) override { log.push_back("reload requested"); }
};

class TableBaseTest : public framework_test::FrameworkTest {
protected:
    void SetUp() override
    {
        FrameworkTest::SetUp();
        window = std::make_shared<ui::Window>(gfx::Rect{0, 0, 320, 480});
        window->setHidden(false);
    }
    std::shared_ptr<OVTableView> makeTable(gfx::Rect frame, TableView::Style style = TableView::Style::Plain)
    {
        auto t = std::make_shared<OVTableView>(frame, style);
        t->registerCellClass<OVTableViewCell>("row");
        t->setDataSource(rows);
        t->setDelegate(rows);
        window->addSubview(t);
        t->layoutIfNeeded();
        return t;
    }
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<Rows> rows = std::make_shared<Rows>();
};

// A header whose reloading state the tests can read; it has the spinner header's 60-pt height.
struct Header : OVRefreshView {
    Header() : OVRefreshView(gfx::Rect{0, 0, 100, 60}) {}
    gfx::Size intrinsicContentSize() const override { return {100, 60}; }
};

TEST_F(TableBaseTest, ShortContentIsPaddedToScrollByTheMinimalAmount)
{
    struct Case {
        float amount;
        double height;
        bool verticalIndicator;
    };
    for (const Case& c : {Case{80, 480, false}, Case{0, 132, true}}) {
        SCOPED_TRACE(c.amount);
        auto table = makeTable({0, 0, 320, 400});
        table->setMinimalScrollableAmount(c.amount);
        table->layoutIfNeeded();
        EXPECT_EQ(table->contentSize().height, c.height);
        EXPECT_EQ(table->showsVerticalScrollIndicator(), c.verticalIndicator);
        EXPECT_EQ(table->lastContentSize().height, 132);
        // Offsets run from the top to exactly the amount (or to the top without one).
        EXPECT_EQ(table->maximumContentOffset().y, c.amount);
        table->removeFromSuperview();
    }
}

TEST_F(TableBaseTest, ContentLongerThanTheViewPlusTheAmountKeepsItsHeight)
{
    rows->heights = {std::vector<double>(20, 44)};  // 880 pt
    auto table = makeTable({0, 0, 320, 400});
    table->setMinimalScrollableAmount(80);
    EXPECT_EQ(table->contentSize().height, 880);
    EXPECT_TRUE(table->showsVerticalScrollIndicator());
}

TEST_F(TableBaseTest, TheInsetGetterAnswersTheClientsInsetWhileThePlatformWorksWithTheSum)
{
    auto table = makeTable({0, 0, 320, 400});
    table->setContentInset({10, 0, 5, 0});
    table->ovSetAdditionalContentInset({60, 0, 0, 0});
    EXPECT_EQ(table->contentInset(), (gfx::EdgeInsets{10, 0, 5, 0}));
    const ui::ScrollView& platform = *table;
    EXPECT_EQ(platform.contentInset(), (gfx::EdgeInsets{10, 0, 5, 0}));  // virtual: the client's too
    EXPECT_EQ(platform.ScrollView::contentInset(), (gfx::EdgeInsets{70, 0, 5, 0}));
    EXPECT_EQ(table->minimumContentOffset().y, -70);
    // Taking the extra inset away brings content left beyond the top back to the client's edge.
    table->setContentOffset({0, -70});
    table->ovSetAdditionalContentInset({});
    EXPECT_EQ(table->contentOffset().y, -10);
    EXPECT_EQ(platform.ScrollView::contentInset(), (gfx::EdgeInsets{10, 0, 5, 0}));
}

TEST_F(TableBaseTest, ARefreshEndsWithTheOutermostEndUpdatesOrAReloadOutsideLayout)
{
    auto table = makeTable({0, 0, 320, 400});
    table->setRefreshView(std::make_shared<Header>());
    auto& helper = *table->refreshHelper();

    table->beginReloading();
    for (int i = 0; i < 3; ++i) table->beginUpdates();
    table->endUpdates();
    EXPECT_TRUE(helper.isReloading());
    table->endUpdates();
    EXPECT_TRUE(helper.isReloading());
    EXPECT_EQ(table->updatesCounter(), 1);
    table->endUpdates();
    EXPECT_FALSE(helper.isReloading());
    EXPECT_EQ(table->updatesCounter(), 0);

    struct Case {
        const char* what;
        std::function<void(OVTableView&)> act;
        bool stillReloading;
    };
    const Case cases[] = {
        {"reloadData", [](OVTableView& t) { t.reloadData(); }, false},
        {"reloadData keeping the refresh", [](OVTableView& t) { t.reloadData(true); }, true},
        {"an empty update block", [](OVTableView& t) { t.beginUpdates(); t.endUpdates(); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        table->beginReloading();
        ASSERT_TRUE(helper.isReloading());
        c.act(*table);
        EXPECT_EQ(helper.isReloading(), c.stillReloading);
        table->reloadData();
        pump(0.5);
    }
}

TEST_F(TableBaseTest, WideTablesGetFourPointMarginsThatInsetSeparatorsGrowBy)
{
    struct Case {
        double width;
        gfx::EdgeInsets requested;
        gfx::EdgeInsets margins;
        gfx::EdgeInsets actual;
    };
    const Case cases[] = {
        {320, {0, 15, 0, 0}, {0, 0, 0, 0}, {0, 15, 0, 0}},
        {321, {0, 15, 0, 0}, {0, 4, 0, 4}, {0, 19, 0, 0}},
        {321, {0, 0, 0, 0}, {0, 4, 0, 4}, {0, 0, 0, 0}},
        {321, {0, 15, 0, 10}, {0, 4, 0, 4}, {0, 19, 0, 14}},
        {768, {0, 0, 0, 10}, {0, 4, 0, 4}, {0, 0, 0, 14}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        auto table = makeTable({0, 0, c.width, 400});
        table->setSeparatorInset(c.requested);
        table->layoutIfNeeded();
        EXPECT_EQ(table->ovLayoutMargins(), c.margins);
        EXPECT_EQ(table->actualSeparatorInset(), c.actual);
        EXPECT_EQ(static_cast<const TableView&>(*table).separatorInset(), c.actual);
        EXPECT_EQ(table->cellForRow({0, 0})->separatorInset(), c.actual);
        EXPECT_EQ(table->requestedSeparatorInset(), c.requested);
        table->removeFromSuperview();
    }
    // The margins follow a width change across 320 pt on the next layout.
    auto table = makeTable({0, 0, 320, 400});
    EXPECT_EQ(static_cast<const TableView&>(*table).separatorInset().left, 15);
    table->setFrame({0, 0, 400, 400});
    table->layoutIfNeeded();
    EXPECT_EQ(static_cast<const TableView&>(*table).separatorInset().left, 19);
    table->setFrame({0, 0, 300, 400});
    table->layoutIfNeeded();
    EXPECT_EQ(static_cast<const TableView&>(*table).separatorInset().left, 15);
    // The first layout gives the platform zero margins; setting margins marks them taken over.
    EXPECT_TRUE(table->layoutMarginsWereDisabled());
    EXPECT_EQ(table->layoutMargins(), gfx::EdgeInsets{});
}

TEST_F(TableBaseTest, FullWidthHairlinesAreHiddenOnlyInPlainTablesWithInsetSeparators)
{
    struct Case {
        TableView::Style style;
        gfx::EdgeInsets inset;
        bool hidden;
    };
    const Case cases[] = {
        {TableView::Style::Plain, {0, 15, 0, 0}, true},
        {TableView::Style::Plain, {0, 0, 0, 8}, true},
        {TableView::Style::Plain, {0, 0, 0, 0}, false},
        {TableView::Style::Grouped, {0, 15, 0, 0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.style) * 100 + c.inset.left + c.inset.right);
        std::vector<std::shared_ptr<ui::View>> hairlines, narrow;
        rows->prepare = [&](OVTableViewCell& cell) {
            // A line drawn over the whole width, and one that is not a hairline.
            auto line = std::make_shared<ui::View>(gfx::Rect{0, 43, 320, 1});
            auto other = std::make_shared<ui::View>(gfx::Rect{0, 42, 320, 2});
            cell.addSubview(line);
            cell.addSubview(other);
            hairlines.push_back(line);
            narrow.push_back(other);
        };
        auto table = makeTable({0, 0, 320, 400}, c.style);
        table->setSeparatorInset(c.inset);
        hairlines.clear();
        narrow.clear();
        table->reloadData();
        table->layoutIfNeeded();
        ASSERT_FALSE(hairlines.empty());
        for (auto& h : hairlines) EXPECT_EQ(h->isHidden(), c.hidden);
        for (auto& n : narrow) EXPECT_FALSE(n->isHidden());
        // Nothing else in the cells is taken for a hairline.
        for (auto& cell : table->visibleCells()) {
            EXPECT_FALSE(cell->separatorView()->isHidden());
            EXPECT_FALSE(cell->contentView()->isHidden());
        }
        table->removeFromSuperview();
        rows->prepare = nullptr;
    }
}

TEST_F(TableBaseTest, AGivenBackCellIsDequeuedAgainOnlyForItsOwnIdentifier)
{
    auto table = makeTable({0, 0, 320, 400});
    table->registerCellClass<OVTableViewCell>("other");
    auto first = table->dequeueReusableCell("row", {0, 0});
    ASSERT_TRUE(first);
    table->returnDequeuedCell(first);
    EXPECT_EQ(table->returnedCellCount(), 1u);

    struct Step {
        const char* identifier;
        bool same;
    };
    // Another identifier never gets it; its own gets it once.
    for (const Step& s : {Step{"other", false}, Step{"row", true}, Step{"row", false}}) {
        SCOPED_TRACE(s.identifier);
        auto cell = table->dequeueReusableCell(s.identifier, {0, 0});
        ASSERT_TRUE(cell);
        EXPECT_EQ(cell == first, s.same);
        EXPECT_EQ(cell->reuseIdentifier(), s.identifier);
    }
    // Cells this table did not dequeue are ignored.
    auto stranger = std::make_shared<OVTableViewCell>(TableCell::Style::Default, "row");
    table->returnDequeuedCell(stranger);
    auto otherTable = makeTable({0, 0, 320, 400});
    auto theirs = otherTable->dequeueReusableCell("row", {0, 0});
    table->returnDequeuedCell(theirs);
    EXPECT_EQ(table->returnedCellCount(), 0u);
    otherTable->returnDequeuedCell(theirs);
    EXPECT_EQ(otherTable->dequeueReusableCell("row", {0, 0}), theirs);
}

TEST_F(TableBaseTest, ScrollingToACellKeepsTenPointsAroundItWithinTheLimits)
{
    rows->heights = {std::vector<double>(30, 44)};  // 1320 pt
    auto table = makeTable({0, 0, 320, 400});
    table->setContentInset({20, 0, 0, 0});
    struct Case {
        const char* what;
        double startOffset;
        IndexPath row;
        float amount;
        double offset;
    };
    const Case cases[] = {
        // Rows 1..6 lie in view with room to spare at 44..308 (offset 0, visible 20..400).
        {"visible with room", 0, {0, 3}, 0, 0},
        // Row 10 ends at 484: its bottom comes 10 pt above the visible bottom.
        {"below", 0, {0, 10}, 0, 484 + 10 - 20 - 380},
        // Row 2 starts at 88: its top 10 pt below the top inset line.
        {"above", 600, {0, 2}, 0, 88 - 20 - 10},
        // Never above the rest position of the minimal amount.
        {"above, held by the amount", 600, {0, 0}, 44, 44 - 20},
        // Never past the end of the content.
        {"the last row", 0, {0, 29}, 0, 1320 - 400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        table->setMinimalScrollableAmount(c.amount);
        table->setContentOffset({0, c.startOffset});
        table->layoutIfNeeded();
        auto cell = table->cellForRow(c.row);
        std::shared_ptr<TableCell> measured = cell;
        if (!measured) {
            // Out of view: a cell placed where the row is.
            measured = std::make_shared<TableCell>();
            measured->setFrame(table->rectForRow(c.row));
        }
        table->scrollToCell(*measured, false);
        EXPECT_DOUBLE_EQ(table->contentOffset().y, c.offset);
    }
}

TEST_F(TableBaseTest, TheHeightOfAllRowsAddsHeadersAndFootersOnlyOnceLoaded)
{
    struct Titled : Rows {
        std::optional<std::string> titleForHeader(TableView&, int64_t) override { return "H"; }
    };
    auto titled = std::make_shared<Titled>();
    titled->heights = {{44, 30}, {10}};
    auto table = std::make_shared<OVTableView>(gfx::Rect{0, 0, 320, 400});
    table->registerCellClass<OVTableViewCell>("row");
    table->setDataSource(titled);
    table->setDelegate(titled);
    // Not loaded yet: the rows only.
    EXPECT_DOUBLE_EQ(table->heightForAllCells(), 84);
    table->layoutIfNeeded();
    // Loaded: two 22-pt headers of a plain table, no footers.
    EXPECT_DOUBLE_EQ(table->heightForAllCells(), 84 + 2 * 22);
    // Without the delegate's heights, the table's row height.
    titled->answersHeights = false;
    EXPECT_DOUBLE_EQ(table->heightForAllCells(), 3 * 44 + 2 * 22);
    // A data source without sections.
    titled->heights = {};
    EXPECT_DOUBLE_EQ(table->heightForAllCells(), 0);
}

// A transition that keeps the blocks it is asked to animate.
struct Transition : OVViewControllerTransition {
    std::vector<std::function<void()>> scheduled;
    void scheduleAnimation(std::function<void()> block) override { scheduled.push_back(std::move(block)); }
    bool animated() const override { return true; }
    bool interactive() const override { return false; }
    double animationDuration() const override { return 0.3; }
    bool transitionCancelled() const override { return false; }
};

TEST_F(TableBaseTest, TheSelectedRowFadesWithTheAppearanceOutsidePopoversAndGoesAtOnceInside)
{
    auto table = makeTable({0, 0, 320, 400});
    table->selectRow(IndexPath{0, 1}, false, TableView::ScrollPosition::None);
    // Outside a popover: nothing at once.
    table->deselectCurrentlySelectedCell();
    EXPECT_EQ(table->indexPathForSelectedRow(), (IndexPath{0, 1}));
    auto transition = std::make_shared<Transition>();
    table->deselectCurrentlySelectedCellInTransition(transition);
    EXPECT_TRUE(transition->scheduled.empty());  // on a later turn
    table->deselectRow({0, 1}, false);
    pump(0);
    // Selected again for the transition, then deselected in its animation.
    EXPECT_EQ(table->indexPathForSelectedRow(), (IndexPath{0, 1}));
    ASSERT_EQ(transition->scheduled.size(), 1u);
    transition->scheduled.front()();
    EXPECT_FALSE(table->indexPathForSelectedRow());

    // A table gone from the screen by then is left alone.
    table->selectRow(IndexPath{0, 2}, false, TableView::ScrollPosition::None);
    auto later = std::make_shared<Transition>();
    table->deselectCurrentlySelectedCellInTransition(later);
    table->removeFromSuperview();
    pump(0);
    EXPECT_TRUE(later->scheduled.empty());

    // Inside a popover: at once, and never with the transition.
    auto content = std::make_shared<ui::ViewController>();
    content->setPreferredContentSize({320, 360});
    auto popover = std::make_shared<ui::Popover>(content);
    auto anchor = std::make_shared<ui::View>(gfx::Rect{100, 100, 40, 40});
    window->addSubview(anchor);
    popover->presentFromRect(anchor->bounds(), anchor, ui::PopoverArrowAny, false);
    content->view()->addSubview(table);
    ASSERT_TRUE(table->brokenSeparatorsInPopover());
    auto inPopover = std::make_shared<Transition>();
    table->deselectCurrentlySelectedCellInTransition(inPopover);
    pump(0);
    EXPECT_TRUE(inPopover->scheduled.empty());
    EXPECT_EQ(table->indexPathForSelectedRow(), (IndexPath{0, 2}));
    table->deselectCurrentlySelectedCell();
    EXPECT_FALSE(table->indexPathForSelectedRow());
    popover->dismiss(false);
}

TEST_F(TableBaseTest, RegisteredViewsAreLaidOutAfterEveryLayoutOfTheTable)
{
    struct Counting : ui::View {
        int layouts = 0;
        void layoutSubviews() override { ++layouts; }
    };
    auto table = makeTable({0, 0, 320, 400});
    auto overlay = std::make_shared<Counting>();
    auto gone = std::make_shared<Counting>();
    table->registerViewForLayoutNotification(overlay);
    table->registerViewForLayoutNotification(gone);
    gone.reset();
    overlay->layouts = 0;
    table->setContentOffset({0, 10});
    table->layoutIfNeeded();
    EXPECT_EQ(overlay->layouts, 1);
    table->unregisterViewForLayoutNotification(overlay.get());
    table->setContentOffset({0, 20});
    table->layoutIfNeeded();
    EXPECT_EQ(overlay->layouts, 1);
}

TEST_F(TableBaseTest, TheReloadRequestReachesTheDelegateThroughTheTracker)
{
    auto table = makeTable({0, 0, 320, 400});
    table->ovScrollViewRefreshHelperRequestedReload(*table->refreshHelper());
    EXPECT_EQ(rows->log, (std::vector<std::string>{"reload requested"}));
}

// --- the cell base ------------------------------------------------------------------------------

TEST_F(TableBaseTest, TheCellsColourLivesInItsOwnLockedBackgroundBehindEverything)
{
    auto table = makeTable({0, 0, 320, 400});
    auto cell = std::dynamic_pointer_cast<OVTableViewCell>(table->cellForRow({0, 0}));
    ASSERT_TRUE(cell);
    const gfx::Color red{1, 0, 0, 1}, blue{0, 0, 1, 1};
    cell->setBackgroundColor(red);
    EXPECT_EQ(cell->backgroundColor(), red);
    EXPECT_EQ(static_cast<const ui::View&>(*cell).backgroundColor(), gfx::Color::clear());
    auto& background = cell->cellBackgroundView();
    EXPECT_EQ(background->backgroundColor(), red);
    // Locked: others cannot repaint it.
    background->setBackgroundColor(blue);
    EXPECT_EQ(background->backgroundColor(), red);
    background->setUnlockBackgroundColor(true);
    background->setBackgroundColor(blue);
    EXPECT_EQ(background->backgroundColor(), blue);
    background->setUnlockBackgroundColor(false);
    // Behind everything, covering the cell; not the platform's background view.
    cell->layoutIfNeeded();
    EXPECT_EQ(cell->subviews().front(), std::static_pointer_cast<ui::View>(background));
    EXPECT_EQ(background->frame(), cell->bounds());
    EXPECT_NE(cell->backgroundView(), std::static_pointer_cast<ui::View>(background));

    // The selected background is a plain view coloured by the selected colour, shown above the
    // own background while the cell is highlighted.
    cell->setSelectedBackgroundColor(blue);
    EXPECT_EQ(cell->selectedBackgroundColor(), blue);
    cell->setHighlighted(true, false);
    auto& subs = cell->subviews();
    auto pos = [&](const ui::View* v) { return std::find_if(subs.begin(), subs.end(), [v](auto& s) { return s.get() == v; }); };
    ASSERT_NE(pos(cell->selectedBackgroundView().get()), subs.end());
    EXPECT_GT(pos(cell->selectedBackgroundView().get()), pos(background.get()));
    EXPECT_EQ(background->backgroundColor(), blue);  // highlighting left the locked colour alone
    cell->setHighlighted(false, false);
    cell->setSelected(true, false);
    EXPECT_GT(pos(cell->selectedBackgroundView().get()), pos(background.get()));
    EXPECT_EQ(cell->layoutMargins(), gfx::EdgeInsets{});
}

TEST_F(TableBaseTest, TheCellKeepsItsStateMaskAndItsContentRectFollowsIt)
{
    auto table = makeTable({0, 0, 320, 400});
    auto cell = std::dynamic_pointer_cast<OVTableViewCell>(table->cellForRow({0, 0}));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->currentState(), 0u);
    EXPECT_EQ(cell->ovContentRect(), cell->contentView()->frame());
    table->setEditing(true, false);
    table->layoutIfNeeded();
    EXPECT_EQ(cell->currentState(), unsigned(TableCell::StateShowingEditControlMask));
    EXPECT_EQ(cell->ovContentRect(), cell->contentRectForState(TableCell::StateShowingEditControlMask));
    EXPECT_GT(cell->ovContentRect().minX(), 0);
    table->setEditing(false, false);
    EXPECT_EQ(cell->currentState(), 0u);
}

TEST_F(TableBaseTest, ACellWithLayoutPlacesItsContentAndMeasuresItsHeight)
{
    auto cell = std::make_shared<OVTableViewCellWithLayout>(TableCell::Style::Default, "layout");
    auto label = std::make_shared<ui::View>();
    cell->contentView()->addSubview(label);
    auto place = OVLayoutBlockAction::actionForView(label, [](OVLayoutState&, OVLayoutRect* r) {
        r->setLeft(10);
        r->setTop(6);
        r->setWidth(100);
        r->setHeight(30);
    });
    cell->layout()->layoutActions()->add(place);
    cell->layout()->contentSizeActions()->add(place);
    cell->layout()->contentSizeActions()->add(OVLayoutBlockAction::actionWithBlock([](OVLayoutState& s) { s.setBottomPadding(8); }));
    cell->setFrame({0, 0, 320, 44});
    cell->layoutIfNeeded();
    EXPECT_EQ(label->frame(), (gfx::Rect{10, 6, 100, 30}));
    // The bottom at 36 plus the 8-pt bottom padding.
    EXPECT_EQ(cell->cellHeightForWidth(320), 44);
}

// Frame layouts inside a table read the table's margins: 4 pt at the sides of a wide table.
TEST_F(TableBaseTest, LayoutsInsideTheTableTakeItsMargins)
{
    struct Case {
        double width;
        double side;
    };
    for (const Case& c : {Case{320, 0}, Case{400, 4}}) {
        SCOPED_TRACE(c.width);
        gfx::EdgeInsets seen{-1, -1, -1, -1};
        auto table = makeTable({0, 0, c.width, 400});
        auto cell = std::make_shared<OVTableViewCellWithLayout>(TableCell::Style::Default, "layout");
        cell->layout()->layoutActions()->add(OVLayoutBlockAction::actionWithBlock([&seen](OVLayoutState& s) { seen = s.containerMargins(); }));
        table->addSubview(cell);
        cell->setFrame({0, 0, c.width, 44});
        cell->layoutIfNeeded();
        EXPECT_EQ(seen, (gfx::EdgeInsets{0, c.side, 0, c.side}));
        table->removeFromSuperview();
    }
}

}  // namespace
