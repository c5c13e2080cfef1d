/*
 * Carries out the reads and writes of one transaction with SQL on the database it was given. Ids
 * are turned into integer quarks before a query and back into strings when rows are read, through
 * two caches that live as long as the object. writeEntry is the centre: it looks for a newer entry
 * that supersedes the new one, inserts the entry and its types to remove, deletes what the entry
 * supersedes and then raises the client's mark. The steps depend on that order, and the statements
 * rely on the surrounding transaction to make them one unit.
 */
#include "Source/media/OVSharedDataStoreTransaction.h"

namespace {

fnd::Value textOrNull(const std::optional<std::string>& s) { return s ? fnd::Value(*s) : fnd::Value(); }

}  // namespace

// Looks in the cache, then in the table, and inserts a row when both miss. The query methods call
// this too, so merely asking about an unknown id adds a quark row. An absent id becomes -1 and not
// SQL null, which lets the queries compare id columns with a plain "=". A failed insert also gives
// -1, but that result is not cached.
int64_t OVSharedDataStoreTransaction::quarkForString(const Id& string)
{
    if (!string) return -1;
    if (auto it = stringToQuarkCache_.find(*string); it != stringToQuarkCache_.end()) return it->second;
    int64_t quark = -1;
    {
        // The inner scope ends the select before the insert below runs on the same database.
        fnd::ResultSet rs = db_.executeQuery("select id from quark where string=?", *string);
        if (rs.next()) quark = rs.int64(0);
    }
    if (quark == -1) {
        if (!db_.executeUpdate("insert into quark(string) values(?)", *string)) return -1;
        quark = db_.lastInsertRowId();
    }
    // Both directions are filled together, so reading back entries of this id needs no further
    // query. The caches belong to this transaction object, so quarks from a transaction that was
    // rolled back are not carried into the next one.
    stringToQuarkCache_[*string] = quark;
    quarkToStringCache_[quark] = *string;
    return quark;
}

OVSharedDataStoreTransaction::Id OVSharedDataStoreTransaction::stringForQuark(int64_t quark)
{
    if (quark == -1) return std::nullopt;
    if (auto it = quarkToStringCache_.find(quark); it != quarkToStringCache_.end()) return it->second;
    fnd::ResultSet rs = db_.executeQuery("select string from quark where id=?", quark);
    if (!rs.next()) return std::nullopt;
    fnd::Value value = rs.object(0);
    if (!value.isString()) return std::nullopt;
    std::string string = value.asString();
    quarkToStringCache_[quark] = string;
    stringToQuarkCache_[string] = quark;
    return string;
}

bool OVSharedDataStoreTransaction::writeEntry(OVSharedDataStoreEntry& entry, bool force)
{
    const int64_t connection = quarkForString(entry.connectionId());
    const int64_t user = quarkForString(entry.userId());
    const int64_t client = quarkForString(entry.clientId());

    // Finds the newest entry that supersedes this one. "item_id is ?" is used because "= null"
    // matches no row in SQL: an entry without an item is matched by other entries without one, and
    // an entry with an item by those of its item or of none. The comparison is strict, so an entry
    // with an equal timestamp does not supersede.
    std::optional<uint64_t> superseding;
    {
        fnd::ResultSet rs = db_.executeQuery(
            "select entry.timestamp from entry, entry_types_to_remove where entry.connection_id = ? and "
            "entry.user_id = ? and entry.timestamp > ? and (entry.item_id is ? or entry.item_id is null) and "
            "entry.id = entry_types_to_remove.entry_id and entry_types_to_remove.type=? order by timestamp desc "
            "limit 1",
            connection, user, entry.timestamp(), textOrNull(entry.itemId()), entry.type());
        if (rs.next()) superseding = uint64_t(rs.int64(0));
    }
    if (superseding) {
        // Leaves before the insert, the deletions and the mark, so a skipped entry does not count
        // as written for its client.
        if (!force) return false;
        // With an entry at 1000 and the newest superseding one at 1500, the entry moves to 1510.
        // The insert, the deletions and the mark below all use the new value, and the caller sees
        // it in its own object.
        entry.setTimestamp(*superseding + 10);
    }

    fnd::Value binary = entry.binaryData() ? fnd::Value(*entry.binaryData()) : fnd::Value();
    bool result = db_.executeUpdate(
        "insert into entry(connection_id, user_id, client_id, timestamp, type, item_id, data_version, string_data, "
        "binary_data) values (?, ?, ?, ?, ?, ?, ?, ?, ?)",
        connection, user, client, entry.timestamp(), entry.type(), textOrNull(entry.itemId()), entry.dataVersion(),
        textOrNull(entry.stringData()), std::move(binary));
    // Has to be read before the inserts into entry_types_to_remove, which change the last row id.
    // After a failed insert it does not name this entry, hence the check of result before it is
    // used.
    const int64_t rowId = db_.lastInsertRowId();

    if (const auto& types = entry.typesToRemove()) {
        if (result) {
            for (int32_t type : *types)
                if (!db_.executeUpdate("insert into entry_types_to_remove(entry_id, type) values (?, ?)", rowId, type))
                    result = false;
        }
        // Deletes only what is strictly older than the entry, so an entry that lists its own type
        // does not delete itself. At 1510 with type 3 listed, a type 3 entry at 1509 goes and one
        // at 1510 stays.
        for (int32_t type : *types)
            removeEntriesForConnectionId(entry.connectionId(), entry.userId(), type, entry.itemId(), entry.timestamp());
    }
    updateMaxTimestamp(entry.timestamp(), entry.connectionId(), entry.userId(), entry.clientId());
    return result;
}

