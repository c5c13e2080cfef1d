// The grid base: the place kept across width changes (top rest, end, the centred item and its
// ties), the client and extra insets with the minimal scrollable amount, scrolling a cell into
// view, the background tap through real touches, and the item tile's itemChanged through the
// grid's own reuse.
//
// The grids here have 100 x 100 tiles 10 pt apart. A full line spreads its leftover width evenly
// between its tiles, so at 330 pt three tiles sit at x 0, 115 and 230 (centres 50, 165, 280) and
// at 220 pt two sit at x 0 and 120 (centres 50, 170); row r spans y 110 r ... 110 r + 100.

#include "Source/widgets/OVCollectionView.h"
#include "Source/widgets/OVItemCollectionViewCell.h"

#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/UI/CollectionViewLayout.h"
#include "Platform/UI/Renderer.h"
#include "Platform/UI/Window.h"
#include "Source/ui-framework/OVTableViewRefresh.h"
#include "Source/media/Orvane_OVItem.h"
#include "Tests/Support/InputSimulator.h"
#include "Tests/Support/PixelProbe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

using testing_support::pixelAt;
using testing_support::pixelNear;
using testing_support::pixelOf;

namespace {

// A colour of its own for every tile, so that pictures show which tile sits where.
gfx::Color tileColor(int64_t index)
{
    const double h = std::fmod(static_cast<double>(index) * 0.137, 1.0) * 6;
    const double f = h - std::floor(h);
    const double v = 0.9, p = 0.2, q = 0.2 + 0.7 * (1 - f), t = 0.2 + 0.7 * f;
    switch (static_cast<int>(h)) {
    case 0: return {v, t, p};
    case 1: return {q, v, p};
    case 2: return {p, v, t};
    case 3: return {p, q, v};
    case 4: return {t, p, v};
    default: return {v, p, q};
    }
}

class Tile : public OVItemCollectionViewCell {
public:
    using OVItemCollectionViewCell::OVItemCollectionViewCell;
    // Every item the tile was told of, in order (nullptr: none).
    std::vector<Orvane_OVItem*> changes;
    void itemChanged() override { changes.push_back(item().get()); }
};

class Grid : public ui::CollectionViewDataSource, public OVCollectionViewDelegate {
public:
    explicit Grid(int64_t count)
    {
        for (int64_t i = 0; i < count; ++i) items.push_back(std::make_shared<Orvane_OVItem>());
    }
    int64_t numberOfItems(ui::CollectionView&, int64_t) override { return static_cast<int64_t>(items.size()); }
    std::shared_ptr<ui::CollectionCell> cellForItem(ui::CollectionView& view, const ui::IndexPath& ip) override
    {
        auto cell = std::dynamic_pointer_cast<Tile>(view.dequeueReusableCell("Tile", ip));
        cell->setBackgroundColor(tileColor(ip.item()));
        cell->setItem(items[static_cast<size_t>(ip.item())]);
        return cell;
    }
    void didSelectItem(ui::CollectionView&, const ui::IndexPath& ip) override
    {
        events.push_back("select " + std::to_string(ip.item()));
    }
    void ovCollectionViewBackgroundTapped(OVCollectionView&) override { events.push_back("background"); }
    void ovCollectionViewRequestedReload(OVCollectionView&) override { events.push_back("reload"); }

