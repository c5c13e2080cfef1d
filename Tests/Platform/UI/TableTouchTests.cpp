// Tables driven by touches the way a user drives them: the edit control and the delete button,
// swiping to delete, dragging a row by its grip, the detail button, the edit menu and the index
// strip; plus what the user sees: accessory glyphs, pinned section headers (checked on rendered
// pictures) and long lists laid out from estimated heights.

#include "Platform/Graphics/Context.h"
#include "Platform/UI/DesktopWindow.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/Renderer.h"
#include "Platform/UI/TableView.h"
#include "Platform/UI/Window.h"
#include "Tests/Platform/UI/UiTestFixture.h"
#include "Tests/Support/InputSimulator.h"
#include "Tests/Support/TableRows.h"

#include <cairo.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>

using namespace ui;

namespace {

// Channels run from 0 to 255. They are ints and not bytes, so the differences taken in near() can
// be negative.
struct Pixel {
    int r, g, b, a;
};

// Takes a point in points, not pixels, and multiplies it by the picture's scale, so the same probe
// works at scale 1 and 2: y = 110 reads pixel row 220 at scale 2. The position is not checked
// against the size, so it must lie inside the picture.
Pixel pixelAt(const gfx::Context& c, double x, double y)
{
    cairo_surface_t* s = c.surface();
    // Cairo may hold back drawing; the flush brings it into the memory that is read directly
    // below.
    cairo_surface_flush(s);
    double scale = c.scale() > 0 ? c.scale() : 1;
    int px = int(x * scale), py = int(y * scale);
    // The stride is the length of a row in bytes and may be larger than four times the width, so
    // rows are stepped by it and only columns by 4.
    const uint8_t* p = cairo_image_surface_get_data(s) + py * cairo_image_surface_get_stride(s) + px * 4;
    // A 32-bit cairo pixel is stored as one native integer with alpha on top; on a little-endian
    // machine its bytes lie as blue, green, red, alpha, hence the order 2, 1, 0, 3. The colours
    // are premultiplied, so they read as drawn only where the picture is opaque.
    return {p[2], p[1], p[0], p[3]};
}

// Each colour channel may differ by the tolerance on its own; alpha is left out. With a wanted red
// of 255, 59, 48 and a tolerance of 4, the green channel may lie from 55 to 63.
bool near(Pixel p, Pixel want, int tolerance = 3)
{
    return std::abs(p.r - want.r) <= tolerance && std::abs(p.g - want.g) <= tolerance && std::abs(p.b - want.b) <= tolerance;
}

// Pictures go where OV_KEEP_RENDERS says (to look at), else to the temporary folder.
std::string renderPath(const std::string& name)
{
    const char* keep = std::getenv("OV_KEEP_RENDERS");
    return (keep ? std::filesystem::path(keep) : std::filesystem::temp_directory_path()) / (name + ".png");
}

// Data source and delegate in one, so the tests can change the rows and read the order of the
// calls in one place. The log takes only the calls that a test must be able to prove or rule out,
// and most tests compare it whole: an unexpected call fails them as much as a missing one.
struct Model : TableViewDataSource, TableViewDelegate {
    std::vector<std::vector<std::string>> sections;
    std::vector<std::string> log;
    std::map<int64_t, TableCell::AccessoryType> accessories;  // by row of section 0
    TableCell::EditingStyle style = TableCell::EditingStyle::Delete;
    bool movable = false;
    std::optional<std::string> deleteTitle;
    std::optional<int64_t> lastAllowedRow;  // moves are held above it
    bool menus = false;
    std::vector<std::string> indexTitles;

