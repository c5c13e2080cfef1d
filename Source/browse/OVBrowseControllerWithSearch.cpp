/*
 * Moves the scroll offset between two rest positions, search row open and search row closed, and
 * translates the holder's items into index paths for the subclass's table or grid. Drag and
 * deceleration ends go through checkSearch, which picks a position and hands it to showSearchBar;
 * appearance, rotation and loading call showSearchBar directly. Search text is set on the holder
 * first and searchDidChange follows, so the subclass already finds the new filter there. Item and
 * count queries pass holderMode() to the holder and give an empty answer while there is none.
 */
#include "Source/browse/OVBrowseControllerWithSearch.h"

#include "Platform/UI/ScrollView.h"
#include "Platform/UI/View.h"
#include "Source/browse/OVRootController.h"
#include "Source/core/OVExecution.h"
#include "Source/media/OVItemHolder.h"
#include "Source/media/OVItemPath.h"
#include "Source/media/OVItemPathSegment.h"
#include "Source/media/Orvane_OVItem.h"
#include "Source/ui-framework/OVMinimalScrollableAmount.h"

double OVBrowseControllerWithSearch::topInset()
{
    auto* scroll = searchableTableView();
    return scroll ? scroll->contentInset().top : 0;
}

void OVBrowseControllerWithSearch::updateContentSize()
{
    // The cast yields null both for a missing scroll view and for one without this interface, and
    // the call then does nothing.
    if (auto* amount = dynamic_cast<OVMinimalScrollableAmount*>(searchableTableView()))
        amount->setMinimalScrollableAmount(float(searchBarHeight()));
}

void OVBrowseControllerWithSearch::showSearchBar(bool show, bool animated)
{
    // The scrollable amount is set before the offset, so that a short list has room to scroll its
    // row out of view.
    updateContentSize();
    const double h = searchBarHeight();
    auto* scroll = searchableTableView();
    if (h <= 0 || !scroll) return;
    const double top = topInset();
    if (show) {
        scroll->setContentOffset({0, -top}, animated);
        searchVisible_ = true;
        return;
    }
    // A list already scrolled past the closed position stays where it is. With a row of 44 and a
    // top inset of 64, an offset of -64 moves to -20, while an offset of 300 is kept.
    if (scroll->contentOffset().y < h - top) scroll->setContentOffset({0, h - top}, animated);
    searchVisible_ = false;
}

void OVBrowseControllerWithSearch::checkSearch()
{
    // Each ignored call uses up one count, whether it came from a drag end or from a deceleration
    // end.
    if (ignoreDragging_ > 0) {
        --ignoreDragging_;
        return;
    }
    const double h = searchBarHeight();
    auto* scroll = searchableTableView();
    if (h <= 0 || !scroll) return;
    const double top = topInset();
    const double y = scroll->contentOffset().y;
    // The middle of the row decides. With a row of 44 and an inset of 64 the range is -64 to -20
    // and the middle is 22 - 64 = -42: an offset of -50 opens the row, -30 closes it.
    if (y >= -top && y <= h - top) showSearchBar(y < h / 2 - top, true);
    if (y > h - top) searchVisible_ = false;
}

void OVBrowseControllerWithSearch::scrollViewDidEndDragging(bool willDecelerate)
{
    // While the content still glides its final offset is unknown, so the check waits for
    // scrollViewDidEndDecelerating.
    if (!willDecelerate) checkSearch();
}

void OVBrowseControllerWithSearch::scrollViewDidEndDecelerating() { checkSearch(); }

void OVBrowseControllerWithSearch::searchBarTextDidBeginEditing(ui::SearchBar& bar)
{
    showSearchBar(true, true);
    bar.setShowsCancelButton(true, true);
}

void OVBrowseControllerWithSearch::searchBarTextDidEndEditing(ui::SearchBar& bar) { bar.setShowsCancelButton(false, true); }

void OVBrowseControllerWithSearch::searchBarCancelButtonClicked(ui::SearchBar& bar)
{
    bar.setText("");
    // Cleared here as well as in the bar, before the subclass is told, so that its reload shows
    // the unfiltered items.
    if (itemHolder_) itemHolder_->setSearchText(std::nullopt);
    searchDidChange();
    bar.setShowsCancelButton(false, true);
    if (auto v = view()) v->endEditing(true);
}

void OVBrowseControllerWithSearch::searchBarTextDidChange(ui::SearchBar&, const std::string& text)
{
    // Empty text means no filter, the same state Cancel leaves, and not a filter on an empty
    // string.
    if (itemHolder_) itemHolder_->setSearchText(text.empty() ? std::nullopt : std::optional<std::string>(text));
    searchDidChange();
}

