/*
 * Runs the thumbnail cache against its SQLite file and checks rows, returned images and
 * notifications together. The fixture opens a new cache instance and counts what it posts.
 * Notifications wait for the main run loop, so a test calls deliver() before it looks at the
 * counters, and again before it zeroes them, or earlier posts would be counted later. Rows are
 * keyed by hash, item identifier and size, where -1x-1 stands for the full-size image. Tests that
 * reopen the file must let go of both the shared instance and the fixture's own pointer first.
 */
#include "Source/media/OVThumbnailCache.h"

#include "Platform/Foundation/Database.h"
#include "Platform/Foundation/FileUtil.h"
#include "Platform/Foundation/Paths.h"
#include "Platform/Foundation/RunLoop.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// Fills the whole image with one byte value, so that a test can tell from the data which insert an
// image came from. A null type gives a buffer without a MIME type.
std::shared_ptr<OVBuffer> image(uint8_t fill, size_t size = 16, const char* mime = "image/jpeg")
{
    return OVBuffer::bufferWithData(fnd::Data(size, fill), mime ? std::optional<std::string>(mime) : std::nullopt);
}

class OVThumbnailCacheTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Drops an instance left by an earlier test, so the one fetched next opens the database
        // anew.
        OVThumbnailCache::resetInstanceForTesting();
        cache = OVThumbnailCache::instance();
        // Ends the setup if the database didn't open, since the tests go through this queue.
        ASSERT_TRUE(cache->queue());
        // A converted copy: its playback-state identifier is its source's id "src".
        item = std::make_shared<Orvane_OVItem>();
        item->setItemId("copy");
        item->setOriginalItemId("src");
        auto& center = fnd::NotificationCenter::defaultCenter();
        center.observe(OVThumbnailCacheDidChangeNotification, nullptr,
                       [this](const fnd::Notification&) { ++changes; });
        center.observe(OVThumbnailCacheDidReplaceThumbnailNotification, nullptr,
                       [this](const fnd::Notification& n) { replaced.push_back(n); });
    }
    void TearDown() override { OVThumbnailCache::resetInstanceForTesting(); }

    // Lets the main loop deliver the notifications posted for later.
    void deliver() { fnd::RunLoop::main().runPending(); }

    // Reads the table itself and not the cache's lookups, in a fixed order so the lists can be
    // compared whole. Sizes are read as text, so a row looks like "h src 100x75".
    std::vector<std::string> rows()
    {
        std::vector<std::string> out;
        cache->queue()->inDatabase([&](fnd::Database& db) {
            fnd::ResultSet rs = db.executeQuery(
                "select hash, item_id, width, height from cache_item order by hash, item_id, width, height");
            while (rs.next())
                out.push_back(rs.string(0) + " " + rs.string(1) + " " + rs.string(2) + "x" + rs.string(3));
        });
        return out;
    }

    std::shared_ptr<OVThumbnailCache> cache;
    std::shared_ptr<Orvane_OVItem> item;
    // Goes up when deliver() runs and not at the time of the insert.
    int changes = 0;
    std::vector<fnd::Notification> replaced;
};

