// Every table callback the wrapper's proxies forward, each made by the table itself (a touch, a
// reload, a scroll) and observed at the screen behind the proxies, in the coordinates it must
// arrive in: model coordinates where the proxy maps them, table coordinates where it passes them
// on. Model section 0 is hidden, so table section t is model section t + 1 and a path that was
// not mapped shows at once.

#include "Source/ui-framework/OVTableViewWrapper.h"
#include "Tests/Source/ui-framework/FrameworkTest.h"

#include "Platform/UI/Label.h"
#include "Platform/UI/Window.h"
#include "Tests/Support/InputSimulator.h"

#include <algorithm>
#include <functional>

using ui::IndexPath;
using ui::TableCell;
using ui::TableView;

namespace {

std::string p(const IndexPath& ip) { return ip.description(); }

// The screen: answers like a plain screen and notes each call with what it was given.
struct FarScreen : ui::TableViewDataSource, OVTableViewDelegate {
    // Three model sections of 3, 6 and 4 rows. With section 0 hidden the table shows 6 and 4, so
    // table row {0, 1} is model row {1, 1}, "b1".
    std::vector<std::vector<std::string>> sections{{"a0", "a1", "a2"}, {"b0", "b1", "b2", "b3", "b4", "b5"}, {"c0", "c1", "c2", "c3"}};
    std::vector<std::string> log;
    void note(std::string entry) { log.push_back(std::move(entry)); }
    // Looks for an exact match anywhere in the log. Order, repeats and additional entries don't
    // matter, so a case lists just the calls it is about.
    bool asked(const std::string& entry) const { return std::find(log.begin(), log.end(), entry) != log.end(); }

    // Data source.
    int64_t numberOfSections(TableView&) override { return int64_t(sections.size()); }
    // at() throws for a section outside the model, and a negative one becomes a huge size_t and
    // throws too, so a badly mapped section stops here instead of reading stray memory.
    int64_t numberOfRows(TableView&, int64_t s) override { return int64_t(sections.at(size_t(s)).size()); }
    std::shared_ptr<TableCell> cellForRow(TableView&, const IndexPath& ip) override
    {
        auto cell = std::make_shared<TableCell>();
        cell->textLabel()->setText(sections.at(size_t(ip.section)).at(size_t(ip.row)));
        // The detail button gives the accessory case something to tap.
        cell->setAccessoryType(TableCell::AccessoryType::DetailButton);
        return cell;
    }
    std::optional<std::string> titleForHeader(TableView&, int64_t s) override { return "S" + std::to_string(s); }
    std::optional<std::string> titleForFooter(TableView&, int64_t s) override { return "F" + std::to_string(s); }
    // Agreeing to edit, together with the Delete style below, lets the edit control, the delete
    // button and the swipe work on a row.
    bool canEditRow(TableView&, const IndexPath& ip) override
    {
        note("canEditRow " + p(ip));
        return true;
    }
    void commitEditingStyle(TableView&, TableCell::EditingStyle, const IndexPath& ip) override { note("commitEditingStyle " + p(ip)); }
    bool canMoveRow(TableView&, const IndexPath& ip) override
    {
        note("canMoveRow " + p(ip));
        return true;
    }
    // The target row counts positions after the removal, so the erase has to come before the
    // insert. Moving {1, 0} to {1, 2} first leaves b1 b2 b3 b4 b5, then puts b0 at 2: b1 b2 b0 b3
    // b4 b5.
    void moveRow(TableView&, const IndexPath& from, const IndexPath& to) override
    {
        note("moveRow " + p(from) + " " + p(to));
        auto& rows = sections.at(size_t(from.section));
        auto text = rows.at(size_t(from.row));
        rows.erase(rows.begin() + from.row);
        sections.at(size_t(to.section)).insert(sections.at(size_t(to.section)).begin() + to.row, text);
    }
    std::vector<std::string> sectionIndexTitles(TableView&) override
    {
        note("sectionIndexTitles");
        return {"B", "C"};
    }
    int64_t sectionForSectionIndexTitle(TableView&, const std::string& title, int64_t index) override
    {
        note("sectionForSectionIndexTitle " + title + " " + std::to_string(index));
        // For "C" the index is 1 and the answer 2, which the wrapper has to turn back into table
        // section 1.
        return index + 1;  // the model section of that title
    }

