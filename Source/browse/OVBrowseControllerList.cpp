/*
 * Shows a holder's list of folder items as table rows and turns touches on those rows into
 * actions. The view is built in two steps: loadView makes the table and the one search row, and
 * viewDidLoad registers the cell classes and connects the table to this controller. From then on
 * the table pulls its data: counts come from the inherited sectionCount and itemCount, and
 * cellForRow and heightForRow both look up the item at a path and branch on its class, so the two
 * must agree. Changes in the holder come back as a full reload, except while itemWasDeleted holds
 * ignoreItemsDidChange_ up to manage the table itself.
 */
#include "Source/browse/OVBrowseControllerList.h"

#include "Source/browse/OVDownloadSummaryTableViewCell.h"

#include "Platform/Foundation/Console.h"
#include "Platform/UI/ImageView.h"
#include "Platform/UI/SearchBar.h"
#include "Platform/UI/Styler.h"
#include "Platform/UI/Window.h"
#include "Source/browse/OVBrowseCellStyles.h"
#include "Source/browse/OVBrowseControllerListTableView.h"
#include "Source/browse/OVBrowseScreenStyles.h"
#include "Source/browse/OVBrowseErrorTableViewCell.h"
#include "Source/browse/OVBrowsePlaceholderTableViewCell.h"
#include "Source/browse/OVDownloadSummaryView.h"
#include "Source/browse/OVFolderItemTableViewCell.h"
#include "Source/browse/OVItemActions.h"
#include "Source/browse/OVRootController.h"
#include "Source/browse/OVVideoItemTableViewCell.h"
#include "Source/core/OVExecution.h"
#include "Source/media/OVItemPath.h"
#include "Source/media/OVItemPathSegment.h"
#include "Source/ui-framework/OVSwipeableTableViewCellButton.h"
#include "Source/ui-framework/OVTableViewCell.h"
#include "Source/widgets/OVStyling.h"

namespace {

// The mode passed to the holder when asking where an item is or how many rows a section has. The
// grid reports mode 1, so a row found with one mode must not be used with the other.
constexpr int64_t kListMode = 0;
// The section that holds the folders and videos; a search reloads just this one, and a row is
// faded out just from here.
constexpr int64_t kItemsSection = 1;
constexpr float kSwipeButtonPadding = 32;

}  // namespace

// Registers the styles at construction, so they are in place before viewDidLoad styles the view.
OVBrowseControllerList::OVBrowseControllerList() { ovRegisterBrowseScreenStyles(); }

OVBrowseControllerList::~OVBrowseControllerList() { fnd::Console::debug("OVBrowseViewController dealloc"); }

// --- view ---------------------------------------------------------------------------------------------------

void OVBrowseControllerList::loadView()
{
    tableView_ = std::make_shared<OVBrowseControllerListTableView>(gfx::Rect{0, 0, 320, 480});
    tableView_->setAutoresizingMask(ui::View::FlexibleWidth | ui::View::FlexibleHeight);
    // Built by hand and kept by the controller rather than registered for reuse, so the search bar
    // inside is the same object after each reload.
    searchCell_ = std::make_shared<OVTableViewCell>(ui::TableCell::Style::Default, "OVBrowseSearchCell");
    // This frame is the source of the row's height: heightForRow and searchBarHeight read it back.
    // It is also set before the bar is made, because the bar takes its starting size from the
    // content view.
    searchCell_->setFrame({0, 0, 320, kSearchRowHeight});
    searchBar_ = std::make_shared<ui::SearchBar>(searchCell_->contentView()->bounds());
    searchBar_->setAutoresizingMask(ui::View::FlexibleWidth | ui::View::FlexibleHeight);
    searchBar_->setSearchBarStyle(ui::SearchBar::Style::Minimal);
    searchBar_->setPlaceholder("Search this folder");
    searchCell_->contentView()->addSubview(searchBar_);
    // The table lies in a plain root view, so that the controller insets it by its container's
    // bars as it does every scroll view under its root view.
    auto root = std::make_shared<ui::View>(tableView_->frame());
    root->addSubview(tableView_);
    setView(root);
}

