/*
 * Joins a data source that counts items and supplies cells, a delegate that is asked and told
 * about touches and may give metrics, and a layout that decides frames. The view caches the
 * counts, hands them to the layout and asks for a cell when an item comes into view. It does not
 * watch the data: after a change the owner must call one of the reload methods. Data source and
 * delegate are held weakly, so their owner has to keep them alive.
 */
#pragma once
// A scrolling grid of sections and items placed by a layout (a flow layout by default). Only
// items in view have cells, pooled by reuse identifier. A touch highlights the cell under it and
// selects it on lift; a touch that ends on no cell goes to the view's own touches-ended (and up
// the responder chain). Main-thread only.

#include "Platform/UI/CellListProtocols.h"
#include "Platform/UI/CellListView.h"
#include "Platform/UI/CollectionCell.h"
#include "Platform/UI/CollectionViewLayout.h"
#include "Platform/UI/IndexPath.h"
#include "Platform/UI/ReusePool.h"
#include "Platform/UI/ScrollView.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace ui {

// Needed ahead of its definition, since the protocol templates below take it as a type argument.
class CollectionView;

class CollectionViewDataSource : public CellListDataSource<CollectionView> {
public:
    // Asked once per section at each reading of the counts; a negative answer is taken as 0.
    virtual int64_t numberOfItems(CollectionView& view, int64_t section) = 0;
    // Asked during layout passes. The view sets the frame and selected state afterwards, so the
    // cell needs only its content.
    virtual std::shared_ptr<CollectionCell> cellForItem(CollectionView& view, const IndexPath& indexPath) = 0;
};

// Every method is optional; the flow layout's metrics answered with nullopt fall back to the
// layout's own.
class CollectionViewDelegate : public CellListDelegate<CollectionView, CollectionCell> {
public:
    // Answering false only keeps the highlight off; the item can still be selected on lift.
    virtual bool shouldHighlightItem(CollectionView& view, const IndexPath& indexPath)
    {
        (void)view, (void)indexPath;
        return true;
    }
    virtual void didHighlightItem(CollectionView& view, const IndexPath& indexPath) { (void)view, (void)indexPath; }
    virtual void didUnhighlightItem(CollectionView& view, const IndexPath& indexPath) { (void)view, (void)indexPath; }
    // Asked on lift, but not when the tap is going to deselect the item in multiple mode.
    virtual bool shouldSelectItem(CollectionView& view, const IndexPath& indexPath)
    {
        (void)view, (void)indexPath;
        return true;
    }
    // In single mode this is sent again when the selected item is tapped once more.
    virtual void didSelectItem(CollectionView& view, const IndexPath& indexPath) { (void)view, (void)indexPath; }
    virtual void didDeselectItem(CollectionView& view, const IndexPath& indexPath) { (void)view, (void)indexPath; }

    // Flow layout metrics.
    virtual std::optional<gfx::Size> sizeForItem(CollectionView& view, FlowLayout& layout, const IndexPath& indexPath)
    {
        (void)view, (void)layout, (void)indexPath;
        // The flow layout asks for each item at every preparation, not just for those in view, so
        // the answer should be cheap.
        return std::nullopt;
    }
    // Left and right insets narrow the lines: a view 320 wide with 10 on both sides leaves 300.
    // Top and bottom count even for an empty section.
    virtual std::optional<gfx::EdgeInsets> insetForSection(CollectionView& view, FlowLayout& layout, int64_t section)
    {
        (void)view, (void)layout, (void)section;
        return std::nullopt;
    }
    // Applied between two lines of a section, not before the first or after the last.
    virtual std::optional<double> minimumLineSpacingForSection(CollectionView& view, FlowLayout& layout, int64_t section)
    {
        (void)view, (void)layout, (void)section;
        return std::nullopt;
    }
    // A lower limit: lines that are full spread their items further apart.
    virtual std::optional<double> minimumInteritemSpacingForSection(CollectionView& view, FlowLayout& layout,
                                                                     int64_t section)
    {
        (void)view, (void)layout, (void)section;
        return std::nullopt;
    }
};

class CollectionView : public CellListView {
public:
    // Separate bits, tested in the order top, centred, bottom, so the first one set wins. With
    // none set, scrollToItem scrolls the item's frame into view, while selectItem does not scroll
    // at all.
    enum ScrollPosition : unsigned {
        ScrollPositionNone = 0,
        ScrollPositionTop = 1,
        ScrollPositionCenteredVertically = 2,
        ScrollPositionBottom = 4,
    };
    using CellFactory = ReusePool<CollectionCell>::Factory;

