/*
 * Shows the download managers' queues as a table, with sections for active, completed and failed
 * items. The section mapping, rebuilt from the managers' lists, tells the table callbacks which
 * manager and group a section stands for; when it is empty the table has one section with the
 * no-download row. Appearing loads the view, fills the mapping and registers for notices. Item
 * changes rebuild the mapping and reload, while progress notices and a delayed refresh only update
 * visible cells. While deleteSection's update is in progress, disableUpdates_ holds back the
 * rebuilds that item changes would cause.
 */
#include "Source/browse/OVDownloadQueueController.h"

#include "Source/browse/OVBrowseCellStyles.h"
#include "Source/browse/OVBrowseScreenStyles.h"
#include "Source/browse/OVDownloadQueueCell.h"
#include "Source/browse/OVDownloadSpeedCell.h"
#include "Source/browse/OVHomeBackgroundView.h"
#include "Source/browse/OVHomeController.h"
#include "Source/browse/OVHomeTableViewHeaderView.h"
#include "Source/browse/OVRootController.h"
#include "Source/connection/OVServer.h"
#include "Source/core/OVAlertAdditions.h"
#include "Source/media/OVItemHolder.h"
#include "Source/ui-framework/OVSwipeableTableViewCellButton.h"
#include "Source/ui-framework/OVTableViewWrapper.h"
#include "Source/ui-framework/OVViewControllerTransition.h"

#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/Console.h"
#include "Platform/UI/NavigationItem.h"
#include "Platform/UI/Styler.h"
#include "Platform/UI/TableHeaderFooterView.h"
#include "Platform/UI/Transaction.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <utility>

namespace {

constexpr const char* kQueueCellIdentifier = "OVDownloadQueueCell";
constexpr const char* kSpeedCellIdentifier = "OVDownloadSpeedCell";

// Compares type and manager, not pointers or numItems: each rebuild makes new mapping items, and a
// section whose count changed is still the same section.
bool sameSection(const OVSectionMappingItem& a, const OVSectionMappingItem& b)
{
    return a.type == b.type && a.manager == b.manager;
}

}  // namespace

std::shared_ptr<OVSectionMappingItem> OVSectionMappingItem::sectionMappingItemOfType(
    int32_t type, std::shared_ptr<OVDownloadManager> manager, int32_t numItems)
{
    auto item = std::make_shared<OVSectionMappingItem>();
    item->type = type;
    item->manager = std::move(manager);
    item->numItems = numItems;
    return item;
}

std::shared_ptr<OVDownloadQueueController> OVDownloadQueueController::create()
{
    return std::make_shared<OVDownloadQueueController>();
}

OVDownloadQueueController::OVDownloadQueueController() : OVWatchingWhileShown("Downloaded Files", "showDownloadedFiles:")
{
    ovRegisterBrowseScreenStyles();
    setNavigationItem(std::make_shared<ui::NavigationItem>("Download Queue"));
}

OVDownloadQueueController::~OVDownloadQueueController()
{
    // The refresh block holds only a weak reference and would do nothing once the controller is
    // gone; cancelling spares the wake. unregister needs a shared handle to this object, which
    // cannot be had during destruction.
    if (speedRefresh_) speedRefresh_->cancel();
    fnd::Console::debug("OVDownloadQueueController dealloc");
}

// --- view ---------------------------------------------------------------------------------------------

void OVDownloadQueueController::prepareTable()
{
    // The cell makers below dequeue by these same identifiers, and make a cell themselves when the
    // table returns none or one of another class.
    tableView_->registerCellClass<OVDownloadQueueCell>(kQueueCellIdentifier);
    tableView_->registerCellClass<OVDownloadSpeedCell>(kSpeedCellIdentifier);
}

void OVDownloadQueueController::viewDidLoad()
{
    OVQueueController::viewDidLoad();
    // An empty mapping is a valid state: the table then shows the single no-download row until the
    // screen appears and the mapping is filled.
    sectionMappingTable_.clear();
}

// --- appearance -----------------------------------------------------------------------------------------

