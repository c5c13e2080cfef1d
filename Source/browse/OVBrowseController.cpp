/*
 * Joins one item holder with the controllers that display it, and lets a view switcher choose
 * between them. The constructor makes the list, and on a tablet the grid, and gives both the same
 * holder, so a path set here reaches both. The switcher exists only from loadView on; a view mode
 * set earlier is stored and applied in viewDidLoad. The navigation item is built there too, from
 * the path the holder has at that moment.
 */
#include "Source/browse/OVBrowseController.h"

#include "Platform/UI/Device.h"
#include "Source/browse/OVBrowseControllerGrid.h"
#include "Source/browse/OVBrowseControllerList.h"
#include "Source/browse/OVBrowseControllerListTableView.h"
#include "Source/browse/OVBrowseScreenStyles.h"
#include "Source/browse/OVFolderOptionsController.h"
#include "Source/media/OVItemHolder.h"
#include "Source/media/OVItemPath.h"
#include "Source/media/OVItemPathSegment.h"
#include "Source/ui-framework/OVViewSwitcher.h"
#include "Source/widgets/OVStyleKit.h"

OVBrowseController::OVBrowseController() : itemHolder_(std::make_shared<OVItemHolder>())
{
    ovRegisterBrowseScreenStyles();
    listController_ = OVViewController::controllerFromNib<OVBrowseControllerList>();
    listController_->setItemHolder(itemHolder_);
    listController_->setItemCellHeight(kItemCellHeight);
    listController_->setFolderCellHeight(kFolderCellHeight);
    // Whether gridController_ is null stands for the kind of device in the rest of the class.
    if (ui::Device::current()->userInterfaceIdiom() == ui::Idiom::Tablet) {
        gridController_ = OVViewController::controllerFromNib<OVBrowseControllerGrid>();
        gridController_->setItemHolder(itemHolder_);
    }
}

std::shared_ptr<OVBrowseController> OVBrowseController::controller() { return std::make_shared<OVBrowseController>(); }

const std::shared_ptr<OVItemPath>& OVBrowseController::itemPath() const { return itemHolder_->itemPath(); }

void OVBrowseController::setItemPath(std::shared_ptr<OVItemPath> path) { itemHolder_->setItemPath(std::move(path)); }

void OVBrowseController::setViewMode(int mode)
{
    // A phone has only the list.
    if (!gridController_) mode = 0;
    // Before loadView there is no switcher, so the mode is only remembered. On a phone a call with
    // 1 has become 0 by now, and 0 is what viewMode() reports.
    if (viewSwitcher_) viewSwitcher_->selectControllerAtIndex(mode, OVViewSwitcher::AnimationNone);
    viewMode_ = mode;
}

std::shared_ptr<OVTableView> OVBrowseController::tableView() const
{
    // Asking for the view makes the list load it; the table is read only after that.
    listController_->view();
    return listController_->tableView();
}

void OVBrowseController::setBackButtonTitleTextAttributes(std::optional<ui::BarButtonItem::TextAttributes> attributes)
{
    backButtonTitleTextAttributes_ = std::move(attributes);
    auto item = navigationItem();
    auto back = item ? item->backBarButtonItem() : nullptr;
    // Passing no attributes clears the stored ones but leaves an existing button as it looks.
    if (back && backButtonTitleTextAttributes_) back->setTitleTextAttributes(*backButtonTitleTextAttributes_, ui::Control::StateNormal);
}

void OVBrowseController::loadView()
{
    viewSwitcher_ = std::make_shared<OVViewSwitcher>(gfx::Rect{0, 0, 100, 100});
    viewSwitcher_->setAutoresizingMask(ui::View::FlexibleWidth | ui::View::FlexibleHeight);
    // sharedAs needs an object already owned by a shared pointer, which rules out doing this in
    // the constructor.
    viewSwitcher_->setParentController(sharedAs<OVViewController>());
    setView(viewSwitcher_);
}

void OVBrowseController::viewDidLoad()
{
    // The order of the pushes sets the indexes: the list becomes 0 and the grid 1, the same
    // numbers as the view modes.
    viewSwitcher_->pushController(listController_, OVViewSwitcher::AnimationNone);
    if (gridController_) {
        viewSwitcher_->pushController(gridController_, OVViewSwitcher::AnimationNone);
        viewSwitcher_->selectControllerAtIndex(viewMode_, OVViewSwitcher::AnimationNone);
    }
    OVViewControllerWithNavigationItem::viewDidLoad();

    auto item = std::make_shared<ui::NavigationItem>();
    // The name is read once. A path set after this point does not change the title or the back
    // button, so setItemPath comes before the view loads.
    auto path = itemPath();
    auto folder = path ? path->lastFolderSegment() : nullptr;
    const std::string name = folder ? folder->displayName().value_or("") : std::string();
    auto back = std::make_shared<ui::BarButtonItem>(name, ui::BarButtonItem::Style::Plain);
    if (backButtonTitleTextAttributes_) back->setTitleTextAttributes(*backButtonTitleTextAttributes_, ui::Control::StateNormal);
    back->setEnabled(true);
    item->setBackBarButtonItem(back);
    item->setTitle(name);
    // The controller keeps the navigation item, which keeps the button and its action; a strong
    // pointer in the action would close that ring and keep all of them alive.
    std::weak_ptr<OVBrowseController> weakSelf = sharedAs<OVBrowseController>();
    auto options = std::make_shared<ui::BarButtonItem>(OVStyleKit::imageOfIconFolderSettings(), ui::BarButtonItem::Style::Plain,
                                                       [weakSelf](ui::BarButtonItem&) {
                                                           if (auto self = weakSelf.lock()) self->folderOptionsButtonTapped();
                                                       });
    options->setEnabled(true);
    // Named for accessibility (and the automation channel) as the tablet pane's button is.
    if (auto button = options->view()) button->setAccessibilityLabel("Folder Options");
    item->setRightBarButtonItem(options);
    setNavigationItem(item);
}

std::vector<std::shared_ptr<OVViewControllerTransitionNotifications>> OVBrowseController::forwardEventControllers()
{
    // Empty until loadView has made the switcher.
    if (!viewSwitcher_) return {};
    return {viewSwitcher_};
}

void OVBrowseController::showFolderOptions() { OVFolderOptionsController::showForItemHolder(itemHolder_, viewMode_); }

void OVBrowseController::folderOptionsButtonTapped() { showFolderOptions(); }