TEST_F(OVThumbnailCacheTest, FileInCachesWithTheSchemaAsStored)
{
    std::string path = fnd::Paths::caches() + "/thumbnail-cache.db";
    EXPECT_EQ(cache->databasePath(), path);
    cache->insertThumbnail(image(1), "h", *item, {100, 75});
    // The rest needs the command-line tool. Without it the test is skipped after the path check,
    // which has counted by then.
    if (std::system("command -v sqlite3 >/dev/null 2>&1") != 0) GTEST_SKIP() << "no sqlite3 command-line tool";

    // typeof(width) shows that the size given as a floating-point number was stored as an integer,
    // and length(data) gives the 16 bytes of the image.
    std::string command = "sqlite3 '" + path + "' '.schema' 'select version from schema_version;' "
                          "'select hash, item_id, typeof(width), width, height, mime_type, length(data) from cache_item;'";
    // Another process reads the file, so the row must have been committed and not just be visible
    // to the cache's own connection.
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_TRUE(pipe);
    std::string out;
    // fgets keeps the line ends and splits longer lines, so appending the pieces restores the
    // output exactly.
    std::array<char, 512> buf{};
    while (fgets(buf.data(), int(buf.size()), pipe)) out += buf.data();
    EXPECT_EQ(pclose(pipe), 0);
    EXPECT_EQ(out,
              "CREATE TABLE schema_version (version integer);\n"
              "CREATE TABLE cache_item (hash text not null, item_id text not null, width integer not null, height "
              "integer not null, mime_type text,data blob);\n"
              "CREATE UNIQUE INDEX cache_item_idx1 on cache_item (hash, item_id, width, height);\n"
              "4\n"
              "h|src|integer|100|75|image/jpeg|16\n");
}

TEST_F(OVThumbnailCacheTest, ScaledCopiesReplaceOnlyTheirOwnSize)
{
    auto full = image(1);
    ASSERT_TRUE(cache->insertThumbnail(full, "h", *item));
    ASSERT_TRUE(cache->insertThumbnail(image(2), "h", *item, {100, 75}));
    // The height stays 37.5 although the column is declared integer: SQLite keeps a number that
    // has a fraction, while 100.0 becomes 100.
    ASSERT_TRUE(cache->insertThumbnail(image(3), "h", *item, {50, 37.5}));
    // Same hash, item and size as the second insert, so it takes that row's place: four inserts
    // leave three rows.
    ASSERT_TRUE(cache->insertThumbnail(image(4), "h", *item, {100, 75}));
    EXPECT_EQ(rows(), (std::vector<std::string>{"h src -1x-1", "h src 50x37.5", "h src 100x75"}));

    auto copy = cache->getThumbnail("h", *item, {100, 75});
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->data(), fnd::Data(16, 4));
    EXPECT_EQ(copy->mimeType(), "image/jpeg");
    // Compares the contents here and the pointers on the next line: the image read back is equal
    // to the one stored but is not the same object.
    EXPECT_EQ(*cache->getThumbnail("h", *item), *full);
    EXPECT_NE(cache->getThumbnail("h", *item), full);  // a new buffer
    // A size that isn't stored gives null. The full-size image is not handed out in its place.
    EXPECT_EQ(cache->getThumbnail("h", *item, {200, 150}), nullptr);
    EXPECT_EQ(cache->getThumbnail("other", *item), nullptr);

    EXPECT_EQ(changes, 0);  // posted on a later turn of the main loop
    deliver();
    // One change for each of the four inserts. The 100x75 copy did replace an older one, yet that
    // posts no replacement notification, which is kept for full-size images.
    EXPECT_EQ(changes, 4);
    EXPECT_TRUE(replaced.empty());  // the first full-size image replaced nothing
}

