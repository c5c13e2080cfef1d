// The swipeable cell: the free space the content keeps still for, the release rules, one
// revealed cell per table, the row's state across reuse, taps and editing on an open cell.

#include "Source/ui-framework/OVSwipeableTableViewCell.h"
#include "Tests/Source/ui-framework/FrameworkTest.h"

#include "Platform/UI/Label.h"
#include "Platform/UI/TableView.h"
#include "Platform/UI/Window.h"
#include "Source/ui-framework/OVLinearGradientView.h"
#include "Tests/Support/InputSimulator.h"
#include "Tests/Support/TestHelpers.h"

using testing_support::InputSimulator;

namespace {

// Runs swipeable cells in a real table and window, moved either by a simulated finger or by
// setting the scroll offset directly. The horizontal offset of a cell's scroll view says how far
// it is open, from 0 to the 160 pt of its button, and the content view and the utility container
// are placed from it. The data source names each row's swipe state, by which an open row is found
// again after its cell was reused. Gestures and slides need time to pass, so tests wait or pump
// before they read a final offset.
constexpr double kWidth = 320;
constexpr double kRowHeight = 44;
constexpr double kButtonWidth = 160;

// Rows of a label that starts 15 pt in and ends 100 pt before the right edge, with one 160 pt
// button behind them.
class Rows : public ui::TableViewDataSource, public ui::TableViewDelegate {
public:
    int64_t rows = 3;
    bool buttons = false;  // a "Retry" button that closes the row, in place of a plain view
    std::vector<ui::IndexPath> selected;
    std::vector<std::string> pressed;
    int64_t numberOfRows(ui::TableView&, int64_t) override { return rows; }
    // Builds the row anew on whatever cell the pool gives. The identifier comes from the row
    // number, so the open state follows the row and not the reused cell.
    std::shared_ptr<ui::TableCell> cellForRow(ui::TableView& table, const ui::IndexPath& ip) override
    {
        auto cell = std::dynamic_pointer_cast<OVSwipeableTableViewCell>(table.dequeueReusableCell("row", ip));
        cell->setSwipeStateIdentifier("item-" + std::to_string(ip.row));
        auto label = std::make_shared<ui::Label>(gfx::Rect{15, 0, kWidth - 15 - 100, kRowHeight});
        label->setText("Row " + std::to_string(ip.row));
        // Drops the label and any other content of the row the cell showed before. The loop runs
        // over a copy because removing a view changes the subview list.
        for (auto& v : std::vector(cell->contentView()->subviews())) v->removeFromSuperview();
        cell->contentView()->addSubview(label);
        if (buttons) {
            // Copied into the block, so a press reports the row the button was made for.
            const std::string id = cell->swipeStateIdentifier();
            auto b = cell->addUtilityButtonWithTitle("Retry", [this, id](auto& c, auto&) {
                pressed.push_back(id);
                c->hideUtilityViews();
            });
            // The same width as the plain view, so a fully open row is at offset 160 in both
            // modes.
            b->setWidth(kButtonWidth);
        } else {
            cell->addUtilityView(std::make_shared<ui::View>(), kButtonWidth);
        }
        return cell;
    }
    void didSelectRow(ui::TableView&, const ui::IndexPath& ip) override { selected.push_back(ip); }
};

class SwipeableCellTest : public framework_test::FrameworkTest {
protected:
    void SetUp() override
    {
        FrameworkTest::SetUp();
        window = std::make_shared<ui::Window>(gfx::Rect{0, 0, kWidth, 480});
        window->makeKeyAndVisible();
        table = std::make_shared<ui::TableView>(gfx::Rect{0, 0, kWidth, 480});
        table->setRowHeight(kRowHeight);
        table->registerCellClass<OVSwipeableTableViewCell>("row");
        table->setDataSource(rows);
        table->setDelegate(rows);
        window->addSubview(table);
        // Gives the table a turn to make its cells; the tests ask for cell(0) right after.
        pump(0.01);
        input = std::make_unique<InputSimulator>(window);
    }
    // Null when the row is out of view, so offset() may only be called for a visible row.
    std::shared_ptr<OVSwipeableTableViewCell> cell(int64_t row)
    {
        return std::dynamic_pointer_cast<OVSwipeableTableViewCell>(table->cellForRow({0, row}));
    }
    double offset(int64_t row) { return cell(row)->scrollView()->contentOffset().x; }
    // Moves the content as a finger would, without the gesture.
    void reveal(const std::shared_ptr<OVSwipeableTableViewCell>& c, double x)
    {
        c->scrollView()->setContentOffset({x, 0});
    }
    // A finger across row `row` from x to x + dx (negative: to the left) within `seconds`,
    // lifted at once or held still first.
    void swipe(int64_t row, double fromX, double dx, double seconds, bool withVelocity)
    {
        // Row rectangles are in content coordinates and touches in the window's. The table sits at
        // the window's origin, so subtracting the scroll offset is enough: row 28 has its middle
        // at 1254, which is y 54 when scrolled by 1200.
        const double y = table->rectForRow({0, row}).midY() - table->contentOffset().y;
        const int finger = input->touchDown({fromX, y});
        // At least one step, so that even a very short swipe moves the finger.
        const int steps = std::max(1, int(seconds / InputSimulator::kStep));
        for (int i = 1; i <= steps; ++i) {
            input->wait(InputSimulator::kStep);
            input->touchMove(finger, {fromX + dx * i / steps, y});
        }
        // Holding the finger still before and after a move to the same place lets its speed die
        // away, so the release is judged by how far the row is open.
        if (!withVelocity) {
            input->wait(0.3);
            input->touchMove(finger, {fromX + dx, y});
            input->wait(0.3);
        }
        input->touchUp(finger);
        pump(1);
    }

