// The flow layout's line filling, and touches on a collection view.

#include "Platform/UI/CollectionView.h"
#include "Platform/UI/Window.h"
#include "Tests/Platform/UI/UiTestFixture.h"
#include "Tests/Support/InputSimulator.h"

using namespace ui;

namespace {

struct Grid : CollectionViewDataSource, CollectionViewDelegate {
    std::vector<int64_t> counts{7};
    std::map<IndexPath, gfx::Size> sizes;
    std::set<IndexPath> unselectable;
    std::vector<std::string> log;
    int64_t numberOfSections(CollectionView&) override { return int64_t(counts.size()); }
    int64_t numberOfItems(CollectionView&, int64_t s) override { return counts[size_t(s)]; }
    std::shared_ptr<CollectionCell> cellForItem(CollectionView& v, const IndexPath& ip) override
    {
        return v.dequeueReusableCell("item", ip);
    }
    std::optional<gfx::Size> sizeForItem(CollectionView&, FlowLayout&, const IndexPath& ip) override
    {
        auto it = sizes.find(ip);
        if (it == sizes.end()) return gfx::Size{90, 50};
        return it->second;
    }
    std::optional<gfx::EdgeInsets> insetForSection(CollectionView&, FlowLayout&, int64_t) override
    {
        return gfx::EdgeInsets{10, 10, 10, 10};
    }
    bool shouldSelectItem(CollectionView&, const IndexPath& ip) override { return !unselectable.count(ip); }
    void didSelectItem(CollectionView&, const IndexPath& ip) override { log.push_back("select " + ip.description()); }
};

class GridView : public CollectionView {
public:
    using CollectionView::CollectionView;
    int endedHere = 0;
    void touchesEnded(const TouchSet& touches, const Event& event) override
    {
        ++endedHere;
        CollectionView::touchesEnded(touches, event);
    }
};

class CollectionTest : public ui_test::UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        window = std::make_shared<Window>(gfx::Rect{{0, 0}, {320, 480}});
        window->setHidden(false);
        view = std::make_shared<GridView>(gfx::Rect{{0, 0}, {320, 480}});
        view->registerCellClass<CollectionCell>("item");
        grid = std::make_shared<Grid>();
        view->setDataSource(grid);
        view->setDelegate(grid);
        window->addSubview(view);
        view->layoutIfNeeded();
    }
    gfx::Rect frameOf(IndexPath ip) { return view->layoutAttributesForItem(ip).value().frame; }

    std::shared_ptr<Window> window;
    std::shared_ptr<GridView> view;
    std::shared_ptr<Grid> grid;
};

}  // namespace

TEST_F(CollectionTest, FullLinesSpreadTheirLeftoverAndTheLastLineKeepsMinimumSpacing)
{
    grid->sizes[{0, 4}] = {90, 30};
    view->reloadData();
    view->layoutIfNeeded();
    // 300 pt between the insets hold three 90-pt items (290 with two 10-pt gaps); full lines share
    // the 30 pt left over as two 15-pt gaps, so their items start at 10, 115 and 220.
    struct Case {
        IndexPath ip;
        gfx::Rect frame;
    };
    for (auto c : {Case{{0, 0}, {{10, 10}, {90, 50}}}, Case{{0, 1}, {{115, 10}, {90, 50}}},
                   Case{{0, 2}, {{220, 10}, {90, 50}}}, Case{{0, 3}, {{10, 70}, {90, 50}}},
                   Case{{0, 4}, {{115, 80}, {90, 30}}},  // centred in its 50-pt line
                   Case{{0, 6}, {{10, 130}, {90, 50}}}})
        EXPECT_EQ(frameOf(c.ip), c.frame) << c.ip.description();
    EXPECT_EQ(view->contentSize(), (gfx::Size{320, 190}));

    // A partial last line of two stays at the minimum spacing.
    grid->counts = {5};
    grid->sizes.clear();
    view->reloadData();
    EXPECT_EQ(frameOf({0, 4}), (gfx::Rect{{110, 70}, {90, 50}}));

    // A narrower view lays out again: two items a line, the leftover (230 - 180) between them.
    view->setFrame({{0, 0}, {250, 480}});
    EXPECT_EQ(frameOf({0, 1}), (gfx::Rect{{150, 10}, {90, 50}}));
    EXPECT_EQ(frameOf({0, 2}), (gfx::Rect{{10, 70}, {90, 50}}));
}

TEST_F(CollectionTest, TapsSelectCellsAndATouchOnNoCellReachesTheView)
{
    testing_support::InputSimulator input(window);
    EXPECT_EQ(view->visibleCells().size(), 7u);
    input.tap({150, 30});
    EXPECT_EQ(grid->log, (std::vector<std::string>{"select {0, 1}"}));
    EXPECT_TRUE(view->cellForItem({0, 1})->isSelected());

    grid->unselectable.insert({0, 2});
    input.tap({250, 30});
    EXPECT_EQ(view->indexPathsForSelectedItems(), (std::vector<IndexPath>{{0, 1}}));

    int before = view->endedHere;
    input.tap({150, 400});  // below the last line
    EXPECT_EQ(view->endedHere, before + 1);
    EXPECT_EQ(grid->log.size(), 1u);
}

TEST_F(CollectionTest, ScrollToAnItemCentresItAndCellsOutOfViewAreNone)
{
    grid->counts = {60};  // 20 lines of 50 pt with 10-pt line spacing
    view->reloadData();
    view->layoutIfNeeded();
    EXPECT_FALSE(view->cellForItem({0, 45}));
    view->scrollToItem({0, 45}, CollectionView::ScrollPositionCenteredVertically, false);
    view->layoutIfNeeded();
    // Line 15 runs from 10 + 15 * 60 = 910 to 960; its middle, 935, sits at the centre.
    EXPECT_EQ(view->contentOffset().y, 935 - 240);
    EXPECT_TRUE(view->cellForItem({0, 45}));
    EXPECT_FALSE(view->cellForItem({0, 0}));
}
