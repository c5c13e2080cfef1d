// Tables over a small model: reuse, geometry, updates that must stay consistent with the data
// source, selection by touch and editing.

#include "Platform/Foundation/Console.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/TableView.h"
#include "Platform/UI/Window.h"
#include "Tests/Platform/UI/UiTestFixture.h"
#include "Tests/Support/InputSimulator.h"
#include "Tests/Support/TableRows.h"

#include <algorithm>
#include <set>

using namespace ui;

namespace {

// Counts its own handling, so a test can tell a cell left in place from one that was moved, laid
// out again or taken back from the pool.
class CountingCell : public TableCell {
public:
    using TableCell::TableCell;
    // Shared by all cells and raised by the factory the fixture registers, not by a constructor,
    // so a cell built by any other route is not counted.
    static inline int made = 0;
    int reused = 0;
    int moves = 0;     // times it was put into a view or taken out of one
    int laidOut = 0;
    void prepareForReuse() override
    {
        TableCell::prepareForReuse();
        ++reused;
    }
    // Runs for both directions, so a cell taken off and put back in one reload gains two, while
    // one left where it stands gains none.
    void willMoveToSuperview(View* newSuperview) override
    {
        ++moves;
        TableCell::willMoveToSuperview(newSuperview);
    }
    void layoutSubviews() override
    {
        ++laidOut;
        TableCell::layoutSubviews();
    }
};

// Data source and delegate in one object. Tests change its fields directly, and the table learns
// of it only through a reload or an announced update.
struct Model : TableViewDataSource, TableViewDelegate {
    std::vector<std::vector<std::string>> sections;
    // Rows missing here have no height of their own and fall back to the table's, which the
    // geometry test expects to be 44 pt.
    std::map<IndexPath, double> heights;
    std::vector<std::string> log;
    // The fixture registers a factory for "row" alone; another value here asks the table for a
    // cell it has no factory for.
    std::string identifier = "row";
    bool movable = false;

    int64_t numberOfSections(TableView&) override { return int64_t(sections.size()); }
    // Indexes without a bounds check, so the table must ask only about sections the model has at
    // that moment.
    int64_t numberOfRows(TableView&, int64_t s) override { return int64_t(sections[size_t(s)].size()); }
    std::shared_ptr<TableCell> cellForRow(TableView& t, const IndexPath& ip) override
    {
        auto cell = t.dequeueReusableCell(identifier, ip);
        // The text is set on each request, because a cell from the pool still belongs to the row
        // it showed before.
        if (cell) cell->textLabel()->setText(sections[size_t(ip.section)][size_t(ip.row)]);
        return cell;
    }
    std::optional<std::string> titleForHeader(TableView&, int64_t s) override
    {
        // Section 0 goes without a title, so its first row starts at y 0; section 1 gets a header
        // that pushes its rows down.
        if (s == 1) return std::string("Second");
        return std::nullopt;
    }
    std::optional<double> heightForRow(TableView&, const IndexPath& ip) override
    {
        auto it = heights.find(ip);
        if (it == heights.end()) return std::nullopt;
        return it->second;
    }
    void didSelectRow(TableView&, const IndexPath& ip) override { log.push_back("select " + ip.description()); }
    void didDeselectRow(TableView&, const IndexPath& ip) override { log.push_back("deselect " + ip.description()); }
    void didHighlightRow(TableView&, const IndexPath& ip) override { log.push_back("highlight " + ip.description()); }
    void didUnhighlightRow(TableView&, const IndexPath& ip) override { log.push_back("unhighlight " + ip.description()); }
    // Logs the request and leaves the sections alone, so the row counts still agree with the table
    // afterwards. Any style other than Delete is logged as an insert.
    void commitEditingStyle(TableView&, TableCell::EditingStyle style, const IndexPath& ip) override
    {
        log.push_back(std::string(style == TableCell::EditingStyle::Delete ? "delete " : "insert ") + ip.description());
    }
    bool canMoveRow(TableView&, const IndexPath&) override { return movable; }
    // Takes the row out before putting it in, so the target index counts positions after the
    // removal. With a0..a4, moving {0, 0} to {0, 3} first leaves a1, a2, a3, a4 and then gives a1,
    // a2, a3, a0, a4. The text is copied first, since the erase destroys the original.
    void moveRow(TableView&, const IndexPath& from, const IndexPath& to) override
    {
        auto text = sections[size_t(from.section)][size_t(from.row)];
        sections[size_t(from.section)].erase(sections[size_t(from.section)].begin() + from.row);
        sections[size_t(to.section)].insert(sections[size_t(to.section)].begin() + to.row, text);
    }
};

// Counts the content sizes the table gives itself.
class SizedTable : public TableView {
public:
    using TableView::TableView;
    std::vector<gfx::Size> sizes;
    // Records the size and passes it on, so the table behaves as usual. An entry appears only if
    // the table goes through this virtual rather than setting its size internally.
    void setContentSize(gfx::Size size) override
    {
        sizes.push_back(size);
        TableView::setContentSize(size);
    }
};

using testing_support::numberedRows;

class TableTest : public ui_test::UiTest {
protected:
    // Leaves each test with a loaded, laid out table: 5 rows in section 0 and 30 in section 1, in
    // a 320 by 480 window. The cell factory, data source and delegate are in place before the
    // reload that needs them.
    void SetUp() override
    {
        UiTest::SetUp();
        // The counter is static and would otherwise carry over from the test before.
        CountingCell::made = 0;
        window = std::make_shared<Window>(gfx::Rect{{0, 0}, {320, 480}});
        table = std::make_shared<SizedTable>(gfx::Rect{{0, 0}, {320, 480}});
        table->registerCell("row", [](const std::string& id) {
            ++CountingCell::made;
            return std::make_shared<CountingCell>(TableCell::Style::Default, id);
        });
        model = std::make_shared<Model>();
        model->sections = {numberedRows("a", 5), numberedRows("b", 30)};
        table->setDataSource(model);
        table->setDelegate(model);
        window->addSubview(table);
        window->setHidden(false);
        table->reloadData();
        table->layoutIfNeeded();
    }

