// A table wrapper over a small screen model: fixed model index paths across hidden sections and
// rows, placeholder rows in empty sections, and proxies that translate each callback.

#include "Source/ui-framework/OVTableViewWrapper.h"
#include "Source/ui-framework/OVTableViewWrapperDataSource.h"
#include "Source/ui-framework/OVTableViewWrapperDelegate.h"
#include "Tests/Source/ui-framework/FrameworkTest.h"

#include "Platform/Foundation/Console.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/Window.h"
#include "Tests/Support/TableRows.h"
#include "Tests/Support/TestHelpers.h"

#include <mutex>
#include <optional>

using ui::IndexPath;
using ui::TableCell;
using ui::TableView;
using Anim = TableView::RowAnimation;

namespace {

// The screen: rows named by their model place; records in which coordinates it is asked.
struct Screen : ui::TableViewDataSource, OVTableViewDelegate {
    // The model the wrapper counts against. Tests change it before they tell the wrapper about a
    // row update, so the counts asked for during that update are already the new ones.
    std::vector<std::vector<std::string>> sections;
    std::vector<std::string> log;
    int scrolls = 0;

    int64_t numberOfSections(TableView&) override { return int64_t(sections.size()); }
    // at() throws for a section outside the model, so a badly translated section cannot pass as an
    // empty one.
    int64_t numberOfRows(TableView&, int64_t s) override { return int64_t(sections.at(size_t(s)).size()); }
    std::shared_ptr<TableCell> cellForRow(TableView&, const IndexPath& ip) override
    {
        log.push_back("cell " + ip.description());
        auto cell = std::make_shared<TableCell>();
        // The row is tested for a negative value before it is used as an index: -1 stands for the
        // placeholder, and cast to size_t it would be far out of range.
        cell->textLabel()->setText(ip.row < 0 ? "placeholder" : sections.at(size_t(ip.section)).at(size_t(ip.row)));
        return cell;
    }
    std::optional<double> heightForRow(TableView&, const IndexPath& ip) override
    {
        log.push_back("height " + ip.description());
        return std::nullopt;
    }
    std::optional<double> estimatedHeightForRow(TableView&, const IndexPath& ip) override
    {
        log.push_back("estimated " + ip.description());
        return std::nullopt;
    }
    // The title carries the section number it was asked with, which lets a test read the
    // translated section from the answer.
    std::optional<std::string> titleForHeader(TableView&, int64_t s) override { return "S" + std::to_string(s); }
    // Kept as a count and not as a log entry, so a test can check that it stayed at zero.
    void scrollViewDidScroll(ui::ScrollView&) override { ++scrolls; }
    void ovTableViewRequestedReload(OVTableView&) override { log.push_back("reload requested"); }

    // Matches a whole entry, such as "cell {2, -1}", wherever it stands in the log; neither order
    // nor repetition is checked.
    bool asked(const std::string& entry) const { return std::find(log.begin(), log.end(), entry) != log.end(); }
};

// A data source that leaves the section count to the platform default.
struct OneSectionScreen : ui::TableViewDataSource {
    // Two rows whatever the section, and numberOfSections is left alone so that the base class
    // answers it.
    int64_t numberOfRows(TableView&, int64_t) override { return 2; }
    std::shared_ptr<TableCell> cellForRow(TableView&, const IndexPath&) override { return std::make_shared<TableCell>(); }
};

using testing_support::numberedRows;

// Holds one table of three sections, already attached to its screen, with a wrapper built on top.
// Tests first set what is hidden or may have a placeholder, then call reload().
class TableWrapperTest : public framework_test::FrameworkTest {
protected:
    void SetUp() override
    {
        FrameworkTest::SetUp();
        console.emplace();
        window = std::make_shared<ui::Window>(gfx::Rect{{0, 0}, {320, 480}});
        table = std::make_shared<OVTableView>(gfx::Rect{{0, 0}, {320, 480}});
        screen = std::make_shared<Screen>();
        // Sizes 2, 5 and 1 give each section a different row count, so a mix-up of sections shows
        // in the counts as well as in the texts.
        screen->sections = {numberedRows("a", 2), numberedRows("b", 5), numberedRows("c", 1)};
        table->setDataSource(screen);
        table->setDelegate(screen);
        // The wrapper is handed nothing but the table, so the screen has to be set as data source
        // and delegate before this line.
        wrapper = std::make_shared<OVTableViewWrapper>(table);
        window->addSubview(table);
        window->setHidden(false);
    }
    void TearDown() override { console.reset(); }

