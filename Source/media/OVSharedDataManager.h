#pragma once
// The typed face of the shared-data log: stream choices, item playback settings, last positions, played
// marks, the played-items and visited-folders history and folder sort options, each one entry type with a
// JSON payload, an item id and the entry types it supersedes:
//
//   type  meaning                               item id                           ids        supersedes
//   0     audio and subtitle stream choice      identifierForSettings             item       0
//   1     playback settings                     identifierForSettings             item       1
//   2     last playback position                identifierForPlaybackState        item       2
//   4     played (history)                      the path's item segment           current    4
//   5     one played item removed               the path's item segment           current    4, 5
//   6     played history cleared                none                              current    4, 5, 6
//   7     folder sort options                   the folder's item id              current    7
//   8     marked played                         identifierForPlaybackState        item       8, 9
//   9     marked new                            identifierForPlaybackState        item       9, 8
//   10    folder visited (history)              the path's last folder segment    current    10
//   11    one visited folder removed            the path's last folder segment    current    10, 11
//   12    visited history cleared               none                              current    10, 11, 12
//
// "item" ids are the ids of the item's download when it has them, else the current connection and user;
// "current" ids are always the current ones. The sort options of the local downloads folder belong to no
// server (no connection or user id), so they never travel. Every entry is written forced, with data version 0,
// the device's client id and a new timestamp.
//
// Synchronous operations run on the caller's thread and wait for the store; the asynchronous ones (positions,
// played marks, history and visits) return at once, read the current ids and the time when they run on the
// store's asynchronous queue, and call their done block on the main thread on a later turn of its loop.
// Nothing reaches the caller as an error: nothing stored, or a payload that does not parse, reads as none.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Foundation/Object.h"
#include "Platform/Foundation/Value.h"
#include "Source/media/OVHistoryItem.h"
#include "Source/media/OVItemPath.h"
#include "Source/media/OVItemSettings.h"
#include "Source/media/OVItemStreamSettings.h"
#include "Source/media/OVSharedDataStore.h"
#include "Source/media/OVSortOptions.h"
#include "Source/media/OVVisitedItem.h"
#include "Source/media/Orvane_OVItem.h"

class OVSharedDataManager : public fnd::Object {
public:
    enum EntryType : int32_t {
        kEntryTypeItemStreamSettings = 0,
        kEntryTypeItemSettings = 1,
        kEntryTypeLastPosition = 2,
        kEntryTypeHistory = 4,
        kEntryTypeHistoryRemove = 5,
        kEntryTypeHistoryClear = 6,
        kEntryTypeSortOptions = 7,
        kEntryTypePlayed = 8,
        kEntryTypeNew = 9,
        kEntryTypeVisited = 10,
        kEntryTypeVisitedRemove = 11,
        kEntryTypeVisitedClear = 12,
    };
    // The item id of the local downloads folder (the last folder segment of the holder's local files path).
    static constexpr const char* kLocalFilesFolderItemId = "local";

    using Item = std::shared_ptr<Orvane_OVItem>;
    using Id = std::optional<std::string>;
    using DoneBlock = std::function<void()>;

    // On `store` (the shared store when null) as the client `clientId` (the device's when none).
    explicit OVSharedDataManager(std::shared_ptr<OVSharedDataStore> store = nullptr, Id clientId = std::nullopt);
    ~OVSharedDataManager() override;
    const char* className() const override { return "OVSharedDataManager"; }

    // The one manager of the process (the synchronised one).
    static std::shared_ptr<OVSharedDataManager> instance();

    std::shared_ptr<OVSharedDataStore> store() const;
    // An asynchronous transaction on the store (see OVSharedDataStore::asyncExecuteInTransaction) that never
    // opens the shared store on the calling thread: the main thread asks for it without waiting for the disk.
    void asyncTransaction(OVSharedDataStore::TransactionBlock block, OVSharedDataStore::CompletionBlock completion) const;
    // Runs the block at once when the store is open (or was given); else opens the shared store off the main
    // thread and runs the block on the main thread on a later turn, once it is open. For work on the main
    // thread that reads the store synchronously.
    void whenStoreOpen(std::function<void()> block) const;
    // The client id stamped on the entries this manager makes.
    std::string clientId() const;

    // The item's download connection id when it has one, else the current connection's id, else none.
    Id connectionId(const Item& item) const;
    // The item's download user id when it has one, else the current server's user id, else none.
    Id userId(const Item& item) const;
    // A server is current and its user is known.
    bool valid() const;

    // Compact JSON text; "" for a value JSON cannot hold.
    static std::string serialize(const fnd::Value& json);
    // None when the text is not JSON.
    static std::optional<fnd::Value> deserialize(const std::string& text);

    // Microseconds since 1970 now.
    virtual uint64_t newEntryTimestamp();
    // A new entry with the ids from the item, this client's id, a new timestamp, data version 0 and the payload.
    std::shared_ptr<OVSharedDataStoreEntry> newEntryWithTransaction(OVSharedDataStoreTransaction& transaction,
                                                                    int32_t type, const Id& itemId, const Id& data,
                                                                    const Item& item);
    // The newest entry of that type for the item id, connection and user; nullptr when there is none.
    std::shared_ptr<OVSharedDataStoreEntry> entryWithType(int32_t type, const Id& itemId, const Id& connectionId,
                                                          const Id& userId);
    std::shared_ptr<OVSharedDataStoreEntry> entryWithType(int32_t type, const Id& itemId, const Item& item);