    // Every visible cell shows the model's text for its row, and cells sit at their rows.
    void expectCellsMatchModel()
    {
        // The counts are compared first because the loop below indexes the model with the table's
        // paths; a table with more rows than the model would read past the end. A failed ASSERT
        // leaves this helper only, and the calling test goes on.
        ASSERT_EQ(table->numberOfSections(), int64_t(model->sections.size()));
        for (size_t s = 0; s < model->sections.size(); ++s)
            ASSERT_EQ(table->numberOfRowsInSection(int64_t(s)), int64_t(model->sections[s].size()));
        auto paths = table->indexPathsForVisibleRows();
        // Without this check a table showing nothing would pass, as the loop would have no rows to
        // compare.
        EXPECT_FALSE(paths.empty());
        for (auto& ip : paths) {
            auto cell = table->cellForRow(ip);
            ASSERT_TRUE(cell);
            EXPECT_EQ(cell->textLabel()->text(), model->sections[size_t(ip.section)][size_t(ip.row)]) << ip.description();
            // Compares the layer's own frame, not its presentation, so the check holds while an
            // animation is still running.
            EXPECT_EQ(cell->layer()->frame(), table->rectForRow(ip)) << ip.description();
        }
    }

    std::shared_ptr<Window> window;
    std::shared_ptr<SizedTable> table;
    std::shared_ptr<Model> model;
};

}  // namespace

TEST_F(TableTest, GeometryFollowsTheDelegateAndTheTableSetsItsContentSizeThroughTheVirtual)
{
    // One tall row shifts everything after it: section 0 becomes 44 + 100 + 3 * 44 = 276 pt high,
    // so the header covers 276 to 298 and the rows of section 1 start at 298.
    model->heights[{0, 1}] = 100;
    table->reloadData();
    // Section 0: rows 44, 100, 44, 44, 44 (no header); section 1: a 22 pt title header, 30 rows.
    EXPECT_EQ(table->rectForRow({0, 1}), (gfx::Rect{{0, 44}, {320, 100}}));
    EXPECT_EQ(table->rectForRow({0, 2}), (gfx::Rect{{0, 144}, {320, 44}}));
    EXPECT_EQ(table->rectForHeaderInSection(1), (gfx::Rect{{0, 276}, {320, 22}}));
    EXPECT_EQ(table->rectForRow({1, 0}), (gfx::Rect{{0, 298}, {320, 44}}));
    ASSERT_FALSE(table->sizes.empty());
    // The last recorded size counts, since the fixture's own reload came earlier with the old
    // heights. The height is 298 + 1320 = 1618.
    EXPECT_EQ(table->sizes.back(), (gfx::Size{320, 298 + 30 * 44}));
    EXPECT_EQ(table->contentSize(), table->sizes.back());
    // Row 2 covers y 144 to 188, so 150 falls inside it, while 280 lies between the header's edges
    // at 276 and 298.
    EXPECT_EQ(table->indexPathForRowAtPoint({10, 150}), (IndexPath{0, 2}));
    EXPECT_EQ(table->indexPathForRowAtPoint({10, 280}), std::nullopt);  // the header
    // The rects above are read straight after the reload; the header view is looked up only after
    // a layout pass.
    table->layoutIfNeeded();
    auto header = table->headerViewForSection(1);
    ASSERT_TRUE(header);
    auto* hf = dynamic_cast<TableHeaderFooterView*>(header.get());
    ASSERT_TRUE(hf);
    EXPECT_EQ(hf->textLabel()->text(), "Second");
}

