/*
 * Turns taps on an item into queued downloads, server conversions, deletions or a menu, with
 * static functions that keep nothing between calls. Downloads pass through convertItem, which
 * either queues the file at once with the current connection's download manager or asks the server
 * to convert it; in the second case queueConvertedFile runs later, from a block registered with
 * the manager state under the version the server answered. The sheets' buttons call back into the
 * same functions, so their blocks hold the item strongly and views weakly. Queuing ends in a flash
 * message, a failed deletion in an alert.
 */
#include "Source/browse/OVItemActions.h"

#include "Platform/Foundation/Console.h"
#include "Platform/Foundation/DispatchQueue.h"
#include "Platform/Foundation/FileUtil.h"
#include "Platform/UI/View.h"
#include "Source/browse/OVRootController.h"
#include "Source/connection/OVAppInfo.h"
#include "Source/connection/OVCallResponse.h"
#include "Source/connection/OVConnectionConfiguration.h"
#include "Source/connection/OVConnectionManager.h"
#include "Source/connection/OVManagerState.h"
#include "Source/connection/OVServer.h"
#include "Source/core/OVAlertAdditions.h"
#include "Source/downloads/OVDownloadManager.h"
#include "Source/downloads/OVDownloadManagerRegistry.h"
#include "Source/media/OVConversionInitRequest.h"
#include "Source/media/OVConversionProfileManager.h"
#include "Source/media/OVConversionRuleManager.h"
#include "Source/media/OVItemHolder.h"
#include "Source/media/OVItemPlaybackStateManager.h"
#include "Source/media/OVItemStore.h"
#include "Source/media/OVLastPositionManager.h"
#include "Source/media/Orvane_OVItem.h"
#include "Source/ui-framework/OVActionSheet.h"

namespace {

constexpr int32_t kDownloadMode = int32_t(OVConversionProfileManager::kModeDownload);

// Without a root controller the message goes to the console, so callers need not check whether
// there is a screen to show it.
void flash(const std::string& message)
{
    if (auto root = OVRootController::instance())
        root->showFlashMessage(message);
    else
        fnd::Console::log("Flash message without a root screen: " + message);
}

// A server's text as it may stand in one console line: control characters become "?" and a long
// text is cut, so that an answer cannot forge or flood log lines.
std::string forLog(const std::string& text)
{
    // A text of 250 bytes comes out as its first 200 plus the three dots; one of exactly 200
    // passes whole, without dots.
    constexpr size_t kLongest = 200;
    std::string out = text.substr(0, kLongest);
    // The cast is needed where char is signed: bytes from 0x80 up would be negative there, fall
    // below 0x20 and turn UTF-8 letters into question marks.
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    return text.size() > kLongest ? out + "..." : out;
}

// The view may be null, for one because the menu's weak reference has expired by the time the
// delete sheet opens; the sheet then gets an empty rectangle.
void show(const std::shared_ptr<OVActionSheet>& sheet, const std::shared_ptr<ui::View>& view)
{
    sheet->showFromRect(view ? view->bounds() : gfx::Rect{}, view, true);
}

// Whether the connection is still one the user keeps (its download manager still exists).
bool connectionStillSaved(const OVConnectionConfiguration& connection)
{
    // Connections are matched by id, not by pointer, so another object for the same connection
    // counts as saved.
    const auto id = connection.connectionId();
    for (const auto& c : OVConnectionManager::instance()->connections())
        if (c && c->connectionId() == id) return true;
    // A connection that has left the user's list still counts while a download manager holds it.
    for (const auto& m : OVDownloadManagerRegistry::instance()->allManagers())
        if (m->connection() && m->connection()->connectionId() == id) return true;
    return false;
}

}  // namespace

bool OVItemActions::queueConvertedFile(const std::shared_ptr<OVConnectionConfiguration>& connection,
                                       const std::string& targetItemId, const std::string& targetFileName)
{
    // The null test must come first, since connectionStillSaved takes a reference. Both run before
    // a manager is asked for, so none is requested for a connection that is gone.
    if (!connection || !connectionStillSaved(*connection)) {
        fnd::Console::log("Converted item " + forLog(targetItemId) + " not queued for download: its connection is gone");
        return false;
    }
    auto manager = OVDownloadManager::managerForConnection(connection);
    if (!manager) return false;
    // The name is shown in the queue and compared with failed items': the same form the stored
    // file will have.
    const bool queued = manager->downloadItemWithId(targetItemId, OVDownloadManager::storedFileName(targetFileName));
    flash(queued ? kAddedToDownloadQueue : kAlreadyBeingDownloaded);
    return queued;
}

