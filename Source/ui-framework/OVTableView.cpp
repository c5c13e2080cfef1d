/*
 * Extends the platform table with refresh handling, summed insets, separator margins that depend
 * on the width, and a store for dequeued cells that went unused. Requested values are kept apart
 * from the effective ones, which are computed afresh from them and handed to the platform, so
 * repeated layouts never add a margin twice. A layout pass settles the separator inset, runs the
 * base layout, then lays out the registered views. Dequeued cells carry a weak tag naming their
 * table, and that tag decides whether a returned cell is accepted.
 */
#include "Source/ui-framework/OVTableView.h"

#include "Platform/UI/Popover.h"
#include "Source/core/OVExecution.h"
#include "Source/ui-framework/OVScrollViewInsets.h"
#include "Source/ui-framework/OVTableViewCell.h"
#include "Source/ui-framework/OVViewControllerTransition.h"

#include <algorithm>
#include <any>

namespace {
// The table that dequeued a cell, kept with the cell without keeping the table alive.
constexpr const char* kDequeuingTableKey = "OVTableView.dequeuingTable";
}  // namespace

// The requested inset starts as the platform's own default, so the margins have a base to grow
// from before a client sets one.
OVTableView::OVTableView(const gfx::Rect& frame, Style style)
    : OVRefreshableScrollView(frame, style), requestedSeparatorInset_(ui::TableView::separatorInset())
{
}

// --- pull to refresh ------------------------------------------------------------------------------

void OVTableView::reloadData()
{
    ui::TableView::reloadData();
    if (!inLayoutSubviews_) refreshHelper()->setReloading(false, true);
}

void OVTableView::reloadData(bool keepRefreshing)
{
    // Borrows the layout flag to hold back the end of the refresh in reloadData(), then restores
    // it, so a call made during a layout pass leaves the flag as it was.
    const bool old = inLayoutSubviews_;
    inLayoutSubviews_ = keepRefreshing;
    reloadData();
    inLayoutSubviews_ = old;
}

void OVTableView::ovScrollViewRefreshHelperRequestedReload(OVScrollViewRefreshHelper& helper)
{
    (void)helper;
    if (auto d = std::dynamic_pointer_cast<OVTableViewDelegate>(tableDelegate())) d->ovTableViewRequestedReload(*this);
}

// --- insets ------------------------------------------------------------------------------------------

void OVTableView::ovSetAdditionalContentInset(const gfx::EdgeInsets& inset)
{
    additionalContentInset_ = inset;
    updateContentInset();
}

void OVTableView::updateContentInset()
{
    // The two parts stay stored separately, so setting the additional inset back to zero restores
    // the client's inset exactly.
    const gfx::EdgeInsets total = ovSumOfInsets(normalContentInset_, additionalContentInset_);
    setContentSizeWithContentInset(lastContentSize(), total);
    ui::TableView::setContentInset(total);
    ovSettleOffsetAfterInsetChange(*this, total);
}

// --- margins and separators ---------------------------------------------------------------------------

gfx::EdgeInsets OVTableView::ovLayoutMargins() const
{
    if (bounds().size.width > kWideTableWidth) return {0, kWideTableMargin, 0, kWideTableMargin};
    return {};
}

gfx::EdgeInsets OVTableView::actualSeparatorInset() const
{
    gfx::EdgeInsets inset = requestedSeparatorInset_;
    const gfx::EdgeInsets margins = ovLayoutMargins();
    // A zero side stays zero, which keeps the separator running to that edge. In a table 375 wide,
    // a requested left 15 and right 0 become 19 and 0.
    if (inset.left > 0) inset.left += margins.left;
    if (inset.right > 0) inset.right += margins.right;
    return inset;
}

void OVTableView::setSeparatorInset(const gfx::EdgeInsets& inset)
{
    requestedSeparatorInset_ = inset;
    ui::TableView::setSeparatorInset(actualSeparatorInset());
}