TEST_F(TableTest, ScrollingReusesRegisteredCellsAndHandsThemBackPrepared)
{
    expectCellsMatchModel();
    size_t visible = table->visibleCells().size();
    EXPECT_EQ(visible, 11u);  // in 480 pt: 5 rows (220), a header (22), then 6 rows of section 1 (the last partly)
    // The allowance of three is needed because the first screen has a header and 11 rows, while
    // further down 12 rows can show: at offset 800 the window touches rows 12 to 23 of section 1.
    int madeBefore = CountingCell::made;
    for (int i = 1; i <= 20; ++i) {
        // Steps of 40 pt are shorter than a 44 pt row, so rows leave and enter a few at a time,
        // and the table is checked against the model after each step up to offset 800.
        table->setContentOffset({0, i * 40.0});
        endTurn();
        expectCellsMatchModel();
    }
    // Only about one screenful of cells was ever made: the rest came back from the pool.
    EXPECT_LE(CountingCell::made, madeBefore + 3);
    int reused = 0;
    // The static_cast relies on each visible cell coming from the fixture's factory, the only one
    // registered.
    for (auto& c : table->visibleCells()) reused += static_cast<CountingCell*>(c.get())->reused;
    EXPECT_GT(reused, 0);
    EXPECT_FALSE(table->cellForRow({0, 0}));  // scrolled away
    // Every cell in the table is a subview with its separator as a subview of its own.
    for (auto& c : table->visibleCells()) {
        EXPECT_EQ(c->superview().get(), table.get());
        EXPECT_EQ(c->separatorView()->superview().get(), c.get());
        EXPECT_LE(c->separatorView()->frame().height(), 1.0);
        EXPECT_EQ(c->separatorView()->frame().minX(), 15);
    }
}

// A row shown again after a reload gets the cell it had (its text laid out and its look in
// place), at the top of the table and scrolled.
TEST_F(TableTest, AReloadGivesEachRowThatShowsAgainTheCellItHad)
{
    // At 0 both sections show; at 300 section 0 is gone and rows 1 to 12 of section 1 are in view,
    // so cells must also be matched to rows that do not start at the top.
    for (double offset : {0.0, 300.0}) {
        table->setContentOffset({0, offset});
        table->layoutIfNeeded();
        // Holds bare addresses for comparing identity and does not keep the cells alive.
        std::map<IndexPath, TableCell*> before;
        for (auto& ip : table->indexPathsForVisibleRows()) before[ip] = table->cellForRow(ip).get();
        ASSERT_GT(before.size(), 5u);
        const int made = CountingCell::made;
        table->reloadData();
        table->layoutIfNeeded();
        expectCellsMatchModel();
        for (auto& [ip, cell] : before) EXPECT_EQ(table->cellForRow(ip).get(), cell) << offset << " " << ip.description();
        // This also backs the address comparison: as no cell was made, an equal address cannot be
        // a new cell placed where an old one was freed.
        EXPECT_EQ(CountingCell::made, made);
    }
}

