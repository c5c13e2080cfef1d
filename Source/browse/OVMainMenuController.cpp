/*
 * Runs the main menu table: the known servers while no connection is current, the current server's
 * folders once they have arrived, and below them the device and other entries. The data source
 * counts rows without regard to what is hidden, and wrapper_ hides the sections and rows that do
 * not apply. A connection change comes in as a notification, which either collapses the menu after
 * a delay or fetches the folders; the answer then swaps the sections. Manager delegates refresh
 * the queue rows in place. viewDidLoad() builds wrapper_, which much of the rest uses unchecked.
 */
#include "Source/browse/OVMainMenuController.h"

#include "Platform/Graphics/AttributedString.h"
#include "Platform/UI/BarButtonItem.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/NavigationItem.h"
#include "Platform/UI/Styler.h"
#include "Source/browse/OVBrowseCellStyles.h"
#include "Source/browse/OVBrowseScreenStyles.h"
#include "Source/browse/OVConnectionCell.h"
#include "Source/browse/OVFeedback.h"
#include "Source/browse/OVFeedbackCells.h"
#include "Source/browse/OVHomeController.h"
#include "Source/browse/OVHomeTableViewHeaderView.h"
#include "Source/browse/OVMainMenuCell.h"
#include "Source/browse/OVNoConnectionCell.h"
#include "Source/browse/OVRootController.h"
#include "Source/connection/OVAppInfo.h"
#include "Source/connection/OVCallResponse.h"
#include "Source/connection/OVConnectionConfiguration.h"
#include "Source/connection/OVServer.h"
#include "Source/connection/OVStyleSheet.h"
#include "Source/core/OVArrayAdditions.h"
#include "Source/core/OVExecution.h"
#include "Source/media/OVConversionState.h"
#include "Source/media/OVHistory.h"
#include "Source/media/OVItemHolder.h"
#include "Source/media/OVItemPath.h"
#include "Source/media/OVItemPathSegment.h"
#include "Source/media/OVSynchronizedSharedDataManager.h"
#include "Source/media/Orvane_OVItem.h"
#include "Source/ui-framework/OVModalSettingsContainerController.h"
#include "Source/ui-framework/OVModalSettingsContentController.h"
#include "Source/ui-framework/OVTableViewWrapper.h"
#include "Source/ui-framework/OVViewControllerTransition.h"
#include "Source/widgets/OVStyleKit.h"
#include "Source/widgets/OVStyling.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>

namespace {

using IndexPath = ui::IndexPath;
using RowAnimation = ui::TableView::RowAnimation;

constexpr const char* kConnectionCellId = "OVConnectionCell";
constexpr const char* kMainMenuCellId = "OVMainMenuCell";
constexpr const char* kHeaderId = "OVHomeTableViewHeaderView";
// The product's web address in the no-connection text.
constexpr const char* kWebAddress = "vesparo.example";

// Guards the map that makers() returns; take it before touching the map.
std::mutex makersMutex;
std::map<std::string, OVMainMenuController::ScreenMaker>& makers()
{
    // Built on first use, so a maker can be registered even while another source file's static
    // objects are being initialised.
    static std::map<std::string, OVMainMenuController::ScreenMaker> map;
    return map;
}

// The format must take two %lli values, as nothing checks it against the arguments. The 32-bit
// counts some callers pass widen to long long at the call. Text beyond 127 characters is cut, and
// snprintf still ends it with a zero.
std::string countText(const char* format, long long a, long long b)
{
    char text[128];
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}

gfx::TextAttributes runAttributes(const gfx::Font& font, const gfx::Color& color)
{
    return {{gfx::kFontAttributeName, font}, {gfx::kForegroundColorAttributeName, color}};
}

// Cells and headers take the stylesheet once, when first handed out (reused ones keep it).
constexpr const char* kMenuStyledKey = "OVMainMenuStyled";
void styleOnce(ui::View& view)
{
    // The presence of the value is what counts; its content is not read.
    if (view.associatedValue(kMenuStyledKey).has_value()) return;
    view.setAssociatedValue(kMenuStyledKey, true);
    ovRestyleTableRowNow(view);
}

// Records match when they are the same object or carry the same id. A record whose id tests false
// matches nothing but itself, so two servers without ids are not taken for one.
bool sameRecord(const OVConnectionConfiguration& a, const OVConnectionConfiguration& b)
{
    return &a == &b || (a.connectionId() && a.connectionId() == b.connectionId());
}

}  // namespace

// --- makers of the screens the menu opens -----------------------------------------------------------------

void OVMainMenuController::setScreenMaker(const std::string& className, ScreenMaker maker)
{
    // An empty maker removes the entry. screenMaker() then returns an empty one for that name, and
    // openScreen() and addConnection() do nothing for it.
    std::lock_guard<std::mutex> lock(makersMutex);
    if (maker)
        makers()[className] = std::move(maker);
    else
        makers().erase(className);
}

// Hands out a copy, so the caller runs the maker after the lock is released. A maker can therefore
// register or look up others without a deadlock.
OVMainMenuController::ScreenMaker OVMainMenuController::screenMaker(const std::string& className)
{
    std::lock_guard<std::mutex> lock(makersMutex);
    auto it = makers().find(className);
    return it == makers().end() ? ScreenMaker() : it->second;
}

OVMainMenuController::OVMainMenuController() { ovRegisterBrowseScreenStyles(); }

OVMainMenuController::~OVMainMenuController()
{
    // viewDidUnload() empties this list, so the loop matters when the controller goes away with
    // its view still loaded.
    for (auto token : observers_) fnd::NotificationCenter::defaultCenter().remove(token);
}

// --- summaries -------------------------------------------------------------------------------------------------