// Looks the columns up by name on each call; loops over many rows should make one EntryColumns and
// use the other overload.
std::shared_ptr<OVSharedDataStoreEntry> OVSharedDataStoreTransaction::entryFromResultSet(fnd::ResultSet& rs)
{
    return entryFromResultSet(rs, EntryColumns(rs));
}

OVSharedDataStoreTransaction::EntryColumns::EntryColumns(const fnd::ResultSet& rs)
    : connectionId(rs.columnIndex("connection_id")), userId(rs.columnIndex("user_id")),
      clientId(rs.columnIndex("client_id")), timestamp(rs.columnIndex("timestamp")), type(rs.columnIndex("type")),
      itemId(rs.columnIndex("item_id")), dataVersion(rs.columnIndex("data_version")),
      stringData(rs.columnIndex("string_data")), binaryData(rs.columnIndex("binary_data"))
{
}

// May run a nested query through stringForQuark while rs is still open, though once an id is
// cached it needs none. Null columns leave their field absent, so an empty text in the table stays
// distinct from a missing one.
std::shared_ptr<OVSharedDataStoreEntry> OVSharedDataStoreTransaction::entryFromResultSet(fnd::ResultSet& rs,
                                                                                         const EntryColumns& columns)
{
    auto entry = std::make_shared<OVSharedDataStoreEntry>();
    entry->setConnectionId(stringForQuark(rs.int64(columns.connectionId)));
    entry->setUserId(stringForQuark(rs.int64(columns.userId)));
    entry->setClientId(stringForQuark(rs.int64(columns.clientId)));
    entry->setTimestamp(uint64_t(rs.int64(columns.timestamp)));
    entry->setType(rs.int32(columns.type));
    if (!rs.isNull(columns.itemId)) entry->setItemId(rs.string(columns.itemId));
    entry->setDataVersion(rs.int32(columns.dataVersion));
    if (!rs.isNull(columns.stringData)) entry->setStringData(rs.string(columns.stringData));
    if (!rs.isNull(columns.binaryData)) entry->setBinaryData(rs.data(columns.binaryData));
    return entry;
}