    std::vector<std::shared_ptr<Orvane_OVItem>> items;
    std::vector<std::string> events;
};

// A host that notes the touches the grid passes up.
class Host : public ui::View {
public:
    Host(const gfx::Rect& frame, std::vector<std::string>* events) : ui::View(frame), events_(events) {}
    void touchesEnded(const ui::TouchSet&, const ui::Event&) override { events_->push_back("host touchesEnded"); }

private:
    std::vector<std::string>* events_;
};

class CollectionViewTest : public ::testing::Test {
protected:
    void SetUp() override { clock_ = &fnd::Clock::installManual(); }
    void pump(double seconds = 0)
    {
        clock_->advance(seconds);
        fnd::RunLoop::main().runPending();
    }
    // A grid of `count` tiles, laid out.
    std::shared_ptr<OVCollectionView> makeGrid(int64_t count, double width = 330, double height = 400)
    {
        grid = std::make_shared<Grid>(count);
        auto layout = std::make_shared<ui::FlowLayout>();
        layout->setItemSize({100, 100});
        auto view = std::make_shared<OVCollectionView>(gfx::Rect{0, 0, width, height}, layout);
        view->registerCellClass<Tile>("Tile");
        view->setDataSource(grid);
        view->setDelegate(grid);
        view->layoutIfNeeded();
        return view;
    }
    static double y(const OVCollectionView& v) { return v.contentOffset().y; }

    fnd::ManualClock* clock_ = nullptr;
    std::shared_ptr<Grid> grid;
};

}  // namespace

