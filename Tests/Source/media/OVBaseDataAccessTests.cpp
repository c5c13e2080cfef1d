/*
 * Exercises how a SQLite-backed store opens its file at a requested schema version: creating it,
 * reusing it, rebuilding it from an older version, or moving it aside. A small subclass supplies
 * the tables and counts the hooks called on it, and the fixture queries the resulting file through
 * the store's queue. Tests release a store before reopening its file, since the stored version is
 * acted on at opening. Expected outcomes are read from three places: the hook counters, the
 * captured console lines, and the rows left in the database.
 */
#include "Source/media/OVBaseDataAccess.h"

#include "Platform/Foundation/Console.h"
#include "Platform/Foundation/FileUtil.h"
#include "Platform/Foundation/Paths.h"
#include "Tests/Support/TestHelpers.h"
#include "Tests/Support/TestHome.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

namespace {

// A store with a parent table, a child table pointing at it, an index and a view.
class TestStore : public OVBaseDataAccess {
public:
    int initCalls = 0;
    int migrateCalls = 0;
    int32_t migratedFrom = 0;

    // Opening follows construction as a separate step, so the virtual hooks called by initWithPath
    // reach the overrides here. The store is returned even when the file can't be opened; a null
    // queue() is the sign of that.
    static std::shared_ptr<TestStore> open(const std::string& path, int32_t version)
    {
        auto store = std::make_shared<TestStore>();
        store->initWithPath(path, version);
        return store;
    }
    // The version table is not created here, yet it shows up in every schema listing because the
    // base class keeps it. Results are ignored, so on a file that already has these objects each
    // statement fails by itself and the next one still runs.
    void initSchemaWithDatabase(fnd::Database& db) override
    {
        ++initCalls;
        db.executeUpdate("create table parent (id integer primary key autoincrement, name text)");
        db.executeUpdate("create table child (parent_id integer references parent(id), note text)");
        db.executeUpdate("create index child_idx on child (parent_id)");
        db.executeUpdate("create view names as select name from parent");
    }
    // Only records the call; the base implementation does the actual migration, so the tests see
    // its default behaviour.
    void migrateSchemaFromVersion(int32_t from, int32_t to, fnd::Database& db) override
    {
        ++migrateCalls;
        migratedFrom = from;
        OVBaseDataAccess::migrateSchemaFromVersion(from, to, db);
    }
};

class OVBaseDataAccessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        path = testing_support::testHome() + "/Store.db";
    }
    bool logged(const std::string& part) const { return console.contains(part); }

    // Rows of a one-column query, as texts.
    static std::vector<std::string> column(OVBaseDataAccess& store, const char* sql)
    {
        std::vector<std::string> out;
        store.queue()->inDatabase([&](fnd::Database& db) {
            fnd::ResultSet rs = db.executeQuery(sql);
            while (rs.next()) out.push_back(rs.string(0));
        });
        return out;
    }
    // The autoincrement column makes SQLite add its own sqlite_sequence table, which the filter
    // hides. An underscore is a wildcard in LIKE, so it is escaped to match literally. Sorting by
    // name gives the order that fullSchema relies on.
    static std::vector<std::string> schema(OVBaseDataAccess& store)
    {
        return column(store, "select name from sqlite_master where name not like 'sqlite!_%' escape '!' order by name");
    }
    // Both inserts share one block because the child row takes its key from lastInsertRowId, which
    // must still refer to the parent just added.
    static void fill(OVBaseDataAccess& store)
    {
        store.queue()->inDatabase([](fnd::Database& db) {
            db.executeUpdate("insert into parent (name) values (?)", "p");
            db.executeUpdate("insert into child values (?, ?)", db.lastInsertRowId(), "c");
        });
    }
    // Changes only the stored number, not the tables, so the next opening takes the file for one
    // of that version.
    static void setVersion(OVBaseDataAccess& store, int32_t version)
    {
        store.queue()->inDatabase([&](fnd::Database& db) { db.executeUpdate("update schema_version set version = ?", version); });
    }

    std::string path;
    testing_support::ConsoleCapture console;
    const std::vector<std::string> fullSchema{"child", "child_idx", "names", "parent", "schema_version"};
};

TEST_F(OVBaseDataAccessTest, CreatesANewFileAndLeavesACurrentOneAlone)
{
    auto store = TestStore::open(path, 3);
    ASSERT_TRUE(store->queue());
    EXPECT_EQ(store->initCalls, 1);
    EXPECT_EQ(schema(*store), fullSchema);
    EXPECT_EQ(column(*store, "select version from schema_version"), std::vector<std::string>{"3"});
    fill(*store);
    store.reset();

    auto again = TestStore::open(path, 3);
    EXPECT_EQ(again->initCalls, 0);
    EXPECT_EQ(again->migrateCalls, 0);
    EXPECT_EQ(column(*again, "select note from child"), std::vector<std::string>{"c"});
    EXPECT_EQ(column(*again, "select version from schema_version"), std::vector<std::string>{"3"});
    EXPECT_FALSE(logged("Dropping schema"));
}