    int64_t numberOfSections(TableView&) override { return int64_t(sections.size()); }
    int64_t numberOfRows(TableView&, int64_t s) override { return int64_t(sections[size_t(s)].size()); }
    std::shared_ptr<TableCell> cellForRow(TableView& t, const IndexPath& ip) override
    {
        // Dequeued cells come back with the content of another row, so text and accessory are set
        // on each call, `None` included. Without that, a glyph would turn up on rows that have
        // none.
        auto cell = t.dequeueReusableCell("row", ip);
        cell->textLabel()->setText(sections[size_t(ip.section)][size_t(ip.row)]);
        auto a = accessories.find(ip.row);
        cell->setAccessoryType(ip.section == 0 && a != accessories.end() ? a->second : TableCell::AccessoryType::None);
        return cell;
    }
    TableCell::EditingStyle editingStyleForRow(TableView&, const IndexPath&) override { return style; }
    // The rows change first and the table is told afterwards, because it then asks numberOfRows
    // again and the count has to match the change it was given.
    void commitEditingStyle(TableView& t, TableCell::EditingStyle s, const IndexPath& ip) override
    {
        auto& rows = sections[size_t(ip.section)];
        if (s == TableCell::EditingStyle::Delete) {
            // The text is logged before the erase, while the index still points at the row being
            // deleted.
            log.push_back("commit delete " + rows[size_t(ip.row)]);
            rows.erase(rows.begin() + ip.row);
            t.deleteRows({ip}, TableView::RowAnimation::Fade);
        } else {
            log.push_back("commit insert " + ip.description());
            // The new row goes below the tapped one: a tap on row 1 puts "new" at index 2, and the
            // table is given that same index.
            rows.insert(rows.begin() + ip.row + 1, "new");
            t.insertRows({{ip.section, ip.row + 1}}, TableView::RowAnimation::Fade);
        }
    }
    std::optional<std::string> titleForDeleteConfirmationButton(TableView&, const IndexPath&) override { return deleteTitle; }
    bool canMoveRow(TableView&, const IndexPath&) override { return movable; }
    void moveRow(TableView&, const IndexPath& from, const IndexPath& to) override
    {
        log.push_back("move " + from.description() + " to " + to.description());
        // The text is copied before the erase, which would destroy it. `to` counts in the list
        // without the moved row: for 0 to 2, a0 is taken out, leaving a1, a2, a3, and then goes in
        // at 2, which gives a1, a2, a0, a3.
        auto text = sections[size_t(from.section)][size_t(from.row)];
        sections[size_t(from.section)].erase(sections[size_t(from.section)].begin() + from.row);
        sections[size_t(to.section)].insert(sections[size_t(to.section)].begin() + to.row, text);
    }
    IndexPath targetIndexPathForMove(TableView&, const IndexPath&, const IndexPath& proposed) override
    {
        // Only the row is limited, the proposed section stays. With a limit of 4, a proposed row 5
        // becomes 4 and a proposed row 3 passes unchanged.
        if (lastAllowedRow && proposed.row > *lastAllowedRow) return {proposed.section, *lastAllowedRow};
        return proposed;
    }
    void willBeginReorderingRow(TableView&, const IndexPath& ip) override { log.push_back("begin reorder " + ip.description()); }
    void didEndReorderingRow(TableView&, const IndexPath& ip) override { log.push_back("end reorder " + ip.description()); }
    void didCancelReorderingRow(TableView&, const IndexPath& ip) override { log.push_back("cancel reorder " + ip.description()); }
    void willBeginEditingRow(TableView&, const IndexPath& ip) override { log.push_back("begin editing " + ip.description()); }
    void didEndEditingRow(TableView&, const IndexPath& ip) override { log.push_back("end editing " + ip.description()); }
    void didSelectRow(TableView&, const IndexPath& ip) override { log.push_back("select " + ip.description()); }
    void accessoryButtonTapped(TableView&, const IndexPath& ip) override { log.push_back("detail " + ip.description()); }
    bool shouldShowMenuForRow(TableView&, const IndexPath&) override { return menus; }
    bool canPerformAction(TableView&, const std::string& action, const IndexPath&, fnd::Object*) override
    {
        // The one action that is allowed, so a menu in these tests has exactly this entry whatever
        // else the table asks about.
        return action == "copy:";
    }
    void performAction(TableView&, const std::string& action, const IndexPath& ip, fnd::Object*) override
    {
        log.push_back(action + " " + ip.description());
    }
    std::optional<std::string> titleForHeader(TableView&, int64_t s) override
    {
        // With a single section there are no headers. Rows then start at the top of the content,
        // and row n lies from 44 x n, on which the fixed touch points of many tests rely.
        return sections.size() > 1 ? std::optional<std::string>("S" + std::to_string(s)) : std::nullopt;
    }
    std::vector<std::string> sectionIndexTitles(TableView&) override { return indexTitles; }
    int64_t sectionForSectionIndexTitle(TableView&, const std::string& title, int64_t index) override
    {
        log.push_back("index " + title + " " + std::to_string(index));
        return index;
    }
};

using testing_support::numberedRows;

class TableTouchTest : public ui_test::UiTest {
protected:
    // The cell class and the rows have to be in place before reload() asks the model for cells.
    // The window is shown before the input simulator gets it, and the loading comes last, so a
    // test starts with cells already laid out.
    void SetUp() override
    {
        UiTest::SetUp();
        window = std::make_shared<Window>(gfx::Rect{{0, 0}, {320, 480}});
        window->setBackgroundColor(gfx::Color::whiteColor());
        table = std::make_shared<TableView>(gfx::Rect{{0, 0}, {320, 480}});
        table->registerCellClass<TableCell>("row");
        model = std::make_shared<Model>();
        model->sections = {numberedRows("a", 6)};
        table->setDataSource(model);
        table->setDelegate(model);
        window->addSubview(table);
        window->setHidden(false);
        input = std::make_unique<testing_support::InputSimulator>(window);
        reload();
    }
    void reload()
    {
        // reloadData alone does not promise that the cells exist; the layout right after it does,
        // so callers can ask for a cell or its controls without running the loop first.
        table->reloadData();
        table->layoutIfNeeded();
    }
    // The centre of a view, in window coordinates.
    gfx::Point centerOf(const View& v) const
    {
        // The input simulator takes points in window coordinates, so a centre is converted from
        // the view's own bounds. It holds only for the moment: after scrolling or an animation it
        // has to be asked for again.
        gfx::Rect b = v.bounds();
        return v.convertPointToView({b.midX(), b.midY()}, window.get());
    }
    // Reads the texts from the cells and not from the model, which shows that the table followed
    // the change. A row without a cell gives "?". Each cell must also lie exactly at its row's
    // place, so call this only after the animations have run out.
    std::vector<std::string> shownTexts()
    {
        table->layoutIfNeeded();
        std::vector<std::string> out;
        for (int64_t r = 0; r < table->numberOfRowsInSection(0); ++r) {
            auto cell = table->cellForRow({0, r});
            out.push_back(cell ? cell->textLabel()->text() : "?");
            if (cell) {
                EXPECT_EQ(cell->frame(), table->rectForRow({0, r})) << r;
            }
        }
        return out;
    }

    std::shared_ptr<Window> window;
    std::shared_ptr<TableView> table;
    std::shared_ptr<Model> model;
    std::unique_ptr<testing_support::InputSimulator> input;
};

}  // namespace

