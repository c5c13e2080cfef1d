/*
 * Stores items together with their media info and streams in a database of three tables: item,
 * property for typed members, and buffer for binary data. Storing replaces the item's earlier rows
 * inside one transaction; reading rebuilds the whole object from its item row and its property
 * rows. Paths are kept relative to Documents and made absolute again on the way out. Access runs
 * through the transactions of queue(), and without a queue the lookups come back empty. Storing
 * and removing end with a change notification on the main thread.
 */
#include "Source/media/OVItemStore.h"

#include <mutex>

#include "Platform/Foundation/Console.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/Paths.h"
#include "Source/core/OVDataAdditions.h"
#include "Source/core/OVExecution.h"
#include "Source/core/OVSharedInstance.h"
#include "Source/media/OVBuffer.h"
#include "Source/media/OVFraction.h"
#include "Source/media/OVMediaInfo.h"

// Column positions of a "select * from property" row, looked up once per result set.
struct OVItemStore::PropertyColumns {
    // Taken from the first property query of a Reading and used again for the later ones, which
    // holds because each of them selects the same columns.
    int scope, streamName, key, number, string, boolean, bufferId, mimeType, num, den, date;
    explicit PropertyColumns(fnd::ResultSet& rs)
        : scope(rs.columnIndex("scope")), streamName(rs.columnIndex("stream_name")), key(rs.columnIndex("key")),
          number(rs.columnIndex("value_number")), string(rs.columnIndex("value_string")),
          boolean(rs.columnIndex("value_boolean")), bufferId(rs.columnIndex("value_buffer_id")),
          mimeType(rs.columnIndex("value_buffer_mime_type")), num(rs.columnIndex("value_fraction_num")),
          den(rs.columnIndex("value_fraction_den")), date(rs.columnIndex("value_date_time"))
    {
    }
};

// Column positions of a "select * from item" row.
struct OVItemStore::ItemColumns {
    // Here id is the integer row number that property rows refer to, while itemId is the text
    // identifier callers use.
    int id, itemId, itemClass, path, originalItemId, originalResourceHash, connection, user, type, resourceHash;
    explicit ItemColumns(fnd::ResultSet& rs)
        : id(rs.columnIndex("id")), itemId(rs.columnIndex("item_id")), itemClass(rs.columnIndex("item_class")),
          path(rs.columnIndex("path")), originalItemId(rs.columnIndex("original_item_id")),
          originalResourceHash(rs.columnIndex("original_resource_hash")),
          connection(rs.columnIndex("download_connection_id")), user(rs.columnIndex("download_user_id")),
          type(rs.columnIndex("media_info_type")), resourceHash(rs.columnIndex("media_info_resource_hash"))
    {
    }
};

namespace {

OVSharedInstance<OVItemStore> gShared;

// An absent string becomes a null value, so the column is stored as NULL and optionalText can give
// it back as absent, distinct from an empty string.
fnd::Value text(const std::optional<std::string>& s) { return s ? fnd::Value(*s) : fnd::Value(); }
std::optional<std::string> optionalText(fnd::ResultSet& rs, int column)
{
    if (column < 0 || rs.isNull(column)) return std::nullopt;
    return rs.string(column);
}

// The typed value of a property row: the first of its value columns that is not NULL decides.
std::optional<OVValue> propertyValue(fnd::ResultSet& rs, const OVItemStore::PropertyColumns& c, fnd::Database& db)
{
    // storeProperty fills the columns of one kind per row, so the column in use also tells the
    // type. Numbers are stored as real: an integer 5 comes back as 5.0.
    if (!rs.isNull(c.number)) return OVValue(rs.real(c.number));
    if (!rs.isNull(c.string)) return OVValue(rs.string(c.string));
    if (!rs.isNull(c.boolean)) return OVValue(rs.int64(c.boolean) != 0);
    if (!rs.isNull(c.bufferId)) {
        fnd::ResultSet data = db.executeQuery("select data from buffer where id=?", rs.text(c.bufferId));
        // Without a value the caller skips the row, so the member is left out and the rest of the
        // item still loads.
        if (!data.next()) return std::nullopt;  // the buffer row is missing
        return OVValue(OVBuffer::bufferWithData(data.data(0), optionalText(rs, c.mimeType)));
    }
    if (!rs.isNull(c.num) && !rs.isNull(c.den))
        return OVValue(OVFraction::fractionWithNumerator(rs.int32(c.num), rs.int32(c.den)));
    if (!rs.isNull(c.date)) return OVValue(rs.date(c.date));
    return std::nullopt;
}

// Sets a member the way operator[] does (a later row of the same key wins). The rows of one dictionary come in
// key order, as storeItem wrote them from the map, so the end is the right place and no keys are compared.
void putMember(OVDictionary& dictionary, std::string_view key, OVValue&& value)
{
    // The end is a hint to the map: if a key does arrive out of order, it still lands in the right
    // place, at the cost of a search.
    dictionary.insert_or_assign(dictionary.end(), std::string(key), std::move(value));
}

}  // namespace

