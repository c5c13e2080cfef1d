/*
 * Runs the SQLite wrapper against real files in the test home: binding and reading values, failed
 * statements, transactions, locking between queues and threads, result sets left open, and files
 * that cannot be used. Work reaches a connection as a callback given to a DatabaseQueue, and the
 * queue's return value tells whether it ran or was committed. The fixture supplies a file path and
 * a console capture through which log messages are checked. Tests that repeat for both transaction
 * kinds delete the file at the start of each round.
 */
#include "Platform/Foundation/Database.h"

#include "Platform/Foundation/Console.h"
#include "Tests/Support/TestHelpers.h"
#include "Tests/Support/TestHome.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

using fnd::Database;
using fnd::DatabaseQueue;
using fnd::ResultSet;
using fnd::Value;

namespace {

class DatabaseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        path = testing_support::testHome() + "/test.db";
    }
    bool logged(const std::string& part) const { return console.contains(part); }

    // Gives -1 when the query fails or has no row, so a failure cannot pass for a count of zero.
    // It enters the queue itself and must not be called from inside a callback on the same file,
    // where nested use is refused.
    int64_t count(DatabaseQueue& q, const char* sql)
    {
        int64_t n = -1;
        q.inDatabase([&](Database& db) {
            ResultSet rs = db.executeQuery(sql);
            if (rs.next()) n = rs.int64(0);
        });
        return n;
    }

    std::string path;
    testing_support::ConsoleCapture console;
};

TEST_F(DatabaseTest, BindsEachKindOfValueAsItsStorageClassAndReadsItBack)
{
    struct Case {
        const char* name;
        Value in;
        const char* storedType;
        Value readBack;  // object() of the column
    };
    // The zero in the middle shows that the stored length does not stop at a terminator.
    fnd::Data bytes{1, 2, 0, 3};
    // SQLite has no boolean, date or unsigned type, so some values come back in another form: true
    // as the integer 1, a date as its plain number, and UINT64_MAX as -1, the signed integer with
    // the same 64 bits.
    const Case cases[] = {
        {"true", Value(true), "integer", Value(int64_t(1))},
        {"false", Value(false), "integer", Value(int64_t(0))},
        {"integer", Value(int64_t(-42)), "integer", Value(int64_t(-42))},
        {"unsigned keeps its bits", Value(UINT64_MAX), "integer", Value(int64_t(-1))},
        {"real", Value(2.5), "real", Value(2.5)},
        {"date", Value(fnd::Date{1362503049.5}), "real", Value(1362503049.5)},
        {"data", Value(bytes), "blob", Value(bytes)},
        {"empty data is an empty blob", Value(fnd::Data{}), "blob", Value(fnd::Data{})},
        {"string", Value("h\xC3\xA9llo"), "text", Value("h\xC3\xA9llo")},
        {"null", Value(), "null", Value()},
    };
    auto q = DatabaseQueue::open(path);
    ASSERT_TRUE(q);
    q->inDatabase([&](Database& db) {
        // Column v has no declared type, so SQLite stores each value in the class it was bound
        // with; a text column would turn 2.5 into text.
        ASSERT_TRUE(db.executeUpdate("create table t (k text, v)"));
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            ASSERT_TRUE(db.executeUpdate("insert into t (k, v) values (?, ?)", c.name, c.in));
            ResultSet rs = db.executeQuery("select typeof(v) as kind, v from t where k = ?", c.name);
            ASSERT_TRUE(rs.next());
            EXPECT_EQ(rs.string("kind"), c.storedType);
            EXPECT_EQ(rs.object("v"), c.readBack);
            // Columns count from zero: 0 is kind, 1 is v.
            EXPECT_EQ(rs.isNull(1), c.in.isNull());
        }
    });
    // The typed readers on the same rows.
    q->inDatabase([&](Database& db) {
        ResultSet rs = db.executeQuery("select v from t where k = ?", "date");
        ASSERT_TRUE(rs.next());
        EXPECT_EQ(rs.date(0), (fnd::Date{1362503049.5}));
        rs = db.executeQuery("select v from t where k = ?", "true");
        ASSERT_TRUE(rs.next());
        EXPECT_TRUE(rs.boolean("V"));  // names are case-insensitive
        EXPECT_EQ(rs.int32(0), 1);
        // An unknown column name is no error: it reads as empty and as null.
        EXPECT_EQ(rs.string("missing column"), "");
        EXPECT_TRUE(rs.isNull("missing column"));
        rs.close();
        EXPECT_FALSE(db.foreignKeysEnabled());
        EXPECT_TRUE(db.executeUpdate("PRAGMA foreign_keys = ON"));
        EXPECT_TRUE(db.foreignKeysEnabled());
    });
}