    // Delegate: mapped to model coordinates.
    void willDisplayCell(TableView&, TableCell&, const IndexPath& ip) override { note("willDisplayCell " + p(ip)); }
    std::optional<double> heightForRow(TableView&, const IndexPath& ip) override
    {
        note("heightForRow " + p(ip));
        // No height of its own, so rows keep the 44 pt that the touch points below are worked out
        // from. A number here would move the rows away from those points.
        return std::nullopt;
    }
    void accessoryButtonTapped(TableView&, const IndexPath& ip) override { note("accessoryButtonTapped " + p(ip)); }
    void didSelectRow(TableView&, const IndexPath& ip) override { note("didSelectRow " + p(ip)); }
    void didDeselectRow(TableView&, const IndexPath& ip) override { note("didDeselectRow " + p(ip)); }
    TableCell::EditingStyle editingStyleForRow(TableView&, const IndexPath& ip) override
    {
        note("editingStyleForRow " + p(ip));
        return TableCell::EditingStyle::Delete;
    }
    std::optional<std::string> titleForDeleteConfirmationButton(TableView&, const IndexPath& ip) override
    {
        note("titleForDeleteConfirmationButton " + p(ip));
        return std::nullopt;
    }
    bool shouldIndentWhileEditing(TableView&, const IndexPath& ip) override
    {
        note("shouldIndentWhileEditing " + p(ip));
        return true;
    }
    void willBeginEditingRow(TableView&, const IndexPath& ip) override { note("willBeginEditingRow " + p(ip)); }
    void didEndEditingRow(TableView&, const IndexPath& ip) override { note("didEndEditingRow " + p(ip)); }
    std::optional<int64_t> indentationLevelForRow(TableView&, const IndexPath& ip) override
    {
        note("indentationLevelForRow " + p(ip));
        return std::nullopt;
    }
    bool shouldShowMenuForRow(TableView&, const IndexPath& ip) override
    {
        note("shouldShowMenuForRow " + p(ip));
        return true;
    }
    bool canPerformAction(TableView&, const std::string& action, const IndexPath& ip, fnd::Object*) override
    {
        note("canPerformAction " + action + " " + p(ip));
        // Only copy is allowed, which is the action the menu case chooses.
        return action == "copy:";
    }
    void performAction(TableView&, const std::string& action, const IndexPath& ip, fnd::Object*) override
    {
        note("performAction " + action + " " + p(ip));
    }
    void willBeginReorderingRow(TableView&, const IndexPath& ip) override { note("willBeginReorderingRow " + p(ip)); }
    void didEndReorderingRow(TableView&, const IndexPath& ip) override { note("didEndReorderingRow " + p(ip)); }
    void didCancelReorderingRow(TableView&, const IndexPath& ip) override { note("didCancelReorderingRow " + p(ip)); }
    std::optional<IndexPath> willSelectRow(TableView&, const IndexPath& ip) override
    {
        note("willSelectRow " + p(ip));
        // The answer is a model path and must be mapped back on its way to the table. If {1, 1}
        // were taken as a table path, the table would select model row {2, 1} and didSelectRow
        // would note that instead.
        return ip;
    }
    std::optional<IndexPath> willDeselectRow(TableView&, const IndexPath& ip) override
    {
        note("willDeselectRow " + p(ip));
        return ip;
    }
    IndexPath targetIndexPathForMove(TableView&, const IndexPath& from, const IndexPath& proposed) override
    {
        note("targetIndexPathForMove " + p(from) + " " + p(proposed));
        // Also a model path to be mapped back: the moveRow that follows shows {1, 2} only if this
        // answer returned to the table as {0, 2}.
        return proposed;
    }
    std::optional<double> heightForHeader(TableView&, int64_t s) override
    {
        note("heightForHeader " + std::to_string(s));
        return std::nullopt;
    }
    std::optional<double> heightForFooter(TableView&, int64_t s) override
    {
        note("heightForFooter " + std::to_string(s));
        return std::nullopt;
    }
    std::shared_ptr<ui::View> viewForHeader(TableView&, int64_t s) override
    {
        note("viewForHeader " + std::to_string(s));
        // With no view given, the header comes from the title, and the table still reports it
        // through willDisplayHeaderView.
        return nullptr;
    }
    std::shared_ptr<ui::View> viewForFooter(TableView&, int64_t s) override
    {
        note("viewForFooter " + std::to_string(s));
        return nullptr;
    }