// A download needs both features, even when the file could be queued without converting. The first
// missing feature ends the call, so the second is not asked about.
void OVItemActions::convertItem(const std::shared_ptr<Orvane_OVItem>& item, bool download)
{
    if (!item) return;
    auto info = OVAppInfo::instance();
    if (download && !info->featureIsSupported(OVAppInfo::kFeatureFileDownload)) return;
    if (!info->featureIsSupported(OVAppInfo::kFeatureVideoConversion)) return;
    const std::string fileName = item->displayName();

    // Only a download can take this short way; converting only goes to the server whatever the
    // device can play. The branch returns even when the queue refuses the item, so a file already
    // being downloaded does not start a conversion.
    if (download && OVConversionRuleManager::instance()->isDirectlySupported(item, kDownloadMode)) {
        auto manager = OVDownloadManager::managerForConnection(OVServer::currentConnection());
        if (!manager || !item->itemId()) return;
        // The listing's size bounds the transfer from its start.
        if (manager->downloadItemWithId(*item->itemId(), fileName, OVDownloadManager::listedFileSize(*item))) {
            fnd::Console::debug("File was added to download queue");
            flash(kAddedToDownloadQueue);
        } else {
            flash(kAlreadyBeingDownloaded);
        }
        return;
    }

    auto request = OVConversionInitRequest::requestForItem(item);
    if (!request) return;
    // The conversion's file is downloaded from the server that converts it, whichever is current
    // once the conversion shows.
    auto connection = OVServer::currentConnection();
    // The block may run after this function has returned, so it copies the flag and the connection
    // and needs nothing of the item. An answer that cannot be read ends it without a message.
    OVServer::callMethod("initConversion", request->JSONize(), [download, connection](const std::shared_ptr<OVCallResponse>& r) {
        auto response = r ? OVConversionInitResponse::deJSONize(r->data()) : nullptr;
        if (!response) return;
        const std::string targetItemId = response->targetItemId.value_or("");
        fnd::Console::debug("Converted item: " + forLog(targetItemId));
        if (!download) {
            // With version 0 the user reads that the file has already been converted, with version
            // 12 that it was added to the conversion queue.
            flash(response->managerStateVersion <= 0 ? kAlreadyConverted : kAddedToConversionQueue);
            return;
        }
        if (targetItemId.empty()) return;
        const std::string targetFileName = response->targetFileName.value_or("");
        // Nothing is flashed yet for a download: queueConvertedFile tells the result once the
        // block runs. Id and name are copied because the response does not live that long.
        OVManagerState::instance()->registerBlock(
            [connection, targetItemId, targetFileName](const fnd::Value&) {
                queueConvertedFile(connection, targetItemId, targetFileName);
            },
            response->managerStateVersion);
    }, int64_t(0));
}

void OVItemActions::downloadTappedForItem(const std::shared_ptr<Orvane_OVItem>& item,
                                          const std::shared_ptr<ui::View>& button, bool longPress)
{
    if (!longPress) {
        convertItem(item, true);
        return;
    }
    auto sheet = std::make_shared<OVActionSheet>(std::nullopt);
    // The block keeps the tapped item itself, so the choice still acts on it if the cell shows
    // another item by then.
    sheet->addButtonWithTitle("Download to Device", [item] { convertItem(item, true); });
    sheet->addButtonWithTitle("Convert Only", [item] { convertItem(item, false); });
    sheet->setCancelButtonIndex(sheet->addButtonWithTitle("Cancel", {}));
    show(sheet, button);
}

void OVItemActions::convertTappedForItem(const std::shared_ptr<Orvane_OVItem>& item) { convertItem(item, false); }

