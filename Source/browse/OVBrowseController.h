#pragma once
// One folder screen of the browse stack. Until the real folder screen exists this stand-in
// lists its folder's items (the folder's item holder, in list order) in a table with the browse
// rows: video rows that load their details and thumbnails as they show, folder rows, and the
// empty-folder and error rows. Names are shown as plain text. Main thread only.

#include "Platform/UI/TableView.h"
#include "Source/ui-framework/OVViewControllerWithNavigationItem.h"

#include <memory>

class Orvane_OVItem;
class OVItemHolder;
class OVItemPath;
class OVTableView;

class OVBrowseController : public OVViewControllerWithNavigationItem,
                           public ui::TableViewDataSource,
                           public ui::TableViewDelegate {
public:
    static std::shared_ptr<OVBrowseController> controller();
    const char* className() const override { return "OVBrowseController"; }

    // The folder (its folder segments) and the item last visited in it (the item segment).
    const std::shared_ptr<OVItemPath>& itemPath() const { return itemPath_; }
    void setItemPath(std::shared_ptr<OVItemPath> path);
    int viewMode() const { return viewMode_; }
    void setViewMode(int mode) { viewMode_ = mode; }
    const std::shared_ptr<OVItemHolder>& itemHolder() const { return itemHolder_; }
    const std::shared_ptr<OVTableView>& tableView() const { return tableView_; }

    void loadView() override;
    void viewDidLoad() override;

    // Row heights until the real screen takes them from the stylesheet.
    static constexpr double kItemCellHeight = 72;
    static constexpr double kFolderCellHeight = 60;
    static constexpr double kPlaceholderCellHeight = 88;
    static constexpr const char* kErrorMessage = "Could not load folder content, sorry :(";

    int64_t numberOfSections(ui::TableView& table) override;
    int64_t numberOfRows(ui::TableView& table, int64_t section) override;
    std::shared_ptr<ui::TableCell> cellForRow(ui::TableView& table, const ui::IndexPath& indexPath) override;
    std::optional<double> heightForRow(ui::TableView& table, const ui::IndexPath& indexPath) override;

    OVBrowseController();  // use controller()

private:
    // The holder's item of a row the stand-in shows (none for the search row it leaves out).
    std::shared_ptr<Orvane_OVItem> itemForRow(const ui::IndexPath& indexPath) const;

    std::shared_ptr<OVItemPath> itemPath_;
    std::shared_ptr<OVItemHolder> itemHolder_;
    std::shared_ptr<OVTableView> tableView_;
    int viewMode_ = 0;
};
