/*
 * Keeps encoded images in one SQLite table, cache_item, and tells the rest of the program when
 * that table changes. Inserts come down to insertRow, which deletes the rows a new image
 * supersedes and writes the new one inside a transaction opened by its caller. Full-size images
 * that displaced earlier rows are gathered during the transaction and handed to postLater after
 * the commit, so a write that was rolled back announces nothing. Reads accept a row under either
 * of the item's two identifiers, while writes use the playback-state one alone.
 */
#include "Source/media/OVThumbnailCache.h"

#include "Platform/Foundation/Console.h"
#include "Platform/Foundation/FileUtil.h"
#include "Source/core/OVExecution.h"
#include "Source/core/OVSharedInstance.h"
#include "Source/media/OVJSONization.h"

#include <any>
#include <iterator>
#include <cmath>
#include <mutex>

namespace {

OVSharedInstance<OVThumbnailCache> gShared;

// Sizes are 32-bit floats; integral ones are stored as integers.
fnd::Value sizeValue(double side)
{
    // Inserts and lookups both go through this function, so equal sides give equal keys: 160.0
    // becomes the integer 160, and 106.7 becomes the double 106.699997 that a float holds of it.
    // The bound keeps the cast to int64_t in range; larger, infinite or NaN sides stay doubles.
    float f = float(side);
    if (std::isfinite(f) && f == std::trunc(f) && std::fabs(f) < 9.0e15f) return fnd::Value(int64_t(f));
    return fnd::Value(double(f));
}

// Compared as floats, like the stored key. Both sides must be -1; a size with one side at -1 is
// handled as a scaled copy.
bool isFullSize(gfx::Size size) { return float(size.width) == -1.0f && float(size.height) == -1.0f; }

}  // namespace

std::shared_ptr<OVThumbnailCache> OVThumbnailCache::instance()
{
    return gShared.get([] { return cacheWithPath(pathForDataFile(kFileName, true)); });
}

void OVThumbnailCache::resetInstanceForTesting()
{
    gShared.take();
}

std::shared_ptr<OVThumbnailCache> OVThumbnailCache::cacheWithPath(const std::string& path)
{
    return openWithPath<OVThumbnailCache>(path, kSchemaVersion);
}

void OVThumbnailCache::initSchemaWithDatabase(fnd::Database& db)
{
    // The not null columns make an image without a playback-state identifier fail to store;
    // mime_type and data may be null.
    db.executeUpdate(
        "create table cache_item (hash text not null, item_id text not null, width integer not null, height "
        "integer not null, mime_type text,data blob)");
    // Allows one row per hash, identifier and size, so insertRow has to delete the old row before
    // it inserts the new one.
    db.executeUpdate("create unique index cache_item_idx1 on cache_item (hash, item_id, width, height)");
}

// Delete and insert are separate statements, so the caller must undo both when the second fails,
// or the old image is lost. Nothing is returned about failures; insertThumbnails finds them
// through the failed statement count.
void OVThumbnailCache::insertRow(fnd::Database& db, const std::shared_ptr<OVBuffer>& thumbnail, const std::string& hash,
                                 const ItemKeys& keys, gfx::Size size, std::vector<Replacement>& replacements)
{
    fnd::Value stateId = ovJSONString(keys.stateId);  // null fails the insert below
    // With a null item id only the other identifier can match, because in SQL a comparison with
    // null is never true.
    fnd::Value itemId = ovJSONString(keys.itemId);
    fnd::Value width = sizeValue(size.width);
    fnd::Value height = sizeValue(size.height);
    // A copy of 160 by 90 removes only 160 by 90 rows, under either identifier, so none stored
    // under the item id lingers beside the new one.
    if (!isFullSize(size)) {
        db.executeUpdate(
            "delete from cache_item where hash = ? and (item_id = ? or item_id = ?) and width = ? and height = ?",
            hash, stateId, itemId, width, height);
    } else {
        // Has to be found out before the delete. Any size counts: a full-size image that arrives
        // when only a 160 by 90 copy was cached is still a replacement. The inner block ends the
        // result set before the delete touches the same table.
        bool replaced = false;
        {
            fnd::ResultSet rs = db.executeQuery(
                "select item_id from cache_item where hash = ? and (item_id = ? or item_id = ?)", hash, stateId,
                itemId);
            replaced = rs.next();
        }
        db.executeUpdate("delete from cache_item where hash = ? and (item_id = ? or item_id = ?)", hash, stateId,
                         itemId);
        // Names the playback-state identifier even when the old row lay under the item id, because
        // Orvane_OVItem::didReplaceThumbnail compares with that one.
        if (replaced)
            replacements.push_back(Replacement{hash, stateId.asString(), thumbnail});
    }
    db.executeUpdate(
        "insert into cache_item(hash, item_id, width, height, mime_type, data) values (?, ?, ?, ?, ?, ?)", hash,
        stateId, width, height, ovJSONString(thumbnail->mimeType()),
        thumbnail->data() ? fnd::Value(*thumbnail->data()) : fnd::Value());
}

