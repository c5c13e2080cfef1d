// The shared-data log on a file in the test's home: the write rule (superseding, forcing, equal timestamps),
// the per-client high-water marks, the queries, interning of ids, the JSON form of an entry, the migrations of
// version 6 and 7 files made here with bare SQLite, all-or-nothing transactions, the asynchronous queue and what
// another connection on the file reads.

#include "Source/media/OVSharedDataStore.h"

#include "Platform/Foundation/Json.h"
#include "Platform/Foundation/Paths.h"
#include "Platform/Foundation/RunLoop.h"
#include "Tests/Support/TestHelpers.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <stdexcept>
#include <thread>

namespace {

using Entry = std::shared_ptr<OVSharedDataStoreEntry>;
using Id = std::optional<std::string>;

// The strings are taken by value and moved into the entry. Data version and binary payload keep
// the entry's own defaults, so a test that needs them sets them afterwards.
Entry makeEntry(Id connection, Id user, Id client, uint64_t timestamp, int32_t type, Id item,
                std::optional<std::vector<int32_t>> typesToRemove = std::nullopt, Id data = std::nullopt)
{
    auto e = std::make_shared<OVSharedDataStoreEntry>();
    e->setConnectionId(std::move(connection));
    e->setUserId(std::move(user));
    e->setClientId(std::move(client));
    e->setTimestamp(timestamp);
    e->setType(type);
    e->setItemId(std::move(item));
    e->setStringData(std::move(data));
    e->setTypesToRemove(std::move(typesToRemove));
    return e;
}

class SharedDataStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The instance is shared across the process, so one left by an earlier test has to go
        // before instance() is asked for a store.
        OVSharedDataStore::resetInstanceForTesting();
        store = OVSharedDataStore::instance();
        // A fatal failure in SetUp keeps the test body from running, so no test goes on with a
        // store that has no queue.
        ASSERT_TRUE(store->queue());
    }
    void TearDown() override { OVSharedDataStore::resetInstanceForTesting(); }

    // Two results are kept apart: the commit is expected to succeed, while the return value tells
    // whether the entry was stored. A skipped entry therefore returns false from a committed
    // transaction. Each call is a transaction of its own, so later calls see earlier entries as
    // committed rows.
    bool write(const Entry& e, bool force = false)
    {
        bool written = false;
        EXPECT_TRUE(store->executeInTransaction([&](OVSharedDataStoreTransaction& t) { written = t.writeEntry(*e, force); }));
        return written;
    }

    // "type:item:timestamp" of every stored entry of a connection and user, in id order.
    std::vector<std::string> stored(Id connection = "c1", Id user = "u1")
    {
        std::vector<std::string> out;
        store->executeInTransaction([&](OVSharedDataStoreTransaction& t) {
            // Connection and user are stored as interned numbers, so the arguments go through
            // quarkForString first. None becomes -1 and not SQL null, which is why a plain "="
            // also finds entries without a connection or user. The id order is the order of
            // writing, not of timestamps.
            fnd::ResultSet rs = t.db().executeQuery(
                "select type, item_id, timestamp from entry where connection_id=? and user_id=? order by id",
                t.quarkForString(connection), t.quarkForString(user));
            while (rs.next())
                out.push_back(std::to_string(rs.int32(0)) + ":" + (rs.isNull(1) ? "-" : rs.string(1)) + ":" +
                              std::to_string(rs.int64(2)));
        });
        return out;
    }

    uint64_t mark(Id connection, Id user, Id client)
    {
        // Zero is also the answer for a client without a mark, so a result of 0 means that nothing
        // was recorded.
        uint64_t value = 0;
        store->executeInTransaction(
            [&](OVSharedDataStoreTransaction& t) { value = t.getMaxTimestampForConnectionId(connection, user, client); });
        return value;
    }

    std::shared_ptr<OVSharedDataStore> store;
};

