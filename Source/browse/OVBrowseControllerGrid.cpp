/*
 * Lays out a folder's items as tiles in a collection view, with rows of full width for the search
 * bar, errors, placeholders and the download summary. The item holder supplies the sections and
 * items; an item's class name picks its cell in cellForItem and its size in sizeForItem, and a
 * change in the holder reloads the grid. The geometry starts from the styled size of a video cell,
 * which spacingForWidth combines with the grid's width into one spacing used for tiles and insets.
 * A tap goes through the base class, and a video that comes back from it is handed to the root
 * controller.
 */
#include "Source/browse/OVBrowseControllerGrid.h"

#include "Platform/UI/ImageView.h"
#include "Platform/UI/SearchBar.h"
#include "Platform/UI/Window.h"
#include "Source/browse/OVBrowseCellStyles.h"
#include "Source/browse/OVBrowseErrorCollectionViewCell.h"
#include "Source/browse/OVBrowseScreenStyles.h"
#include "Source/browse/OVBrowsePlaceholderCollectionViewCell.h"
#include "Source/browse/OVBrowseSearchCollectionViewCell.h"
#include "Source/browse/OVDownloadSummaryCollectionViewCell.h"
#include "Source/browse/OVFolderItemCollectionViewCell.h"
#include "Source/browse/OVGridLayout.h"
#include "Source/browse/OVItemActions.h"
#include "Source/browse/OVRootController.h"
#include "Source/browse/OVVideoItemCollectionViewCell.h"
#include "Source/media/OVItemPath.h"
#include "Source/media/OVItemPathSegment.h"
#include "Source/ui-framework/OVTableViewRefresh.h"

#include <algorithm>
#include <cmath>

namespace {

// The mode passed to the holder when asking for item counts; it is the same 1 that
// OVBrowseController uses for the grid. The two section numbers below must agree with the holder's
// sections.
constexpr int64_t kGridMode = 1;
constexpr int64_t kFoldersSection = 1;
constexpr int64_t kFilesSection = 2;

}  // namespace

OVBrowseControllerGrid::OVBrowseControllerGrid() { ovRegisterBrowseScreenStyles(); }

// --- the arithmetic ------------------------------------------------------------------------------------------

double OVBrowseControllerGrid::spacingForWidth(double width, double videoWidth)
{
    // Shares the width left over by the video tiles among the gaps, the two outer edges included.
    // Width 1024 with tiles of 200 gives floor(1024 / 210) = 4 columns, then 224 / 5 = 44.8,
    // rounded up to 45 and made even at 46.
    width = std::max(0.0, width);
    // Keeps the divisor below positive even for a negative tile width; -10 would make it zero.
    videoWidth = std::max(1.0, videoWidth);
    const double columns = std::floor(width / (videoWidth + 10));
    double s = std::ceil((width - columns * videoWidth) / (columns + 1));
    // An even spacing has a whole half, which sizeForItem adds to a tile's height.
    if (int64_t(s) % 2 != 0) s += 1;
    return std::max(0.0, s);
}

int OVBrowseControllerGrid::folderColumnsForWidth(double width)
{
    // A grid narrower than one column still has one, rather than none to divide by.
    return std::max(1, int(std::floor(std::max(0.0, width) / kFolderColumnWidth)));
}

double OVBrowseControllerGrid::folderTileWidth(double width, double spacing)
{
    // m tiles have m + 1 gaps, counting both edges. With 2 columns, width 768 and spacing 42, each
    // tile gets (768 - 126) / 2 = 321. Gaps wider than the grid give 0 rather than a negative
    // width.
    const int m = folderColumnsForWidth(width);
    return std::max(0.0, (width - double(m + 1) * spacing) / double(m));
}

double OVBrowseControllerGrid::width() const { return collectionView_ ? collectionView_->bounds().size.width : 0; }