std::shared_ptr<OVItemStore> OVItemStore::instance()
{
    return gShared.get([] { return storeWithPath(pathForDataFile(kFileName, false)); });
}

void OVItemStore::resetInstanceForTesting()
{
    gShared.take();
}

std::shared_ptr<OVItemStore> OVItemStore::storeWithPath(const std::string& path)
{
    return openWithPath<OVItemStore>(path, kSchemaVersion);
}

void OVItemStore::initSchemaWithDatabase(fnd::Database& db)
{
    // The integer id is the internal key; item_id is the outside identifier. The unique index on
    // item_id allows one row per item, which is why storeItem removes the old row before it
    // inserts.
    db.executeUpdate(
        "create table item (id integer primary key autoincrement not null, item_id text not null, item_class text, "
        "path text, original_item_id text, original_resource_hash text, download_connection_id text, "
        "download_user_id text, media_info_type integer, media_info_resource_hash text)");
    db.executeUpdate("create unique index media_info_idx1 on item (item_id)");
    // The id is the SHA-1 of the data, so equal bytes, such as one picture used by several items,
    // take a single row.
    db.executeUpdate("create table buffer (id text primary key not null, data blob)");
    db.executeUpdate("create unique index buffer_idx1 on buffer (id)");
    // Each row is one member, with its value in the column of its kind and the other value columns
    // NULL. Despite its name, item_id holds item.id, not the text identifier. A buffer row is
    // referred to from here, so the property rows have to go before the buffer does.
    db.executeUpdate(
        "create table property (item_id integer, scope integer, stream_name text, key text, value_number real, "
        "value_string text, value_boolean integer, value_buffer_id text, value_buffer_mime_type text, "
        "value_fraction_num integer, value_fraction_den integer, value_date_time real, foreign key (item_id) "
        "references item(id) on delete cascade, foreign key (value_buffer_id) references buffer(id))");
    // Loading an item reads its properties by item_id, so without this index each load would scan
    // the whole table.
    db.executeUpdate("create index property_idx1 on property (item_id)");
}

void OVItemStore::migrateSchemaFromVersion(int32_t fromVersion, int32_t toVersion, fnd::Database& db)
{
    // Handles the step from 3 to 4 alone; other steps are left to the base class.
    if (fromVersion != 3 || toVersion != 4) {
        OVBaseDataAccess::migrateSchemaFromVersion(fromVersion, toVersion, db);
        return;
    }
    // Version 4 keeps paths relative to Documents, whose absolute location changes between installations.
    std::vector<std::string> paths;
    {
        // The paths are collected first and the result set is closed before the same table is
        // updated. With distinct, one update serves all the rows that share a path.
        fnd::ResultSet rs = db.executeQuery("select distinct path from item");
        while (rs.next())
            if (!rs.isNull(0)) paths.push_back(rs.string(0));
    }
    for (const auto& path : paths) {
        std::string relative = relativePath(path);
        // A path that was already relative comes back unchanged and needs no update.
        if (relative != path) db.executeUpdate("update item set path=? where path=?", relative, path);
    }
}

std::string OVItemStore::relativePath(const std::string& path)
{
    // Cuts as many leading components as Documents has, by count and not by name, so a path from
    // an earlier installation works too. With Documents at /a/b/Documents,
    // /x/y/Documents/films/one.mp4 loses three components and becomes films/one.mp4. The path must
    // therefore lie under a Documents folder of the same depth. Relative and empty paths are
    // returned as they are.
    if (path.empty() || path[0] != '/') return path;
    const std::string documents = fnd::Paths::documents();
    size_t components = 0;
    {
        std::string_view rest(documents);
        while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
        // Counts names, not slashes: /a/b and /a/b/ both give 2.
        while (!rest.empty()) {
            ++components;
            size_t slash = rest.find('/');
            if (slash == std::string_view::npos) break;
            rest.remove_prefix(slash + 1);
        }
    }
    std::string out = path;
    for (size_t i = 0; i < components && !out.empty() && out[0] == '/'; ++i) {
        size_t next = out.find('/', 1);
        // The last component is not cut, so a path shorter than Documents still leaves a name:
        // /x/y ends as y.
        if (next == std::string::npos) break;
        out.erase(0, next);
    }
    if (!out.empty() && out[0] == '/') out.erase(0, 1);
    return out;
}