void OVBrowseControllerList::viewDidLoad()
{
    OVBrowseControllerWithSearch::viewDidLoad();
    // These names must match the ones cellForRow dequeues; a new kind of row needs a registration
    // here, a branch there and a height in heightForRow.
    tableView_->registerCellClass<OVBrowsePlaceholderTableViewCell>("OVBrowsePlaceholderTableViewCell");
    tableView_->registerCellClass<OVFolderItemTableViewCell>("OVFolderItemTableViewCell");
    tableView_->registerCellClass<OVVideoItemTableViewCell>("OVVideoItemTableViewCell");
    tableView_->registerCellClass<OVBrowseErrorTableViewCell>("OVBrowseErrorTableViewCell");
    tableView_->registerCellClass<OVDownloadSummaryTableViewCell>("OVDownloadSummaryTableViewCell");
    tableView_->setTableFooterView(std::make_shared<ui::View>(gfx::Rect{}));
    OVStyling::setTableViewRefresh(*tableView_, 1);
    auto self = sharedAs<OVBrowseControllerList>();
    // Connected after the cell classes are registered, so that a row asked for at once can be
    // dequeued.
    tableView_->setDataSource(std::static_pointer_cast<ui::TableViewDataSource>(self));
    tableView_->setDelegate(std::static_pointer_cast<ui::TableViewDelegate>(std::static_pointer_cast<OVTableViewDelegate>(self)));
    searchBar_->setDelegate(std::static_pointer_cast<ui::SearchBarDelegate>(self));
    // Zero means that no height has been set yet. A height set before the view loads is kept;
    // otherwise video rows get 44.
    if (itemCellHeight_ == 0) itemCellHeight_ = kDefaultItemCellHeight;
    // The table or grid takes its look (its background behind the rows) from the stylesheet now.
    ovStyleCellIfNeeded(*view());
}

// --- appearance ------------------------------------------------------------------------------------------

void OVBrowseControllerList::itemsShownForAppearance(const std::shared_ptr<OVViewControllerTransition>& transition)
{
    tableView_->deselectCurrentlySelectedCellInTransition(transition);
}

// --- loading --------------------------------------------------------------------------------------------------

void OVBrowseControllerList::reloadData()
{
    // Does nothing before loadView; the table asks for its rows when it first loads anyway.
    if (tableView_) tableView_->reloadData();
}

// Like centerIndexPath, this uses the table directly, so the view must be loaded before either is
// called.
void OVBrowseControllerList::beginReloading() { tableView_->beginReloading(); }

void OVBrowseControllerList::centerIndexPath(const ui::IndexPath& indexPath)
{
    tableView_->scrollToRow(indexPath, ui::TableView::ScrollPosition::Middle, false);
}

void OVBrowseControllerList::ovTableViewRequestedReload(OVTableView&) { reloadRequested(); }

// --- active item ----------------------------------------------------------------------------------------------

std::shared_ptr<ui::TableCell> OVBrowseControllerList::activeItemCell() const
{
    // Null when no item is active, when there is no table yet, or when the table has no cell for
    // that row, as for one scrolled out of sight.
    auto ip = activeIndexPath();
    return ip && tableView_ ? tableView_->cellForRow(*ip) : nullptr;
}

const char* OVBrowseControllerList::cellClassForItem(const Orvane_OVItem& item)
{
    return classOf(item) == kOVItemClassFolder ? "OVFolderItemTableViewCell" : "OVVideoItemTableViewCell";
}

void OVBrowseControllerList::scrollToIndexPath(const ui::IndexPath& indexPath, bool animated)
{
    if (!tableView_) return;
    // A row without a cell is reached by its path, but only after a check against the table's own
    // counts, which can lag behind the holder's. With 10 rows in section 1, a path to row 12 is
    // ignored. The section is checked first, so that rows are not counted in a section the table
    // lacks.
    if (auto cell = tableView_->cellForRow(indexPath))
        tableView_->scrollToCell(*cell, animated);
    else if (indexPath.section < tableView_->numberOfSections() &&
             indexPath.row < tableView_->numberOfRowsInSection(indexPath.section))
        tableView_->scrollToRow(indexPath, ui::TableView::ScrollPosition::Middle, animated);
}

// --- search hooks ---------------------------------------------------------------------------------------------

double OVBrowseControllerList::searchBarHeight()
{
    // Zero when the search row is not shown or not built yet.
    return searchCell_ && searchRowShown() ? searchCell_->frame().size.height : 0;
}

