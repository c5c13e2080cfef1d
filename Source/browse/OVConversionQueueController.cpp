/*
 * Shows the running conversion and the queue behind it, and lets the user pause, reorder, cancel
 * or download entries. The table is drawn from conversionState_, a snapshot; update() compares it
 * with a fresh state from the manager, replaces it and reloads only the sections that differ. User
 * actions go to the server as calls whose answers are ignored, and their result comes back as a
 * changed manager state. The download manager is a second source, which only moves the switches in
 * the rows. Both are observed from the start of an appearance until stopObserving.
 */
#include "Source/browse/OVConversionQueueController.h"

#include "Source/browse/OVBrowseCellStyles.h"
#include "Source/browse/OVBrowseScreenStyles.h"
#include "Source/browse/OVConversionQueueCell.h"
#include "Source/browse/OVHomeBackgroundView.h"
#include "Source/browse/OVHomeController.h"
#include "Source/browse/OVHomeTableViewHeaderView.h"
#include "Source/browse/OVRootController.h"
#include "Source/connection/OVCall.h"
#include "Source/connection/OVServer.h"
#include "Source/core/OVArrayAdditions.h"
#include "Source/core/OVStringAdditions.h"
#include "Source/media/OVConversionInitRequest.h"
#include "Source/media/OVItemPath.h"
#include "Source/media/OVItemPathSegment.h"
#include "Source/ui-framework/OVActionSheet.h"
#include "Source/ui-framework/OVSwipeableSwitchView.h"
#include "Source/ui-framework/OVTableViewWrapper.h"
#include "Source/ui-framework/OVViewControllerTransition.h"

#include "Platform/Foundation/Console.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/UI/NavigationItem.h"

#include <algorithm>

namespace {

constexpr const char* kCellIdentifier = "OVConversionQueueCell";

// Two missing entries count as equal and one missing entry as different, so a conversion that
// starts or ends shows up as a change.
bool sameEntry(const std::shared_ptr<OVConversionStateItem>& a, const std::shared_ptr<OVConversionStateItem>& b)
{
    if (!a || !b) return a == b;
    return a->isEqual(*b);
}

// A missing queue equals an empty one. Entries are compared place by place, so the same entries in
// another order count as a different queue.
bool sameQueue(const OVConversionState::Items& a, const OVConversionState::Items& b)
{
    const size_t na = a ? a->size() : 0, nb = b ? b->size() : 0;
    if (na != nb) return false;
    for (size_t i = 0; i < na; ++i)
        if (!sameEntry((*a)[i], (*b)[i])) return false;
    return true;
}

}  // namespace

std::shared_ptr<OVConversionQueueController> OVConversionQueueController::create(
    std::shared_ptr<OVManagerState> managerState, DownloadManagerSource downloadManager)
{
    return std::make_shared<OVConversionQueueController>(std::move(managerState), std::move(downloadManager));
}

OVConversionQueueController::OVConversionQueueController(std::shared_ptr<OVManagerState> managerState,
                                                         DownloadManagerSource downloadManager)
    : OVWatchingWhileShown("Converted Files", "viewConvertedFiles:"),
      managerState_(managerState ? std::move(managerState) : OVManagerState::instance()),
      downloadManagerSource_(std::move(downloadManager))
{
    if (!downloadManagerSource_) {
        // The connection is looked up at each call and not kept, so after a change of server the
        // next call gives the new server's manager, or null when there is no connection.
        downloadManagerSource_ = [] {
            auto connection = OVServer::currentConnection();
            return connection ? OVDownloadManager::managerForConnection(connection) : nullptr;
        };
    }
    setNavigationItem(std::make_shared<ui::NavigationItem>("Conversion Queue"));
    ovRegisterBrowseScreenStyles();
}

OVConversionQueueController::~OVConversionQueueController()
{
    fnd::Console::debug("OVConversionQueueController dealloc");
}