    // Called after every entry this manager wrote and committed, on the thread that wrote it. Does nothing here.
    virtual void didWriteEntry(const std::shared_ptr<OVSharedDataStoreEntry>& entry);

    // Stream choices and item settings (synchronous).
    std::shared_ptr<OVItemStreamSettings> itemStreamSettingsForItem(const Item& item);
    void saveItemStreamSettings(const OVItemStreamSettings& settings);
    std::shared_ptr<OVItemSettings> itemSettingsForItem(const Item& item);
    void saveItemSettings(const OVItemSettings& settings);

    // Sort options (synchronous); nullptr when none are stored.
    std::shared_ptr<OVSortOptions> sortOptionsForItemId(const std::string& folderItemId);
    void saveSortOptions(const OVSortOptions& options);

    // Positions and played marks. The reads are synchronous; the writes asynchronous, then `done` (may be
    // empty) on the main thread whether or not the entry was written.
    // Seconds; 0 without a stored position. The stored duration goes through `duration` when both are there.
    float lastPositionForItem(const Item& item, float* duration);
    void setLastPosition(float position, const Item& item, DoneBlock done);
    void addPlaybackEntryForItem(const Item& item, DoneBlock done);
    void removePlaybackEntryForItem(const Item& item, DoneBlock done);
    bool hasPlaybackEntryForItem(const Item& item);

    // History. Every operation needs `valid`: without it nothing happens, reads give none and done blocks are
    // not called.
    void addHistoryEntryForItem(const Item& item, const std::shared_ptr<OVItemPath>& path, DoneBlock done);
    // Newest first, at most `count`.
    std::optional<std::vector<std::shared_ptr<OVHistoryItem>>> lastHistoryEntries(int32_t count);
    void removeHistoryEntryForItem(const OVHistoryItem& item);
    void removeAllHistoryEntries();
    void addVisitedItemEntryForPath(const std::shared_ptr<OVItemPath>& path, DoneBlock done);
    std::optional<std::vector<std::shared_ptr<OVVisitedItem>>> lastVisitedItemEntries(int32_t count);
    // The path stored with the newest visit of that folder.
    std::shared_ptr<OVItemPath> itemPathForVisitedItemEntryFolder(const std::string& folderItemId);
    void removeVisitedItemEntryForItem(const OVVisitedItem& item);
    void removeAllVisitedItemEntries();

    // Forgets the shared manager (tests).
    static void resetInstanceForTesting();

protected:
    // One entry written by the common steps: built inside the transaction (so the ids and the time are those
    // of when it runs), forced, then didWriteEntry once committed.
    struct Write {
        int32_t type = 0;
        Id itemId;
        std::optional<fnd::Value> payload;
        Item item;                 // the ids come from it (or are the current ones without it)
        bool noServer = false;     // the entry belongs to no connection or user
        std::vector<int32_t> typesToRemove;
    };
    void writeSync(Write write);
    void writeAsync(Write write, DoneBlock done);

private:
    // What the played marks, positions and sort options need of the newest entry of a type for an item: whether
    // there is one, and its payload (null when it has none that parses). List rows ask for them at every show
    // and a folder at every re-sort, so the answers are kept in memory for as long as no transaction changes the
    // store (any write: this manager's, a pull from the server, another manager's on the same store).
    struct Newest {
        bool found = false;
        std::shared_ptr<const fnd::Value> payload;
    };
    Newest newestEntry(int32_t type, const Id& itemId, const Item& item);
    Newest newestEntry(int32_t type, const Id& itemId, const Id& connectionId, const Id& userId);
    // A history or visit payload as its rows need it: the item id (history) and the path; null when the text is
    // no payload. A text always reads the same, so the last texts read are kept with what they gave (every page
    // of the history reads its rows again from the first).
    struct PathPayload {
        Id itemId;
        std::shared_ptr<OVItemPath> path;
    };
    std::shared_ptr<const PathPayload> pathPayloadOf(std::string_view text);
    // The newest `count` entries of a type whose payloads hold a path, each made into an item by
    // make(payload, time); none while the manager is not valid.
    template <class Item, class Make>
    std::optional<std::vector<std::shared_ptr<Item>>> lastPathEntries(int32_t type, int32_t count, Make make);
    struct ReadCache;

    std::shared_ptr<OVSharedDataStoreEntry> buildEntry(OVSharedDataStoreTransaction& transaction, const Write& write);
    std::optional<fnd::Value> payloadOf(const std::shared_ptr<OVSharedDataStoreEntry>& entry) const;
    static std::optional<fnd::Value> payloadOf(std::string_view text);

    std::shared_ptr<OVSharedDataStore> store_;
    Id clientId_;
    std::unique_ptr<ReadCache> readCache_;
};