    // A flow layout when none is given.
    explicit CollectionView(const gfx::Rect& frame = {}, std::shared_ptr<CollectionViewLayout> layout = nullptr);
    ~CollectionView() override;
    const char* className() const override { return "CollectionView"; }

    // The returned pointer keeps the source alive for the length of a call; it is null once the
    // owner has let go.
    std::shared_ptr<CollectionViewDataSource> dataSource() const { return dataSource_.lock(); }
    void setDataSource(std::weak_ptr<CollectionViewDataSource> dataSource);
    std::shared_ptr<CollectionViewDelegate> collectionDelegate() const { return collectionDelegate_.lock(); }
    // Also the scroll view's delegate.
    void setDelegate(std::weak_ptr<CollectionViewDelegate> delegate);

    const std::shared_ptr<CollectionViewLayout>& collectionViewLayout() const { return layout_; }
    void setCollectionViewLayout(std::shared_ptr<CollectionViewLayout> layout, bool animated = false);

    // --- reuse -------------------------------------------------------------------------------------------
    void registerCell(const std::string& reuseIdentifier, CellFactory factory);
    // Cell must derive from CollectionCell and be constructible without arguments. make_shared
    // gives it the shared owner it needs before it can attach its subviews.
    template <class Cell>
    void registerCellClass(const std::string& reuseIdentifier)
    {
        registerCell(reuseIdentifier, [](const std::string&) { return std::make_shared<Cell>(); });
    }
    // A free cell of the identifier or a fresh registered one; nullptr (logged) when the identifier
    // is not registered.
    virtual std::shared_ptr<CollectionCell> dequeueReusableCell(const std::string& reuseIdentifier,
                                                                const IndexPath& indexPath);

    // --- data -------------------------------------------------------------------------------------------------
    virtual void reloadData();
    // Reads all counts again and drops the selection within the named sections only.
    void reloadSections(const std::set<int64_t>& sections);
    // For changed content with unchanged counts, as the counts are not read again.
    void reloadItems(const std::vector<IndexPath>& indexPaths);
    // The count last read, so 0 before the first load.
    int64_t numberOfSections() const { return static_cast<int64_t>(counts_.size()); }
    int64_t numberOfItemsInSection(int64_t section) const;

    // --- items ----------------------------------------------------------------------------------------------
    std::optional<LayoutAttributes> layoutAttributesForItem(const IndexPath& indexPath);
    std::vector<IndexPath> indexPathsForVisibleItems() const;
    std::vector<std::shared_ptr<CollectionCell>> visibleCells() const;
    std::shared_ptr<CollectionCell> cellForItem(const IndexPath& indexPath) const;  // nullptr when not visible
    std::optional<IndexPath> indexPathForCell(const CollectionCell* cell) const;
    // Not const, because it may first load the counts and prepare the layout.
    std::optional<IndexPath> indexPathForItemAtPoint(gfx::Point p);
    void scrollToItem(const IndexPath& indexPath, unsigned position, bool animated);

    // --- selection ---------------------------------------------------------------------------------------------
    // Without delegate calls.
    void selectItem(const std::optional<IndexPath>& indexPath, bool animated, unsigned position);
    void deselectItem(const IndexPath& indexPath, bool animated);
    // In index path order, not the order of selection, and including items scrolled out of view.
    std::vector<IndexPath> indexPathsForSelectedItems() const { return {selected_.begin(), selected_.end()}; }

    // --- view ----------------------------------------------------------------------------------------------------
    void layoutSubviews() override;
    void setBounds(const gfx::Rect& bounds) override;
    void touchesBegan(const TouchSet& touches, const Event& event) override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    void touchesCancelled(const TouchSet& touches, const Event& event) override;

private:
    void loadIfNeeded();
    void readCounts();
    void prepareLayout();
    void layoutCells();
    std::shared_ptr<CollectionCell> makeCell(const IndexPath& ip);
    void enqueueCell(const std::shared_ptr<CollectionCell>& cell);
    void setHighlightedItem(const std::optional<IndexPath>& ip);

    std::weak_ptr<CollectionViewDataSource> dataSource_;
    std::weak_ptr<CollectionViewDelegate> collectionDelegate_;
    std::shared_ptr<CollectionViewLayout> layout_;
    ReusePool<CollectionCell> pool_;
    // One entry per section, none below 0.
    std::vector<int64_t> counts_;
    bool loaded_ = false;
    // Holds the cells in use; a cell that leaves it goes back to pool_.
    std::map<IndexPath, std::shared_ptr<CollectionCell>> visible_;
};

}  // namespace ui