void OVDownloadQueueController::willBeginAppearanceTransition(const std::shared_ptr<OVViewControllerTransition>& transition)
{
    OVMiniPlayerAwareViewController::willBeginAppearanceTransition(transition);
    // Called for its loading of the view, as the result is dropped. viewDidLoad clears the
    // mapping, so a load coming after the next line would empty what that line filled.
    view();
    updateSectionMappingTableAndReload();
    // Asked before allManagers is walked below, so that a manager made by this call gets the
    // delegate too.
    if (auto connection = OVServer::currentConnection()) OVDownloadManager::managerForConnection(connection);
    // Drops an earlier registration first, so appearing twice in a row does not register twice or
    // list a manager twice in registeredManagers_. On the first appearance it returns at once.
    unregister();
    auto self = me();
    // This handle shares ownership with self but points at the delegate base within this object.
    // unregister builds an equal one, since shared pointers compare by the address they hold.
    const auto asDelegate = std::shared_ptr<OVDownloadManagerDelegate>(self, static_cast<OVDownloadManagerDelegate*>(this));
    for (const auto& manager : OVDownloadManager::allManagers()) {
        manager->registerDelegate(asDelegate);
        registeredManagers_.push_back(manager);
    }
    OVManagerState::instance()->addDelegate(
        std::shared_ptr<OVManagerStateDelegate>(self, static_cast<OVManagerStateDelegate*>(this)));
    // Must be set, and registeredManagers_ filled, before arming: armSpeedRefresh returns at once
    // without the flag and looks for active items in that list.
    registered_ = true;
    armSpeedRefresh();
}

void OVDownloadQueueController::unregister()
{
    if (!registered_) return;
    // Lowered before the rest, so a repeated call returns at once and a refresh block that still
    // gets to run stops at its own check.
    registered_ = false;
    if (speedRefresh_) speedRefresh_->cancel();
    speedRefresh_ = nullptr;
    auto self = me();
    const auto asDelegate = std::shared_ptr<OVDownloadManagerDelegate>(self, static_cast<OVDownloadManagerDelegate*>(this));
    // Managers made since the screen appeared never had it as a delegate; removing is harmless.
    for (const auto& manager : OVDownloadManager::allManagers()) manager->unregisterDelegate(asDelegate);
    // Reaches managers that were registered but are no longer in allManagers; those already
    // destroyed are skipped by the weak lock.
    for (const auto& weak : registeredManagers_)
        if (auto manager = weak.lock()) manager->unregisterDelegate(asDelegate);
    registeredManagers_.clear();
    OVManagerState::instance()->removeDelegate(
        std::shared_ptr<OVManagerStateDelegate>(self, static_cast<OVManagerStateDelegate*>(this)));
}

// --- the mapping --------------------------------------------------------------------------------------------

OVDownloadQueueController::Mapping OVDownloadQueueController::sectionMappingForManagers(
    const std::vector<std::shared_ptr<OVDownloadManager>>& managers)
{
    Mapping mapping;
    for (const auto& manager : managers) {
        const auto active = int32_t(manager->activeItems().size());
        const auto completed = int32_t(manager->completedItems().size());
        const auto failed = int32_t(manager->failedItems().size());
        if (active + completed + failed == 0) continue;
        // A manager with any items gets an active section even when nothing is active, since that
        // section's header carries the connection's name. With 0 active, 2 completed and 0 failed
        // items the result is Active with numItems 1, for the no-download row, then Completed with
        // 2. With 3 active items numItems is 3, though numberOfRows answers 4 because of the speed
        // row.
        mapping.push_back(OVSectionMappingItem::sectionMappingItemOfType(OVSectionMappingItem::Active, manager,
                                                                         active > 0 ? active : 1));
        if (completed > 0)
            mapping.push_back(OVSectionMappingItem::sectionMappingItemOfType(OVSectionMappingItem::Completed, manager, completed));
        if (failed > 0)
            mapping.push_back(OVSectionMappingItem::sectionMappingItemOfType(OVSectionMappingItem::Failed, manager, failed));
    }
    return mapping;
}

void OVDownloadQueueController::updateSectionMappingTable()
{
    sectionMappingTable_ = sectionMappingForManagers(OVDownloadManager::allManagers());
}