OVMainMenuController::Summary OVMainMenuController::conversionSummary(const OVConversionState* state)
{
    // Without a current item the row shows its plain name and an empty band, even if the queue
    // still holds files.
    if (!state || !state->currentItem) return {"Conversion Queue", "", 0};
    const size_t finished = state->finished ? state->finished->size() : 0;
    const size_t queued = state->queue ? state->queue->size() : 0;
    // Both sums are in bytes. Say the finished files come to 300, the current one has 50 written
    // at progress 0.25, and the queue is estimated at 500. Then written is 350, total is 300 + 200
    // + 500 = 1000, and the band shows 0.35.
    uint64_t written = 0;
    if (state->finished)
        for (const auto& item : *state->finished)
            if (item) written += item->actualTargetFileSize;
    uint64_t total = written;
    const float progress = state->progress;
    // A negative count becomes 0 here; cast straight to unsigned it would turn into a huge number.
    const uint64_t bytesWritten = state->bytesWritten > 0 ? static_cast<uint64_t>(state->bytesWritten) : 0;
    // Compared as the float it is: 0.05 exactly is not above 0.05.
    if (progress > 0.05f) {
        written += bytesWritten;
        // Projects the current file's final size from what is done: 50 bytes at 0.25 give 200. The
        // bound below comes before the cast because converting a double outside the range of
        // uint64_t is undefined. Half the maximum is added because the full maximum would wrap
        // round as soon as another size joined it.
        const double estimate = static_cast<double>(bytesWritten) / progress;
        // A server's figures may be anything: a total beyond what 64 bits hold counts as that.
        total += estimate >= 1.8e19 ? UINT64_MAX / 2 : static_cast<uint64_t>(estimate);
    } else {
        // Early in a file, or when progress is not a number, the projection is left out and the
        // estimate stands in. The bytes written so far are not counted either, so the current file
        // adds nothing to the band until progress passes 0.05.
        total += state->currentItem->estimatedTargetFileSize;
    }
    if (state->queue)
        for (const auto& item : *state->queue)
            if (item) total += item->estimatedTargetFileSize;
    Summary summary;
    // The current file is counted apart from both lists: with 2 finished and 3 queued the title
    // reads "Converting File 3 of 6".
    summary.title = countText("Converting File %lli of %lli", static_cast<long long>(finished + 1),
                              static_cast<long long>(finished + queued + 1));
    summary.details = state->paused ? "Paused" : "";
    // Nothing to convert counts as no progress (never 0/0), and the band gets 0...1 only.
    const double fraction = total == 0 ? 0.0 : static_cast<double>(written) / static_cast<double>(total);
    summary.progress = static_cast<float>(std::isfinite(fraction) ? std::clamp(fraction, 0.0, 1.0) : 0.0);
    return summary;
}

OVMainMenuController::Summary OVMainMenuController::downloadSummary(int32_t active, int32_t queued, int32_t pauseState,
                                                                     double totalProgress)
{
    // With nothing active the row falls back to its plain name, whatever the queued count and
    // pause state say.
    if (active <= 0) return {"Download Queue", "", 0};
    Summary summary;
    // The queued count is printed as the whole, without adding the active ones: 2 and 5 give
    // "Downloading 2 Files of 5". The wording turns on the active count alone.
    summary.title = active == 1 ? countText("Downloading %lli File of %lli", active, queued)
                                : countText("Downloading %lli Files of %lli", active, queued);
    summary.details = pauseState == 1 ? "Some Downloads Are Paused" : pauseState == 2 ? "Paused" : "";
    // The finite check comes first because a NaN compares false with both bounds and would pass
    // through the clamp.
    summary.progress = static_cast<float>(std::isfinite(totalProgress) ? std::clamp(totalProgress, 0.0, 1.0) : 0.0);
    return summary;
}

// --- view -----------------------------------------------------------------------------------------------------------

void OVMainMenuController::loadView()
{
    // The size is a starting value; layoutSubviews() fits the table to the real bounds.
    auto view = std::make_shared<ui::View>(gfx::Rect{0, 0, 320, 480});
    view->setBackgroundColor(gfx::Color::clear());
    tableView_ = std::make_shared<OVTableView>(gfx::Rect{0, 0, 320, 480});
    tableView_->setBackgroundColor(gfx::Color::clear());
    tableView_->setAutoresizingMask(ui::View::FlexibleWidth | ui::View::FlexibleHeight);
    view->addSubview(tableView_);
    setView(view);
}

void OVMainMenuController::layoutSubviews()
{
    OVMiniPlayerAwareViewController::layoutSubviews();
    auto root = view();
    if (!root) return;
    tableView_->setFrame(root->bounds());
    // Rows measured for another width (the no-connection text wraps) are measured again.
    const double width = root->bounds().size.width;
    if (width != measuredWidth_) {
        // Remembered before the reload, so a layout pass that the reload sets off finds the width
        // unchanged and does not reload again. Until viewDidLoad() has made wrapper_, the width is
        // noted and nothing is reloaded.
        measuredWidth_ = width;
        if (wrapper_) tableView_->reloadData(true);
    }
}

