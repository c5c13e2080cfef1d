#pragma once
// The operations on the shared-data log inside one running transaction of the shared-data store: interning of
// the connection, user and client ids (quarks), the write rule, the queries and the per-client high-water
// marks. A transaction object is made for one transaction block and must not outlive it or leave its thread.
//
// The write rule: an entry is superseded by a strictly newer entry of the same connection and user that lists
// the entry's type among its types to remove and is about the same item or about no item. Writing an entry
// deletes the older entries of each type it lists (of its item, or of every item when it has none) and raises
// its client's high-water mark.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Foundation/Database.h"
#include "Platform/Foundation/Object.h"
#include "Source/media/OVSharedDataStoreEntry.h"

class OVSharedDataStoreTransaction : public fnd::Object {
public:
    using Entries = std::vector<std::shared_ptr<OVSharedDataStoreEntry>>;
    using Id = std::optional<std::string>;

    explicit OVSharedDataStoreTransaction(fnd::Database& db) : db_(db) {}
    const char* className() const override { return "OVSharedDataStoreTransaction"; }

    fnd::Database& db() { return db_; }

    // -1 for none; else the id's row in the quark table, made on first use.
    int64_t quarkForString(const Id& string);
    // None for -1 or a quark that names no string.
    Id stringForQuark(int64_t quark);

    // Writes the entry by the write rule. Unforced, an entry superseded by a newer one is skipped (false,
    // nothing written). Forced, it is stored 10 microseconds after the newest entry that supersedes it (the
    // entry's timestamp changes in place). True when the entry and its types to remove were stored in full.
    bool writeEntry(OVSharedDataStoreEntry& entry, bool force);

    // An entry from a row of "select entry.* ..."; its types to remove stay none.
    std::shared_ptr<OVSharedDataStoreEntry> entryFromResultSet(fnd::ResultSet& rs);
    // The entry columns' places in a result set, looked up by name once for all of its rows.
    struct EntryColumns {
        explicit EntryColumns(const fnd::ResultSet& rs);
        int connectionId, userId, clientId, timestamp, type, itemId, dataVersion, stringData, binaryData;
    };
    std::shared_ptr<OVSharedDataStoreEntry> entryFromResultSet(fnd::ResultSet& rs, const EntryColumns& columns);

    // The newest entries of that type (of that item when one is given), newest first, at most `limit`; without
    // their types to remove.
    Entries getEntriesForConnectionId(const Id& connectionId, const Id& userId, int32_t type, const Id& itemId,
                                      int32_t limit);
    // The same rows reduced to what a list of them shows: the timestamp and the payload of each entry that has
    // one, newest first, handed to `visit` as they are read. The text lives until `visit` returns.
    void visitPayloadsForConnectionId(const Id& connectionId, const Id& userId, int32_t type, int32_t limit,
                                      const std::function<void(uint64_t timestamp, std::string_view payload)>& visit);
    // Every entry of that client newer than the timestamp, each with its types to remove.
    Entries getEntriesForConnectionId(const Id& connectionId, const Id& userId, const Id& clientId,
                                      uint64_t fromTimestamp);
    // The distinct client ids of the entries of that connection and user.
    std::vector<std::string> getClientIdsForConnectionId(const Id& connectionId, const Id& userId);

    // The high-water mark of that client: the newest timestamp this store has written for it, or, when none is
    // recorded (a file from before the marks existed), its newest entry's timestamp; 0 when there is neither.
    uint64_t getMaxTimestampForConnectionId(const Id& connectionId, const Id& userId, const Id& clientId);
    uint64_t internalGetMaxTimestampForConnectionId(const Id& connectionId, const Id& userId, const Id& clientId);
    uint64_t legacyGetMaxTimestampForConnectionId(const Id& connectionId, const Id& userId, const Id& clientId);
    // Raises the mark to `timestamp` (never lowers it).
    void updateMaxTimestamp(uint64_t timestamp, const Id& connectionId, const Id& userId, const Id& clientId);

    // Deletes the entries of that type (of that item when one is given) older than the timestamp.
    void removeEntriesForConnectionId(const Id& connectionId, const Id& userId, int32_t type, const Id& itemId,
                                      uint64_t beforeDate);

private:
    fnd::Database& db_;
    std::map<std::string, int64_t> stringToQuarkCache_;
    std::map<int64_t, std::string> quarkToStringCache_;
};
