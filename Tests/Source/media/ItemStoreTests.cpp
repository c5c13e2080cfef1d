// The item store on a file in the test's home: items kept whole with typed values, buffers shared by their
// SHA-1, relative paths, removal, the 3-to-4 migration of a file made here, and all-or-nothing writes.

#include "Source/media/OVItemStore.h"

#include "Platform/Foundation/Json.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/Paths.h"
#include "Platform/Foundation/RunLoop.h"
#include "Source/media/OVBuffer.h"
#include "Source/media/OVFraction.h"
#include "Source/media/OVPropertyKeys.h"
#include "Source/media/OVThumbnailCache.h"

#include "Tests/Source/media/SnapshotReplacements.h"
#include "Tests/Support/TestHelpers.h"
#include "Tests/Source/media/ItemStoreTables.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <thread>

namespace {

using testing_support::parseJson;

// Each test gets its own store instance and a count of the change notifications delivered. Items
// are made by downloadedItem() and stored through the public interface, while rows() looks at the
// tables underneath, so a test can check both what is written and what is read back.
class ItemStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        OVItemStore::resetInstanceForTesting();
        store = OVItemStore::instance();
        // A fatal failure in SetUp keeps the test body from running, so rows() is not reached
        // without a queue.
        ASSERT_TRUE(store->queue());
        fnd::NotificationCenter::defaultCenter().observe(OVItemStoreDidChangeNotification, nullptr,
                                                         [this](const fnd::Notification&) { ++changes; });
    }
    void TearDown() override { OVItemStore::resetInstanceForTesting(); }

    // The item mixes value kinds that have a column of their own (text, number, boolean, date,
    // fraction, buffer) with a list and a dictionary that have none. The id is pasted into the
    // JSON and the path as it is, so it must not hold quotes or backslashes. The snapshot is added
    // after parsing, since the JSON carries no bytes.
    std::shared_ptr<Orvane_OVItem> downloadedItem(const std::string& id, const fnd::Data& snapshot)
    {
        auto item = Orvane_OVItem::deJSONize(parseJson(R"({"itemId": ")" + id + R"(", "itemClass": "FileSystemLoader:VideoFile",
            "originalItemId": "src", "originalResourceHash": "orh",
            "properties": {"Name": "Clip.mp4", "Size": 1920, "Flag": true, "List": [1, 2], "Nested": {"a": 1},
                "LastModified": {"__type__": "timestamp", "value": "Tue, 05 Mar 2013 17:04:09 GMT"}},
            "mediaInfo": {"mediaInfoType": 0, "resourceHash": "rh", "errors": ["first", "second"],
                "properties": {"Duration": 10.5, "SnapshotHash": "h"},
                "streams": [{"name": "0", "type": 1, "properties": {"Width": 720, "Height": 576,
                    "PixelAspectRatio": {"__type__": "fraction", "num": 16, "den": 15}}},
                    {"name": "1", "type": 2, "properties": null}]}})"));
        (*item->mediaInfo()->mutableProperties())[kOVPropertySnapshot] =
            OVValue(OVBuffer::bufferWithData(snapshot, "image/jpeg"));
        item->setPath(fnd::Paths::documents() + "/StoredFiles/" + id + ".mp4");
        item->setDownloadConnectionId("conn-1");
        item->setDownloadUserId("user-1");
        return item;
    }

    // Rows of a query as "a|b|c" lines, read with bare SQLite.
    std::vector<std::string> rows(const std::string& sql)
    {
        std::vector<std::string> out;
        store->queue()->inDatabase([&](fnd::Database& db) {
            fnd::ResultSet rs = db.executeQuery(sql);
            while (rs.next()) {
                std::string line;
                // A null column is written as the word NULL to keep it apart from an empty string.
                // Reals come out in SQLite's own text form, so 1920 reads "1920.0".
                for (int i = 0; i < rs.columnCount(); ++i)
                    line += (i ? "|" : "") + (rs.isNull(i) ? std::string("NULL") : rs.string(i));
                out.push_back(line);
            }
        });
        return out;
    }

    // The migration test lets go of this reference before it replaces the file, then takes a new
    // instance.
    std::shared_ptr<OVItemStore> store;
    // Rises only when the main run loop delivers a notification, so it stays 0 right after a
    // write.
    int changes = 0;
};