std::shared_ptr<OVDownloadManager> OVConversionQueueController::downloadManager() const
{
    return downloadManagerSource_ ? downloadManagerSource_() : nullptr;
}

std::shared_ptr<OVConversionState> OVConversionQueueController::liveState() const
{
    // Gives what the manager knows now, which may be ahead of conversionState_. Row counts and
    // cells must come from conversionState_, or the table would disagree with its own rows.
    return OVConversionState::fromManagerState(managerState_->currentState());
}

std::shared_ptr<OVHomeTableViewHeaderView> OVConversionQueueController::headerForSection(int64_t section) const
{
    // The bounds check protects the two-element array. The references are weak, so the result is
    // null once the table has let go of a header.
    return section == 0 || section == 1 ? headers_[section].lock() : nullptr;
}

// --- view ---------------------------------------------------------------------------------------------

void OVConversionQueueController::loadView()
{
    OVQueueController::loadView();
    toolbarButton_->setTitleColor(gfx::Color::white(1, 0.4), ui::Control::StateDisabled);
}

void OVConversionQueueController::prepareTable()
{
    // Allows the placeholder, which cellForRow and heightForRow recognise by its negative row.
    tableViewWrapper_->setAllowPlaceholder(true, 0);
    tableView_->registerCellClass<OVConversionQueueCell>(kCellIdentifier);
}

void OVConversionQueueController::viewDidLoad()
{
    OVQueueController::viewDidLoad();
    // Until this line conversionState_ is null and both sections report no rows.
    conversionState_ = liveState();
    updateFolderButton();
}

// --- appearance -------------------------------------------------------------------------------------------

void OVConversionQueueController::willBeginAppearanceTransition(const std::shared_ptr<OVViewControllerTransition>& transition)
{
    OVMiniPlayerAwareViewController::willBeginAppearanceTransition(transition);
    view();
    tableView_->reloadData();
    // Catches up with whatever changed while the screen was not observing. No animation is wanted
    // here, so any difference leads to a plain reload.
    update(false);
    // The table stays in editing mode so that queued rows can be dragged; editingStyleForRow
    // returns None, so no delete or insert control comes with it.
    tableView_->setEditing(true, false);
    startObserving();
}

void OVConversionQueueController::startObserving()
{
    auto self = me();
    // This shared_ptr shares ownership with `self` but points at the delegate base of this object.
    // stopObserving builds the same pointer again to take the registration back.
    managerState_->addDelegate(std::shared_ptr<OVManagerStateDelegate>(self, static_cast<OVManagerStateDelegate*>(this)));
    if (auto manager = downloadManager()) {
        manager->registerDelegate(
            std::shared_ptr<OVDownloadManagerDelegate>(self, static_cast<OVDownloadManagerDelegate*>(this)));
        // Remembered because downloadManager() may return another manager by the time observing
        // stops, and the delegate must be removed from the one it was added to.
        registeredDownloadManager_ = manager;
    }
    observing_ = true;
}

void OVConversionQueueController::stopObserving()
{
    // A second call, or one without a start before it, does nothing.
    if (!observing_) return;
    observing_ = false;
    auto self = me();
    managerState_->removeDelegate(std::shared_ptr<OVManagerStateDelegate>(self, static_cast<OVManagerStateDelegate*>(this)));
    // The manager is held weakly; if it is already gone there is nothing to unregister from.
    if (auto manager = registeredDownloadManager_.lock())
        manager->unregisterDelegate(
            std::shared_ptr<OVDownloadManagerDelegate>(self, static_cast<OVDownloadManagerDelegate*>(this)));
    registeredDownloadManager_.reset();
}

// --- texts --------------------------------------------------------------------------------------------------