// Measures a real cell once and keeps the result. Until the grid is in a window nothing is
// measured or kept, so a later call can still get the true size.
gfx::Size OVBrowseControllerGrid::videoCellSize()
{
    if (collectionView_ && collectionView_->window() && cachedVideoCellSize_.width == 0 && cachedVideoCellSize_.height == 0) {
        auto cell = std::make_shared<OVVideoItemCollectionViewCell>();
        // The cell joins the grid for the measurement so that it is styled in the place where such
        // cells live, and it is taken out again before anything else uses the grid.
        collectionView_->addSubview(cell);
        ovStyleCellIfNeeded(*cell);
        cachedVideoCellSize_ = cell->cellSize();
        cell->removeFromSuperview();
    }
    // Stands in while there is no usable size, so the column arithmetic has a positive width to
    // work with.
    if (cachedVideoCellSize_.width <= 0 || cachedVideoCellSize_.height <= 0) return {1, 1};
    return cachedVideoCellSize_;
}

gfx::Size OVBrowseControllerGrid::itemSpacing()
{
    const double s = spacingForWidth(width(), videoCellSize().width);
    return {s, s};
}

// --- view --------------------------------------------------------------------------------------------------------

void OVBrowseControllerGrid::loadView()
{
    // The collection view takes the layout in its constructor, so the layout is made first. The
    // frame is only a starting size; the autoresizing mask fits it to the real one.
    layout_ = std::make_shared<OVGridLayout>();
    collectionView_ = std::make_shared<OVCollectionView>(gfx::Rect{0, 0, 768, 1024}, layout_);
    collectionView_->setAutoresizingMask(ui::View::FlexibleWidth | ui::View::FlexibleHeight);
    collectionView_->setAlwaysBounceVertical(true);
    // Under a plain root view, which the controller's bars inset like every scroll view in it.
    auto root = std::make_shared<ui::View>(collectionView_->frame());
    root->addSubview(collectionView_);
    setView(root);
}

void OVBrowseControllerGrid::viewDidLoad()
{
    OVBrowseControllerWithSearch::viewDidLoad();
    // These identifiers must match the ones cellForItem dequeues. They are registered before the
    // data source is set, so the first request for a cell finds its class.
    collectionView_->registerCellClass<OVFolderItemCollectionViewCell>("OVFolderItemCollectionViewCell");
    collectionView_->registerCellClass<OVVideoItemCollectionViewCell>("OVVideoItemCollectionViewCell");
    collectionView_->registerCellClass<OVBrowsePlaceholderCollectionViewCell>("OVBrowsePlaceholderCollectionViewCell");
    collectionView_->registerCellClass<OVBrowseSearchCollectionViewCell>("OVBrowseSearchCollectionViewCell");
    collectionView_->registerCellClass<OVBrowseErrorCollectionViewCell>("OVBrowseErrorCollectionViewCell");
    collectionView_->registerCellClass<OVDownloadSummaryCollectionViewCell>("OVDownloadSummaryCollectionViewCell");
    collectionView_->setRefreshView(std::make_shared<OVTableViewRefresh>(gfx::Rect{0, 0, 100, 60}, false));
    auto self = sharedAs<OVBrowseControllerGrid>();
    layout_->setController(self);
    collectionView_->setDataSource(std::static_pointer_cast<ui::CollectionViewDataSource>(self));
    collectionView_->setDelegate(std::static_pointer_cast<OVCollectionViewDelegate>(self));
    // The table or grid takes its look (its background behind the rows) from the stylesheet now.
    ovStyleCellIfNeeded(*view());
}

// --- appearance ----------------------------------------------------------------------------------------------------

void OVBrowseControllerGrid::didReceiveMemoryWarning()
{
    OVBrowseControllerWithSearch::didReceiveMemoryWarning();
    if (currentState() != StateHidden && collectionView_) collectionView_->reloadData();
}

// --- loading -------------------------------------------------------------------------------------------------------

void OVBrowseControllerGrid::reloadShownItems() { collectionView_->reloadData(); }

// Runs a layout left pending by a reload now instead of at the next pass, so the caller can rely
// on the positions. Needs a loaded view, as do the reload and centring methods around it.
void OVBrowseControllerGrid::settleShownItems() { collectionView_->layoutIfNeeded(); }