void OVDownloadQueueController::updateSectionMappingTableAndReload()
{
    updateSectionMappingTable();
    if (tableView_) tableView_->reloadData();
}

// Returns null for a section outside the mapping. The asking text only switches the log on and is
// not printed; cellForRow passes null to stay quiet.
std::shared_ptr<OVSectionMappingItem> OVDownloadQueueController::mappingItem(int64_t section, const char* asking) const
{
    if (section >= 0 && size_t(section) < sectionMappingTable_.size()) return sectionMappingTable_[size_t(section)];
    if (asking) fnd::Console::logf("invalid section number! (%d)", int(section));
    return nullptr;
}

// A connection named "Den" gives "Den", or "Paused - Den" while its manager is paused. Without a
// connection or a display name the name part is empty.
std::string OVDownloadQueueController::headerTitleForManager(const OVDownloadManager& manager)
{
    const auto& connection = manager.connection();
    const std::string name = connection ? connection->displayName().value_or("") : std::string();
    return manager.paused() ? "Paused - " + name : name;
}

// Call this after the manager's items have been removed: it rebuilds the mapping, compares it with
// the old one and animates away whatever sections are missing. If the mapping was already rebuilt
// by then, nothing is missing and the table is reloaded without the animation.
void OVDownloadQueueController::deleteSection(int64_t section)
{
    if (!tableView_) return;
    // A copy, because the rebuild below replaces the member; after, by contrast, refers to the
    // member itself.
    const Mapping before = sectionMappingTable_;
    std::weak_ptr<OVDownloadQueueController> weakSelf = me();
    ui::Transaction::begin();
    ui::Transaction::setCompletionBlock([weakSelf] {
        auto self = weakSelf.lock();
        if (!self) return;
        // Ends the hold and rebuilds once more, which picks up item changes that arrived while
        // updates were held back.
        self->disableUpdates_ = false;
        self->updateSectionMappingTableAndReload();
    });
    // Raised before the table is touched, so an item change during the update cannot rebuild the
    // mapping and reload under it.
    disableUpdates_ = true;
    updateSectionMappingTable();
    const Mapping& after = sectionMappingTable_;
    // Every section of the old mapping the new one lacks leaves in this one update; the rest must
    // be the old ones in the same order, or the table is simply reloaded.
    OVTableViewWrapper::Sections vanished;
    // Walks both mappings in step, with next pointing at the first new section not yet matched.
    // From Active, Completed, Failed to Active, Failed: Active matches and next is 1, Completed
    // has no match and index 1 vanishes, Failed matches and next is 2, the new size, so only
    // section 1 is deleted.
    size_t next = 0;
    bool consistent = true;
    for (size_t i = 0; i < before.size(); ++i) {
        if (next < after.size() && sameSection(*before[i], *after[next])) {
            ++next;
            continue;
        }
        // Found further on, the section has not gone but moved behind another, which deletions
        // alone cannot express.
        const bool later = std::any_of(after.begin() + std::ptrdiff_t(next), after.end(),
                                       [&](const auto& s) { return sameSection(*before[i], *s); });
        if (later) consistent = false;
        vanished.insert(int64_t(i));
    }
    // New sections left unmatched were added or moved, so deleting would leave the table with a
    // different section count from the mapping.
    if (next != after.size()) consistent = false;
    // The section passed in serves only as a range check; the comparison decides what is deleted,
    // so an index that has shifted since its header was configured cannot remove the wrong
    // section.
    if (section < 0 || size_t(section) >= before.size()) consistent = false;
    // An empty mapping still shows one section (the no-download row), so the last section stays.
    if (after.empty() && !before.empty()) vanished.erase(0);
    if (consistent && !vanished.empty()) {
        tableView_->beginUpdates();
        tableViewWrapper_->deleteSections(vanished, ui::TableView::RowAnimation::Fade);
        tableView_->endUpdates();
    } else {
        tableView_->reloadData();
    }
    ui::Transaction::commit();
}

void OVDownloadQueueController::showDownloadedFiles()
{
    if (auto root = OVRootController::instance()) root->setCurrentPath(OVItemHolder::localFilesPath());
}