std::string OVItemStore::absolutePath(const std::string& relative)
{
    std::string path = relative;
    // An absolute path is logged and cut down first; joined as it stands, it would put one full
    // path inside another.
    if (!path.empty() && path[0] == '/') {
        fnd::Console::log("Path was expected relative (" + path + ")");
        path = relativePath(path);
    }
    return fnd::Paths::documents() + "/" + path;
}

void OVItemStore::storeProperty(const OVValue& value, const std::string& key, int32_t scope,
                                const std::optional<std::string>& streamName, int64_t itemRowId, fnd::Database& db)
{
    // NULL for item and media info members; for stream members it is the name that ties the rows
    // of one stream together.
    const fnd::Value stream = text(streamName);
    switch (value.kind()) {
    case OVValue::Kind::Plain: {
        const fnd::Value& plain = value.plain();
        if (plain.isBool())
            db.executeUpdate("insert into property(item_id, scope, stream_name, key, value_boolean) values (?, ?, ?, ?, ?)",
                             itemRowId, scope, stream, key, plain.asBool() ? 1 : 0);
        else if (plain.isNumber())
            db.executeUpdate("insert into property(item_id, scope, stream_name, key, value_number) values (?, ?, ?, ?, ?)",
                             itemRowId, scope, stream, key, plain.asDouble());
        else if (plain.isString())
            db.executeUpdate("insert into property(item_id, scope, stream_name, key, value_string) values (?, ?, ?, ?, ?)",
                             itemRowId, scope, stream, key, plain.asString());
        else if (plain.isDate())
            db.executeUpdate(
                "insert into property(item_id, scope, stream_name, key, value_date_time) values (?, ?, ?, ?, ?)",
                itemRowId, scope, stream, key, plain.asDate().secondsSince1970);
        // Arrays, dictionaries, data and null are not stored.
        return;
    }
    case OVValue::Kind::Buffer: {
        auto buffer = value.buffer();
        // A buffer without data is stored as zero bytes, so it still gets an id and a row.
        const fnd::Data empty;
        const fnd::Data& bytes = buffer->data() ? *buffer->data() : empty;
        const std::string id = ovSHA1(bytes);
        bool present = false;
        {
            // The inner scope closes the count query before the insert. If the bytes are already
            // there, the existing row is used, since a second insert would break the primary key.
            fnd::ResultSet rs = db.executeQuery("select count (*) from buffer where id=?", id);
            present = rs.next() && rs.int64(0) > 0;
        }
        if (!present) db.executeUpdate("insert into buffer(id, data) values (?, ?)", id, bytes);
        // The MIME type belongs to the property row, not to the buffer, so two members can share
        // bytes under different types.
        db.executeUpdate(
            "insert into property(item_id, scope, stream_name, key, value_buffer_id, value_buffer_mime_type) values "
            "(?, ?, ?, ?, ?,?)",
            itemRowId, scope, stream, key, id, text(buffer->mimeType()));
        return;
    }
    case OVValue::Kind::Fraction: {
        auto f = value.fraction();
        db.executeUpdate(
            "insert into property(item_id, scope, stream_name, key, value_fraction_num, value_fraction_den) values "
            "(?, ?, ?, ?, ?,?)",
            itemRowId, scope, stream, key, f->numerator(), f->denominator());
        return;
    }
    case OVValue::Kind::Dictionary:
    // Nested dictionaries and other objects write no row, so such a member is absent when the item
    // is read back.
    case OVValue::Kind::Object: return;
    }
}