TEST_F(SharedDataStoreTest, NewerEntryDeletesOlderEntriesOfItsTypesForItsItemOnly)
{
    // Only this entry shares connection, user, item and type with the write at 200 below; each of
    // the next four differs in one of them and has to survive.
    write(makeEntry("c1", "u1", "A", 100, 1, "item-a", {{1}}));
    write(makeEntry("c1", "u1", "A", 110, 1, "item-b", {{1}}));
    write(makeEntry("c2", "u1", "A", 120, 1, "item-a", {{1}}));  // other connection
    write(makeEntry("c1", "u2", "A", 130, 1, "item-a", {{1}}));  // other user
    write(makeEntry("c1", "u1", "A", 140, 0, "item-a", {{0}}));  // other type

    // The deletion ignores who wrote the older entry: client B's write at 200 removes client A's
    // entry at 100.
    EXPECT_TRUE(write(makeEntry("c1", "u1", "B", 200, 1, "item-a", {{1}})));
    EXPECT_EQ(stored(), (std::vector<std::string>{"1:item-b:110", "0:item-a:140", "1:item-a:200"}));
    EXPECT_EQ(stored("c2", "u1"), (std::vector<std::string>{"1:item-a:120"}));
    EXPECT_EQ(stored("c1", "u2"), (std::vector<std::string>{"1:item-a:130"}));
}

TEST_F(SharedDataStoreTest, EntryWithoutItemDeletesOlderEntriesOfItsTypesForEveryItem)
{
    write(makeEntry("c1", "u1", "A", 100, 4, "x", {{4}}));
    // Its list names type 4 too, but it is about item y, so the type 4 entry of item x at 100 is
    // left alone.
    write(makeEntry("c1", "u1", "A", 101, 5, "y", {{4, 5}}));
    write(makeEntry("c1", "u1", "A", 102, 4, "z", {{4}}));
    write(makeEntry("c1", "u1", "A", 103, 10, "x", {{10}}));
    write(makeEntry("c1", "u1", "A", 300, 4, "late", {{4}}));  // newer than the clear: stays

    // Without an item the list applies to every item: 100, 101 and 102 have type 4 or 5 and are
    // older than 200, so they go. The entry at 103 stays because type 10 is not listed. Age is
    // judged by timestamp, so the entry at 300 stays although it was written first.
    EXPECT_TRUE(write(makeEntry("c1", "u1", "A", 200, 6, std::nullopt, {{4, 5, 6}})));
    EXPECT_EQ(stored(), (std::vector<std::string>{"10:x:103", "4:late:300", "6:-:200"}));
}

TEST_F(SharedDataStoreTest, SupersededEntryIsSkippedUnforcedAndStoredAfterTheNewerOneWhenForced)
{
    ASSERT_TRUE(write(makeEntry("c1", "u1", "A", 1000, 6, std::nullopt, {{4, 5, 6}})));

    // The clear at 1000 lists type 4 and covers every item, so this entry at 900 is already
    // superseded when it arrives.
    auto older = makeEntry("c1", "u1", "B", 900, 4, "item-a", {{4}});
    EXPECT_FALSE(write(older, false));
    EXPECT_EQ(stored(), (std::vector<std::string>{"6:-:1000"}));
    EXPECT_EQ(mark("c1", "u1", "B"), 0u) << "a skipped entry raises no mark";

    // The same object is written again. Forcing moves its timestamp past the entry that supersedes
    // it, 1000 + 10 = 1010, and changes the caller's entry, so callers have to read the timestamp
    // after the write.
    EXPECT_TRUE(write(older, true));
    EXPECT_EQ(older->timestamp(), 1010u);
    // An entry about one item deletes only older entries of that item: the clear without an item stays.
    EXPECT_EQ(stored(), (std::vector<std::string>{"6:-:1000", "4:item-a:1010"}));
    // The mark follows the moved timestamp, not the 900 the entry came with.
    EXPECT_EQ(mark("c1", "u1", "B"), 1010u);
}