    // Lays out straight after reloading, so that the rows are built, and the screen asked for
    // them, before the test goes on.
    void reload()
    {
        table->reloadData();
        table->layoutIfNeeded();
    }
    // The texts the table shows, table row by table row, for one table section.
    std::vector<std::string> shown(int64_t tableSection)
    {
        table->layoutIfNeeded();
        std::vector<std::string> out;
        for (int64_t r = 0; r < table->numberOfRowsInSection(tableSection); ++r) {
            // The path is in table coordinates. A row without a cell becomes "?" and is not
            // dropped, so the result keeps one entry for each table row.
            auto cell = table->cellForRow({tableSection, r});
            out.push_back(cell ? cell->textLabel()->text() : "?");
        }
        return out;
    }
    bool logged(const std::string& part) { return console->contains(part); }

    std::optional<testing_support::ConsoleCapture> console;  // from SetUp to TearDown
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<OVTableView> table;
    std::shared_ptr<Screen> screen;
    std::shared_ptr<OVTableViewWrapper> wrapper;
};

TEST_F(TableWrapperTest, HiddenSectionsAreSkippedBothWays)
{
    // The type of the second argument chooses what is hidden: an integer means a model section, an
    // IndexPath a model row.
    wrapper->setHidden(true, int64_t(1));
    reload();
    EXPECT_EQ(table->numberOfSections(), 2);
    // The wrapper goes on counting model sections, hidden ones included, while the table counts 2.
    EXPECT_EQ(wrapper->numberOfSections(), 3);
    EXPECT_EQ(wrapper->sectionFromTableViewSection(1), 2);
    EXPECT_EQ(wrapper->sectionToTableViewSection(1), 1);  // a hidden section maps to the one that follows
    EXPECT_EQ(wrapper->sectionToTableViewSection(2), 1);
    EXPECT_EQ(shown(1), (std::vector<std::string>{"c0"}));
    // Model sections 1 and 2 both map to table section 1, so three entries shrink to two in the
    // set.
    EXPECT_EQ(wrapper->sectionsToTableViewSections({0, 1, 2}), (std::set<int64_t>{0, 1}));
    // The table asks with its own section; the screen hears its model section.
    EXPECT_EQ(wrapper->dataSource()->titleForHeader(*table, 1), "S2");

    // Two hidden sections out of five, mapped and mapped back.
    screen->sections = {numberedRows("a", 1), numberedRows("b", 1), numberedRows("c", 1), numberedRows("d", 1), numberedRows("e", 1)};
    // Section 1 has to be shown again first. With 0 and 2 hidden, model sections 1, 3 and 4 remain
    // and become table sections 0, 1 and 2.
    wrapper->setHidden(false, int64_t(1));
    wrapper->setHidden(true, int64_t(0));
    wrapper->setHidden(true, int64_t(2));
    struct Case {
        // The last pair checks that -1, no section, passes through unchanged; the way back is
        // checked just for real sections.
        int64_t table, model;
    } cases[] = {{0, 1}, {1, 3}, {2, 4}, {-1, -1}};
    for (auto c : cases) {
        EXPECT_EQ(wrapper->sectionFromTableViewSection(c.table), c.model) << c.table;
        if (c.table >= 0) {
            EXPECT_EQ(wrapper->sectionToTableViewSection(c.model), c.table) << c.model;
        }
    }
}

TEST_F(TableWrapperTest, HiddenRowsAreSkippedAndCannotBeSelected)
{
    // Hiding b1 and b2 leaves model rows 0, 3 and 4 as table rows 0, 1 and 2, which is where the
    // paths below come from.
    wrapper->setHidden(true, IndexPath{1, 1});
    wrapper->setHidden(true, IndexPath{1, 2});
    reload();
    EXPECT_EQ(shown(1), (std::vector<std::string>{"b0", "b3", "b4"}));
    EXPECT_EQ(wrapper->indexPathFromTableViewIndexPath(IndexPath{1, 1}), (IndexPath{1, 3}));
    EXPECT_EQ(wrapper->indexPathToTableViewIndexPath(IndexPath{1, 4}), (IndexPath{1, 2}));
    // No path in gives no path out, so an absent selection can be translated without a test
    // beforehand.
    EXPECT_EQ(wrapper->indexPathToTableViewIndexPath(std::optional<IndexPath>{}), std::nullopt);
    EXPECT_EQ(wrapper->sectionsWithHiddenRows(), (std::set<int64_t>{1}));

    // A hidden row must not pass the selection to the row after it, although a hidden section does
    // map to the one that follows.
    wrapper->selectRowAtIndexPath({1, 1}, false, TableView::ScrollPosition::None);
    EXPECT_EQ(table->indexPathForSelectedRow(), std::nullopt);
    wrapper->selectRowAtIndexPath({1, 3}, false, TableView::ScrollPosition::None);
    // The same selected row seen from both sides: table row 1 is model row 3, as rows 1 and 2 are
    // hidden.
    EXPECT_EQ(table->indexPathForSelectedRow(), (IndexPath{1, 1}));
    EXPECT_EQ(wrapper->indexPathForSelectedRow(), (IndexPath{1, 3}));

    // Showing them again: the table inserts them, and the section loses its mark with its last hidden row.
    wrapper->showRowsAtIndexPaths({{1, 1}}, Anim::None);
    // Row 2 is still hidden, so the section stays marked.
    EXPECT_EQ(wrapper->sectionsWithHiddenRows(), (std::set<int64_t>{1}));
    wrapper->showRowsAtIndexPaths({{1, 2}}, Anim::None);
    EXPECT_TRUE(wrapper->sectionsWithHiddenRows().empty());
    EXPECT_EQ(shown(1), (std::vector<std::string>{"b0", "b1", "b2", "b3", "b4"}));
    // The first and last rows go in one call, so both paths must be read against the rows as they
    // were before either was removed.
    wrapper->hideRowsAtIndexPaths({{1, 0}, {1, 4}}, Anim::None);
    EXPECT_EQ(shown(1), (std::vector<std::string>{"b1", "b2", "b3"}));
    // The texts alone could come out right after a full reload as well; this tells that the row
    // updates matched the counts.
    EXPECT_FALSE(logged("invalid update"));
}

TEST_F(TableWrapperTest, HidingAndShowingSectionsUpdatesTheTable)
{
    // The table must have counted its three sections before the updates below, as each of them is
    // checked against the earlier count.
    reload();
    wrapper->hideSections({0, 2}, Anim::None);
    EXPECT_EQ(table->numberOfSections(), 1);
    EXPECT_EQ(shown(0), numberedRows("b", 5));
    wrapper->hideSection(0, Anim::None);  // already hidden: nothing happens
    // Section 0 is still hidden, so c comes back as table section 1, not 2.
    wrapper->showSection(2, Anim::None);
    EXPECT_EQ(table->numberOfSections(), 2);
    EXPECT_EQ(shown(1), numberedRows("c", 1));
    // Sections 1 and 2 already show, so just section 0 may be inserted: the count goes from 2 to
    // 3.
    wrapper->showSections({0, 1, 2}, Anim::None);
    EXPECT_EQ(table->numberOfSections(), 3);
    EXPECT_EQ(shown(0), numberedRows("a", 2));
    EXPECT_FALSE(logged("invalid update"));
}

TEST_F(TableWrapperTest, AnEmptySectionShowsItsPlaceholderAtModelRowMinusOne)
{
    screen->sections[2].clear();
    // Leave for a placeholder is given per model section; the placeholder itself appears because
    // the section is empty at the reload.
    wrapper->setAllowPlaceholder(true, 2);
    reload();
    // The model has no rows here, yet the table is told of one, the placeholder.
    EXPECT_EQ(table->numberOfRowsInSection(2), 1);
    EXPECT_EQ(wrapper->sectionsWithPlaceholder(), (std::set<int64_t>{2}));
    EXPECT_EQ(shown(2), (std::vector<std::string>{"placeholder"}));
    EXPECT_TRUE(screen->asked("cell {2, -1}"));
    EXPECT_TRUE(screen->asked("height {2, -1}"));
    // Selected on the table itself, at its row 0, to check the way back: the wrapper must report
    // row -1 and not 0, which would name a model row that does not exist.
    table->selectRow(IndexPath{2, 0}, false, TableView::ScrollPosition::None);
    EXPECT_EQ(wrapper->indexPathForSelectedRow(), (IndexPath{2, -1}));
}

TEST_F(TableWrapperTest, PlaceholderSwapsHappenInsideTheRowUpdate)
{
    wrapper->setAllowPlaceholder(true, 2);
    reload();
    // Deleting the last row brings the placeholder in, in the same update (a separate one would
    // not match the counts and make the table reload).
    screen->sections[2].clear();
    // The table's count stays at 1: the deleted row goes and the placeholder comes.
    wrapper->deleteRowsAtIndexPaths({{2, 0}}, Anim::Fade);
    EXPECT_EQ(shown(2), (std::vector<std::string>{"placeholder"}));
    EXPECT_EQ(wrapper->sectionsWithPlaceholder(), (std::set<int64_t>{2}));

    screen->sections[2] = {"new0", "new1"};
    // Here the placeholder leaves as the two rows enter: 1 - 1 + 2 = 2.
    wrapper->insertRowsAtIndexPaths({{2, 0}, {2, 1}}, Anim::Fade);
    EXPECT_EQ(shown(2), (std::vector<std::string>{"new0", "new1"}));
    EXPECT_TRUE(wrapper->sectionsWithPlaceholder().empty());
    EXPECT_FALSE(logged("invalid update"));

    // A section without leave for a placeholder simply empties.
    screen->sections[0].clear();
    wrapper->deleteRowsAtIndexPaths({{0, 0}, {0, 1}}, Anim::None);
    EXPECT_EQ(table->numberOfRowsInSection(0), 0);
    EXPECT_FALSE(logged("invalid update"));
}

TEST_F(TableWrapperTest, MovingTheLastRowOutSwapsBothPlaceholders)
{
    screen->sections[0].clear();
    screen->sections[2] = {"only"};
    wrapper->setAllowPlaceholder(true, 0);
    wrapper->setAllowPlaceholder(true, 2);
    reload();
    // Stops the test if the start is wrong: section 0 must hold the placeholder and section 2 the
    // row, or the move would have nothing to swap.
    ASSERT_EQ(wrapper->sectionsWithPlaceholder(), (std::set<int64_t>{0}));
    screen->sections[2].clear();
    screen->sections[0] = {"only"};
    // Both sections keep a table count of 1. Section 0 trades its placeholder for the row, and
    // section 2 trades the row for a placeholder.
    wrapper->moveRowAtIndexPath({2, 0}, {0, 0});
    EXPECT_EQ(shown(0), (std::vector<std::string>{"only"}));
    EXPECT_EQ(shown(2), (std::vector<std::string>{"placeholder"}));
    EXPECT_EQ(wrapper->sectionsWithPlaceholder(), (std::set<int64_t>{2}));
    EXPECT_FALSE(logged("invalid update"));
}

TEST_F(TableWrapperTest, ADataSourceWithoutASectionCountHasOneSectionThatHidingRemoves)
{
    auto one = std::make_shared<OneSectionScreen>();
    auto plain = std::make_shared<OVTableView>(gfx::Rect{{0, 0}, {320, 480}});
    plain->setDataSource(one);
    auto w = std::make_shared<OVTableViewWrapper>(plain);
    plain->reloadData();
    EXPECT_EQ(plain->numberOfSections(), 1);
    // The sole section can be hidden too, so the table must be told 0 although the data source
    // never gave a count.
    w->hideSection(0, Anim::None);
    EXPECT_EQ(plain->numberOfSections(), 0);
    EXPECT_EQ(w->numberOfSections(), 1);
    EXPECT_FALSE(logged("invalid update"));
}

TEST_F(TableWrapperTest, TheDelegateProxyTranslatesOnlyWhatItKnows)
{
    // With model section 0 hidden, table section 0 is model section 1, so the two coordinate
    // systems give different log entries.
    wrapper->setHidden(true, int64_t(0));
    reload();
    auto proxy = wrapper->delegate();
    proxy->estimatedHeightForRow(*table, {0, 1});
    proxy->heightForRow(*table, {0, 1});
    EXPECT_TRUE(screen->asked("estimated {0, 1}"));  // table coordinates
    EXPECT_TRUE(screen->asked("height {1, 1}"));     // model coordinates
    // Scrolling never reaches the screen through the proxy.
    proxy->scrollViewDidScroll(*table);
    EXPECT_EQ(screen->scrolls, 0);
    proxy->ovTableViewRequestedReload(*table);
    EXPECT_TRUE(screen->asked("reload requested"));
}

// A data source that answers no cell for its first asks.
struct ForgetfulScreen : ui::TableViewDataSource {
    // How many nullptr answers are still to come. With 1, the first ask tests 1 > 0 and fails, the
    // second tests 0 > 0 and gets the cell.
    int misses = 0;
    std::vector<IndexPath> asked;
    // One fixed object, so comparing pointers tells whether the screen's own cell was passed on.
    std::shared_ptr<TableCell> second = std::make_shared<TableCell>();
    int64_t numberOfRows(TableView&, int64_t) override { return 1; }
    std::shared_ptr<TableCell> cellForRow(TableView&, const IndexPath& ip) override
    {
        asked.push_back(ip);
        if (misses-- > 0) return nullptr;
        return second;
    }
};

TEST_F(TableWrapperTest, NoCellFromTheScreenIsLoggedAndNeverHandsTheTableNoCell)
{
    struct Case {
        int misses;
        // One miss is made good by the second ask. With five, both asks fail and the cell returned
        // must be another one.
        bool secondAnswerUsed;
    } cases[] = {{1, true}, {5, false}};
    for (auto c : cases) {
        auto forgetful = std::make_shared<ForgetfulScreen>();
        forgetful->misses = c.misses;
        auto plain = std::make_shared<OVTableView>(gfx::Rect{{0, 0}, {320, 480}});
        plain->setDataSource(forgetful);
        auto w = std::make_shared<OVTableViewWrapper>(plain);
        // Without this the second case could pass on the message left by the first.
        console->clear();
        // Asks the proxy directly, without a table layout, so the asks recorded come from this one
        // call.
        auto cell = w->dataSource()->cellForRow(*plain, {0, 0});
        ASSERT_TRUE(cell) << c.misses;
        EXPECT_EQ(cell == forgetful->second, c.secondAnswerUsed) << c.misses;
        // Exactly two asks in both cases: one retry at the same path and no more, however many
        // misses remain.
        EXPECT_EQ(forgetful->asked, (std::vector<IndexPath>{{0, 0}, {0, 0}})) << c.misses;
        EXPECT_TRUE(logged("DataSource returned empty cell for indexPath: {0, 0}")) << c.misses;
    }
}

}  // namespace