// Here an absent item means entries of every item, not just those stored without one, which is why
// there are two statements. In SQLite a negative limit means no limit.
OVSharedDataStoreTransaction::Entries OVSharedDataStoreTransaction::getEntriesForConnectionId(
    const Id& connectionId, const Id& userId, int32_t type, const Id& itemId, int32_t limit)
{
    const int64_t connection = quarkForString(connectionId);
    const int64_t user = quarkForString(userId);
    Entries entries;
    fnd::ResultSet rs =
        itemId ? db_.executeQuery("select entry.* from entry where entry.connection_id = ? and entry.user_id = ? and "
                                  "entry.type = ? and entry.item_id = ? order by timestamp desc limit ?",
                                  connection, user, type, *itemId, limit)
               : db_.executeQuery("select entry.* from entry where entry.connection_id = ? and entry.user_id = ? and "
                                  "entry.type = ? order by timestamp desc limit ?",
                                  connection, user, type, limit);
    const EntryColumns columns(rs);
    while (rs.next()) entries.push_back(entryFromResultSet(rs, columns));
    return entries;
}

void OVSharedDataStoreTransaction::visitPayloadsForConnectionId(
    const Id& connectionId, const Id& userId, int32_t type, int32_t limit,
    const std::function<void(uint64_t timestamp, std::string_view payload)>& visit)
{
    const int64_t connection = quarkForString(connectionId);
    const int64_t user = quarkForString(userId);
    fnd::ResultSet rs = db_.executeQuery(
        "select timestamp, string_data from entry where entry.connection_id = ? and entry.user_id = ? and "
        "entry.type = ? order by timestamp desc limit ?",
        connection, user, type, limit);
    while (rs.next()) {
        // The limit was already applied by the query, so rows without a payload use it up: with a
        // limit of 10 and three such rows among the ten newest, visit is called seven times.
        if (rs.isNull(1)) continue;
        visit(uint64_t(rs.int64(0)), rs.text(1));
    }
}

// The left join gives one row for each type to remove, and a single row with a null type for an
// entry that has none. Entry 7 with types 2 and 5 arrives as two rows and leaves as one entry with
// {2, 5}.
OVSharedDataStoreTransaction::Entries OVSharedDataStoreTransaction::getEntriesForConnectionId(
    const Id& connectionId, const Id& userId, const Id& clientId, uint64_t fromTimestamp)
{
    const int64_t connection = quarkForString(connectionId);
    const int64_t user = quarkForString(userId);
    const int64_t client = quarkForString(clientId);
    Entries entries;
    std::map<int64_t, std::shared_ptr<OVSharedDataStoreEntry>> byRow;
    fnd::ResultSet rs = db_.executeQuery(
        "select entry.*, t.type as type_to_remove from entry left join entry_types_to_remove as t on entry.id = "
        "t.entry_id where entry.connection_id = ? and entry.user_id = ? and entry.client_id = ? and "
        "entry.timestamp > ?",
        connection, user, client, fromTimestamp);
    // The alias keeps this column apart from the entry's own "type", which EntryColumns looks up
    // by name in the same result.
    const int typeToRemove = rs.columnIndex("type_to_remove");
    const int id = rs.columnIndex("id");
    const EntryColumns columns(rs);
    while (rs.next()) {
        const int64_t row = rs.int64(id);
        // Groups by row id because the query sets no order, so rows of one entry need not be
        // adjacent. The map and the result list share the same object, so types added later show
        // up in the list.
        auto& entry = byRow[row];
        if (!entry) {
            entry = entryFromResultSet(rs, columns);
            entries.push_back(entry);
        }
        if (!rs.isNull(typeToRemove)) {
            auto types = entry->typesToRemove().value_or(std::vector<int32_t>{});
            types.push_back(rs.int32(typeToRemove));
            entry->setTypesToRemove(std::move(types));
        }
    }
    // The entries come in the order the database first returned them, not by time; an entry stored
    // with an empty list of types comes back with none.
    return entries;
}

std::vector<std::string> OVSharedDataStoreTransaction::getClientIdsForConnectionId(const Id& connectionId,
                                                                                   const Id& userId)
{
    const int64_t connection = quarkForString(connectionId);
    const int64_t user = quarkForString(userId);
    // The quarks are collected first so that this query has ended before stringForQuark runs its
    // own.
    std::vector<int64_t> quarks;
    {
        fnd::ResultSet rs = db_.executeQuery(
            "select distinct client_id from entry where entry.connection_id=? and entry.user_id=?", connection, user);
        while (rs.next()) quarks.push_back(rs.int64(0));
    }
    std::vector<std::string> ids;
    // Entries written without a client have quark -1, which gives no string and is left out.
    for (int64_t quark : quarks)
        if (auto id = stringForQuark(quark)) ids.push_back(*id);
    return ids;
}

