/*
 * Turns the data source's counts into cells on screen and touches into a selection. Counts are
 * read and cached first, the layout computes frames from them, and a layout pass then compares the
 * frames inside the bounds with visible_, pooling cells that left and making those that are
 * missing. Selection lives in selected_ by index path, so it outlasts the cells, which take their
 * selected state from it whenever they are made. Methods that need geometry go through
 * prepareLayout, which loads and prepares only when something is out of date.
 */
#include "Platform/UI/CollectionView.h"

#include "Platform/UI/CellListSupport.h"
#include "Platform/UI/Event.h"
#include "Platform/UI/TrackedTouch.h"

#include <algorithm>

namespace ui {

CollectionView::CollectionView(const gfx::Rect& frame, std::shared_ptr<CollectionViewLayout> layout)
    : CellListView(frame), layout_(layout ? std::move(layout) : std::make_shared<FlowLayout>())
{
    layout_->collectionView_ = this;
}

CollectionView::~CollectionView()
{
    // Others may share the layout and outlive this view, so its raw back pointer must be cleared.
    // The comparison spares a layout that has since been given to another view.
    if (layout_ && layout_->collectionView_ == this) layout_->collectionView_ = nullptr;
}

void CollectionView::setDataSource(std::weak_ptr<CollectionViewDataSource> dataSource)
{
    detail::replaceDataSource(*this, dataSource_, std::move(dataSource), loaded_);
}

void CollectionView::setDelegate(std::weak_ptr<CollectionViewDelegate> delegate)
{
    detail::replaceDelegate(*this, collectionDelegate_, delegate);
    CollectionViewLayout::InvalidationContext c;
    // Metrics the layout already used came from the previous delegate, so it has to ask again.
    c.invalidateDelegateMetrics = true;
    layout_->invalidateLayoutWithContext(c);
}

void CollectionView::setCollectionViewLayout(std::shared_ptr<CollectionViewLayout> layout, bool animated)
{
    // Refusing null keeps layout_ set for the view's whole life; the other methods use it without
    // a check.
    if (!layout || layout == layout_) return;
    if (layout_->collectionView_ == this) layout_->collectionView_ = nullptr;
    layout_ = std::move(layout);
    layout_->collectionView_ = this;
    layout_->invalidateLayout();
    if (animated && window()) {
        // Running the pass inside the animation lets cells already on screen move to their new
        // frames. Otherwise the change waits for the next layout pass.
        View::animate(0.3, [this] { layoutIfNeeded(); });
    }
}

// --- reuse --------------------------------------------------------------------------------------------------

void CollectionView::registerCell(const std::string& reuseIdentifier, CellFactory factory)
{
    pool_.registerFactory(reuseIdentifier, std::move(factory));
}

std::shared_ptr<CollectionCell> CollectionView::dequeueReusableCell(const std::string& reuseIdentifier,
                                                                    const IndexPath& indexPath)
{
    if (auto cell = pool_.take(reuseIdentifier)) return cell;
    return detail::makeRegisteredCell(pool_, reuseIdentifier, "Collection", "item", indexPath);
}

void CollectionView::enqueueCell(const std::shared_ptr<CollectionCell>& cell) { pool_.put(cell); }

// --- data ---------------------------------------------------------------------------------------------------

void CollectionView::readCounts()
{
    auto ds = dataSource();
    counts_.clear();
    if (!ds) return;
    int64_t n = std::max<int64_t>(0, ds->numberOfSections(*this));
    counts_.resize(static_cast<size_t>(n));
    // A negative count is taken as 0, so the casts to size_t cannot wrap into huge sizes.
    for (int64_t s = 0; s < n; ++s) counts_[static_cast<size_t>(s)] = std::max<int64_t>(0, ds->numberOfItems(*this, s));
}

void CollectionView::loadIfNeeded()
{
    if (loaded_) return;
    // Set before the data source is asked, so a callback that leads back here does not start a
    // second load.
    loaded_ = true;
    readCounts();
    layout_->invalidateLayout();
}

int64_t CollectionView::numberOfItemsInSection(int64_t section) const
{
    // A section out of range counts as empty rather than being an error.
    if (section < 0 || section >= numberOfSections()) return 0;
    return counts_[static_cast<size_t>(section)];
}

void CollectionView::reloadData()
{
    loaded_ = true;
    for (auto& [ip, cell] : visible_) enqueueCell(cell);
    visible_.clear();
    // Index paths chosen in the old data may name other items in the new data, so none are carried
    // over.
    selected_.clear();
    setHighlightedItem(std::nullopt);
    readCounts();
    CollectionViewLayout::InvalidationContext c;
    // The base layout ignores these flags; they tell a layout that overrides the call what has
    // changed.
    c.invalidateEverything = c.invalidateDataSourceCounts = true;
    layout_->invalidateLayoutWithContext(c);
    setNeedsLayout();
}

void CollectionView::reloadSections(const std::set<int64_t>& sections)
{
    loadIfNeeded();
    readCounts();
    for (auto it = visible_.begin(); it != visible_.end();) {
        // Besides the named sections, this drops cells the new counts no longer cover: if section
        // 0 shrinks from 5 items to 3, rows 3 and 4 lose their cells even when only section 1 was
        // named.
        if (sections.count(it->first.section) || it->first.section >= numberOfSections() ||
            it->first.row >= numberOfItemsInSection(it->first.section)) {
            enqueueCell(it->second);
            it = visible_.erase(it);
        } else {
            ++it;
        }
    }
    for (auto it = selected_.begin(); it != selected_.end();)
        it = sections.count(it->section) ? selected_.erase(it) : std::next(it);
    layout_->invalidateLayout();
    setNeedsLayout();
}

void CollectionView::reloadItems(const std::vector<IndexPath>& indexPaths)
{
    loadIfNeeded();
    // Only items with a cell need work here. Counts are not read again and selected_ is untouched,
    // so a replacement cell comes back selected if its item was.
    for (auto& ip : indexPaths)
        if (auto it = visible_.find(ip); it != visible_.end()) {
            enqueueCell(it->second);
            visible_.erase(it);
        }
    layout_->invalidateLayout();
    setNeedsLayout();
}

// --- layout ----------------------------------------------------------------------------------------------------

void CollectionView::prepareLayout()
{
    loadIfNeeded();
    if (layout_->shouldInvalidateLayoutForBoundsChange(bounds())) layout_->invalidateLayout();
    // The content size can change only with a new preparation, so plain scrolling stops here.
    if (!layout_->needsPrepare()) return;
    layout_->prepareIfNeeded();
    setContentSize(layout_->collectionViewContentSize());
}

void CollectionView::setBounds(const gfx::Rect& b)
{
    ScrollView::setBounds(b);
    // Scrolling that changes only the origin keeps a flow layout's frames; a new width moves the
    // line breaks.
    if (layout_->shouldInvalidateLayoutForBoundsChange(b)) layout_->invalidateLayout();
}

void CollectionView::layoutSubviews()
{
    ScrollView::layoutSubviews();
    prepareLayout();
    layoutCells();
}

std::shared_ptr<CollectionCell> CollectionView::makeCell(const IndexPath& ip)
{
    auto ds = dataSource();
    return detail::cellOrEmpty(ds ? ds->cellForItem(*this, ip) : nullptr, "Collection", "item", ip);
}

void CollectionView::layoutCells()
{
    auto attributes = layout_->layoutAttributesForElementsInRect(bounds());
    std::map<IndexPath, gfx::Rect> needed;
    // If a layout reports an index path twice, emplace keeps the first frame, so an item gets one
    // cell.
    for (auto& a : attributes) needed.emplace(a.indexPath, a.frame);
    for (auto it = visible_.begin(); it != visible_.end();) {
        if (needed.count(it->first)) {
            ++it;
            continue;
        }
        // Leaving cells are pooled before new ones are requested, so a row that scrolls out can
        // supply the row scrolling in during the same pass.
        enqueueCell(it->second);
        it = visible_.erase(it);
    }
    for (auto& [ip, frame] : needed) {
        if (detail::moveShownCell(visible_, ip, frame)) continue;
        auto cell = makeCell(ip);
        visible_[ip] = cell;
        // A new or pooled cell has no meaningful earlier position, so it must appear in place even
        // when this pass runs inside an animation.
        View::performWithoutAnimation([&] {
            cell->setFrame(frame);
            cell->setSelected(selected_.count(ip) > 0);
            insertSubview(cell, 0);
            cell->layoutIfNeeded();
        });
        // Comes last, when the cell is framed, inserted, laid out and already found by
        // cellForItem.
        if (auto d = collectionDelegate()) d->willDisplayCell(*this, *cell, ip);
    }
}

// --- items --------------------------------------------------------------------------------------------------------

std::optional<LayoutAttributes> CollectionView::layoutAttributesForItem(const IndexPath& ip)
{
    prepareLayout();
    return layout_->layoutAttributesForItem(ip);
}

std::vector<IndexPath> CollectionView::indexPathsForVisibleItems() const { return detail::shownIndexPaths(visible_); }

std::vector<std::shared_ptr<CollectionCell>> CollectionView::visibleCells() const { return detail::shownCells(visible_); }

std::shared_ptr<CollectionCell> CollectionView::cellForItem(const IndexPath& ip) const
{
    return detail::shownCell(visible_, ip);
}

std::optional<IndexPath> CollectionView::indexPathForCell(const CollectionCell* cell) const
{
    return detail::indexPathOfShownCell(visible_, cell);
}

std::optional<IndexPath> CollectionView::indexPathForItemAtPoint(gfx::Point p)
{
    prepareLayout();
    // The tiny size matters because the flow layout compares edges strictly: for an item starting
    // at x 0, a point at 0 would need 0 < 0, but with the size it is 0 < 0.001. The exact test
    // then follows.
    for (auto& a : layout_->layoutAttributesForElementsInRect({{p.x, p.y}, {0.001, 0.001}}))
        if (a.frame.contains(p)) return a.indexPath;
    return std::nullopt;
}

void CollectionView::scrollToItem(const IndexPath& ip, unsigned position, bool animated)
{
    auto a = layoutAttributesForItem(ip);
    if (!a) return;
    const gfx::Rect& f = a->frame;
    double h = bounds().size.height;
    double y = contentOffset().y;
    // For an item from y 300 to 350 in a view 200 high, top gives 300, centred 325 - 100 = 225 and
    // bottom 350 - 200 = 150.
    if (position & ScrollPositionTop) y = f.minY();
    else if (position & ScrollPositionCenteredVertically) y = f.midY() - h / 2;
    else if (position & ScrollPositionBottom) y = f.maxY() - h;
    else {
        scrollRectToVisible(f, animated);
        return;
    }
    detail::scrollTopTo(*this, y, animated);
}

// --- selection ------------------------------------------------------------------------------------------------------

void CollectionView::selectItem(const std::optional<IndexPath>& ip, bool animated, unsigned position)
{
    loadIfNeeded();
    // Loops over a copy because deselectItem erases from selected_. With no index path everything
    // is deselected, even in multiple mode.
    if (!ip || !allowsMultipleSelection_)
        for (auto& old : std::set<IndexPath>(selected_))
            if (!ip || old != *ip) deselectItem(old, animated);
    if (!ip || ip->section >= numberOfSections() || ip->row >= numberOfItemsInSection(ip->section)) return;
    selected_.insert(*ip);
    // An item out of view has no cell; layoutCells applies the state when it gets one.
    if (auto cell = cellForItem(*ip)) cell->setSelected(true);
    if (position != ScrollPositionNone) scrollToItem(*ip, position, animated);
}

void CollectionView::deselectItem(const IndexPath& ip, bool animated)
{
    (void)animated;
    selected_.erase(ip);
    if (auto cell = cellForItem(ip)) cell->setSelected(false);
}

void CollectionView::setHighlightedItem(const std::optional<IndexPath>& ip)
{
    detail::moveHighlight(*this, &CollectionView::collectionDelegate, &CollectionViewDelegate::didUnhighlightItem,
                          &CollectionViewDelegate::didHighlightItem, highlighted_, ip, visible_);
}

void CollectionView::touchesBegan(const TouchSet& touches, const Event& event)
{
    // While one touch is tracked, further touches go to the scroll view.
    if (trackedTouch_ < 0 && allowsSelection_ && !touches.empty()) {
        auto ip = indexPathForItemAtPoint(touches.front()->locationInView(this));
        auto d = collectionDelegate();
        if (ip && cellForItem(*ip)) {
            trackedTouch_ = touches.front()->identifier();
            // A refused highlight still leaves the touch tracked, so lifting it can select the
            // item.
            if (!d || d->shouldHighlightItem(*this, *ip)) setHighlightedItem(ip);
            return;
        }
    }
    ScrollView::touchesBegan(touches, event);
}

void CollectionView::touchesEnded(const TouchSet& touches, const Event& event)
{
    auto mine = detail::endTrackedTouch(*this, touches, event, trackedTouch_);
    if (!mine) return;
    // Delegate calls below may release the last outside reference to this view.
    auto keep = shared_from_this();
    // The item under the finger at lift counts, which need not be the one first touched.
    auto ip = indexPathForItemAtPoint(mine->locationInView(this));
    setHighlightedItem(std::nullopt);
    if (!ip) {
        ScrollView::touchesEnded(touches, event);
        return;
    }
    auto d = collectionDelegate();
    // In multiple mode a tap on a selected item toggles it off, without asking shouldSelectItem.
    if (allowsMultipleSelection_ && selected_.count(*ip)) {
        deselectItem(*ip, false);
        if (d) d->didDeselectItem(*this, *ip);
        return;
    }
    if (d && !d->shouldSelectItem(*this, *ip)) return;
    if (!allowsMultipleSelection_)
        for (auto& old : std::set<IndexPath>(selected_))
            if (old != *ip) {
                deselectItem(old, false);
                // deselectItem does not tell the delegate, so it is told here, before it hears of
                // the new selection.
                if (d) d->didDeselectItem(*this, old);
            }
    selected_.insert(*ip);
    if (auto cell = cellForItem(*ip)) cell->setSelected(true);
    if (d) d->didSelectItem(*this, *ip);
}

void CollectionView::touchesCancelled(const TouchSet& touches, const Event& event)
{
    if (detail::cancelTrackedTouch(*this, touches, event, trackedTouch_)) setHighlightedItem(std::nullopt);
}

}  // namespace ui