    std::shared_ptr<Rows> rows = std::make_shared<Rows>();
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<ui::TableView> table;
    std::unique_ptr<InputSimulator> input;
};

}  // namespace

TEST_F(SwipeableCellTest, TheContentKeepsStillUntilTheButtonReachesItThenMovesWithTheFinger)
{
    auto c = cell(0);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->utilityWidth(), kButtonWidth);
    // The container does not exist while the row is closed; revealing creates it and closing takes
    // it away again.
    EXPECT_FALSE(c->utilityContainerView());
    // Free space: 100 pt right of the label less its 15 pt left margin.
    struct Case {
        // The container's left edge is 320 less the offset. The content stays until the 85 pt of
        // free space are used up, then moves by the rest: at offset 120 it is at 85 - 120 = -35.
        double offset, contentX, containerX;
    } cases[] = {{50, 0, 270}, {85, 0, 235}, {120, -35, 200}, {160, -75, 160}};
    for (auto& k : cases) {
        SCOPED_TRACE(k.offset);
        reveal(c, k.offset);
        EXPECT_EQ(c->measureFreeSpace(), 85);
        EXPECT_EQ(c->contentView()->frame().origin.x, k.contentX);
        ASSERT_TRUE(c->utilityContainerView());
        EXPECT_EQ(c->utilityContainerView()->frame().origin.x, k.containerX);
        EXPECT_EQ(c->utilityContainerView()->frame().size.width, kWidth - k.containerX);
        // The button slides in from the right, clipped by the container.
        EXPECT_EQ(c->utilityViews().front()->frame().origin.x, 1 - (kButtonWidth - (kWidth - k.containerX)));
    }
    // Fully open, the gap left of the button is as wide as the label's left margin.
    EXPECT_EQ(c->utilityContainerView()->frame().minX() - (c->contentView()->frame().minX() + 220), 15);
    // The label ends at -75 + 220 = 145 and the container begins at 160, so nothing overlaps here
    // and the shadow is invisible.
    EXPECT_EQ(c->utilityContainerShadow()->alpha(), 0);

    reveal(c, 0);
    EXPECT_FALSE(c->utilityContainerView());
    EXPECT_EQ(c->contentView()->frame().origin.x, 0);
    EXPECT_TRUE(c->contentView()->isUserInteractionEnabled());
}

