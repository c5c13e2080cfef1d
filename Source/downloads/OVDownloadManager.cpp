/*
 * Runs the download queue of one server connection and keeps it across launches. Items sit in
 * active, completed and failed lists, while a slot in downloadStates_ ties an active item to a
 * session task or to the resume data of a stopped one. make() reads the saved lists and then takes
 * back the transfers the background session still runs. Later changes go through itemsDidChange,
 * which passes known file sizes to the session, writes the state file and tells the delegates.
 * Pausing turns running tasks into resume data kept in their slots, and each temporary file such
 * data names has to be claimed by a slot or failed item, or be deleted.
 */
#include "Source/downloads/OVDownloadManager.h"

#include "Platform/Foundation/Console.h"
#include "Platform/Foundation/FileUtil.h"
#include "Platform/Foundation/KeyedArchive.h"
#include "Platform/Foundation/LifeCycle.h"
#include "Platform/Foundation/OperationQueue.h"
#include "Platform/Foundation/Paths.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Source/connection/OVSecurity.h"
#include "Source/connection/OVServer.h"
#include "Source/connection/OVServerInfo.h"
#include "Source/downloads/OVDownloadManagerRegistry.h"
#include "Source/downloads/OVURLSessionTaskResumeData.h"

#include <algorithm>

namespace {

// Seconds since the start of 2001. totalProgress compares the completion times of items with a
// batch start taken from here, so both must be on this scale.
double now2001()
{
    return fnd::Date::now().timeIntervalSinceReferenceDate();
}

// A call scheduled in the default mode alone would wait while the user scrolls; with the tracking
// mode added it fires then too.
const fnd::Modes kDefaultAndTracking{fnd::kDefaultRunLoopMode, fnd::kTrackingRunLoopMode};

}  // namespace

// --- making -----------------------------------------------------------------------------------

OVDownloadManager::OVDownloadManager(std::shared_ptr<OVConnectionConfiguration> connection)
    : connection_(std::move(connection))
{
}

// The delayed calls and observers made in initialise hold the manager weakly, so a late one would
// find nothing. They are cancelled and removed here so that they do not linger in the run loop and
// the notification centre.
OVDownloadManager::~OVDownloadManager()
{
    for (auto& handle : pending_)
        if (handle) handle->cancel();
    if (completionCheck_) completionCheck_->cancel();
    if (retryPass_) retryPass_->cancel();
    if (connectionObserver_) fnd::NotificationCenter::defaultCenter().remove(connectionObserver_);
    if (foregroundObserver_) fnd::NotificationCenter::defaultCenter().remove(foregroundObserver_);
    // The stream may be held elsewhere still; it no longer serves anyone.
    if (managerState_) managerState_->disconnect();
}

std::shared_ptr<OVDownloadManager> OVDownloadManager::make(std::shared_ptr<OVConnectionConfiguration> connection)
{
    // Two steps, because initialise hands out self(), which needs a shared pointer that already
    // owns the manager. Inside the constructor there is none yet.
    auto manager = std::make_shared<OVDownloadManager>(std::move(connection));
    manager->initialise();
    return manager;
}

void OVDownloadManager::initialise()
{
    createSession(allowCellularDownloads());
    // Completed items read from the state file finished before this moment, so totalProgress
    // leaves them out of the new batch.
    currentBatchStartTime_ = now2001();
    // Must come before the session is asked for its tasks: reattachTasks cancels a task that has
    // no slot, so with downloadStates_ still empty every running transfer would be lost.
    load();
    std::weak_ptr<OVDownloadManager> weak = self();
    urlSession_->getTasks([weak](std::vector<std::shared_ptr<net::DownloadTask>> tasks) {
        if (auto self = weak.lock()) self->reattachTasks(tasks);
    });
    checkFileSizes();
    pending_.push_back(fnd::RunLoop::main().performAfter(4.0, [weak] {
        if (auto self = weak.lock()) self->updateDownloadTasks();
    }));
    // The server became reachable again: the queue is looked at anew.
    connectionObserver_ = fnd::NotificationCenter::defaultCenter().observe(
        kOVServerCurrentConnectionDidChange, nullptr, [weak](const fnd::Notification&) {
            auto self = weak.lock();
            auto current = OVServer::currentConnection();
            // The notification tells of whichever server is current now. A change to another
            // server says nothing about this queue and is ignored.
            if (self && current && current->connectionId() == self->connection_->connectionId())
                self->updateDownloadTasks();
        });
    // Writes from before the application went away say nothing of the speed now.
    foregroundObserver_ = fnd::NotificationCenter::defaultCenter().observe(
        fnd::kApplicationWillEnterForegroundNotification, nullptr, [weak](const fnd::Notification&) {
            if (auto self = weak.lock()) self->bytesWrittenEvents_.clear();
        });
}