void OVMainMenuController::viewDidLoad()
{
    connectionCellHeight_ = kDefaultCellHeight;
    mainMenuCellHeight_ = kDefaultCellHeight;
    OVMiniPlayerAwareViewController::viewDidLoad();
    setNavigationItem(std::make_shared<ui::NavigationItem>());
    enableDragToReload();

    tableView_->registerCellClass<OVConnectionCell>(kConnectionCellId);
    tableView_->registerCellClass<OVMainMenuCell>(kMainMenuCellId);
    tableView_->registerHeaderFooter(kHeaderId, [](const std::string& id) { return OVHomeTableViewHeaderView::make(id); });
    tableView_->setDataSource(selfMenu());
    tableView_->setDelegate(selfMenu());
    wrapper_ = std::make_shared<OVTableViewWrapper>(tableView_);
    // With no servers the section shows a placeholder row. cellForRow() and heightForRow() answer
    // a negative row in that section with noConnectionCell_.
    wrapper_->setAllowPlaceholder(true, SectionServers);
    // The menu starts in its disconnected form: servers showing, folders and the rows that need a
    // server hidden. The first folder answer in reloadtopLevelItems() turns this round, and
    // collapseToServerList() restores it.
    wrapper_->setHidden(true, SectionFolders);
    for (const auto& path : otherConnectionItems()) wrapper_->setHidden(true, path);
    // Hidden apart from the group above, so this row does not come back when a server's rows are
    // shown.
    wrapper_->setHidden(true, IndexPath{SectionOther, RowReloadStyleSheet});
    tableView_->setTableFooterView(std::make_shared<ui::View>(gfx::Rect{}));

    // The closures below hold the controller weakly. The feedback cells belong to the controller
    // and their buttons keep the actions, so a strong reference would form a cycle and neither
    // would be freed.
    std::weak_ptr<OVMainMenuController> weakSelf = selfMenu();
    observers_.push_back(fnd::NotificationCenter::defaultCenter().observe(
        kOVServerCurrentConnectionDidChange, nullptr, [weakSelf](const fnd::Notification&) {
            // The list and table are touched on the main thread, and the weak pointer is locked
            // there, after the hop, in case the controller has gone in between.
            ovRunOnMainThread([weakSelf] {
                if (auto self = weakSelf.lock()) self->connectionDidChange();
            });
        }));
    // The first sync of the shared data restores the last place visited. It may come with the first piece of
    // the manager state, before anything opened the store: the file is then opened off the main thread first.
    firstSyncNotificationToken_ = OVSynchronizedSharedDataManager::instance()->registerFirstSyncNotification([] {
        OVSynchronizedSharedDataManager::instance()->whenStoreOpen([] {
            // The remembered place is used when the root has no current path yet, so a late sync
            // does not pull the user away from a screen already opened.
            auto path = OVHistory::history()->lastVisitedItem();
            auto root = OVRootController::instance();
            if (path && root && !root->currentPath()) root->setCurrentPath(path, false);
        });
    });

    // These cells are made once and kept instead of being dequeued; cellForRow() hands out the
    // same objects each time. Their text and button actions therefore need setting up just here.
    noConnectionCell_ = OVSettingsTableViewCellWithLabel::cellWithTitle<OVNoConnectionCell>("No Servers Found", true);
    feedbackCell_ = std::make_shared<OVFeedbackCell>();
    goodFeedbackCell_ = std::make_shared<OVGoodFeedbackCell>();
    badFeedbackCell_ = std::make_shared<OVBadFeedbackCell>();
    feedbackCell_->loveItButton()->addAction(
        [weakSelf](ui::Control&, const ui::Event*) {
            if (auto self = weakSelf.lock()) self->feedbackButtonTapped(true);
        },
        ui::Control::TouchUpInside);
    feedbackCell_->hateItButton()->addAction(
        [weakSelf](ui::Control&, const ui::Event*) {
            if (auto self = weakSelf.lock()) self->feedbackButtonTapped(false);
        },
        ui::Control::TouchUpInside);
    observers_.push_back(fnd::NotificationCenter::defaultCenter().observe(
        OVFeedbackStateDidChangeNotification, nullptr, [weakSelf](const fnd::Notification&) {
            ovRunOnMainThread([weakSelf] {
                if (auto self = weakSelf.lock()) self->feedbackStateDidChange();
            });
        }));
    fillNoConnectionCell();
}

void OVMainMenuController::fillNoConnectionCell()
{
    // All of it in paragraphs 8 points apart.
    auto runAttributes = [](const gfx::Font& font, const gfx::Color& color) {
        // The leading :: reaches the file's own helper. The bare name would mean the lambda being
        // declared here, which cannot be used in its own initialiser.
        gfx::TextAttributes attributes = ::runAttributes(font, color);
        attributes[gfx::kParagraphStyleAttributeName] = gfx::ParagraphStyle{8};
        return attributes;
    };
    gfx::AttributedString title("No Servers Found", runAttributes(gfx::Font::boldSystemFont(17), gfx::Color::white(1)));
    noConnectionCell_->titleLabel()->setAttributedText(title);
    // The emphasised runs and the footnote are Helvetica Neue, the system font's own family, so the
    // panel reads in one family.
    const gfx::Font body = gfx::Font::systemFont(16);
    const gfx::Font medium = gfx::Font::withName("HelveticaNeue-Medium", 16);
    gfx::AttributedString text;
    text.append("Did you download and install ", runAttributes(body, gfx::Color::white(0.85)));
    text.append("Vesparo Server HD*", runAttributes(medium, gfx::Color::white(0.85)));
    text.append(" on your computer?\nPlease see ", runAttributes(body, gfx::Color::white(0.85)));
    text.append(kWebAddress, runAttributes(medium, gfx::Color::white(1.0)));
    text.append(" for more information.\n", runAttributes(body, gfx::Color::white(0.85)));
    text.append("*Vesparo HD requires Vesparo Server HD, it can not connect to the original Vesparo Server.",
                runAttributes(gfx::Font::withName("HelveticaNeue", 12), gfx::Color::white(0.75)));
    noConnectionCell_->label()->setNumberOfLines(0);
    // Every paragraph wraps (none is cut to one line with an ellipsis).
    noConnectionCell_->label()->setLineBreakMode(ui::LineBreakMode::WordWrap);
    noConnectionCell_->label()->setAttributedText(text);
}

void OVMainMenuController::viewDidUnload()
{
    for (auto token : observers_) fnd::NotificationCenter::defaultCenter().remove(token);
    observers_.clear();
    // A negative token means that nothing is registered. Setting it back to -1 below keeps a
    // second unload from unregistering the same token twice.
    if (firstSyncNotificationToken_ >= 0)
        OVSynchronizedSharedDataManager::instance()->unregisterNotification(firstSyncNotificationToken_);
    firstSyncNotificationToken_ = -1;
    OVMiniPlayerAwareViewController::viewDidUnload();
}

