#pragma once
// One folder screen of the browse stack. Until the real folder screen exists this stand-in
// lists its folder's items (the folder's item holder) by name in a table; names are shown as
// plain text. Main thread only.

#include "Platform/UI/TableView.h"
#include "Source/ui-framework/OVViewControllerWithNavigationItem.h"

#include <memory>

class OVItemHolder;
class OVItemPath;
class OVTableView;

class OVBrowseController : public OVViewControllerWithNavigationItem, public ui::TableViewDataSource {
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

    int64_t numberOfRows(ui::TableView& table, int64_t section) override;
    std::shared_ptr<ui::TableCell> cellForRow(ui::TableView& table, const ui::IndexPath& indexPath) override;

    OVBrowseController();  // use controller()

private:
    std::shared_ptr<OVItemPath> itemPath_;
    std::shared_ptr<OVItemHolder> itemHolder_;
    std::shared_ptr<OVTableView> tableView_;
    int viewMode_ = 0;
};