TEST_F(SharedDataStoreTest, EqualTimestampsDoNotSupersedeEachOther)
{
    // All three entries share item and timestamp and list each other's types, so only a strict
    // "older than" keeps them. An inclusive comparison would skip the later writes or delete the
    // earlier rows.
    write(makeEntry("c1", "u1", "A", 500, 8, "item-a", {{8, 9}}));
    EXPECT_TRUE(write(makeEntry("c1", "u1", "B", 500, 9, "item-a", {{9, 8}})));
    EXPECT_TRUE(write(makeEntry("c1", "u1", "C", 500, 8, "item-a", {{8, 9}})));
    EXPECT_EQ(stored(), (std::vector<std::string>{"8:item-a:500", "9:item-a:500", "8:item-a:500"}));
}

TEST_F(SharedDataStoreTest, HighWaterMarksOnlyRiseAndOutliveTheirEntries)
{
    write(makeEntry("c1", "u1", "A", 500, 2, "item-a", {{2}}));
    // This entry arrives later with a lower timestamp, 300 after 500, and must not pull the mark
    // down.
    write(makeEntry("c1", "u1", "A", 300, 2, "item-b", {{2}}));
    EXPECT_EQ(mark("c1", "u1", "A"), 500u);
    // Another client's newer entry deletes A's entry; A's mark stays.
    write(makeEntry("c1", "u1", "B", 700, 2, "item-a", {{2}}));
    // A's only remaining entry is item-b at 300, so a mark worked out from the stored entries
    // would have dropped to 300. It has to be kept apart from them.
    EXPECT_EQ(mark("c1", "u1", "A"), 500u);
    EXPECT_EQ(mark("c1", "u1", "B"), 700u);
    EXPECT_EQ(mark("c1", "u2", "A"), 0u);
    EXPECT_EQ(mark("c1", "u1", "never-seen"), 0u);
}

// A mark of 0 says nothing and is never stored: the client's first real mark is its one row.
TEST_F(SharedDataStoreTest, AHighWaterMarkOfZeroIsNeverStored)
{
    // Reads the table itself, because mark() returns 0 both for a missing row and for a stored
    // zero.
    auto rows = [&] {
        std::vector<std::string> out;
        store->executeInTransaction([&](OVSharedDataStoreTransaction& t) {
            fnd::ResultSet rs = t.db().executeQuery("select timestamp from max_timestamp where client_id = ?",
                                                    t.quarkForString(std::string("Z")));
            while (rs.next()) out.push_back(std::to_string(rs.int64(0)));
        });
        return out;
    };
    write(makeEntry("c1", "u1", "Z", 0, 2, "item-a"));
    EXPECT_TRUE(rows().empty());
    EXPECT_EQ(mark("c1", "u1", "Z"), 0u);
    write(makeEntry("c1", "u1", "Z", 400, 2, "item-b"));
    // A single element also shows that the earlier write at 0 left no second row for this client.
    EXPECT_EQ(rows(), std::vector<std::string>{"400"});
    EXPECT_EQ(mark("c1", "u1", "Z"), 400u);
}