// --- appearance ---------------------------------------------------------------------------------------------------

void OVMainMenuController::willBeginAppearanceTransition(const std::shared_ptr<OVViewControllerTransition>& transition)
{
    // Called for its effect: the view gets loaded, so tableView_ and wrapper_ exist for the lines
    // below.
    view();
    // The menu can appear many times, but joins these two managers once. unregister() clears the
    // flag, and the next appearance joins them again.
    if (!registered_) {
        registered_ = true;
        OVConnectionManager::instance()->addDelegate(selfMenu());
        OVManagerState::instance()->addDelegate(selfMenu());
    }
    // Read before the reload and put back after it, so that the transition still has a selected
    // row to fade out alongside its own animation.
    const auto selected = wrapper_->indexPathForSelectedRow();
    // Without a connection the bar is rebuilt on appearing; with one it is left as it stands.
    if (!currentConnection()) updateNavigationBar(false);
    tableView_->reloadData();
    if (selected) wrapper_->selectRowAtIndexPath(*selected, false, ui::TableView::ScrollPosition::None);
    if (transition) {
        std::weak_ptr<OVMainMenuController> weakSelf = selfMenu();
        transition->scheduleAnimation([weakSelf] {
            auto self = weakSelf.lock();
            if (!self) return;
            if (auto row = self->wrapper_->indexPathForSelectedRow()) self->wrapper_->deselectRowAtIndexPath(*row, true);
        });
    }
    // The result is not used. The call comes before allManagers() so that the current connection's
    // manager can be in the list taken below.
    OVDownloadManager::managerForConnection(currentConnection());
    // The set of managers may have changed since the last appearance. The old list is left in full
    // before the new one is joined, so a manager in both is not joined twice over.
    for (const auto& manager : downloadManagers_) manager->unregisterDelegate(selfMenu());
    downloadManagers_ = OVDownloadManager::allManagers();
    for (const auto& manager : downloadManagers_) manager->registerDelegate(selfMenu());
    // The feedback row goes back to its question when the menu appears again, whatever was
    // answered before.
    feedbackState_ = 0;
    OVMiniPlayerAwareViewController::willBeginAppearanceTransition(transition);
}

void OVMainMenuController::unregister()
{
    auto self = selfMenu();
    // The download managers are tracked by their own list and not by registered_, so they are
    // released ahead of the early return.
    for (const auto& manager : downloadManagers_) manager->unregisterDelegate(self);
    downloadManagers_.clear();
    if (!registered_) return;
    registered_ = false;
    OVConnectionManager::instance()->removeDelegate(self);
    OVManagerState::instance()->removeDelegate(self);
}

// --- bar ------------------------------------------------------------------------------------------------------------

void OVMainMenuController::updateNavigationBar(bool animated)
{
    auto item = navigationItem();
    if (!item) return;
    std::weak_ptr<OVMainMenuController> weakSelf = selfMenu();
    // Turns a member function into a button action. The action does nothing once the controller is
    // gone.
    auto call = [weakSelf](void (OVMainMenuController::*method)()) {
        return [weakSelf, method](ui::BarButtonItem&) {
            if (auto self = weakSelf.lock()) ((*self).*method)();
        };
    };
    auto addButton = [&] {
        return std::make_shared<ui::BarButtonItem>(OVStyleKit::imageOfIconAddConnection(), ui::BarButtonItem::Style::Plain,
                                                   call(&OVMainMenuController::addConnection));
    };
    // Three states are told apart here, and editing is tested first: an edited list gets Add and
    // Done, a menu without a connection gets Add, the title and Edit, and a connected one gets
    // Disconnect. Since the table itself is asked, callers must switch its editing mode before
    // calling this.
    if (tableView_->isEditing()) {
        item->setLeftBarButtonItem(addButton(), animated);
        item->setRightBarButtonItem(
            std::make_shared<ui::BarButtonItem>(ui::BarButtonItem::SystemItem::Done, call(&OVMainMenuController::editDone)),
            animated);
        return;
    }
    // This is the back button that a screen pushed over the menu shows.
    item->setBackBarButtonItem(std::make_shared<ui::BarButtonItem>("Home", ui::BarButtonItem::Style::Plain));
    if (!currentConnection()) {
        item->setLeftBarButtonItem(addButton(), animated);
        gfx::AttributedString title("Vesparo ", runAttributes(fontVesparo_, colorVesparoHD_));
        title.append("HD", runAttributes(fontHD_, colorVesparoHD_));
        auto label = std::make_shared<ui::Label>(gfx::Rect{});
        label->setAttributedText(title);
        // The label was made with an empty frame, so it is given the size of its text before it
        // becomes the title view.
        const gfx::Size size = label->intrinsicContentSize();
        label->setFrame({0, 0, size.width, size.height});
        item->setTitleView(label);
        item->setRightBarButtonItem(
            std::make_shared<ui::BarButtonItem>(ui::BarButtonItem::SystemItem::Edit, call(&OVMainMenuController::edit)),
            animated);
    } else {
        item->setLeftBarButtonItem(std::make_shared<ui::BarButtonItem>(OVStyleKit::imageOfIconDisconnect(),
                                                                       ui::BarButtonItem::Style::Plain,
                                                                       call(&OVMainMenuController::disconnect)),
                                   animated);
        // Editing is for the server list, which is hidden while a connection is current.
        item->setRightBarButtonItem(nullptr, false);
    }
}

void OVMainMenuController::addConnection()
{
    auto maker = screenMaker("OVAddConnectionController");
    if (!maker) return;
    // A maker whose product is not a modal settings page opens nothing.
    if (auto page = std::dynamic_pointer_cast<OVModalSettingsContentController>(maker()))
        OVModalSettingsContainerController::showWithContentController(page);
}