void OVTableView::setLayoutMargins(const gfx::EdgeInsets& margins)
{
    ui::TableView::setLayoutMargins(margins);
    // A client's own call sets this too, after which layoutSubviews no longer resets the margins
    // to zero.
    layoutMarginsWereDisabled_ = true;
}

void OVTableView::ovFixSeparators()
{
    for (auto& cell : visibleCells())
        if (auto* own = dynamic_cast<OVTableViewCell*>(cell.get())) own->ovFixSeparator();
}

// --- layout ---------------------------------------------------------------------------------------------

void OVTableView::layoutSubviews()
{
    if (!layoutMarginsWereDisabled_) setLayoutMargins({});
    // The 4-pt margins come and go as the width crosses 320 pt.
    if (actualSeparatorInset() != ui::TableView::separatorInset()) setSeparatorInset(requestedSeparatorInset_);
    OVRefreshableScrollView::layoutSubviews();
    std::erase_if(viewsForLayoutNotification_, [](const std::weak_ptr<ui::View>& w) { return w.expired(); });
    // Iterates over a copy, because a view's layout may register or unregister views and so change
    // the list under the loop.
    auto views = viewsForLayoutNotification_;
    for (auto& w : views)
        if (auto view = w.lock()) {
            // Marks the view first, since layoutIfNeeded alone would pass over a view with no
            // layout pending.
            view->setNeedsLayout();
            view->layoutIfNeeded();
        }
}

void OVTableView::registerViewForLayoutNotification(const std::shared_ptr<ui::View>& view)
{
    if (view) viewsForLayoutNotification_.push_back(view);
}

void OVTableView::unregisterViewForLayoutNotification(const ui::View* view)
{
    std::erase_if(viewsForLayoutNotification_, [view](const std::weak_ptr<ui::View>& w) {
        auto v = w.lock();
        return !v || v.get() == view;
    });
}

// --- cells -------------------------------------------------------------------------------------------------

void OVTableView::scrollToCell(const ui::TableCell& cell, bool animated) { scrollToCell(cell, kScrollToCellMargin, animated); }

void OVTableView::scrollToCell(const ui::TableCell& cell, float margin, bool animated)
{
    ovScrollToShowFrame(*this, cell.frame(), margin, normalContentInset_, minimalScrollableAmount_, animated);
}

double OVTableView::heightForAllCells()
{
    auto ds = dataSource();
    auto d = tableDelegate();
    const int64_t sections = ds ? ds->numberOfSections(*this) : 1;
    if (sections < 1) return 0;
    double height = 0;
    for (int64_t s = 0; s < sections; ++s) {
        const int64_t rows = ds ? ds->numberOfRows(*this, s) : 0;
        for (int64_t r = 0; r < rows; ++r) {
            // Rows without a delegate height count as rowHeight(): heights 50, none and 60 with a
            // row height of 44 add up to 154.
            std::optional<double> h = d ? d->heightForRow(*this, {s, r}) : std::nullopt;
            height += h ? *h : rowHeight();
        }
    }
    // The header and footer rects come from what the table has loaded, so they are asked for only
    // when its section count matches the data source's.
    if (numberOfSections() == sections)
        for (int64_t s = 0; s < sections; ++s)
            height += rectForHeaderInSection(s).size.height + rectForFooterInSection(s).size.height;
    return height;
}

namespace {
void tagWithTable(ui::TableCell& cell, const std::weak_ptr<fnd::Object>& table)
{
    if (table.expired()) return;
    cell.setAssociatedValue(kDequeuingTableKey, table);
}

bool taggedWith(const ui::TableCell& cell, const fnd::Object* table)
{
    const std::any tag = cell.associatedValue(kDequeuingTableKey);
    // The pointer form of any_cast yields null for an untagged cell, so such a cell compares as
    // foreign instead of throwing.
    const auto* weak = std::any_cast<std::weak_ptr<fnd::Object>>(&tag);
    return weak && weak->lock().get() == table;
}
}  // namespace