// Matches the session's tasks with the loaded slots by task identifier. Say the slots hold task 3
// for an active item and task 5 for a failed one, and the session reports 3, 5 and 9. Task 3 is
// attached to its slot, task 5 is stopped and its resume data offered to the failed item, and task
// 9 is cancelled because nothing knows it.
void OVDownloadManager::reattachTasks(const std::vector<std::shared_ptr<net::DownloadTask>>& tasks)
{
    std::weak_ptr<OVDownloadManager> weak = self();
    for (const auto& task : tasks) {
        auto it = std::find_if(downloadStates_.begin(), downloadStates_.end(),
                               [&](const auto& s) { return s->taskId() == task->taskIdentifier(); });
        if (it == downloadStates_.end()) {
            task->cancel();
            continue;
        }
        // A copy of the shared pointer, since the erase below makes the iterator invalid while the
        // slot is still being read.
        auto state = *it;
        state->setTask(task);
        // A slot without an item id falls through as well: it is removed, and the partial file of
        // its task is deleted in the callback.
        if (state->itemId() && activeItemWithId(*state->itemId())) continue;
        const std::optional<std::string> itemId = state->itemId();
        downloadStates_.erase(it);
        cancelTaskByProducingResumeData(task, [weak, itemId](std::optional<fnd::Data> data) {
            auto self = weak.lock();
            if (self && !self->stopped_ && itemId)
                for (const auto& failed : self->failedItems_) {
                    // The first failed item with this id decides. If it already holds resume data,
                    // that is kept and the new data goes to the deletion below, as it does when
                    // the manager is gone or stopped.
                    if (failed->itemId() != itemId) continue;
                    if (!failed->resumeData()) {
                        failed->setResumeData(data);
                        self->save();
                        return;
                    }
                    break;
                }
            // Resume data nobody takes leaves no partial file behind.
            deleteTemporaryFileForResumeData(data);
        });
    }
}

// Looks through the active list alone, so a completed or failed item with the same id gives null.
// An item without an id matches nothing.
std::shared_ptr<OVDownloadManagerQueueItem> OVDownloadManager::activeItemWithId(const std::string& itemId) const
{
    for (const auto& item : activeItems_)
        if (item->itemId() == itemId) return item;
    return nullptr;
}

// Called at the start and again whenever the cellular setting changes. The identifier is derived
// from the connection id, and a background session finds its earlier transfers by that identifier,
// so it has to be the same on each launch. Delegate calls arrive on the main queue, where the run
// loop calls of this class also run, so the lists are used without a lock.
void OVDownloadManager::createSession(bool cellularDownloadsEnabled)
{
    auto configuration = net::DownloadSessionConfiguration::background(sessionId());
    configuration.timeoutIntervalForRequest = 600;
    // A discretionary session lets the system put transfers off until conditions suit it; these
    // are to start when asked for.
    configuration.discretionary = false;
    configuration.maximumConnectionsPerHost = 2;
    configuration.requestCachePolicy = net::CachePolicy::ReloadIgnoringLocalCacheData;
    configuration.HTTPShouldUsePipelining = false;
    configuration.allowsCellularAccess = cellularDownloadsEnabled;
    // No transfer's file grows beyond what the server's own answers say its item holds.
    configuration.maximumFileLength = [bounds = fileBounds_](const net::Response& response) {
        // This is the same object publishFileBounds writes to, so sizes learned later also apply
        // to a session that already exists. Capturing it instead of the manager adds no further
        // hold on the manager.
        return bounds->maximumFileLength(response);
    };
    urlSession_ = net::DownloadSession::make(configuration, self(), fnd::OperationQueue::main());
}

