#include "Source/media/OVSharedDataStore.h"

#include <atomic>
#include <exception>
#include <mutex>

#include <sqlite3.h>

#include "Platform/Foundation/Console.h"
#include "Platform/Foundation/RunLoop.h"

namespace {

// The open shared store. Its own lock is held only to read or set the pointer, so that asking whether the
// store is open never waits for an open under way (which holds the class mutex).
std::mutex gSharedMutex;
std::shared_ptr<OVSharedDataStore> gShared;
std::atomic<uint64_t> gChangeCount{0};

// Transactions on the shared store handed to the open queue and not yet queued on the store (guarded by
// gHopMutex): while any is, later ones follow the same way, so that none overtakes another.
std::mutex gHopMutex;
size_t gHopsPending = 0;

fnd::DispatchQueue& openQueue()
{
    static const auto queue = fnd::DispatchQueue::serial(OVSharedDataStore::kOpenQueueLabel);
    return *queue;
}

}  // namespace

OVSharedDataStore::OVSharedDataStore() : dispatchQueue_(fnd::DispatchQueue::serial(kAsyncQueueLabel)) {}

OVSharedDataStore::~OVSharedDataStore() = default;

std::shared_ptr<OVSharedDataStore> OVSharedDataStore::instance()
{
    if (auto open = instanceIfOpen()) return open;
    std::lock_guard lock(fnd::Object::classMutex("OVSharedDataStore"));
    if (auto open = instanceIfOpen()) return open;
    auto made = storeWithPath(pathForDataFile(kFileName, false));
    std::lock_guard shared(gSharedMutex);
    gShared = made;
    return made;
}

std::shared_ptr<OVSharedDataStore> OVSharedDataStore::instanceIfOpen()
{
    std::lock_guard lock(gSharedMutex);
    return gShared;
}

void OVSharedDataStore::asyncExecuteInSharedTransaction(TransactionBlock block, CompletionBlock completion)
{
    {
        std::lock_guard lock(gHopMutex);
        if (gHopsPending == 0) {
            if (auto open = instanceIfOpen()) {
                // Queued under the lock: a hop that ends meanwhile has queued its transaction before.
                open->asyncExecuteInTransaction(std::move(block), std::move(completion));
                return;
            }
        }
        ++gHopsPending;
    }
    openQueue().async([block = std::move(block), completion = std::move(completion)]() mutable {
        try {
            instance()->asyncExecuteInTransaction(std::move(block), std::move(completion));
        } catch (const std::exception& e) {
            fnd::Console::log(std::string("The shared-data store could not be opened: ") + e.what());
        }
        std::lock_guard lock(gHopMutex);
        --gHopsPending;
    });
}

void OVSharedDataStore::resetInstanceForTesting()
{
    // Transactions still on their way to the store reach it first.
    openQueue().sync([] {});
    std::shared_ptr<OVSharedDataStore> old;
    {
        std::lock_guard lock(fnd::Object::classMutex("OVSharedDataStore"));
        std::lock_guard shared(gSharedMutex);
        old = std::move(gShared);
    }
    if (old) old->waitForAsyncTransactions();
}

std::shared_ptr<OVSharedDataStore> OVSharedDataStore::storeWithPath(const std::string& path)
{
    auto store = openWithPath<OVSharedDataStore>(path, kSchemaVersion);
    // Opening may have made, migrated or replaced the file.
    gChangeCount.fetch_add(1, std::memory_order_acq_rel);
    return store;
}

bool OVSharedDataStore::runTransaction(const TransactionBlock& block, bool deferred)
{
    if (!queue()) return false;
    bool changed = false;
    auto body = [&](fnd::Database& db, bool& rollback) {
        OVSharedDataStoreTransaction transaction(db);
        if (!block) return;
        // Every row a statement inserts, updates or deletes counts, whoever wrote the statement.
        const int64_t before = sqlite3_total_changes64(db.handle());
        try {
            block(transaction);
        } catch (const std::exception& e) {
            fnd::Console::log(std::string("Shared-data transaction failed: ") + e.what());
            rollback = true;
        }
        changed = sqlite3_total_changes64(db.handle()) != before;
    };
    const bool committed = deferred ? queue()->inDeferredTransaction(body) : queue()->inTransaction(body);
    // Raised only once the transaction has ended, so that a read taken before it cannot be kept as current.
    if (changed) gChangeCount.fetch_add(1, std::memory_order_acq_rel);
    return committed;
}