void OVBrowseControllerGrid::beginReloading() { collectionView_->beginReloading(); }

void OVBrowseControllerGrid::centerIndexPath(const ui::IndexPath& indexPath)
{
    collectionView_->scrollToItem(indexPath, ui::CollectionView::ScrollPositionCenteredVertically, false);
}

void OVBrowseControllerGrid::ovCollectionViewRequestedReload(OVCollectionView&) { reloadRequested(); }

void OVBrowseControllerGrid::ovCollectionViewBackgroundTapped(OVCollectionView&)
{
    // Without a search bar a tap on the background does nothing.
    if (auto bar = searchBar()) bar->resignFirstResponder();
}

// --- active item -----------------------------------------------------------------------------------------------------

const char* OVBrowseControllerGrid::cellClassForItem(const Orvane_OVItem& item)
{
    // Everything that is not a video file gets the folder class here, special rows too.
    // cellForItem tells those rows apart by its own tests and does not ask this method.
    return classOf(item) == kOVItemClassVideoFile ? "OVVideoItemCollectionViewCell" : "OVFolderItemCollectionViewCell";
}

void OVBrowseControllerGrid::scrollToIndexPath(const ui::IndexPath& indexPath, bool animated)
{
    if (!collectionView_) return;
    // A cell that exists is scrolled to directly. Otherwise the path is checked against the grid's
    // own counts, section before row because the row count needs a section that exists, and a path
    // past the end is ignored.
    if (auto cell = collectionView_->cellForItem(indexPath))
        collectionView_->scrollToCell(*cell, animated);
    else if (indexPath.section < collectionView_->numberOfSections() &&
             indexPath.row < collectionView_->numberOfItemsInSection(indexPath.section))
        collectionView_->scrollToItem(indexPath, ui::CollectionView::ScrollPositionCenteredVertically, animated);
}

// --- search hooks ------------------------------------------------------------------------------------------------------

double OVBrowseControllerGrid::searchBarHeight() { return searchRowShown() ? searchCellHeight_ : 0; }

ui::ScrollView* OVBrowseControllerGrid::searchableTableView() { return collectionView_.get(); }

void OVBrowseControllerGrid::searchDidChange()
{
    // Only folders and files are reloaded, so cells of other sections stay as they are while the
    // user types.
    if (collectionView_) collectionView_->reloadSections({kFoldersSection, kFilesSection});
}

// --- holder ------------------------------------------------------------------------------------------------------------

void OVBrowseControllerGrid::itemHolderItemsDidChange(OVItemHolder&)
{
    if (collectionView_) collectionView_->reloadData();
}

void OVBrowseControllerGrid::setActiveMarkerAt(const ui::IndexPath& indexPath, bool active)
{
    if (!collectionView_) return;
    // A tile without a cell at the moment is skipped; cellForItem sets the mark when it makes one.
    // The cast also passes over tiles that are not videos.
    if (auto cell = std::dynamic_pointer_cast<OVVideoItemCollectionViewCell>(collectionView_->cellForItem(indexPath)))
        cell->setActive(active);
}

bool OVBrowseControllerGrid::contentInWindow() const { return collectionView_ && collectionView_->window(); }

std::vector<ui::IndexPath> OVBrowseControllerGrid::visibleIndexPaths() const
{
    return collectionView_ ? collectionView_->indexPathsForVisibleItems() : std::vector<ui::IndexPath>{};
}

// --- data source -------------------------------------------------------------------------------------------------------

int64_t OVBrowseControllerGrid::numberOfSections(ui::CollectionView&) { return sectionCount(); }

int64_t OVBrowseControllerGrid::numberOfItems(ui::CollectionView&, int64_t section) { return itemCount(section); }

