#pragma once
// The per-user shared-data log on the device: the SQLite file "SharedData.db" in Documents (schema version 8)
// with its entries, their types to remove, the interned id strings and the per-client high-water marks. All
// reading and writing happens inside transactions (see OVSharedDataStoreTransaction), run either while the
// caller waits or on the serial queue "sharedDataStoreAsyncQueue"; both kinds are serialised on the store's
// database queue.
//
// A transaction in which any statement fails is rolled back as a whole, so a write that failed half-way
// leaves neither an entry without its types to remove nor deleted entries without the entry that superseded
// them.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Foundation/DispatchQueue.h"
#include "Source/media/OVBaseDataAccess.h"
#include "Source/media/OVSharedDataStoreTransaction.h"

class OVSharedDataStore : public OVBaseDataAccess {
public:
    static constexpr int32_t kSchemaVersion = 8;
    static constexpr const char* kFileName = "SharedData.db";
    static constexpr const char* kAsyncQueueLabel = "sharedDataStoreAsyncQueue";

    using TransactionBlock = std::function<void(OVSharedDataStoreTransaction& transaction)>;
    // Told on the asynchronous queue, after the transaction ended, whether it was committed.
    using CompletionBlock = std::function<void(bool committed)>;

    OVSharedDataStore();
    ~OVSharedDataStore() override;
    const char* className() const override { return "OVSharedDataStore"; }

    static constexpr const char* kOpenQueueLabel = "sharedDataStoreOpenQueue";

    // The shared store ("SharedData.db" in Documents), opened on first use. Opening makes or migrates the
    // file (disk writes that wait for the disk) under the class mutex "OVSharedDataStore"; the caller waits.
    static std::shared_ptr<OVSharedDataStore> instance();
    // The shared store once it is open; null before, without opening it or waiting for an open under way.
    static std::shared_ptr<OVSharedDataStore> instanceIfOpen();
    // asyncExecuteInTransaction on the shared store, without ever opening it on the caller's thread: while it
    // is not open (or transactions asked for before still wait for it), the store is opened and the transaction
    // queued on the serial queue "sharedDataStoreOpenQueue". Transactions keep the order they were asked in.
    static void asyncExecuteInSharedTransaction(TransactionBlock block, CompletionBlock completion = {});
    // Waits for the asynchronous transactions queued so far, then forgets the shared store (tests).
    static void resetInstanceForTesting();
    // A store on any file (tests and benchmarks).
    static std::shared_ptr<OVSharedDataStore> storeWithPath(const std::string& path);

    // Runs the block in one transaction on the database queue while the caller waits. On the main thread
    // during scrolling it first writes a warning to the console. True when the transaction was committed
    // (false when a statement failed and everything was rolled back, or the store has no file). An empty
    // block begins and commits an empty transaction.
    bool executeInTransaction(const TransactionBlock& block);
    // Returns at once; the transaction runs on "sharedDataStoreAsyncQueue", after every asynchronous one asked
    // for before it. The completion, when given, follows on that queue.
    void asyncExecuteInTransaction(TransactionBlock block, CompletionBlock completion = {});
    // Returns once every asynchronous transaction asked for so far has ended (flushing before exit, tests),
    // those still waiting for the shared store to open included. Not from either queue itself.
    void waitForAsyncTransactions();

    const std::shared_ptr<fnd::DispatchQueue>& dispatchQueue() const { return dispatchQueue_; }

    // Rises once each transaction that changed rows has ended (committed or rolled back), on any shared-data
    // store of the process. A read made inside a transaction that began after this count was taken, and kept,
    // is still what the store holds while the count stays the same: readers may keep results on that ground.
    static uint64_t changeCount();

    void initSchemaWithDatabase(fnd::Database& db) override;
    std::vector<std::string> requiredTables() const override;
    // Version 7 (timestamps in seconds) and version 6 (also without high-water marks) are converted; the
    // tables of any other older version stay as they are (a missing mark table is made).
    void migrateSchemaFromVersion(int32_t fromVersion, int32_t toVersion, fnd::Database& db) override;
    void createMaxTimestampTable(fnd::Database& db);

private:
    bool runTransaction(const TransactionBlock& block, bool deferred);

    std::shared_ptr<fnd::DispatchQueue> dispatchQueue_;
};