// --- table ----------------------------------------------------------------------------------------------

int64_t OVDownloadQueueController::numberOfSections(ui::TableView&)
{
    // Must agree with numberOfRows, cellForRow and heightForRow, which all treat an empty mapping
    // as one section with one row.
    return sectionMappingTable_.empty() ? 1 : int64_t(sectionMappingTable_.size());
}

int64_t OVDownloadQueueController::numberOfRows(ui::TableView&, int64_t section)
{
    if (sectionMappingTable_.empty()) return 1;
    auto mapping = mappingItem(section, "rows");
    if (!mapping) return 0;
    auto& manager = *mapping->manager;
    switch (mapping->type) {
    case OVSectionMappingItem::Active:
        // Row 0 is the speed row, so 3 active items make 4 rows; with none, the single row is the
        // no-download row. Counts are read from the manager now, not from numItems.
        return manager.activeItems().empty() ? 1 : int64_t(manager.activeItems().size()) + 1;
    case OVSectionMappingItem::Completed: return int64_t(manager.completedItems().size());
    case OVSectionMappingItem::Failed: return int64_t(manager.failedItems().size());
    default: return 0;
    }
}

std::shared_ptr<OVDownloadQueueCell> OVDownloadQueueController::noDownloadCell(ui::TableView& table,
                                                                               const ui::IndexPath& indexPath)
{
    auto cell = std::dynamic_pointer_cast<OVDownloadQueueCell>(table.dequeueReusableCell(kQueueCellIdentifier, indexPath));
    if (!cell) cell = std::make_shared<OVDownloadQueueCell>(ui::TableCell::Style::Default, kQueueCellIdentifier);
    // The cell may have shown a download before, so item, manager and swipe identifier are all
    // cleared. Without a manager, a later update() leaves the text set here alone.
    cell->setItem(nullptr);
    cell->setDownloadManager(nullptr);
    cell->setSwipeStateIdentifier("");
    cell->nameLabel()->setText(kNoDownloadText);
    ui::style::setStyleClass(*cell, "noDownload");
    ovRestyleTableRowNow(*cell);
    return cell;
}

std::shared_ptr<OVDownloadSpeedCell> OVDownloadQueueController::downloadSpeedCellForManager(
    ui::TableView& table, const ui::IndexPath& indexPath, const std::shared_ptr<OVDownloadManager>& manager)
{
    auto cell = std::dynamic_pointer_cast<OVDownloadSpeedCell>(table.dequeueReusableCell(kSpeedCellIdentifier, indexPath));
    if (!cell) cell = std::make_shared<OVDownloadSpeedCell>(ui::TableCell::Style::Default, kSpeedCellIdentifier);
    cell->setDownloadManager(manager);
    ovRestyleTableRowNow(*cell);
    cell->update();
    return cell;
}

