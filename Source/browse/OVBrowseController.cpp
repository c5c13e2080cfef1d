#include "Source/browse/OVBrowseController.h"

#include "Platform/Foundation/Console.h"
#include "Platform/UI/TableCell.h"
#include "Source/browse/OVBrowseCellStyles.h"
#include "Source/browse/OVBrowseErrorTableViewCell.h"
#include "Source/browse/OVBrowsePlaceholderTableViewCell.h"
#include "Source/browse/OVFolderItemTableViewCell.h"
#include "Source/browse/OVVideoItemTableViewCell.h"
#include "Source/media/OVItemHolder.h"
#include "Source/media/OVItemPath.h"
#include "Source/media/OVItemPathSegment.h"
#include "Source/media/Orvane_OVItem.h"
#include "Source/ui-framework/OVTableView.h"

namespace {
constexpr const char* kFolderClass = "FileSystemLoader:Folder";
// The stand-in is a list: the holder's list mode.
constexpr int64_t kListMode = 0;

std::string classOf(const Orvane_OVItem& item) { return item.itemClass().value_or(""); }
}  // namespace

OVBrowseController::OVBrowseController() : itemHolder_(std::make_shared<OVItemHolder>())
{
    // The rows' classes are known before the screen is styled (which reads the stylesheet).
    ovRegisterBrowseCellStyles();
}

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
    tableView_->registerCellClass<OVVideoItemTableViewCell>("OVVideoItemTableViewCell");
    tableView_->registerCellClass<OVFolderItemTableViewCell>("OVFolderItemTableViewCell");
    tableView_->registerCellClass<OVBrowsePlaceholderTableViewCell>("OVBrowsePlaceholderTableViewCell");
    tableView_->registerCellClass<OVBrowseErrorTableViewCell>("OVBrowseErrorTableViewCell");
    tableView_->setDataSource(sharedAs<OVBrowseController>());
    tableView_->setDelegate(sharedAs<OVBrowseController>());
    std::weak_ptr<OVBrowseController> weakSelf = sharedAs<OVBrowseController>();
    itemHolder_->reloadItems(
        [weakSelf](OVItemHolder&) {
            if (auto self = weakSelf.lock()) self->tableView_->reloadData();
        },
        [weakSelf](OVItemHolder&, const fnd::ErrorPtr&) {
            if (auto self = weakSelf.lock()) self->tableView_->reloadData();
        },
        [](OVItemHolder&) {});
}

std::shared_ptr<Orvane_OVItem> OVBrowseController::itemForRow(const ui::IndexPath& indexPath) const
{
    auto item = itemHolder_->itemForIndexPath(indexPath, kListMode);
    if (!item) return nullptr;
    const std::string cls = classOf(*item);
    if (cls == OVItemHolderSearchItemClass || cls == OVItemHolderDownloadSummaryItemClass) return nullptr;
    return item;
}

int64_t OVBrowseController::numberOfSections(ui::TableView&)
{
    // The substitute row (section 0) and the items (section 1).
    return 2;
}

int64_t OVBrowseController::numberOfRows(ui::TableView&, int64_t section)
{
    if (!itemHolder_->itemsLoaded() && section == 1) return 0;
    const int64_t rows = itemHolder_->numberOfItemsInSection(section, kListMode);
    if (section == 0) return rows > 0 && itemForRow({0, 0}) ? 1 : 0;
    return rows;
}

std::shared_ptr<ui::TableCell> OVBrowseController::cellForRow(ui::TableView& table, const ui::IndexPath& indexPath)
{
    auto item = itemForRow(indexPath);
    const std::string cls = item ? classOf(*item) : std::string();
    if (cls == OVItemHolderPlaceholderItemClass)
        return table.dequeueReusableCell("OVBrowsePlaceholderTableViewCell", indexPath);
    if (cls == OVItemHolderErrorItemClass) {
        auto cell = std::dynamic_pointer_cast<OVBrowseErrorTableViewCell>(
            table.dequeueReusableCell("OVBrowseErrorTableViewCell", indexPath));
        if (cell) {
            cell->setErrorMessage(kErrorMessage);
            const OVValue* description = ovValueForKey(item->properties(), OVItemHolderErrorItemProperty);
            cell->setErrorDescription(description && description->isString() ? std::string(description->asString())
                                                                              : std::string());
        }
        return cell;
    }
    if (cls == kFolderClass) {
        auto cell = std::dynamic_pointer_cast<OVFolderItemTableViewCell>(
            table.dequeueReusableCell("OVFolderItemTableViewCell", indexPath));
        if (cell) cell->setItem(item);
        return cell;
    }
    auto cell = std::dynamic_pointer_cast<OVVideoItemTableViewCell>(
        table.dequeueReusableCell("OVVideoItemTableViewCell", indexPath));
    if (!cell) return nullptr;
    const auto& segment = itemPath_ ? itemPath_->itemSegment() : nullptr;
    cell->setActive(item && segment && segment->itemId() && item->itemId() == segment->itemId());
    cell->setItem(item);
    return cell;
}

std::optional<double> OVBrowseController::heightForRow(ui::TableView& table, const ui::IndexPath& indexPath)
{
    auto item = itemForRow(indexPath);
    const std::string cls = item ? classOf(*item) : std::string();
    if (cls == OVItemHolderPlaceholderItemClass) return kPlaceholderCellHeight;
    if (cls == OVItemHolderErrorItemClass) {
        auto measure = std::make_shared<OVBrowseErrorTableViewCell>();
        measure->setErrorMessage(kErrorMessage);
        const OVValue* description = ovValueForKey(item->properties(), OVItemHolderErrorItemProperty);
        measure->setErrorDescription(description && description->isString() ? std::string(description->asString())
                                                                             : std::string());
        return double(measure->cellHeightForWidth(float(table.bounds().size.width)));
    }
    if (cls == kFolderClass) return kFolderCellHeight;
    return kItemCellHeight;
}