    // Delegate: passed on in table coordinates.
    void didEndDisplayingCell(TableView&, TableCell&, const IndexPath& ip) override { note("didEndDisplayingCell " + p(ip)); }
    std::optional<double> estimatedHeightForRow(TableView&, const IndexPath& ip) override
    {
        note("estimatedHeightForRow " + p(ip));
        return std::nullopt;
    }
    std::optional<double> estimatedHeightForHeader(TableView&, int64_t s) override
    {
        note("estimatedHeightForHeader " + std::to_string(s));
        return std::nullopt;
    }
    std::optional<double> estimatedHeightForFooter(TableView&, int64_t s) override
    {
        note("estimatedHeightForFooter " + std::to_string(s));
        return std::nullopt;
    }
    void willDisplayHeaderView(TableView&, ui::View&, int64_t s) override { note("willDisplayHeaderView " + std::to_string(s)); }
    void willDisplayFooterView(TableView&, ui::View&, int64_t s) override { note("willDisplayFooterView " + std::to_string(s)); }
    void didEndDisplayingHeaderView(TableView&, ui::View&, int64_t s) override
    {
        note("didEndDisplayingHeaderView " + std::to_string(s));
    }
    void didEndDisplayingFooterView(TableView&, ui::View&, int64_t s) override
    {
        note("didEndDisplayingFooterView " + std::to_string(s));
    }
    bool shouldHighlightRow(TableView&, const IndexPath& ip) override
    {
        note("shouldHighlightRow " + p(ip));
        return true;
    }
    void didHighlightRow(TableView&, const IndexPath& ip) override { note("didHighlightRow " + p(ip)); }
    void didUnhighlightRow(TableView&, const IndexPath& ip) override { note("didUnhighlightRow " + p(ip)); }
};

// Table geometry (plain, 320 x 200): table section 0 has a 22 pt header, six 44 pt rows from 22,
// a 22 pt footer at 286; table section 1 starts at 308.
constexpr double kRow1 = 22 + 44 + 22;  // the middle of table row {0, 1}

// Fixture that can be set up again many times within one test. Its members are public because the
// case lambdas reach them through a WrapperCallbackTest reference, and the class that TEST_F
// derives could not use protected members that way.
class WrapperCallbackTest : public framework_test::FrameworkTest {
public:
    void settle(double seconds) { pump(seconds); }
    // Builds everything anew. The screen is made data source and delegate before the wrapper is
    // given the table, and the table is loaded and laid out before a section is hidden.
    void start()
    {
        window = std::make_shared<ui::Window>(gfx::Rect{{0, 0}, {320, 200}});
        table = std::make_shared<OVTableView>(gfx::Rect{{0, 0}, {320, 200}});
        screen = std::make_shared<FarScreen>();
        table->setDataSource(screen);
        table->setDelegate(screen);
        wrapper = std::make_shared<OVTableViewWrapper>(table);
        window->addSubview(table);
        window->setHidden(false);
        table->reloadData();
        table->layoutIfNeeded();
        wrapper->hideSection(0, TableView::RowAnimation::None);
        input = std::make_unique<testing_support::InputSimulator>(window);
        // Must come last. Until section 0 is hidden, table and model paths are the same, so the
        // first load can note entries such as "heightForRow {1, 0}" that would satisfy a case
        // without its action.
        screen->log.clear();
    }
    void reload()
    {
        table->reloadData();
        table->layoutIfNeeded();
    }
    // Converts to window coordinates, which the input simulator works in. The fixed points in the
    // cases need no conversion, as the table fills the window from its origin and is not scrolled
    // when they are used.
    gfx::Point centerOf(const ui::View& v) const
    {
        gfx::Rect b = v.bounds();
        return v.convertPointToView({b.midX(), b.midY()}, window.get());
    }

    std::shared_ptr<ui::Window> window;
    std::shared_ptr<OVTableView> table;
    std::shared_ptr<FarScreen> screen;
    std::shared_ptr<OVTableViewWrapper> wrapper;
    std::unique_ptr<testing_support::InputSimulator> input;
};

}  // namespace