TEST_F(OVThumbnailCacheTest, FullSizeImageReplacesEverythingOfItsHashAndItem)
{
    // Rows under the item's own id (written by an older version) count as the item's too.
    cache->queue()->inDatabase([](fnd::Database& db) {
        // Written past the cache, so no notification comes from it.
        db.executeUpdate("insert into cache_item values (?, ?, ?, ?, ?, ?)", "h", "copy", 100, 75, "image/png",
                         fnd::Data{9});
    });
    Orvane_OVItem other;
    // Same hash and size as the row above but another item, to show that the deletion goes by item
    // as well as hash.
    other.setItemId("someone-else");
    ASSERT_TRUE(cache->insertThumbnail(image(5), "h", other, {100, 75}));
    ASSERT_TRUE(cache->insertThumbnail(image(6), "h", *item, {40, 30}));
    // The lookup finds the row under "copy" although new rows of this item go under "src".
    ASSERT_EQ(cache->getThumbnail("h", *item, {100, 75})->mimeType(), "image/png");

    auto fresh = image(7, 32, nullptr);
    // Takes away both the "copy" row and the 40x30 row under "src" and leaves the other item's row
    // alone.
    ASSERT_TRUE(cache->insertThumbnail(fresh, "h", *item));
    EXPECT_EQ(rows(), (std::vector<std::string>{"h someone-else 100x75", "h src -1x-1"}));
    auto got = cache->getThumbnail("h", *item);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->data(), fnd::Data(32, 7));
    // A missing type is stored as null and comes back missing, not as empty text.
    EXPECT_FALSE(got->mimeType());

    deliver();
    // Three inserts went through the cache. Just the last was a full-size image with rows to
    // replace, hence the single replacement below.
    EXPECT_EQ(changes, 3);
    ASSERT_EQ(replaced.size(), 1u);
    EXPECT_EQ(replaced[0].userInfo[OVThumbnailCacheUserInfoHashKey].asString(), "h");
    EXPECT_EQ(replaced[0].userInfo[OVThumbnailCacheUserInfoItemIdentifierKey].asString(), "src");
    EXPECT_EQ(OVThumbnailCache::thumbnailFromNotification(replaced[0]), fresh);  // the very buffer
    EXPECT_EQ(replaced[0].object, nullptr);
}

TEST_F(OVThumbnailCacheTest, AFailedRowOfABatchIsSkippedAndTheOthersStay)
{
    ASSERT_TRUE(cache->insertThumbnail(image(1), "h", *item));
    ASSERT_TRUE(cache->insertThumbnail(image(2), "h", *item, {10, 10}));
    ASSERT_TRUE(cache->insertThumbnail(image(7), "h4", *item));
    deliver();
    changes = 0;

    // The second row can't be stored (no identifier at all): it alone is skipped.
    auto anonymous = std::make_shared<Orvane_OVItem>();
    // The first entry removes the full-size and the 10x10 row of "h", and the third is stored
    // although the second fails.
    std::vector<OVThumbnailCache::Insertion> batch{
        {image(3), "h", item}, {image(4), "h2", anonymous}, {image(6), "h2", item, {20, 20}}};
    // A skipped row doesn't make the batch fail as a whole.
    EXPECT_TRUE(cache->insertThumbnails(batch));
    EXPECT_EQ(rows(), (std::vector<std::string>{"h src -1x-1", "h2 src 20x20", "h4 src -1x-1"}));
    EXPECT_EQ(cache->getThumbnail("h", *item)->data(), fnd::Data(16, 3));
    deliver();
    // A batch posts one change however many rows it stored.
    EXPECT_EQ(changes, 1);
    ASSERT_EQ(replaced.size(), 1u);
    EXPECT_EQ(OVThumbnailCache::thumbnailFromNotification(replaced[0]), batch[0].thumbnail);

    // A row whose old image was deleted before its insert failed keeps that old image: an image longer than
    // the connection allows can't be bound.
    cache->queue()->inDatabase([](fnd::Database& db) { sqlite3_limit(db.handle(), SQLITE_LIMIT_LENGTH, 1000); });
    replaced.clear();
    changes = 0;
    // The middle entry fails after its old row was deleted, so that deletion has to be undone
    // alone: "h4" keeps image 7, while "h" before it and "h5" after it are stored.
    batch = {{image(8), "h", item}, {image(9, 2000), "h4", item}, {image(10), "h5", item}};
    EXPECT_TRUE(cache->insertThumbnails(batch));
    EXPECT_EQ(rows(), (std::vector<std::string>{"h src -1x-1", "h2 src 20x20", "h4 src -1x-1", "h5 src -1x-1"}));
    EXPECT_EQ(cache->getThumbnail("h", *item)->data(), fnd::Data(16, 8));
    EXPECT_EQ(cache->getThumbnail("h4", *item)->data(), fnd::Data(16, 7));
    deliver();
    EXPECT_EQ(changes, 1);
    ASSERT_EQ(replaced.size(), 1u);  // only "h" replaced an image
    EXPECT_EQ(OVThumbnailCache::thumbnailFromNotification(replaced[0]), batch[0].thumbnail);

    // Single inserts that can't be stored, and batches with an entry lacking its image, write nothing.
    replaced.clear();
    changes = 0;
    auto before = rows();
    EXPECT_FALSE(cache->insertThumbnail(image(5), "h3", *anonymous));
    EXPECT_FALSE(cache->insertThumbnail(nullptr, "h", *item));
    // Unlike a row that fails while being stored, an entry without an image refuses the whole
    // batch, so "h6" isn't written either.
    EXPECT_FALSE(cache->insertThumbnails({{image(11), "h6", item}, {nullptr, "h7", item}}));
    EXPECT_EQ(rows(), before);
    deliver();
    EXPECT_EQ(changes, 0);
    EXPECT_TRUE(replaced.empty());
}