std::shared_ptr<ui::TableCell> OVDownloadQueueController::cellForRow(ui::TableView& table, const ui::IndexPath& indexPath)
{
    if (sectionMappingTable_.empty()) return noDownloadCell(table, indexPath);
    auto mapping = mappingItem(indexPath.section, nullptr);
    if (!mapping) return noDownloadCell(table, indexPath);
    const auto& manager = mapping->manager;
    std::shared_ptr<OVDownloadManagerQueueItem> item;
    switch (mapping->type) {
    case OVSectionMappingItem::Active:
        if (manager->activeItems().empty()) return noDownloadCell(table, indexPath);
        if (indexPath.row == 0) return downloadSpeedCellForManager(table, indexPath, manager);
        // The speed row shifts the items by one: row 1 shows active item 0. A row beyond the list
        // leaves item null and ends in the no-download cell.
        if (size_t(indexPath.row - 1) < manager->activeItems().size()) item = manager->activeItems()[size_t(indexPath.row - 1)];
        break;
    case OVSectionMappingItem::Completed:
        if (indexPath.row >= 0 && size_t(indexPath.row) < manager->completedItems().size())
            item = manager->completedItems()[size_t(indexPath.row)];
        break;
    case OVSectionMappingItem::Failed:
        if (indexPath.row >= 0 && size_t(indexPath.row) < manager->failedItems().size())
            item = manager->failedItems()[size_t(indexPath.row)];
        break;
    default: break;
    }
    if (!item) return noDownloadCell(table, indexPath);
    auto cell = std::dynamic_pointer_cast<OVDownloadQueueCell>(table.dequeueReusableCell(kQueueCellIdentifier, indexPath));
    if (!cell) cell = std::make_shared<OVDownloadQueueCell>(ui::TableCell::Style::Default, kQueueCellIdentifier);
    // Item rows and the no-download row share one reuse identifier, so a class left from the
    // latter has to be taken off.
    ui::style::setStyleClass(*cell, "");
    cell->setItem(item);
    cell->setDownloadManager(manager);
    const std::string connectionId = manager->connection() ? manager->connection()->connectionId().value_or("") : std::string();
    // Type is part of the identifier, so an item that moves from active to failed does not inherit
    // the swipe state of its old row. Connection "c1", type value 2 and item "42" give "c1-2-42".
    cell->setSwipeStateIdentifier(connectionId + "-" + std::to_string(mapping->type) + "-" + item->itemId().value_or(""));
    // Needs both the item and the manager set above: without a manager it returns before it writes
    // the name.
    cell->update();
    addRowActions(cell, mapping, item);
    ovRestyleTableRowNow(*cell);
    return cell;
}

void OVDownloadQueueController::addRowActions(const std::shared_ptr<OVDownloadQueueCell>& cell,
                                              const std::shared_ptr<OVSectionMappingItem>& mapping,
                                              const std::shared_ptr<OVDownloadManagerQueueItem>& item)
{
    // The button blocks live as long as the cell keeps them, so they hold the manager weakly and
    // the id by value. A tap after the manager is gone, or on an item without an id, starts or
    // cancels nothing.
    const std::weak_ptr<OVDownloadManager> weakManager = mapping->manager;
    const std::optional<std::string> itemId = item->itemId();
    // The colours are the stylesheet's, by the button's class.
    auto style = [](const std::shared_ptr<OVSwipeableTableViewCellButton>& button, const char* styleClass) {
        ui::style::setStyleClass(*button, styleClass);
        button->setExtraWidth(30);
    };
    // Active rows get Cancel, failed rows get Error Details and Retry; completed rows get no
    // buttons.
    if (mapping->type == OVSectionMappingItem::Active) {
        auto cancel = cell->addUtilityButtonWithTitle(
            "Cancel", [weakManager, itemId](const std::shared_ptr<OVSwipeableTableViewCell>& c,
                                            const std::shared_ptr<OVSwipeableTableViewCellButton>&) {
                if (c) c->hideUtilityViews();
                if (auto manager = weakManager.lock(); manager && itemId) manager->cancelDownloadWithId(*itemId);
            });
        style(cancel, "cancelButton");
    } else if (mapping->type == OVSectionMappingItem::Failed) {
        const std::weak_ptr<OVDownloadManagerQueueItem> weakItem = item;
        auto info = cell->addUtilityButtonWithTitle(
            "Error Details", [weakItem](const std::shared_ptr<OVSwipeableTableViewCell>&,
                                        const std::shared_ptr<OVSwipeableTableViewCellButton>&) {
                auto failed = weakItem.lock();
                // An item that is gone, has no error or has an empty description ends in the
                // "Unknown error." text below.
                std::string message = failed && failed->error() ? failed->error()->localizedDescription() : std::string();
                if (message.empty()) message = "Unknown error.";
                ovAlertViewWithTitle(std::string("Failure Reason"), message)->show();
            });
        style(info, "infoButton");
        const std::optional<std::string> fileName = item->fileName();
        auto retry = cell->addUtilityButtonWithTitle(
            "Retry", [weakManager, itemId, fileName](const std::shared_ptr<OVSwipeableTableViewCell>& c,
                                                     const std::shared_ptr<OVSwipeableTableViewCellButton>&) {
                if (c) c->hideUtilityViews();
                if (auto manager = weakManager.lock(); manager && itemId)
                    manager->downloadItemWithId(*itemId, fileName.value_or(""));
            });
        style(retry, "retryButton");
    }
}