TEST_F(ItemStoreTest, ItemsComeBackWholeWithTypedValues)
{
    // The SHA-1 of these three bytes is the a9993e... id expected below.
    const fnd::Data abc{'a', 'b', 'c'};
    auto item = downloadedItem("v-1", abc);
    ASSERT_TRUE(store->storeItem(*item));
    ASSERT_TRUE(store->storeItem(*item));  // replaces: still one item
    EXPECT_EQ(rows("select count(*) from item"), std::vector<std::string>{"1"});
    EXPECT_EQ(rows("select path, download_connection_id, media_info_type from item"),
              std::vector<std::string>{"StoredFiles/v-1.mp4|conn-1|0"});
    // One column group per type; the buffer under the SHA-1 of its bytes.
    EXPECT_EQ(rows("select key, value_number, value_string, value_boolean, value_buffer_id, value_buffer_mime_type, "
                   "value_fraction_num, value_fraction_den, value_date_time from property where scope = 0 or "
                   "key in ('Snapshot', 'PixelAspectRatio') order by key"),
              (std::vector<std::string>{
                  "Flag|NULL|NULL|1|NULL|NULL|NULL|NULL|NULL",
                  "LastModified|NULL|NULL|NULL|NULL|NULL|NULL|NULL|1362503049.0",
                  "Name|NULL|Clip.mp4|NULL|NULL|NULL|NULL|NULL|NULL",
                  "PixelAspectRatio|NULL|NULL|NULL|NULL|NULL|16|15|NULL",
                  "Size|1920.0|NULL|NULL|NULL|NULL|NULL|NULL|NULL",
                  "Snapshot|NULL|NULL|NULL|a9993e364706816aba3e25717850c26c9cd0d89d|image/jpeg|NULL|NULL|NULL",
              }));

    auto back = store->itemForId("v-1");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->itemClass(), "FileSystemLoader:VideoFile");
    EXPECT_EQ(back->path(), fnd::Paths::documents() + "/StoredFiles/v-1.mp4");
    EXPECT_EQ(back->originalItemId(), "src");
    EXPECT_EQ(back->originalResourceHash(), "orh");
    EXPECT_EQ(back->downloadUserId(), "user-1");
    const OVDictionary& p = *back->properties();
    // Numbers share one real column, so the integer 1920 comes back as the real 1920.0. The
    // boolean has its own column and stays a boolean.
    EXPECT_TRUE(p.at("Size").plain().isReal());
    EXPECT_EQ(p.at("Size").asDouble(), 1920.0);
    EXPECT_TRUE(p.at("Flag").isBool());
    EXPECT_TRUE(p.at("Flag").asBool());
    EXPECT_EQ(p.at("LastModified").asDate().secondsSince1970, 1362503049.0);
    EXPECT_FALSE(p.count("List"));    // arrays are not stored
    EXPECT_FALSE(p.count("Nested"));  // nor dictionaries
    EXPECT_EQ(p.at("Name").asString(), "Clip.mp4");

    auto info = back->mediaInfo();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->resourceHash(), "rh");
    EXPECT_EQ(info->parsingErrors(), (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(info->property(kOVPropertyDuration)->asDouble(), 10.5);
    EXPECT_EQ(*info->property(kOVPropertySnapshot)->buffer(), *OVBuffer::bufferWithData(abc, "image/jpeg"));
    ASSERT_EQ(info->streams().size(), 2u);
    EXPECT_EQ(info->streams()[0]->name(), "0");
    EXPECT_EQ(info->streams()[0]->type(), 1);
    // Numerator and denominator are stored apart, so 16/15 comes back exactly and not as a rounded
    // decimal.
    EXPECT_EQ(*info->streams()[0]->property(kOVPropertyPixelAspectRatio)->fraction(), OVFraction(16, 15));
    EXPECT_EQ(info->streams()[1]->type(), 2);
    // This stream was made with null properties and comes back with an empty dictionary, so a
    // reader of stored items meets no null here.
    ASSERT_TRUE(info->streams()[1]->properties());
    EXPECT_TRUE(info->streams()[1]->properties()->empty());
    // The width is kept and the height corrected by the pixel aspect ratio: 576 * 15 / 16 = 540.
    EXPECT_EQ(back->presentationSize(), (gfx::Size{720, 540}));

    // The type asked for is the media info type, which is 0 for this item.
    EXPECT_EQ(store->itemsWithType(0).size(), 1u);
    EXPECT_TRUE(store->itemsWithType(1).empty());
    EXPECT_FALSE(store->itemForId("v-404"));
    // The table holds "StoredFiles/v-1.mp4", and the Documents folder is put back in front on
    // reading.
    EXPECT_EQ(store->pathsForAllItems(), std::vector<std::string>{fnd::Paths::documents() + "/StoredFiles/v-1.mp4"});
    // Every write posts one change notification on a later turn of the main loop.
    EXPECT_EQ(changes, 0);
    fnd::RunLoop::main().runPending();
    // The two storeItem() calls give two notifications. The replacement counts once, not as a
    // removal and an insertion, and the reads add none.
    EXPECT_EQ(changes, 2);
}

TEST_F(ItemStoreTest, EqualBuffersAreStoredOnceAndLeaveWithTheirLastUser)
{
    const fnd::Data abc{'a', 'b', 'c'};
    ASSERT_TRUE(store->storeItem(*downloadedItem("v-1", abc)));
    ASSERT_TRUE(store->storeItem(*downloadedItem("v-2", abc)));
    EXPECT_EQ(rows("select id, length(data) from buffer"),
              std::vector<std::string>{"a9993e364706816aba3e25717850c26c9cd0d89d|3"});
    // The snapshot of "v-2" still refers to the same buffer row, so the row has to outlive the
    // first item. It goes only with the second removal.
    store->removeItemWithId("v-1");
    EXPECT_EQ(rows("select count(*) from buffer"), std::vector<std::string>{"1"});
    EXPECT_TRUE(store->itemForId("v-2")->mediaInfo()->property(kOVPropertySnapshot));
    // Removal takes the absolute path although the row holds the relative one, so the path has to
    // be made relative before it is compared.
    store->removeItemWithPath(fnd::Paths::documents() + "/StoredFiles/v-2.mp4");
    EXPECT_EQ(rows("select count(*) from buffer"), std::vector<std::string>{"0"});
    EXPECT_EQ(rows("select count(*) from item"), std::vector<std::string>{"0"});
    EXPECT_EQ(rows("select count(*) from property"), std::vector<std::string>{"0"});

    // A property whose buffer row is gone reads back as absent.
    ASSERT_TRUE(store->storeItem(*downloadedItem("v-3", abc)));
    store->queue()->inDatabase([](fnd::Database& db) {
        db.executeUpdate("PRAGMA foreign_keys = OFF");
        db.executeUpdate("delete from buffer");
    });
    // Only the snapshot is lost: the item still loads, and the duration next to it is intact.
    auto back = store->itemForId("v-3");
    EXPECT_FALSE(back->mediaInfo()->property(kOVPropertySnapshot));
    EXPECT_TRUE(back->mediaInfo()->property(kOVPropertyDuration));
}

TEST_F(ItemStoreTest, AFailedStatementLeavesTheStoredItemAsItWas)
{
    ASSERT_TRUE(store->storeItem(*downloadedItem("v-1", {1})));
    // The rows include item_id, which refers to an autoincrement id. An item deleted and inserted
    // anew would get a higher id, so even a rewrite with equal values would show up in the
    // comparison.
    auto before = rows("select * from property order by rowid");
    // The trigger fires for the key 'Boom' alone, so other rows of the new item may already be
    // written when it strikes. In SQLite, raise(abort) undoes just the failing statement and
    // leaves the transaction open, so the store itself has to roll back the earlier steps, the
    // removal of the old item among them.
    store->queue()->inDatabase([](fnd::Database& db) {
        db.executeUpdate(
            "create trigger boom before insert on property when new.key = 'Boom' begin select raise(abort, 'boom'); "
            "end");
    });
    // The snapshot holds the byte 2 where the stored one holds 1, so the last check can tell which
    // version survived.
    auto item = downloadedItem("v-1", {2});
    (*item->properties())["Boom"] = OVValue("x");
    EXPECT_FALSE(store->storeItem(*item));
    // Not half a new item, and not the old one removed: the old one whole.
    EXPECT_EQ(rows("select * from property order by rowid"), before);
    auto back = store->itemForId("v-1");
    ASSERT_TRUE(back);
    EXPECT_EQ(*back->mediaInfo()->property(kOVPropertySnapshot)->buffer()->data(), fnd::Data{1});
}

TEST_F(ItemStoreTest, PathsAreKeptRelativeToDocumentsWhateverItsNames)
{
    const std::string documents = fnd::Paths::documents();
    // The number of slashes is the number of folders in the Documents path: "/home/u/Documents"
    // has 3, and the other folder becomes "/x0/x1/x2".
    size_t depth = std::count(documents.begin(), documents.end(), '/');
    std::string other;  // another folder of the same depth
    for (size_t i = 0; i < depth; ++i) other += "/x" + std::to_string(i);
    struct Case {
        std::string path, relative;
    };
    // An absolute path loses as many leading folders as Documents has, whatever they are called,
    // so the first two rows agree. A path without a leading slash is already relative and stays as
    // it is, and the short "/a.mp4" loses just its slash.
    const Case cases[] = {
        {documents + "/StoredFiles/a.mp4", "StoredFiles/a.mp4"},
        {other + "/StoredFiles/a.mp4", "StoredFiles/a.mp4"},
        {"StoredFiles/a.mp4", "StoredFiles/a.mp4"},
        {"/a.mp4", "a.mp4"},
    };
    for (const auto& c : cases) EXPECT_EQ(OVItemStore::relativePath(c.path), c.relative) << c.path;
    EXPECT_EQ(OVItemStore::absolutePath("StoredFiles/a.mp4"), documents + "/StoredFiles/a.mp4");
    // A path from another folder of the same depth is moved under the present Documents folder,
    // not returned unchanged.
    EXPECT_EQ(OVItemStore::absolutePath(other + "/StoredFiles/a.mp4"), documents + "/StoredFiles/a.mp4");
}

TEST_F(ItemStoreTest, VersionThreeFilesGetRelativePaths)
{
    // A version 3 file written by an installation whose Documents folder had other names at the same depth.
    OVItemStore::resetInstanceForTesting();
    // The singleton is reset above, but the fixture still holds the old instance. Both have to let
    // go so that the old store does not keep the file open while it is replaced.
    store.reset();
    const std::string path = fnd::Paths::documents() + "/Items.db";
    // The result is not checked. If the file stayed, creating the tables again would fail in the
    // assertion below.
    std::remove(path.c_str());
    const std::string documents = fnd::Paths::documents();
    std::string old;
    for (size_t i = 0; i < size_t(std::count(documents.begin(), documents.end(), '/')); ++i)
        old += "/old" + std::to_string(i);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    // The file is written with bare SQLite, so the store has no part in making its own test data.
    // The property row names item 1, the id SQLite gives to the first row of the new table.
    const std::string sql =
        std::string("create table schema_version (version integer); insert into schema_version values (3);") +
        media_test::kItemStoreTables +
        "insert into item (item_id, item_class, path, media_info_type) values ('v-1', 'FileSystemLoader:VideoFile', '" +
        old + "/StoredFiles/a.mp4', 0);"
        "insert into property (item_id, scope, key, value_string) values (1, 0, 'Name', 'a.mp4');";
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    // The connection is closed before the store opens the same file.
    sqlite3_close(db);

    // Opening the store is what starts the migration. The next two checks see version 4 and the
    // path without its "/old0/old1..." folders.
    store = OVItemStore::instance();
    EXPECT_EQ(rows("select version from schema_version"), std::vector<std::string>{"4"});
    EXPECT_EQ(rows("select path from item"), std::vector<std::string>{"StoredFiles/a.mp4"});
    auto items = store->itemsWithType(0);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0]->displayName(), "a.mp4");
    // The row was written under the old folder names, yet the present absolute path finds it,
    // because both come down to "StoredFiles/a.mp4".
    store->removeItemWithPath(documents + "/StoredFiles/a.mp4");
    EXPECT_TRUE(store->itemsWithType(0).empty());
}

// Items read from the store on another thread while the main thread takes replaced snapshots: each item joins
// the live items only once it is whole, so every one takes the next replacement (and under ThreadSanitizer the
// two threads never touch a field together).
TEST_F(ItemStoreTest, ItemsReadOnAnotherThreadWhileSnapshotsAreReplaced)
{
    // One stored item is enough, as each read adds its result to the list. The strings "orh" and
    // "h" passed below are the originalResourceHash and SnapshotHash that downloadedItem() sets,
    // and have to change together with them.
    ASSERT_TRUE(store->storeItem(*downloadedItem("v-1", fnd::Data{'a'})));
    // "orh" is the item's playback-state identifier.
    media_test::expectReadItemsTakeTheLastReplacement(
        100, [&](media_test::Items& items) { items.push_back(store->itemForId("v-1")); }, "orh", "h", 100);
}

}  // namespace