ui::ScrollView* OVBrowseControllerList::searchableTableView() { return tableView_.get(); }

void OVBrowseControllerList::searchDidChange()
{
    if (!tableView_) return;
    // Reloading only the items leaves the search row alone while the user types in it. Animation
    // is off, so the rows do not flicker with each change of the text.
    ui::View::performWithoutAnimation([&] { tableView_->reloadSections({kItemsSection}, ui::TableView::RowAnimation::None); });
}

// --- holder ----------------------------------------------------------------------------------------------------

void OVBrowseControllerList::itemHolderItemsDidChange(OVItemHolder&)
{
    // The flag is up while itemWasDeleted removes an item; a reload at that moment would take the
    // row away before it could fade.
    if (!ignoreItemsDidChange_) reloadData();
}

void OVBrowseControllerList::setActiveMarkerAt(const ui::IndexPath& indexPath, bool active)
{
    if (!tableView_) return;
    // The cast gives null for a row without a cell or one that is not a video, and the call then
    // does nothing. Such a row gets its mark from configureVideoCell when it is next built.
    if (auto cell = std::dynamic_pointer_cast<OVVideoItemTableViewCell>(tableView_->cellForRow(indexPath)))
        cell->setActive(active);
}

bool OVBrowseControllerList::contentInWindow() const { return tableView_ && tableView_->window(); }

std::vector<ui::IndexPath> OVBrowseControllerList::visibleIndexPaths() const
{
    return tableView_ ? tableView_->indexPathsForVisibleRows() : std::vector<ui::IndexPath>{};
}

// --- table ------------------------------------------------------------------------------------------------------

int64_t OVBrowseControllerList::numberOfSections(ui::TableView&) { return sectionCount(); }

int64_t OVBrowseControllerList::numberOfRows(ui::TableView&, int64_t section) { return itemCount(section); }

std::shared_ptr<ui::TableCell> OVBrowseControllerList::cellForRow(ui::TableView& table, const ui::IndexPath& indexPath)
{
    auto item = itemAt(indexPath);
    // A path with no item behind it still gets a cell, and heightForRow gives it the placeholder
    // height to match.
    if (!item) return table.dequeueReusableCell("OVBrowsePlaceholderTableViewCell", indexPath);
    const std::string cls = classOf(*item);
    if (cls == OVItemHolderSearchItemClass) {
        auto holder = itemHolder();
        // The holder owns the search text and the bar is set from it whenever the row is asked
        // for; no holder or no text gives an empty bar.
        searchBar_->setText(holder && holder->searchText() ? *holder->searchText() : std::string());
        return searchCell_;
    }
    if (cls == OVItemHolderPlaceholderItemClass)
        return table.dequeueReusableCell("OVBrowsePlaceholderTableViewCell", indexPath);
    if (cls == OVItemHolderErrorItemClass) {
        auto cell = std::dynamic_pointer_cast<OVBrowseErrorTableViewCell>(
            table.dequeueReusableCell("OVBrowseErrorTableViewCell", indexPath));
        if (cell) showError(*cell, *item);
        return cell;
    }
    if (cls == OVItemHolderDownloadSummaryItemClass)
        return table.dequeueReusableCell("OVDownloadSummaryTableViewCell", indexPath);
    if (cls == kOVItemClassFolder) {
        auto cell = std::dynamic_pointer_cast<OVFolderItemTableViewCell>(
            table.dequeueReusableCell("OVFolderItemTableViewCell", indexPath));
        if (cell) cell->setItem(item);
        return cell;
    }
    // Whatever matched no class above is shown as a video, without a further check.
    auto cell = table.dequeueReusableCell("OVVideoItemTableViewCell", indexPath);
    configureVideoCell(cell, item);
    return cell;
}