std::optional<double> OVDownloadQueueController::heightForRow(ui::TableView&, const ui::IndexPath& indexPath)
{
    if (sectionMappingTable_.empty()) return noDownloadCellHeight;
    auto mapping = mappingItem(indexPath.section, "height");
    if (!mapping) return 0;
    // These cases follow cellForRow's order: no-download row, speed row, then items. A change to
    // the row layout in one has to be made in the other and in numberOfRows.
    if (mapping->type == OVSectionMappingItem::Active) {
        if (mapping->manager->activeItems().empty()) return noDownloadCellHeight;
        if (indexPath.row == 0) return downloadSpeedCellHeight;
    }
    return itemCellHeight;
}

std::optional<double> OVDownloadQueueController::heightForHeader(ui::TableView&, int64_t)
{
    return sectionMappingTable_.empty() ? 0 : sectionHeaderHeight;
}

std::shared_ptr<ui::View> OVDownloadQueueController::viewForHeader(ui::TableView& table, int64_t section)
{
    if (sectionMappingTable_.empty()) return nullptr;
    if (section < 0) return nullptr;
    if (size_t(section) >= sectionMappingTable_.size()) {
        // The table and the mapping disagree: bring them together once.
        updateSectionMappingTableAndReload();
        if (size_t(section) >= sectionMappingTable_.size()) return nullptr;
    }
    // A copy of the shared pointer, so the mapping item outlives a rebuild of the table while the
    // header is being configured.
    const auto mapping = sectionMappingTable_[size_t(section)];
    auto header = std::dynamic_pointer_cast<OVHomeTableViewHeaderView>(table.dequeueReusableHeaderFooterView(kHeaderIdentifier));
    if (!header) header = OVHomeTableViewHeaderView::make(kHeaderIdentifier);
    configureHeader(*header, section, mapping);
    ovRestyleTableRowNow(*header);
    return header;
}

void OVDownloadQueueController::configureHeader(OVHomeTableViewHeaderView& header, int64_t section,
                                                const std::shared_ptr<OVSectionMappingItem>& mapping)
{
    // Headers are reused, so each case sets title, both button titles, selection and action,
    // clearing with nullopt what it does not use. The actions hold the mapping item strongly, and
    // with it the manager, but the controller only weakly.
    std::weak_ptr<OVDownloadQueueController> weakSelf = me();
    const auto& manager = mapping->manager;
    switch (mapping->type) {
    case OVSectionMappingItem::Active: {
        ui::style::setStyleClass(header, "active");
        header.setTitle(headerTitleForManager(*manager));
        const bool hasActive = !manager->activeItems().empty();
        header.setButtonTitle(hasActive ? std::optional<std::string>("Pause") : std::nullopt);
        header.setButtonTitleSelected(hasActive ? std::optional<std::string>("Resume") : std::nullopt);
        // Paused shows as a selected button, titled "Resume"; with nothing active there are no
        // button titles and the selection is off.
        header.setButtonSelected(hasActive && manager->paused());
        header.setButtonAction([mapping](OVHomeTableViewHeaderView& h) {
            auto& m = *mapping->manager;
            m.setPaused(!m.paused());
            // Button and title are set from the manager's state after the change, so the header is
            // updated in place without a reload.
            h.setButtonSelected(m.paused());
            h.setTitle(headerTitleForManager(m));
        });
        break;
    }
    case OVSectionMappingItem::Completed:
        ui::style::setStyleClass(header, "completed");
        header.setTitle("Completed");
        header.setButtonTitle(std::string("Clear"));
        header.setButtonTitleSelected(std::nullopt);
        header.setButtonSelected(false);
        // Removal comes first because deleteSection finds vanished sections by rebuilding the
        // mapping from the managers' current lists.
        header.setButtonAction([weakSelf, mapping, section](OVHomeTableViewHeaderView&) {
            mapping->manager->removeAllCompletedItems();
            if (auto self = weakSelf.lock()) self->deleteSection(section);
        });
        break;
    case OVSectionMappingItem::Failed:
        ui::style::setStyleClass(header, "failed");
        header.setTitle("Failed");
        header.setButtonTitle(std::string("Clear"));
        header.setButtonTitleSelected(std::nullopt);
        header.setButtonSelected(false);
        header.setButtonAction([weakSelf, mapping, section](OVHomeTableViewHeaderView&) {
            mapping->manager->removeAllFailedItems();
            if (auto self = weakSelf.lock()) self->deleteSection(section);
        });
        break;
    default: break;
    }
}

