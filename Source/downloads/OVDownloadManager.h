#pragma once
// One download manager per saved server connection: its background transfer session, the
// connection's download lists (active, completed, failed), the transfer slots, and the state
// file that carries them across launches. Main thread only.
//
// The transfers, their completion and the sizes during conversion are in source files of their
// own (OVDownloadManagerTransfers, OVDownloadManagerCompletion, OVDownloadManagerFileSizes).

#include "Platform/Foundation/Error.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/Object.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Network/DownloadSession.h"
#include "Source/connection/OVConnectionConfiguration.h"
#include "Source/connection/OVManagerState.h"
#include "Source/connection/OVPasswordManager.h"
#include "Source/connection/OVServerAddress.h"
#include "Source/core/OVLaunchServices.h"
#include "Source/downloads/OVDownloadManagerDownloadState.h"
#include "Source/downloads/OVDownloadManagerFileBounds.h"
#include "Source/downloads/OVDownloadManagerQueueItem.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class OVDownloadManager;
class OVConversionState;
class Orvane_OVItem;

// User-defaults key shared by all managers.
constexpr const char* kOVAllowCellularDownloadsKey = "allowCellularDownloads";
constexpr const char* kOVDownloadStateFilePrefix = "DownloadManagerState2";
constexpr const char* kOVStoredFilesFolderName = "StoredFiles";
// Messages of failed downloads.
constexpr const char* kOVDownloadFileNotFoundMessage = "File Not Found";
constexpr const char* kOVDownloadCancelledMessage = "Download Cancelled by User";
constexpr const char* kOVDownloadNoMetadataMessage = "Couldn't retrieve metadata.";
constexpr const char* kOVDownloadMetadataErrorFormat = "Couldn't retrieve metadata: %s";
constexpr const char* kOVDownloadRepairFailedMessage = "Couldn't repair downloaded file.";
constexpr const char* kOVDownloadStoreFailedMessage = "Couldn't store downloaded file.";
// Messages of downloads whose file the server's answers do not account for, and of a full disk;
// each completed with the item's file name.
constexpr const char* kOVDownloadIncompleteFormat = "The server sent only part of %s.";
constexpr const char* kOVDownloadTooLongFormat = "The server sent more data than %s holds.";
constexpr const char* kOVDownloadNoSpaceFormat = "There is not enough free space to download %s.";

class OVDownloadManagerDelegate {
public:
    virtual ~OVDownloadManagerDelegate() = default;
    // After any list or the download states changed (and were saved).
    virtual void ovDownloadManagerItemsDidChange(OVDownloadManager& manager) = 0;
    // When bytes written or expected sizes changed.
    virtual void ovDownloadManagerDownloadProgressDidChange(OVDownloadManager& manager) = 0;
};