std::string OVConversionQueueController::detailText(const OVConversionStateItem& item)
{
    // An entry with both streams, its video kept and its audio converted, gives "Keep Video,
    // Convert Audio". A stream without a name adds nothing, and an entry without a request gives
    // an empty text.
    const auto& request = item.conversionInitRequest;
    if (!request) return {};
    std::string text;
    if (request->videoStreamName) text = request->keepVideo ? "Keep Video" : "Convert Video";
    if (request->audioStreamName) {
        if (!text.empty()) text += ", ";
        text += request->keepAudio ? "Keep Audio" : "Convert Audio";
    }
    return text;
}

std::string OVConversionQueueController::currentConversionTitle() const
{
    // Paused wins over the remaining time, which may still be set while paused. With 0 or fewer
    // seconds known, the plain title is used.
    if (conversionState_ && conversionState_->paused) return "Conversion Paused";
    if (conversionState_ && conversionState_->secondsRemaining > 0)
        return "Remaining Time: " + ovStringWithDuration(float(conversionState_->secondsRemaining));
    return "Current Conversion";
}

// --- update ---------------------------------------------------------------------------------------------

void OVConversionQueueController::update(bool animated)
{
    // Everything below needs the table, so a change that arrives before the view is loaded is left
    // for viewDidLoad and the next appearance.
    if (!isViewLoaded()) return;
    const auto fresh = liveState();
    const auto old = conversionState_;
    // Collects the sections to reload. When the next conversion starts, this is {0, 1}; when only
    // the queue's order changed, {1}; when only the progress moved, it stays empty and the visible
    // cell is changed in place.
    OVTableViewWrapper::Sections reload;
    const auto oldCurrent = old ? old->currentItem : nullptr;
    const auto newCurrent = fresh ? fresh->currentItem : nullptr;
    // Coming or going of the whole state changes the placeholder's text too.
    if (!sameEntry(oldCurrent, newCurrent) || bool(old) != bool(fresh)) reload = {0, 1};
    // Compares the addresses of the two queues. If both states share one queue object, it cannot
    // differ from itself, and the comparison entry by entry is skipped.
    const bool sameQueueObject = old && fresh && old->queue.has_value() && fresh->queue.has_value() &&
                                 &*old->queue == &*fresh->queue;
    if (!sameQueueObject && !sameQueue(old ? old->queue : std::nullopt, fresh ? fresh->queue : std::nullopt))
        reload.insert(1);

    // Opens a batch that must be closed by exactly one endUpdates; both animated branches below do
    // so.
    if (animated) tableView_->beginUpdates();
    // With a conversion before and after, row {0, 0} is a real entry and not the placeholder.
    // Changing its cell directly lets the band and texts advance without a reload, so the row's
    // buttons are not built again at each step of progress. An off-screen row gives no cell and is
    // filled when it is next made.
    if (oldCurrent && newCurrent) {
        if (auto cell = std::dynamic_pointer_cast<OVConversionQueueCell>(tableViewWrapper_->cellForRowAtIndexPath({0, 0}))) {
            cell->nameLabel()->setText(newCurrent->name.value_or(""));
            cell->setProgress(fresh->progress);
            ui::style::setStyleClass(*cell, "");
            cell->detailLabel()->setText(detailText(*newCurrent));
            cell->layoutHasChanged();
        }
    }
    // The snapshot must be replaced before the reload, because the data source methods read it
    // while the table reloads. Later, the table would draw the old rows.
    conversionState_ = fresh;
    if (!reload.empty()) {
        if (animated) {
            tableViewWrapper_->reloadSections(reload, ui::TableView::RowAnimation::Fade);
            tableView_->endUpdates();
        } else {
            // Without animation no batch is open, so the whole table is reloaded instead of single
            // sections.
            tableView_->reloadData();
        }
    } else if (animated) {
        tableView_->endUpdates();
    }
    // The remaining time and the pause state can change without any section being reloaded, so the
    // first header is refreshed each time. The second header's texts are fixed.
    if (auto header = headers_[0].lock()) configureHeader0(*header);
    updateFolderButton();
}

