// The queue operations of a download manager, the scheduling pass, the transfers it opens, the
// binding of transfers to items, progress and the download speed.

#include "Source/downloads/OVDownloadManager.h"

#include "Source/connection/OVBenchmark.h"

#include "Platform/Foundation/Console.h"
#include "Source/connection/OVAppInfo.h"
#include "Source/connection/OVCall.h"
#include "Source/downloads/OVURLSessionTaskResumeData.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <utility>

namespace {

constexpr double kSpeedWindow = 20.0;
// The shortest span a speed is measured over. Samples must span it to give a speed, and once no
// byte has come for as long, the samples describe a transfer that has stopped: their speed is no
// longer the transfer's.
constexpr double kSpeedMinimumSpan = 2.0;
constexpr double kPlainHttpServerVersion = 200.9092;

double nowSeconds()
{
    return fnd::Date::now().timeIntervalSinceReferenceDate();
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string unescape(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            int hi = hexValue(text[i + 1]), lo = hexValue(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(char(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

bool equalsIgnoringCase(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

// --- the queue --------------------------------------------------------------------------------

bool OVDownloadManager::downloadItemWithId(const std::string& itemId, const std::string& fileName, int64_t knownFileSize)
{
    updateServerVersion();
    if (activeItemForItemId(itemId)) return false;
    auto failed = std::find_if(failedItems_.begin(), failedItems_.end(), [&](const auto& item) {
        return item->itemId() == itemId && item->fileName() == fileName;
    });
    if (failed != failedItems_.end()) {
        auto item = *failed;
        failedItems_.erase(failed);
        activeItems_.push_back(item);
        auto state = std::make_shared<OVDownloadManagerDownloadState>();
        state->setItemId(itemId);
        state->setResumeData(item->resumeData());
        downloadStates_.push_back(state);
        item->setResumeData(std::nullopt);
        item->setError(nullptr);
        item->setBytesWritten(0);
        item->resetTotalBytes();
    } else {
        auto item = std::make_shared<OVDownloadManagerQueueItem>();
        item->setItemId(itemId);
        item->setFileName(fileName);
        activeItems_.push_back(item);
    }
    // The bound is in place before the transfer can open: a body beyond it is cut off at once.
    if (knownFileSize > 0) activeItems_.back()->setKnownFileSize(knownFileSize);
    publishFileBounds();
    updateDownloadTasks();
    itemsDidChange();
    return true;
}

bool OVDownloadManager::containsItemWithId(const std::string& itemId) const
{
    return activeItemForItemId(itemId) != nullptr;
}

void OVDownloadManager::removeAllCompletedItems()
{
    completedItems_.clear();
    save();
}

void OVDownloadManager::removeAllFailedItems()
{
    for (const auto& item : failedItems_) deleteTemporaryFileForResumeData(item->resumeData());
    failedItems_.clear();
    save();
}

std::shared_ptr<OVDownloadManagerQueueItem> OVDownloadManager::activeItemForItemId(const std::string& itemId) const
{
    for (const auto& item : activeItems_)
        if (item->itemId() == itemId) return item;
    return nullptr;
}

std::shared_ptr<OVDownloadManagerQueueItem> OVDownloadManager::failedItemForItemId(const std::string& itemId) const
{
    for (const auto& item : failedItems_)
        if (item->itemId() == itemId) return item;
    return nullptr;
}

std::shared_ptr<OVDownloadManagerDownloadState> OVDownloadManager::downloadStateForItem(
    const std::shared_ptr<OVDownloadManagerQueueItem>& item) const
{
    if (!item || !item->itemId()) return nullptr;
    for (const auto& state : downloadStates_)
        if (state->itemId() == item->itemId()) return state;
    return nullptr;
}

std::shared_ptr<OVDownloadManagerQueueItem> OVDownloadManager::queueItemForState(
    const std::shared_ptr<OVDownloadManagerDownloadState>& state) const
{
    if (!state || !state->itemId()) return nullptr;
    return activeItemForItemId(*state->itemId());
}

std::shared_ptr<OVDownloadManagerDownloadState> OVDownloadManager::downloadStateForTask(
    const std::shared_ptr<net::DownloadTask>& task)
{
    if (!task) return nullptr;
    for (const auto& state : downloadStates_) {
        if (state->taskId() == task->taskIdentifier() && !state->task()) state->setTask(task);
        if (state->task() != task) continue;
        if (auto response = task->response()) {
            const auto& headers = response->allHeaderFields();
            for (const auto& [name, value] : headers) {
                if (!equalsIgnoringCase(name, "X-DTR-ItemId")) continue;
                if (state->itemId() != value) {
                    state->setItemId(value);
                    retryDelay_ = kFirstRetryDelay;
                    itemsDidChange();
                }
                break;
            }
        }
        return state;
    }
    return nullptr;
}

// --- scheduling -------------------------------------------------------------------------------

void OVDownloadManager::updateDownloadTasks()
{
    if (paused_) return;
    std::vector<std::string> ids;
    for (const auto& item : activeItems_)
        if (item->itemId() && std::find(ids.begin(), ids.end(), *item->itemId()) == ids.end())
            ids.push_back(*item->itemId());

    for (const auto& state : States(downloadStates_)) {
        // A transfer that has ended is no transfer, whatever became of its last report; but one
        // whose file is being stored still holds its item, which the server must not send again.
        if (state->task() && state->task()->state() == net::DownloadTask::State::Completed && !state->finishing()) {
            state->setTask(nullptr);
            state->setTaskId(OVDownloadManagerDownloadState::kNoTaskId);
        }
        if (!state->task() && !state->resumeData()) {
            std::erase(downloadStates_, state);
        } else if (state->itemId() && !activeItemForItemId(*state->itemId())) {
            if (state->task()) state->task()->cancel();
            // Its partial file serves nobody any more.
            deleteTemporaryFileForResumeData(state->resumeData());
            std::erase(downloadStates_, state);
        } else if (state->resumeData() && !state->task()) {
            relocatePartialFile(state);
        }
    }
    // One queue call at a time: calls sent together may reach the server in either order, and
    // an older queue arriving last would stay the server's, which then sends items again or
    // holds transfers for items it no longer lists. A pass asked for meanwhile sends the queue
    // of then once the call is answered, before any transfer is opened.
    if (queueCallInFlight_) {
        passWaiting_ = true;
        return;
    }
    for (const auto& state : downloadStates_) {
        if (!state->itemId()) continue;
        if (state->taskId() != OVDownloadManagerDownloadState::kNoTaskId || state->resumeData())
            std::erase(ids, *state->itemId());
    }

    fnd::Value queued = fnd::Value::array();
    for (const auto& id : ids) queued.append(fnd::Value(id));
    fnd::Value arguments = fnd::Value::dictionary();
    arguments["queuedItemIds"] = queued;
    std::weak_ptr<OVDownloadManager> weak = self();
    queueCallInFlight_ = true;
    auto handle = OVCall::executeJSONCall(
        connection_, "updateDownloadQueue", arguments, OVCall::clientInfoForConnection(connection_),
        [weak](const std::shared_ptr<OVCallResponse>& response) {
            auto me = weak.lock();
            if (!me) return;
            me->queueCallInFlight_ = false;
            me->serverLost_ = false;
            if (std::exchange(me->passWaiting_, false)) {
                me->updateDownloadTasks();
                return;
            }
            if (response && response->serverAddress()) me->createDownloadStatesWithServerAddress(response->serverAddress());
        },
        // Silent, as every call of the downloads; but the queue is looked at again a little later
        // rather than only when something else happens.
        [weak](const fnd::ErrorPtr&, bool*) {
            auto me = weak.lock();
            if (!me) return;
            me->queueCallInFlight_ = false;
            me->passWaiting_ = false;
            me->scheduleRetryPass();
        },
        [weak](bool) {
            auto me = weak.lock();
            if (!me) return;
            me->queueCallInFlight_ = false;
            if (std::exchange(me->passWaiting_, false)) me->scheduleRetryPass();
        },
        kOVCallFlagSilent | kOVCallFlagNoResolveVeil | kOVCallFlagBackground);
    if (!handle) queueCallInFlight_ = false;
    if (handle) registerCleanupBlock([handle] { handle->cancel(); });
}

void OVDownloadManager::createDownloadStatesWithServerAddress(const std::shared_ptr<OVServerAddress>& address)
{
    if (!address || !urlSession_) return;
    std::string url = downloadURLForAddress(*address);
    std::weak_ptr<OVDownloadManager> weak = self();
    for (const auto& state : States(downloadStates_)) {
        if (!state->resumeData() || state->task()) continue;
        OVURLSessionTaskResumeData resume(*state->resumeData());
        if (auto recorded = resume.URL()) {
            auto credentials = credentialsFromURL(*recorded);
            OVPasswordManager::instance()->setFallbackCredentials(credentials, connection_->connectionId());
        }
        url = downloadURLForAddress(*address);
        resume.setURL(url);
        if (auto data = resume.createData()) state->setResumeData(std::move(data));
        auto task = urlSession_->downloadTaskWithResumeData(*state->resumeData());
        if (!task) continue;
        state->setTask(task);
        state->setTaskId(task->taskIdentifier());
        task->resume();

        // A resumed transfer takes the place of a generic one, so that no more run than before;
        // never of one resumed itself (an unnamed slot with resume data, this one among them),
        // whose bytes would be thrown away.
        auto generic = std::find_if(downloadStates_.begin(), downloadStates_.end(),
                                    [](const auto& s) { return s->task() && !s->itemId() && !s->resumeData(); });
        if (generic == downloadStates_.end()) continue;
        auto slot = *generic;
        std::weak_ptr<net::DownloadTask> cancelled = slot->task();
        cancelTaskByProducingResumeData(slot->task(), [weak, slot, cancelled](std::optional<fnd::Data> data) {
            fnd::RunLoop::main().perform([weak, slot, cancelled, data] {
                auto me = weak.lock();
                if (!me) {
                    deleteTemporaryFileForResumeData(data);
                    return;
                }
                // A slot the server named an item for waits with its bytes, unless it left the
                // list meanwhile (its item stored from another copy, or given up).
                if (slot->itemId() && me->keepResumeDataForSlot(slot, data)) {
                    // Unless a pass gave the slot a transfer of its own meanwhile.
                    if (slot->task() == cancelled.lock()) {
                        slot->setTask(nullptr);
                        slot->setTaskId(OVDownloadManagerDownloadState::kNoTaskId);
                    }
                } else {
                    deleteTemporaryFileForResumeData(data);
                    std::erase(me->downloadStates_, slot);
                }
                me->itemsDidChange();
                me->updateDownloadTasks();
            });
        });
    }
    while (downloadStates_.size() < activeItems_.size()) {
        auto task = urlSession_->downloadTask(url);
        if (!task) break;
        auto state = std::make_shared<OVDownloadManagerDownloadState>();
        state->setTask(task);
        state->setTaskId(task->taskIdentifier());
        downloadStates_.push_back(state);
        task->resume();
    }
    itemsDidChange();
}

void OVDownloadManager::dropUnboundSlot(const std::shared_ptr<OVDownloadManagerDownloadState>& state)
{
    if (state->task()) state->task()->cancel();
    // A resumed slot's partial file stays beside the answer that refused it; nobody continues
    // from it now.
    deleteTemporaryFileForResumeData(state->resumeData());
    std::erase(downloadStates_, state);
    itemsDidChange(false);
    // Items left without a slot are asked for again.
    if (downloadStates_.size() < activeItems_.size()) scheduleRetryPass();
}

void OVDownloadManager::scheduleRetryPass()
{
    // A server that keeps refusing is asked again at a falling rate, and the queue never waits
    // for an unrelated event to be looked at again.
    serverLost_ = true;
    watchForServerReturn();
    if (retryPass_) return;
    const double delay = retryDelay_;
    retryDelay_ = std::min(retryDelay_ * 2, kLongestRetryDelay);
    std::weak_ptr<OVDownloadManager> weak = self();
    retryPass_ = fnd::RunLoop::main().performAfter(delay, [weak] {
        auto me = weak.lock();
        if (!me) return;
        me->retryPass_.reset();
        me->updateDownloadTasks();
        // The queue shows what became of the wait.
        me->itemsDidChange(false);
    });
    itemsDidChange(false);
}

// --- waiting for the server -----------------------------------------------------------------

bool OVDownloadManager::hasWaitingItems() const
{
    if (paused_ || activeItems_.empty()) return false;
    for (const auto& item : activeItems_) {
        auto state = downloadStateForItem(item);
        if (!state || !state->task()) return true;
    }
    return false;
}

void OVDownloadManager::watchForServerReturn()
{
    if (reachabilityWatcher_) return;
    // The application's stream of the server's state comes up when the server answers again: for
    // this connection, what waits is continued then.
    class ReachabilityWatcher : public OVManagerStateDelegate {
    public:
        explicit ReachabilityWatcher(std::weak_ptr<OVDownloadManager> manager) : manager_(std::move(manager)) {}
        void ovManagerStateDidConnect(OVManagerState& state) override
        {
            auto manager = manager_.lock();
            auto record = state.configuration() ? state.configuration()->connection() : nullptr;
            if (manager && record && record->connectionId() == manager->connection()->connectionId())
                manager->serverBecameReachable();
        }

    private:
        std::weak_ptr<OVDownloadManager> manager_;
    };
    reachabilityWatcher_ = std::make_shared<ReachabilityWatcher>(self());
    OVManagerState::instance()->addDelegate(reachabilityWatcher_);
}

void OVDownloadManager::serverBecameReachable()
{
    retryDelay_ = kFirstRetryDelay;
    if (!hasWaitingItems()) return;
    if (retryPass_) retryPass_->cancel();
    retryPass_.reset();
    updateDownloadTasks();
    itemsDidChange(false);
}

void OVDownloadManager::ovManagerStateDidConnect(OVManagerState& state)
{
    // The stream that follows the sizes comes up on its own at every start; only after the server
    // was lost does its coming up say that the server is back.
    if (&state == managerState_.get() && serverLost_) serverBecameReachable();
}

// --- URLs -------------------------------------------------------------------------------------

std::string OVDownloadManager::escapeQueryValue(const std::string& text)
{
    return ovEscapeQueryValue(text);
}

std::string OVDownloadManager::downloadURLForAddress(const OVServerAddress& address) const
{
    auto credentials = OVPasswordManager::instance()->credentialsForConnectionId(connection_->connectionId(),
                                                                                 connection_->multiUserMode());
    const std::string userName = credentials ? credentials->userName().value_or("") : "";
    const std::string password = credentials ? credentials->password() : "";
    const bool plain = address.isLocal() && serverVersion_ >= kPlainHttpServerVersion;
    auto info = OVAppInfo::instance();
    char version[64];
    std::snprintf(version, sizeof version, "%f", info->currentVersion());
    return address.urlWithProtocol(plain ? "http" : "https",
                                   "/itemDownload?userName=" + escapeQueryValue(userName) +
                                       "&password=" + escapeQueryValue(password) + "&clientId=" + info->clientId() +
                                       "&clientVersion=" + version);
}

std::string OVDownloadManager::downloadURLForAddress(const OVServerAddress& address, const std::string& mappedId)
{
    return address.urlWithProtocol("http", "/itemDirectStream?mappedId=" + escapeQueryValue(mappedId));
}

std::shared_ptr<OVPasswordManagerCredentials> OVDownloadManager::credentialsFromURL(const std::string& url)
{
    auto credentials = std::make_shared<OVPasswordManagerCredentials>();
    auto question = url.find('?');
    if (question == std::string::npos) return credentials;
    std::string query = url.substr(question + 1);
    if (auto hash = query.find('#'); hash != std::string::npos) query.resize(hash);
    size_t start = 0;
    while (start <= query.size()) {
        size_t end = query.find('&', start);
        if (end == std::string::npos) end = query.size();
        const std::string part = query.substr(start, end - start);
        start = end + 1;
        auto equals = part.find('=');
        if (equals == std::string::npos) continue;
        const std::string name = unescape(part.substr(0, equals));
        const std::string value = unescape(part.substr(equals + 1));
        if (value.empty()) continue;
        if (name == "userName") credentials->setUserName(value);
        if (name == "password") credentials->setPassword(value);
    }
    return credentials;
}

// --- progress and speed -----------------------------------------------------------------------

void OVDownloadManager::didWriteData(net::DownloadSession&, net::DownloadTask& task, int64_t bytesWritten,
                                     int64_t totalBytesWritten, int64_t totalBytesExpected)
{
    const double now = nowSeconds();
    bytesWrittenEvents_.push_back({now, uint64_t(std::max<int64_t>(bytesWritten, 0))});
    std::erase_if(bytesWrittenEvents_, [&](const auto& e) { return e.time < now - kSpeedWindow; });
    std::weak_ptr<OVDownloadManager> weak = self();
    auto shared = task.shared_from_this();
    fnd::RunLoop::main().perform([weak, shared, totalBytesWritten, totalBytesExpected] {
        if (auto me = weak.lock()) me->updateProgressForTask(shared, uint64_t(totalBytesWritten), uint64_t(totalBytesExpected));
    });
}

void OVDownloadManager::didResumeAtOffset(net::DownloadSession&, net::DownloadTask& task, int64_t fileOffset,
                                          int64_t expectedTotalBytes)
{
    std::weak_ptr<OVDownloadManager> weak = self();
    auto shared = task.shared_from_this();
    fnd::RunLoop::main().perform([weak, shared, fileOffset, expectedTotalBytes] {
        if (auto me = weak.lock()) me->updateProgressForTask(shared, uint64_t(fileOffset), uint64_t(expectedTotalBytes));
    });
}

void OVDownloadManager::updateProgressForTask(const std::shared_ptr<net::DownloadTask>& task,
                                              uint64_t totalBytesWritten, uint64_t totalBytesExpectedToWrite)
{
    // Reports reach the manager after the transfer's end was delivered: an ended transfer was
    // dealt with there (its final bytes recorded, its file stored or its slot given up), and a
    // report still on its way neither changes its item nor drops the slot storing it.
    if (task->state() == net::DownloadTask::State::Completed) return;
    auto state = downloadStateForTask(task);
    if (!state || !state->itemId()) {
        // The server named no item for this transfer (a refusal before it chose one, or an answer
        // without "X-DTR-ItemId"): it serves nobody, and its slot goes so that a later pass opens
        // another.
        task->cancel();
        if (state) dropUnboundSlot(state);
        return;
    }
    // The body of an error answer is no progress of the item it names; the transfer's end fails
    // the item.
    if (auto response = task->response(); response && (response->statusCode() < 200 || response->statusCode() >= 300))
        return;
    uint64_t expected = totalBytesExpectedToWrite == ~uint64_t(0) ? kSizeNotReported : totalBytesExpectedToWrite;
    for (const auto& other : downloadStates_) {
        if (other == state || other->itemId() != state->itemId() || other->task() == task) continue;
        // Another transfer, or resume data, already serves this file.
        task->cancel();
        std::erase(downloadStates_, state);
        updateDownloadTasks();
        return;
    }
    auto item = queueItemForState(state);
    if (!item) {
        // The server sent a file nobody waits for any longer (its queue was older than ours): the
        // transfer serves nobody, and a later pass opens one that does.
        task->cancel();
        std::erase(downloadStates_, state);
        itemsDidChange(false);
        scheduleRetryPass();
        return;
    }
    // A size the server's own answers gave (its listing, or its size answer) is the file's: a
    // transfer that claims another size, or none, is held to it by the transfer service, and its
    // progress is counted against it.
    if (item->knownFileSize() > 0) expected = uint64_t(item->knownFileSize());
    const int64_t written = int64_t(std::min<uint64_t>(totalBytesWritten, INT64_MAX));
    if (written != item->bytesWritten()) {
        item->setBytesWritten(written);
        if (expected != kSizeNotReported) item->setBytesExpectedActual(int64_t(expected));
    } else {
        if (expected == kSizeNotReported || int64_t(expected) == item->bytesExpectedActual()) return;
        item->setBytesWritten(written);
        item->setBytesExpectedActual(int64_t(expected));
    }
    downloadProgressDidChange();
}

uint64_t OVDownloadManager::downloadSpeed()
{
    if (paused_) return 0;
    const double now = nowSeconds();
    std::erase_if(bytesWrittenEvents_, [&](const auto& e) { return e.time < now - kSpeedWindow; });
    if (bytesWrittenEvents_.size() < 2) return kNoDownloadSpeed;
    if (now - bytesWrittenEvents_.back().time > kSpeedMinimumSpan) return kNoDownloadSpeed;
    const double span = bytesWrittenEvents_.back().time - bytesWrittenEvents_.front().time;
    if (span < kSpeedMinimumSpan) return kNoDownloadSpeed;
    uint64_t sum = 0;
    for (const auto& e : bytesWrittenEvents_) sum += e.bytesWritten;
    return uint64_t(double(sum) / span);
}