TEST_F(TableTouchTest, TheEditControlShowsTheDeleteButtonWhichDeletesTheRow)
{
    // A title that differs from the default proves that the button asked the delegate.
    model->deleteTitle = "Remove";
    table->setEditing(true, false);
    auto cell = table->cellForRow({0, 2});
    ASSERT_TRUE(cell);
    ASSERT_TRUE(cell->editControl());
    EXPECT_FALSE(cell->editControl()->isHidden());

    // The tap only starts the change. Half a second of pumping lets the animation end, so that the
    // frames checked below are the final ones.
    input->tap(centerOf(*cell->editControl()));
    pump(0.5);
    EXPECT_EQ(table->rowShowingDeleteConfirmation(), (IndexPath{0, 2}));
    EXPECT_TRUE(cell->isShowingDeleteConfirmation());
    // Both bits are expected: in an editing table the round control stays visible while the button
    // shows. A swipe, in contrast, gives the second bit alone.
    EXPECT_EQ(cell->currentStateMask(), unsigned(TableCell::StateShowingEditControlMask | TableCell::StateShowingDeleteConfirmationMask));
    auto button = cell->deleteConfirmationButton();
    ASSERT_TRUE(button);
    EXPECT_FALSE(button->isHidden());
    EXPECT_EQ(button->frame().maxX(), 320);
    // The content makes room for the button.
    EXPECT_LE(cell->contentView()->frame().maxX(), button->frame().minX());
    // The title is the button's first subview. The empty case and a subview of another kind both
    // end as a null pointer, which the next line reports instead of crashing.
    auto* title = dynamic_cast<Label*>(button->subviews().empty() ? nullptr : button->subviews().front().get());
    ASSERT_TRUE(title);
    EXPECT_EQ(title->text(), "Remove");
    {
        // Drawn: the round red control with its bar turned upright, the red button at the right.
        auto picture = Renderer::render(*window, 2);
        Renderer::writePng(*window, renderPath("table-delete-confirmation"), 2);
        const Pixel red{255, 59, 48, 255}, white{255, 255, 255, 255};
        // The middle of row 2 in points: two rows of 44 and half of the third, 110. The control is
        // centred at x = 19, so 13 and 25 lie left and right of its upright bar.
        double mid = 44 * 2 + 22;
        EXPECT_TRUE(near(pixelAt(*picture, 13, mid), red, 4));
        EXPECT_TRUE(near(pixelAt(*picture, 19, mid - 4), white, 4));  // the upright bar
        EXPECT_TRUE(near(pixelAt(*picture, 25, mid), red, 4));
        EXPECT_TRUE(near(pixelAt(*picture, 19, mid - 13), white, 4));  // outside the circle
        EXPECT_TRUE(near(pixelAt(*picture, button->frame().minX() + 3, mid - 18), red, 4));
        // Six points above the centre tells the bars apart: an upright bar would be white there, a
        // lying one leaves the red of the circle. So row 1 has not turned its bar along with row
        // 2.
        EXPECT_TRUE(near(pixelAt(*picture, 19, 44 * 1 + 22 - 6), red, 4));  // other rows' controls
        EXPECT_TRUE(near(pixelAt(*picture, 19, 44 * 1 + 22), white, 4));  // with a lying bar
    }

    // Another row's control moves the button there.
    auto other = table->cellForRow({0, 4});
    input->tap(centerOf(*other->editControl()));
    pump(0.5);
    EXPECT_EQ(table->rowShowingDeleteConfirmation(), (IndexPath{0, 4}));
    // The first cell is still held, so this checks that it has put its own button away, not merely
    // that the table now names another row. Only one row may show the button at a time.
    EXPECT_FALSE(cell->isShowingDeleteConfirmation());

    input->tap(centerOf(*other->deleteConfirmationButton()));
    pump(0.5);
    // The whole log is one entry: the tap that opened the button, the move to another row, and the
    // second tap on a control reported nothing to the delegate.
    EXPECT_EQ(model->log, (std::vector<std::string>{"commit delete a4"}));
    EXPECT_EQ(table->rowShowingDeleteConfirmation(), std::nullopt);
    EXPECT_EQ(shownTexts(), (std::vector<std::string>{"a0", "a1", "a2", "a3", "a5"}));
}

TEST_F(TableTouchTest, ATouchElsewhereOnlyPutsTheDeleteButtonAwayAndInsertCommitsAtOnce)
{
    table->setEditing(true, false);
    // With selection allowed while editing, a tap on a row would normally be logged. The empty log
    // further down therefore shows that the touch was used up by closing the button.
    table->setAllowsSelectionDuringEditing(true);
    auto cell = table->cellForRow({0, 1});
    input->tap(centerOf(*cell->editControl()));
    pump(0.5);
    ASSERT_TRUE(cell->isShowingDeleteConfirmation());
    input->tap({160, 200});  // row 4's content
    pump(0.5);
    EXPECT_FALSE(cell->isShowingDeleteConfirmation());
    EXPECT_TRUE(model->log.empty()) << model->log.front();  // neither deleted nor selected

    model->style = TableCell::EditingStyle::Insert;
    // The reload makes the table ask for the editing style again. The cell is then fetched anew,
    // because the one held from before may no longer belong to row 1.
    reload();
    cell = table->cellForRow({0, 1});
    input->tap(centerOf(*cell->editControl()));
    pump(0.5);
    // Insertion needs no confirmation, so one tap is enough to commit and no row is left waiting
    // with a button.
    EXPECT_EQ(model->log, (std::vector<std::string>{"commit insert {0, 1}"}));
    EXPECT_EQ(table->rowShowingDeleteConfirmation(), std::nullopt);
    EXPECT_EQ(shownTexts(), (std::vector<std::string>{"a0", "a1", "new", "a2", "a3", "a4", "a5"}));
}

TEST_F(TableTouchTest, ASwipeShowsTheDeleteButtonWhenTheTableAllowsIt)
{
    // y = 66 lies in row 1, which runs from 44 to 88, and the finger goes 120 points to the left.
    // The first swipe has to change nothing, because swiping is off until the table is told
    // otherwise.
    input->swipe({260, 66}, {140, 66});
    pump(0.5);
    EXPECT_EQ(table->rowShowingDeleteConfirmation(), std::nullopt);  // not allowed yet

    table->setAllowsSwipeToDelete(true);
    input->swipe({260, 66}, {140, 66});
    pump(0.5);
    EXPECT_EQ(table->rowShowingDeleteConfirmation(), (IndexPath{0, 1}));
    auto cell = table->cellForRow({0, 1});
    EXPECT_TRUE(cell->isShowingDeleteConfirmation());
    EXPECT_EQ(cell->currentStateMask(), unsigned(TableCell::StateShowingDeleteConfirmationMask));
    // The row may have no edit control at all or a hidden one; both are right, since the swipe
    // does not put the table into editing.
    EXPECT_FALSE(cell->editControl() && !cell->editControl()->isHidden());
    EXPECT_EQ(model->log, (std::vector<std::string>{"begin editing {0, 1}"}));

    // The tap lands in row 4 and only closes the button. No "select" follows in the log, just the
    // end of the editing that the swipe had begun.
    input->tap({160, 200});
    pump(0.5);
    EXPECT_EQ(model->log, (std::vector<std::string>{"begin editing {0, 1}", "end editing {0, 1}"}));
    EXPECT_FALSE(cell->isShowingDeleteConfirmation());

    model->log.clear();
    input->swipe({260, 154}, {140, 154});
    pump(0.5);
    input->tap(centerOf(*table->cellForRow({0, 3})->deleteConfirmationButton()));
    pump(0.5);
    // The commit comes between begin and end: the row still counts as being edited when the
    // delegate deletes it. y = 154 lies in row 3, which runs from 132 to 176.
    EXPECT_EQ(model->log, (std::vector<std::string>{"begin editing {0, 3}", "commit delete a3", "end editing {0, 3}"}));
    EXPECT_EQ(shownTexts(), (std::vector<std::string>{"a0", "a1", "a2", "a4", "a5"}));
}