TEST_F(SharedDataStoreTest, QueriesByTypeAndByClientWithTypesToRemove)
{
    write(makeEntry("c1", "u1", "A", 100, 4, "x", {{4}}, R"({"n":1})"));
    write(makeEntry("c1", "u1", "A", 200, 4, "y", {{4}}, R"({"n":2})"));
    write(makeEntry("c1", "u1", "B", 300, 4, "z", {{4}}));
    // This clear removes the three type 4 entries before it, at 100, 200 and 300, the last of them
    // client B's only entry.
    write(makeEntry("c1", "u1", "A", 400, 6, std::nullopt, {{4, 5, 6}}));
    write(makeEntry("c1", "u1", "A", 500, 4, "x", std::nullopt));

    store->executeInTransaction([&](OVSharedDataStoreTransaction& t) {
        // No item here means any item: the entry of item x is found. The limit of 10 is not
        // reached, since only the entry at 500 is left of type 4.
        auto newest = t.getEntriesForConnectionId("c1", "u1", 4, std::nullopt, 10);
        ASSERT_EQ(newest.size(), 1u);
        EXPECT_EQ(newest[0]->timestamp(), 500u);
        EXPECT_EQ(newest[0]->clientId(), "A");
        EXPECT_FALSE(newest[0]->typesToRemove());

        // This form selects by client and by a lower bound on the timestamp, whatever the type:
        // the clear at 400 and the entry at 500 both come back.
        auto fromA = t.getEntriesForConnectionId("c1", "u1", Id("A"), uint64_t(100));
        ASSERT_EQ(fromA.size(), 2u);
        // Keyed by timestamp, so the checks do not depend on the order in which the entries are
        // returned.
        std::map<uint64_t, std::optional<std::vector<int32_t>>> types;
        for (auto& e : fromA) types[e->timestamp()] = e->typesToRemove();
        EXPECT_EQ(types[400], (std::vector<int32_t>{4, 5, 6}));
        // An entry written without a list reads back as having none, which is not the same as an
        // empty list.
        EXPECT_FALSE(types[500]);

        auto clients = t.getClientIdsForConnectionId("c1", "u1");
        // B wrote an entry and raised a mark, but the clear deleted that entry. The client list
        // therefore comes from the entries still stored, not from the marks.
        EXPECT_EQ(clients, (std::vector<std::string>{"A"}));
    });
}

TEST_F(SharedDataStoreTest, IdsAreInternedAndNoneIsItsOwnId)
{
    write(makeEntry(std::nullopt, std::nullopt, "A", 100, 7, "local", {{7}}, R"({"sortOrder":1})"));
    store->executeInTransaction([&](OVSharedDataStoreTransaction& t) {
        // None maps to -1 and back, so columns declared not null can hold a missing connection or
        // user.
        EXPECT_EQ(t.quarkForString(std::nullopt), -1);
        EXPECT_EQ(t.stringForQuark(-1), std::nullopt);
        const int64_t a = t.quarkForString("A");
        EXPECT_EQ(t.quarkForString("A"), a);
        EXPECT_NE(t.quarkForString("B"), a);
        EXPECT_EQ(t.stringForQuark(a), "A");
        auto found = t.getEntriesForConnectionId(std::nullopt, std::nullopt, 7, Id("local"), 1);
        ASSERT_EQ(found.size(), 1u);
        EXPECT_FALSE(found[0]->connectionId());
        EXPECT_FALSE(found[0]->userId());
        EXPECT_EQ(found[0]->stringData(), R"({"sortOrder":1})");
        // An entry stored without connection and user belongs to none of them; it does not show up
        // under c1 and u1.
        EXPECT_TRUE(t.getEntriesForConnectionId("c1", "u1", 7, Id("local"), 1).empty());
    });
}

TEST_F(SharedDataStoreTest, FailedWriteRollsBackTheWholeTransaction)
{
    write(makeEntry("c1", "u1", "A", 100, 1, "item-a", {{1}}));
    // With this table gone, writeEntry fails where it records the types to remove, which makes the
    // transaction fail partway through a write.
    store->queue()->inDatabase([](fnd::Database& db) { db.executeUpdate("drop table entry_types_to_remove"); });

    // Starts as true so that the false expected below can only have been set by writeEntry.
    bool written = true;
    const bool committed = store->executeInTransaction([&](OVSharedDataStoreTransaction& t) {
        // The block ignores the failure and returns normally, yet the transaction is not
        // committed: a failed write condemns it without the block having to ask for a rollback.
        written = t.writeEntry(*makeEntry("c1", "u1", "B", 200, 1, "item-a", {{1}}), true);
    });
    EXPECT_FALSE(written);
    EXPECT_FALSE(committed);
    // Neither the new entry nor the deletion of the older one, nor B's mark, remain.
    EXPECT_EQ(stored(), (std::vector<std::string>{"1:item-a:100"}));
    EXPECT_EQ(mark("c1", "u1", "B"), 0u);
}