bool OVItemStore::storeItem(const Orvane_OVItem& item)
{
    // Leaves without a notification, as nothing was touched.
    if (!queue() || !item.itemId()) return false;
    const std::string& itemId = *item.itemId();
    // Removal and all inserts share one transaction, so a failure part of the way through does not
    // leave the item half written or lose its earlier version.
    bool committed = queue()->inTransaction([&](fnd::Database& db, bool&) {
        // Replacing the rows instead of updating them makes sure that members the item no longer
        // has do not linger. The item gets a new row id by this.
        removeItemWithId(itemId, db);
        const auto& info = item.mediaInfo();
        // The type is widened as an unsigned 32-bit number: -1 is stored as 4294967295.
        // itemsWithType binds its argument unsigned and itemForResultSet casts back, so the three
        // have to change together.
        db.executeUpdate(
            "insert into item(item_id, item_class, path, original_item_id, original_resource_hash, media_info_type, "
            "media_info_resource_hash, download_connection_id, download_user_id) values (?, ?, ?, ?, ?, ?, ?, ?, ?)",
            itemId, text(item.itemClass()), item.path() ? fnd::Value(relativePath(*item.path())) : fnd::Value(),
            text(item.originalItemId()), text(item.originalResourceHash()),
            info ? fnd::Value(uint64_t(uint32_t(info->type()))) : fnd::Value(),
            info ? text(info->resourceHash()) : fnd::Value(), text(item.downloadConnectionId()),
            text(item.downloadUserId()));
        // Has to be read before the property inserts, each of which sets a new last row id.
        const int64_t row = db.lastInsertRowId();
        if (item.properties())
            for (const auto& [key, value] : *item.properties())
                storeProperty(value, key, kScopeItem, std::nullopt, row, db);
        if (!info) return;
        if (info->properties())
            for (const auto& [key, value] : *info->properties())
                storeProperty(value, key, kScopeMediaInfo, std::nullopt, row, db);
        // The errors are rows that repeat one key, told from ordinary members by that key. An
        // empty list writes no row and reads back as no list.
        if (info->parsingErrors())
            for (const auto& error : *info->parsingErrors())
                storeProperty(OVValue(error), kParsingErrorKey, kScopeMediaInfo, std::nullopt, row, db);
        for (const auto& stream : info->streams()) {
            // The type row is written for each stream, so a stream without properties is still
            // found on reading. Streams are told apart by name there, so names must differ within
            // an item: two with the same name would be merged.
            storeProperty(OVValue(int64_t(stream->type())), kStreamTypeKey, kScopeStream, stream->name(), row, db);
            if (stream->properties())
                for (const auto& [key, value] : *stream->properties())
                    storeProperty(value, key, kScopeStream, stream->name(), row, db);
        }
    });
    if (!committed) fnd::Console::log("The item '" + itemId + "' could not be stored; the store is as it was");
    sendItemStoreDidChangeNotification();
    return committed;
}

void OVItemStore::removeItemWithId(const std::string& itemId, fnd::Database& db)
{
    // The buffer ids are gathered first because the property rows, the sole link from the item to
    // its buffers, are deleted next.
    std::vector<std::string> buffers;
    {
        fnd::ResultSet rs = db.executeQuery(
            "select distinct item.id, property.value_buffer_id as value_buffer_id from item, property where "
            "item.item_id=? and property.item_id = item.id and property.value_buffer_id is not null",
            itemId);
        while (rs.next()) buffers.push_back(rs.string(1));
    }
    // Properties go before the item, since the subquery needs the item row to find the id.
    db.executeUpdate("delete from property where item_id=(select id from item where item_id=?)", itemId);
    db.executeUpdate("delete from item where item_id=?", itemId);
    for (const auto& id : buffers) {
        int64_t users = 0;
        {
            // Counts the uses by other items. With one picture shared by two items, removing the
            // first finds 1 use and keeps the buffer; removing the second finds 0 and deletes it.
            fnd::ResultSet rs = db.executeQuery(
                "select count(*) from item, property where item.item_id != ? and property.item_id = item.id and "
                "property.value_buffer_id=?",
                itemId, id);
            if (rs.next()) users = rs.int64(0);
        }
        if (users == 0) db.executeUpdate("delete from buffer where id = ?", id);
    }
}

void OVItemStore::removeItemWithId(const std::string& itemId)
{
    if (queue()) queue()->inTransaction([&](fnd::Database& db, bool&) { removeItemWithId(itemId, db); });
    // Sent even when no row matched or there is no queue, so observers cannot take it as proof of
    // a change.
    sendItemStoreDidChangeNotification();
}