TEST_F(TableTouchTest, DraggingTheGripMovesTheRowAndOtherRowsMakeRoom)
{
    // Grips need both this answer from the model and an editing table, so it is set before editing
    // starts.
    model->movable = true;
    table->setEditing(true, false);
    auto dragged = table->cellForRow({0, 0});
    ASSERT_TRUE(dragged->reorderControl());
    gfx::Point grip = centerOf(*dragged->reorderControl());
    EXPECT_GT(grip.x, 280);
    {
        // Three grey lines, 5 pt apart, with white between them.
        auto picture = Renderer::render(*window, 2);
        Renderer::writePng(*window, renderPath("table-reorder"), 2);
        const Pixel grey{186, 186, 191, 255}, white{255, 255, 255, 255};
        // The half point moves the probe from the edge between two pixel rows into the line
        // itself. The white probes lie midway between the lines and, at 8, below the last one, so
        // a solid grey block would fail.
        for (double dy : {-5.0, 0.0, 5.0}) EXPECT_TRUE(near(pixelAt(*picture, grip.x, grip.y + dy - 0.5), grey, 4)) << dy;
        for (double dy : {-2.5, 2.5, 8.0}) EXPECT_TRUE(near(pixelAt(*picture, grip.x, grip.y + dy), white, 4)) << dy;
    }

    // Down on the grip, then over row 2's lower half (the centre passes two rows).
    int finger = input->touchDown(grip);
    // The drag begins when the finger comes down on the grip, without a delay or a first movement.
    EXPECT_EQ(table->reorderingRow(), (IndexPath{0, 0}));
    // Ten steps of 9.5 make 95 points. The dragged row's centre goes from 22 to 117, past row 2's
    // centre at 110 but short of row 3's at 154, so the target is row 2.
    for (int i = 1; i <= 10; ++i) {
        input->touchMove(finger, {grip.x, grip.y + 9.5 * i});
        input->wait(testing_support::InputSimulator::kStep);
    }
    EXPECT_EQ(table->reorderTarget(), (IndexPath{0, 2}));
    EXPECT_NEAR(dragged->frame().minY(), 95, 0.01);  // follows the finger
    pump(0.5);
    // Rows 1 and 2 moved up into the gap; row 3 stays.
    EXPECT_EQ(table->cellForRow({0, 1})->frame().minY(), 0);
    EXPECT_EQ(table->cellForRow({0, 2})->frame().minY(), 44);
    EXPECT_EQ(table->cellForRow({0, 3})->frame().minY(), 132);
    input->touchUp(finger);
    pump(0.5);
    // moveRow comes once, on release, and not for each row passed on the way. The end is reported
    // with the row's new place, the begin with its old one.
    EXPECT_EQ(model->log, (std::vector<std::string>{"begin reorder {0, 0}", "move {0, 0} to {0, 2}", "end reorder {0, 2}"}));
    EXPECT_EQ(shownTexts(), (std::vector<std::string>{"a1", "a2", "a0", "a3", "a4", "a5"}));
    EXPECT_EQ(table->reorderingRow(), std::nullopt);

    // The delegate holds the row above the last one; a cancelled drag puts everything back.
    model->log.clear();
    model->lastAllowedRow = 4;
    // y = 460 is far below the last row, which ends at 6 x 44 = 264. Without the limit the row
    // would land at the very end; with it a2 stops at index 4, in front of a5.
    input->drag({centerOf(*table->cellForRow({0, 1})->reorderControl()), {grip.x, 460}}, 0.5);
    pump(0.5);
    EXPECT_EQ(model->log, (std::vector<std::string>{"begin reorder {0, 1}", "move {0, 1} to {0, 4}", "end reorder {0, 4}"}));
    EXPECT_EQ(shownTexts(), (std::vector<std::string>{"a1", "a0", "a3", "a4", "a2", "a5"}));

    model->log.clear();
    // The last argument keeps the finger down after the drag, and the returned finger is then used
    // to end the touch in a chosen way.
    finger = input->drag({centerOf(*table->cellForRow({0, 0})->reorderControl()), {grip.x, 200}}, 0.3, false);
    input->touchCancel(finger);
    pump(0.5);
    EXPECT_EQ(model->log, (std::vector<std::string>{"begin reorder {0, 0}", "cancel reorder {0, 0}"}));
    EXPECT_EQ(shownTexts(), (std::vector<std::string>{"a1", "a0", "a3", "a4", "a2", "a5"}));

    // Editing ending under the finger cancels the drag too; lifting it afterwards moves nothing.
    model->log.clear();
    finger = input->drag({centerOf(*table->cellForRow({0, 0})->reorderControl()), {grip.x, 200}}, 0.3, false);
    // Editing ends while the finger is still down. The cancel must come from this call, and the
    // touchUp after it must find no drag to finish, or the log would also hold a move.
    table->setEditing(false, false);
    input->touchUp(finger);
    pump(0.5);
    EXPECT_EQ(model->log, (std::vector<std::string>{"begin reorder {0, 0}", "cancel reorder {0, 0}"}));
    EXPECT_EQ(shownTexts(), (std::vector<std::string>{"a1", "a0", "a3", "a4", "a2", "a5"}));
}