// A reload leaves the cells of rows that show again where they stand: none is taken off and put
// back, one whose row did not change is not laid out again, one whose row changed is, rows
// stack as a first load stacks them (the first on top), and cells no row took leave the table.
TEST_F(TableTest, AReloadLeavesTheCellsInPlaceAndLaysOutOnlyWhatChanged)
{
    struct Case {
        const char* name;
        std::function<void(Model&)> change;
        // An empty set and no set differ: empty means no cell may be laid out again, while nullopt
        // leaves layouts unchecked for cases where rows shift.
        std::optional<std::set<IndexPath>> laidOutAgain;  // the rows whose cells are laid out again
        // When true, each visible row must show a cell that was visible before the reload, and its
        // move count must not have changed.
        bool allInPlace;
    };
    const std::vector<Case> cases = {
        {"nothing changed", [](Model&) {}, std::set<IndexPath>{}, true},
        {"one text changed", [](Model& m) { m.sections[0][1] = "changed"; }, std::set<IndexPath>{{0, 1}}, true},
        {"a row came first", [](Model& m) { m.sections[0].insert(m.sections[0].begin(), "new"); }, std::nullopt, false},
        {"rows went", [](Model& m) { m.sections = {numberedRows("a", 3)}; }, std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from the same rows, because the changes work on the shared model and
        // would otherwise add up.
        model->sections = {numberedRows("a", 5), numberedRows("b", 30)};
        table->reloadData();
        table->layoutIfNeeded();
        std::map<TableCell*, std::pair<int, int>> before;  // moves, layouts
        for (auto& cell : table->visibleCells()) {
            auto* counting = dynamic_cast<CountingCell*>(cell.get());
            ASSERT_TRUE(counting);
            // The counters run over the cell's whole life, so the values before the change are
            // kept and only the difference is judged.
            before[cell.get()] = {counting->moves, counting->laidOut};
        }
        c.change(*model);
        table->reloadData();
        table->layoutIfNeeded();
        expectCellsMatchModel();
        for (auto& ip : table->indexPathsForVisibleRows()) {
            auto* cell = dynamic_cast<CountingCell*>(table->cellForRow(ip).get());
            ASSERT_TRUE(cell);
            auto it = before.find(cell);
            if (c.allInPlace) {
                // Has to stop the test on failure, since the next line reads through the iterator.
                ASSERT_NE(it, before.end()) << ip.description();
                EXPECT_EQ(cell->moves, it->second.first) << ip.description();
            }
            if (it == before.end() || !c.laidOutAgain) continue;
            // Checks both ways: a cell in the set must have been laid out again, and one outside
            // it must not. In "one text changed" only {0, 1} may show a higher count.
            EXPECT_EQ(cell->laidOut > it->second.second, c.laidOutAgain->count(ip) > 0) << ip.description();
        }
        // The first row's cell on top, each next one below it; no other cell left in the table.
        const auto& subs = table->subviews();
        // The place in the subview list gives the stacking: a later subview lies in front, so the
        // first row must have the highest index and each following row a lower one.
        auto position = [&](const IndexPath& ip) {
            auto cell = table->cellForRow(ip);
            return std::find(subs.begin(), subs.end(), cell) - subs.begin();
        };
        auto paths = table->indexPathsForVisibleRows();
        for (size_t i = 1; i < paths.size(); ++i)
            EXPECT_GT(position(paths[i - 1]), position(paths[i])) << paths[i].description();
        // Headers and other views are passed over; a cell the table cannot name a row for is one
        // left behind by the reload.
        for (auto& sub : subs)
            if (auto* cell = dynamic_cast<TableCell*>(sub.get())) {
                EXPECT_TRUE(table->indexPathForCell(cell));
            }
    }
}

TEST_F(TableTest, AnUnregisteredIdentifierGivesAnEmptyCellAndALogLine)
{
    std::vector<std::string> lines;
    // The hook refers to a local vector, so it is cleared before the test ends; the checks in
    // between are EXPECTs, which do not return early and skip that.
    fnd::Console::setCaptureHook([&](const std::string& l) { lines.push_back(l); });
    model->identifier = "nothing";
    table->reloadData();
    table->layoutIfNeeded();
    // The rows still fill the screen as in the other tests: 5 rows, the header, then 6 rows of
    // section 1.
    EXPECT_EQ(table->visibleCells().size(), 11u);
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](auto& l) { return l.find("no cell") != std::string::npos; }));
    fnd::Console::clearCaptureHook();
}