std::shared_ptr<ui::TableCell> OVTableView::dequeueReusableCell(const std::string& reuseIdentifier)
{
    auto given = std::find_if(returnedCells_.begin(), returnedCells_.end(),
                              [&](const auto& c) { return c->reuseIdentifier() == reuseIdentifier; });
    // The earliest returned cell with this identifier goes out first. It keeps its tag, so it can
    // be given back again.
    if (given != returnedCells_.end()) {
        auto cell = *given;
        returnedCells_.erase(given);
        return cell;
    }
    auto cell = ui::TableView::dequeueReusableCell(reuseIdentifier);
    if (cell) tagWithTable(*cell, weak_from_this());
    return cell;
}

std::shared_ptr<ui::TableCell> OVTableView::dequeueReusableCell(const std::string& reuseIdentifier,
                                                                const ui::IndexPath& indexPath)
{
    auto cell = ui::TableView::dequeueReusableCell(reuseIdentifier, indexPath);
    if (cell && !taggedWith(*cell, this)) tagWithTable(*cell, weak_from_this());
    return cell;
}

void OVTableView::returnDequeuedCell(const std::shared_ptr<ui::TableCell>& cell)
{
    // The store owns the cell until a dequeue by the same identifier takes it out.
    if (cell && taggedWith(*cell, this)) returnedCells_.push_back(cell);
}

// --- updates, editing, selection ---------------------------------------------------------------------------

void OVTableView::beginUpdates()
{
    ++updatesCounter_;
    ui::TableView::beginUpdates();
}

void OVTableView::endUpdates()
{
    // An end without a counted begin is passed on to the platform and keeps the counter from going
    // negative.
    if (updatesCounter_ == 0) {
        ui::TableView::endUpdates();
        return;
    }
    --updatesCounter_;
    ui::TableView::endUpdates();
    // With two nested blocks the first end takes the counter from 2 to 1 and does nothing more;
    // the second reaches 0 and finishes the refresh.
    if (updatesCounter_ == 0) {
        refreshHelper()->setReloading(false, true);
        ovFixSeparators();
    }
}

void OVTableView::setEditing(bool editing, bool animated)
{
    ui::TableView::setEditing(editing, animated);
    ovFixSeparators();
}

bool OVTableView::brokenSeparatorsInPopover() const { return ui::isInsidePopover(*this); }

void OVTableView::deselectCurrentlySelectedCell()
{
    // The transition variant returns early in a popover and this one outside it, so at most one of
    // the two acts on a selection.
    if (!brokenSeparatorsInPopover()) return;
    if (auto selected = indexPathForSelectedRow()) deselectRow(*selected, false);
}

void OVTableView::deselectCurrentlySelectedCellInTransition(const std::shared_ptr<OVViewControllerTransition>& transition)
{
    if (brokenSeparatorsInPopover()) return;
    auto selected = indexPathForSelectedRow();
    if (!selected) return;
    // The block holds the table weakly, so waiting for it or for the transition does not keep the
    // table alive.
    std::weak_ptr<OVTableView> weak = std::dynamic_pointer_cast<OVTableView>(weak_from_this().lock());
    const ui::IndexPath row = *selected;
    ovPerformBlockOnMainThread([weak, row, transition] {
        auto self = weak.lock();
        // Gives up when the table is gone or has left its superview before the block runs.
        if (!self || !self->superview()) return;
        // Selects the row again without animation, so the deselection starts from a selected row
        // even if the selection was lost in between.
        self->selectRow(row, false, ScrollPosition::None);
        auto deselect = [weak, row] {
            if (auto table = weak.lock()) table->deselectRow(row, true);
        };
        // Without a transition the row still fades, through the animated deselectRow, but right
        // away.
        if (transition) transition->scheduleAnimation(deselect);
        else deselect();
    });
}
