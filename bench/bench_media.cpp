// The thumbnail cache against bare prepared SQLite statements doing the same row work, and the typed-JSON
// decoding of a large folder answer (from a parsed tree and from the text), with the scaling of parsing and
// typed decoding per item from 1,000 to 100,000 items, and the peak memory of loading a 100,000-item answer.

#include "Platform/Foundation/Json.h"
#include "Platform/Foundation/Paths.h"
#include "Platform/Foundation/RunLoop.h"
#include "Source/media/OVLoadItemResponse.h"
#include "Source/media/OVThumbnailCache.h"
#include "Source/media/Orvane_OVItem.h"

#include "Source/media/OVJSONization.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#ifdef HAVE_SIMDJSON
#include <simdjson.h>
#endif

#include <map>
#include <optional>
#include <variant>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <malloc.h>
#include <string_view>
#include <memory>
#include <string>
#include <vector>
#include "bench/BenchHome.h"
#include "bench/BenchItems.h"

namespace {

// Rows in each cache file. With kImageBytes each, that is 2000 * 6000 = 12,000,000 bytes of image
// data. The lookups walk through all these rows, and an insert batch replaces cached rows only
// while its size stays within this number.
constexpr int kCachedImages = 2000;
constexpr size_t kImageBytes = 6000;

using bench_support::home;

// Scatters the keys so that neighbouring rows don't have neighbouring hashes: 1 gives 7919, 2
// gives 15838, and 13 gives 102947 % 100003 = 2944. Both factors are prime, so no two indexes
// below kCachedImages share a hash.
std::string hashOf(int i) { return "snapshot-hash-" + std::to_string(i * 7919 % 100003); }

// The id built here has to keep the form "item-" plus the index, because the baselines write the
// same text by hand to find these rows.
std::shared_ptr<Orvane_OVItem> itemFor(int i)
{
    auto item = std::make_shared<Orvane_OVItem>();
    item->setItemId("item-" + std::to_string(i));
    return item;
}

std::shared_ptr<OVBuffer> imageFor(int i)
{
    // Every byte of the picture is the index cut to 8 bits, so images 0 and 256 have the same
    // content. Only the size and the MIME type matter here; the bytes are no real JPEG.
    return OVBuffer::bufferWithData(fnd::Data(kImageBytes, uint8_t(i)), std::string("image/jpeg"));
}

// A cache file with kCachedImages full-size images, made once.
std::shared_ptr<OVThumbnailCache> filledCache(const std::string& name)
{
    // Callers keep the result in a static, because the library may call a benchmark function
    // several times while it looks for an iteration count, and the fill should happen once per
    // process.
    auto cache = OVThumbnailCache::cacheWithPath(home().path + "/" + name);
    std::vector<OVThumbnailCache::Insertion> batch;
    for (int i = 0; i < kCachedImages; ++i) batch.push_back({imageFor(i), hashOf(i), itemFor(i)});
    cache->insertThumbnails(batch);
    // Runs what the insert left pending on the main loop now, so that it doesn't fall into a
    // caller's timed loop.
    fnd::RunLoop::main().runPending();
    return cache;
}

// The bare connection of the baselines, on a file with the same schema and rows.
struct Bare {
    // Owned by this object. Statements made from it have to be finalized before the destructor
    // runs, since sqlite3_close refuses to close a connection that still has some; the baselines
    // do so at their end.
    sqlite3* db = nullptr;
    explicit Bare(const std::string& path)
    {
        sqlite3_open(path.c_str(), &db);
    }
    ~Bare() { sqlite3_close(db); }
    // The caller owns the statement and finalizes it. SQLite leaves the pointer null when the text
    // doesn't compile, for example after a column was renamed in the cache's schema.
    sqlite3_stmt* prepare(const char* sql)
    {
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db, sql, -1, &s, nullptr);
        return s;
    }
    // For statements without rows or parameters, here the begin and commit around a batch.
    void exec(const char* sql) { sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }
};

// Fills the first three parameters of the statements that ask for "hash = ? and (item_id = ? or
// item_id = ?)"; the one id goes to both sides of the "or". SQLITE_STATIC makes SQLite keep the
// pointers without copying, so both strings have to live until the statement has been stepped.
void bindKey(sqlite3_stmt* s, const std::string& hash, const std::string& id)
{
    sqlite3_bind_text(s, 1, hash.data(), int(hash.size()), SQLITE_STATIC);
    sqlite3_bind_text(s, 2, id.data(), int(id.size()), SQLITE_STATIC);
    sqlite3_bind_text(s, 3, id.data(), int(id.size()), SQLITE_STATIC);
}

// --- lookups by hash --------------------------------------------------------------------------------------------