TEST_F(OVThumbnailCacheTest, ClearingEmptiesAndShrinksTheFile)
{
    std::vector<OVThumbnailCache::Insertion> batch;
    // 40 images of 20000 bytes make 800000 bytes, so the file has to be larger than that.
    for (int i = 0; i < 40; ++i) batch.push_back({image(uint8_t(i), 20000), "h" + std::to_string(i), item});
    ASSERT_TRUE(cache->insertThumbnails(batch));
    uint64_t before = cache->thumbnailCacheSize();
    EXPECT_GT(before, 40u * 20000u);
    deliver();
    changes = 0;

    EXPECT_TRUE(cache->clearThumbnailCache());
    // Deleting rows alone leaves their pages in an SQLite file as free space, so a tenth of the
    // size is reached just when the file itself is shrunk.
    EXPECT_LT(cache->thumbnailCacheSize(), before / 10);
    EXPECT_EQ(cache->getThumbnail("h1", *item), nullptr);
    EXPECT_TRUE(rows().empty());
    deliver();
    EXPECT_EQ(changes, 1);
}

TEST_F(OVThumbnailCacheTest, ACacheOfAnotherSchemaVersionStartsEmpty)
{
    cache->insertThumbnail(image(1), "h", *item);
    // The current version is 4, so 3 marks the file as belonging to another schema.
    cache->queue()->inDatabase([](fnd::Database& db) { db.executeUpdate("update schema_version set version = 3"); });
    OVThumbnailCache::resetInstanceForTesting();
    // The fixture's pointer would keep the old object alive beside the new one.
    cache.reset();
    auto reopened = OVThumbnailCache::instance();
    EXPECT_EQ(reopened->getThumbnail("h", *item), nullptr);
    ASSERT_TRUE(reopened->insertThumbnail(image(2), "h", *item));
    EXPECT_EQ(reopened->getThumbnail("h", *item)->data(), fnd::Data(16, 2));
}

