#pragma once
// One folder screen of the browse stack. It owns the folder's item holder and shows it through
// a view switcher: the list on every device, and on a tablet also the grid; the view mode (0
// list, 1 grid) picks the visible one. It provides the navigation item the pane's bar shows (the
// folder's name, a folder-options button) and shows the folder's options in a bubble. Callers
// make it with controller(), then setItemPath, then setViewMode. Main thread only.

#include "Platform/UI/BarButtonItem.h"
#include "Source/browse/OVRootController.h"
#include "Source/ui-framework/OVViewControllerWithNavigationItem.h"

#include <memory>
#include <optional>

class OVBrowseControllerGrid;
class OVBrowseControllerList;
class OVItemHolder;
class OVItemPath;
class OVTableView;
class OVViewSwitcher;

class OVBrowseController : public OVViewControllerWithNavigationItem, public OVFolderOptionsProvider {
public:
    static std::shared_ptr<OVBrowseController> controller();
    const char* className() const override { return "OVBrowseController"; }

    // The holder's path: the folder (its folder segments) and the item last visited in it.
    const std::shared_ptr<OVItemPath>& itemPath() const;
    void setItemPath(std::shared_ptr<OVItemPath> path);
    int viewMode() const { return viewMode_; }
    void setViewMode(int mode);

    const std::shared_ptr<OVItemHolder>& itemHolder() const { return itemHolder_; }
    const std::shared_ptr<OVViewSwitcher>& viewSwitcher() const { return viewSwitcher_; }
    const std::shared_ptr<OVBrowseControllerList>& listController() const { return listController_; }
    // Null on a phone.
    const std::shared_ptr<OVBrowseControllerGrid>& gridController() const { return gridController_; }
    // The list's table (loads the list's view).
    std::shared_ptr<OVTableView> tableView() const;

    const std::optional<ui::BarButtonItem::TextAttributes>& backButtonTitleTextAttributes() const
    {
        return backButtonTitleTextAttributes_;
    }
    // Set by the stylesheet; a back button made already takes them too.
    void setBackButtonTitleTextAttributes(std::optional<ui::BarButtonItem::TextAttributes> attributes);

    // The folder's options in a bubble under the browse pane's bar.
    void showFolderOptions() override;
    void folderOptionsButtonTapped();

    void loadView() override;
    void viewDidLoad() override;
    std::vector<std::shared_ptr<OVViewControllerTransitionNotifications>> forwardEventControllers() override;

    // Row heights of the list where no stylesheet says otherwise.
    static constexpr double kItemCellHeight = 72;
    static constexpr double kFolderCellHeight = 60;

    OVBrowseController();  // use controller()

private:
    std::shared_ptr<OVItemHolder> itemHolder_;
    std::shared_ptr<OVBrowseControllerList> listController_;
    std::shared_ptr<OVBrowseControllerGrid> gridController_;
    std::shared_ptr<OVViewSwitcher> viewSwitcher_;
    std::optional<ui::BarButtonItem::TextAttributes> backButtonTitleTextAttributes_;
    int viewMode_ = 0;
};