// --- class methods ----------------------------------------------------------------------------

std::shared_ptr<OVDownloadManager> OVDownloadManager::managerForConnection(
    const std::shared_ptr<OVConnectionConfiguration>& connection)
{
    auto manager = OVDownloadManagerRegistry::instance()->managerForConnection(connection);
    // Each lookup is also the moment to take over the server's version, if this connection is the
    // current one.
    if (manager) manager->updateServerVersion();
    return manager;
}

std::shared_ptr<OVDownloadManager> OVDownloadManager::managerForSessionId(const std::string& sessionId)
{
    return OVDownloadManagerRegistry::instance()->managerForSessionId(sessionId);
}

std::vector<std::shared_ptr<OVDownloadManager>> OVDownloadManager::allManagers()
{
    return OVDownloadManagerRegistry::instance()->allManagers();
}

// The session identifier and the state file name are both built from this. A different result for
// the same connection id would leave the saved queue and its running transfers unfound.
std::string OVDownloadManager::fileSafeConnectionId(const std::string& connectionId)
{
    return fnd::File::safeName(connectionId);
}

std::string OVDownloadManager::sessionIdForConnection(const OVConnectionConfiguration& connection)
{
    return "downloadSession-" + fileSafeConnectionId(connection.connectionId().value_or(""));
}

std::string OVDownloadManager::sessionId() const
{
    return sessionIdForConnection(*connection_);
}

bool OVDownloadManager::allowCellularDownloads()
{
    return fnd::UserDefaults::standard().boolForKey(kOVAllowCellularDownloadsKey);
}

void OVDownloadManager::setAllowCellularDownloads(bool allow)
{
    // An unchanged setting ends here, because passing it on makes every manager stop its transfers
    // and build a new session.
    if (allow == allowCellularDownloads()) return;
    fnd::UserDefaults::standard().set(kOVAllowCellularDownloadsKey, fnd::Value(allow));
    for (const auto& manager : allManagers()) manager->setCellularDownloadsEnabled(allow);
}

// Bytes written over bytes expected, across all managers, for the current batch: the active items
// plus those completed since the batch began. One item completed with 300 of 300 bytes and one
// active with 100 of 500 give 400 / 800 = 0.5.
double OVDownloadManager::totalProgress()
{
    uint64_t written = 0, expected = 0;
    for (const auto& manager : allManagers()) {
        for (const auto& item : manager->completedItems_)
            if (item->completionTime() > manager->currentBatchStartTime_) {
                written += uint64_t(item->bytesWritten());
                expected += uint64_t(item->bytesExpected());
            }
        // An active item with a negative count is left out of both sums; converted to unsigned it
        // would become a huge number and swamp the rest.
        for (const auto& item : manager->activeItems_)
            if (item->bytesWritten() >= 0 && item->bytesExpected() >= 0) {
                written += uint64_t(item->bytesWritten());
                expected += uint64_t(item->bytesExpected());
            }
    }
    // With nothing expected the answer is 0, which avoids dividing by zero.
    return expected == 0 ? 0.0 : double(written) / double(expected);
}

// Counts the slots of active items that have a task or resume data. Paused downloads that kept
// their resume data therefore still count.
int32_t OVDownloadManager::totalActiveDownloads()
{
    int32_t n = 0;
    for (const auto& manager : allManagers())
        for (const auto& state : manager->downloadStates_)
            if ((state->taskId() != OVDownloadManagerDownloadState::kNoTaskId || state->resumeData()) &&
                state->itemId() && manager->activeItemWithId(*state->itemId()))
                ++n;
    return n;
}

// The whole active list, including items that already have a slot, so this number overlaps with
// totalActiveDownloads and must not be added to it.
int32_t OVDownloadManager::totalQueuedDownloads()
{
    int32_t n = 0;
    for (const auto& manager : allManagers()) n += int32_t(manager->activeItems_.size());
    return n;
}

