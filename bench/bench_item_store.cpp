// The item store against bare prepared SQLite statements doing the same rows: storing 10,000 downloaded items
// (one transaction each, as the store's callers do) and reading them all back. Both work on files in /dev/shm
// when it exists, so that the disk's flushes do not hide the work.

#include "Platform/Foundation/Json.h"
#include "Platform/Foundation/Paths.h"
#include "Platform/Foundation/RunLoop.h"
#include "Source/core/OVDataAdditions.h"
#include "Source/media/OVBuffer.h"
#include "Source/media/OVFraction.h"
#include "Source/media/OVItemStore.h"
#include "Source/media/OVMediaInfo.h"
#include "Source/media/Orvane_OVItem.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "bench/BenchHome.h"
#include "bench/BenchItems.h"
#include "Tests/Source/media/ItemStoreTables.h"

namespace {

// Times writing and reading the same items through OVItemStore and through hand-written SQL.
// items() builds the input once and freshFile() gives each write pass an empty database, while
// filledFile() is filled once by the store and read by both read benchmarks. Bare holds one
// connection with its cached statements; schema() must run on a new file before store(), which
// writes an item row and then its property rows through property(). Opening files and delivering
// the notifications of written items are kept out of the timed parts.
constexpr int kItems = 10000;

// A folder of this run's database files (in memory where /dev/shm exists), removed with all it holds at exit.
struct Scratch {
    std::string path;
    Scratch()
    {
        std::string base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : bench_support::home().path;
        // mkdtemp replaces the trailing X characters in place, so the template must be a writable
        // array.
        char tmpl[256];
        snprintf(tmpl, sizeof tmpl, "%s/vesparo-bench-store-XXXXXX", base.c_str());
        const char* made = mkdtemp(tmpl);
        path = made ? made : bench_support::home().path + "/store";
        // Does nothing when mkdtemp has already made the folder; it is needed for the fallback
        // path.
        std::filesystem::create_directories(path);
    }
    ~Scratch()
    {
        // The overload taking an error code reports failure without throwing a filesystem error
        // out of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

std::string scratchFolder()
{
    // Made on first use and destroyed at normal exit, so a single folder serves the whole run.
    static const Scratch folder;
    return folder.path;
}

// Only returns a path; whoever opens it creates the file. The counter is shared by all names, so
// "store1.db" may be followed by "bare2.db", and no name comes back within a run.
std::string freshFile(const char* name)
{
    static int counter = 0;
    std::string path = scratchFolder() + "/" + name + std::to_string(++counter) + ".db";
    std::filesystem::remove(path);
    return path;
}

// Downloaded items as the download engine stores them: properties, a time stamp, media info with a snapshot
// (shared by every tenth item), a video stream with fractions and an audio stream.
const std::vector<std::shared_ptr<Orvane_OVItem>>& items()
{
    // Built on the first call and kept, so callers fetch it before their timed loop to leave the
    // JSON parsing out of the measurement.
    static const auto all = [] {
        bench_support::home();
        std::vector<std::shared_ptr<Orvane_OVItem>> out;
        // The byte given to each snapshot is i / 10 cut to eight bits: items 0 to 9 pass 0, and
        // item 2560 passes 0 again. The 10,000 items thus have at most 256 different snapshots,
        // and most of the buffer lookups in Bare::property() find the id already there.
        for (int i = 0; i < kItems; ++i) {
            std::string n = std::to_string(i);
            auto item = Orvane_OVItem::deJSONize(
                *fnd::Json::parse(bench_support::filmJson(i, 0, "", R"(,"Default":true)")));
            (*item->mediaInfo()->mutableProperties())["Snapshot"] =
                OVValue(OVBuffer::bufferWithData(fnd::Data(2000, uint8_t(i / 10)), std::string("image/jpeg")));
            // Bare::store() dereferences the path without a test, so every item needs one.
            item->setPath("/var/mobile/Documents/StoredFiles/film-" + n + ".mp4");
            item->setDownloadConnectionId("connection-1");
            out.push_back(std::move(item));
        }
        return out;
    }();
    return all;
}

void BM_ItemStoreWrite(benchmark::State& state)
{
    const auto& all = items();
    for (auto _ : state) {
        state.PauseTiming();
        // A new file per pass makes each item a first insert; a reused file would turn later
        // passes into replacements.
        auto store = OVItemStore::storeWithPath(freshFile("store"));
        state.ResumeTiming();
        for (const auto& item : all) store->storeItem(*item);
        state.PauseTiming();
        // Run while the clock is stopped, so that notifications neither count as storing nor pile
        // up from pass to pass.
        fnd::RunLoop::main().runPending();  // the change notifications
        std::filesystem::remove(store->databasePath());
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_ItemStoreWrite)->Unit(benchmark::kMillisecond);

// --- the bare statements ----------------------------------------------------------------------------------------

struct Bare {
    sqlite3* db = nullptr;
    // Owns the statements, keyed by their SQL text; they live until the destructor finalizes them.
    std::map<std::string, sqlite3_stmt*> statements;
    explicit Bare(const std::string& path)
    {
        sqlite3_open(path.c_str(), &db);
        // SQLite leaves foreign keys unenforced by default and keeps the setting per connection,
        // so each Bare has to switch it on.
        exec("PRAGMA foreign_keys = ON");
    }
    ~Bare()
    {
        // Statements go before the connection, since sqlite3_close refuses to close while any is
        // still open.
        for (auto& [sql, s] : statements) sqlite3_finalize(s);
        sqlite3_close(db);
    }
    sqlite3_stmt* prepared(const char* sql)
    {
        // The first lookup inserts a null entry, and the reference lets the prepare call fill it
        // in place. Later calls get the same statement back, so users must reset it before binding
        // again.
        auto& s = statements[sql];
        if (!s) sqlite3_prepare_v2(db, sql, -1, &s, nullptr);
        return s;
    }
    void exec(const char* sql) { sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }
    // Binds NULL for an absent value. SQLite takes its own copy because callers pass temporaries,
    // such as the relative path in store(), that are gone before the statement runs.
    static void text(sqlite3_stmt* s, int i, const std::optional<std::string>& t)
    {
        if (t)
            sqlite3_bind_text(s, i, t->data(), int(t->size()), SQLITE_TRANSIENT);
        else
            sqlite3_bind_null(s, i);
    }
    // For statements that return no rows. The reset allows the next bind, and clearing the
    // bindings drops pointers bound as SQLITE_STATIC, whose strings may not outlive the caller.
    static void run(sqlite3_stmt* s)
    {
        sqlite3_step(s);
        sqlite3_reset(s);
        sqlite3_clear_bindings(s);
    }

    void schema()
    {
        // sqlite3_exec runs all the statements of the joined text in turn.
        const std::string sql =
            std::string("create table schema_version (version integer); insert into schema_version values (4);") +
            media_test::kItemStoreTables;
        exec(sql.c_str());
    }

    // Writes one value as one row, filling only the columns of its type. Scope is 0 for the item,
    // 1 for the media info and 2 for a stream; the stream name is NULL for the first two.
    void property(const OVValue& v, const std::string& key, int scope, const std::optional<std::string>& stream,
                  int64_t row)
    {
        sqlite3_stmt* s = nullptr;
        // Binds the four leading parameters that every variant shares, leaving the typed ones from
        // 5 on to the branch. The key can be bound without a copy because it outlives run() at the
        // end.
        auto head = [&](const char* sql) {
            s = prepared(sql);
            sqlite3_bind_int64(s, 1, row);
            sqlite3_bind_int(s, 2, scope);
            text(s, 3, stream);
            sqlite3_bind_text(s, 4, key.data(), int(key.size()), SQLITE_STATIC);
        };
        if (v.isFraction()) {
            head("insert into property(item_id, scope, stream_name, key, value_fraction_num, value_fraction_den) "
                 "values (?, ?, ?, ?, ?, ?)");
            sqlite3_bind_int(s, 5, v.fraction()->numerator());
            sqlite3_bind_int(s, 6, v.fraction()->denominator());
        } else if (v.isBuffer()) {
            const fnd::Data& bytes = *v.buffer()->data();
            // The id is a hash of the content, so equal buffers share one row and only the first
            // of them is inserted.
            std::string id = ovSHA1(bytes);
            sqlite3_stmt* count = prepared("select count (*) from buffer where id=?");
            sqlite3_bind_text(count, 1, id.data(), int(id.size()), SQLITE_STATIC);
            bool present = sqlite3_step(count) == SQLITE_ROW && sqlite3_column_int64(count, 0) > 0;
            // Done before anything else uses the statement; the next buffer could not be bound to
            // it otherwise.
            sqlite3_reset(count);
            if (!present) {
                sqlite3_stmt* insert = prepared("insert into buffer(id, data) values (?, ?)");
                sqlite3_bind_text(insert, 1, id.data(), int(id.size()), SQLITE_STATIC);
                sqlite3_bind_blob(insert, 2, bytes.data(), int(bytes.size()), SQLITE_STATIC);
                run(insert);
            }
            head("insert into property(item_id, scope, stream_name, key, value_buffer_id, value_buffer_mime_type) "
                 "values (?, ?, ?, ?, ?, ?)");
            // Copied because id ends with this branch, while the statement runs after it.
            sqlite3_bind_text(s, 5, id.data(), int(id.size()), SQLITE_TRANSIENT);
            text(s, 6, v.buffer()->mimeType());
        } else if (v.isBool()) {
            // Tested ahead of numbers, so a value answering to both would be stored as a boolean.
            head("insert into property(item_id, scope, stream_name, key, value_boolean) values (?, ?, ?, ?, ?)");
            sqlite3_bind_int(s, 5, v.asBool());
        } else if (v.isNumber()) {
            head("insert into property(item_id, scope, stream_name, key, value_number) values (?, ?, ?, ?, ?)");
            // Integers take this path as doubles too, exact up to 2 to the power 53.
            sqlite3_bind_double(s, 5, v.asDouble());
        } else if (v.isString()) {
            head("insert into property(item_id, scope, stream_name, key, value_string) values (?, ?, ?, ?, ?)");
            sqlite3_bind_text(s, 5, v.asString().data(), int(v.asString().size()), SQLITE_STATIC);
        } else if (v.isDate()) {
            head("insert into property(item_id, scope, stream_name, key, value_date_time) values (?, ?, ?, ?, ?)");
            sqlite3_bind_double(s, 5, v.asDate().secondsSince1970);
        } else {
            // A value of any other type leaves no row; s is still null here and must not reach
            // run().
            return;
        }
        run(s);
    }

    // Replaces the item with the same id in a transaction of its own: old rows are deleted first,
    // then the item, its media info and its streams are written.
    void store(const Orvane_OVItem& item)
    {
        exec("begin exclusive transaction");
        const std::string& id = *item.itemId();
        std::vector<std::string> buffers;
        sqlite3_stmt* used = prepared(
            "select distinct item.id, property.value_buffer_id as value_buffer_id from item, property where "
            "item.item_id=? and property.item_id = item.id and property.value_buffer_id is not null");
        sqlite3_bind_text(used, 1, id.data(), int(id.size()), SQLITE_STATIC);
        while (sqlite3_step(used) == SQLITE_ROW)
            buffers.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(used, 1)));
        sqlite3_reset(used);
        // Properties must go first, because the subquery finds them through the item row. On a
        // fresh file both deletes match nothing but are still executed and timed.
        sqlite3_stmt* del = prepared("delete from property where item_id=(select id from item where item_id=?)");
        sqlite3_bind_text(del, 1, id.data(), int(id.size()), SQLITE_STATIC);
        run(del);
        del = prepared("delete from item where item_id=?");
        sqlite3_bind_text(del, 1, id.data(), int(id.size()), SQLITE_STATIC);
        run(del);
        (void)buffers;  // a fresh file: nothing to remove
        const auto& info = item.mediaInfo();
        sqlite3_stmt* insert = prepared(
            "insert into item(item_id, item_class, path, original_item_id, original_resource_hash, media_info_type, "
            "media_info_resource_hash, download_connection_id, download_user_id) values (?, ?, ?, ?, ?, ?, ?, ?, ?)");
        sqlite3_bind_text(insert, 1, id.data(), int(id.size()), SQLITE_STATIC);
        text(insert, 2, item.itemClass());
        text(insert, 3, OVItemStore::relativePath(*item.path()));
        text(insert, 4, item.originalItemId());
        text(insert, 5, item.originalResourceHash());
        // The cast to unsigned means the type is never stored as a negative number.
        sqlite3_bind_int64(insert, 6, uint32_t(info->type()));
        text(insert, 7, info->resourceHash());
        text(insert, 8, item.downloadConnectionId());
        text(insert, 9, item.downloadUserId());
        run(insert);
        // Must be read before the first property is written, since every further insert on this
        // connection may change it. The property rows refer to the item by this number.
        int64_t row = sqlite3_last_insert_rowid(db);
        for (const auto& [k, v] : *item.properties()) property(v, k, 0, std::nullopt, row);
        for (const auto& [k, v] : *info->properties()) property(v, k, 1, std::nullopt, row);
        for (const auto& stream : info->streams()) {
            // The stream's type is stored as a property under a reserved key, so a stream without
            // properties of its own still leaves a row.
            property(OVValue(int64_t(stream->type())), "__STREAM_TYPE__", 2, stream->name(), row);
            for (const auto& [k, v] : *stream->properties()) property(v, k, 2, stream->name(), row);
        }
        exec("commit");
    }
};

void BM_ItemStoreWrite_Baseline(benchmark::State& state)
{
    const auto& all = items();
    for (auto _ : state) {
        state.PauseTiming();
        std::string path = freshFile("bare");
        auto bare = std::make_unique<Bare>(path);
        bare->schema();
        state.ResumeTiming();
        for (const auto& item : all) bare->store(*item);
        state.PauseTiming();
        // Closed while the clock is stopped, and before its file is removed.
        bare.reset();
        std::filesystem::remove(path);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_ItemStoreWrite_Baseline)->Unit(benchmark::kMillisecond);

// --- reading -----------------------------------------------------------------------------------------------------

const std::string& filledFile()
{
    // Filled by the store on first use and then left in place, so both read benchmarks see
    // identical rows. The file goes with the scratch folder.
    static const std::string path = [] {
        std::string p = freshFile("filled");
        auto store = OVItemStore::storeWithPath(p);
        for (const auto& item : items()) store->storeItem(*item);
        fnd::RunLoop::main().runPending();
        return p;
    }();
    return path;
}

void BM_ItemStoreRead(benchmark::State& state)
{
    // Calling filledFile() here keeps the one-time filling out of the timed loop.
    auto store = OVItemStore::storeWithPath(filledFile());
    for (auto _ : state) {
        auto read = store->itemsWithType(0);
        // A read that came back short would look fast, so the count is checked in every pass.
        if (read.size() != size_t(kItems)) state.SkipWithError("items lost");
        benchmark::DoNotOptimize(read);
    }
    state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_ItemStoreRead)->Unit(benchmark::kMillisecond);

// The same rows read into plain structures: the item columns, and per property its scope, stream, key and typed
// value (buffers fetched by id).
struct PlainProperty {
    int scope = 0;
    std::string stream, key;
    // The empty state means that no value column was set. Numbers and dates both become a double,
    // the pair with bytes holds a buffer and its MIME type, and the pair of ints a fraction.
    std::variant<std::monostate, double, std::string, bool, std::pair<std::vector<uint8_t>, std::string>,
                 std::pair<int, int>>
        value;
};
struct PlainItem {
    std::string itemId, itemClass, path, originalItemId, originalResourceHash, connection, user;
    int64_t type = 0;
    std::string resourceHash;
    std::vector<PlainProperty> properties;
};

// NULL and empty text both come back as an empty string. The byte count is asked for after the
// text, so it is the length of the UTF-8 form.
std::string columnText(sqlite3_stmt* s, int i)
{
    const unsigned char* t = sqlite3_column_text(s, i);
    return t ? std::string(reinterpret_cast<const char*>(t), size_t(sqlite3_column_bytes(s, i))) : std::string();
}

void BM_ItemStoreRead_Baseline(benchmark::State& state)
{
    Bare bare(filledFile());
    // Prepared once, as a caller of bare SQLite keeps its statements.
    sqlite3_stmt* rows = bare.prepared("select * from item where media_info_type=?");
    sqlite3_stmt* props = bare.prepared("select * from property where item_id=?");
    sqlite3_stmt* data = bare.prepared("select data from buffer where id=?");
    for (auto _ : state) {
        std::vector<PlainItem> read;
        const std::string documents = fnd::Paths::documents();
        bare.exec("begin exclusive transaction");
        sqlite3_bind_int64(rows, 1, 0);
        while (sqlite3_step(rows) == SQLITE_ROW) {
            PlainItem item;
            // Columns are taken by position from "select *", so this depends on the table's column
            // order, which differs from the insert in store(): connection and user stand at 6 and
            // 7, ahead of type and hash at 8 and 9.
            item.itemId = columnText(rows, 1);
            item.itemClass = columnText(rows, 2);
            // The table holds paths relative to the documents folder, so the prefix is put back
            // here.
            item.path = documents + "/" + columnText(rows, 3);
            item.originalItemId = columnText(rows, 4);
            item.originalResourceHash = columnText(rows, 5);
            item.connection = columnText(rows, 6);
            item.user = columnText(rows, 7);
            item.type = sqlite3_column_int64(rows, 8);
            item.resourceHash = columnText(rows, 9);
            // Column 0 is the row number that property rows point to; one inner query runs per
            // item.
            sqlite3_bind_int64(props, 1, sqlite3_column_int64(rows, 0));
            while (sqlite3_step(props) == SQLITE_ROW) {
                PlainProperty p;
                p.scope = sqlite3_column_int(props, 1);
                p.stream = columnText(props, 2);
                p.key = columnText(props, 3);
                // The first column that is not NULL decides the type. property() fills one kind of
                // value per row, so the order of the tests does not change the result.
                if (sqlite3_column_type(props, 4) != SQLITE_NULL)
                    p.value = sqlite3_column_double(props, 4);
                else if (sqlite3_column_type(props, 5) != SQLITE_NULL)
                    p.value = columnText(props, 5);
                else if (sqlite3_column_type(props, 6) != SQLITE_NULL)
                    p.value = sqlite3_column_int(props, 6) != 0;
                else if (sqlite3_column_type(props, 7) != SQLITE_NULL) {
                    sqlite3_bind_text(data, 1, reinterpret_cast<const char*>(sqlite3_column_text(props, 7)), -1,
                                      SQLITE_TRANSIENT);
                    if (sqlite3_step(data) == SQLITE_ROW) {
                        // SQLite owns this memory and may free it at the reset below, so the bytes
                        // are copied into the vector first.
                        auto* b = static_cast<const uint8_t*>(sqlite3_column_blob(data, 0));
                        p.value = std::pair{std::vector<uint8_t>(b, b + sqlite3_column_bytes(data, 0)),
                                            columnText(props, 8)};
                    }
                    sqlite3_reset(data);
                } else if (sqlite3_column_type(props, 9) != SQLITE_NULL)
                    p.value = std::pair{sqlite3_column_int(props, 9), sqlite3_column_int(props, 10)};
                else if (sqlite3_column_type(props, 11) != SQLITE_NULL)
                    p.value = sqlite3_column_double(props, 11);
                item.properties.push_back(std::move(p));
            }
            // Allows the next item's row number to be bound, as SQLite rejects a bind on a
            // statement still in progress.
            sqlite3_reset(props);
            read.push_back(std::move(item));
        }
        sqlite3_reset(rows);
        bare.exec("commit");
        if (read.size() != size_t(kItems)) state.SkipWithError("items lost");
        benchmark::DoNotOptimize(read);
    }
    state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_ItemStoreRead_Baseline)->Unit(benchmark::kMillisecond);

}  // namespace

// A normal return from this main() destroys the static Scratch and so deletes the folder; a killed
// run leaves it behind.
BENCHMARK_MAIN();