void OVBrowseControllerWithSearch::searchBarSearchButtonClicked(ui::SearchBar& bar)
{
    if (auto v = view()) v->endEditing(true);
    // The delayed block holds the bar weakly: a screen closed during the pause does not keep its
    // bar alive, and the block then does nothing.
    std::weak_ptr<ui::SearchBar> weakBar = bar.sharedAs<ui::SearchBar>();
    ovPerformBlockAfterDelay(
        [weakBar] {
            if (auto strong = weakBar.lock())
                strong->setShowsCancelButton(false, true);
        },
        kCancelButtonHideDelay);
}

void OVBrowseControllerWithSearch::reload()
{
    auto holder = itemHolder_;
    if (!holder) return;
    view();
    beginReloading();
    // The callbacks share ownership of the controller, so it stays alive for as long as the holder
    // keeps them.
    auto self = sharedAs<OVBrowseControllerWithSearch>();
    holder->reloadItems(
        [self](OVItemHolder&) {
            self->reloadShownItems();
            // The active item is brought into view when the folder's items first show. A later
            // load (a pull to refresh, made at the top of the content) leaves the content where
            // the user has it: centring the active row then would throw the list away from the
            // top the user pulled at, to its end when the active row is among the last.
            if (!self->pastFirstLoad_)
                if (auto ip = self->activeIndexPath()) self->centerIndexPath(*ip);
            // Runs after the centring and does not undo it, since closing the row moves only an
            // offset short of the closed position. The flag is still false on the first load,
            // which therefore closes the row without animation; it must be set after this call.
            self->showSearchBar(false, self->pastFirstLoad_);
            self->pastFirstLoad_ = true;
        },
        [self](OVItemHolder&, const fnd::ErrorPtr&) { self->reloadShownItems(); },
        [self](OVItemHolder&) { self->reloadShownItems(); });
}

void OVBrowseControllerWithSearch::reloadRequested()
{
    // Counted before the load starts, so the snap that follows the pull finds it.
    ignoreDraggingOnce();
    reload();
}

void OVBrowseControllerWithSearch::didReceiveMemoryWarning()
{
    OVMiniPlayerAwareViewController::didReceiveMemoryWarning();
    if (itemHolder_) itemHolder_->conserveMemory();
}

void OVBrowseControllerWithSearch::willBeginAppearanceTransition(const std::shared_ptr<OVViewControllerTransition>& transition)
{
    view();
    auto holder = itemHolder_;
    if (holder && holder->itemsLoaded()) {
        reloadShownItems();
        settleShownItems();
        // Without a transition the content is left where it is, just as with an animated one.
        if (auto ip = activeIndexPath(); ip && transition && !transition->animated()) scrollToIndexPath(*ip, false);
    } else {
        reload();
    }
    itemsShownForAppearance(transition);
    // Items that were loaded before this appearance count as the first load, so a later pull to
    // refresh does not centre the active item.
    if (holder && holder->itemsLoaded()) pastFirstLoad_ = true;
    if (holder) holder->addDelegate(sharedAs<OVItemHolderDelegate>());

    updateContentSize();
    const double h = searchBarHeight();
    if (auto* scroll = searchableTableView(); scroll && h > 0) {
        const double top = topInset();
        const double y = scroll->contentOffset().y;
        // Only the two exact rest positions are corrected: a closed row opens when a filter is
        // set, so its text can be seen, and an open row closes when it was not meant to show. Any
        // other offset is the user's place in the list and is kept.
        if (itemHolder_ && itemHolder_->searchText() && y == h - top)
            showSearchBar(true, false);
        else if (!searchVisible_ && y == -top)
            showSearchBar(false, false);
    }
    OVMiniPlayerAwareViewController::willBeginAppearanceTransition(transition);
}

void OVBrowseControllerWithSearch::willAnimateRotationToInterfaceOrientation(int32_t orientation, double duration)
{
    // Applies the current state again, because the offset for it depends on the row height and the
    // inset.
    showSearchBar(searchVisible_, false);
    OVMiniPlayerAwareViewController::willAnimateRotationToInterfaceOrientation(orientation, duration);
}

void OVBrowseControllerWithSearch::layoutSubviews()
{
    OVMiniPlayerAwareViewController::layoutSubviews();
    updateContentSize();
}

// --- what the list and the grid show of the holder -----------------------------------------------------------

