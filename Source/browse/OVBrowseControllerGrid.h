#pragma once
// One folder as a grid, on tablets: full-width rows for the search bar, the empty-folder and
// error notices and the download summary; folders as wide tiles, one column per full 300 pt of
// width; videos as tiles of one measured size spread over the width with even spacing. Loading,
// refreshing, the active mark and selection follow the list; a long press on a video opens its
// menu. Main thread only.

#include "Platform/UI/CollectionView.h"
#include "Source/browse/OVBrowseControllerWithSearch.h"
#include "Source/media/OVItemHolder.h"
#include "Source/widgets/OVCollectionView.h"

#include <memory>
#include <optional>

class OVGridLayout;
namespace ui {
class SearchBar;
}

class OVBrowseControllerGrid : public OVBrowseControllerWithSearch,
                               public OVCollectionViewDelegate,
                               public ui::CollectionViewDataSource {
public:
    static constexpr double kFolderColumnWidth = 300;

    OVBrowseControllerGrid();
    const char* className() const override { return "OVBrowseControllerGrid"; }

    const std::shared_ptr<OVCollectionView>& collectionView() const { return collectionView_; }
    const std::shared_ptr<OVGridLayout>& gridLayout() const { return layout_; }
    std::shared_ptr<ui::SearchBar> searchBar() const { return searchBar_.lock(); }
    gfx::Size cachedVideoCellSize() const { return cachedVideoCellSize_; }

    double placeholderCellHeight() const { return placeholderCellHeight_; }
    void setPlaceholderCellHeight(double v) { placeholderCellHeight_ = v; }
    double searchCellHeight() const { return searchCellHeight_; }
    void setSearchCellHeight(double v) { searchCellHeight_ = v; }
    double folderCellHeight() const { return folderCellHeight_; }
    void setFolderCellHeight(double v) { folderCellHeight_ = v; }
    double downloadSummaryHeight() const { return downloadSummaryHeight_; }
    void setDownloadSummaryHeight(double v) { downloadSummaryHeight_ = v; }

    // --- operations ------------------------------------------------------------------------------
    static const char* cellClassForItem(const Orvane_OVItem& item);
    void scrollToIndexPath(const ui::IndexPath& indexPath, bool animated) override;
    // The measured video tile (measured once, while the grid is in a window); 1 x 1 before.
    gfx::Size videoCellSize();
    // The even gap around video tiles at the current width, as s x s.
    gfx::Size itemSpacing();
    int viewMode() const { return 1; }

    // The pure arithmetic of the grid at a width W with video tiles cw wide: the gap s, the
    // folder columns and the folder tile width (W below 300 pt still gets one column, and no
    // width goes below 0).
    static double spacingForWidth(double width, double videoWidth);
    static int folderColumnsForWidth(double width);
    static double folderTileWidth(double width, double spacing);

    // --- search hooks ------------------------------------------------------------------------------
    double searchBarHeight() override;
    ui::ScrollView* searchableTableView() override;
    void searchDidChange() override;

    // --- controller --------------------------------------------------------------------------------
    void loadView() override;
    void viewDidLoad() override;
    // A grid on screen shows its tiles again.
    void didReceiveMemoryWarning() override;

    // --- holder ------------------------------------------------------------------------------------
    int64_t holderMode() const override { return 1; }
    void itemHolderItemsDidChange(OVItemHolder& holder) override;
    void setActiveMarkerAt(const ui::IndexPath& indexPath, bool active) override;
    std::vector<ui::IndexPath> visibleIndexPaths() const override;

    // --- collection view ---------------------------------------------------------------------------
    void ovCollectionViewRequestedReload(OVCollectionView& view) override;
    void ovCollectionViewBackgroundTapped(OVCollectionView& view) override;
    int64_t numberOfSections(ui::CollectionView& view) override;
    int64_t numberOfItems(ui::CollectionView& view, int64_t section) override;
    std::shared_ptr<ui::CollectionCell> cellForItem(ui::CollectionView& view, const ui::IndexPath& indexPath) override;
    bool shouldSelectItem(ui::CollectionView& view, const ui::IndexPath& indexPath) override;
    void didSelectItem(ui::CollectionView& view, const ui::IndexPath& indexPath) override;
    std::optional<gfx::Size> sizeForItem(ui::CollectionView& view, ui::FlowLayout& layout, const ui::IndexPath& indexPath) override;
    std::optional<gfx::EdgeInsets> insetForSection(ui::CollectionView& view, ui::FlowLayout& layout, int64_t section) override;
    std::optional<double> minimumInteritemSpacingForSection(ui::CollectionView& view, ui::FlowLayout& layout,
                                                            int64_t section) override;
    void scrollViewDidEndDragging(ui::ScrollView& scrollView, bool willDecelerate) override;
    void scrollViewDidEndDecelerating(ui::ScrollView& scrollView) override;

protected:
    bool contentInWindow() const override;
    void reloadShownItems() override;
    void settleShownItems() override;
    void beginReloading() override;
    void centerIndexPath(const ui::IndexPath& indexPath) override;

private:
    double width() const;

    std::shared_ptr<OVCollectionView> collectionView_;
    std::shared_ptr<OVGridLayout> layout_;
    std::weak_ptr<ui::SearchBar> searchBar_;
    gfx::Size cachedVideoCellSize_;
    double placeholderCellHeight_ = 88;
    double searchCellHeight_ = 44;
    double folderCellHeight_ = 160;
    double downloadSummaryHeight_ = 56;
};
