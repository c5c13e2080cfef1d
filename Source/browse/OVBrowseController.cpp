#include "Source/browse/OVBrowseController.h"

#include "Platform/UI/Label.h"
#include "Platform/UI/TableCell.h"
#include "Source/media/OVItemHolder.h"
#include "Source/media/OVItemPath.h"
#include "Source/media/OVItemPathSegment.h"
#include "Source/media/Orvane_OVItem.h"
#include "Source/ui-framework/OVTableView.h"

namespace {
constexpr const char* kCellIdentifier = "OVBrowseItemCell";
}

OVBrowseController::OVBrowseController() : itemHolder_(std::make_shared<OVItemHolder>()) {}

std::shared_ptr<OVBrowseController> OVBrowseController::controller() { return std::make_shared<OVBrowseController>(); }

void OVBrowseController::setItemPath(std::shared_ptr<OVItemPath> path)
{
    itemPath_ = std::move(path);
    itemHolder_->setItemPath(itemPath_ ? itemPath_->foldersSubPath() : nullptr);
    // The folder's name from the server is the title as plain text.
    auto folder = itemPath_ ? itemPath_->lastFolderSegment() : nullptr;
    auto item = navigationItem();
    if (!item) {
        item = std::make_shared<ui::NavigationItem>();
        setNavigationItem(item);
    }
    item->setTitle(folder ? folder->displayName().value_or("") : std::string());
}

void OVBrowseController::loadView()
{
    tableView_ = std::make_shared<OVTableView>(gfx::Rect{0, 0, 320, 480});
    setView(tableView_);
}

void OVBrowseController::viewDidLoad()
{
    OVViewControllerWithNavigationItem::viewDidLoad();
    tableView_->setDataSource(sharedAs<OVBrowseController>());
    std::weak_ptr<OVBrowseController> weakSelf = sharedAs<OVBrowseController>();
    itemHolder_->reloadItems(
        [weakSelf](OVItemHolder&) {
            if (auto self = weakSelf.lock()) self->tableView_->reloadData();
        },
        [](OVItemHolder&, const fnd::ErrorPtr&) {}, [](OVItemHolder&) {});
}

int64_t OVBrowseController::numberOfRows(ui::TableView&, int64_t section)
{
    return itemHolder_->itemsLoaded() ? itemHolder_->numberOfItemsInSection(section, viewMode_) : 0;
}

std::shared_ptr<ui::TableCell> OVBrowseController::cellForRow(ui::TableView& table, const ui::IndexPath& indexPath)
{
    auto cell = table.dequeueReusableCell(kCellIdentifier);
    if (!cell) cell = std::make_shared<ui::TableCell>(ui::TableCell::Style::Default, kCellIdentifier);
    auto item = itemHolder_->itemForIndexPath(indexPath, viewMode_);
    // A name from the server is text to show, never markup.
    cell->textLabel()->setText(item ? item->displayName() : std::string());
    return cell;
}