// --- delegates --------------------------------------------------------------------------------------------

void OVDownloadQueueController::ovDownloadManagerItemsDidChange(OVDownloadManager&)
{
    // A change skipped here is not lost: deleteSection's completion block rebuilds the mapping and
    // reloads.
    if (!disableUpdates_) updateSectionMappingTableAndReload();
    // Armed even while updates are held back, since the change may have brought the first active
    // item, and with it the need for a speed refresh.
    armSpeedRefresh();
}

void OVDownloadQueueController::ovDownloadManagerDownloadProgressDidChange(OVDownloadManager&)
{
    if (!tableView_) return;
    const double now = fnd::Clock::absoluteTime();
    // Progress notices can come far more often than rows need redrawing, so item rows and speed
    // rows are each limited by their own interval and time stamp. Cells are updated in place, with
    // no reload.
    if (now - lastUpdateTimeProgress_ > kProgressRefreshInterval) {
        for (const auto& cell : tableView_->visibleCells())
            if (auto queueCell = std::dynamic_pointer_cast<OVDownloadQueueCell>(cell)) queueCell->update();
        lastUpdateTimeProgress_ = now;
    }
    if (now - lastUpdateTimeSpeed_ > kSpeedRefreshInterval) refreshSpeedRows(now);
}

void OVDownloadQueueController::refreshSpeedRows(double now)
{
    for (const auto& cell : tableView_->visibleCells())
        if (auto speedCell = std::dynamic_pointer_cast<OVDownloadSpeedCell>(cell)) speedCell->update();
    // The stamp is shared by progress notices and the delayed refresh, so whichever refreshes
    // first puts the other off for an interval.
    lastUpdateTimeSpeed_ = now;
}

void OVDownloadQueueController::armSpeedRefresh()
{
    // At most one refresh is pending: a call while one waits changes nothing, so callers may arm
    // freely. One that has run or been cancelled does not block a new one.
    if (!registered_ || (speedRefresh_ && !speedRefresh_->hasRun() && !speedRefresh_->isCancelled())) return;
    // Only while a speed row can be shown: a queue without active items has none, and the screen
    // then wakes nobody.
    bool active = false;
    for (const auto& weak : registeredManagers_)
        if (auto manager = weak.lock(); manager && !manager->activeItems().empty()) active = true;
    if (!active) {
        speedRefresh_ = nullptr;
        return;
    }
    std::weak_ptr<OVDownloadQueueController> weak = me();
    // Held weakly, so a waiting refresh does not keep a closed screen alive.
    speedRefresh_ = fnd::RunLoop::main().performAfter(kSpeedRefreshInterval, [weak] {
        auto self = weak.lock();
        if (!self || !self->registered_) return;
        // Cleared before arming again below, so the guard there cannot take the refresh now
        // running for one still pending.
        self->speedRefresh_ = nullptr;
        const double now = fnd::Clock::absoluteTime();
        // Progress notices refresh the rows while bytes come; this covers the time when none do.
        if (self->tableView_ && now - self->lastUpdateTimeSpeed_ >= kSpeedRefreshInterval) self->refreshSpeedRows(now);
        // Each run schedules the next one, and the chain ends by itself once no registered manager
        // has active items; a later item change starts it again.
        self->armSpeedRefresh();
    });
}

void OVDownloadQueueController::ovManagerStateDidConnect(OVManagerState&)
{
    // Redraws rows and headers, which read the connection's name afresh, without rebuilding the
    // mapping.
    if (tableView_) tableView_->reloadData();
}

void OVDownloadQueueController::ovManagerStateDidDisconnect(OVManagerState&)
{
    if (tableView_) tableView_->reloadData();
}