TEST_F(SwipeableCellTest, WhatCountsTowardsTheContentsExtent)
{
    struct Case {
        const char* name;
        std::function<void(OVSwipeableTableViewCell&)> add;
        // Free space is the gap right of the rightmost counted view less the left margin of the
        // leftmost one. The plain row has its label from 15 to 220, hence 100 - 15 = 85.
        float free;
    } cases[] = {
        {"a marker tagged -13 across the row does not count",
         [](OVSwipeableTableViewCell& c) {
             // Coloured and as wide as the row, it would leave no free space if the tag did not
             // exclude it.
             auto marker = std::make_shared<ui::View>(gfx::Rect{0, 0, kWidth, 4});
             marker->setBackgroundColor(gfx::Color(0, 0, 1));
             marker->setTag(-13);
             c.contentView()->addSubview(marker);
         },
         85},
        {"a hidden view does not count",
         [](OVSwipeableTableViewCell& c) {
             auto v = std::make_shared<ui::View>(gfx::Rect{0, 0, kWidth, 4});
             v->setBackgroundColor(gfx::Color(0, 0, 1));
             v->setHidden(true);
             c.contentView()->addSubview(v);
         },
         85},
        {"a clear holder counts by what it holds",
         [](OVSwipeableTableViewCell& c) {
             // The holder has no colour, so its label decides: it ends at 250, leaving 70, less
             // the 15 pt margin gives 55.
             auto holder = std::make_shared<ui::View>(gfx::Rect{0, 0, kWidth, kRowHeight});
             holder->addSubview(std::make_shared<ui::Label>(gfx::Rect{100, 0, 150, 20}));
             c.contentView()->addSubview(holder);
         },
         55},
        {"a clipping holder cuts what it holds",
         [](OVSwipeableTableViewCell& c) {
             // The label inside would reach to 400 but is cut at the holder's edge at 240, so 80 -
             // 15 = 65.
             auto holder = std::make_shared<ui::View>(gfx::Rect{100, 0, 140, kRowHeight});
             holder->setClipsToBounds(true);
             holder->addSubview(std::make_shared<ui::Label>(gfx::Rect{0, 0, 300, 20}));
             c.contentView()->addSubview(holder);
         },
         65},
        {"a coloured view counts whole",
         [](OVSwipeableTableViewCell& c) {
             // Runs from 5 to 305 and so sets both edges: 15 - 5 = 10.
             auto v = std::make_shared<ui::View>(gfx::Rect{5, 0, 300, 4});
             v->setBackgroundColor(gfx::Color(0, 0, 1));
             c.contentView()->addSubview(v);
         },
         10},
        {"an extra view beside the content view makes the content fill it",
         [](OVSwipeableTableViewCell& c) { c.addSubview(std::make_shared<ui::Label>(gfx::Rect{0, 0, 10, 20})); }, 0},
    };
    for (auto& k : cases) {
        SCOPED_TRACE(k.name);
        // Has the data source refill the content view, which removes what the case before added to
        // it.
        table->reloadData();
        pump(0.01);
        auto c = cell(0);
        k.add(*c);
        reveal(c, 40);
        EXPECT_EQ(c->measureFreeSpace(), k.free);
        // At offset 40 the content has moved only where the free space is smaller: by 30 with 10
        // pt free, by 40 with none.
        EXPECT_EQ(c->contentView()->frame().origin.x, -std::max(0.0, 40.0 - k.free));
        reveal(c, 0);
        // The data source clears only the content view, so a label added to the cell itself has to
        // be taken off here.
        for (auto& s : std::vector(c->subviews()))
            if (dynamic_cast<ui::Label*>(s.get())) s->removeFromSuperview();
    }
}