// 0 when no queue is paused, 1 when some are, 2 when all are. Managers with an empty queue are
// left out, or an idle server would keep the answer from ever being 2. With one empty manager and
// two with items, pausing one of the two gives 1, pausing both gives 2.
int32_t OVDownloadManager::pauseState()
{
    int withItems = 0, paused = 0;
    for (const auto& manager : allManagers()) {
        if (manager->activeItems_.empty()) continue;
        ++withItems;
        if (manager->paused_) ++paused;
    }
    if (paused == 0) return 0;
    return paused == withItems ? 2 : 1;
}

void OVDownloadManager::dump()
{
    for (const auto& manager : allManagers()) {
        fnd::Console::logf("Dumping %s", manager->connection_->connectionId().value_or("(null)").c_str());
        std::string active, states;
        for (const auto& item : manager->activeItems_) active += (active.empty() ? "" : ", ") + item->description();
        for (const auto& state : manager->downloadStates_)
            states += (states.empty() ? "" : ", ") + state->description();
        fnd::Console::logf("Active: (%s), States: (%s)", active.c_str(), states.c_str());
    }
}

// --- delegates, cleanup, server version ---------------------------------------------------------

void OVDownloadManager::registerDelegate(const std::shared_ptr<OVDownloadManagerDelegate>& delegate)
{
    // The list holds weak pointers, so registering does not keep a delegate alive. One registered
    // twice is called twice, and a single unregister removes both entries.
    delegates_.push_back(delegate);
}

void OVDownloadManager::unregisterDelegate(const std::shared_ptr<OVDownloadManagerDelegate>& delegate)
{
    // Entries whose delegate no longer exists are swept out in the same pass.
    std::erase_if(delegates_, [&](const auto& weak) {
        auto d = weak.lock();
        return !d || d == delegate;
    });
}

// To be called after the lists have changed. The bounds and the state file are brought up to date
// before the delegates hear of it, so what they read then matches what was written.
void OVDownloadManager::itemsDidChange(bool checkSizes)
{
    publishFileBounds();
    save();
    auto me = self();
    // The loop walks a copy because a delegate may register or unregister during its call, which
    // would invalidate iterators into delegates_. The local shared pointer keeps the manager alive
    // until the last call returns.
    for (auto weak : std::vector(delegates_))
        if (auto d = weak.lock()) d->ovDownloadManagerItemsDidChange(*me);
    if (checkSizes) checkFileSizes();
}

// Builds the whole map anew and replaces the old one, so an item that left the queue loses its
// entry. Items without an id or a positive known size get none.
void OVDownloadManager::publishFileBounds()
{
    std::map<std::string, int64_t> sizes;
    for (const auto& item : activeItems_)
        if (item->itemId() && item->knownFileSize() > 0) sizes[*item->itemId()] = item->knownFileSize();
    fileBounds_->setKnownSizes(std::move(sizes));
}

// Unlike itemsDidChange this neither saves nor publishes sizes, so frequent progress reports do
// not each rewrite the state file.
void OVDownloadManager::downloadProgressDidChange()
{
    auto me = self();
    for (auto weak : std::vector(delegates_))
        if (auto d = weak.lock()) d->ovDownloadManagerDownloadProgressDidChange(*me);
}

void OVDownloadManager::registerCleanupBlock(std::function<void()> block)
{
    cleanupBlocks_.push_back(std::move(block));
}

void OVDownloadManager::fireCleanupBlocks()
{
    // The blocks are moved out before they run: one that registers another block then does not
    // change the vector being walked, and the new block waits for the next firing.
    auto blocks = std::move(cleanupBlocks_);
    cleanupBlocks_.clear();
    for (auto& block : blocks)
        if (block) block();
}

// While another server is current the last known version stays. It is also stored in the state
// file, so it can be known before the server is reached.
void OVDownloadManager::updateServerVersion()
{
    auto current = OVServer::currentConnection();
    auto info = OVServer::currentServerInfo();
    if (current && info && current->connectionId() == connection_->connectionId()) serverVersion_ = info->version();
}