bool OVThumbnailCache::insertThumbnail(const std::shared_ptr<OVBuffer>& thumbnail, const std::string& hash,
                                       const Orvane_OVItem& item, gfx::Size size)
{
    return insertThumbnail(thumbnail, hash, ItemKeys::of(item), size);
}

bool OVThumbnailCache::insertThumbnail(const std::shared_ptr<OVBuffer>& thumbnail, const std::string& hash,
                                       const ItemKeys& keys, gfx::Size size)
{
    // A null image is refused here because insertRow dereferences it.
    if (!queue() || !thumbnail) return false;
    std::vector<Replacement> replacements;
    bool committed = queue()->inTransaction([&](fnd::Database& db, bool&) {
        insertRow(db, thumbnail, hash, keys, size, replacements);
    });
    if (!committed) return false;
    postLater(std::move(replacements));
    return true;
}

bool OVThumbnailCache::insertThumbnail(const std::shared_ptr<OVBuffer>& thumbnail, const std::string& hash,
                                       const Orvane_OVItem& item)
{
    return insertThumbnail(thumbnail, hash, item, kFullSize);
}

bool OVThumbnailCache::insertThumbnails(const std::vector<Insertion>& insertions)
{
    if (!queue()) return false;
    // Both pointers are dereferenced inside the transaction, so a batch with a gap is refused
    // before one is opened.
    for (auto& i : insertions)
        if (!i.thumbnail || !i.item) return false;
    std::vector<Replacement> replacements;
    bool committed = false;
    // One transaction for the batch, each row inside its own savepoint: a row that cannot be stored is undone
    // alone (its delete included) and skipped, and the others stay.
    queue()->inDatabase([&](fnd::Database& db) {
        if (!db.beginExclusiveTransaction()) return;
        try {
            for (auto& i : insertions) {
                // Without its savepoint a failing row could not be undone alone, so the whole
                // batch is given up and committed stays false.
                if (!db.executeUpdate("savepoint thumbnail_row")) {
                    db.rollback();
                    return;
                }
                const uint64_t failuresBefore = db.failedStatementCount();
                // Kept apart until the row is known to be stored, so that a row undone below
                // announces no replacement.
                std::vector<Replacement> rowReplacements;
                insertRow(db, i.thumbnail, i.hash, ItemKeys::of(*i.item), i.size, rowReplacements);
                if (db.failedStatementCount() != failuresBefore) {
                    fnd::Console::log("thumbnail cache: skipped the image " + i.hash + " of item '" +
                                      i.item->itemId().value_or("") + "': " + db.lastErrorMessage());
                    // This undoes the row but leaves the savepoint in place, so the release below
                    // is needed on both branches. When the second of three images fails, the first
                    // and third are still committed.
                    db.executeUpdate("rollback to thumbnail_row");
                } else {
                    std::move(rowReplacements.begin(), rowReplacements.end(), std::back_inserter(replacements));
                }
                if (!db.executeUpdate("release thumbnail_row")) {
                    db.rollback();
                    return;
                }
            }
        } catch (...) {
            // Ends the transaction before the exception leaves the lambda, so that the connection
            // is not left inside it.
            db.rollback();
            throw;
        }
        committed = db.commit();
        // A commit that fails, for instance on a busy file, can leave the transaction open.
        if (!committed) db.rollback();
    });
    if (!committed) return false;
    postLater(std::move(replacements));
    return true;
}