TEST_F(SwipeableCellTest, AReleaseOpensOrClosesByVelocityElseByHowFarItIsOpen)
{
    auto c = cell(0);
    struct Case {
        double velocity, offset, target;
    } cases[] = {
        {0.3, 10, 160}, {0.25, 0, 160}, {-0.2, 150, 0}, {-0.1, 160, 0},
        {0, 70, 0},     {0, 90, 160},   {0.2, 70, 0},   {-0.05, 90, 160},
    };
    for (auto& k : cases) {
        reveal(c, k.offset);
        // Passed in as the place the scroll would stop and overwritten by the call with the end
        // chosen.
        gfx::Point target{k.offset, 0};
        c->scrollViewWillEndDragging(*c->scrollView(), {k.velocity, 0}, target);
        EXPECT_EQ(target.x, k.target) << k.velocity << " at " << k.offset;
    }
}

TEST_F(SwipeableCellTest, AFingerOpensTheRowAndASlowShortSwipeClosesIt)
{
    // The finger covers only 100 of the 160 pt; the speed at release takes the row the rest of the
    // way.
    swipe(0, 300, -100, 0.1, true);  // a quick flick to the left
    EXPECT_EQ(offset(0), kButtonWidth);
    // While open, the content takes no touches and the cell's own tap recognizer is on, which is
    // how a tap can close the row.
    EXPECT_FALSE(cell(0)->contentView()->isUserInteractionEnabled());
    EXPECT_TRUE(cell(0)->tapGestureRecognizer()->isEnabled());

    // 160 - 95 leaves 65 pt, less than half of 160, and without speed the row falls shut.
    swipe(0, 150, 95, 0.5, false);  // dragged back to 65 pt open and let go still
    EXPECT_EQ(offset(0), 0);
    EXPECT_FALSE(cell(0)->utilityContainerView());
    EXPECT_TRUE(rows->selected.empty());
}

TEST_F(SwipeableCellTest, StartingASwipeOnAnotherRowClosesTheOpenOneAnimated)
{
    swipe(0, 300, -100, 0.1, true);
    ASSERT_EQ(offset(0), kButtonWidth);

    // The finger is driven by hand because swipe() lifts it and pumps a full second, after which
    // the closing row could no longer be caught on its way.
    const double y = table->rectForRow({0, 1}).midY();
    const int finger = input->touchDown({300, y});
    for (int i = 1; i <= 3; ++i) {
        input->wait(InputSimulator::kStep);
        input->touchMove(finger, {300.0 - 10 * i, y});
    }
    EXPECT_GT(offset(1), 0);
    input->wait(0.1);
    // An offset strictly between the ends shows a slide under way; a row closed at once would
    // already be at 0.
    EXPECT_GT(offset(0), 0);  // still closing
    EXPECT_LT(offset(0), kButtonWidth);
    input->touchUp(finger);
    pump(1);
    EXPECT_EQ(offset(0), 0);
}

TEST_F(SwipeableCellTest, ATapOnAnOpenRowClosesItWithoutSelectingIt)
{
    swipe(1, 300, -100, 0.1, true);
    ASSERT_EQ(offset(1), kButtonWidth);
    // x 60 is on the content, since the button's container begins at 160.
    input->tap({60, table->rectForRow({0, 1}).midY()});
    pump(1);
    EXPECT_EQ(offset(1), 0);
    EXPECT_TRUE(rows->selected.empty());

    // Closed, the same tap selects the row.
    input->tap({60, table->rectForRow({0, 1}).midY()});
    pump(0.1);
    EXPECT_EQ(rows->selected, (std::vector<ui::IndexPath>{{0, 1}}));
}