void OVDownloadManager::stopEverything()
{
    // Set before the tasks are cancelled: resume data that arrives from now on is dropped along
    // with its partial file by keepResumeDataForSlot and by the callback of reattachTasks.
    stopped_ = true;
    fireCleanupBlocks();
    if (retryPass_) retryPass_->cancel();
    retryPass_.reset();
    // The session keeps the manager alive past its connection's removal: its stream to that
    // server ends here rather than with the manager.
    shutDownManagerState();
    for (const auto& state : downloadStates_) {
        if (state->task()) state->task()->cancel();
        deleteTemporaryFileForResumeData(state->resumeData());
    }
    // What the active items brought into the stored-files folder and did not store yet.
    for (const auto& item : activeItems_) fnd::File::remove(incomingPathForItem(*item));
    for (const auto& item : failedItems_) deleteTemporaryFileForResumeData(item->resumeData());
    // The session holds the manager as its delegate until it is invalidated: without this the
    // manager of a removed connection would live, observe and answer events for ever.
    if (urlSession_) urlSession_->invalidateAndCancel();
}

// --- pausing and the cellular setting ---------------------------------------------------------

void OVDownloadManager::setPaused(bool paused)
{
    setPaused(paused, [] {});
}

// Pausing is not finished when this returns. Each task with an item is asked for its resume data,
// and the notification runs when the last answer is in. With two transfers, the first answer still
// finds the other slot with a task and returns, and the second finds none and notifies. With no
// transfer to wait for, the notification runs before this returns. Resuming drops any back-off and
// goes through the queue at once.
void OVDownloadManager::setPaused(bool paused, std::function<void()> notification)
{
    if (paused == paused_) {
        // Resuming what runs already still looks at the queue at once: what waits for the
        // server is asked for now, not at the end of its back-off.
        if (!paused) {
            if (retryPass_) retryPass_->cancel();
            retryPass_.reset();
            retryDelay_ = kFirstRetryDelay;
            updateDownloadTasks();
        }
        if (notification) notification();
        return;
    }
    paused_ = paused;
    if (paused) {
        std::weak_ptr<OVDownloadManager> weak = self();
        bool waiting = false;
        States generic;
        for (const auto& state : downloadStates_) {
            // A transfer whose file is being stored has nothing left to pause.
            if (!state->task() || state->finishing()) continue;
            // Without an item there is nothing to keep resume data for, so the task is simply
            // cancelled. The slot is only noted here and removed after the loop, since erasing now
            // would break the iteration.
            if (!state->itemId()) {
                state->task()->cancel();
                generic.push_back(state);
                continue;
            }
            waiting = true;
            cancelTaskByProducingResumeData(state->task(), [weak, state, notification](std::optional<fnd::Data> data) {
                auto self = weak.lock();
                if (!self) {
                    deleteTemporaryFileForResumeData(data);
                    return;
                }
                // The slot may have left the list while the answer was under way; its data and
                // partial file are then discarded.
                self->keepResumeDataForSlot(state, std::move(data));
                // Task and identifier are cleared together. A saved slot with the old identifier
                // would be taken at the next launch for one whose transfer is still running.
                state->setTask(nullptr);
                state->setTaskId(OVDownloadManagerDownloadState::kNoTaskId);
                self->save();
                for (const auto& s : self->downloadStates_)
                    if (s->task() && !s->finishing()) return;
                if (notification) notification();
            });
        }
        std::erase_if(downloadStates_, [&](const auto& s) {
            return std::find(generic.begin(), generic.end(), s) != generic.end();
        });
        if (!waiting && notification) notification();
    } else {
        if (retryPass_) retryPass_->cancel();
        retryPass_.reset();
        retryDelay_ = kFirstRetryDelay;
        updateDownloadTasks();
        if (notification) notification();
    }
    // Runs before answers that come later, so the callbacks above save again. With an empty active
    // list the save inside sets paused_ back to false: a pause of an empty queue does not last.
    itemsDidChange();
}

// Cellular access is part of the session's configuration, so a change needs a new session. Running
// transfers are paused first, because invalidateAndCancel would end them without giving their
// resume data to the slots. A queue that was already paused stays paused afterwards.
void OVDownloadManager::setCellularDownloadsEnabled(bool enabled)
{
    std::weak_ptr<OVDownloadManager> weak = self();
    auto rebuild = [weak, enabled](bool resume) {
        auto self = weak.lock();
        if (!self) return;
        self->urlSession_->invalidateAndCancel();
        // The new session takes the same identifier as the old one, which gets half a second to
        // wind down so that the two do not overlap.
        self->pending_.push_back(fnd::RunLoop::main().performAfter(0.5, [weak, enabled, resume] {
            auto self = weak.lock();
            if (!self) return;
            self->createSession(enabled);
            // If the queue was empty, save has already lifted the pause. This call then takes the
            // early branch of setPaused, which still goes through the queue.
            if (resume) self->setPaused(false);
        }, kDefaultAndTracking));
    };
    if (paused_)
        rebuild(false);
    else
        setPaused(true, [rebuild] { rebuild(true); });
}