std::shared_ptr<OVBuffer> OVThumbnailCache::getThumbnail(const std::string& hash, const Orvane_OVItem& item,
                                                         gfx::Size size)
{
    return getThumbnail(hash, ItemKeys::of(item), size);
}

std::shared_ptr<OVBuffer> OVThumbnailCache::getThumbnail(const std::string& hash, const ItemKeys& keys, gfx::Size size)
{
    if (!queue()) return nullptr;
    std::shared_ptr<OVBuffer> result;
    fnd::Value stateId = ovJSONString(keys.stateId);
    fnd::Value itemId = ovJSONString(keys.itemId);
    // One select reads a consistent snapshot by itself; an exclusive transaction around it would only take the
    // file's write lock for a read.
    queue()->inDatabase([&](fnd::Database& db) {
        // The sizes go through sizeValue as they did on insert, since the match is by exact
        // equality.
        fnd::ResultSet rs = db.executeQuery(
            "select * from cache_item where hash = ? and (item_id = ? or item_id = ?) and width = ? and height = ?",
            hash, stateId, itemId, sizeValue(size.width), sizeValue(size.height));
        if (!rs.next()) return;
        int mime = rs.columnIndex("mime_type");
        int data = rs.columnIndex("data");
        // A row with null data gives a buffer without data; nullptr is kept for there being no
        // row.
        result = std::make_shared<OVBuffer>(
            rs.isNull(data) ? std::nullopt : std::optional<fnd::Data>(rs.data(data)),
            rs.isNull(mime) ? std::nullopt : std::optional<std::string>(rs.string(mime)));
    });
    return result;
}

std::shared_ptr<OVBuffer> OVThumbnailCache::getThumbnail(const std::string& hash, const Orvane_OVItem& item)
{
    return getThumbnail(hash, item, kFullSize);
}

bool OVThumbnailCache::clearThumbnailCache()
{
    if (!queue()) return false;
    // The result tells of this delete alone; the VACUUM after it does not affect it.
    bool cleared = queue()->inTransaction([](fnd::Database& db, bool&) { db.executeUpdate("delete from cache_item"); });
    queue()->inDatabase([](fnd::Database& db) { db.executeUpdate("VACUUM"); });  // not inside a transaction
    postLater({});
    return cleared;
}

// A file whose size cannot be read counts as 0 bytes.
uint64_t OVThumbnailCache::thumbnailCacheSize() const
{
    // 64 bits: a cache past 4 GiB must not wrap to a small size.
    return uint64_t(fnd::File::size(databasePath()).value_or(0));
}

// The list moves into the block, which holds no pointer to the cache and so can run after the
// cache is gone. An empty list posts the change notification alone.
void OVThumbnailCache::postLater(std::vector<Replacement> replacements)
{
    ovPerformBlockOnMainThread([replacements = std::move(replacements)] {
        auto& center = fnd::NotificationCenter::defaultCenter();
        center.post(OVThumbnailCacheDidChangeNotification);
        for (auto& r : replacements) {
            fnd::Value userInfo;
            userInfo[OVThumbnailCacheUserInfoHashKey] = r.hash;
            userInfo[OVThumbnailCacheUserInfoItemIdentifierKey] = r.itemIdentifier;
            // The image travels in the context as an OVBuffer value; the user info repeats only
            // the two texts.
            OVDictionary context{{OVThumbnailCacheUserInfoHashKey, OVValue(r.hash)},
                                 {OVThumbnailCacheUserInfoItemIdentifierKey, OVValue(r.itemIdentifier)},
                                 {OVThumbnailCacheUserInfoThumbnailKey, OVValue(r.thumbnail)}};
            center.post(OVThumbnailCacheDidReplaceThumbnailNotification, nullptr, std::move(userInfo),
                        std::move(context));
        }
    });
}

std::shared_ptr<OVBuffer> OVThumbnailCache::thumbnailFromNotification(const fnd::Notification& notification)
{
    // The pointer form of any_cast gives nullptr for an empty context or one of another type, and
    // ovValueForKey accepts that.
    auto context = std::any_cast<OVDictionary>(&notification.context);
    const OVValue* thumbnail = ovValueForKey(context, OVThumbnailCacheUserInfoThumbnailKey);
    return thumbnail ? thumbnail->buffer() : nullptr;
}