TEST_F(SwipeableCellTest, OnlyTheRowSwipedLastComesBackOpenAfterScrollingAway)
{
    // 40 rows of 44 pt make 1760 pt, enough to scroll to 1200 and take row 1 out of view.
    rows->rows = 40;
    table->reloadData();
    pump(0.01);
    swipe(1, 300, -100, 0.1, true);
    ASSERT_EQ(offset(1), kButtonWidth);

    table->setContentOffset({0, 1200});
    pump(0.01);
    ASSERT_FALSE(cell(1));
    // The first visible row, 27, starts at 1188 and is partly cut off at offset 1200, so the one
    // after it is used.
    const int64_t far = table->indexPathsForVisibleRows().front().row + 1;
    for (auto& v : table->visibleCells())  // the reused cells come back closed
        EXPECT_EQ(std::dynamic_pointer_cast<OVSwipeableTableViewCell>(v)->scrollView()->contentOffset().x, 0);
    // Opening this row replaces the single remembered one, though row 1 has no cell at the moment.
    swipe(far, 300, -100, 0.1, true);
    ASSERT_EQ(offset(far), kButtonWidth);

    table->setContentOffset({0, 0});
    pump(0.01);
    ASSERT_TRUE(cell(1));
    EXPECT_EQ(offset(1), 0);  // forgotten when the other row was swiped
    EXPECT_EQ(cell(1)->contentView()->frame().origin.x, 0);

    table->setContentOffset({0, 1200});
    pump(0.01);
    ASSERT_TRUE(cell(far));
    EXPECT_EQ(offset(far), kButtonWidth);
    // The content is back in place too, at 85 - 160, without a new gesture.
    EXPECT_EQ(cell(far)->contentView()->frame().origin.x, -75);
    EXPECT_EQ(offset(far + 1), 0);
}

TEST_F(SwipeableCellTest, AnOpenRowStaysFullyOpenAtANewWidthAndEditingClosesItAtOnce)
{
    auto c = cell(0);
    reveal(c, kButtonWidth);
    // The open offset is the button's width and so stays 160, while the container moves with the
    // right edge, to 480 - 160 = 320.
    table->setFrame({0, 0, 480, 320});
    pump(0.01);
    c->layoutIfNeeded();
    EXPECT_EQ(c->bounds().size.width, 480);
    EXPECT_EQ(offset(0), kButtonWidth);
    EXPECT_EQ(c->utilityContainerView()->frame(), (gfx::Rect{480 - kButtonWidth, 0, kButtonWidth, c->utilityContainerView()->frame().size.height}));

    table->setEditing(true, true);
    // Read before any pump: the row is closed at once although the table's change to editing is
    // animated. The container is checked only after a turn.
    EXPECT_EQ(offset(0), 0);
    pump(0.01);
    EXPECT_FALSE(c->utilityContainerView());
    EXPECT_TRUE(c->contentView()->isUserInteractionEnabled());
}

TEST_F(SwipeableCellTest, ATapOnARevealedButtonRunsItsBlock)
{
    rows->buttons = true;
    // The flag is read while cells are built, so the rows must be made again to get the button.
    table->reloadData();
    pump(0.01);
    swipe(2, 300, -100, 0.1, true);
    ASSERT_EQ(offset(2), kButtonWidth);
    // x 250 is within the button, which takes up 160 to 320 on an open row. Its block notes the
    // row and then closes it through hideUtilityViews().
    input->tap({250, table->rectForRow({0, 2}).midY()});
    pump(1);
    EXPECT_EQ(rows->pressed, (std::vector<std::string>{"item-2"}));
    EXPECT_EQ(offset(2), 0);
    EXPECT_TRUE(rows->selected.empty());
}

TEST_F(SwipeableCellTest, UtilityButtonsRunTheirBlockWithTheCellAndSizeThemselves)
{
    auto c = std::make_shared<OVSwipeableTableViewCell>();
    std::shared_ptr<OVSwipeableTableViewCell> got;
    auto button = c->addUtilityButtonWithTitle("Retry", [&](auto& cell, auto&) { got = cell; });
    EXPECT_EQ(c->utilityViews(), (std::vector<std::shared_ptr<ui::View>>{button}));
    button->sendActionsForControlEvents(ui::Control::TouchUpInside);
    EXPECT_EQ(got, c);

    // The qualified call goes past the button's own override and gives the platform's width to
    // compare with.
    const double platform = button->ui::Button::intrinsicContentSize().width;
    button->setExtraWidth(10);
    EXPECT_EQ(button->intrinsicContentSize().width, platform + 10);
    // A set width replaces the platform's, and the extra 10 still comes on top: 70 + 10 = 80.
    button->setWidth(70);
    EXPECT_EQ(button->intrinsicContentSize().width, 80);

    // A view added without a width is asked for its own.
    struct Sized : ui::View {
        gfx::Size intrinsicContentSize() const override { return {55, 30}; }
    };
    c->addUtilityView(std::make_shared<Sized>());
    // The width given wins over the view's own 55, so the sum is 80 + 55 + 20 = 155.
    c->addUtilityView(std::make_shared<Sized>(), 20);
    EXPECT_EQ(c->utilityWidth(), 80 + 55 + 20);
}