namespace {

std::shared_ptr<Orvane_OVItem> activeItemOf(const OVItemHolder& holder, const std::shared_ptr<OVItemPath>& path)
{
    // A path may be missing, have no item segment, or have a segment without an id; each case
    // means no active item.
    if (!path || !path->itemSegment() || !path->itemSegment()->itemId()) return nullptr;
    return holder.itemForItemId(*path->itemSegment()->itemId());
}

}  // namespace

std::shared_ptr<Orvane_OVItem> OVBrowseControllerWithSearch::itemAt(const ui::IndexPath& indexPath) const
{
    return itemHolder_ ? itemHolder_->itemForIndexPath(indexPath, holderMode()) : nullptr;
}

int64_t OVBrowseControllerWithSearch::sectionCount() const
{
    return itemHolder_ ? itemHolder_->numberOfSectionsForMode(holderMode()) : 0;
}

int64_t OVBrowseControllerWithSearch::itemCount(int64_t section) const
{
    return itemHolder_ ? itemHolder_->numberOfItemsInSection(section, holderMode()) : 0;
}

std::shared_ptr<Orvane_OVItem> OVBrowseControllerWithSearch::activeItem() const
{
    return itemHolder_ ? activeItemOf(*itemHolder_, itemHolder_->itemPath()) : nullptr;
}

std::optional<ui::IndexPath> OVBrowseControllerWithSearch::shownIndexPath(const std::shared_ptr<Orvane_OVItem>& item) const
{
    auto ip = item && itemHolder_ ? itemHolder_->indexPathForItem(item, holderMode()) : std::nullopt;
    // The holder can answer with a path whose row is the not-found value. It is turned into
    // nothing here, so callers never scroll to it or mark it.
    if (!ip || ip->row == kOVItemHolderNotFound) return std::nullopt;
    return ip;
}

std::optional<ui::IndexPath> OVBrowseControllerWithSearch::activeIndexPath() const { return shownIndexPath(activeItem()); }

bool OVBrowseControllerWithSearch::searchRowShown() const
{
    // The count is checked first, so the item at row 0 is not asked for in an empty section.
    if (itemCount(0) == 0) return false;
    auto item = itemAt({0, 0});
    return item && item->itemClass().value_or("") == OVItemHolderSearchItemClass;
}

std::string OVBrowseControllerWithSearch::errorDescriptionOf(const Orvane_OVItem& item)
{
    const OVValue* description = ovValueForKey(item.properties(), OVItemHolderErrorItemProperty);
    return description && description->isString() ? std::string(description->asString()) : std::string();
}

void OVBrowseControllerWithSearch::itemHolderPathDidChangeFrom(OVItemHolder& holder, const std::shared_ptr<OVItemPath>& from,
                                                               const std::shared_ptr<OVItemPath>& to)
{
    if (from == to || !isViewLoaded()) return;
    auto oldPath = shownIndexPath(activeItemOf(holder, from));
    auto newPath = shownIndexPath(activeItemOf(holder, to));
    // Clearing comes before setting: when both paths lead to the same cell, it ends up marked.
    if (oldPath) setActiveMarkerAt(*oldPath, false);
    // Only a video cell carries the marker.
    if (newPath) setActiveMarkerAt(*newPath, true);
    if (newPath && !contentInWindow()) scrollToIndexPath(*newPath, true);
}

bool OVBrowseControllerWithSearch::itemHolderItemIsVisible(OVItemHolder&, const std::shared_ptr<Orvane_OVItem>& item)
{
    auto ip = item && itemHolder_ ? itemHolder_->indexPathForItem(item, holderMode()) : std::nullopt;
    if (!ip || !isViewLoaded()) return false;
    for (const auto& visible : visibleIndexPaths())
        if (visible == *ip) return true;
    return false;
}

std::string OVBrowseControllerWithSearch::classOf(const Orvane_OVItem& item) { return item.itemClass().value_or(""); }

std::shared_ptr<Orvane_OVItem> OVBrowseControllerWithSearch::openFolderOrVisitVideo(const ui::IndexPath& indexPath)
{
    auto item = itemAt(indexPath);
    const std::string cls = item ? classOf(*item) : std::string();
    if (cls == kOVItemClassFolder) {
        if (auto root = OVRootController::instance()) root->pushFolder(item->itemId().value_or(""), item->displayName());
    } else if (cls == kOVItemClassVideoFile) {
        // The holder needs no check here, because itemAt gives no item without one.
        itemHolder()->visitItem(item);
        return item;
    }
    return nullptr;
}