// --- background events ------------------------------------------------------------------------

void OVDownloadManager::registerBackgroundCompletionHandler(std::function<void()> handler)
{
    backgroundCompletionHandler_ = std::move(handler);
    // The new handler waits for its own round of events; an earlier report that all events were
    // delivered does not count for it.
    canCallBackgroundCompletionHandler_ = false;
}

void OVDownloadManager::didFinishEventsForBackgroundSession(net::DownloadSession&)
{
    canCallBackgroundCompletionHandler_ = true;
    checkCompletionHandler();
}

// Replaces a check that is still waiting, so at most one is scheduled and repeated calls push it
// back to one second after the last.
void OVDownloadManager::checkCompletionHandler()
{
    if (completionCheck_) completionCheck_->cancel();
    std::weak_ptr<OVDownloadManager> weak = self();
    completionCheck_ = fnd::RunLoop::main().performAfter(1.0, [weak] {
        if (auto self = weak.lock()) self->doCheckCompletionHandler();
    });
}

// Calling the handler tells the system that the app may be suspended again. It is held back until
// the session has delivered its events and no finished file is still being stored; until then this
// looks again every second. Without a handler the checking stops.
void OVDownloadManager::doCheckCompletionHandler()
{
    if (!backgroundCompletionHandler_) return;
    if (canCallBackgroundCompletionHandler_ && finishingDownloadsInProgress_ == 0) {
        // Taken out of the member before the call, so that it runs once and may register a
        // successor. A moved-from function has no defined content, hence the explicit null.
        auto handler = std::move(backgroundCompletionHandler_);
        backgroundCompletionHandler_ = nullptr;
        handler();
        return;
    }
    checkCompletionHandler();
}

// --- server trust -----------------------------------------------------------------------------

void OVDownloadManager::didReceiveChallenge(net::DownloadSession&, net::DownloadTask&,
                                            std::shared_ptr<net::AuthenticationChallenge> challenge)
{
    // Challenges about anything but the server's certificate go to the platform's default
    // handling. The others are judged against this manager's own connection and not the current
    // one, as a background transfer can go on while the app is connected to another server.
    if (!challenge->protectionSpace().isServerTrust() || !challenge->serverTrust()) {
        challenge->performDefaultHandling();
        return;
    }
    if (OVSecurity::checkServerTrust(*challenge->serverTrust(), *connection_)) {
        challenge->useCredential();
    } else {
        fnd::Console::log("Download refused: the server's certificate does not match the pinned one");
        challenge->rejectProtectionSpace();
    }
}

// --- the state file ---------------------------------------------------------------------------

std::string OVDownloadManager::pathForDataFile() const
{
    return fnd::Paths::documents() + "/" + kOVDownloadStateFilePrefix + "-" +
           fileSafeConnectionId(connection_->connectionId().value_or(""));
}