void OVMainMenuController::edit()
{
    // Pulling to reload is off while the list is edited, so a refresh does not change the rows
    // under the user's hands; editDone() turns it on again.
    disableDragToReload();
    tableView_->setEditing(true, true);
    // Comes after setEditing(), because the bar is chosen by what isEditing() returns.
    updateNavigationBar(true);
}

void OVMainMenuController::editDone()
{
    enableDragToReload();
    tableView_->setEditing(false, true);
    updateNavigationBar(true);
}

// Clears the connection and nothing else. The lists and the bar follow in connectionDidChange(),
// which observes the server's notification.
void OVMainMenuController::disconnect() { OVServer::setCurrentConnection(nullptr); }

std::shared_ptr<OVConnectionConfiguration> OVMainMenuController::currentConnection() const
{
    return OVServer::currentConnection();
}

void OVMainMenuController::setCurrentConnection(std::shared_ptr<OVConnectionConfiguration> connection)
{
    OVServer::setCurrentConnection(std::move(connection));
}

void OVMainMenuController::enableDragToReload() { OVStyling::setTableViewRefresh(*tableView_, 0); }
void OVMainMenuController::disableDragToReload() { tableView_->setRefreshView(nullptr); }

// The rows of the Other section that need a server. They are hidden and shown as one group, while
// the download queue and the settings stay in reach without a connection.
std::vector<ui::IndexPath> OVMainMenuController::otherConnectionItems() const
{
    return {IndexPath{SectionOther, RowFeedback}, IndexPath{SectionOther, RowConversionQueue},
            IndexPath{SectionOther, RowHistory}};
}

// --- connection and lists ---------------------------------------------------------------------------------------

void OVMainMenuController::connectionDidChange()
{
    if (!isViewLoaded()) return;
    const auto current = currentConnection();
    if (!current) {
        std::weak_ptr<OVMainMenuController> weakSelf = selfMenu();
        // The lists wait for kCollapseDelay while the bar changes at once. The connection may have
        // changed again by then, so collapseToServerList() checks it afresh.
        ovPerformBlockAfterDelay(
            [weakSelf] {
                if (auto self = weakSelf.lock()) self->collapseToServerList();
            },
            static_cast<float>(kCollapseDelay));
        updateNavigationBar(true);
    }
    // The open path is cleared whether a server was chosen or left, and before the new server's
    // folders are asked for.
    if (auto root = OVRootController::instance()) root->setCurrentPath(nullptr, false);
    if (current) reloadtopLevelItems();
}

void OVMainMenuController::collapseToServerList()
{
    // A server chosen again meanwhile keeps its menu.
    if (currentConnection() && topLevelItems_) return;
    // Dropped before the update block, so the folder section counts 0 rows from here on. A server
    // chosen again whose folders have not arrived does not stop the collapse; its answer then
    // finds the section hidden and shows it.
    topLevelItems_.reset();
    // One update block makes the swap a single animated change. Folders leave to the right and
    // servers come in from the left, the reverse of what connecting does.
    tableView_->beginUpdates();
    wrapper_->hideSection(SectionFolders, RowAnimation::Right);
    wrapper_->showSection(SectionServers, RowAnimation::Left);
    wrapper_->hideRowsAtIndexPaths(otherConnectionItems(), RowAnimation::Fade);
    tableView_->endUpdates();
}

// Asks the current server for its top folders and shows them when the answer comes. It serves both
// the first load after connecting and a later refresh; what is on screen when the answer arrives
// decides between the two.
void OVMainMenuController::reloadtopLevelItems()
{
    const auto asked = currentConnection();
    if (!asked) return;
    std::weak_ptr<OVMainMenuController> weakSelf = selfMenu();
    // Held weakly, so a pending call does not keep a deleted server's record alive. Once the
    // record is gone, stillCurrent() is false and the answer is dropped.
    std::weak_ptr<OVConnectionConfiguration> weakAsked = asked;
    // An answer for a server that is no longer the current one is dropped: it would show one
    // server's folders (or its failure) under another, or none.
    auto stillCurrent = [weakAsked] {
        auto a = weakAsked.lock();
        return a && OVServer::currentConnection() == a;
    };
    // Both ways a call can end without an answer lead here. The check for the current server runs
    // after the hop to the main thread, because the user may switch servers in between.
    auto failed = [weakSelf, stillCurrent] {
        ovRunOnMainThread([weakSelf, stillCurrent] {
            auto self = weakSelf.lock();
            if (!self || !stillCurrent()) return;
            // A failed refresh keeps the folders already shown. A failed first load has nothing to
            // show, so it disconnects and clears the selection of the tapped row.
            if (self->topLevelItems_) {
                self->tableView_->reloadData();
                return;
            }
            self->disconnect();
            if (auto row = self->wrapper_->indexPathForSelectedRow()) self->wrapper_->deselectRowAtIndexPath(*row, true);
        });
    };
    OVServer::callMethod(
        "listTopLevelItems", fnd::Value(),
        [weakSelf, stillCurrent](const std::shared_ptr<OVCallResponse>& response) {
            auto self = weakSelf.lock();
            if (!self || !response || !stillCurrent()) return;
            // Stored before the sections change, because numberOfRows() and cellForRow() read the
            // folders as soon as the table asks for them.
            self->topLevelItems_ = Orvane_OVItem::deJSONizeItems(response->data());
            // A hidden folder section means the menu still shows the server list, so the two are
            // swapped with an animation. Otherwise this is a refresh and the rows are reloaded in
            // place.
            if (self->wrapper_->isSectionHidden(SectionFolders)) {
                self->tableView_->beginUpdates();
                self->wrapper_->hideSection(SectionServers, RowAnimation::Left);
                self->wrapper_->showSection(SectionFolders, RowAnimation::Right);
                self->wrapper_->showRowsAtIndexPaths(self->otherConnectionItems(), RowAnimation::Fade);
                self->updateNavigationBar(true);
                self->tableView_->endUpdates();
            } else {
                self->tableView_->reloadData();
            }
        },
        // The error stays unhandled: the call layer's standard alert shows it.
        [failed](const fnd::ErrorPtr&, bool*) { failed(); }, [failed](bool) { failed(); });
}