uint64_t OVSharedDataStore::changeCount() { return gChangeCount.load(std::memory_order_acquire); }

bool OVSharedDataStore::executeInTransaction(const TransactionBlock& block)
{
    if (fnd::RunLoop::isMainThread() && fnd::RunLoop::main().isTracking())
        fnd::Console::log("Warning: database call on the main thread while the user is scrolling (tracking)");
    // The caller waits, mostly for a read (a row's played mark and position): the file is locked only
    // as far as the statements need. Writes in it still take the file for themselves.
    return runTransaction(block, true);
}

void OVSharedDataStore::asyncExecuteInTransaction(TransactionBlock block, CompletionBlock completion)
{
    // The queue keeps the store alive until its transactions have run.
    auto self = std::static_pointer_cast<OVSharedDataStore>(shared_from_this());
    dispatchQueue_->async([self, block = std::move(block), completion = std::move(completion)] {
        const bool committed = self->runTransaction(block, false);
        if (!completion) return;
        try {
            completion(committed);
        } catch (const std::exception& e) {
            fnd::Console::log(std::string("Shared-data transaction completion failed: ") + e.what());
        }
    });
}

void OVSharedDataStore::waitForAsyncTransactions()
{
    openQueue().sync([] {});
    dispatchQueue_->sync([] {});
}

void OVSharedDataStore::initSchemaWithDatabase(fnd::Database& db)
{
    db.executeUpdate("create table quark (id integer primary key autoincrement not null, string text not null)");
    db.executeUpdate("create unique index quark_idx1 on quark (string)");
    db.executeUpdate(
        "create table entry (id integer primary key autoincrement not null, connection_id integer not null, user_id "
        "integer not null, client_id integer not null, timestamp integer not null, type integer not null, item_id "
        "text, data_version integer not null, string_data text, binary_data text)");
    db.executeUpdate("create index entry_idx1 on entry (connection_id, user_id, type, timestamp)");
    db.executeUpdate("create index entry_idx2 on entry (connection_id, user_id, type, item_id, timestamp)");
    db.executeUpdate("create index entry_idx3 on entry (connection_id, user_id, client_id, timestamp)");
    db.executeUpdate("create index entry_idx4 on entry (connection_id, user_id, timestamp, item_id)");
    db.executeUpdate("create index entry_idx5 on entry (connection_id, user_id, client_id)");
    db.executeUpdate(
        "create table entry_types_to_remove (entry_id integer, type integer,foreign key (entry_id) references "
        "entry(id) on delete cascade)");
    createMaxTimestampTable(db);
}

std::vector<std::string> OVSharedDataStore::requiredTables() const
{
    return {"quark", "entry", "entry_types_to_remove", "max_timestamp"};
}

void OVSharedDataStore::createMaxTimestampTable(fnd::Database& db)
{
    db.executeUpdate(
        "create table max_timestamp (connection_id integer not null, user_id integer not null, client_id integer not "
        "null, timestamp integer not null)");
    db.executeUpdate("create index max_timestamp_idx1 on max_timestamp (connection_id, user_id, client_id)");
}

void OVSharedDataStore::migrateSchemaFromVersion(int32_t fromVersion, int32_t, fnd::Database& db)
{
    auto toMicroseconds = [&] {
        db.executeUpdate("update entry set timestamp = round(timestamp * 1000000)");
        db.executeUpdate("update max_timestamp set timestamp = round(timestamp * 1000000)");
    };
    if (fromVersion == 7) {
        toMicroseconds();
    } else if (fromVersion == 6) {
        createMaxTimestampTable(db);
        toMicroseconds();
    } else {
        // Older files keep their tables; without a mark table every write would fail on it.
        bool hasMarks = false;
        {
            fnd::ResultSet rs =
                db.executeQuery("select 1 from sqlite_master where type = 'table' and name = 'max_timestamp'");
            hasMarks = rs && rs.next();
        }
        if (!hasMarks) createMaxTimestampTable(db);
    }
}