TEST_F(DatabaseTest, RefusesArgumentsThatCannotBeBoundAndCountsTheFailure)
{
    auto q = DatabaseQueue::open(path);
    ASSERT_TRUE(q);
    q->inDatabase([&](Database& db) {
        db.setLogsErrors(true);
        ASSERT_TRUE(db.executeUpdate("create table t (v)"));
        // Only the difference matters: an array that cannot be bound, one value too many, one too
        // few and a missing table add four.
        uint64_t before = db.failedStatementCount();
        EXPECT_FALSE(db.executeUpdate("insert into t values (?)", Value::array()));
        EXPECT_FALSE(db.executeUpdate("insert into t values (?)", 1, 2));  // one placeholder, two values
        EXPECT_FALSE(db.executeUpdate("insert into t values (?)"));
        // A result set converts to false when its query could not be prepared.
        EXPECT_FALSE(db.executeQuery("select * from no_such_table"));
        EXPECT_EQ(db.failedStatementCount(), before + 4);
        EXPECT_NE(db.lastErrorMessage().find("no such table"), std::string::npos);
        // A text that looks like SQL stays a value.
        EXPECT_TRUE(db.executeUpdate("insert into t values (?)", "x'); drop table t; --"));
    });
    EXPECT_TRUE(logged("DB Error"));
    // The single row is the SQL-like text, so the refused inserts stored nothing and the table was
    // not dropped.
    EXPECT_EQ(count(*q, "select count(*) from t"), 1);
}

// Both kinds of transaction: exclusive from the start, and deferred (locking as the statements need).
using TransactionCall = bool (DatabaseQueue::*)(const std::function<void(Database&, bool&)>&);
// Holds a pointer to the queue method, so one test body can run against both kinds; the name marks
// the round in failure messages.
struct TransactionKind {
    const char* name;
    TransactionCall call;
};
const TransactionKind kTransactionKinds[] = {{"exclusive", &DatabaseQueue::inTransaction},
                                             {"deferred", &DatabaseQueue::inDeferredTransaction}};

TEST_F(DatabaseTest, TransactionThatFailsHalfWayIsRolledBackAndReported)
{
    for (const TransactionKind& kind : kTransactionKinds) {
        SCOPED_TRACE(kind.name);
        // Each round creates its table anew, which would fail on the file of the round before. In
        // the first round there may be nothing to remove, and the result is ignored.
        std::remove(path.c_str());
        auto q = DatabaseQueue::open(path);
        ASSERT_TRUE(q);
        q->inDatabase([](Database& db) {
            db.executeUpdate("create table t (k text primary key, v)");
            db.executeUpdate("insert into t values ('a', 1)");
        });

        // The delete succeeds, the insert then fails on the key: neither may remain.
        bool committed = (q.get()->*kind.call)([](Database& db, bool&) {
            EXPECT_TRUE(db.executeUpdate("delete from t where k = ?", "a"));
            EXPECT_TRUE(db.executeUpdate("insert into t values (?, ?)", "b", 2));
            EXPECT_FALSE(db.executeUpdate("insert into t values (?, ?)", "b", 3));
        });
        // The callback never touched its rollback flag: the failed statement alone undid the
        // transaction.
        EXPECT_FALSE(committed);
        EXPECT_TRUE(logged("rolled back"));
        EXPECT_EQ(count(*q, "select count(*) from t where k = 'a'"), 1);
        // The count of one also shows that "b", whose first insert succeeded, is gone.
        EXPECT_EQ(count(*q, "select count(*) from t"), 1);

        // The rollback flag.
        EXPECT_FALSE((q.get()->*kind.call)([](Database& db, bool& rollback) {
            // This statement succeeds, so only the flag can cause the rollback.
            db.executeUpdate("insert into t values ('c', 1)");
            rollback = true;
        }));
        EXPECT_EQ(count(*q, "select count(*) from t"), 1);

        // An exception leaves through a rollback, and the queue is usable afterwards.
        EXPECT_THROW((q.get()->*kind.call)([](Database& db, bool&) {
            db.executeUpdate("insert into t values ('d', 1)");
            throw std::runtime_error("boom");
        }),
                     std::runtime_error);
        EXPECT_TRUE((q.get()->*kind.call)([](Database& db, bool&) {
            EXPECT_TRUE(db.inTransaction());
            db.executeUpdate("insert into t values ('e', 1)");
        }));
        // The rows are "a" from the setup and "e" from the last transaction; "c" and "d" were
        // rolled back.
        EXPECT_EQ(count(*q, "select count(*) from t"), 2);
    }
}

TEST_F(DatabaseTest, NestedUseOfTheSameFileIsRefusedNotDeadlocked)
{
    auto q = DatabaseQueue::open(path);
    auto other = DatabaseQueue::open(path);  // a second queue on the same file shares its lock
    ASSERT_TRUE(q && other);
    bool innerRan = false;
    // Starts as true, so only a refusal from the inner call can turn it false.
    bool accepted = true;
    // The outer callback holds the file's lock on this thread, so an inner call that waited for it
    // would never return.
    q->inDatabase([&](Database&) {
        accepted = other->inDatabase([&](Database&) { innerRan = true; });
    });
    EXPECT_FALSE(accepted);
    EXPECT_FALSE(innerRan);
    EXPECT_TRUE(logged("nested use"));
    EXPECT_TRUE(q->inDatabase([](Database&) {}));  // the lock was released
}