// Tests the special rows first, then videos, and treats whatever is left as a folder. Paths
// without an item get a placeholder, so the grid still receives a cell when it asks with an
// outdated path.
std::shared_ptr<ui::CollectionCell> OVBrowseControllerGrid::cellForItem(ui::CollectionView& view, const ui::IndexPath& indexPath)
{
    auto holder = itemHolder();
    // An index path the holder no longer has (its items changed before the grid reloaded).
    if (!holder || indexPath.row >= holder->numberOfItemsInSection(indexPath.section, kGridMode))
        return view.dequeueReusableCell("OVBrowsePlaceholderCollectionViewCell", indexPath);
    auto item = itemAt(indexPath);
    if (!item) return view.dequeueReusableCell("OVBrowsePlaceholderCollectionViewCell", indexPath);
    const std::string cls = classOf(*item);
    if (cls == OVItemHolderSearchItemClass) {
        auto cell = std::dynamic_pointer_cast<OVBrowseSearchCollectionViewCell>(
            view.dequeueReusableCell("OVBrowseSearchCollectionViewCell", indexPath));
        if (cell) {
            // The text comes from the holder because a reused or new cell knows nothing of the
            // search in progress.
            cell->searchBar()->setText(holder->searchText().value_or(""));
            cell->searchBar()->setDelegate(sharedAs<ui::SearchBarDelegate>());
            // Remembered so that a background tap or an opened video can take the focus away from
            // it.
            searchBar_ = cell->searchBar();
        }
        return cell;
    }
    if (cls == OVItemHolderPlaceholderItemClass)
        return view.dequeueReusableCell("OVBrowsePlaceholderCollectionViewCell", indexPath);
    if (cls == OVItemHolderErrorItemClass) {
        auto cell = std::dynamic_pointer_cast<OVBrowseErrorCollectionViewCell>(
            view.dequeueReusableCell("OVBrowseErrorCollectionViewCell", indexPath));
        if (cell) showError(*cell, *item);
        return cell;
    }
    if (cls == OVItemHolderDownloadSummaryItemClass)
        return view.dequeueReusableCell("OVDownloadSummaryCollectionViewCell", indexPath);
    if (cls == kOVItemClassVideoFile) {
        auto cell = std::dynamic_pointer_cast<OVVideoItemCollectionViewCell>(
            view.dequeueReusableCell("OVVideoItemCollectionViewCell", indexPath));
        if (!cell) return nullptr;
        cell->setItem(item);
        // Set for inactive items as well, since a reused cell may still carry the mark of the item
        // it showed before.
        cell->setActive(activeItem() == item);
        // The cell keeps this action, so a strong pointer to the cell would keep it alive for
        // good. The item is held strongly, and the next use of the cell replaces the action
        // together with the item.
        std::weak_ptr<OVBrowseControllerGrid> weakSelf = sharedAs<OVBrowseControllerGrid>();
        std::weak_ptr<OVVideoItemCollectionViewCell> weakCell = cell;
        cell->setLongTapAction([weakSelf, weakCell, item] {
            auto self = weakSelf.lock();
            auto strongCell = weakCell.lock();
            if (!self || !strongCell) return;
            OVItemActions::showMoreMenuForItem(item, self->itemHolder(), strongCell, std::shared_ptr<ui::View>(strongCell->thumbnailView()));
        });
        return cell;
    }
    auto cell = std::dynamic_pointer_cast<OVFolderItemCollectionViewCell>(
        view.dequeueReusableCell("OVFolderItemCollectionViewCell", indexPath));
    if (cell) cell->setItem(item);
    return cell;
}

bool OVBrowseControllerGrid::shouldSelectItem(ui::CollectionView& view, const ui::IndexPath& indexPath)
{
    auto item = itemAt(indexPath);
    // A video opens only once its details are there.
    if (item && classOf(*item) == kOVItemClassVideoFile && !item->mediaInfo()) return false;
    // Refuses an item that is still selected, so it cannot be opened again before didSelectItem
    // has cleared the selection.
    for (const auto& selected : view.indexPathsForSelectedItems())
        if (selected == indexPath) return false;
    return true;
}