TEST_F(SharedDataStoreTest, AsyncTransactionsRunInOrderOnTheirOwnQueue)
{
    std::vector<int> order;
    // Written on the queue's thread and read on the test's, hence atomic.
    std::atomic<bool> onCaller{false};
    const auto caller = std::this_thread::get_id();
    for (int i = 0; i < 5; ++i)
        store->asyncExecuteInTransaction(
            [&, i](OVSharedDataStoreTransaction& t) {
                if (std::this_thread::get_id() == caller) onCaller = true;
                t.writeEntry(*makeEntry("c1", "u1", "A", 100 + i, 2, "item-" + std::to_string(i)), true);
                order.push_back(i);
            },
            [&, i](bool committed) { EXPECT_TRUE(committed) << i; });
    // The blocks hold references to this test's locals, so the wait has to come before the results
    // are read and before the test returns.
    store->waitForAsyncTransactions();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_FALSE(onCaller);
    EXPECT_EQ(store->dispatchQueue()->label(), "sharedDataStoreAsyncQueue");
    EXPECT_EQ(mark("c1", "u1", "A"), 104u);
    // A null block is accepted and counts as a committed transaction.
    EXPECT_TRUE(store->executeInTransaction(nullptr));
}

// What another connection on the file (another process) reads while the store stays open, and what
// a store opened afresh reads once it is gone: every committed write, none of a rolled-back one.
TEST_F(SharedDataStoreTest, CommittedWritesAreReadByOtherConnectionsOnTheFile)
{
    store->asyncExecuteInTransaction(
        [](OVSharedDataStoreTransaction& t) { t.writeEntry(*makeEntry("c1", "u1", "A", 100, 2, "v-1"), true); },
        nullptr);
    store->asyncExecuteInTransaction(
        [](OVSharedDataStoreTransaction& t) {
            // The write succeeds before the exception, so there is something to roll back. The
            // exception ends at the transaction and does not stop the queue or reach the test.
            t.writeEntry(*makeEntry("c1", "u1", "A", 200, 2, "v-2"), true);
            throw std::runtime_error("given up");
        },
        nullptr);
    store->waitForAsyncTransactions();

    auto itemsOnFile = [] {
        const std::string path = OVBaseDataAccess::pathForDataFile(OVSharedDataStore::kFileName, false);
        sqlite3* db = nullptr;
        std::vector<std::string> items;
        // Opened without the create flag, so a missing file gives an error and an empty list
        // instead of a new empty database.
        if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
            sqlite3_stmt* stmt = nullptr;
            if (sqlite3_prepare_v2(db, "select item_id from entry order by id", -1, &stmt, nullptr) == SQLITE_OK)
                while (sqlite3_step(stmt) == SQLITE_ROW)
                    items.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
            // Finalizing a null statement does nothing, so this also covers a failed prepare.
            sqlite3_finalize(stmt);
        }
        // SQLite can hand out a handle even when opening fails, so the close is not tied to
        // success.
        sqlite3_close(db);
        return items;
    };
    EXPECT_EQ(itemsOnFile(), (std::vector<std::string>{"v-1"}));

    OVSharedDataStore::resetInstanceForTesting();
    // The fixture's own pointer would keep the old store alive after the reset, so both have to be
    // dropped before the file is read again.
    store.reset();
    EXPECT_EQ(itemsOnFile(), (std::vector<std::string>{"v-1"}));
    store = OVSharedDataStore::instance();
    EXPECT_EQ(stored(), (std::vector<std::string>{"2:v-1:100"}));
}