void OVConversionQueueController::updateFolderButton()
{
    // Without a folder id there is nothing to open: the button stays off.
    const bool hasFolder = conversionState_ && conversionState_->conversionFolderId &&
                           !conversionState_->conversionFolderId->empty();
    toolbarButton_->setEnabled(hasFolder);
}

void OVConversionQueueController::configureHeader0(OVHomeTableViewHeaderView& header)
{
    header.setTitle(currentConversionTitle());
    // Without a current conversion both button titles are taken away, as there is nothing to
    // pause. Otherwise the selected state, read from the live state, chooses between "Pause" and
    // "Resume".
    const bool hasCurrent = conversionState_ && conversionState_->currentItem;
    header.setButtonTitle(hasCurrent ? std::optional<std::string>("Pause") : std::nullopt);
    header.setButtonTitleSelected(hasCurrent ? std::optional<std::string>("Resume") : std::nullopt);
    const auto live = liveState();
    header.setButtonSelected(live && live->paused);
}

// --- operations ------------------------------------------------------------------------------------------

std::shared_ptr<OVConversionStateItem> OVConversionQueueController::itemForCell(
    const std::shared_ptr<OVConversionQueueCell>& cell) const
{
    if (!cell || !conversionState_) return nullptr;
    // The entry is found through the cell's present position, so a button pressed after a reorder
    // acts on the entry now shown there. The placeholder's negative row gives null.
    const auto path = tableViewWrapper_->indexPathForCell(cell.get());
    if (!path || path->row < 0) return nullptr;
    if (path->section == 0) return conversionState_->currentItem;
    if (path->section == 1 && conversionState_->queue && size_t(path->row) < conversionState_->queue->size())
        return (*conversionState_->queue)[size_t(path->row)];
    return nullptr;
}

bool OVConversionQueueController::downloadHolds(const std::optional<std::string>& targetItemId) const
{
    auto manager = downloadManager();
    // False also when there is no manager or no id, so the switch of such a row starts off.
    return manager && targetItemId && manager->containsItemWithId(*targetItemId);
}

void OVConversionQueueController::downloadChanged(bool on, const std::shared_ptr<OVConversionQueueCell>& cell)
{
    auto item = itemForCell(cell);
    auto manager = downloadManager();
    if (!item || !item->targetItemId || !manager) return;
    if (on) {
        // An item already held by the manager is not added a second time. For a new one without a
        // file name, the id serves as the name.
        if (!manager->containsItemWithId(*item->targetItemId))
            manager->downloadItemWithId(*item->targetItemId, item->targetFileName.value_or(*item->targetItemId));
    } else {
        manager->cancelDownloadWithId(*item->targetItemId);
    }
}

void OVConversionQueueController::cancelTapped(const std::shared_ptr<OVConversionQueueCell>& cell)
{
    auto item = itemForCell(cell);
    if (!item) return;
    // A queued entry is cancelled without a question: it is stopped with keep false, and its
    // download is cancelled too, so that the download manager does not go on waiting for a file
    // that will not come.
    stopConversion(item, false);
    if (auto manager = downloadManager(); manager && item->targetItemId) manager->cancelDownloadWithId(*item->targetItemId);
    fnd::NotificationCenter::defaultCenter().post(OVConversionItemRemovedNotification, me());
}