void OVBrowseControllerGrid::didSelectItem(ui::CollectionView& view, const ui::IndexPath& indexPath)
{
    // Without a video there is nothing to play here and only the selection is cleared.
    if (auto video = openFolderOrVisitVideo(indexPath)) {
        // May be null when the tile has no cell; the root controller is then called without one
        // and the scroll is skipped.
        auto cell = view.cellForItem(indexPath);
        if (auto root = OVRootController::instance()) root->selectItem(video, cell, itemHolder(), true, false);
        if (cell) collectionView_->scrollToCell(*cell, true);
        if (auto bar = searchBar()) bar->resignFirstResponder();
    }
    // Runs in both cases, because shouldSelectItem would turn down the next tap on an item left
    // selected.
    view.deselectItem(indexPath, true);
}

// --- flow layout metrics -------------------------------------------------------------------------------------------------

std::optional<gfx::Size> OVBrowseControllerGrid::sizeForItem(ui::CollectionView&, ui::FlowLayout&, const ui::IndexPath& indexPath)
{
    const double w = std::max(0.0, width());
    auto item = itemAt(indexPath);
    // A path without an item gets an empty class name, matches none of the cases and ends with the
    // size of a video tile.
    const std::string cls = item ? classOf(*item) : std::string();
    if (cls == OVItemHolderPlaceholderItemClass) return gfx::Size{w, placeholderCellHeight_};
    if (cls == OVItemHolderSearchItemClass) return gfx::Size{w, kSearchRowHeight};
    if (cls == OVItemHolderDownloadSummaryItemClass) return gfx::Size{w, downloadSummaryHeight_};
    // The height depends on the error's texts and the width, so a cell made just for this call
    // does the measuring.
    if (cls == OVItemHolderErrorItemClass)
        return gfx::Size{w, errorRowHeight(std::make_shared<OVBrowseErrorCollectionViewCell>(gfx::Rect{}), *item, w)};
    const double s = itemSpacing().width;
    if (cls == kOVItemClassFolder) return gfx::Size{folderTileWidth(w, s), folderCellHeight_};
    const gfx::Size video = videoCellSize();
    // Adds room below the tile, half the spacing but at least 16. A cell 160 high becomes 181 with
    // spacing 42, and 176 with spacing 20.
    return gfx::Size{video.width, video.height + std::max(16.0, s / 2)};
}

std::optional<gfx::EdgeInsets> OVBrowseControllerGrid::insetForSection(ui::CollectionView&, ui::FlowLayout&, int64_t section)
{
    auto holder = itemHolder();
    // Sections other than folders and files touch the edges, which gives their rows the full
    // width.
    if (!holder || (section != kFoldersSection && section != kFilesSection)) return gfx::EdgeInsets{};
    const double s = itemSpacing().width;
    const bool hasFolders = holder->numberOfItemsInSection(kFoldersSection, kGridMode) > 0;
    const bool hasFiles = holder->numberOfItemsInSection(kFilesSection, kGridMode) > 0;
    // The folder section carries the space above the files even when it is empty. With spacing 42
    // and files only, it has 42 on top and 0 below, and the files add 41 at their end; with
    // folders too, it also has 41 below. With neither, both sections have no height from insets.
    if (section == kFoldersSection) return gfx::EdgeInsets{hasFolders || hasFiles ? s : 0, s, hasFolders ? s - 1 : 0, s};
    return gfx::EdgeInsets{0, s, hasFiles ? s - 1 : 0, s};
}

std::optional<double> OVBrowseControllerGrid::minimumInteritemSpacingForSection(ui::CollectionView&, ui::FlowLayout&, int64_t)
{
    // Zero lets the rounded-up spacing fit. Four tiles of 200 in a width of 1024 with side insets
    // of 46 have 932 to share; demanding 46 between them would take 938 and push the fourth tile
    // to the next line.
    return 0.0;
}

void OVBrowseControllerGrid::scrollViewDidEndDragging(ui::ScrollView&, bool willDecelerate)
{
    // The base class's method takes no scroll view, so this one and the next only drop that
    // argument and pass the event on.
    OVBrowseControllerWithSearch::scrollViewDidEndDragging(willDecelerate);
}

void OVBrowseControllerGrid::scrollViewDidEndDecelerating(ui::ScrollView&)
{
    OVBrowseControllerWithSearch::scrollViewDidEndDecelerating();
}