TEST_F(SharedDataStoreTest, MainThreadTransactionsWhileScrollingAreWarnedAboutAndStillRun)
{
    testing_support::ConsoleCapture console;
    int marker = 0;
    // The tracking mode stands for a scroll in progress. The same marker address is passed to push
    // and pop.
    fnd::RunLoop::main().pushMode(fnd::kTrackingRunLoopMode, &marker);
    const bool committed = store->executeInTransaction(
        [&](OVSharedDataStoreTransaction& t) { t.writeEntry(*makeEntry("c1", "u1", "A", 100, 2, "v-1"), true); });
    // The run loop outlives the test, so the mode is popped before the checks; the second
    // transaction below also needs it gone.
    fnd::RunLoop::main().popMode(fnd::kTrackingRunLoopMode, &marker);
    EXPECT_TRUE(committed);
    EXPECT_TRUE(console.contains("while the user is scrolling"));
    // Without this the first warning would still be found by the last check.
    console.clear();
    store->executeInTransaction(nullptr);
    EXPECT_FALSE(console.contains("while the user is scrolling"));
}

TEST(SharedDataStoreEntryTest, JsonFormReadsNullAndMissingAsNone)
{
    // Covers both ways a value can be absent: connectionId and binaryData are null, while
    // typesToRemove is not there at all.
    auto e = OVSharedDataStoreEntry::deJSONize(testing_support::parseJson(
        R"({"connectionId": null, "userId": "u1", "clientId": "client-B", "timestamp": 1700000000000000,
            "type": 2, "itemId": "v-1", "dataVersion": 0, "stringData": "{\"lastPosition\":12.5}",
            "binaryData": null})"));
    EXPECT_FALSE(e->connectionId());
    EXPECT_EQ(e->userId(), "u1");
    EXPECT_EQ(e->timestamp(), 1700000000000000u);
    EXPECT_EQ(e->type(), 2);
    EXPECT_FALSE(e->binaryData());
    EXPECT_FALSE(e->typesToRemove());
    // Timestamps count microseconds: 1700000000000000 / 1000000 is 1700000000 seconds since the
    // Unix epoch.
    EXPECT_EQ(e->timestampAsDate().iso8601(), "2023-11-14T22:13:20Z");

    auto empty = OVSharedDataStoreEntry::deJSONize(testing_support::parseJson("{}"));
    EXPECT_EQ(empty->type(), 0);
    EXPECT_EQ(empty->dataVersion(), 0);
    EXPECT_FALSE(empty->clientId());
}

TEST(SharedDataStoreEntryTest, JsonizeWritesAllTenKeysWithBase64Payload)
{
    // The timestamp is the largest 64-bit unsigned value, 2^64 - 1. A signed integer or a double
    // on the way through JSON would change it.
    auto e = makeEntry(std::nullopt, "u1", "A", 18446744073709551615ull, 1, std::nullopt, {{1, 0}});
    e->setBinaryData(fnd::Data{'M', 'a', 'n'});
    // Compared as text, so it also fixes that keys come out in alphabetical order, that missing
    // values are written as null rather than left out, and that the types keep their given order.
    EXPECT_EQ(fnd::Json::write(e->JSONize()),
              R"({"binaryData":"TWFu","clientId":"A","connectionId":null,"dataVersion":0,"itemId":null,)"
              R"("stringData":null,"timestamp":18446744073709551615,"type":1,"typesToRemove":[1,0],"userId":"u1"})");
    auto back = OVSharedDataStoreEntry::deJSONize(e->JSONize());
    EXPECT_EQ(back->binaryData(), (fnd::Data{'M', 'a', 'n'}));
    EXPECT_EQ(back->timestamp(), 18446744073709551615ull);
    EXPECT_EQ(back->typesToRemove(), (std::vector<int32_t>{1, 0}));
}

// Files of older versions, made with bare SQLite as those versions left them.
class SharedDataMigrationTest : public ::testing::TestWithParam<int> {
protected:
    // There is no SetUp that opens a store, because the test has to put the old file in place
    // first.
    void TearDown() override { OVSharedDataStore::resetInstanceForTesting(); }
};