TEST_F(TableTouchTest, TheDetailButtonReportsItselfWhileChevronAndCheckmarkLetTheRowBeSelected)
{
    using A = TableCell::AccessoryType;
    model->accessories = {{0, A::DetailButton}, {1, A::DetailDisclosureButton}, {2, A::DisclosureIndicator}, {3, A::Checkmark}};
    reload();
    struct Case {
        int64_t row;
        std::string expected;
    };
    // For the detail button and for the circle beside a chevron the touch belongs to the button
    // and the row is not selected. The chevron and the checkmark are only drawn, so the same tap
    // passes through to the row.
    for (auto& c : std::vector<Case>{{0, "detail {0, 0}"}, {1, "detail {0, 1}"}, {2, "select {0, 2}"}, {3, "select {0, 3}"}}) {
        SCOPED_TRACE(c.row);
        model->log.clear();
        auto cell = table->cellForRow({0, c.row});
        auto glyph = cell->accessoryGlyphView();
        ASSERT_TRUE(glyph);
        // Where the glyph is drawn: the circle sits 22 pt wide, left of the chevron when both show.
        double x = c.row == 1 ? 320 - 15 - 8 - 15 - 11 : 320 - 15 - 6;
        // In row 1 the x is 320 - 15 - 8 - 15 - 11 = 271: right margin, chevron, gap and half the
        // circle. In the other rows it is 299, which lies within the 22-point circle that spans
        // 283 to 305.
        input->tap({x, 44.0 * double(c.row) + 22});
        pump(0.5);
        EXPECT_EQ(model->log, (std::vector<std::string>{c.expected}));
    }
}

TEST_F(TableTouchTest, AccessoryGlyphsAreDrawn)
{
    using A = TableCell::AccessoryType;
    // Row 0 is left out of the map on purpose; it is the row against which "no accessory" is
    // checked.
    model->accessories = {{1, A::DisclosureIndicator}, {2, A::Checkmark}, {3, A::DetailButton}, {4, A::DetailDisclosureButton}};
    // Without separators the strip is plain white, so every other colour found in it belongs to a
    // glyph.
    table->setSeparatorStyle(TableView::SeparatorStyle::None);
    reload();
    auto picture = Renderer::render(*window, 2);
    ASSERT_TRUE(picture);
    ASSERT_TRUE(Renderer::writePng(*window, renderPath("table-accessories"), 2));

    // The tint is taken from the table, so the checks follow it if the default colour changes.
    Pixel tint = [&] {
        gfx::Color c = table->tintColor();
        return Pixel{int(std::lround(c.red * 255)), int(std::lround(c.green * 255)), int(std::lround(c.blue * 255)), 255};
    }();
    const Pixel grey{199, 199, 204, 255};
    // Ink of one colour in a box of the accessory strip (x from 250 to 320), half-point steps.
    auto count = [&](int64_t row, double x0, double x1, auto match) {
        // At scale 2 a half-point step reads each pixel once, so the result is a number of pixels.
        // The rows are read from 2 to 42 points, which leaves out the edges shared with the
        // neighbours.
        int n = 0;
        for (double y = 44.0 * double(row) + 2; y < 44.0 * double(row) + 42; y += 0.5)
            for (double x = x0; x < x1; x += 0.5)
                if (match(pixelAt(*picture, x, y))) ++n;
        return n;
    };
    auto isWhite = [](Pixel p) { return near(p, {255, 255, 255, 255}, 2); };
    auto notWhite = [&](Pixel p) { return !isWhite(p); };
    // The wide tolerance takes in pixels at the edges of the shapes, where the colour is blended
    // with the white behind it.
    auto isTint = [&](Pixel p) { return near(p, tint, 40) && !isWhite(p); };
    auto isGrey = [&](Pixel p) { return near(p, grey, 30) && !isWhite(p); };

    EXPECT_EQ(count(0, 250, 320, notWhite), 0);      // no accessory
    // Each range ends at 305, the right margin of 15 points, and begins the glyph's width before
    // it: 297 for the chevron's 8, 291 for the checkmark's 14, 283 for the circle's 22. The
    // minimum counts ask only for clear ink, not for an exact shape.
    EXPECT_GT(count(1, 297, 305, isGrey), 20);       // the chevron, 8 pt wide at the right margin
    EXPECT_EQ(count(1, 250, 296, notWhite), 0);
    EXPECT_GT(count(2, 291, 305, isTint), 20);       // the checkmark, 14 pt wide, in the tint
    EXPECT_EQ(count(2, 250, 290, notWhite), 0);
    EXPECT_GT(count(3, 283, 305, isTint), 60);       // the circled "i", 22 pt
    EXPECT_EQ(count(3, 305.5, 320, notWhite), 0);
    EXPECT_GT(count(4, 260, 282, isTint), 60);       // the "i" left of the chevron
    EXPECT_GT(count(4, 297, 305, isGrey), 20);
    // Nothing is drawn beyond the right margin in any row.
    for (int64_t row = 0; row < 5; ++row) EXPECT_EQ(count(row, 306, 320, notWhite), 0) << row;
    // Inside the circle's ring: the dot and the stem of the "i" in the tint, white around them.
    EXPECT_TRUE(isTint(pixelAt(*picture, 294, 44 * 3 + 22 + 2)));
    EXPECT_TRUE(isWhite(pixelAt(*picture, 289, 44 * 3 + 22)));
}