uint64_t OVSharedDataStoreTransaction::getMaxTimestampForConnectionId(const Id& connectionId, const Id& userId,
                                                                      const Id& clientId)
{
    // A result of 0 stands for "no mark", which works because updateMaxTimestamp stores no zero.
    // The fallback only reads; it does not record the mark it finds.
    const uint64_t mark = internalGetMaxTimestampForConnectionId(connectionId, userId, clientId);
    if (mark != 0) return mark;
    return legacyGetMaxTimestampForConnectionId(connectionId, userId, clientId);
}

uint64_t OVSharedDataStoreTransaction::internalGetMaxTimestampForConnectionId(const Id& connectionId,
                                                                              const Id& userId, const Id& clientId)
{
    const int64_t connection = quarkForString(connectionId);
    const int64_t user = quarkForString(userId);
    const int64_t client = quarkForString(clientId);
    fnd::ResultSet rs =
        db_.executeQuery("select timestamp from max_timestamp where connection_id=? and user_id=? and client_id=?",
                         connection, user, client);
    return rs.next() ? uint64_t(rs.int64(0)) : 0;
}

uint64_t OVSharedDataStoreTransaction::legacyGetMaxTimestampForConnectionId(const Id& connectionId,
                                                                            const Id& userId, const Id& clientId)
{
    const int64_t connection = quarkForString(connectionId);
    const int64_t user = quarkForString(userId);
    const int64_t client = quarkForString(clientId);
    fnd::ResultSet rs = db_.executeQuery(
        "select timestamp from entry where entry.connection_id=? and entry.user_id=? and entry.client_id=? order by "
        "timestamp desc limit 1",
        connection, user, client);
    return rs.next() ? uint64_t(rs.int64(0)) : 0;
}

void OVSharedDataStoreTransaction::updateMaxTimestamp(uint64_t timestamp, const Id& connectionId, const Id& userId,
                                                      const Id& clientId)
{
    // A mark of 0 says nothing: no row is made for it, so that a client never gets two rows.
    if (timestamp == 0) return;
    // Reads the mark table alone, since 0 must mean that no row exists and an insert is needed.
    // The public getter would not do: writeEntry calls this after inserting its entry, so the
    // fallback would find that entry and no row would be made. With 1500 stored, 1200 changes
    // nothing and 1510 replaces it.
    const uint64_t stored = internalGetMaxTimestampForConnectionId(connectionId, userId, clientId);
    const int64_t connection = quarkForString(connectionId);
    const int64_t user = quarkForString(userId);
    const int64_t client = quarkForString(clientId);
    if (stored == 0) {
        db_.executeUpdate(
            "insert into max_timestamp(connection_id, user_id, client_id, timestamp) values (?, ?, ?, ?)", connection,
            user, client, timestamp);
    } else if (stored < timestamp) {
        db_.executeUpdate(
            "update max_timestamp set timestamp = ? where connection_id = ? and user_id = ? and client_id = ?",
            timestamp, connection, user, client);
    }
}

// Without an item the deletion covers every item of the type, so an entry about no item clears
// them all. The bound is exclusive, which writeEntry needs to keep the entry it has just inserted.
void OVSharedDataStoreTransaction::removeEntriesForConnectionId(const Id& connectionId, const Id& userId,
                                                                int32_t type, const Id& itemId, uint64_t beforeDate)
{
    const int64_t connection = quarkForString(connectionId);
    const int64_t user = quarkForString(userId);
    if (itemId)
        db_.executeUpdate(
            "delete from entry where entry.connection_id=? and entry.user_id=? and entry.type=? and entry.item_id = "
            "?and entry.timestamp < ? ",
            connection, user, type, *itemId, beforeDate);
    else
        db_.executeUpdate(
            "delete from entry where entry.connection_id=? and entry.user_id=? and entry.type=? and entry.timestamp < "
            "? ",
            connection, user, type, beforeDate);
}