// Each case changes the model and tells the table in one block; the table must end up showing
// the model, with the selection following its row.
TEST_F(TableTest, UpdatesInOneBlockStayConsistentWithTheModel)
{
    struct Case {
        const char* name;
        std::function<void(Model&, TableView&)> change;
        // Given in the numbering before the change, while selectedAfter uses the numbering after
        // it; nullopt there means the selection must be gone.
        IndexPath selectBefore;
        std::optional<IndexPath> selectedAfter;
    };
    std::vector<Case> cases = {
        {"deletes name old rows, inserts new ones",
         [](Model& m, TableView& t) {
             auto& s = m.sections[0];  // a0..a4 -> x, a0, a2, a4
             // The higher index goes first so that index 1 still names a1 for the second erase.
             s.erase(s.begin() + 3);
             s.erase(s.begin() + 1);
             s.insert(s.begin(), "x");
             t.beginUpdates();
             // Inserts name rows as they are after the block and deletes as they were before it: x
             // arrives at 0, while a1 and a3 leave from 1 and 3. The selected a4 thus goes from
             // row 4 to row 3.
             t.insertRows({{0, 0}}, TableView::RowAnimation::Fade);  // order inside the block does not matter
             t.deleteRows({{0, 1}, {0, 3}}, TableView::RowAnimation::Left);
             t.endUpdates();
         },
         {0, 4}, IndexPath{0, 3}},
        {"a deleted selected row leaves no selection",
         [](Model& m, TableView& t) {
             // A single call with no block around it is a complete update, so the model must
             // already have changed when it is made.
             m.sections[0].erase(m.sections[0].begin() + 2);
             t.deleteRows({{0, 2}}, TableView::RowAnimation::Automatic);
         },
         {0, 2}, std::nullopt},
        {"move within a section and across sections",
         [](Model& m, TableView& t) {
             auto a0 = m.sections[0][0];
             m.sections[0].erase(m.sections[0].begin());
             // After the erase the rows are a1, a2, a3, a4, and inserting at 2 gives a1, a2, a0,
             // a3, a4. Then b0 is appended as row 5, which matches the two moves announced from
             // old to new positions.
             m.sections[0].insert(m.sections[0].begin() + 2, a0);
             auto b0 = m.sections[1][0];
             m.sections[1].erase(m.sections[1].begin());
             m.sections[0].push_back(b0);
             t.beginUpdates();
             t.moveRow({0, 0}, {0, 2});
             t.moveRow({1, 0}, {0, 5});
             t.endUpdates();
         },
         {0, 0}, IndexPath{0, 2}},
        {"reload gives the row a new cell",
         [](Model& m, TableView& t) {
             m.sections[0][1] = "changed";
             t.reloadRows({{0, 1}}, TableView::RowAnimation::None);
         },
         {0, 4}, IndexPath{0, 4}},
        {"section deleted and a row inserted into the next one, nested blocks",
         [](Model& m, TableView& t) {
             m.sections.erase(m.sections.begin());
             // The old section 1 is section 0 by now and reads b0, new, b1, b2, so the selected b2
             // goes from {1, 2} to {0, 3}. The delete names the old section 0, the insert the new
             // one.
             m.sections[0].insert(m.sections[0].begin() + 1, "new");
             t.beginUpdates();
             t.beginUpdates();
             t.deleteSections({0}, TableView::RowAnimation::Fade);
             t.endUpdates();
             EXPECT_EQ(t.numberOfSections(), 2);  // nothing applied before the outermost end
             t.insertRows({{0, 1}}, TableView::RowAnimation::Fade);
             t.endUpdates();
         },
         {1, 2}, IndexPath{0, 3}},
        {"section inserted and moved",
         [](Model& m, TableView& t) {
             std::swap(m.sections[0], m.sections[1]);
             // The sections end up as b, c, a. The new one is announced at 1 and a's move as 0 to
             // 2; b sliding from 1 to 0 follows from these and is not announced.
             m.sections.insert(m.sections.begin() + 1, numberedRows("c", 2));
             t.beginUpdates();
             t.insertSections({1}, TableView::RowAnimation::Fade);
             t.moveSection(0, 2);
             t.endUpdates();
         },
         {0, 1}, IndexPath{2, 1}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        model->sections = {numberedRows("a", 5), numberedRows("b", 30)};
        table->reloadData();
        table->layoutIfNeeded();
        table->selectRow(c.selectBefore, false, TableView::ScrollPosition::None);
        c.change(*model, *table);
        // Checked with no layout call in between, so the update itself must already have put the
        // cells and counts right.
        expectCellsMatchModel();
        EXPECT_EQ(table->indexPathForSelectedRow(), c.selectedAfter);
        // The selected row may be out of view and have no cell: in the last case it lies in
        // section 2, below 30 rows of 44 pt.
        if (c.selectedAfter)
            if (auto cell = table->cellForRow(*c.selectedAfter)) {
                EXPECT_TRUE(cell->isSelected());
            }
        pump(0.5);  // animations end; leaving cells go back to the pool
        expectCellsMatchModel();
        for (auto& sub : table->subviews())
            if (auto* cell = dynamic_cast<TableCell*>(sub.get())) {
                EXPECT_TRUE(table->indexPathForCell(cell));
            }
    }
}

TEST_F(TableTest, AnUpdateTheModelDoesNotMatchIsLoggedAndReloads)
{
    std::vector<std::string> lines;
    fnd::Console::setCaptureHook([&](const std::string& l) { lines.push_back(l); });
    struct Case {
        std::function<void()> change;
    };
    // Each entry tells the table something the model does not bear out; the table must log it and
    // still end up showing the model.
    std::vector<std::function<void()>> cases = {
        [&] {  // two rows added, one announced
            // Section 0 goes from 5 rows to 7, while one announced insert accounts for 6.
            model->sections[0].push_back("p");
            model->sections[0].push_back("q");
            table->insertRows({{0, 5}}, TableView::RowAnimation::Fade);
        },
        [&] {  // a row announced out of range
            table->deleteRows({{0, 99}}, TableView::RowAnimation::Fade);
        },
        [&] {  // a section announced but not there
            table->insertSections({5}, TableView::RowAnimation::Fade);
        },
    };
    for (auto& change : cases) {
        model->sections = {numberedRows("a", 5), numberedRows("b", 30)};
        table->reloadData();
        table->layoutIfNeeded();
        // Drops what earlier cases and the reload logged, so the line found below must come from
        // this change.
        lines.clear();
        change();
        table->layoutIfNeeded();
        expectCellsMatchModel();
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](auto& l) { return l.find("invalid update") != std::string::npos; }));
    }
    fnd::Console::clearCaptureHook();
}