void OVConversionQueueController::cancelCurrentTapped(const std::shared_ptr<OVConversionQueueCell>& cell,
                                                      const std::shared_ptr<ui::View>& button)
{
    // The entry is fixed when the sheet opens: the server may move on to the next conversion
    // while the sheet is up, and the answer must not stop (and delete) that one.
    const auto item = conversionState_ ? conversionState_->currentItem : nullptr;
    if (!item) return;
    // Only the id is carried into the answer. The entry itself is looked up again in the live
    // state, since it may have moved or gone by then.
    const std::optional<std::string> target = item->targetItemId;
    // Weak references, as the sheet's handlers can outlive both the screen and the row; each is
    // locked only when an answer arrives.
    std::weak_ptr<OVConversionQueueController> weakSelf = me();
    std::weak_ptr<OVConversionQueueCell> weakCell = cell;
    auto answer = [weakSelf, weakCell, target](bool keep) {
        auto self = weakSelf.lock();
        if (!self) return;
        // The swipe closes after Delete or Keep even if there turns out to be nothing to stop. The
        // sheet's Cancel has no handler, so it leaves the row as it is.
        if (auto c = weakCell.lock()) c->hideUtilityViews();
        auto live = self->liveState();
        // An entry without an id ends here; otherwise two missing ids would compare equal and the
        // wrong conversion could be stopped.
        if (!live || !target) return;
        std::shared_ptr<OVConversionStateItem> entry;
        if (live->currentItem && live->currentItem->targetItemId == target) entry = live->currentItem;
        // The entry may have gone back to the queue while the sheet was open, for example when
        // another one became current, so the queue is searched as well.
        if (!entry && live->queue)
            for (const auto& queued : *live->queue)
                if (queued->targetItemId == target) entry = queued;
        if (!entry) return;  // finished or removed meanwhile: nothing to stop
        self->stopConversion(entry, keep);
        // Only Delete announces a removed item; after Keep the partial file is still there.
        if (!keep) fnd::NotificationCenter::defaultCenter().post(OVConversionItemRemovedNotification, self);
    };
    auto sheet = std::make_shared<OVActionSheet>(std::string("Delete partial converted file?"));
    const int64_t destructive = sheet->addButtonWithTitle("Delete", [answer] { answer(false); });
    sheet->addButtonWithTitle("Keep", [answer] { answer(true); });
    const int64_t cancel = sheet->addButtonWithTitle("Cancel", {});
    sheet->setDestructiveButtonIndex(destructive);
    sheet->setCancelButtonIndex(cancel);
    if (button) sheet->showFromRect(button->bounds(), button, true);
    else sheet->showInView(view());
}

void OVConversionQueueController::stopConversion(const std::shared_ptr<OVConversionStateItem>& item, bool keep)
{
    if (!item) return;
    auto request = OVConversionStopRequest::requestForItem(item, keep);
    // The row is not removed here. It goes when the manager reports a changed state and update()
    // finds the difference.
    OVServer::callMethod("stopConversion", request->JSONize(), [](const std::shared_ptr<OVCallResponse>&) {});
}

void OVConversionQueueController::pauseToggle(OVHomeTableViewHeaderView& header)
{
    // The decision rests on the live state and not on how the button looks, so a button that lags
    // behind does not send the wrong call.
    auto live = liveState();
    if (!live) return;
    if (!live->paused) {
        OVServer::callMethod("pauseConversion", fnd::Value(), [](const std::shared_ptr<OVCallResponse>&) {});
        // The button changes at once, without waiting for the answer. The next update() sets it
        // again from the live state, which corrects it if the server did not pause.
        header.setButtonSelected(true);
    } else {
        OVServer::callMethod("resumeConversion", fnd::Value(), [](const std::shared_ptr<OVCallResponse>&) {});
        header.setButtonSelected(false);
    }
}

void OVConversionQueueController::viewConvertedFiles()
{
    // An empty state carries no folder id; a path without one would open nothing meaningful.
    if (!conversionState_ || !conversionState_->conversionFolderId || conversionState_->conversionFolderId->empty())
        return;
    auto root = OVRootController::instance();
    if (!root) return;
    auto segment = OVItemPathSegment::segmentWithItemId(conversionState_->conversionFolderId, std::string("Converted Files"));
    // The segment is appended to an empty path, so the folder opens directly below the top and not
    // below the path currently shown.
    root->setCurrentPath(OVItemPath().itemPathByAppendingFolderSegment(segment));
}

// --- table ----------------------------------------------------------------------------------------------

int64_t OVConversionQueueController::numberOfSections(ui::TableView&) { return 2; }