void OVBrowseControllerList::configureVideoCell(const std::shared_ptr<ui::TableCell>& tableCell,
                                                const std::shared_ptr<Orvane_OVItem>& item)
{
    auto cell = std::dynamic_pointer_cast<OVVideoItemTableViewCell>(tableCell);
    if (!cell) return;
    // Keeps the swipe buttons on a reused cell, which is why the code below looks for existing
    // ones before adding any.
    cell->setRemoveUtilityViewsWhenReusing(false);
    // Compares pointers, so the active item must be the very object the list holds, not an equal
    // copy.
    cell->setActive(activeItem() == item);
    std::shared_ptr<ui::View> thumbnail = cell->thumbnailImageView();
    auto holder = itemHolder();
    const bool local = holder && holder->local();

    std::shared_ptr<OVSwipeableTableViewCellButton> more, second;
    auto views = cell->utilityViews();
    // Titles and style classes are given once, when the buttons are made. The actions below are
    // set on every pass, since a reused cell still carries those of its previous item.
    if (views.empty()) {
        more = cell->addUtilityButtonWithTitle("More", {});
        ui::style::setStyleClass(*more, "more");
        second = cell->addUtilityButtonWithTitle(local ? "Delete" : "Download", {});
        ui::style::setStyleClass(*second, local ? "delete" : "download");
        // Room on both sides of each title, so the buttons read as two blocks, not one word.
        more->setExtraWidth(kSwipeButtonPadding);
        second->setExtraWidth(kSwipeButtonPadding);
    } else {
        // Existing buttons are told apart by position: More was added first, Delete or Download
        // second. Adding them in another order would swap their actions.
        more = std::dynamic_pointer_cast<OVSwipeableTableViewCellButton>(views[0]);
        if (views.size() > 1) second = std::dynamic_pointer_cast<OVSwipeableTableViewCellButton>(views[1]);
    }

    // The controller owns the table and, through it, the cells. A strong reference in their
    // actions would form a cycle and keep the controller alive.
    std::weak_ptr<OVBrowseControllerList> weakSelf = sharedAs<OVBrowseControllerList>();
    if (more)
        more->setAction([weakSelf, item, thumbnail](const std::shared_ptr<OVSwipeableTableViewCell>&,
                                                     const std::shared_ptr<OVSwipeableTableViewCellButton>& button) {
            auto self = weakSelf.lock();
            if (!self) return;
            OVItemActions::showMoreMenuForItem(item, self->itemHolder(), button, thumbnail);
        });
    if (second && local)
        second->setAction([weakSelf, item](const std::shared_ptr<OVSwipeableTableViewCell>&,
                                           const std::shared_ptr<OVSwipeableTableViewCellButton>& button) {
            // The callback runs later, once the deletion has gone through, and the controller may
            // be gone by then, so it locks the weak reference again.
            OVItemActions::deleteTappedForItem(item, button, [weakSelf, item] {
                if (auto self = weakSelf.lock()) self->itemWasDeleted(item);
            });
        });
    else if (second)
        second->setAction([item](const std::shared_ptr<OVSwipeableTableViewCell>& swiped,
                                 const std::shared_ptr<OVSwipeableTableViewCellButton>& button) {
            OVItemActions::downloadTappedForItem(item, button, false);
            if (swiped) swiped->hideUtilityViews();
        });

    // The cell stores this action itself, so capturing it strongly would keep the cell alive for
    // good.
    std::weak_ptr<OVVideoItemTableViewCell> weakCell = cell;
    cell->setLongTapAction([weakSelf, weakCell, item, thumbnail] {
        auto self = weakSelf.lock();
        auto strongCell = weakCell.lock();
        if (!self || !strongCell) return;
        OVItemActions::showMoreMenuForItem(item, self->itemHolder(), strongCell, thumbnail);
    });
    cell->setItem(item);
}

