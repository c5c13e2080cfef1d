#pragma once
// The images the server sends with items (snapshots, artwork) and the scaled-down copies the browse screens
// make of them, keyed by the image's hash, the item and the size in points (-1 by -1 is the full-size image).
// An SQLite file "thumbnail-cache.db" in Caches, schema version 4. Any thread may call; every statement runs
// on the cache's queue, and the notifications are posted on the main thread on a later turn of its loop.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Graphics/Geometry.h"
#include "Source/media/OVBaseDataAccess.h"
#include "Source/media/OVBuffer.h"
#include "Source/media/Orvane_OVItem.h"

// Posted with no object and no user info after every insert and after clearing.
constexpr const char* OVThumbnailCacheDidChangeNotification = "OVThumbnailCacheDidChangeNotification";
// Posted with no object after a full-size image replaced cached images of the same hash and item. The user
// info holds the hash and the item identifier as texts; the context holds an OVDictionary with all three keys,
// the thumbnail being the new OVBuffer (see OVThumbnailCache::thumbnailFromNotification).
constexpr const char* OVThumbnailCacheDidReplaceThumbnailNotification =
    "OVThumbnailCacheDidReplaceThumbnailNotification";
constexpr const char* OVThumbnailCacheUserInfoHashKey = "OVThumbnailCacheUserInfoHashKey";
constexpr const char* OVThumbnailCacheUserInfoItemIdentifierKey = "OVThumbnailCacheUserInfoItemIdentifierKey";
constexpr const char* OVThumbnailCacheUserInfoThumbnailKey = "OVThumbnailCacheUserInfoThumbnailKey";

class OVThumbnailCache : public OVBaseDataAccess {
public:
    static constexpr int32_t kSchemaVersion = 4;
    static constexpr const char* kFileName = "thumbnail-cache.db";
    static constexpr gfx::Size kFullSize{-1, -1};

    // The shared cache, opened on first use in the Caches folder.
    static std::shared_ptr<OVThumbnailCache> instance();
    // Forgets the shared cache, so that the next instance() opens the file of the current home.
    static void resetInstanceForTesting();
    // A cache on any file (tests and benchmarks).
    static std::shared_ptr<OVThumbnailCache> cacheWithPath(const std::string& path);

    const char* className() const override { return "OVThumbnailCache"; }

    // Stores the image under the hash, the item's playback-state identifier and the size (points, taken as
    // 32-bit floats). A scaled copy replaces only the copy of that size; a full-size image replaces every
    // cached image of that hash for the item (rows written under its item id too), and counts as a replacement
    // when there was any. Runs as one transaction: false, with nothing changed, when any statement fails.
    bool insertThumbnail(const std::shared_ptr<OVBuffer>& thumbnail, const std::string& hash,
                         const Orvane_OVItem& item, gfx::Size size);
    bool insertThumbnail(const std::shared_ptr<OVBuffer>& thumbnail, const std::string& hash,
                         const Orvane_OVItem& item);

    // What a row is found by: the item's playback-state identifier and its item id. An item changes on the
    // main thread only, so work on other threads is handed these, read there beforehand, and never reads the
    // item itself.
    struct ItemKeys {
        std::optional<std::string> stateId;
        std::optional<std::string> itemId;
        static ItemKeys of(const Orvane_OVItem& item) { return {item.identifierForPlaybackState(), item.itemId()}; }
    };
    bool insertThumbnail(const std::shared_ptr<OVBuffer>& thumbnail, const std::string& hash, const ItemKeys& keys,
                         gfx::Size size);

    // Many inserts in one transaction (a folder answer's snapshots), then one change notification and a
    // replacement notification per replaced image. Each insert stands alone: one that cannot be stored is
    // undone, logged and skipped, and the others are kept. False when the batch as a whole could not be
    // written (or holds an entry without an image or an item).
    struct Insertion {
        std::shared_ptr<OVBuffer> thumbnail;
        std::string hash;
        std::shared_ptr<Orvane_OVItem> item;
        gfx::Size size = kFullSize;
    };
    bool insertThumbnails(const std::vector<Insertion>& insertions);

    // The cached image of exactly that size (rows under the item's playback-state identifier or its item id),
    // or nullptr.
    std::shared_ptr<OVBuffer> getThumbnail(const std::string& hash, const Orvane_OVItem& item, gfx::Size size);
    std::shared_ptr<OVBuffer> getThumbnail(const std::string& hash, const Orvane_OVItem& item);
    std::shared_ptr<OVBuffer> getThumbnail(const std::string& hash, const ItemKeys& keys, gfx::Size size);

    // Deletes every image, compacts the file and posts the change notification.
    bool clearThumbnailCache();
    // The file's size in bytes.
    uint64_t thumbnailCacheSize() const;

    // The new image carried by a replacement notification.
    static std::shared_ptr<OVBuffer> thumbnailFromNotification(const fnd::Notification& notification);

    void initSchemaWithDatabase(fnd::Database& db) override;
    std::vector<std::string> requiredTables() const override { return {"cache_item"}; }

private:
    struct Replacement {
        std::string hash;
        std::string itemIdentifier;
        std::shared_ptr<OVBuffer> thumbnail;
    };
    // Steps of one insert inside the caller's transaction.
    static void insertRow(fnd::Database& db, const std::shared_ptr<OVBuffer>& thumbnail, const std::string& hash,
                          const ItemKeys& keys, gfx::Size size, std::vector<Replacement>& replacements);
    void postLater(std::vector<Replacement> replacements);
};