void OVMainMenuController::feedbackButtonTapped(bool loveIt)
{
    if (!tableView_ || !wrapper_) return;
    const IndexPath row{SectionOther, RowFeedback};
    tableView_->beginUpdates();
    wrapper_->deleteRowsAtIndexPaths({row}, RowAnimation::Left);
    // The state changes between the delete and the insert, so the row that slides in gets its new
    // cell: cellForRow() gives the good reply for 1, the bad one for 2, and the question for 0.
    feedbackState_ = loveIt ? 1 : 2;
    wrapper_->insertRowsAtIndexPaths({row}, RowAnimation::Right);
    tableView_->endUpdates();
}

void OVMainMenuController::feedbackStateDidChange()
{
    if (!tableView_ || !wrapper_ || wrapper_->isRowHiddenAtIndexPath(IndexPath{SectionOther, RowFeedback})) return;
    // The empty update block is there to have the row heights asked for again. heightForRow()
    // gives the feedback row 0 unless its prompt is visible, so the row opens or closes with the
    // prompt.
    tableView_->beginUpdates();
    tableView_->endUpdates();
}

// With a server this fetches its folders again; without one it has the connection manager refresh
// and redraws the list. Either way the feedback row returns to its question.
void OVMainMenuController::requestReload()
{
    feedbackState_ = 0;
    if (currentConnection()) {
        reloadtopLevelItems();
    } else {
        OVConnectionManager::instance()->refresh();
        tableView_->reloadData();
    }
}

// --- summaries in the rows --------------------------------------------------------------------------------------

std::shared_ptr<OVMainMenuCell> OVMainMenuController::visibleMenuCell(int64_t row) const
{
    // Null when the table has no menu cell for the row just now. The callers then skip their
    // update, as cellForRow() fills the row with fresh values when it is next needed.
    if (!wrapper_) return nullptr;
    return std::dynamic_pointer_cast<OVMainMenuCell>(wrapper_->cellForRowAtIndexPath(IndexPath{SectionOther, row}));
}

void OVMainMenuController::updateConversionQueueCell(OVMainMenuCell& cell, bool animated)
{
    // The state is read anew on each call, so the delegate methods need not pass on what changed.
    // cellForRow() uses the same path, which keeps a new row and an updated one alike.
    const auto state = OVConversionState::currentState();
    const Summary s = conversionSummary(state.get());
    cell.updateWithTitle(s.title, s.details, OVStyleKit::imageOfIconConversionQueue(), animated);
    cell.setProgress(s.progress);
    cell.setNeedsLayout();
}

void OVMainMenuController::updateDownloadQueueCell(OVMainMenuCell& cell, bool animated)
{
    // The figures are totals over the download managers, so it does not matter which of them
    // reported the change.
    const Summary s = downloadSummary(OVDownloadManager::totalActiveDownloads(), OVDownloadManager::totalQueuedDownloads(),
                                      OVDownloadManager::pauseState(), OVDownloadManager::totalProgress());
    cell.updateWithTitle(s.title, s.details, OVStyleKit::imageOfIconDownloadQueue(), animated);
    cell.setProgress(s.progress);
}

// --- delegates ------------------------------------------------------------------------------------------------------

void OVMainMenuController::ovConnectionManagerHaveConnections(OVConnectionManager&, const OVConnectionConfigurations& list)
{
    // Replaces the list without telling the table; willBeginAppearanceTransition() and
    // requestReload() reload it themselves.
    connections_.assign(list.begin(), list.end());
}

void OVMainMenuController::ovConnectionManagerAddedConnections(OVConnectionManager&, const OVConnectionConfigurations& added)
{
    // New servers go to the front in the order given, which is why their rows count from 0. Adding
    // two to a list of A and B makes rows 0 and 1, and A moves to row 2.
    connections_.insert(connections_.begin(), added.begin(), added.end());
    // While a connection is current the server list is hidden, so updating connections_ is enough.
    if (currentConnection() || !wrapper_) return;
    std::vector<IndexPath> rows;
    for (size_t i = 0; i < added.size(); ++i) rows.push_back(IndexPath{SectionServers, static_cast<int64_t>(i)});
    wrapper_->insertRowsAtIndexPaths(rows, RowAnimation::Automatic);
}

void OVMainMenuController::ovConnectionManagerRemovedConnections(OVConnectionManager&,
                                                                 const OVConnectionConfigurations& removed)
{
    std::vector<IndexPath> rows;
    // Finds the rows against the list as it still is, so the indexes fit the table before the
    // removal. Leaving the inner loop at the first match keeps a row from being noted twice, even
    // if removed names the same server more than once.
    for (size_t i = 0; i < connections_.size(); ++i)
        for (const auto& r : removed)
            if (r && connections_[i] && sameRecord(*connections_[i], *r)) {
                rows.push_back(IndexPath{SectionServers, static_cast<int64_t>(i)});
                break;
            }
    if (rows.empty()) return;
    // Erases from the back, so the earlier indexes stay right: for rows 1 and 3, row 3 goes first
    // and row 1 has not moved.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) connections_.erase(connections_.begin() + it->row);
    if (!currentConnection() && wrapper_) wrapper_->deleteRowsAtIndexPaths(rows, RowAnimation::Automatic);
}

void OVMainMenuController::ovManagerStateDidDisconnect(OVManagerState&)
{
    if (auto cell = visibleMenuCell(RowConversionQueue)) updateConversionQueueCell(*cell, false);
}