TEST_F(TableTest, AnEmptyBlockAnimatesRowsToTheirNewHeights)
{
    model->heights[{0, 0}] = 88;
    // A block with no changes in it makes the table ask for the heights again, without a reload.
    table->beginUpdates();
    table->endUpdates();
    EXPECT_EQ(table->rectForRow({0, 1}).minY(), 88);
    auto cell = table->cellForRow({0, 1});
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->frame().minY(), 88);  // the model moves at once
    // Row 1 keeps its size and moves from 44 to 88, so its position animates; row 0 grows from 44
    // to 88 pt, so its bounds do.
    EXPECT_TRUE(cell->layer()->animationForKey("position"));
    EXPECT_TRUE(table->cellForRow({0, 0})->layer()->animationForKey("bounds.size"));
    pump(0.5);
    EXPECT_FALSE(cell->layer()->animationForKey("position"));
}

// Both sections' headers are made again by an animated reload, each from the free views the
// table keeps: the view that showed the second section's title comes back for the first, and
// the other way round. What shows during the fade is each title at its own section, not the two
// sliding past each other from their old places.
TEST_F(TableTest, HeadersMadeAgainByAnAnimatedReloadStandAtTheirOwnSectionsThroughTheFade)
{
    // Titles both sections, unlike the base model, so there are two header views that could be
    // swapped.
    struct TitledModel : Model {
        std::optional<std::string> titleForHeader(TableView&, int64_t s) override
        {
            return std::string(s == 0 ? "First" : "Second");
        }
    };
    auto titled = std::make_shared<TitledModel>();
    titled->sections = {{}, {}};  // headers alone
    table->setDataSource(titled);
    table->setDelegate(titled);
    table->reloadData();
    table->layoutIfNeeded();
    pump(0);
    // Reads the presentation layer, which shows where the header stands in the middle of an
    // animation; the layer's own frame would give the end position at once. A missing header
    // yields an empty pair, so the comparison fails without a null access.
    auto shownAt = [&](int64_t s) {
        auto header = std::dynamic_pointer_cast<TableHeaderFooterView>(table->headerViewForSection(s));
        EXPECT_TRUE(header) << "section " << s;
        if (!header) return std::make_pair(std::string(), gfx::Rect());
        return std::make_pair(header->textLabel()->text(), header->layer()->presentation()->frame());
    };
    const gfx::Rect first = table->rectForHeaderInSection(0), second = table->rectForHeaderInSection(1);
    // The two places must not overlap, or a header standing at the wrong section could not be told
    // from one at its own.
    ASSERT_LE(first.maxY(), second.minY());
    EXPECT_EQ(shownAt(0), std::make_pair(std::string("First"), first));
    EXPECT_EQ(shownAt(1), std::make_pair(std::string("Second"), second));

    table->beginUpdates();
    table->reloadSections({0, 1}, TableView::RowAnimation::Fade);
    table->endUpdates();
    pump(0.1);  // within the fade
    // The frames must match exactly in mid-fade; a header sliding over from the other section
    // would show a y between the two.
    EXPECT_EQ(shownAt(0), std::make_pair(std::string("First"), first));
    EXPECT_EQ(shownAt(1), std::make_pair(std::string("Second"), second));
}