TEST_F(CollectionViewTest, AWidthChangeKeepsTheTopRestTheEndOrTheCentredItem)
{
    // 60 tiles: 20 rows (2190 pt) at 330 pt, 30 rows (3290 pt) at 220 pt; 400 pt high.
    struct Case {
        const char* name;
        double amount;
        gfx::EdgeInsets inset;
        double offset, expected;
    } cases[] = {
        // Row 10 (centre 1150) is nearest the centre 1000 + 200; of its three tiles the middle
        // one, 31, is nearest horizontally. At 220 pt it is in row 15 (centre 1700), centred.
        {"centred item", 44, {}, 1000, 1700 - 200},
        // The centre of the area inside the insets: 1000 + 20 + (400 - 50) / 2 = 1195 is row 10
        // (centre 1150, 45 away; row 11 is 65 away): tile 31 again, centred in the whole bounds.
        {"centred inside the insets", 44, {20, 0, 30, 0}, 1000, 1700 - 200},
        {"top rest", 44, {}, 44, 44},
        {"top rest below an inset", 44, {20, 0, 30, 0}, 24, 24},
        {"pulled above the top rest", 44, {}, -30, -30},
        {"at the end", 44, {}, 2190 - 400, 3290 - 400},
        {"at the end with a bottom inset", 44, {20, 0, 30, 0}, 2190 - 400 + 30, 3290 - 400 + 30},
        // Without a minimal scrollable amount the frame is simply applied.
        {"no amount: nothing kept", 0, {}, 1000, 1000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto view = makeGrid(60);
        view->setMinimalScrollableAmount(c.amount);
        view->setContentInset(c.inset);
        view->layoutIfNeeded();
        view->setContentOffset({0, c.offset});
        view->layoutIfNeeded();
        view->setFrame({0, 0, 220, 400});
        view->layoutIfNeeded();
        EXPECT_EQ(y(*view), c.expected);
        EXPECT_EQ(view->contentSize().height, 3290);
        // The bounds way of changing the width keeps the place the same way, back to 330 pt.
        if (std::string(c.name) == "centred item") {
            // At 220 pt tiles 30 and 31 tie (60 pt either side of 110): 30, the first, stays
            // centred, in row 10 at 330 pt.
            view->setBounds({view->bounds().origin, {330, 400}});
            EXPECT_EQ(y(*view), 1150 - 200);
        }
    }
}

TEST_F(CollectionViewTest, TheItemClosestToTheCentreBreaksTiesHorizontallyThenByOrder)
{
    struct Case {
        const char* name;
        double width, offset;
        int64_t expected;
    } cases[] = {
        // Centre (165, 1200): row 10's tiles all lie 50 away vertically; 31 lies on the centre line.
        {"same row, nearest horizontally", 330, 1000, 31},
        // Centre (110, 1200): row 10 of two tiles (20, 21), each 60 away horizontally: the first.
        {"full tie in a row", 220, 1000, 20},
        // Centre (165, 1205): rows 10 and 11 both 55 away; tiles 31 and 34 both on the centre
        // line: the first met.
        {"full tie across rows", 330, 1005, 31},
        // Centre (110, 1205): the four tiles 20, 21, 22, 23 all tie: the first.
        {"four-way tie", 220, 1005, 20},
        // Centre (165, 1210): row 11 (centre 1260) is 50 away, row 10 is 60 away.
        {"the nearer row wins over the nearer column", 330, 1010, 34},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto view = makeGrid(60, c.width);
        view->setContentOffset({0, c.offset});
        view->layoutIfNeeded();
        auto ip = view->ovIndexPathClosestToCenter();
        ASSERT_TRUE(ip);
        EXPECT_EQ(ip->item(), c.expected);
    }
    auto empty = makeGrid(0);
    EXPECT_FALSE(empty->ovIndexPathClosestToCenter());
}

TEST_F(CollectionViewTest, TheExtraInsetKeepsTheOffsetAndShortContentScrollsByTheAmountPlusIt)
{
    auto view = makeGrid(2);  // one row, 100 pt
    EXPECT_EQ(view->contentSize().height, 100);
    view->setContentInset({20, 0, 30, 0});
    view->setMinimalScrollableAmount(44);
    // Raised to 400 + 44 - 20 - 30 so that it scrolls by exactly the amount.
    EXPECT_EQ(view->contentSize(), (gfx::Size{330, 394}));
    EXPECT_FALSE(view->showsVerticalScrollIndicator());
    EXPECT_TRUE(view->showsHorizontalScrollIndicator());
    EXPECT_EQ(view->maximumContentOffset().y - view->minimumContentOffset().y, 44);
    EXPECT_EQ(view->lastContentSize(), (gfx::Size{330, 100}));

    view->setContentOffset({0, -50});  // pulled down
    view->ovSetAdditionalContentInset({60, 0, 0, 0});
    EXPECT_EQ(view->contentOffset(), (gfx::Point{0, -50}));
    EXPECT_EQ(view->contentInset(), (gfx::EdgeInsets{20, 0, 30, 0}));  // the client's alone
    EXPECT_EQ(view->ui::ScrollView::contentInset(), (gfx::EdgeInsets{80, 0, 30, 0}));
    // The height stays padded with the client inset only: the range grows by the extra inset.
    EXPECT_EQ(view->contentSize().height, 394);
    EXPECT_EQ(view->maximumContentOffset().y - view->minimumContentOffset().y, 44 + 60);

    view->ovSetAdditionalContentInset({});
    EXPECT_EQ(view->ui::ScrollView::contentInset(), (gfx::EdgeInsets{20, 0, 30, 0}));
    // Long content is not padded and shows its indicator; without an amount nothing is padded.
    view->setMinimalScrollableAmount(0);
    EXPECT_EQ(view->contentSize().height, 100);
    auto tall = makeGrid(60);
    tall->setMinimalScrollableAmount(44);
    EXPECT_EQ(tall->contentSize().height, 2190);
    EXPECT_TRUE(tall->showsVerticalScrollIndicator());
}

TEST_F(CollectionViewTest, ScrollingToACellLeavesTenPointsAndStopsAtTheRestAndTheEnd)
{
    auto view = makeGrid(60);
    view->setMinimalScrollableAmount(44);
    view->setContentInset({20, 0, 30, 0});
    struct Case {
        const char* name;
        double offset;
        int64_t item;
        double expected;
    } cases[] = {
        // Visible height 350 from y + 20. Tile 30 (row 10, 1100 ... 1200) fully in view.
        {"in view with room", 1000, 30, 1000},
        // Above: its top 10 pt below the visible top: 1100 - 20 - 10.
        {"above", 1300, 30, 1070},
        // Below: its bottom 10 pt above the visible bottom: 1200 + 10 - 20 - 350.
        {"below", 500, 30, 840},
        // Row 0 above: never above the rest position 44 - 20.
        {"first row", 600, 0, 24},
        // The last row: never past the end 2190 - 400 + 30.
        {"last row", 100, 59, 1820},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        view->setContentOffset({0, c.offset});
        view->layoutIfNeeded();
        view->setContentOffset({0, c.offset});
        auto frame = view->layoutAttributesForItem({0, c.item})->frame;
        auto cell = std::make_shared<ui::View>(frame);
        view->scrollToCell(*cell, false);
        EXPECT_EQ(y(*view), c.expected);
    }
}

TEST_F(CollectionViewTest, OnlyATouchEndingOffTheTilesIsABackgroundTapAndItComesFirst)
{
    auto view = makeGrid(4);  // a full row of three, then tile 3 alone at the left
    auto host = std::make_shared<Host>(gfx::Rect{0, 0, 330, 400}, &grid->events);
    host->addSubview(view);
    testing_support::InputSimulator input(host);
    struct Case {
        const char* name;
        gfx::Point at;
        std::vector<std::string> events;
    } cases[] = {
        {"on a tile", {160, 50}, {"select 1"}},
        {"on the last tile", {50, 160}, {"select 3"}},
        {"between tiles", {107, 50}, {"background", "host touchesEnded"}},
        {"after the last tile", {250, 160}, {"background", "host touchesEnded"}},
        {"below everything", {160, 350}, {"background", "host touchesEnded"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        grid->events.clear();
        input.tap(c.at);
        pump(0.5);
        EXPECT_EQ(grid->events, c.events);
    }
}

TEST_F(CollectionViewTest, ATileHearsOfEachNewItemOnceAndOfNoneWhenReused)
{
    auto item = std::make_shared<Orvane_OVItem>(), other = std::make_shared<Orvane_OVItem>();
    auto tile = std::make_shared<Tile>();
    tile->setItem(nullptr);  // none to none: nothing
    tile->setItem(item);
    tile->setItem(item);
    tile->setItem(other);
    EXPECT_EQ(tile->changes, (std::vector<Orvane_OVItem*>{item.get(), other.get()}));
    EXPECT_EQ(tile->item(), other);
    // Held weakly: a gone item reads as none, and reuse still clears the tile's picture of it.
    Orvane_OVItem* gone = other.get();
    other.reset();
    EXPECT_FALSE(tile->item());
    tile->prepareForReuse();
    EXPECT_EQ(tile->changes, (std::vector<Orvane_OVItem*>{item.get(), gone, nullptr}));
    tile->prepareForReuse();
    EXPECT_EQ(tile->changes.size(), 3u);

    // Through the grid's own reuse: a tile that scrolls away and comes back for another item
    // hears of none and then of the new item, once each.
    auto view = makeGrid(60);
    view->layoutIfNeeded();
    auto first = std::dynamic_pointer_cast<Tile>(view->cellForItem({0, 0}));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->changes, (std::vector<Orvane_OVItem*>{grid->items[0].get()}));
    view->setContentOffset({0, 1500});
    view->layoutIfNeeded();
    auto ips = view->indexPathsForVisibleItems();
    std::shared_ptr<Tile> reused;
    int64_t shown = -1;
    for (auto& ip : ips)
        if (view->cellForItem(ip) == first) reused = first, shown = ip.item();
    ASSERT_TRUE(reused) << "the first tile was not reused";
    EXPECT_EQ(first->changes,
              (std::vector<Orvane_OVItem*>{grid->items[0].get(), nullptr, grid->items[static_cast<size_t>(shown)].get()}));
}

TEST_F(CollectionViewTest, ADragPastTheMarkAsksTheDelegateToReloadAndTheNextReloadEndsIt)
{
    auto view = makeGrid(60);
    auto window = std::make_shared<ui::Window>(gfx::Rect{0, 0, 330, 400});
    window->setHidden(false);
    window->addSubview(view);
    view->setContentInset({20, 0, 0, 0});
    view->setContentOffset({0, -20});
    view->setRefreshView(std::make_shared<OVTableViewRefresh>(gfx::Rect{0, 0, 100, 60}, false));
    view->layoutIfNeeded();
    EXPECT_EQ(view->refreshView()->superview(), window);

    // 300 pt of finger pull the content well past the 80-pt mark.
    testing_support::InputSimulator input(window);
    int finger = input.scrollBegin(*view, {160, 100});
    input.scrollMove(finger, {0, 300}, 0.5);
    input.scrollRelease(finger, false);
    pump(0.4);
    EXPECT_EQ(grid->events, (std::vector<std::string>{"reload"}));
    // The content rests below the 60-pt header: an extra inset the client does not see.
    EXPECT_EQ(y(*view), -20 - 60);
    EXPECT_EQ(view->contentInset(), (gfx::EdgeInsets{20, 0, 0, 0}));
    EXPECT_EQ(view->ui::ScrollView::contentInset(), (gfx::EdgeInsets{80, 0, 0, 0}));
    EXPECT_TRUE(view->refreshHelper()->isReloading());

    view->reloadData();
    pump(0.35);
    EXPECT_FALSE(view->refreshHelper()->isReloading());
    EXPECT_EQ(view->ui::ScrollView::contentInset(), (gfx::EdgeInsets{20, 0, 0, 0}));
    EXPECT_EQ(y(*view), -20);

    // Started in code, the header shows over the content until the next reload.
    view->beginReloading();
    EXPECT_TRUE(view->refreshHelper()->isReloading());
    view->layoutIfNeeded();  // the platform's own pass does not end it
    EXPECT_TRUE(view->refreshHelper()->isReloading());
    view->reloadData();
    pump(0.1);
    EXPECT_FALSE(view->refreshHelper()->isReloading());
    EXPECT_EQ(grid->events.size(), 1u);
}

// The grid at 330 pt with tile 31 nearest the centre, and after the change to 220 pt with tile 31
// centred: the tile's colour sits at the centre of both pictures (kept with OV_KEEP_RENDERS).
TEST_F(CollectionViewTest, PicturesBeforeAndAfterAWidthChangeShowTheSameTileAtTheCentre)
{
    auto view = makeGrid(60);
    view->setMinimalScrollableAmount(44);
    view->setBackgroundColor(gfx::Color(0.1, 0.1, 0.1));
    view->setContentOffset({0, 1000});
    view->layoutIfNeeded();
    const char* dir = std::getenv("OV_KEEP_RENDERS");
    auto before = ui::Renderer::render(*view);
    if (dir) ui::Renderer::writePng(*view, std::string(dir) + "/collection-330.png", 2);
    EXPECT_TRUE(pixelNear(pixelAt(*before, 165, 150), pixelOf(tileColor(31))));
    EXPECT_TRUE(pixelNear(pixelAt(*before, 107, 150), pixelOf(gfx::Color(0.1, 0.1, 0.1))));  // the gap

    view->setFrame({0, 0, 220, 400});
    view->layoutIfNeeded();
    auto after = ui::Renderer::render(*view);
    if (dir) ui::Renderer::writePng(*view, std::string(dir) + "/collection-220.png", 2);
    // Tile 31 is the right one of row 15: x 120 ... 220, centred vertically.
    EXPECT_TRUE(pixelNear(pixelAt(*after, 170, 200), pixelOf(tileColor(31))));
    EXPECT_TRUE(pixelNear(pixelAt(*after, 50, 200), pixelOf(tileColor(30))));
    EXPECT_TRUE(pixelNear(pixelAt(*after, 170, 145), pixelOf(gfx::Color(0.1, 0.1, 0.1))));  // 5 pt above it
}