void OVDownloadManager::load()
{
    activeItems_.clear();
    completedItems_.clear();
    failedItems_.clear();
    downloadStates_.clear();
    auto bytes = fnd::File::read(pathForDataFile());
    // With no file the queue starts empty, and paused_ and serverVersion_ keep the values they
    // had.
    if (!bytes) return;
    auto root = fnd::KeyedArchive::unarchive(*bytes);
    if (!root || !root->isDictionary()) {
        paused_ = false;
        serverVersion_ = 0;
        return;
    }
    auto fill = [&](Items& list, const char* key) {
        for (const auto& d : (*root)[key].asArray())
            if (d.isDictionary()) list.push_back(OVDownloadManagerQueueItem::fromDictionary(d));
    };
    // Active and failed items have to be read before the slots, which are checked against both
    // lists below.
    fill(activeItems_, "activeItems");
    fill(completedItems_, "completedItems");
    fill(failedItems_, "failedItems");
    for (const auto& d : (*root)["downloadStates"].asArray()) {
        if (!d.isDictionary()) continue;
        auto state = OVDownloadManagerDownloadState::fromDictionary(d);
        // A slot waiting with the partial file of an item that had left the queue (the process
        // ended before the pass that drops it) waits for nobody, and the program may end again
        // before its first pass: it is not taken back, and its partial file goes unless a failed
        // item holds it. (A slot with a transfer is settled when the transfer is taken back.)
        if (state->itemId() && !activeItemWithId(*state->itemId()) &&
            state->taskId() == OVDownloadManagerDownloadState::kNoTaskId) {
            const auto partial = state->resumeData() ? OVURLSessionTaskResumeData(*state->resumeData()).localPath()
                                                     : std::nullopt;
            // Paths are compared instead of the data, since two different pieces of resume data
            // can name the same partial file.
            const bool held = partial && std::any_of(failedItems_.begin(), failedItems_.end(), [&](const auto& item) {
                                  return item->resumeData() &&
                                         OVURLSessionTaskResumeData(*item->resumeData()).localPath() == partial;
                              });
            if (!held) deleteTemporaryFileForResumeData(state->resumeData());
            continue;
        }
        downloadStates_.push_back(state);
    }
    paused_ = (*root)["paused"].asBool(false);
    serverVersion_ = (*root)["serverVersion"].asDouble(0);
}

// Writes the lists, slots and flags as one archive. On failure it returns false and the state in
// memory stays as it is.
bool OVDownloadManager::save()
{
    // An empty queue ends the batch: items completed so far drop out of totalProgress, and a pause
    // is lifted so that the next item added does not find the queue stopped.
    if (activeItems_.empty()) {
        currentBatchStartTime_ = now2001();
        paused_ = false;
    }
    auto list = [](const Items& items) {
        fnd::Value a = fnd::Value::array();
        for (const auto& item : items) a.append(item->toDictionary());
        return a;
    };
    fnd::Value root = fnd::Value::dictionary();
    root["activeItems"] = list(activeItems_);
    root["completedItems"] = list(completedItems_);
    root["failedItems"] = list(failedItems_);
    fnd::Value states = fnd::Value::array();
    for (const auto& state : downloadStates_) states.append(state->toDictionary());
    root["downloadStates"] = states;
    root["paused"] = paused_;
    root["serverVersion"] = serverVersion_;
    std::string error;
    // A torn write would lose the whole download queue: the old file stays until the new one is
    // complete, and only this user can read it (it holds resume data with the server's address).
    if (!fnd::File::writeAtomically(pathForDataFile(), fnd::KeyedArchive::archive(root), 0600, &error)) {
        fnd::Console::logf("Download state could not be saved: %s", error.c_str());
        return false;
    }
    return true;
}

// Passes the resume data through the repair before the block sees it. The block receives an empty
// optional when the task yields none, and must cope with that.
void OVDownloadManager::cancelTaskByProducingResumeData(const std::shared_ptr<net::DownloadTask>& task,
                                                        std::function<void(std::optional<fnd::Data>)> block)
{
    task->cancelByProducingResumeData([block](std::optional<fnd::Data> data) {
        if (data) data = repairedResumeData(*data);
        if (block) block(data);
    });
}

// Corrects data that claims 0 bytes received although its partial file has content. With a file of
// 4096 bytes, a count of 0 becomes 4096, while a count of 1000 is left alone. If there is no file,
// or the data cannot be rebuilt, the original is returned.
fnd::Data OVDownloadManager::repairedResumeData(const fnd::Data& resumeData)
{
    // Partial files lie only in the temporary folder here, so there is no second place to bring
    // one back from.
    OVURLSessionTaskResumeData resume(resumeData);
    auto local = resume.localPath();
    if (!local || resume.bytesReceived() != 0) return resumeData;
    auto size = fnd::File::size(*local);
    if (!size || *size == 0) return resumeData;
    resume.setBytesReceived(*size);
    return resume.createData().value_or(resumeData);
}