void OVItemActions::deleteTappedForItem(const std::shared_ptr<Orvane_OVItem>& item, const std::shared_ptr<ui::View>& button,
                                        std::function<void()> done)
{
    auto sheet = std::make_shared<OVActionSheet>(std::string("Are you sure?"));
    sheet->setDestructiveButtonIndex(sheet->addButtonWithTitle("Delete File", [item, done] {
        // The path is read when the button is pressed, and the copy serves both the file's removal
        // and the store's.
        const std::string path = item && item->path() ? *item->path() : std::string();
        std::string error;
        // Only a file goes: a stored path that names a folder (a damaged store) must not take
        // the folder's contents with it.
        const bool removed = fnd::File::isDirectory(path) ? (error = "Is a directory", false) : fnd::File::remove(path, &error);
        if (!removed) {
            // The removal can fail without giving a reason; this text keeps the alert from ending
            // at its colon.
            if (error.empty()) error = "No such file or directory";
            ovAlertViewWithTitle(std::nullopt, "Failed to delete file: " + error, std::string("Dismiss"), {}, {}, {})
                ->show();
        }
        if (!path.empty()) OVItemStore::instance()->removeItemWithPath(path);
        // Runs after the store has dropped the item and also when the file could not be removed,
        // so the caller's list can follow the store.
        if (done) done();
    }));
    sheet->setCancelButtonIndex(sheet->addButtonWithTitle("Cancel", {}));
    show(sheet, button);
}

void OVItemActions::showMoreMenuForItem(const std::shared_ptr<Orvane_OVItem>& item, const std::shared_ptr<OVItemHolder>& holder,
                                        const std::shared_ptr<ui::View>& fromView,
                                        const std::shared_ptr<ui::View>& thumbnailView)
{
    if (!item) return;
    auto sheet = std::make_shared<OVActionSheet>(std::nullopt);
    std::weak_ptr<ui::View> weakThumbnail = thumbnailView;
    // Shared by the two play buttons, which differ only in the resume flag. The thumbnail is weak
    // so that an open menu does not keep it alive; when it is gone, selectItem gets a null view.
    auto play = [item, holder, weakThumbnail](bool resume) {
        if (auto root = OVRootController::instance()) root->selectItem(item, weakThumbnail.lock(), holder, resume, true);
    };
    sheet->addButtonWithTitle("Play from Beginning", [play] { play(false); });
    // The next buttons depend on the item's state, so positions vary: "Delete" can be the second
    // button or the fourth. The special indexes are therefore taken from what addButtonWithTitle
    // returns, never written as numbers.
    if (OVLastPositionManager::instance()->lastPosititonAvailableForItem(item))
        sheet->addButtonWithTitle("Resume Playback", [play] { play(true); });
    if (OVItemPlaybackStateManager::instance()->stateForItem(item) != 0)
        sheet->addButtonWithTitle("Mark as New", [item] {
            OVItemPlaybackStateManager::instance()->markItemAsNew(item);
            auto positions = OVLastPositionManager::instance();
            // The saved position is cleared along with the playback state, and sync follows the
            // change so that it covers it.
            positions->setLastPosition(0, item);
            positions->sync();
        });
    if (item->local()) {
        // View and holder may go away while the menu or the delete sheet is open. Without the view
        // the sheet is shown unanchored, and without the holder only the list update is skipped;
        // the file is deleted all the same.
        std::weak_ptr<ui::View> weakView = fromView;
        std::weak_ptr<OVItemHolder> weakHolder = holder;
        sheet->setDestructiveButtonIndex(sheet->addButtonWithTitle("Delete", [item, weakView, weakHolder] {
            fnd::DispatchQueue::main().after(kDeleteSheetDelay, [item, weakView, weakHolder] {
                deleteTappedForItem(item, weakView.lock(), [item, weakHolder] {
                    if (auto h = weakHolder.lock()) h->removeItem(item);
                });
            });
        }));
    } else {
        sheet->addButtonWithTitle("Download to Device", [item] { convertItem(item, true); });
        sheet->addButtonWithTitle("Convert Only", [item] { convertItem(item, false); });
    }
    sheet->setCancelButtonIndex(sheet->addButtonWithTitle("Cancel", {}));
    show(sheet, fromView);
}