TEST_F(DatabaseTest, QueuesOnOneFileSerialiseWritersFromManyThreads)
{
    // A deferred transaction reads before it writes: two connections of this process must still take
    // turns, losing no update and meeting no busy file.
    for (const TransactionKind& kind : kTransactionKinds) {
        SCOPED_TRACE(kind.name);
        std::remove(path.c_str());
        auto a = DatabaseQueue::open(path);
        // Another spelling of the same path: the two queues must recognise the file itself, not
        // compare the path text.
        auto b = DatabaseQueue::open(testing_support::testHome() + "/./test.db");
        ASSERT_TRUE(a && b);
        a->inDatabase([](Database& db) {
            db.executeUpdate("create table c (n integer)");
            db.executeUpdate("insert into c values (0)");
        });
        std::atomic<int> failures{0};
        std::vector<std::thread> threads;
        // Each thread gets its own copy of t, since the loop goes on changing it. Odd threads use
        // one queue and even threads the other, two threads on each.
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&, t, kind] {
                auto& q = (t % 2) ? *a : *b;
                for (int i = 0; i < 25; ++i)
                    if (!(q.*kind.call)([](Database& db, bool&) {
                            // The new value depends on the one read, so two overlapping
                            // transactions could both read 7 and both write 8, losing an update.
                            ResultSet rs = db.executeQuery("select n from c");
                            int64_t n = rs.next() ? rs.int64(0) : -1;
                            rs.close();
                            db.executeUpdate("update c set n = ?", n + 1);
                        }))
                        ++failures;
            });
        for (auto& t : threads) t.join();
        EXPECT_EQ(failures.load(), 0);
        // Four threads with 25 increments each; a lost update would leave the number below 100.
        EXPECT_EQ(count(*a, "select n from c"), 100);
    }
}

TEST_F(DatabaseTest, ResultSetsReuseStatementsAndReportOnesLeftOpen)
{
    auto q = DatabaseQueue::open(path);
    ASSERT_TRUE(q);
    q->inDatabase([](Database& db) {
        db.executeUpdate("create table t (n integer)");
        for (int i = 0; i < 3; ++i) db.executeUpdate("insert into t values (?)", i);
        // The same text while its cached statement is still stepping: a second statement is made.
        ResultSet outer = db.executeQuery("select n from t order by n");
        int pairs = 0;
        while (outer.next()) {
            ResultSet inner = db.executeQuery("select n from t order by n");
            while (inner.next()) ++pairs;
        }
        // Three outer rows times three inner ones. If both loops shared one statement, the inner
        // loop would use up the outer one's rows.
        EXPECT_EQ(pairs, 9);
        EXPECT_FALSE(outer.next());  // stays at the end instead of starting over
    });
    EXPECT_FALSE(logged("still open"));

    // Declared outside the callback so that it is still open when the callback returns, which is
    // when the queue reports it.
    ResultSet leaked;
    q->inDatabase([&](Database& db) { leaked = db.executeQuery("select n from t"); });
    EXPECT_TRUE(logged("still open"));
    leaked.close();
    q->inDatabase([](Database& db) { EXPECT_EQ(db.openResultSetCount(), 0); });
}

TEST_F(DatabaseTest, OpeningFailsCleanlyAndForeignFilesAreRecognised)
{
    // SQLite can create a missing file but not the folders leading to it.
    EXPECT_EQ(DatabaseQueue::open(testing_support::testHome() + "/no/such/folder/x.db"), nullptr);
    EXPECT_TRUE(logged("can't open"));

    {
        // The unnamed stream is closed at the end of this statement, so the text is on disk before
        // the file is opened.
        std::ofstream(path) << "this is a text file, not a database, but long enough to have a header....";
    }
    // Opening succeeds because SQLite does not look at the file's content until a statement needs
    // it; isReadable is what finds the problem.
    auto foreign = Database::open(path);
    ASSERT_TRUE(foreign);
    std::string reason;
    EXPECT_FALSE(foreign->isReadable(&reason));
    EXPECT_FALSE(reason.empty());

    auto fresh = Database::open(testing_support::testHome() + "/fresh.db");
    ASSERT_TRUE(fresh);
    EXPECT_TRUE(fresh->isReadable());

    auto q = DatabaseQueue::open(testing_support::testHome() + "/closed.db");
    ASSERT_TRUE(q);
    q->close();
    // The closed queue must refuse the work without calling the callback, whose body would fail
    // the test.
    EXPECT_FALSE(q->inDatabase([](Database&) { ADD_FAILURE() << "ran on a closed queue"; }));
}

}  // namespace