TEST_F(TableTouchTest, PlainTablesPinTheHeaderOfTheSectionAtTheTop)
{
    // Three sections of ten rows under coloured 22 pt headers.
    model->sections = {numberedRows("a", 10), numberedRows("b", 10), numberedRows("c", 10)};
    // Solid colours by section make it possible to tell from a single pixel which header is drawn
    // at a given height.
    struct Headers : Model {
        std::shared_ptr<View> viewForHeader(TableView&, int64_t s) override
        {
            static const gfx::Color colours[] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
            auto v = std::make_shared<View>();
            v->setBackgroundColor(colours[s % 3]);
            return v;
        }
    };
    auto headers = std::make_shared<Headers>();
    headers->sections = model->sections;
    // The data source and the delegate are both replaced, since the rows and the header views have
    // to come from the same object.
    table->setDataSource(headers);
    table->setDelegate(headers);
    table->setSeparatorStyle(TableView::SeparatorStyle::None);
    reload();
    const Pixel red{255, 0, 0, 255}, green{0, 255, 0, 255}, white{255, 255, 255, 255};
    // Section 0 spans 0 to 462 (22 + 10 x 44); section 1's header lies at 462 to 484.
    struct Case {
        double offset;
        std::vector<std::pair<double, Pixel>> probes;  // window y -> colour
    };
    // At offset 450 only 12 points of section 0 are left, fewer than its header's 22. So the red
    // header is pushed up and seen from 0 to 12, the green one follows from 12 to 34, and white
    // rows begin at 34. The probes lie a point to either side of these edges.
    std::vector<Case> cases = {
        {0, {{1, red}, {21, red}, {23, white}}},
        {100, {{1, red}, {21, red}, {23, white}}},        // pinned: the rows scroll beneath it
        {450, {{1, red}, {11, red}, {13, green}, {33, green}, {35, white}}},  // pushed up by the next one
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.offset);
        table->setContentOffset({0, c.offset});
        // The pinned header gets its place during layout, so the layout has to run between setting
        // the offset and drawing.
        table->layoutIfNeeded();
        auto picture = Renderer::render(*window, 1);
        Renderer::writePng(*window, renderPath("table-pinned-" + std::to_string(int(c.offset))), 1);
        for (auto& [y, want] : c.probes) {
            Pixel p = pixelAt(*picture, 100, y);
            EXPECT_TRUE(near(p, want)) << "y " << y << ": " << p.r << "," << p.g << "," << p.b;
        }
    }
    // A tap on the pinned header selects nothing beneath it.
    table->setContentOffset({0, 100});
    table->layoutIfNeeded();
    headers->log.clear();
    // The first tap falls on the header, which covers a row at that place, and must log nothing.
    // The second, at 40, is content y 140; less the 22 of the header that is 118, which lies in
    // row 2 (88 to 132).
    input->tap({100, 10});
    input->tap({100, 40});
    EXPECT_EQ(headers->log, (std::vector<std::string>{"select {0, 2}"}));  // content y 140

    // A grouped table lets its headers scroll away with their rows.
    auto grouped = std::make_shared<TableView>(gfx::Rect{{0, 0}, {320, 480}}, TableView::Style::Grouped);
    grouped->registerCellClass<TableCell>("row");
    grouped->setDataSource(headers);
    grouped->setDelegate(headers);
    grouped->setSectionHeaderHeight(22);
    table->removeFromSuperview();
    window->addSubview(grouped);
    grouped->reloadData();
    // At offset 10 the header is partly scrolled out. A pinned one would have moved down by 10;
    // this one has to keep the frame of its section.
    grouped->setContentOffset({0, 10});
    grouped->layoutIfNeeded();
    ASSERT_TRUE(grouped->headerViewForSection(0));
    EXPECT_EQ(grouped->headerViewForSection(0)->frame(), grouped->rectForHeaderInSection(0));
    grouped->setContentOffset({0, 100});
    grouped->layoutIfNeeded();
    // Once its place is out of sight the header's view is given up, and the pixel at the top shows
    // the white of a row instead of red.
    EXPECT_FALSE(grouped->headerViewForSection(0));
    EXPECT_TRUE(near(pixelAt(*Renderer::render(*window, 1), 100, 1), white));
}

TEST_F(TableTouchTest, LongListsAreLaidOutFromEstimatesAndMeasuredAsTheyComeIntoView)
{
    struct Long : TableViewDataSource, TableViewDelegate {
        // The sets record which heights the table has asked for. They serve both as proof of how
        // little it measured and as the key to what its geometry must be at that moment.
        std::set<IndexPath> measured;
        std::set<int64_t> measuredHeaders;
        int64_t numberOfSections(TableView&) override { return 2; }
        int64_t numberOfRows(TableView&, int64_t) override { return 5000; }
        std::shared_ptr<TableCell> cellForRow(TableView& t, const IndexPath& ip) override { return t.dequeueReusableCell("row", ip); }
        // Heights repeat as 30, 50, 70. None of them equals the estimate of 44, so a row taken for
        // measured when it is not, or the reverse, shifts everything after it.
        static double exact(const IndexPath& ip) { return 30 + double(ip.row % 3) * 20; }
        std::optional<double> heightForRow(TableView&, const IndexPath& ip) override
        {
            measured.insert(ip);
            return exact(ip);
        }
        // The estimate differs clearly from the real 25, so the position of section 1 shows
        // whether its header has been measured.
        std::optional<double> estimatedHeightForHeader(TableView&, int64_t) override { return 10; }
        std::optional<double> heightForHeader(TableView&, int64_t s) override
        {
            measuredHeaders.insert(s);
            return 25;
        }
    };
    auto list = std::make_shared<Long>();
    table->setEstimatedRowHeight(44);
    table->setDataSource(list);
    table->setDelegate(list);
    reload();

    // What the table's geometry must be: measured rows and headers exact, the rest estimated.
    auto expectGeometry = [&] {
        double y = 0;
        for (int64_t s = 0; s < 2; ++s) {
            double hh = list->measuredHeaders.count(s) ? 25 : 10;
            ASSERT_EQ(table->rectForHeaderInSection(s).minY(), y);
            y += hh;
            for (int64_t r = 0; r < 5000; ++r) {
                IndexPath ip{s, r};
                double h = list->measured.count(ip) ? Long::exact(ip) : 44;
                gfx::Rect rect = table->rectForRow(ip);
                ASSERT_NEAR(rect.minY(), y, 1e-6) << ip.description();
                ASSERT_NEAR(rect.height(), h, 1e-6) << ip.description();
                y += h;
            }
        }
        EXPECT_NEAR(table->contentSize().height, y, 1e-6);
    };
    auto expectVisibleExact = [&] {
        auto visible = table->indexPathsForVisibleRows();
        ASSERT_FALSE(visible.empty());
        double top = table->contentOffset().y, bottom = top + 480;
        for (auto& ip : visible) {
            EXPECT_TRUE(list->measured.count(ip)) << ip.description();
            EXPECT_EQ(table->cellForRow(ip)->frame(), table->rectForRow(ip));
        }
        // The visible cells fill the view from edge to edge.
        EXPECT_LE(table->rectForRow(visible.front()).minY(), std::max(top, table->rectForRow({visible.front().section, 0}).minY()));
        EXPECT_GE(table->rectForRow(visible.back()).maxY(), std::min(bottom, table->contentSize().height));
    };

    // Rows average 50 points, so about ten fill the 480 of the view; the limit of 20 leaves room
    // for a few measured beyond it.
    EXPECT_LT(list->measured.size(), 20u);  // only what is on screen, out of 10,000
    EXPECT_EQ(list->measuredHeaders, (std::set<int64_t>{0}));
    expectGeometry();
    expectVisibleExact();

    // Far down, into the second section; then back to its start, where its header comes in.
    for (double offset : {180000.0, 220000.0 + 10, 219000.0}) {
        SCOPED_TRACE(offset);
        table->setContentOffset({0, offset});
        table->layoutIfNeeded();
        expectGeometry();
        expectVisibleExact();
    }
    table->scrollToRow({1, 0}, TableView::ScrollPosition::Top, false);
    table->layoutIfNeeded();
    EXPECT_EQ(list->measuredHeaders, (std::set<int64_t>{0, 1}));
    expectGeometry();
    expectVisibleExact();
    // Five places have been shown by now, each needing about ten rows. The limit makes sure that a
    // jump does not measure the thousands of rows it passes.
    EXPECT_LT(list->measured.size(), 120u);
}