TEST_P(SharedDataMigrationTest, TimestampsBecomeMicrosecondsAndMarksFallBackToEntries)
{
    const int version = GetParam();
    const std::string path = OVBaseDataAccess::pathForDataFile(OVSharedDataStore::kFileName, false);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    // The quark rows get ids 1, 2 and 3 in insertion order, and the entries refer to them as
    // connection 1, user 2 and client 3. Timestamps are in seconds here; SQLite keeps 1700000001.5
    // as a real even in an integer column, so the fraction is there for the migration to use.
    std::string sql =
        "create table schema_version (version integer);"
        "insert into schema_version values (" + std::to_string(version) + ");"
        "create table quark (id integer primary key autoincrement not null, string text not null);"
        "create unique index quark_idx1 on quark (string);"
        "create table entry (id integer primary key autoincrement not null, connection_id integer not null, user_id "
        "integer not null, client_id integer not null, timestamp integer not null, type integer not null, item_id "
        "text, data_version integer not null, string_data text, binary_data text);"
        "create table entry_types_to_remove (entry_id integer, type integer,foreign key (entry_id) references "
        "entry(id) on delete cascade);"
        "insert into quark(string) values ('c1'), ('u1'), ('A');"
        "insert into entry values (1, 1, 2, 3, 1700000000, 2, 'v-1', 0, '{}', null);"
        "insert into entry values (2, 1, 2, 3, 1700000001.5, 2, 'v-2', 0, '{}', null);";
    // The table is created empty, so for version 7 as well the first mark read below can only come
    // from the entries.
    if (version == 7)
        sql += "create table max_timestamp (connection_id integer not null, user_id integer not null, client_id "
               "integer not null, timestamp integer not null);";
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);

    // An instance opened earlier would not have gone through the upgrade of this file, so it is
    // dropped before instance() opens it.
    OVSharedDataStore::resetInstanceForTesting();
    auto store = OVSharedDataStore::instance();
    uint64_t value = 0;
    std::vector<int64_t> stamps;
    ASSERT_TRUE(store->executeInTransaction([&](OVSharedDataStoreTransaction& t) {
        value = t.getMaxTimestampForConnectionId("c1", "u1", "A");
        fnd::ResultSet rs = t.db().executeQuery("select timestamp from entry order by id");
        while (rs.next()) stamps.push_back(rs.int64(0));
    }));
    if (version == 5) {
        // Other versions keep their rows as they are.
        EXPECT_EQ(value, 1700000001u);
        // Read as an integer, the unconverted 1700000001.5 loses its fraction.
        EXPECT_EQ(stamps, (std::vector<int64_t>{1700000000, 1700000001}));
    } else {
        // 1700000001.5 * 1000000 = 1700000001500000: the half second survives only if the
        // multiplication comes before the conversion to an integer.
        EXPECT_EQ(value, 1700000001500000u);
        EXPECT_EQ(stamps, (std::vector<int64_t>{1700000000000000, 1700000001500000}));
    }

    // Writing works on the migrated file and records a mark.
    bool written = false;
    store->executeInTransaction([&](OVSharedDataStoreTransaction& t) {
        written = t.writeEntry(*makeEntry("c1", "u1", "A", 1700000002000000, 2, "v-1", {{2}}), true);
        // Read inside the same transaction, so the mark is visible as soon as the write returns,
        // before the commit.
        value = t.internalGetMaxTimestampForConnectionId("c1", "u1", "A");
    });
    EXPECT_TRUE(written);
    EXPECT_EQ(value, 1700000002000000u);
}

// 6 and 7 take the conversion to microseconds; 5 takes the path that leaves the rows alone.
INSTANTIATE_TEST_SUITE_P(Versions, SharedDataMigrationTest, ::testing::Values(6, 7, 5));

}  // namespace