TEST_F(TableTest, TapSelectsADragDoesNotAndSelectionMovesBetweenRows)
{
    testing_support::InputSimulator input(window);
    // Row 1 covers y 44 to 88, so 66 is its middle; 110 below is the middle of row 2. The
    // highlight must end before the selection is reported.
    input.tap({100, 66});  // row 1
    EXPECT_EQ(model->log, (std::vector<std::string>{"highlight {0, 1}", "unhighlight {0, 1}", "select {0, 1}"}));
    // Kept past the second tap, to check that this same cell loses its selected look when row 2
    // takes over.
    auto cell = table->cellForRow({0, 1});
    ASSERT_TRUE(cell);
    EXPECT_TRUE(cell->isSelected());
    EXPECT_TRUE(cell->textLabel()->isHighlighted());  // selection reaches the labels

    model->log.clear();
    input.tap({100, 110});  // row 2
    EXPECT_EQ(model->log, (std::vector<std::string>{"highlight {0, 2}", "unhighlight {0, 2}", "deselect {0, 1}",
                                                    "select {0, 2}"}));
    EXPECT_FALSE(cell->isSelected());
    EXPECT_EQ(table->indexPathsForSelectedRows(), (std::vector<IndexPath>{{0, 2}}));

    model->log.clear();
    input.scrollDrag(*table, {100, 300}, {0, -100}, 0.3, false);
    // Matches "select" at the start of an entry only, so "deselect" does not count, and a
    // highlight during the touch is allowed.
    EXPECT_EQ(std::count_if(model->log.begin(), model->log.end(), [](auto& l) { return l.rfind("select", 0) == 0; }), 0);
    EXPECT_GT(table->contentOffset().y, 50);
}

TEST_F(TableTest, EditingNarrowsTheContentAndUserEditsReachTheDataSource)
{
    auto cell = table->cellForRow({0, 0});
    ASSERT_TRUE(cell);
    double before = cell->contentView()->frame().width();
    // Set before editing starts, because the width expected below leaves room for the reorder
    // control, which depends on rows being movable.
    model->movable = true;
    table->setEditing(true, false);
    // The narrower content frame comes from a layout pass, so it is read after one.
    cell->layoutIfNeeded();
    EXPECT_TRUE(cell->isEditing());
    EXPECT_EQ(cell->contentView()->frame().minX(), TableCell::kEditControlWidth);
    // Both controls take width, but the content starts after the edit control alone, so the
    // reorder control takes its room from the other end.
    EXPECT_EQ(cell->contentView()->frame().width(), before - TableCell::kEditControlWidth - TableCell::kReorderControlWidth);
    EXPECT_EQ(cell->currentStateMask(), TableCell::StateShowingEditControlMask);

    // The model only logs the delete and keeps all five rows, so the move that follows still
    // starts from a0..a4.
    table->commitEditing({0, 3});
    EXPECT_EQ(model->log.back(), "delete {0, 3}");
    EXPECT_TRUE(table->moveRowByUser({0, 0}, {0, 3}));
    expectCellsMatchModel();
    EXPECT_EQ(model->sections[0][3], "a0");

    table->setEditing(false, false);
    EXPECT_FALSE(cell->isEditing());
    EXPECT_EQ(cell->currentStateMask(), TableCell::StateDefaultMask);
}
