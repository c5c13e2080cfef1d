#pragma once
// One folder as a table: the holder's list sections as rows (the search, placeholder or error
// row, the items, the download summary of the downloaded files), loaded when the list first
// comes on screen and on pull to refresh. Folders and videos open on a tap; video rows offer
// swipe buttons (More with Download, or Delete for a downloaded file) and a long-press menu; the
// active video (the one last opened in the folder) is marked and kept in view. Main thread only.

#include "Platform/UI/TableView.h"
#include "Source/browse/OVBrowseControllerWithSearch.h"
#include "Source/media/OVItemHolder.h"
#include "Source/ui-framework/OVTableView.h"

#include <memory>
#include <optional>

class OVBrowseControllerListTableView;
class OVTableViewCell;
namespace ui {
class SearchBar;
}

class OVBrowseControllerList : public OVBrowseControllerWithSearch,
                               public OVTableViewDelegate,
                               public ui::TableViewDataSource {
public:
    static constexpr double kDefaultItemCellHeight = 44;
    // After a row's deletion, the folder is looked at again this much later (seconds).
    static constexpr float kReloadAfterDeleteDelay = 0.5f;

    OVBrowseControllerList();
    ~OVBrowseControllerList() override;
    const char* className() const override { return "OVBrowseControllerList"; }

    const std::shared_ptr<OVBrowseControllerListTableView>& tableView() const { return tableView_; }
    const std::shared_ptr<OVTableViewCell>& searchCell() const { return searchCell_; }
    const std::shared_ptr<ui::SearchBar>& searchBar() const { return searchBar_; }

    // Row heights, set by the stylesheet.
    double folderCellHeight() const { return folderCellHeight_; }
    void setFolderCellHeight(double v) { folderCellHeight_ = v; }
    double itemCellHeight() const { return itemCellHeight_; }
    void setItemCellHeight(double v) { itemCellHeight_ = v; }
    double placeholderCellHeight() const { return placeholderCellHeight_; }
    void setPlaceholderCellHeight(double v) { placeholderCellHeight_ = v; }
    double downloadSummaryHeight() const { return downloadSummaryHeight_; }
    void setDownloadSummaryHeight(double v) { downloadSummaryHeight_ = v; }

    // --- operations --------------------------------------------------------------------------------
    void reloadData();
    std::shared_ptr<ui::TableCell> activeItemCell() const;
    // "OVFolderItemTableViewCell" for folders, "OVVideoItemTableViewCell" for everything else.
    static const char* cellClassForItem(const Orvane_OVItem& item);
    void scrollToIndexPath(const ui::IndexPath& indexPath, bool animated) override;
    // The deletion a confirmed Delete runs once the file is gone.
    void itemWasDeleted(const std::shared_ptr<Orvane_OVItem>& item);

    // --- search hooks ------------------------------------------------------------------------------
    double searchBarHeight() override;
    ui::ScrollView* searchableTableView() override;
    void searchDidChange() override;

    // --- controller --------------------------------------------------------------------------------
    void loadView() override;
    void viewDidLoad() override;

    // --- holder ------------------------------------------------------------------------------------
    void itemHolderItemsDidChange(OVItemHolder& holder) override;
    void setActiveMarkerAt(const ui::IndexPath& indexPath, bool active) override;
    std::vector<ui::IndexPath> visibleIndexPaths() const override;

    // --- table -------------------------------------------------------------------------------------
    void ovTableViewRequestedReload(OVTableView& tableView) override;
    int64_t numberOfSections(ui::TableView& table) override;
    int64_t numberOfRows(ui::TableView& table, int64_t section) override;
    std::shared_ptr<ui::TableCell> cellForRow(ui::TableView& table, const ui::IndexPath& indexPath) override;
    std::optional<double> heightForRow(ui::TableView& table, const ui::IndexPath& indexPath) override;
    void didSelectRow(ui::TableView& table, const ui::IndexPath& indexPath) override;
    void didHighlightRow(ui::TableView& table, const ui::IndexPath& indexPath) override;
    void scrollViewDidEndDragging(ui::ScrollView& scrollView, bool willDecelerate) override;
    void scrollViewDidEndDecelerating(ui::ScrollView& scrollView) override;

protected:
    bool contentInWindow() const override;
    void reloadShownItems() override { reloadData(); }
    void beginReloading() override;
    void centerIndexPath(const ui::IndexPath& indexPath) override;
    // The row opened before the screen went away lets go of its highlight as the list comes back.
    void itemsShownForAppearance(const std::shared_ptr<OVViewControllerTransition>& transition) override;

private:
    void configureVideoCell(const std::shared_ptr<ui::TableCell>& cell, const std::shared_ptr<Orvane_OVItem>& item);

    std::shared_ptr<OVBrowseControllerListTableView> tableView_;
    std::shared_ptr<OVTableViewCell> searchCell_;
    std::shared_ptr<ui::SearchBar> searchBar_;
    bool ignoreItemsDidChange_ = false;
    double folderCellHeight_ = 60;
    double itemCellHeight_ = 0;
    double placeholderCellHeight_ = 88;
    double downloadSummaryHeight_ = 56;
};