void BM_ThumbnailLookupByHash(benchmark::State& state)
{
    static auto cache = filledCache("lookup.db");
    // The items are made ahead of the loop, while the hash text is built inside it, here as in the
    // baseline, so that both sides pay for the same string work.
    std::vector<std::shared_ptr<Orvane_OVItem>> items;
    for (int i = 0; i < kCachedImages; ++i) items.push_back(itemFor(i));
    int i = 0;
    for (auto _ : state) {
        auto image = cache->getThumbnail(hashOf(i), *items[size_t(i)]);
        benchmark::DoNotOptimize(image);
        // A miss turns the run into an error, so that the time of a lookup that finds nothing is
        // never taken for a result.
        if (!image) state.SkipWithError("missing image");
        i = (i + 1) % kCachedImages;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ThumbnailLookupByHash);

void BM_ThumbnailLookupByHash_Baseline(benchmark::State& state)
{
    static auto cache = filledCache("lookup-bare.db");
    // A second connection to the file the cache has just filled, so that schema and rows are the
    // cache's own.
    Bare bare(cache->databasePath());
    sqlite3_stmt* select = bare.prepare(
        "select * from cache_item where hash = ? and (item_id = ? or item_id = ?) and width = ? and height = ?");
    std::vector<std::string> ids;
    for (int i = 0; i < kCachedImages; ++i) ids.push_back("item-" + std::to_string(i));
    int i = 0;
    for (auto _ : state) {
        std::string hash = hashOf(i);
        bindKey(select, hash, ids[size_t(i)]);
        // The stored full-size images carry -1 as width and height, the values the insert baseline
        // writes too; with other numbers the select finds no row.
        sqlite3_bind_int64(select, 4, -1);
        sqlite3_bind_int64(select, 5, -1);
        if (sqlite3_step(select) != SQLITE_ROW) state.SkipWithError("missing image");
        // "select *" returns the columns in the table's order, counted from 0, while parameters
        // count from 1. A change of the schema's column order therefore has to be followed in the
        // indexes 4 and 5.
        const unsigned char* mime = sqlite3_column_text(select, 4);
        const auto* data = static_cast<const uint8_t*>(sqlite3_column_blob(select, 5));
        // Asked for after the blob pointer, the order SQLite recommends, so that the size belongs
        // to the form of the value just fetched.
        int n = sqlite3_column_bytes(select, 5);
        // The text and the bytes are copied before the reset below, because SQLite's column
        // pointers last only until the statement is stepped, reset or finalized.
        std::string mimeType(reinterpret_cast<const char*>(mime));
        fnd::Data bytes(data, data + n);
        benchmark::DoNotOptimize(mimeType);
        benchmark::DoNotOptimize(bytes);
        // Ends the read and makes the statement ready for the next key. The compiled statement is
        // kept, so preparing it isn't part of the measured time.
        sqlite3_reset(select);
        i = (i + 1) % kCachedImages;
    }
    sqlite3_finalize(select);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ThumbnailLookupByHash_Baseline);

// --- inserts in batches -----------------------------------------------------------------------------------------
// Each batch stores the full-size images of a folder's items again, replacing the cached ones: a replacement
// check, a delete and an insert per row, in one transaction.

void BM_ThumbnailInsertBatch(benchmark::State& state)
{
    const int batchSize = int(state.range(0));
    static auto cache = filledCache("insert.db");
    std::vector<OVThumbnailCache::Insertion> batch;
    // The same hashes and ids as the first batchSize rows of filledCache, so each insertion meets
    // a row already there and the file keeps its number of rows however long the benchmark runs.
    for (int i = 0; i < batchSize; ++i) batch.push_back({imageFor(i), hashOf(i), itemFor(i)});
    for (auto _ : state) {
        if (!cache->insertThumbnails(batch)) state.SkipWithError("insert failed");
        fnd::RunLoop::main().runPending();  // deliver the notifications
    }
    state.SetItemsProcessed(state.iterations() * batchSize);
}
BENCHMARK(BM_ThumbnailInsertBatch)->Arg(100)->Unit(benchmark::kMillisecond);

// Does by hand the row work of a batch with three statements that stay prepared over all
// iterations. All rows of a batch share one transaction, so the cost of a commit is spread over
// 100 images.
void BM_ThumbnailInsertBatch_Baseline(benchmark::State& state)
{
    const int batchSize = int(state.range(0));
    static auto cache = filledCache("insert-bare.db");
    Bare bare(cache->databasePath());
    sqlite3_stmt* check = bare.prepare("select item_id from cache_item where hash = ? and (item_id = ? or item_id = ?)");
    sqlite3_stmt* remove = bare.prepare("delete from cache_item where hash = ? and (item_id = ? or item_id = ?)");
    sqlite3_stmt* insert = bare.prepare(
        "insert into cache_item(hash, item_id, width, height, mime_type, data) values (?, ?, ?, ?, ?, ?)");
    std::vector<std::string> hashes, ids;
    for (int i = 0; i < batchSize; ++i) {
        hashes.push_back(hashOf(i));
        ids.push_back("item-" + std::to_string(i));
    }
    // One buffer serves every row. It is bound without a copy and so has to outlive the loop.
    fnd::Data bytes(kImageBytes, 1);
    for (auto _ : state) {
        // Without an open transaction SQLite would commit after each statement, and the commits
        // would outweigh the row work to be measured.
        bare.exec("begin exclusive transaction");
        for (int i = 0; i < batchSize; ++i) {
            bindKey(check, hashes[size_t(i)], ids[size_t(i)]);
            // Whether a row is found makes no difference to what follows; the step is there for
            // its cost.
            benchmark::DoNotOptimize(sqlite3_step(check));
            sqlite3_reset(check);
            // The delete has to come before the insert: both use the same hash and id, so in the
            // other order it would take away the new row too.
            bindKey(remove, hashes[size_t(i)], ids[size_t(i)]);
            sqlite3_step(remove);
            sqlite3_reset(remove);
            // The insert takes the id only once and has the sizes next, so bindKey, which fills
            // parameters 2 and 3 with the id, doesn't fit here.
            sqlite3_bind_text(insert, 1, hashes[size_t(i)].data(), int(hashes[size_t(i)].size()), SQLITE_STATIC);
            sqlite3_bind_text(insert, 2, ids[size_t(i)].data(), int(ids[size_t(i)].size()), SQLITE_STATIC);
            sqlite3_bind_int64(insert, 3, -1);
            sqlite3_bind_int64(insert, 4, -1);
            sqlite3_bind_text(insert, 5, "image/jpeg", -1, SQLITE_STATIC);
            sqlite3_bind_blob(insert, 6, bytes.data(), int(bytes.size()), SQLITE_STATIC);
            // An insert returns no row, so success is SQLITE_DONE, where the lookup expects
            // SQLITE_ROW.
            if (sqlite3_step(insert) != SQLITE_DONE) state.SkipWithError("insert failed");
            sqlite3_reset(insert);
        }
        bare.exec("commit transaction");
    }
    sqlite3_finalize(check);
    sqlite3_finalize(remove);
    sqlite3_finalize(insert);
    // Counts images, not batches: 50 iterations of 100 give 5000 items.
    state.SetItemsProcessed(state.iterations() * batchSize);
}
BENCHMARK(BM_ThumbnailInsertBatch_Baseline)->Arg(100)->Unit(benchmark::kMillisecond);

// --- typed-JSON decoding ----------------------------------------------------------------------------------------

// A folder answer of 10,000 video items, each with its properties, a time stamp and a media info with a video
// stream (fractions) and an audio stream.
std::string folderAnswer(int count = 10000)
{
    std::string out = "[";
    for (int i = 0; i < count; ++i) {
        // The comma goes in front of each element but the first, so nothing has to be cut off at
        // the end, and a count of 0 gives a valid "[]".
        if (i) out += ",";
        out += bench_support::filmJson(i, 1, R"("originalItemId":null,"originalResourceHash":null,)");
    }
    return out + "]";
}

// The typed decoding alone, from a tree parsed beforehand.
void BM_TypedJSONDecodeFolder(benchmark::State& state)
{
    // Parsed once per process and const, so every iteration decodes the same untouched tree.
    static const fnd::Value answer = *fnd::Json::parse(folderAnswer());
    for (auto _ : state) {
        auto items = Orvane_OVItem::deJSONizeItems(answer);
        // Has to match the default count of folderAnswer, as do the other places here that name
        // 10000.
        if (items.size() != 10000) state.SkipWithError("items lost");
        benchmark::DoNotOptimize(items);
    }
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_TypedJSONDecodeFolder)->Unit(benchmark::kMillisecond);

// The same from the answer's text, parsing included.
void BM_TypedJSONDecodeFolderFromText(benchmark::State& state)
{
    static const std::string text = folderAnswer();
    for (auto _ : state) {
        // Both the tree and the items belong to the loop's body, so letting go of them at its end
        // is timed along with making them.
        auto answer = fnd::Json::parse(text);
        auto items = Orvane_OVItem::deJSONizeItems(*answer);
        benchmark::DoNotOptimize(items);
    }
    state.SetItemsProcessed(state.iterations() * 10000);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_TypedJSONDecodeFolderFromText)->Unit(benchmark::kMillisecond);

// --- scaling: the answer of 1,000, 10,000 and 100,000 items; the counter per_item is the time per item ---

const std::string& answerOf(int64_t count)
{
    // Each size is built on first use and then shared by the scaling benchmarks, so both sides of
    // a pair read the same text. A std::map doesn't move its entries when others are added, so a
    // reference handed out earlier stays valid.
    static std::map<int64_t, std::string> answers;
    auto found = answers.find(count);
    if (found == answers.end()) found = answers.emplace(count, folderAnswer(int(count))).first;
    return found->second;
}

void perItem(benchmark::State& state)
{
    // The library multiplies the value by the iterations, divides it by the elapsed time and,
    // because of kInvert, takes the reciprocal, which gives seconds per item. With 10,000 items,
    // 50 iterations and 2 seconds: 10,000 * 50 / 2 = 250,000 items a second, shown as 4
    // microseconds. If the work grows in line with the items, the figure stays the same for all
    // three sizes.
    state.counters["per_item"] =
        benchmark::Counter(double(state.range(0)), benchmark::Counter::kIsIterationInvariantRate |
                                                       benchmark::Counter::kInvert);
}

void BM_ScalingParse(benchmark::State& state)
{
    const std::string& text = answerOf(state.range(0));
    for (auto _ : state) {
        auto answer = fnd::Json::parse(text);
        benchmark::DoNotOptimize(answer);
    }
    perItem(state);
}
BENCHMARK(BM_ScalingParse)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_ScalingTypedDecode(benchmark::State& state)
{
    // Not a static, unlike the tree of the fixed-size benchmark, because the size changes with the
    // argument. The parsing stays outside the timed loop.
    const fnd::Value answer = *fnd::Json::parse(answerOf(state.range(0)));
    for (auto _ : state) {
        auto items = Orvane_OVItem::deJSONizeItems(answer);
        if (items.size() != size_t(state.range(0))) state.SkipWithError("items lost");
        benchmark::DoNotOptimize(items);
    }
    perItem(state);
}
BENCHMARK(BM_ScalingTypedDecode)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The process's resident size (field "VmRSS:") or its highest since the last reset ("VmHWM:"), in bytes.
size_t residentBytes(std::string_view field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // Finds the line that starts with the field; the colon belongs to the argument, so that
        // stoull meets only blanks before the number and stops at " kB". "VmRSS: 2048 kB" gives
        // 2048 * 1024 = 2,097,152 bytes. Without such a line the result is 0.
        if (line.rfind(field, 0) == 0)
            return size_t(std::stoull(line.substr(field.size()))) * 1024;
    }
    return 0;
}