int64_t OVConversionQueueController::numberOfRows(ui::TableView&, int64_t section)
{
    // Without a state both sections are empty, which leaves just the placeholder to show.
    if (!conversionState_) return 0;
    if (section == 0) return conversionState_->currentItem ? 1 : 0;
    if (section == 1) return conversionState_->queue ? int64_t(conversionState_->queue->size()) : 0;
    return 0;
}

void OVConversionQueueController::configureCell(OVConversionQueueCell& cell,
                                                const std::shared_ptr<OVConversionStateItem>& item, bool current)
{
    cell.nameLabel()->setText(item->name.value_or(""));
    // The progress belongs to the whole state and describes the current entry, so queued rows show
    // 0. The state is read without a null check: callers must pass an item taken from
    // conversionState_.
    cell.setProgress(current ? conversionState_->progress : 0);
    if (!current) cell.setSwipeStateIdentifier(item->targetItemId.value_or(""));
    cell.detailLabel()->setText(detailText(*item));
    ui::style::setStyleClass(cell, "");
}

void OVConversionQueueController::addRowActions(const std::shared_ptr<OVConversionQueueCell>& cell,
                                                const std::shared_ptr<OVConversionStateItem>& item, bool current)
{
    // The buttons' closures are stored in the cell and hold the screen weakly. The cell comes in
    // as an argument and is not captured, so it does not keep itself alive.
    std::weak_ptr<OVConversionQueueController> weakSelf = me();
    auto download = OVSwipeableSwitchView::create();
    download->label()->setText("Download");
    download->label()->setTextColor(gfx::Color::white(1, 1));
    download->label()->setFont(gfx::Font::systemFont(15));
    download->setMargin(12);
    download->setSpacing(8);
    // This sets the state at the time the row is made; later changes arrive through
    // ovDownloadManagerItemsDidChange.
    download->onOff()->setOn(downloadHolds(item->targetItemId));
    download->setCell(cell);
    download->setAction([weakSelf](const std::shared_ptr<OVSwipeableTableViewCell>& c, const std::shared_ptr<ui::Switch>& s) {
        if (auto self = weakSelf.lock())
            self->downloadChanged(s->isOn(), std::dynamic_pointer_cast<OVConversionQueueCell>(c));
    });
    cell->addUtilityView(download, -1);
    auto button = cell->addUtilityButtonWithTitle(
        "Cancel", [weakSelf, current](const std::shared_ptr<OVSwipeableTableViewCell>& c,
                                      const std::shared_ptr<OVSwipeableTableViewCellButton>& b) {
            auto self = weakSelf.lock();
            auto queueCell = std::dynamic_pointer_cast<OVConversionQueueCell>(c);
            if (!self || !queueCell) return;
            // `current` is fixed when the row is made. The running entry asks what to do with its
            // partial file and leaves the swipe open under the sheet; a queued one is cancelled at
            // once and the swipe closes.
            if (current) {
                self->cancelCurrentTapped(queueCell, b);
            } else {
                self->cancelTapped(queueCell);
                queueCell->hideUtilityViews();
            }
        });
    // Its colours are the stylesheet's, by its class.
    ui::style::setStyleClass(*button, "cancel");
    button->setExtraWidth(30);
}