class OVDownloadManager : public fnd::Object,
                          public net::DownloadSessionDelegate,
                          public OVBackgroundSessionHandling,
                          public OVManagerStateDelegate {
public:
    using Items = std::vector<std::shared_ptr<OVDownloadManagerQueueItem>>;
    using States = std::vector<std::shared_ptr<OVDownloadManagerDownloadState>>;

    // Makes the manager for a connection: its session, the state file, the running tasks
    // re-attached, the first scheduling pass 4 s later.
    static std::shared_ptr<OVDownloadManager> make(std::shared_ptr<OVConnectionConfiguration> connection);
    ~OVDownloadManager() override;
    const char* className() const override { return "OVDownloadManager"; }

    // --- class methods -----------------------------------------------------------------------
    static std::shared_ptr<OVDownloadManager> managerForConnection(const std::shared_ptr<OVConnectionConfiguration>& c);
    static std::shared_ptr<OVDownloadManager> managerForSessionId(const std::string& sessionId);
    static std::vector<std::shared_ptr<OVDownloadManager>> allManagers();
    // A connection id as it may stand in a file name or a session identifier: ids from the
    // network with "/", a leading "." or control characters are encoded (fnd::File::safeName);
    // ordinary ids are unchanged.
    static std::string fileSafeConnectionId(const std::string& connectionId);
    // "downloadSession-" + the connection id (file-safe).
    static std::string sessionIdForConnection(const OVConnectionConfiguration& connection);
    static bool allowCellularDownloads();
    static void setAllowCellularDownloads(bool allow);
    static double totalProgress();
    static int32_t totalActiveDownloads();
    static int32_t totalQueuedDownloads();
    // 0 none paused, 1 some, 2 all (over managers with active items).
    static int32_t pauseState();
    // Diagnostics: each manager's connection id, active items and download states on the console.
    static void dump();

    // --- the manager -------------------------------------------------------------------------
    std::string sessionId() const;
    const std::shared_ptr<OVConnectionConfiguration>& connection() const { return connection_; }
    const std::shared_ptr<net::DownloadSession>& urlSession() const { return urlSession_; }
    Items& activeItems() { return activeItems_; }
    Items& completedItems() { return completedItems_; }
    Items& failedItems() { return failedItems_; }
    States& downloadStates() { return downloadStates_; }
    double currentBatchStartTime() const { return currentBatchStartTime_; }
    double serverVersion() const { return serverVersion_; }
    void setServerVersion(double v) { serverVersion_ = v; }

    bool paused() const { return paused_; }
    void setPaused(bool paused);
    void setPaused(bool paused, std::function<void()> notification);

    void registerDelegate(const std::shared_ptr<OVDownloadManagerDelegate>& delegate);
    void unregisterDelegate(const std::shared_ptr<OVDownloadManagerDelegate>& delegate);
    void itemsDidChange() { itemsDidChange(true); }
    void itemsDidChange(bool checkSizes);
    void downloadProgressDidChange();

    void registerCleanupBlock(std::function<void()> block);
    void fireCleanupBlocks();
    void updateServerVersion();
    void stopEverything();

    void registerBackgroundCompletionHandler(std::function<void()> handler) override;
    void checkCompletionHandler();
    void doCheckCompletionHandler();
    int32_t finishingDownloadsInProgress() const { return finishingDownloadsInProgress_; }
    void setFinishingDownloadsInProgress(int32_t n) { finishingDownloadsInProgress_ = n; }

    void createSession(bool cellularDownloadsEnabled);
    void setCellularDownloadsEnabled(bool enabled);

    // --- the state file ----------------------------------------------------------------------
    // Documents/DownloadManagerState2-<file-safe connection id>.
    std::string pathForDataFile() const;
    void load();
    // Written atomically with mode 0600; false (logged, the old file kept) when it could not be.
    bool save();
    void cancelTaskByProducingResumeData(const std::shared_ptr<net::DownloadTask>& task,
                                         std::function<void(std::optional<fnd::Data>)> block);
    // Resume data whose bytes received read exactly 0 while its partial file holds bytes gets the
    // file's size (the cancelling path applies this); anything else comes back as it was.
    static fnd::Data repairedResumeData(const fnd::Data& resumeData);
    // For a state with resume data whose partial file is gone from where it names: a file of that
    // name in the temporary folder (where a new home or container may have moved it) is named
    // instead; without one the state leaves the list. A name that could leave the folder ("",
    // ".", "..") counts as none. Returns whether the state stays.
    bool relocatePartialFile(const std::shared_ptr<OVDownloadManagerDownloadState>& state);
    // Removes the partial files in the temporary folder that neither a transfer nor the resume
    // data of these managers' slots and failed items names.
    static void removeUnusedPartialFiles(const std::vector<std::shared_ptr<OVDownloadManager>>& managers);
    // Removes the partial file the resume data names, but only one in the temporary folder.
    static void deleteTemporaryFileForResumeData(const std::optional<fnd::Data>& resumeData);
    // Resume data for `state` that arrives some time after its transfer was let go (a
    // cancellation's answer, a lost transfer's news): the slot takes it while it is still one of
    // this manager's and the manager has not been stopped; otherwise nobody would ever continue
    // from its partial file, which goes at once. An answer without resume data leaves what the
    // slot holds (its transfer's own news may have brought some meanwhile); resume data naming
    // another file takes the place of the old, whose file goes. Returns whether the slot is kept.
    bool keepResumeDataForSlot(const std::shared_ptr<OVDownloadManagerDownloadState>& state,
                               std::optional<fnd::Data> resumeData);

    // --- the queue and its transfers ---------------------------------------------------------
    // True when queued, or when a failed item of that id and name went back to the queue with
    // its resume data; false when the id is already active. A `knownFileSize` above 0 (the size
    // the server's listing gives) bounds the transfer's file from its first byte.
    bool downloadItemWithId(const std::string& itemId, const std::string& fileName, int64_t knownFileSize = 0);
    // The size the server's listing gives for an item ("Size"); 0 when it gives none.
    static int64_t listedFileSize(const Orvane_OVItem& item);
    bool containsItemWithId(const std::string& itemId) const;
    void removeAllCompletedItems();
    // Their partial files go too.
    void removeAllFailedItems();
    std::shared_ptr<OVDownloadManagerQueueItem> activeItemForItemId(const std::string& itemId) const;
    std::shared_ptr<OVDownloadManagerQueueItem> failedItemForItemId(const std::string& itemId) const;
    std::shared_ptr<OVDownloadManagerDownloadState> downloadStateForItem(const std::shared_ptr<OVDownloadManagerQueueItem>& item) const;
    std::shared_ptr<OVDownloadManagerQueueItem> queueItemForState(const std::shared_ptr<OVDownloadManagerDownloadState>& state) const;
    // The slot of a task: one waiting for that task id takes the task; the item id the server
    // names in "X-DTR-ItemId" binds the slot to its item.
    std::shared_ptr<OVDownloadManagerDownloadState> downloadStateForTask(const std::shared_ptr<net::DownloadTask>& task);

    // The scheduling pass: prunes the slots, tells the server which items nobody downloads
    // ("updateDownloadQueue") and opens the transfers once it answered.
    virtual void updateDownloadTasks();

    // --- sizes of files the server is still converting -----------------------------------------
    // Asks the server ("getFileSizes") for the sizes of the active items that lack an actual
    // size; without such items the manager's own stream goes down.
    virtual void checkFileSizes();
    // Opens the manager's own manager-state stream (user name "File Download", empty user id)
    // while an active item lacks an actual size, and closes it otherwise.
    void checkManagerState();
    void shutDownManagerState();
    const std::shared_ptr<OVManagerState>& managerState() const { return managerState_; }
    // A "getFileSizes" result applied to the active items: true when any size changed.
    // estimatesSince: the estimates the conversion's progress has given since the call was sent;
    // an answer asked for before them says less than they do and leaves estimates alone.
    bool applyFileSizes(const fnd::Value& result, uint64_t estimatesSince = 0);
    // Follows the conversion of the "ConversionState.state" (or the older "ConversionState") value.
    void ovManagerStateDidChangeValuesForKeys(OVManagerState& state, const std::vector<std::string>& keys) override;
    // The manager's own stream came up: its server answers again.
    void ovManagerStateDidConnect(OVManagerState& state) override;

    // --- waiting for the server ----------------------------------------------------------------
    // Items that no transfer carries now (broken off with their bytes kept, or not opened yet),
    // while the manager is not paused: a scheduling pass is due for them.
    bool hasWaitingItems() const;
    // The server answers again (a manager-state stream of this connection came up): items that
    // wait are continued at once rather than at the end of the back-off, which starts over.
    void serverBecameReachable();
    // The server did not take the queue or the transfers, and no queue call went through since:
    // a pass is arranged for later.
    bool serverLost() const { return serverLost_; }
    // A scheduling pass's "updateDownloadQueue" call waits for its answer.
    bool queueCallInFlight() const { return queueCallInFlight_; }
    void updateBytesExpectedEstimationFromConversionState(const OVConversionState& state);
    // What the transfer service bounds this manager's transfers by: the known sizes of the active
    // items (published whenever the lists or the sizes change).
    const std::shared_ptr<OVDownloadManagerFileBounds>& fileBounds() const { return fileBounds_; }

    // The sizes one entry of a "getFileSizes" result gives; a member that is missing or no
    // number is absent.
    struct FileSizes {
        std::optional<int64_t> actual;
        std::optional<int64_t> estimated;
    };
    // The entries of a "getFileSizes" result in the order of its keys; anything but a dictionary
    // gives none, and an entry that is no dictionary gives no sizes.
    static std::vector<std::pair<std::string, FileSizes>> fileSizesFromResult(const fnd::Value& result);
    // The size a conversion will reach at its pace so far: bytes written divided by the progress,
    // only above 5 % progress (an early estimate is wild), and only for a sane state.
    static std::optional<int64_t> estimatedSizeFromConversionState(const OVConversionState& state);
    // The user name the manager's own stream introduces itself with.
    static constexpr const char* kManagerStateUserName = "File Download";

    // Resumes the stopped transfers pointed at the address, then opens generic transfers until
    // there is one slot per active item.
    void createDownloadStatesWithServerAddress(const std::shared_ptr<OVServerAddress>& address);

    // "<scheme>://host:port/itemDownload?userName=..&password=..&clientId=..&clientVersion=..":
    // plain HTTP only to a local address of a server of version 200.9092 or later.
    std::string downloadURLForAddress(const OVServerAddress& address) const;
    // "http://host:port/itemDirectStream?mappedId=..".
    static std::string downloadURLForAddress(const OVServerAddress& address, const std::string& mappedId);
    // The "userName" and "password" of a URL's query (empty values count as absent).
    static std::shared_ptr<OVPasswordManagerCredentials> credentialsFromURL(const std::string& url);
    // Every character but letters, digits and "-._~" as %XX of its UTF-8 bytes, so that a value
    // never changes the query it stands in.
    static std::string escapeQueryValue(const std::string& text);

    // --- completion and failure ----------------------------------------------------------------
    // Documents/StoredFiles.
    static std::string storedFilesFolder();
    // Makes the stored-files folder (excluded from backups) and returns
    // "<folder>/<SHA-1 of the item id, lower hex>-<storedFileName(fileName)>".
    static std::string destinationPathForItemId(const std::string& itemId, const std::string& fileName);
    // A file name from the server as it may stand after "<SHA-1>-" in the stored-files folder: in
    // canonical decomposed form, with "/", control characters and invalid UTF-8 replaced, and cut
    // (keeping a short extension) so that the whole name and its temporary twin fit the file
    // system's limit. Ordinary names only change their form.
    static std::string storedFileName(const std::string& fileName);
    static bool addSkipBackupAttributeToItemAtPath(const std::string& path);
    // The last n bytes of the file replace its first n, and the file becomes n bytes shorter. Only
    // for 0 < n < the file's size (false otherwise, the file untouched); copied in bounded pieces.
    static bool fixDuplicateBytes(int64_t n, const std::string& path);
    // The server's "X-DTR-Duplicate-Bytes": 0 when absent or "0", the count when a decimal count,
    // nullopt for anything else (a negative count, text, too many digits).
    static std::optional<int64_t> duplicateBytesFromHeader(const std::optional<std::string>& header);
    // The item (when active) goes to the failed list with the error and whatever resume data
    // there is; the state (when given) stops and leaves the list. A stored copy of an earlier
    // download of the same file stays.
    void failItem(const std::optional<std::string>& itemId, const std::shared_ptr<OVDownloadManagerDownloadState>& state,
                  const fnd::ErrorPtr& error);
    // Tells the server ("finishDownload") when converted copies are to be deleted after download;
    // `done` runs once that answered or failed, or at once when nothing is sent.
    void notifyServerAboutDownloadFinishedForItem(const std::string& itemId, bool cancelled, std::function<void()> done);
    // The item leaves the queue for the failed list with "Download Cancelled by User" (keeping
    // resume data of a running transfer); the server hears of the cancellation in any case.
    void cancelDownloadWithId(const std::string& itemId);
    // At start: stored items whose file is gone leave the item store; files of downloads that
    // were still being stored when the process ended are removed.
    static void checkStoredItems();

    void updateProgressForTask(const std::shared_ptr<net::DownloadTask>& task, uint64_t totalBytesWritten,
                               uint64_t totalBytesExpectedToWrite);
    // Bytes per second over the last 20 s of writes of every transfer; 0 while paused;
    // kNoDownloadSpeed with fewer than 2 samples, a span below 2 s, or no sample in the last 2 s.
    uint64_t downloadSpeed();
    static constexpr uint64_t kNoDownloadSpeed = ~uint64_t(0);
    static constexpr uint64_t kSizeNotReported = uint64_t(1) << 40;
    struct BytesWrittenEvent {
        double time = 0;
        uint64_t bytesWritten = 0;
    };
    std::vector<BytesWrittenEvent>& bytesWrittenEvents() { return bytesWrittenEvents_; }

    // --- session delegate --------------------------------------------------------------------
    // HTTPS transfers continue only with the certificate pinned for the connection.
    void didReceiveChallenge(net::DownloadSession& session, net::DownloadTask& task,
                             std::shared_ptr<net::AuthenticationChallenge> challenge) override;
    void didFinishEventsForBackgroundSession(net::DownloadSession& session) override;
    void didWriteData(net::DownloadSession& session, net::DownloadTask& task, int64_t bytesWritten,
                      int64_t totalBytesWritten, int64_t totalBytesExpected) override;
    void didResumeAtOffset(net::DownloadSession& session, net::DownloadTask& task, int64_t fileOffset,
                           int64_t expectedTotalBytes) override;
    // Only a success status stores a file: it is moved into the stored-files folder under a
    // temporary name, repaired, described by the server ("loadItems") and then put in place.
    void didFinishDownloadingTo(net::DownloadSession& session, net::DownloadTask& task,
                                const std::string& location) override;
    void didComplete(net::DownloadSession& session, net::DownloadTask& task, const fnd::ErrorPtr& error) override;

    explicit OVDownloadManager(std::shared_ptr<OVConnectionConfiguration> connection);

private:
    std::shared_ptr<OVDownloadManager> self() { return std::static_pointer_cast<OVDownloadManager>(shared_from_this()); }
    void initialise();
    void reattachTasks(const std::vector<std::shared_ptr<net::DownloadTask>>& tasks);
    std::shared_ptr<OVDownloadManagerQueueItem> activeItemWithId(const std::string& itemId) const;
    // Where a finished file waits, beside its destination, until it is stored.
    static std::string incomingPathForDestination(const std::string& destination);
    static std::string incomingPathForItem(const OVDownloadManagerQueueItem& item);
    // Removes a slot whose transfer serves no item; when items are left without a slot, a later
    // scheduling pass is arranged.
    void dropUnboundSlot(const std::shared_ptr<OVDownloadManagerDownloadState>& state);
    // Removes the slots of an item that is no longer active (stopping their transfers, deleting
    // the partial files their resume data names); true when any went.
    bool dropSlotsOfInactiveItem(const std::string& itemId);
    // A scheduling pass a little later (sooner after the server last named an item).
    void scheduleRetryPass();
    // From the first wait on, the application's stream of the server's state tells when the
    // server is back.
    void watchForServerReturn();
    void publishFileBounds();
    // A message of the formats above, with the item's file name.
    static std::string messageForItem(const char* format, const OVDownloadManagerQueueItem& item);
    // The error an item fails with when its transfer ended with `error`: the platform's, or for a
    // full disk or an overlong body one that says so with the item's name.
    static fnd::ErrorPtr errorForItem(const OVDownloadManagerQueueItem& item, const fnd::ErrorPtr& error);
    void requestMetadata(const std::string& itemId, const std::shared_ptr<OVDownloadManagerDownloadState>& state,
                         const std::string& incoming, const std::string& destination);

    Items activeItems_, completedItems_, failedItems_;
    States downloadStates_;
    std::vector<std::weak_ptr<OVDownloadManagerDelegate>> delegates_;
    std::shared_ptr<net::DownloadSession> urlSession_;
    std::shared_ptr<OVConnectionConfiguration> connection_;
    std::vector<std::function<void()>> cleanupBlocks_;
    std::function<void()> backgroundCompletionHandler_;
    bool canCallBackgroundCompletionHandler_ = false;
    int32_t finishingDownloadsInProgress_ = 0;
    bool paused_ = false;
    bool stopped_ = false;  // stopEverything() ran: the manager's connection is gone
    double currentBatchStartTime_ = 0;
    double serverVersion_ = 0;
    std::shared_ptr<fnd::PerformHandle> completionCheck_;
    fnd::NotificationCenter::Token connectionObserver_ = 0;
    fnd::NotificationCenter::Token foregroundObserver_ = 0;
    std::vector<std::shared_ptr<fnd::PerformHandle>> pending_;
    std::vector<BytesWrittenEvent> bytesWrittenEvents_;
    // How many estimates the conversion's progress has given.
    uint64_t conversionEstimates_ = 0;
    std::shared_ptr<OVManagerState> managerState_;
    const std::shared_ptr<OVDownloadManagerFileBounds> fileBounds_ = std::make_shared<OVDownloadManagerFileBounds>();
    // The pass after a refused or broken transfer or an unanswered queue call, and how long the
    // next such pass waits: 5 s, doubling up to 5 minutes, back to 5 s once the server sends an item
    // or is reachable again, or the user resumes.
    static constexpr double kFirstRetryDelay = 5.0;
    static constexpr double kLongestRetryDelay = 300.0;
    std::shared_ptr<fnd::PerformHandle> retryPass_;
    // Hears the application's own manager-state stream come up.
    std::shared_ptr<OVManagerStateDelegate> reachabilityWatcher_;
    double retryDelay_ = kFirstRetryDelay;
    // A pass was arranged because the server did not take the queue or the transfers, and no
    // queue call went through since.
    bool serverLost_ = false;
    // The "updateDownloadQueue" call waiting for its answer, and whether a pass was asked for
    // meanwhile.
    bool queueCallInFlight_ = false;
    bool passWaiting_ = false;
};