void OVItemStore::removeItemWithPath(const std::string& path)
{
    if (queue()) {
        std::vector<std::string> ids;
        queue()->inTransaction([&](fnd::Database& db, bool&) {
            // The argument is made relative to match the stored form, so callers may pass an
            // absolute path. Several items can share a path, hence a list of ids.
            fnd::ResultSet rs = db.executeQuery("select item.item_id from item where item.path = ?", relativePath(path));
            while (rs.next()) ids.push_back(rs.string(0));
        });
        queue()->inTransaction([&](fnd::Database& db, bool&) {
            // Uses the overload that takes the database, so all the items go in one transaction
            // with one notification at the end. The public overload would enter the queue again
            // from inside it.
            for (const auto& id : ids) removeItemWithId(id, db);
        });
    }
    sendItemStoreDidChangeNotification();
}

std::shared_ptr<Orvane_OVItem> OVItemStore::itemForResultSet(fnd::ResultSet& rs, fnd::Database& db)
{
    // A Reading carries the column positions and the Documents path from row to row of one query;
    // a single row starts with a fresh one.
    Reading reading;
    return itemForResultSet(rs, db, reading);
}

std::shared_ptr<Orvane_OVItem> OVItemStore::itemForResultSet(fnd::ResultSet& rs, fnd::Database& db, Reading& reading)
{
    // Column positions and the Documents path are looked up once per query, not per row.
    if (!reading.items) reading.items = std::make_shared<ItemColumns>(rs);
    if (reading.documents.empty()) reading.documents = fnd::Paths::documents();
    const ItemColumns& ic = *reading.items;
    // Filled on the store's queue: the item joins the live items once it is whole.
    auto item = std::make_shared<Orvane_OVItem>(Orvane_OVItem::Unlisted{});
    // The dictionaries are handed over empty and filled through the pointers kept here as the
    // property rows arrive.
    auto itemProperties = std::make_shared<OVDictionary>();
    item->setProperties(itemProperties);
    item->setItemId(optionalText(rs, ic.itemId));
    item->setItemClass(optionalText(rs, ic.itemClass));
    if (!rs.isNull(ic.path)) {
        const std::string_view path = rs.text(ic.path);
        // An absolute path in a row takes the slower way through absolutePath, which logs it and
        // cuts it down. The other branch builds the same result as absolutePath with the Documents
        // path already looked up.
        if (!path.empty() && path[0] == '/') {
            item->setPath(absolutePath(std::string(path)));
        } else {
            std::string absolute;
            absolute.reserve(reading.documents.size() + 1 + path.size());
            absolute.append(reading.documents).append(1, '/').append(path);
            item->setPath(std::move(absolute));
        }
    }
    item->setOriginalItemId(optionalText(rs, ic.originalItemId));
    item->setOriginalResourceHash(optionalText(rs, ic.originalResourceHash));
    item->setDownloadConnectionId(optionalText(rs, ic.connection));
    item->setDownloadUserId(optionalText(rs, ic.user));
    // Made for every row, so an item stored without media info comes back with an empty one
    // instead of none.
    auto info = std::make_shared<OVMediaInfo>();
    auto infoProperties = std::make_shared<OVDictionary>();
    info->setProperties(infoProperties);
    info->setType(int32_t(uint32_t(rs.int64(ic.type))));
    info->setResourceHash(optionalText(rs, ic.resourceHash));
    item->setMediaInfo(info);

    // Binds the integer row id, not the text identifier. No order is asked for: members and
    // streams are sorted out correctly in any order, but the parsing errors keep the order in
    // which the rows come.
    fnd::ResultSet props = db.executeQuery("select * from property where item_id=?", rs.int32(ic.id));
    if (!reading.properties) reading.properties = std::make_shared<PropertyColumns>(props);
    const PropertyColumns& c = *reading.properties;
    std::vector<std::shared_ptr<OVMediaInfoStream>> streams;
    OVMediaInfoStream* lastStream = nullptr;  // a stream's rows come together
    std::vector<std::string> errors;
    bool haveErrors = false;
    while (props.next()) {
        auto value = propertyValue(props, c, db);
        if (!value) continue;
        const int32_t scope = props.int32(c.scope);
        // A view into the current row, valid until the next step of props; whatever is kept from
        // it is copied into a string.
        const std::string_view key = props.text(c.key);
        if (scope == kScopeStream) {
            const std::string_view name = props.text(c.streamName);
            // Tries the stream of the previous row before searching the list. The raw pointer
            // stays good when the vector grows, because the vector holds shared pointers and the
            // stream objects do not move. The name can be dereferenced because each stream here is
            // given one when made.
            OVMediaInfoStream* stream = lastStream && *lastStream->name() == name ? lastStream : nullptr;
            for (size_t i = 0; !stream && i < streams.size(); ++i)
                if (*streams[i]->name() == name) stream = streams[i].get();
            if (!stream) {
                if (streams.empty()) streams.reserve(4);  // a video, an audio and a subtitle stream or two
                auto made = std::make_shared<OVMediaInfoStream>();
                made->setName(std::string(name));
                made->setProperties(std::make_shared<OVDictionary>());
                made->setMediaInfo(info);
                stream = made.get();
                streams.push_back(std::move(made));
            }
            lastStream = stream;
            // This key is reserved: its value becomes the stream's type and does not appear among
            // the properties. It was read as a real, hence the conversion to an integer.
            if (key == kStreamTypeKey)
                stream->setType(int32_t(value->asInt()));
            else
                putMember(*stream->properties(), key, std::move(*value));
        } else if (scope == kScopeMediaInfo) {
            if (key == kParsingErrorKey) {
                // Without such a row the parsing errors stay unset, not an empty list.
                haveErrors = true;
                errors.push_back(value->asString());
            } else {
                putMember(*infoProperties, key, std::move(*value));
            }
        } else if (scope == kScopeItem) {
            putMember(*itemProperties, key, std::move(*value));
        }
    }
    if (!streams.empty()) info->setStreams(std::move(streams));
    if (haveErrors) info->setParsingErrors(std::move(errors));
    item->joinLiveItems();
    return item;
}