std::shared_ptr<ui::TableCell> OVConversionQueueController::cellForRow(ui::TableView& table, const ui::IndexPath& indexPath)
{
    auto cell = std::dynamic_pointer_cast<OVConversionQueueCell>(table.dequeueReusableCell(kCellIdentifier, indexPath));
    if (!cell) cell = std::make_shared<OVConversionQueueCell>(ui::TableCell::Style::Default, kCellIdentifier);
    // Only queued rows keep an open swipe across reloads; a reused cell forgets the row it showed.
    cell->setSwipeStateIdentifier("");
    if (indexPath.row < 0) {
        // A dictionary as the manager's state is taken to mean connected. heightForRow makes the
        // same test, so the placeholder's text and height agree.
        const bool connected = managerState_->currentState().isDictionary();
        cell->nameLabel()->setText(connected ? kNoConversionText : kDisconnectedText);
        ui::style::setStyleClass(*cell, connected ? "noConversion" : "disconnected");
        cell->detailLabel()->setText("");
        cell->setProgress(0);
        ovRestyleTableRowNow(*cell);
        return cell;
    }
    std::shared_ptr<OVConversionStateItem> item;
    const bool current = indexPath.section == 0;
    if (current) item = conversionState_ ? conversionState_->currentItem : nullptr;
    else if (conversionState_ && conversionState_->queue && size_t(indexPath.row) < conversionState_->queue->size())
        item = (*conversionState_->queue)[size_t(indexPath.row)];
    // A row with no entry behind it in the snapshot is returned without texts or swipe buttons
    // being set.
    if (!item) return cell;
    configureCell(*cell, item, current);
    addRowActions(cell, item, current);
    // Comes last, once the texts, the style class and the added buttons are in place, so that the
    // styling covers them all.
    ovRestyleTableRowNow(*cell);
    return cell;
}

bool OVConversionQueueController::canMoveRow(ui::TableView&, const ui::IndexPath& indexPath)
{
    // The running conversion and the placeholder stay where they are.
    return indexPath.section == 1 && indexPath.row >= 0;
}

ui::IndexPath OVConversionQueueController::targetIndexPathForMove(ui::TableView&, const ui::IndexPath&,
                                                                  const ui::IndexPath& proposed)
{
    // Keeps a drop inside the queue. Above it, the row lands at {1, 0}; below it, with three
    // entries, at {1, 2}. The max keeps the row at 0 when the queue is empty.
    if (proposed.section < 1) return {1, 0};
    if (proposed.section > 1) {
        const int64_t count = conversionState_ && conversionState_->queue ? int64_t(conversionState_->queue->size()) : 0;
        return {1, std::max<int64_t>(0, count - 1)};
    }
    return proposed;
}

void OVConversionQueueController::moveRow(ui::TableView&, const ui::IndexPath& from, const ui::IndexPath& to)
{
    if (!conversionState_ || !conversionState_->queue || from.section != 1 || to.section != 1) return;
    auto queue = *conversionState_->queue;
    // Both rows must lie inside the queue before they are used as indexes; otherwise neither the
    // snapshot nor the server is touched.
    if (from.row < 0 || to.row < 0 || size_t(from.row) >= queue.size() || size_t(to.row) >= queue.size()) return;
    ovMoveObjectFromIndex(queue, size_t(from.row), size_t(to.row));
    // The new order goes into the snapshot at once, to match what the drag has left on screen.
    // When the server reports the same order, update() finds no difference and the table does not
    // flicker; if it reports another order, section 1 is reloaded with that one.
    conversionState_->queue = queue;
    auto request = OVConversionQueueReorderRequest::requestForQueue(queue);
    OVServer::callMethod("reorderConversionQueue", request->JSONize(), [](const std::shared_ptr<OVCallResponse>&) {});
}

std::optional<double> OVConversionQueueController::heightForRow(ui::TableView&, const ui::IndexPath& indexPath)
{
    if (indexPath.row >= 0) return itemCellHeight;
    return managerState_->currentState().isDictionary() ? noConversionCellHeight : disconnectedFromServerCellHeight;
}

std::optional<double> OVConversionQueueController::heightForHeader(ui::TableView&, int64_t)
{
    // Both headers depend on the current entry, so "Queued Items" is hidden too when nothing is
    // being converted, even if the queue has entries.
    return conversionState_ && conversionState_->currentItem ? sectionHeaderHeight : 0;
}

