#pragma once
// The media items of the videos downloaded for offline playback, kept whole in the SQLite file "Items.db" in
// Documents (schema version 4): each item's fields, its property dictionary, its media info with properties and
// parsing errors, and every stream with its type and properties. Property values keep their types (numbers,
// booleans, texts, dates, fractions, byte buffers); identical buffers are stored once (keyed by their SHA-1).
// Paths are stored relative to the Documents folder.
//
// Any thread may call. Every public operation is one transaction on the store's queue, so a reader never sees
// half a stored item; a write that fails on any statement leaves the file as it was.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Source/media/OVBaseDataAccess.h"
#include "Source/media/OVValue.h"
#include "Source/media/Orvane_OVItem.h"

constexpr const char* OVItemStoreDidChangeNotification = "OVItemStoreDidChangeNotification";

class OVItemStore : public OVBaseDataAccess {
public:
    static constexpr int32_t kSchemaVersion = 4;
    static constexpr const char* kFileName = "Items.db";
    // Property scopes.
    static constexpr int32_t kScopeItem = 0;
    static constexpr int32_t kScopeMediaInfo = 1;
    static constexpr int32_t kScopeStream = 2;
    static constexpr const char* kParsingErrorKey = "__PARSING_ERROR__";
    static constexpr const char* kStreamTypeKey = "__STREAM_TYPE__";

    // The shared store ("Items.db" in Documents), opened on first use.
    static std::shared_ptr<OVItemStore> instance();
    static void resetInstanceForTesting();
    // A store on any file (tests and benchmarks).
    static std::shared_ptr<OVItemStore> storeWithPath(const std::string& path);

    const char* className() const override { return "OVItemStore"; }

    // Replaces any stored item of the same item id, then posts the change notification. False when the
    // transaction was rolled back (nothing changed) or the item has no id.
    bool storeItem(const Orvane_OVItem& item);
    // Removes every item stored with that absolute path; then the change notification.
    void removeItemWithPath(const std::string& absolutePath);
    void removeItemWithId(const std::string& itemId);
    std::shared_ptr<Orvane_OVItem> itemForId(const std::string& itemId);
    // Every stored item of that media-info type, in table order. indexProperties is not used.
    std::vector<std::shared_ptr<Orvane_OVItem>> itemsWithType(uint32_t type, const fnd::Value& indexProperties = {});
    // The absolute paths of the stored items of that media-info type that have one, one per item (a path
    // two items share comes twice), read without the rest of the items.
    std::vector<std::string> pathsForItemsWithType(uint32_t type);
    // Each distinct stored path once, absolute.
    std::vector<std::string> pathsForAllItems();
    // "OVItemStoreDidChangeNotification" on a later turn of the main loop, no object, no user info.
    void sendItemStoreDidChangeNotification();

    // Steps inside a running block.
    void removeItemWithId(const std::string& itemId, fnd::Database& db);
    void storeProperty(const OVValue& value, const std::string& key, int32_t scope,
                       const std::optional<std::string>& streamName, int64_t itemRowId, fnd::Database& db);
    std::shared_ptr<Orvane_OVItem> itemForResultSet(fnd::ResultSet& rs, fnd::Database& db);
    // The same, with what one query's rows share (column positions, the Documents path) kept in `reading`.
    struct ItemColumns;
    struct PropertyColumns;
    struct Reading {
        std::shared_ptr<ItemColumns> items;
        std::shared_ptr<PropertyColumns> properties;
        std::string documents;
    };
    std::shared_ptr<Orvane_OVItem> itemForResultSet(fnd::ResultSet& rs, fnd::Database& db, Reading& reading);

    // Relative to the Documents folder by dropping as many leading components as the Documents path has (the
    // names are not compared); a path not beginning with "/" is returned as it is.
    static std::string relativePath(const std::string& path);
    // The Documents path, "/" and the relative path; an absolute path is made relative first (logged).
    static std::string absolutePath(const std::string& relativePath);

    void initSchemaWithDatabase(fnd::Database& db) override;
    void migrateSchemaFromVersion(int32_t fromVersion, int32_t toVersion, fnd::Database& db) override;
};