std::shared_ptr<Orvane_OVItem> OVItemStore::itemForId(const std::string& itemId)
{
    std::shared_ptr<Orvane_OVItem> item;
    if (queue())
        queue()->inTransaction([&](fnd::Database& db, bool&) {
            // The unique index on item_id means at most one row; with none, the result stays
            // nullptr.
            fnd::ResultSet rs = db.executeQuery("select * from item where item_id=?", itemId);
            if (rs.next()) item = itemForResultSet(rs, db);
        });
    return item;
}

std::vector<std::shared_ptr<Orvane_OVItem>> OVItemStore::itemsWithType(uint32_t type, const fnd::Value&)
{
    // The second parameter is ignored. Items are built inside the transaction because each one
    // runs further queries for its properties and buffers, and the shared Reading spares the
    // column lookups after the first.
    std::vector<std::shared_ptr<Orvane_OVItem>> items;
    if (queue())
        queue()->inTransaction([&](fnd::Database& db, bool&) {
            fnd::ResultSet rs = db.executeQuery("select * from item where media_info_type=?", uint64_t(type));
            Reading reading;
            while (rs.next()) items.push_back(itemForResultSet(rs, db, reading));
        });
    return items;
}

std::vector<std::string> OVItemStore::pathsForItemsWithType(uint32_t type)
{
    // Reads the path column alone and builds no items. Rows without a path are skipped, and a path
    // shared by two items of the type is listed twice.
    std::vector<std::string> paths;
    if (queue())
        queue()->inTransaction([&](fnd::Database& db, bool&) {
            fnd::ResultSet rs = db.executeQuery("select path from item where media_info_type=?", uint64_t(type));
            const std::string documents = fnd::Paths::documents();
            while (rs.next()) {
                if (rs.isNull(0)) continue;
                std::string path = rs.string(0);
                // A stored absolute path needs the repair in absolutePath; the usual relative one
                // is joined to the Documents path fetched once above.
                if (!path.empty() && path[0] == '/') paths.push_back(absolutePath(path));
                else paths.push_back(documents + "/" + path);
            }
        });
    return paths;
}

std::vector<std::string> OVItemStore::pathsForAllItems()
{
    std::vector<std::string> paths;
    if (queue())
        queue()->inTransaction([&](fnd::Database& db, bool&) {
            // Unlike pathsForItemsWithType, a path shared by several items is listed once.
            fnd::ResultSet rs = db.executeQuery("select distinct path from item");
            while (rs.next())
                if (!rs.isNull(0)) paths.push_back(absolutePath(rs.string(0)));
        });
    return paths;
}

void OVItemStore::sendItemStoreDidChangeNotification()
{
    // Storing and removing may run on another thread, while observers are called on the main one.
    // The notification names no item, so an observer has to read again what it shows.
    ovPerformBlockOnMainThread(
        [] { fnd::NotificationCenter::defaultCenter().post(OVItemStoreDidChangeNotification); });
}