void OVBrowseControllerList::itemWasDeleted(const std::shared_ptr<Orvane_OVItem>& item)
{
    auto holder = itemHolder();
    if (!holder || !tableView_) return;
    // The row may have moved or gone since the menu opened (a refresh, a search, a reload): a row
    // is faded out only when the table still shows the holder's list and the item is in it;
    // otherwise the item leaves the holder (when it is there) and the table reloads.
    auto ip = holder->indexPathForItem(item, kListMode);
    const bool inList = ip && ip->section == kItemsSection && ip->row != kOVItemHolderNotFound;
    // Compared before the item is removed: with 10 rows in both, the holder drops to 9 and
    // deleting one row brings the table to 9 as well. If the table still showed 8, deleting a row
    // would leave the counts apart, so that case reloads.
    const bool tableInStep = tableView_->numberOfSections() > kItemsSection &&
                             tableView_->numberOfRowsInSection(kItemsSection) ==
                                 holder->numberOfItemsInSection(kItemsSection, kListMode);
    if (inList && tableInStep) {
        // Must be up before removeItem, whose change notice would otherwise reload the table and
        // leave deleteRows with a path that is already out of date.
        ignoreItemsDidChange_ = true;
        holder->removeItem(item);
        // Comes after the holder's removal, so that the row count the table asks for already
        // leaves the item out.
        tableView_->deleteRows({*ip}, ui::TableView::RowAnimation::Fade);
        ignoreItemsDidChange_ = false;
    } else {
        // The notice is held back here too, and the reload below is made explicitly, so the table
        // reloads once whether or not the holder still had the item.
        ignoreItemsDidChange_ = true;
        holder->removeItem(item);
        ignoreItemsDidChange_ = false;
        reloadData();
    }
    std::weak_ptr<OVBrowseControllerList> weakSelf = sharedAs<OVBrowseControllerList>();
    // Half a second later, if the holder has no files left, the folder is loaded again. The wait
    // lets the fade play out, and a controller that has gone by then is skipped.
    ovPerformBlockAfterDelay(
        [weakSelf] {
            auto self = weakSelf.lock();
            if (self && self->itemHolder() && self->itemHolder()->allFiles().empty()) self->reload();
        },
        kReloadAfterDeleteDelay);
}

std::optional<double> OVBrowseControllerList::heightForRow(ui::TableView& table, const ui::IndexPath& indexPath)
{
    auto item = itemAt(indexPath);
    if (!item) return placeholderCellHeight_;
    const std::string cls = classOf(*item);
    // Read from the search cell's frame, the same value searchBarHeight reports.
    if (cls == OVItemHolderSearchItemClass) return searchCell_->frame().size.height;
    if (cls == OVItemHolderPlaceholderItemClass) return placeholderCellHeight_;
    if (cls == OVItemHolderDownloadSummaryItemClass) return downloadSummaryHeight_;
    // Measured on a fresh cell at the table's current width, because the height depends on the
    // error shown; no cell is dequeued, as this row may not have one yet.
    if (cls == OVItemHolderErrorItemClass)
        return errorRowHeight(std::make_shared<OVBrowseErrorTableViewCell>(), *item, table.bounds().size.width);
    if (cls == kOVItemClassFolder) return folderCellHeight_;
    if (cls == kOVItemClassVideoFile) return itemCellHeight_;
    // Unlike cellForRow, which treats an unknown class as a video, this logs the class and falls
    // back to a height of 44.
    fnd::Console::logf("Invalid item class: %s", cls.c_str());
    return 44.0;
}

void OVBrowseControllerList::didSelectRow(ui::TableView& table, const ui::IndexPath& indexPath)
{
    // Yields an item only when a video is to be opened here; a folder has already been handled
    // inside the call, and the row is then just deselected.
    if (auto video = openFolderOrVisitVideo(indexPath)) {
        // May be null if the row has no video cell; the video is still opened, but without a
        // thumbnail and without scrolling to the row.
        auto cell = std::dynamic_pointer_cast<OVVideoItemTableViewCell>(table.cellForRow(indexPath));
        if (auto root = OVRootController::instance())
            root->selectItem(video, cell ? cell->thumbnailImageView() : nullptr, itemHolder(), true, false);
        if (cell) tableView_->scrollToCell(*cell, true);
    }
    table.deselectRow(indexPath, true);
}

void OVBrowseControllerList::didHighlightRow(ui::TableView&, const ui::IndexPath&)
{
    // Highlighting starts at touch-down, before any selection, so the keyboard goes away as soon
    // as a row is touched.
    if (auto v = view()) v->endEditing(true);
}

void OVBrowseControllerList::scrollViewDidEndDragging(ui::ScrollView&, bool willDecelerate)
{
    // The base version takes no scroll view. It must be named in full, because the method declared
    // here hides it; the same holds for the one below.
    OVBrowseControllerWithSearch::scrollViewDidEndDragging(willDecelerate);
}

void OVBrowseControllerList::scrollViewDidEndDecelerating(ui::ScrollView&)
{
    OVBrowseControllerWithSearch::scrollViewDidEndDecelerating();
}