// The path of the temporary folder can differ between launches, so a saved path may be stale
// though the file still exists. Returns true when the slot stays in the list, and false when its
// partial file was not found and the slot was removed. A caller must not be iterating over
// downloadStates_.
bool OVDownloadManager::relocatePartialFile(const std::shared_ptr<OVDownloadManagerDownloadState>& state)
{
    if (!state->resumeData()) return true;
    OVURLSessionTaskResumeData resume(*state->resumeData());
    auto local = resume.localPath();
    if (!local || fnd::File::exists(*local)) return true;
    // Just the last component is kept: "/old/tmp/part" gives "part". Without a slash, find_last_of
    // returns npos, which plus 1 wraps to 0, so the whole string is the name.
    const std::string name = local->substr(local->find_last_of('/') + 1);
    // Joined without a separator, unlike documents() in pathForDataFile, so tmp() has to end with
    // a slash.
    const std::string moved = fnd::Paths::tmp() + name;
    if (!name.empty() && name != "." && name != ".." && fnd::File::exists(moved) && !fnd::File::isDirectory(moved)) {
        resume.setLocalPath(moved);
        if (auto data = resume.createData()) state->setResumeData(std::move(data));
        return true;
    }
    std::erase(downloadStates_, state);
    return false;
}

// Gathers the paths still needed, from the sessions themselves, the slots and the failed items,
// then deletes the other partial files in the temporary folder. The list must contain every
// manager with saved downloads: the files of one left out would count as unused.
void OVDownloadManager::removeUnusedPartialFiles(const std::vector<std::shared_ptr<OVDownloadManager>>& managers)
{
    auto inUse = net::DownloadSession::partialFilesInUse();
    auto hold = [&](const std::optional<fnd::Data>& resumeData) {
        if (!resumeData) return;
        if (auto local = OVURLSessionTaskResumeData(*resumeData).localPath()) inUse.insert(*local);
    };
    for (const auto& manager : managers) {
        for (const auto& state : manager->downloadStates_) hold(state->resumeData());
        for (const auto& item : manager->failedItems_) hold(item->resumeData());
    }
    const std::string tmp = fnd::Paths::tmp();
    for (const auto& name : fnd::File::list(tmp))
        if (net::DownloadSession::isPartialFileName(name) && !inUse.count(tmp + name)) fnd::File::remove(tmp + name);
}

// Returns whether the slot is still in the queue. If it is not, or everything was stopped, the new
// data is dropped with its file. When no new data came, the slot keeps what it had.
bool OVDownloadManager::keepResumeDataForSlot(const std::shared_ptr<OVDownloadManagerDownloadState>& state,
                                              std::optional<fnd::Data> resumeData)
{
    if (stopped_ || std::find(downloadStates_.begin(), downloadStates_.end(), state) == downloadStates_.end()) {
        deleteTemporaryFileForResumeData(resumeData);
        return false;
    }
    if (!resumeData) return true;
    const auto old = state->resumeData();
    state->setResumeData(std::move(resumeData));
    // The old partial file goes only if the new data names another one. A resumed transfer may
    // continue in the same file, and deleting that would destroy what was just kept.
    const auto oldPath = old ? OVURLSessionTaskResumeData(*old).localPath() : std::nullopt;
    if (oldPath && oldPath != OVURLSessionTaskResumeData(*state->resumeData()).localPath())
        deleteTemporaryFileForResumeData(old);
    return true;
}

void OVDownloadManager::deleteTemporaryFileForResumeData(const std::optional<fnd::Data>& resumeData)
{
    if (!resumeData) return;
    OVURLSessionTaskResumeData resume(*resumeData);
    auto local = resume.localPath();
    if (!local) return;
    // Resume data comes back from the state file: only a file directly in the temporary folder
    // is ever removed.
    const std::string tmp = fnd::Paths::tmp();
    // With a temporary folder "/t/", the path "/t/a" passes, while "/other/a", "/t/" itself,
    // "/t/x/a" and "/t/.." are left alone by this test and the one on the name.
    if (local->size() <= tmp.size() || local->compare(0, tmp.size(), tmp) != 0) return;
    const std::string name = local->substr(tmp.size());
    if (name.find('/') != std::string::npos || name == "." || name == "..") return;
    fnd::File::remove(*local);
}