// Files whose first page reads fine but that are damaged further in, or that have a schema version but no
// table, once passed the open check and failed every store and read for good. They are moved aside now.
TEST_F(OVThumbnailCacheTest, DamagedCachesAreMovedAsideAndReplaced)
{
    // Copied now, because the cache is let go before the damage is done.
    const std::string path = cache->databasePath();
    const std::string folder = path.substr(0, path.rfind('/'));
    const std::string name = path.substr(path.rfind('/') + 1);
    struct Case {
        const char* name;
        std::function<void()> damage;
    };
    const Case cases[] = {
        {"pages after the first overwritten",
         [&] {
             // Opened for update, so the content is overwritten in place and the file keeps its
             // length.
             FILE* f = std::fopen(path.c_str(), "r+b");
             ASSERT_TRUE(f);
             std::fseek(f, 0, SEEK_END);
             const long size = std::ftell(f);
             ASSERT_GT(size, 3 * 4096);
             // Starts at byte 8192 and runs to the end, so the file header stays readable and the
             // damage shows further in.
             std::fseek(f, 2 * 4096, SEEK_SET);
             const std::vector<char> junk(size_t(size - 2 * 4096), '\x5a');
             std::fwrite(junk.data(), 1, junk.size(), f);
             std::fclose(f);
         }},
        {"schema version without the table",
         [&] {
             auto db = fnd::Database::open(path);
             ASSERT_TRUE(db);
             // The version row stays at 4, so a check of the version alone would accept this file.
             db->executeUpdate("drop table cache_item");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // 24 images of 4000 bytes make 96000 bytes, well over the three pages of 4096 that the
        // first case asks for.
        for (int i = 0; i < 24; ++i) ASSERT_TRUE(cache->insertThumbnail(image(uint8_t(i), 4000), "h" + std::to_string(i), *item));
        // The cache must be closed before the file is damaged, so that the next open is what meets
        // the damage.
        OVThumbnailCache::resetInstanceForTesting();
        cache.reset();
        c.damage();

        cache = OVThumbnailCache::instance();
        EXPECT_EQ(cache->getThumbnail("h1", *item), nullptr);
        ASSERT_TRUE(cache->insertThumbnail(image(7), "h", *item));
        ASSERT_NE(cache->getThumbnail("h", *item), nullptr);
        EXPECT_EQ(cache->getThumbnail("h", *item)->data(), fnd::Data(16, 7));
        size_t aside = 0;
        // rfind from position 0 matches just at the start of the name. The second case still finds
        // the file set aside by the first, hence at least one and not exactly one.
        for (const auto& file : fnd::File::list(folder)) aside += file.rfind(name + ".corrupt-", 0) == 0;
        EXPECT_GE(aside, 1u);
        // Leaves an empty cache for the next case to fill.
        cache->clearThumbnailCache();
    }
}

TEST_F(OVThumbnailCacheTest, ThreadsInsertAndLookUpSideBySide)
{
    std::vector<std::thread> threads;
    // Atomic because the four threads count in it. The fixture's own counter needs no such care,
    // as it is changed by deliver() on the main thread.
    std::atomic<int> failures{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 20; ++i) {
                // Thread and index make the hash unique, so no thread replaces another's row and
                // each must read back exactly what it has just stored.
                std::string hash = "h" + std::to_string(t) + "-" + std::to_string(i);
                if (!cache->insertThumbnail(image(uint8_t(i)), hash, *item, {64, 48})) ++failures;
                auto got = cache->getThumbnail(hash, *item, {64, 48});
                if (!got || got->data() != fnd::Data(16, uint8_t(i))) ++failures;
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures.load(), 0);
    // Four threads with 20 inserts each, counted after the joins.
    EXPECT_EQ(rows().size(), 80u);
    deliver();
    EXPECT_EQ(changes, 80);  // every notification arrives on the main thread
}

}  // namespace

namespace {

// The size answers in 64 bits: a file past 4 GiB (sparse here, so no disk is used) reads whole.
TEST_F(OVThumbnailCacheTest, SizePastFourGibibytesDoesNotWrap)
{
    ASSERT_TRUE(cache->insertThumbnails({{image(1, 100), "h1", item}}));
    const uint64_t original = cache->thumbnailCacheSize();
    // In 32 bits this would wrap to 1572864, the part above 4 GiB.
    const uint64_t big = (uint64_t(1) << 32) + 3 * 512 * 1024;  // 4 GiB + 1.5 MiB
    ASSERT_EQ(0, ::truncate(cache->databasePath().c_str(), static_cast<off_t>(big)));
    EXPECT_EQ(big, cache->thumbnailCacheSize());
    // Back to the stored length, so the database has its own size again when the fixture lets go
    // of it.
    ASSERT_EQ(0, ::truncate(cache->databasePath().c_str(), static_cast<off_t>(original)));
}

}  // namespace
