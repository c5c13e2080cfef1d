#pragma once
// The one shared-data manager of the process: the typed entries of OVSharedDataManager, kept in step with the
// media server's shared-data store for the current connection and user once the user switched
// synchronisation on for that pair.
//
// The server announces through its manager state ("SharedServerState": per user, the newest timestamp it holds
// from each client). A check compares that with the device's high-water marks: it pulls the entries other
// clients wrote since the device last saw them ("getSharedDataEntries"), pushes the entries this device wrote
// since the server last saw them ("saveSharedDataEntries"), waits until the manager state reaches the version
// the save answered, and pulls once more. At most one check runs; requests during it fold into one follow-up.
//
// Other parts register blocks run when entries of given types arrive from the server, and blocks run once the
// first check with the current server is over. Main thread, except where noted.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Foundation/NotificationCenter.h"
#include "Source/connection/OVCallHandle.h"
#include "Source/connection/OVManagerState.h"
#include "Source/connection/OVVeil.h"
#include "Source/media/OVSharedDataManager.h"

constexpr const char* OVSynchronizedSharedDataManagerItemDidChangeNotification =
    "OVSynchronizedSharedDataManagerItemDidChangeNotification";
constexpr const char* OVSynchronizedSharedDataManagerItemIdKey = "OVSynchronizedSharedDataManagerItemIdKey";

// What the synchronisation reads of the server's manager state (the shared manager state unless a test puts
// another in its place). Main thread.
class OVSharedServerStateSource {
public:
    virtual ~OVSharedServerStateSource() = default;
    // The current value of the key; null when there is no state or no such key.
    virtual fnd::Value valueForKey(const std::string& key) = 0;
    // Calls the block with true once the state's version is at least `version`, or with false when the stream
    // goes down first.
    virtual void registerBlockForVersionAtLeast(int64_t version, std::function<void(bool reached)> block) = 0;
};

// One registration: a block run for entries of some types (and of one item, when an item id is set), or a
// first-sync block.
class OVSynchronizedSharedDataManagerNotification : public fnd::Object {
public:
    const char* className() const override { return "OVSynchronizedSharedDataManagerNotification"; }
    std::function<void()> block;
    std::vector<int32_t> types;
    std::optional<std::string> itemId;
    int32_t token = 0;
    bool isFirstSyncNotification = false;
};

class OVSynchronizedSharedDataManager : public OVSharedDataManager, public OVManagerStateDelegate {
public:
    static constexpr const char* kUserDefaultsKey = "synchronizedDataStore";
    static constexpr const char* kSharedServerStateKey = "SharedServerState";
    // A pull of more entries than this shows the "Importing Settings" veil.
    static constexpr size_t kVeilEntryThreshold = 250;
    // Call flags of the synchronisation's server calls: silent, no veil while resolving.
    static constexpr int64_t kCallFlags = 3;

    // On `store` (the shared store when null) as the client `clientId` (the device's when none), following
    // `source` (the shared manager state when null).
    explicit OVSynchronizedSharedDataManager(std::shared_ptr<OVSharedDataStore> store = nullptr,
                                             Id clientId = std::nullopt,
                                             std::shared_ptr<OVSharedServerStateSource> source = nullptr);
    ~OVSynchronizedSharedDataManager() override;
    const char* className() const override { return "OVSynchronizedSharedDataManager"; }

    // The shared instance (also OVSharedDataManager::instance()).
    static std::shared_ptr<OVSynchronizedSharedDataManager> instance();
    static void resetInstanceForTesting();
    // Observes the current connection and, when it follows the shared manager state, becomes one of its
    // delegates. Called after construction.
    void start();

    // The switch, per current connection and user ("synchronizedDataStore" in user defaults).
    bool synchronizationEnabled() const;
    void setSynchronizationEnabled(bool enabled);

    // Registrations; each returns its token. Blocks run on the main thread.
    int32_t registerHistoryChangeNotification(std::function<void()> block);        // types 4, 5, 6, 10, 11, 12
    int32_t registerPlaybackEntryChangeNotification(std::function<void()> block);  // types 8, 9
    int32_t registerLastPosititonChangeNotification(std::function<void()> block);  // type 2
    int32_t registerItemChangeNotification(std::function<void()> block, const Item& item);  // types 1, 0
    int32_t registerSortOptionsChangeNotification(std::function<void()> block, const std::string& folderItemId);
    int32_t registerFirstSyncNotification(std::function<void()> block);
    // Removes every registration with that token; an unknown token does nothing.
    void unregisterNotification(int32_t token);

    // Manager-state delegate.
    void ovManagerStateDidChangeValuesForKeys(const std::vector<std::string>& keys);
    void ovManagerStateDidConnect();
    void ovManagerStateDidDisconnect();
    void ovManagerStateDidChangeValuesForKeys(OVManagerState&, const std::vector<std::string>& keys) override
    {
        ovManagerStateDidChangeValuesForKeys(keys);
    }
    void ovManagerStateDidConnect(OVManagerState&) override { ovManagerStateDidConnect(); }
    void ovManagerStateDidDisconnect(OVManagerState&) override { ovManagerStateDidDisconnect(); }

    void connectionDidChange();
    // Schedules a check on a later default-mode turn of the main loop (any thread).
    void didWriteEntry(const std::shared_ptr<OVSharedDataStoreEntry>& entry) override;
    // Never earlier than 10 µs after the newest entry pushed so far, whatever the clock says.
    uint64_t newEntryTimestamp() override;

    void checkSyncState();
    void checkSyncStatePull(bool pull, bool push);
    void checkSyncPull(std::function<void(bool called)> done);
    void checkSyncPush(std::function<void(bool called)> done);
    void doneCheckingState();
    void fireNotificationsForEntry(const std::shared_ptr<OVSharedDataStoreEntry>& entry);
    void fireFirstSyncNotification();

    // The server's newest timestamp per client for the current user; null when unknown.
    fnd::Value sharedServerSatate() const;
    // "<connection id>:<user id>".
    std::string userDefaultsKey() const;
    static int32_t nextNotificationToken();

    bool checkingState() const { return checkingState_; }
    bool repeatCheckSyncState() const { return repeatCheckSyncState_; }
    bool didFireFirstSyncNotification() const { return didFireFirstSyncNotification_; }
    const std::shared_ptr<OVVeil>& veil() const { return veil_; }
    uint64_t lastReportedTimestamp() const { return lastReportedTimestamp_.load(); }

private:
    int32_t addRegistration(std::function<void()> block, std::vector<int32_t> types, Id itemId, bool firstSync);
    std::shared_ptr<OVSharedServerStateSource> source() const;
    // A continuation of a check that was ended from outside (disconnect, switch off) does nothing.
    bool stillChecking(uint64_t cycle) const { return checkingState_ && cycle == cycle_; }
    void endCycle();
    void scheduleCheck();
    void pullResponse(const fnd::Value& result, const Id& connectionId, uint64_t cycle);
    std::weak_ptr<OVSynchronizedSharedDataManager> weakSelf();

    std::shared_ptr<OVSharedServerStateSource> source_;
    bool checkingState_ = false;
    bool repeatCheckSyncState_ = false;
    uint64_t cycle_ = 0;
    std::shared_ptr<OVCallHandle> callHandle_;
    std::vector<std::shared_ptr<OVSynchronizedSharedDataManagerNotification>> notifications_;
    bool didFireFirstSyncNotification_ = false;
    std::shared_ptr<OVVeil> veil_;
    std::atomic<uint64_t> lastReportedTimestamp_{0};
    fnd::NotificationCenter::Token connectionObservation_ = 0;
};