void OVMainMenuController::ovManagerStateDidChangeValuesForKeys(OVManagerState&, const std::vector<std::string>&)
{
    if (auto cell = visibleMenuCell(RowConversionQueue)) updateConversionQueueCell(*cell, false);
}

void OVMainMenuController::ovDownloadManagerItemsDidChange(OVDownloadManager&)
{
    // Animated, unlike the conversion row, so the detail line fades when downloads are paused or
    // go on.
    if (auto cell = visibleMenuCell(RowDownloadQueue)) updateDownloadQueueCell(*cell, true);
}

void OVMainMenuController::ovDownloadManagerDownloadProgressDidChange(OVDownloadManager&)
{
    // Moves the band alone and leaves the texts as they are. With nothing active it shows 0, just
    // as downloadSummary() does, and the band clamps other values.
    if (auto cell = visibleMenuCell(RowDownloadQueue))
        cell->setProgress(OVDownloadManager::totalActiveDownloads() > 0
                              ? static_cast<float>(OVDownloadManager::totalProgress())
                              : 0.f);
}

void OVMainMenuController::ovTableViewRequestedReload(OVTableView&) { requestReload(); }

// --- table --------------------------------------------------------------------------------------------------------

int64_t OVMainMenuController::numberOfSections(ui::TableView&) { return 4; }

// These counts leave hiding to wrapper_. An empty server list counts 0, which is when the
// placeholder row comes in, and folders count 0 until an answer has arrived.
int64_t OVMainMenuController::numberOfRows(ui::TableView&, int64_t section)
{
    switch (section) {
    case SectionServers: return static_cast<int64_t>(connections_.size());
    case SectionFolders: return topLevelItems_ ? static_cast<int64_t>(topLevelItems_->size()) : 0;
    case SectionDevice: return 1;
    // Counts the hidden rows of this section too; it must keep in step with the Row constants that
    // cellForRow() and didSelectRow() handle.
    case SectionOther: return 6;
    default: return 0;
    }
}

std::string OVMainMenuController::headerTitle(int64_t section) const
{
    switch (section) {
    case SectionServers: return "Servers";
    case SectionFolders: {
        auto current = currentConnection();
        // A server without a display name, or no server at all, gives an empty header.
        auto name = current ? current->displayName() : std::nullopt;
        return name ? *name : "";
    }
    case SectionDevice: return OVAppInfo::instance()->deviceName();
    case SectionOther: return "Other";
    default: return "";
    }
}

std::shared_ptr<ui::TableCell> OVMainMenuController::cellForRow(ui::TableView& table, const ui::IndexPath& indexPath)
{
    // Takes a reusable menu row and styles it if it is new. The result may be null, so the callers
    // test it before filling it.
    auto menuCell = [&] {
        auto cell = std::dynamic_pointer_cast<OVMainMenuCell>(table.dequeueReusableCell(kMainMenuCellId, indexPath));
        if (cell) styleOnce(*cell);
        return cell;
    };
    switch (indexPath.section) {
    case SectionServers: {
        // Takes in the placeholder's negative row as well as an index past the end, so the lookup
        // below stays within the list.
        if (indexPath.row < 0 || indexPath.row >= static_cast<int64_t>(connections_.size())) return noConnectionCell_;
        auto cell = std::dynamic_pointer_cast<OVConnectionCell>(table.dequeueReusableCell(kConnectionCellId, indexPath));
        if (!cell) return cell;
        styleOnce(*cell);
        cell->setConnection(connections_[indexPath.row]);
        return cell;
    }
    case SectionFolders: {
        auto cell = menuCell();
        if (cell && topLevelItems_ && indexPath.row >= 0 && indexPath.row < static_cast<int64_t>(topLevelItems_->size()))
            cell->updateWithTitle((*topLevelItems_)[indexPath.row]->displayName(), "", OVStyleKit::imageOfIconSharedFolder(),
                                  false);
        return cell;
    }
    case SectionDevice: {
        auto cell = menuCell();
        if (cell) cell->updateWithTitle("Downloaded Files", "", OVStyleKit::imageOfIconDownloadedFiles(), false);
        return cell;
    }
    default: break;
    }
    // The feedback row has its own kept cells, so it is settled before a menu row is dequeued.
    if (indexPath.row == RowFeedback) {
        if (feedbackState_ == 1) return goodFeedbackCell_;
        if (feedbackState_ == 2) return badFeedbackCell_;
        return feedbackCell_;
    }
    auto cell = menuCell();
    if (!cell) return cell;
    switch (indexPath.row) {
    case RowHistory: cell->updateWithTitle("History", "", OVStyleKit::imageOfIconHistory(), false); break;
    case RowConversionQueue: updateConversionQueueCell(*cell, false); break;
    case RowDownloadQueue: updateDownloadQueueCell(*cell, false); break;
    case RowSettings: cell->updateWithTitle("Settings", "", OVStyleKit::imageOfIconSettings(), false); break;
    default: cell->updateWithTitle("Reload Style Sheet", "", OVStyleKit::imageOfIconReloadStyleSheet(), false); break;
    }
    return cell;
}

// Keeps the placeholder and the other sections out of editing. The methods below rely on this
// check before they index connections_.
bool OVMainMenuController::canEditRow(ui::TableView&, const ui::IndexPath& p)
{
    return p.section == SectionServers && p.row >= 0 && p.row < static_cast<int64_t>(connections_.size());
}

bool OVMainMenuController::canMoveRow(ui::TableView& table, const ui::IndexPath& p) { return canEditRow(table, p); }

ui::TableCell::EditingStyle OVMainMenuController::editingStyleForRow(ui::TableView& table, const ui::IndexPath& p)
{
    if (!canEditRow(table, p)) return ui::TableCell::EditingStyle::None;
    // A server seen on the local network now would come straight back: it cannot be deleted.
    return connections_[p.row]->bonjourStatus() == 1 ? ui::TableCell::EditingStyle::None
                                                      : ui::TableCell::EditingStyle::Delete;
}