TEST_F(SwipeableCellTest, TheScrollViewsDelegateReachesNothingOnceTheCellIsGone)
{
    auto c = std::make_shared<OVSwipeableTableViewCell>();
    c->layoutIfNeeded();  // the cell has a shared owner now: the delegate holds it weakly
    auto scroll = c->scrollView();
    auto delegate = scroll->delegate();
    ASSERT_TRUE(delegate);
    // Gives up the test's only owning reference to the cell; the two pointers taken above keep
    // just the scroll view and its delegate alive.
    c.reset();
    // The scroll view and its delegate outlive the cell here; late calls reach no cell (with the
    // plain reference they had, each was a use of freed memory, which sanitizer builds report).
    gfx::Point target{0, 0};
    delegate->scrollViewDidScroll(*scroll);
    delegate->scrollViewWillEndDragging(*scroll, {1, 0}, target);
    delegate->scrollViewDidEndDecelerating(*scroll);
    EXPECT_EQ(target, (gfx::Point{0, 0}));
}

TEST_F(SwipeableCellTest, OutsideATableTheStateIsNotKept)
{
    // Has to exist before the calls below, whose message it collects.
    testing_support::ConsoleCapture console;
    auto c = std::make_shared<OVSwipeableTableViewCell>();
    EXPECT_FALSE(c->getSwipeStateFromTableView());
    EXPECT_FALSE(c->getRevealedCellFromTableView());
    EXPECT_TRUE(console.contains("UISwipableTableViewCell Can't get swipe state while not in hierarchy"));
}

TEST_F(SwipeableCellTest, AnUpwardDragOverTheRowsScrollsTheTableAndOpensNoRow)
{
    rows->rows = 40;
    table->reloadData();
    pump(0.01);
    // Straight up by 200 pt across the cells' own scroll views, which must leave a vertical drag
    // to the table.
    input->drag({{160, 300}, {160, 200}, {160, 100}}, 0.3);
    pump(1);
    EXPECT_GT(table->contentOffset().y, 150);
    for (auto& v : table->visibleCells())
        EXPECT_EQ(std::dynamic_pointer_cast<OVSwipeableTableViewCell>(v)->scrollView()->contentOffset().x, 0);
}

TEST_F(SwipeableCellTest, AViewBesideTheContentMovesWithItAndDoesNotDriftOnLaterLayouts)
{
    auto c = cell(0);
    // Sits in the cell itself, not in its content view, so there is no free space and everything
    // moves by the full offset: 250 - 160 = 90.
    auto extra = std::make_shared<ui::Label>(gfx::Rect{250, 0, 30, 20});
    c->addSubview(extra);
    c->setNeedsLayout();
    c->layoutIfNeeded();
    c->scrollView()->setContentOffset({kButtonWidth, 0});
    EXPECT_EQ(extra->frame().origin.x, 250 - kButtonWidth);
    // Each further layout has to start from the resting position of 250. Shifting the current
    // frame again would put the label at 90 - 160 = -70.
    for (int i = 0; i < 2; ++i) {
        c->setNeedsLayout();
        c->layoutIfNeeded();
        EXPECT_EQ(extra->frame().origin.x, 250 - kButtonWidth);
        EXPECT_EQ(c->contentView()->frame().origin.x, -kButtonWidth);
    }
    c->scrollView()->setContentOffset({0, 0});
    EXPECT_EQ(extra->frame().origin.x, 250);
}