TEST_F(OVBaseDataAccessTest, AnOlderVersionStartsOverWithDropStatementsPerObject)
{
    {
        auto store = TestStore::open(path, 3);
        fill(*store);
        // The second call brings the parent ids to 2. If the counter survived the rebuild, the
        // next parent would get id 3 instead of the 1 expected below.
        fill(*store);
        setVersion(*store, 1);
    }
    auto store = TestStore::open(path, 3);
    EXPECT_EQ(store->migrateCalls, 1);
    EXPECT_EQ(store->migratedFrom, 1);
    EXPECT_TRUE(logged("Dropping schema"));
    EXPECT_FALSE(logged("DB Error"));  // every drop succeeded, the child's keys notwithstanding
    EXPECT_EQ(schema(*store), fullSchema);
    EXPECT_EQ(column(*store, "select count(*) from child"), std::vector<std::string>{"0"});
    EXPECT_EQ(column(*store, "select version from schema_version"), std::vector<std::string>{"3"});
    // The autoincrement counter starts again, the file is sound, and foreign keys are enforced once more.
    fill(*store);
    EXPECT_EQ(column(*store, "select id from parent"), std::vector<std::string>{"1"});
    EXPECT_EQ(column(*store, "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
    EXPECT_EQ(column(*store, "PRAGMA foreign_keys"), std::vector<std::string>{"1"});
    store->queue()->inDatabase([](fnd::Database& db) {
        // The only parent row has id 1, so key 99 points at nothing and the insert must be
        // refused.
        EXPECT_FALSE(db.executeUpdate("insert into child values (?, ?)", 99, "orphan"));
    });

    // Dropping alone leaves only an empty version table.
    store->queue()->inDatabase([&](fnd::Database& db) { store->dropSchemaWithDatabase(db); });
    EXPECT_EQ(schema(*store), std::vector<std::string>{"schema_version"});
    EXPECT_TRUE(column(*store, "select version from schema_version").empty());
}

TEST_F(OVBaseDataAccessTest, VersionMinusOneCreatesWithoutDropping)
{
    {
        auto raw = fnd::Database::open(path);
        // Gives the file a version row but none of the store's own tables; the connection closes
        // with the block, before the store opens the file.
        raw->executeUpdate("create table schema_version (version integer)");
        raw->executeUpdate("insert into schema_version values (-1)");
    }
    auto store = TestStore::open(path, 3);
    EXPECT_EQ(store->initCalls, 1);
    EXPECT_EQ(store->migrateCalls, 0);
    EXPECT_EQ(schema(*store), fullSchema);
    EXPECT_EQ(column(*store, "select version from schema_version"), std::vector<std::string>{"3"});

    // Tables that are already there stay, with their rows; their creation fails and is logged.
    fill(*store);
    setVersion(*store, -1);
    store.reset();
    store = TestStore::open(path, 3);
    // The counter belongs to the new store object, so 1 means this opening ran the creation hook
    // again over existing tables.
    EXPECT_EQ(store->initCalls, 1);
    EXPECT_FALSE(logged("Dropping schema"));
    EXPECT_TRUE(logged("already exists"));
    EXPECT_EQ(column(*store, "select note from child"), std::vector<std::string>{"c"});
    EXPECT_EQ(column(*store, "select version from schema_version"), std::vector<std::string>{"3"});
}

TEST_F(OVBaseDataAccessTest, UnusableFilesAreMovedAsideNeverDeleted)
{
    struct Case {
        const char* name;
        const char* asideLabel;
        const char* logPart;
    };
    const Case cases[] = {
        {"not a database", ".corrupt-", "can't be read"},
        {"newer schema", ".newer-version-", "newer than version 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string file = testing_support::testHome() + "/" + c.name + ".db";
        fnd::Data original;
        if (std::string(c.name) == "not a database") {
            // 4096 bytes without the SQLite header, so the file can't be read as a database.
            std::string text(4096, 'x');
            ASSERT_TRUE(fnd::File::writeAtomically(file, text));
        } else {
            // Written as version 7 and later opened as 3, which makes its schema newer than the
            // one asked for.
            auto store = TestStore::open(file, 7);
            fill(*store);
            // The store lets go of the file before its bytes are read for the later comparison.
            store.reset();
        }
        original = *fnd::File::read(file);

        auto store = TestStore::open(file, 3);
        ASSERT_TRUE(store->queue());
        EXPECT_TRUE(logged(c.logPart));
        EXPECT_EQ(store->initCalls, 1);
        EXPECT_EQ(store->migrateCalls, 0);
        EXPECT_EQ(schema(*store), fullSchema);
        EXPECT_EQ(column(*store, "select count(*) from parent"), std::vector<std::string>{"0"});

        std::vector<std::string> aside;
        // Only the start of the name is compared, for example "newer schema.db.newer-version-",
        // because a further suffix may follow the label. Including the case name keeps the two
        // cases apart in the shared folder.
        for (auto& name : fnd::File::list(testing_support::testHome()))
            if (name.rfind(std::string(c.name) + ".db" + c.asideLabel, 0) == 0) aside.push_back(name);
        // Stops the test here, as front() on an empty vector is undefined.
        ASSERT_FALSE(aside.empty());
        std::string asidePath = testing_support::testHome() + "/" + aside.front();
        EXPECT_EQ(fnd::File::read(asidePath), original);  // the old bytes, untouched
    }
}

TEST_F(OVBaseDataAccessTest, DataFilesLiveInCachesOrDocuments)
{
    EXPECT_EQ(OVBaseDataAccess::pathForDataFile("thumbnail-cache.db", true),
              fnd::Paths::caches() + "/thumbnail-cache.db");
    EXPECT_EQ(OVBaseDataAccess::pathForDataFile("Items.db", false), fnd::Paths::documents() + "/Items.db");

    // The parent folders don't exist, and SQLite creates a missing file but not missing folders,
    // so opening fails.
    auto store = TestStore::open(testing_support::testHome() + "/missing/folder/x.db", 1);
    EXPECT_FALSE(store->queue());
    EXPECT_TRUE(logged("can't open"));
}

}  // namespace