TEST_F(TableTouchTest, ALongPressShowsTheDelegatesMenuAndTheIndexStripJumpsToSections)
{
    // y = 66 is row 1. A long press without a menu must not be lost: it ends as an ordinary
    // selection.
    input->longPress({100, 66}, 0.7);
    EXPECT_FALSE(table->visibleMenu());  // the delegate wants none: the press selects
    EXPECT_EQ(model->log, (std::vector<std::string>{"select {0, 1}"}));

    model->log.clear();
    model->menus = true;
    input->longPress({100, 110}, 0.7);
    ASSERT_TRUE(table->visibleMenu());
    EXPECT_EQ(table->visibleMenu()->row, (IndexPath{0, 2}));
    // The table offers only the actions that the delegate allows, and the model allows just this
    // one.
    EXPECT_EQ(table->visibleMenu()->actions, (std::vector<std::string>{"copy:"}));
    EXPECT_TRUE(model->log.empty());  // no selection under a menu
    // Choosing hands the action to the delegate together with the row that was pressed, and closes
    // the menu.
    table->chooseMenuAction("copy:");
    EXPECT_EQ(model->log, (std::vector<std::string>{"copy: {0, 2}"}));
    EXPECT_FALSE(table->visibleMenu());

    model->log.clear();
    // Sixty rows make the table much taller than the view, so that a jump to the last section has
    // room to scroll.
    model->sections = {numberedRows("a", 20), numberedRows("b", 20), numberedRows("c", 20)};
    model->indexTitles = {"A", "B", "C"};
    reload();
    auto strip = table->sectionIndexView();
    ASSERT_TRUE(strip);
    EXPECT_EQ(strip->frame().maxX(), 320);
    EXPECT_EQ(strip->frame().width(), TableView::kSectionIndexWidth);
    // Three 14 pt titles centred in 480 pt: "C" lies from 247 to 261.
    input->tap({313, 254});
    // The delegate gets the title and its position and answers with a section. The model returns
    // the position itself, so "C" at 2 leads to section 2, and the top of the view moves to that
    // section's start.
    EXPECT_EQ(model->log, (std::vector<std::string>{"index C 2"}));
    EXPECT_EQ(table->contentOffset().y, table->rectForSection(2).minY());
    // The strip lies inside the scrolled content, so to stand still on the screen its frame has to
    // move along with the offset.
    EXPECT_EQ(table->sectionIndexView()->frame().minY(), table->contentOffset().y);  // it stays in view
}

// The desktop window's mouse reaches the same controls: a click is a tap, a held drag a drag.
TEST_F(TableTouchTest, TheMouseOfTheDesktopWindowWorksTheControlsToo)
{
    using W = DesktopWindow;
    // The desktop window's pointer calls take a point but no window, so the test's window is made
    // key and visible before they are used.
    window->makeKeyAndVisible();
    // The short pump between press and release lets time pass as in a real click; the longer one
    // afterwards lets the animations end before the next step reads a position.
    auto click = [&](gfx::Point p) {
        W::pointerDown(W::Button::Left, p);
        pump(0.05);
        W::pointerUp(W::Button::Left, p);
        pump(0.5);
    };
    model->accessories = {{1, TableCell::AccessoryType::DetailButton}};
    reload();
    // x = 294 is the middle of the 22-point circle at the right margin, and y = 66 the middle of
    // row 1.
    click({320 - 15 - 11, 66});
    EXPECT_EQ(model->log, (std::vector<std::string>{"detail {0, 1}"}));

    model->log.clear();
    model->movable = true;
    table->setEditing(true, false);
    click(centerOf(*table->cellForRow({0, 1})->editControl()));
    ASSERT_EQ(table->rowShowingDeleteConfirmation(), (IndexPath{0, 1}));
    click(centerOf(*table->cellForRow({0, 1})->deleteConfirmationButton()));
    EXPECT_EQ(model->log, (std::vector<std::string>{"commit delete a1"}));

    model->log.clear();
    gfx::Point grip = centerOf(*table->cellForRow({0, 0})->reorderControl());
    W::pointerDown(W::Button::Left, grip);
    // The loop runs for a frame before each movement, so the drag arrives as a series of events
    // and not as one jump. The release is at the last position, 95 points down, which moves the
    // row by two places as it does with a finger.
    for (int i = 1; i <= 10; ++i) {
        pump(1.0 / 60);
        W::pointerMoved({grip.x, grip.y + 9.5 * i});
    }
    W::pointerUp(W::Button::Left, {grip.x, grip.y + 95});
    pump(0.5);
    EXPECT_EQ(model->log, (std::vector<std::string>{"begin reorder {0, 0}", "move {0, 0} to {0, 2}", "end reorder {0, 2}"}));
    // a1 was deleted just before, so the drag started from a0, a2, a3, a4, a5, and a0 lands behind
    // a3.
    EXPECT_EQ(shownTexts(), (std::vector<std::string>{"a2", "a3", "a0", "a4", "a5"}));
}