void OVMainMenuController::commitEditingStyle(ui::TableView& table, ui::TableCell::EditingStyle style, const ui::IndexPath& p)
{
    if (style != ui::TableCell::EditingStyle::Delete || !canEditRow(table, p)) return;
    // The row goes when the manager reports the removal.
    OVConnectionManager::instance()->removeConnection(connections_[p.row]);
}

void OVMainMenuController::moveRow(ui::TableView& table, const ui::IndexPath& from, const ui::IndexPath& to)
{
    if (!canMoveRow(table, from) || !canMoveRow(table, to)) return;
    // The manager's list and this copy get the same move. If one were left out, later row numbers
    // would stand for different servers in the two.
    OVConnectionManager::instance()->moveConnectionFromIndex(static_cast<size_t>(from.row), static_cast<size_t>(to.row));
    ovMoveObjectFromIndex(connections_, static_cast<size_t>(from.row), static_cast<size_t>(to.row));
}

ui::IndexPath OVMainMenuController::targetIndexPathForMove(ui::TableView&, const ui::IndexPath& from,
                                                           const ui::IndexPath& proposed)
{
    // Keeps a dragged server within its own section. With 3 servers, a drop past the end or in a
    // later section lands on row 2, and one in an earlier section on row 0. The max keeps the last
    // row at 0 for an empty list.
    const int64_t last = std::max<int64_t>(0, static_cast<int64_t>(connections_.size()) - 1);
    if (proposed.section < from.section) return IndexPath{from.section, 0};
    if (proposed.section > from.section || proposed.row > last) return IndexPath{from.section, last};
    return proposed;
}

std::optional<double> OVMainMenuController::heightForRow(ui::TableView& table, const ui::IndexPath& p)
{
    switch (p.section) {
    case SectionServers:
        if (p.row < 0) return noConnectionCell_->heightForTableView(table);
        return connectionCellHeight_;
    case SectionFolders:
    case SectionDevice: return mainMenuCellHeight_;
    case SectionOther:
        if (p.row == RowFeedback) {
            // Only the prompt the launch started shows; a menu alone never starts one.
            auto feedback = OVFeedback::current();
            // The row still counts as a row when there is nothing to ask; a height of 0 is what
            // keeps it out of sight.
            if (!feedback || !feedback->visible()) return 0.0;
            if (feedbackState_ == 1) return goodFeedbackCell_->heightForTableView(table);
            if (feedbackState_ == 2) return badFeedbackCell_->heightForTableView(table);
            return feedbackCell_->heightForTableView(table);
        }
        // Relies on the order of the Row constants: one added outside this range would get a
        // height of 0 and not show.
        if (p.row >= RowHistory && p.row <= RowReloadStyleSheet) return mainMenuCellHeight_;
        return 0.0;
    default: return 0.0;
    }
}

std::optional<double> OVMainMenuController::heightForHeader(ui::TableView&, int64_t) { return sectionHeaderHeight_; }

std::shared_ptr<ui::View> OVMainMenuController::viewForHeader(ui::TableView& table, int64_t section)
{
    auto header = std::dynamic_pointer_cast<OVHomeTableViewHeaderView>(table.dequeueReusableHeaderFooterView(kHeaderId));
    if (!header) return header;
    // Styled before the title is set, and just once for a header that is reused.
    styleOnce(*header);
    header->setTitle(headerTitle(section));
    return header;
}

void OVMainMenuController::willDisplayCell(ui::TableView&, ui::TableCell& cell, const ui::IndexPath&)
{
    cell.setBackgroundColor(gfx::Color::clear());
}

void OVMainMenuController::openScreen(const std::string& className)
{
    auto maker = screenMaker(className);
    auto home = OVHomeController::instance();
    // Both are checked before the maker runs, so no screen is built that could not be pushed. A
    // maker that returns null opens nothing either.
    if (!maker || !home) return;
    if (auto screen = maker()) home->pushController(screen, true);
}

void OVMainMenuController::didSelectRow(ui::TableView&, const ui::IndexPath& p)
{
    auto root = OVRootController::instance();
    switch (p.section) {
    case SectionServers:
        if (p.row >= 0 && p.row < static_cast<int64_t>(connections_.size())) {
            // The result is not used; the call makes sure the manager state exists before the
            // connection changes.
            OVManagerState::instance();
            // The menu does not change here: the server's notification leads to
            // connectionDidChange(), which asks for the folders, and the sections swap when they
            // arrive.
            setCurrentConnection(connections_[p.row]);
        }
        break;
    case SectionFolders:
        if (topLevelItems_ && p.row >= 0 && p.row < static_cast<int64_t>(topLevelItems_->size())) {
            const auto& item = (*topLevelItems_)[p.row];
            // A folder without an id cannot be opened. The path starts out new with this folder as
            // its first segment, so nothing of the former path remains.
            if (item->itemId() && root)
                root->setCurrentPath(OVItemPath::make()->itemPathByAppendingFolderSegment(
                    OVItemPathSegment::segmentWithItemId(*item->itemId(), item->displayName())));
        }
        break;
    case SectionDevice:
        if (root) root->setCurrentPath(OVItemHolder::localFilesPath());
        break;
    case SectionOther:
        switch (p.row) {
        case RowHistory: openScreen("OVHistoryController"); break;
        case RowConversionQueue: openScreen("OVConversionQueueController"); break;
        case RowDownloadQueue: openScreen("OVDownloadQueueController"); break;
        case RowSettings: openScreen("OVSettingsController"); break;
        case RowReloadStyleSheet: OVStyleSheet::instance()->reload(); break;
        default: break;
        }
        break;
    default: break;
    }
    // Reached for each row tapped, also when it opened nothing, so that no row stays highlighted.
    wrapper_->deselectRowAtIndexPath(p, true);
}