std::shared_ptr<ui::View> OVConversionQueueController::viewForHeader(ui::TableView& table, int64_t section)
{
    if (section != 0 && section != 1) return nullptr;
    auto header = std::dynamic_pointer_cast<OVHomeTableViewHeaderView>(table.dequeueReusableHeaderFooterView(kHeaderIdentifier));
    if (!header) header = OVHomeTableViewHeaderView::make(kHeaderIdentifier);
    // A header is 0 high while nothing is being converted: then nothing of it may show over the rows.
    header->setClipsToBounds(true);
    if (section == 0) {
        ui::style::setStyleClass(*header, "active");
        configureHeader0(*header);
        std::weak_ptr<OVConversionQueueController> weakSelf = me();
        // The header is passed in at the tap and the screen is held weakly, so the stored action
        // keeps neither of them alive.
        header->setButtonAction([weakSelf](OVHomeTableViewHeaderView& h) {
            if (auto self = weakSelf.lock()) self->pauseToggle(h);
        });
    } else {
        ui::style::setStyleClass(*header, "queued");
        header->setTitle("Queued Items");
        // A reused header may have served section 0 before, so its button titles and its action
        // are cleared here. Otherwise "Pause" could appear over the queue.
        header->setButtonTitle(std::nullopt);
        header->setButtonTitleSelected(std::nullopt);
        header->setButtonAction({});
    }
    ovRestyleTableRowNow(*header);
    // Remembered so that update() can refresh the title and button without reloading the section.
    headers_[section] = header;
    return header;
}

ui::TableCell::EditingStyle OVConversionQueueController::editingStyleForRow(ui::TableView&, const ui::IndexPath&)
{
    return ui::TableCell::EditingStyle::None;
}

// --- delegates --------------------------------------------------------------------------------------------

void OVConversionQueueController::ovManagerStateDidConnect(OVManagerState&) { tableView_->reloadData(); }

void OVConversionQueueController::ovManagerStateDidDisconnect(OVManagerState&)
{
    // The snapshot is replaced before the reload, so the rows, the placeholder and the folder
    // button all follow the state left after the disconnect.
    conversionState_ = liveState();
    tableView_->reloadData();
    updateFolderButton();
}

void OVConversionQueueController::ovManagerStateDidChangeValuesForKeys(OVManagerState&, const std::vector<std::string>&)
{
    // The changed keys are not looked at; update() finds out by comparison what has to be redrawn.
    update(true);
}

void OVConversionQueueController::setDownloadSwitch(OVConversionQueueCell& cell, bool on)
{
    // The row's utility views also include the Cancel button; the cast picks out just the download
    // switch.
    for (const auto& view : cell.utilityViews())
        if (auto labelled = std::dynamic_pointer_cast<OVSwipeableSwitchView>(view)) labelled->onOff()->setOn(on);
}

void OVConversionQueueController::ovDownloadManagerItemsDidChange(OVDownloadManager&)
{
    // The switches are set in place, without a reload, so a row that is swiped open stays as it
    // is. Rows off screen have no cell here and read their switch state in addRowActions when they
    // are made.
    if (!conversionState_ || !tableViewWrapper_) return;
    if (conversionState_->currentItem)
        if (auto cell = std::dynamic_pointer_cast<OVConversionQueueCell>(tableViewWrapper_->cellForRowAtIndexPath({0, 0})))
            setDownloadSwitch(*cell, downloadHolds(conversionState_->currentItem->targetItemId));
    if (!conversionState_->queue) return;
    // The index serves both as the table row and as the place in the snapshot's queue, which works
    // because the table draws section 1 from that same queue.
    for (size_t i = 0; i < conversionState_->queue->size(); ++i)
        if (auto cell = std::dynamic_pointer_cast<OVConversionQueueCell>(
                tableViewWrapper_->cellForRowAtIndexPath({1, int64_t(i)})))
            setDownloadSwitch(*cell, downloadHolds((*conversionState_->queue)[i]->targetItemId));
}

void OVConversionQueueController::ovDownloadManagerDownloadProgressDidChange(OVDownloadManager&) {}