// What the delegate answers shapes the rows: an indentation level (none keeps the cell's own), a
// refused deselection, and the button's own title when the delegate gives none.
TEST_F(TableTouchTest, DelegateAnswersIndentRowsKeepSelectionsAndTitleTheButton)
{
    struct Shaping : Model {
        std::optional<int64_t> indentationLevelForRow(TableView&, const IndexPath& ip) override
        {
            // Only row 1 gets its level from the delegate. An answer of none must not be taken for
            // 0, or row 2 would lose the level 1 that its cell sets for itself.
            if (ip.row == 1) return 2;
            return std::nullopt;
        }
        std::optional<IndexPath> willDeselectRow(TableView&, const IndexPath& ip) override
        {
            log.push_back("will deselect " + ip.description());
            // The call is logged before the answer, so a refusal leaves a trace as well. Returning
            // none refuses; returning the row lets the deselection go on.
            return ip.row == 0 ? std::nullopt : std::optional<IndexPath>(ip);
        }
        std::shared_ptr<TableCell> cellForRow(TableView& t, const IndexPath& ip) override
        {
            auto cell = Model::cellForRow(t, ip);
            // The level is set for every row, 0 included, because a reused cell may still carry
            // the level of another row.
            cell->setIndentationLevel(ip.row == 2 ? 1 : 0);
            return cell;
        }
    };
    auto shaping = std::make_shared<Shaping>();
    shaping->sections = model->sections;
    table->setDataSource(shaping);
    table->setDelegate(shaping);
    reload();
    for (auto& [row, level] : std::vector<std::pair<int64_t, int64_t>>{{0, 0}, {1, 2}, {2, 1}}) {
        auto cell = table->cellForRow({0, row});
        cell->layoutIfNeeded();
        EXPECT_EQ(cell->indentationLevel(), level) << row;
        // The text starts at 15 points and moves by 10 for each level, so rows 0, 1 and 2 start at
        // 15, 35 and 25.
        EXPECT_EQ(cell->textLabel()->frame().minX(), 15 + 10 * double(level)) << row;
    }

    // With multiple selection a second tap on a selected row takes it out again, which is what
    // brings willDeselectRow into play.
    table->setAllowsMultipleSelection(true);
    input->tap({100, 22});
    input->tap({100, 66});
    input->tap({100, 22});  // refused: row 0 stays selected
    input->tap({100, 66});
    EXPECT_EQ(table->indexPathsForSelectedRows(), (std::vector<IndexPath>{{0, 0}}));
    EXPECT_EQ(shaping->log, (std::vector<std::string>{"select {0, 0}", "select {0, 1}", "will deselect {0, 0}",
                                                      "will deselect {0, 1}"}));

    table->setEditing(true, false);
    auto cell = table->cellForRow({0, 3});
    input->tap(centerOf(*cell->editControl()));
    pump(0.5);
    auto* title = dynamic_cast<Label*>(cell->deleteConfirmationButton()->subviews().front().get());
    ASSERT_TRUE(title);
    // This model gives no title, so the button falls back on its own. The width check matters for
    // such a short word: the button must not shrink below the minimum.
    EXPECT_EQ(title->text(), "Delete");
    EXPECT_GE(cell->deleteConfirmationButton()->frame().width(), TableCell::kDeleteConfirmationMinimumWidth);
}

namespace {

// A screen that builds its rows once and hands out the same cells (as settings screens do), or
// one that dequeues them.
struct HeldRows : TableViewDataSource, TableViewDelegate {
    // When held, the table gets the very same cell objects after a reload, with whatever state
    // they still carry; otherwise it gets cells from its own reuse. In both cases the number of
    // rows comes from `cells`.
    bool held = true;
    std::vector<std::shared_ptr<TableCell>> cells;
    int64_t numberOfRows(TableView&, int64_t) override { return int64_t(cells.size()); }
    std::shared_ptr<TableCell> cellForRow(TableView& t, const IndexPath& ip) override
    {
        if (held) return cells[size_t(ip.row)];
        auto cell = t.dequeueReusableCell("row", ip);
        cell->textLabel()->setText("r" + std::to_string(ip.row));
        return cell;
    }
};

// The table reloads while a finger rests on a row (new data came in): the row lets go of its
// highlight, so a tap on another row afterwards leaves that row as the only one marked.
TEST_F(TableTouchTest, AReloadUnderAFingerLeavesNoRowHighlighted)
{
    for (bool held : {true, false}) {
        SCOPED_TRACE(held ? "held cells" : "dequeued cells");
        auto rowsModel = std::make_shared<HeldRows>();
        rowsModel->held = held;
        for (int i = 0; i < 4; ++i) {
            // These cells are made outside the table and have an empty reuse identifier; the model
            // alone hands them out. They are made in the dequeuing round as well, where they only
            // give the row count.
            auto cell = std::make_shared<TableCell>(TableCell::Style::Default, "");
            cell->textLabel()->setText("r" + std::to_string(i));
            rowsModel->cells.push_back(cell);
        }
        table->setDataSource(rowsModel);
        table->setDelegate(rowsModel);
        reload();
        // Counts marked cells in two places: those shown in the table, and held ones that are in
        // no view at the moment but would bring their mark back. The superview test keeps a held
        // cell that is in the table from being counted twice. Hidden cells in the table are left
        // out.
        auto marked = [&] {
            int n = 0;
            for (auto& v : table->subviews())
                if (auto* cell = dynamic_cast<TableCell*>(v.get()); cell && !cell->isHidden())
                    n += cell->isHighlighted() || cell->isSelected();
            for (auto& cell : rowsModel->cells) n += cell->superview() == nullptr && (cell->isHighlighted() || cell->isSelected());
            return n;
        };
        auto first = table->cellForRow({0, 0});
        ASSERT_NE(first, nullptr);
        // The finger comes down and stays, which highlights the row at once. The reload then
        // happens in the middle of the touch, before any selection.
        const int finger = input->touchDown(centerOf(*first));
        ASSERT_TRUE(first->isHighlighted());
        reload();
        // `first` keeps the cell alive across the reload, so this looks at the same object, even
        // where row 0 is now shown by another cell.
        EXPECT_FALSE(first->isHighlighted()) << "the reload let go of the row under the finger";
        input->touchUp(finger);
        input->wait(0.5);
        // Fetched after the reload, because a cell taken before it might no longer stand for row
        // 2.
        auto second = table->cellForRow({0, 2});
        ASSERT_NE(second, nullptr);
        input->tap(centerOf(*second));
        table->layoutIfNeeded();
        EXPECT_TRUE(second->isSelected());
        // A count of one also shows that lifting the first finger selected nothing: had the old
        // touch ended as a tap on row 0, its mark would show up here or in the check that follows.
        EXPECT_EQ(marked(), 1) << "only the tapped row is marked";
        EXPECT_FALSE(table->cellForRow({0, 0})->isHighlighted());
    }
}

}  // namespace