TEST_F(WrapperCallbackTest, EveryForwardedCallbackReachesTheScreenWhenTheTableMakesIt)
{
    using Self = WrapperCallbackTest;
    // One action and the entries it must leave in the log. The action gets the fixture as an
    // argument, so the lambdas capture nothing.
    struct Case {
        const char* what;
        std::function<void(Self&)> act;
        std::vector<std::string> expected;
    };
    std::vector<Case> cases = {
        {"a reload: counts, heights, estimates, titles, index",
         [](Self& t) { t.reload(); },
         {"heightForRow {1, 0}", "estimatedHeightForRow {0, 0}", "heightForHeader 1", "heightForFooter 1",
          "estimatedHeightForHeader 0", "estimatedHeightForFooter 0", "sectionIndexTitles"}},
        {"rows, headers and footers coming into view",
         [](Self& t) {
             // The first layout happened before the log was cleared, so the rows at the top have
             // to be loaded again to be noted. The scroll then shows 150 to 350, which brings in
             // the footer at 286 that 0 to 200 leaves out.
             t.reload();
             t.table->setContentOffset({0, 150});
             t.table->layoutIfNeeded();
         },
         {"willDisplayCell {1, 0}", "indentationLevelForRow {1, 0}", "viewForHeader 1", "viewForFooter 1",
          "willDisplayHeaderView 0", "willDisplayFooterView 0"}},
        {"and going out of it",
         [](Self& t) {
             // Two steps are needed: the footer at 286 must first be on screen before it can leave
             // it. At 320 the view covers 320 to 520, past the whole of table section 0, and shows
             // table row {1, 3} at 462 to 506, which is model row {2, 3}.
             t.table->setContentOffset({0, 150});
             t.table->layoutIfNeeded();
             t.table->setContentOffset({0, 320});
             t.table->layoutIfNeeded();
         },
         {"didEndDisplayingCell {0, 0}", "didEndDisplayingHeaderView 0", "didEndDisplayingFooterView 0",
          "willDisplayCell {2, 3}", "willDisplayHeaderView 1"}},
        {"a tap selects",
         [](Self& t) { t.input->tap({100, kRow1}); },
         {"shouldHighlightRow {0, 1}", "didHighlightRow {0, 1}", "didUnhighlightRow {0, 1}", "willSelectRow {1, 1}",
          "didSelectRow {1, 1}"}},
        {"a second tap deselects",
         [](Self& t) {
             // With multiple selection on, the second tap on the same row takes the selection away
             // again.
             t.table->setAllowsMultipleSelection(true);
             t.input->tap({100, kRow1});
             t.input->tap({100, kRow1});
         },
         {"willDeselectRow {1, 1}", "didDeselectRow {1, 1}"}},
        {"the detail button",
         [](Self& t) { t.input->tap({320 - 15 - 11, kRow1}); },
         {"accessoryButtonTapped {1, 1}"}},
        {"editing, the edit control and the delete button",
         [](Self& t) {
             t.table->setEditing(true, false);
             t.input->tap({19, kRow1});
             // Lets the delete button come into place before its centre is measured and tapped.
             t.settle(0.5);
             // The table is asked directly here, so the path is a table path; the same row reaches
             // the screen as {1, 1}.
             auto cell = t.table->cellForRow({0, 1});
             t.input->tap(t.centerOf(*cell->deleteConfirmationButton()));
         },
         {"canEditRow {1, 1}", "editingStyleForRow {1, 1}", "shouldIndentWhileEditing {1, 1}", "canMoveRow {1, 1}",
          "titleForDeleteConfirmationButton {1, 1}", "commitEditingStyle {1, 1}"}},
        {"a swipe to delete and a tap that ends it",
         [](Self& t) {
             t.table->setAllowsSwipeToDelete(true);
             t.input->swipe({260, kRow1}, {140, kRow1});
             t.settle(0.5);
             // y 170 lies in table row {0, 3}, from 154 to 198, so the tap lands outside the
             // swiped row and closes it.
             t.input->tap({100, 170});
         },
         {"willBeginEditingRow {1, 1}", "didEndEditingRow {1, 1}"}},
        {"the edit menu",
         [](Self& t) {
             t.input->longPress({100, kRow1}, 0.7);
             t.table->chooseMenuAction("copy:");
         },
         {"shouldShowMenuForRow {1, 1}", "canPerformAction copy: {1, 1}", "performAction copy: {1, 1}"}},
        {"a drag by the grip",
         [](Self& t) {
             t.table->setEditing(true, false);
             gfx::Point grip = t.centerOf(*t.table->cellForRow({0, 0})->reorderControl());
             // The grip of the first row is centred at 44, and 95 pt further down is 139, inside
             // table row {0, 2} from 110 to 154. In model coordinates the move is {1, 0} to {1,
             // 2}.
             t.input->drag({grip, {grip.x, grip.y + 95}}, 0.3);
         },
         {"willBeginReorderingRow {1, 0}", "targetIndexPathForMove {1, 0} {1, 2}", "moveRow {1, 0} {1, 2}",
          "didEndReorderingRow {1, 2}"}},
        {"a drag by the grip that is cancelled",
         [](Self& t) {
             t.table->setEditing(true, false);
             gfx::Point grip = t.centerOf(*t.table->cellForRow({0, 0})->reorderControl());
             // The last argument keeps the finger down at the end of the drag, so that the touch
             // can be cancelled instead of lifted.
             int finger = t.input->drag({grip, {grip.x, grip.y + 60}}, 0.3, false);
             t.input->touchCancel(finger);
         },
         {"willBeginReorderingRow {1, 0}", "didCancelReorderingRow {1, 0}"}},
        {"the index strip",
         [](Self& t) { t.input->tap({313, 100 + 7}); },  // two 14 pt titles centred in 200 pt: "C" from 100
         {"sectionForSectionIndexTitle C 1"}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        start();
        c.act(*this);
        // Gives animations and delayed callbacks time to finish before the log is read.
        pump(0.5);
        // EXPECT rather than ASSERT, so one run reports all the missing entries of a case and goes
        // on to the next.
        for (auto& e : c.expected) EXPECT_TRUE(screen->asked(e)) << e;
    }
    // The index strip's answer (model section 2) came back as table section 1.
    EXPECT_EQ(table->contentOffset().y, table->rectForSection(1).minY());
}