// The highest resident size the kernel reports from now on starts from the present one.
void resetResidentPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// A "loadItems" answer of a folder with count children.
std::string loadItemsAnswerOf(int count)
{
    // The outer array has one entry, the folder itself, with the films under "children". The
    // checks of the readers rest on this: one response, and count children in it.
    return R"([{"item":{"itemId":"f-1","originalItemId":null,"originalResourceHash":null,)"
           R"("itemClass":"FileSystemLoader:Folder","properties":{"Name":"Films","NameSort":"films"},"mediaInfo":null},)"
           R"("children":)" + folderAnswer(count) + R"(,"properties":{}}])";
}

// What turning the text of a 100,000-item answer into typed items takes in memory at its highest: the counter
// resident_bytes is the peak of the resident size above what it was before (the text already in it), with the
// typed items still held. Its baseline counter is the size of the text. One load per iteration: the heap is
// trimmed and the peak reset before each. The counter resident_after_bytes is what stays resident above the start
// once the items are let go of on the main thread and the main loop has had its next turn.
void BM_LoadItems100k_PeakMemory(benchmark::State& state)
{
    static const std::string text = loadItemsAnswerOf(100000);
    fnd::RunLoop::main().runPending();  // this thread is the main one
    double peaks = 0, after = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Gives free heap pages back to the kernel. Otherwise memory freed by earlier benchmarks
        // would count as resident before the load and be used again by it, and the growth would
        // look too small.
        malloc_trim(0);
        resetResidentPeak();
        const size_t before = residentBytes("VmRSS:");
        state.ResumeTiming();
        auto answer = fnd::Json::parse(text);
        if (!answer) {
            state.SkipWithError("the answer did not read");
            // Leaves the loop, because the lines below take the value out of the answer and need
            // one to be there.
            break;
        }
        auto read = OVLoadItemResponse::readResponses(std::move(*answer));
        // Lets go of what remains of the tree now; it would otherwise live to the end of the
        // loop's body and still be held when the resident size is read for the second counter.
        answer.reset();
        // The order of the tests matters: the first entry is looked at only if there is exactly
        // one, and the children are counted only if there is a list.
        if (read.size() != 1 || !read[0]->children() || read[0]->children()->size() != 100000)
            state.SkipWithError("items lost");
        state.PauseTiming();
        // Read before the items are cleared and with the clock stopped, since reading /proc is no
        // part of the load.
        peaks += double(residentBytes("VmHWM:") - before);
        read.clear();
        fnd::RunLoop::main().runPending();
        // Both sizes become doubles before the subtraction, so a process that ends smaller than it
        // began gives a negative number and not a huge unsigned one.
        after += double(residentBytes("VmRSS:")) - double(before);
        state.ResumeTiming();
    }
    // The sums are divided by the number of iterations, so the counters stay bytes per load if the
    // fixed count below is raised.
    state.counters["resident_bytes"] = benchmark::Counter(peaks, benchmark::Counter::kAvgIterations);
    state.counters["resident_after_bytes"] = benchmark::Counter(after, benchmark::Counter::kAvgIterations);
    state.counters["text_bytes"] = double(text.size());
}
BENCHMARK(BM_LoadItems100k_PeakMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

// There is no work to time here. The loop only satisfies the library, and the counters carry the
// text's size as the figure to compare with.
void BM_LoadItems100k_PeakMemory_Baseline(benchmark::State& state)
{
    static const std::string text = loadItemsAnswerOf(100000);
    for (auto _ : state)
        benchmark::DoNotOptimize(text.data());
    state.counters["resident_bytes"] = double(text.size());
    state.counters["text_bytes"] = double(text.size());
}
BENCHMARK(BM_LoadItems100k_PeakMemory_Baseline)->Iterations(1)->Unit(benchmark::kMillisecond);

// The text to typed items as a folder's load does it: the tree is taken apart as the items are made.
void BM_LoadItemsAnswer(benchmark::State& state)
{
    static const std::string text = R"([{"item":{"itemId":"f-1","originalItemId":null,"originalResourceHash":null,)"
                                     R"("itemClass":"FileSystemLoader:Folder","properties":{"Name":"Films",)"
                                     R"("NameSort":"films"},"mediaInfo":null},"children":)" +
                                     folderAnswer() + R"(,"properties":{}}])";
    for (auto _ : state) {
        auto answer = fnd::Json::parse(text);
        // The tree is handed over by move, so the reader may take its parts instead of copying
        // them; the answer isn't used again afterwards.
        auto read = OVLoadItemResponse::readResponses(std::move(*answer));
        if (read.size() != 1 || !read[0]->children() || read[0]->children()->size() != 10000)
            state.SkipWithError("items lost");
        benchmark::DoNotOptimize(read);
    }
    state.SetItemsProcessed(state.iterations() * 10000);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_LoadItemsAnswer)->Unit(benchmark::kMillisecond);

#ifdef HAVE_SIMDJSON
// The reference: simdjson's on-demand reader from the text straight into plain structures with the same fields
// (texts, numbers, fractions, time stamps, property maps, streams), with no tree in between.
namespace plain {

struct Fraction {
    int32_t num = 0, den = 0;
};
struct Timestamp {
    double secondsSince1970 = 0;
};
// Declared ahead because a property can hold a map of properties. The shared pointer in the
// variant breaks the circle: it can be named before Property is complete.
struct Property;
using Properties = std::map<std::string, Property>;
struct Property {
    // The empty state comes first, so a default-made Property means "no value". The readers cast
    // to the exact type of an alternative, which keeps a number from landing in the wrong one.
    std::variant<std::monostate, bool, int64_t, double, std::string, Fraction, Timestamp, std::shared_ptr<Properties>> v;
};
struct Stream {
    std::optional<std::string> name;
    int32_t type = 0;
    std::shared_ptr<Properties> properties;
};
struct MediaInfo {
    int64_t mediaInfoType = 0;
    std::optional<std::string> resourceHash;
    std::vector<std::string> errors;
    std::shared_ptr<Properties> properties;
    std::vector<std::shared_ptr<Stream>> streams;
};
// An empty optional or pointer means that the member was null or absent, which differs from an
// empty text or an empty map.
struct Item {
    std::optional<std::string> itemId, originalItemId, originalResourceHash, itemClass;
    std::shared_ptr<Properties> properties;
    std::shared_ptr<MediaInfo> mediaInfo;
};

using simdjson::ondemand::json_type;
using simdjson::ondemand::number_type;

std::optional<std::string> optionalText(simdjson::ondemand::value v)
{
    if (v.type() == json_type::null) return std::nullopt;
    // Copied because the view points into the parser's own buffer, which its next document
    // overwrites. A value that is neither null nor text makes the conversion throw.
    return std::string(std::string_view(v.get_string()));
}

// An object's members, or the fraction or time stamp its "__type__" member names.
Property objectProperty(std::shared_ptr<Properties> members)
{
    // Works on a finished map, so it serves both the on-demand and the tree reader.
    // {"__type__":"fraction","num":24000,"den":1001} becomes Fraction{24000, 1001} and its map is
    // dropped. The numbers must have been read as whole ones, since std::get throws for another
    // alternative.
    auto tag = members->find("__type__");
    if (tag != members->end()) {
        const std::string kind = std::get<std::string>(tag->second.v);
        if (kind == "fraction")
            return {Fraction{int32_t(std::get<int64_t>((*members)["num"].v)),
                             int32_t(std::get<int64_t>((*members)["den"].v))}};
        if (kind == "timestamp") {
            auto date = ovDateFromRFC1123String(std::get<std::string>((*members)["value"].v));
            // A date text that can't be read gives 0 seconds, the same as the start of 1970.
            return {Timestamp{date ? date->secondsSince1970 : 0}};
        }
    }
    // An object without the tag, or with a tag of another kind, stays a map with all its members,
    // the tag included.
    return {std::move(members)};
}

// Needed ahead of property, since the two call each other, once per level of nesting.
std::shared_ptr<Properties> properties(simdjson::ondemand::object object);

Property property(simdjson::ondemand::value v)
{
    switch (v.type()) {
    case json_type::null: return {};
    case json_type::boolean: return {bool(v.get_bool())};
    case json_type::string: return {std::string(std::string_view(v.get_string()))};
    case json_type::number:
        // The kind of number is asked for first because get_int64 fails on a number with a
        // fraction: 23.976 is kept as a double, 24 as an int64_t.
        if (v.get_number_type() == number_type::floating_point_number) return {double(v.get_double())};
        return {int64_t(v.get_int64())};
    case json_type::array: return {};  // none in this answer
    case json_type::object: {
        return objectProperty(properties(v.get_object()));
    }
    }
    return {};
}

std::shared_ptr<Properties> properties(simdjson::ondemand::object object)
{
    auto out = std::make_shared<Properties>();
    for (auto field : object) {
        std::string_view key = field.unescaped_key();
        Property p = property(field.value());
        // Null members and arrays come back without a value and are left out, so a lookup can't
        // tell them from absent ones. emplace keeps the first of two members with the same name.
        if (!std::holds_alternative<std::monostate>(p.v)) out->emplace(key, std::move(p));
    }
    return out;
}

std::shared_ptr<Stream> stream(simdjson::ondemand::object object)
{
    auto out = std::make_shared<Stream>();
    // The on-demand reader goes forward only: each value is read at most once, while the loop
    // stands on its field. Members not named here are skipped by the loop itself.
    for (auto field : object) {
        std::string_view key = field.unescaped_key();
        if (key == "name") out->name = optionalText(field.value());
        else if (key == "type") out->type = int32_t(int64_t(field.value().get_int64()));
        else if (key == "properties") out->properties = properties(field.value().get_object());
    }
    return out;
}

std::shared_ptr<MediaInfo> mediaInfo(simdjson::ondemand::object object)
{
    auto out = std::make_shared<MediaInfo>();
    for (auto field : object) {
        std::string_view key = field.unescaped_key();
        simdjson::ondemand::value v = field.value();
        if (key == "mediaInfoType") out->mediaInfoType = int64_t(v.get_int64());
        else if (key == "resourceHash") out->resourceHash = optionalText(v);
        else if (key == "errors") {
            // Null is accepted for the errors and leaves the list empty; the streams below have to
            // be an array, as get_array throws for anything else.
            if (v.type() == json_type::array)
                for (auto e : v.get_array()) out->errors.emplace_back(std::string_view(e.get_string()));
        } else if (key == "properties") out->properties = properties(v.get_object());
        else if (key == "streams") {
            for (auto e : v.get_array()) out->streams.push_back(stream(e.get_object()));
        }
    }
    return out;
}

std::shared_ptr<Item> item(simdjson::ondemand::object object)
{
    auto item = std::make_shared<Item>();
    for (auto field : object) {
        std::string_view key = field.unescaped_key();
        simdjson::ondemand::value v = field.value();
        // The four texts come first because optionalText takes null itself. For the rest, null has
        // to be caught before get_object, which would throw; the pointer then stays empty.
        if (key == "itemId") item->itemId = optionalText(v);
        else if (key == "originalItemId") item->originalItemId = optionalText(v);
        else if (key == "originalResourceHash") item->originalResourceHash = optionalText(v);
        else if (key == "itemClass") item->itemClass = optionalText(v);
        else if (v.type() == json_type::null) continue;
        else if (key == "properties") item->properties = properties(v.get_object());
        else if (key == "mediaInfo") item->mediaInfo = mediaInfo(v.get_object());
    }
    return item;
}

// The document reads from the parser's buffers and from the text, so both have to stay in place
// during the loop, and a parser serves one document at a time. The items returned hold copies and
// outlive them. The text has to be padded because simdjson reads in blocks that may pass its end.
std::vector<std::shared_ptr<Item>> items(simdjson::ondemand::parser& parser, const simdjson::padded_string& text)
{
    std::vector<std::shared_ptr<Item>> out;
    auto document = parser.iterate(text);
    for (auto element : document.get_array()) out.push_back(item(element.get_object()));
    return out;
}

// A "loadItems" result: per entry the item, its children and the response properties.
struct Response {
    std::shared_ptr<Item> item;
    // No value for a null or absent list, an empty vector for a folder without children.
    std::optional<std::vector<std::shared_ptr<Item>>> children;
    std::shared_ptr<Properties> properties;
};

std::vector<Response> responses(simdjson::ondemand::parser& parser, const simdjson::padded_string& text)
{
    std::vector<Response> out;
    auto document = parser.iterate(text);
    for (auto element : document.get_array()) {
        Response response;
        for (auto field : element.get_object()) {
            std::string_view key = field.unescaped_key();
            simdjson::ondemand::value v = field.value();
            if (key == "item") {
                if (v.type() != json_type::null) response.item = item(v.get_object());
            } else if (key == "children") {
                if (v.type() == json_type::null) continue;
                // Made before the loop, so that "[]" also leaves a list behind.
                response.children.emplace();
                for (auto child : v.get_array()) response.children->push_back(item(child.get_object()));
            } else if (key == "properties") {
                response.properties = properties(v.get_object());
            }
        }
        out.push_back(std::move(response));
    }
    return out;
}

// The same structures from simdjson's DOM tree, parsed once beforehand: the decoding alone, as
// BM_TypedJSONDecodeFolder decodes a tree parsed beforehand.
namespace fromTree {

using simdjson::dom::element;
using simdjson::dom::element_type;

std::optional<std::string> optionalText(element v)
{
    if (v.is_null()) return std::nullopt;
    return std::string(std::string_view(v.get_string()));
}

std::shared_ptr<Properties> properties(simdjson::dom::object object);

Property property(element v)
{
    switch (v.type()) {
    case element_type::NULL_VALUE: return {};
    case element_type::BOOL: return {bool(v.get_bool())};
    case element_type::STRING: return {std::string(std::string_view(v.get_string()))};
    // The tree has already sorted its numbers by kind while parsing, so the type alone chooses the
    // case, without the second question the on-demand reader asks.
    case element_type::DOUBLE: return {double(v.get_double())};
    case element_type::INT64: return {int64_t(v.get_int64())};
    // simdjson reports this kind only for whole numbers above the largest int64_t; smaller ones,
    // positive or negative, arrive as INT64.
    case element_type::UINT64: return {int64_t(uint64_t(v.get_uint64()))};
    case element_type::ARRAY: return {};  // none in this answer
    case element_type::OBJECT: {
        return objectProperty(properties(v.get_object()));
    }
    }
    return {};
}

std::shared_ptr<Properties> properties(simdjson::dom::object object)
{
    auto out = std::make_shared<Properties>();
    for (auto field : object) {
        Property p = property(field.value);
        // The key is a view into the parser's document; emplace turns it into a string of its own.
        // The rule for values left out is the on-demand reader's, so both give equal maps.
        if (!std::holds_alternative<std::monostate>(p.v)) out->emplace(field.key, std::move(p));
    }
    return out;
}

std::shared_ptr<Stream> stream(simdjson::dom::object object)
{
    auto out = std::make_shared<Stream>();
    for (auto field : object) {
        if (field.key == "name") out->name = optionalText(field.value);
        else if (field.key == "type") out->type = int32_t(int64_t(field.value.get_int64()));
        else if (field.key == "properties") out->properties = properties(field.value.get_object());
    }
    return out;
}

std::shared_ptr<MediaInfo> mediaInfo(simdjson::dom::object object)
{
    auto out = std::make_shared<MediaInfo>();
    for (auto field : object) {
        element v = field.value;
        if (field.key == "mediaInfoType") out->mediaInfoType = int64_t(v.get_int64());
        else if (field.key == "resourceHash") out->resourceHash = optionalText(v);
        else if (field.key == "errors") {
            // Testing the element and then reading it is free of order here, as a tree element can
            // be read any number of times.
            if (v.is_array())
                for (auto e : v.get_array()) out->errors.emplace_back(std::string_view(e.get_string()));
        } else if (field.key == "properties") out->properties = properties(v.get_object());
        else if (field.key == "streams") {
            for (auto e : v.get_array()) out->streams.push_back(stream(e.get_object()));
        }
    }
    return out;
}

std::shared_ptr<Item> item(simdjson::dom::object object)
{
    auto item = std::make_shared<Item>();
    for (auto field : object) {
        element v = field.value;
        // Keeps the order of the on-demand reader: the texts deal with null themselves, and the
        // null test stands before the members that must be objects.
        if (field.key == "itemId") item->itemId = optionalText(v);
        else if (field.key == "originalItemId") item->originalItemId = optionalText(v);
        else if (field.key == "originalResourceHash") item->originalResourceHash = optionalText(v);
        else if (field.key == "itemClass") item->itemClass = optionalText(v);
        else if (v.is_null()) continue;
        else if (field.key == "properties") item->properties = properties(v.get_object());
        else if (field.key == "mediaInfo") item->mediaInfo = mediaInfo(v.get_object());
    }
    return item;
}

}  // namespace fromTree

}  // namespace plain

void simdjsonItems(benchmark::State& state)
{
    static const simdjson::padded_string text(folderAnswer());
    // Kept over the iterations, so its buffers are allocated by the first one and used again by
    // the rest.
    simdjson::ondemand::parser parser;
    for (auto _ : state) {
        auto items = plain::items(parser, text);
        if (items.size() != 10000) state.SkipWithError("items lost");
        benchmark::DoNotOptimize(items);
    }
    state.SetItemsProcessed(state.iterations() * 10000);
}

// A "loadItems" answer of a folder with its 10,000 children (about 9 MB) read into responses, from the text.
std::string loadItemsAnswer()
{
    // The same text as BM_LoadItemsAnswer builds for itself; the two have to be changed together,
    // or the pair no longer reads the same answer.
    return R"([{"item":{"itemId":"f-1","originalItemId":null,"originalResourceHash":null,)"
           R"("itemClass":"FileSystemLoader:Folder","properties":{"Name":"Films","NameSort":"films"},"mediaInfo":null},)"
           R"("children":)" + folderAnswer() + R"(,"properties":{}}])";
}

void BM_LoadItemsAnswer_Baseline(benchmark::State& state)
{
    static const simdjson::padded_string text(loadItemsAnswer());
    simdjson::ondemand::parser parser;
    for (auto _ : state) {
        auto read = plain::responses(parser, text);
        if (read.size() != 1 || !read[0].children || read[0].children->size() != 10000)
            state.SkipWithError("items lost");
        benchmark::DoNotOptimize(read);
    }
    state.SetItemsProcessed(state.iterations() * 10000);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_LoadItemsAnswer_Baseline)->Unit(benchmark::kMillisecond);

// From a tree parsed beforehand (simdjson's DOM), as the pair's subject starts from its parsed tree.
void BM_TypedJSONDecodeFolder_Baseline(benchmark::State& state)
{
    // The tree is only a view into this parser's memory, so the parser has to live as long. Being
    // declared first, it is also destroyed last.
    static simdjson::dom::parser parser;
    static const simdjson::dom::element tree = parser.parse(folderAnswer()).value();
    for (auto _ : state) {
        std::vector<std::shared_ptr<plain::Item>> items;
        for (auto element : tree.get_array()) items.push_back(plain::fromTree::item(element.get_object()));
        if (items.size() != 10000) state.SkipWithError("items lost");
        benchmark::DoNotOptimize(items);
    }
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_TypedJSONDecodeFolder_Baseline)->Unit(benchmark::kMillisecond);
void BM_TypedJSONDecodeFolderFromText_Baseline(benchmark::State& state) { simdjsonItems(state); }
BENCHMARK(BM_TypedJSONDecodeFolderFromText_Baseline)->Unit(benchmark::kMillisecond);

// The scaling pairs: simdjson's DOM parse of the same answer with its parser kept, and the typed decoding from a
// simdjson tree parsed beforehand into the same plain structures.
void BM_ScalingParse_Baseline(benchmark::State& state)
{
    // Copied into a padded buffer ahead of the loop, so the copy simdjson would otherwise make of
    // an unpadded text isn't timed.
    const simdjson::padded_string text(answerOf(state.range(0)));
    simdjson::dom::parser parser;
    for (auto _ : state) {
        auto tree = parser.parse(text);
        // parse reports a failure in its result and doesn't throw until the value is taken, so the
        // error has to be asked for.
        if (tree.error()) state.SkipWithError("unreadable answer");
        benchmark::DoNotOptimize(tree);
    }
    perItem(state);
}
BENCHMARK(BM_ScalingParse_Baseline)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_ScalingTypedDecode_Baseline(benchmark::State& state)
{
    simdjson::dom::parser parser;
    // The parser holds its own copy of the strings, so only the parser has to outlive the tree,
    // not the text. value() throws if the parse failed.
    const simdjson::dom::element tree = parser.parse(answerOf(state.range(0))).value();
    for (auto _ : state) {
        std::vector<std::shared_ptr<plain::Item>> items;
        for (auto element : tree.get_array()) items.push_back(plain::fromTree::item(element.get_object()));
        // Compared with the argument, since this benchmark runs with three different sizes.
        if (items.size() != size_t(state.range(0))) state.SkipWithError("items lost");
        benchmark::DoNotOptimize(items);
    }
    perItem(state);
}
BENCHMARK(BM_ScalingTypedDecode_Baseline)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

BENCHMARK_MAIN();
