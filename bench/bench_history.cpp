// The history screen's first three pages (30, 70 and 110 played files, each with its name, folder path and
// date text) read from a store of 10,000 played entries, against the same rows read with one prepared SQLite
// statement from the same database file, their payloads read with simdjson (JsonCpp where simdjson is missing)
// and the day differences computed with ICU's calendar.

#include "Source/browse/OVHistoryController.h"
#include "Source/connection/OVConnectionConfiguration.h"
#include "Source/connection/OVConnectionManager.h"
#include "Source/connection/OVServer.h"
#include "Source/connection/OVServerInfo.h"
#include "Source/media/OVHistory.h"
#include "Source/media/OVHistoryItem.h"
#include "Source/media/OVSharedDataManager.h"
#include "Source/media/OVSharedDataStore.h"

#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/Paths.h"
#include "Platform/Foundation/RunLoop.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unicode/calendar.h>
#include <unicode/timezone.h>
#include <unicode/ucal.h>

#if HAVE_SIMDJSON
#include <simdjson.h>
#else
#include <json/reader.h>
#include <json/value.h>
#endif

#include <memory>
#include <string>
#include <vector>

#include "bench/BenchHome.h"
#include "bench/BenchMain.h"

namespace {

// Two benchmarks time the same page reads, one through the app's history objects and the other
// through `Baseline`, which opens its own read-only connection to the database file those objects
// wrote. Both call `fillStore` first, so whichever runs first creates the data and the other
// reuses it. Both turn entries into `Row` values against the same fixed time, `kNow`, which lets
// the baseline compare its rows with the history's before its timing starts. `main` runs the
// benchmarks and then takes the shared instances down in order.
constexpr int kEntries = 10000;
// The last page must stay the largest and equal to the 110 written out in the checks below,
// because `rows` holds only the last page read when a timing loop ends.
constexpr int kPages[] = {30, 70, 110};
constexpr double kNow = 1773111600;  // 2026-03-10 03:00 UTC

struct Row {
    std::string name, path, date;
};

// The store, filled once: 10,000 files played over 60 days, in folders two levels deep.
void fillStore()
{
    // The static's initialiser does the filling, so it runs on the first call only and later calls
    // return at once.
    static const bool filled = [] {
        bench_support::home();
        auto& clock = fnd::Clock::installManual();
        auto record = std::make_shared<OVConnectionConfiguration>();
        record->setConnectionId("bench-history");
        record->setDisplayName("Bench");
        OVConnectionManager::instance()->addConnection(record);
        OVServer::setCurrentConnection(record);
        fnd::Value info = fnd::Value::dictionary();
        info["id"] = fnd::Value(std::string("server-1"));
        info["userId"] = fnd::Value(std::string("user-1"));
        OVServer::processServerInfo(OVServerInfo::deJSONize(info), record);
        auto history = OVHistory::history();
        for (int i = 0; i < kEntries; ++i) {
            // Entries are 60 * 86400 / 10000 = 518.4 seconds apart and rise with i: entry 0 lies
            // 60 days before `kNow`, entry 9999 lies 518.4 seconds before it. No two share a
            // moment, so newest first is a single well-defined order, and the 110 newest span
            // under 16 hours.
            clock.setNow(kNow - 60 * 86400 + i * (60.0 * 86400 / kEntries));
            auto item = std::make_shared<Orvane_OVItem>();
            item->setItemId("v-" + std::to_string(i));
            // The newest entry, i = 9999, gets 9999 % 37 = 9 and so reads as "File 9999" in
            // "Movies/Folder 9".
            auto path = OVItemPath::make(
                {OVItemPathSegment::segmentWithItemId("f-movies", std::string("Movies")),
                 OVItemPathSegment::segmentWithItemId("f-" + std::to_string(i % 37), "Folder " + std::to_string(i % 37))},
                OVItemPathSegment::segmentWithItemId("v-" + std::to_string(i), "File " + std::to_string(i)));
            history->didPlayItem(item, path);
        }
        // The baseline reads the file through another connection, which sees only committed rows,
        // so the queued writes have to finish before anything is read.
        OVSharedDataStore::instance()->waitForAsyncTransactions();
        fnd::RunLoop::main().runPending();
        // The loop leaves the clock 518.4 seconds short of `kNow`. Both readers must count days
        // from the same moment, and the baseline uses `kNow` itself.
        clock.setNow(kNow);
        return true;
    }();
    (void)filled;
}

// One page as the screen fills its rows.
void readPage(OVHistory& history, int page, std::vector<Row>& rows)
{
    const fnd::Date now = fnd::Date::now();
    // One entry more than the page is asked for and then dropped, 31 for a page of 30; the
    // baseline's limit does the same. The stop test counts what `rows` already holds, so callers
    // must pass it empty.
    for (const auto& entry : history.lastPlayedItems(page + 1)) {
        if (int(rows.size()) == page) break;
        const auto& path = entry->path();
        const auto& item = path->itemSegment();
        rows.push_back({item && item->displayName() ? *item->displayName() : std::string(),
                        path->foldersSubPath()->displayName(), OVHistoryController::dateText(entry->date(), now)});
    }
}

void BM_HistoryPages(benchmark::State& state)
{
    fillStore();
    auto history = OVHistory::history();
    std::vector<Row> rows;
    for (auto _ : state) {
        for (int page : kPages) {
            rows.clear();
            readPage(*history, page, rows);
            benchmark::DoNotOptimize(rows.data());
        }
    }
    if (rows.size() != 110) state.SkipWithError("the third page is not full");
}
BENCHMARK(BM_HistoryPages)->Unit(benchmark::kMicrosecond);

// --- the reference ----------------------------------------------------------------------------------------

struct Baseline {
    sqlite3* db = nullptr;
    sqlite3_stmt* select = nullptr;
    // Entries refer to their connection and user by numeric ids from the `quark` table; -1 means
    // the text was not found there.
    int64_t connection = -1, user = -1;
    std::unique_ptr<icu::Calendar> calendar;
#if HAVE_SIMDJSON
    // Kept across rows so that its buffers are reused. The string views it hands out last only
    // until the next document is parsed, so names are copied into the `Row` first.
    simdjson::ondemand::parser parser;
#endif

    Baseline()
    {
        sqlite3_open_v2((fnd::Paths::documents() + "/" + OVSharedDataStore::kFileName).c_str(), &db,
                        SQLITE_OPEN_READONLY, nullptr);
        auto quark = [&](const char* text) {
            sqlite3_stmt* s = nullptr;
            sqlite3_prepare_v2(db, "select id from quark where string=?", -1, &s, nullptr);
            sqlite3_bind_text(s, 1, text, -1, SQLITE_STATIC);
            int64_t id = sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int64(s, 0) : -1;
            sqlite3_finalize(s);
            return id;
        };
        connection = quark("bench-history");
        user = quark("user-1");
        // Prepared once here, so a page read costs only a reset, three bindings and the steps.
        sqlite3_prepare_v2(db,
                           "select timestamp, string_data from entry where connection_id = ? and user_id = ? and "
                           "type = 4 order by timestamp desc limit ?",
                           -1, &select, nullptr);
        UErrorCode status = U_ZERO_ERROR;
        calendar.reset(icu::Calendar::createInstance(icu::TimeZone::createDefault(), status));
    }
    ~Baseline()
    {
        // The statement goes first: `sqlite3_close` refuses to close a connection that still has
        // unfinalized statements.
        sqlite3_finalize(select);
        sqlite3_close(db);
    }

    // Whole calendar days from the day of `then` to the day of `now` (milliseconds since 1970).
    int64_t days(UDate then, UDate now)
    {
        UErrorCode status = U_ZERO_ERROR;
        // Moves a moment back to midnight in the calendar's time zone. Comparing midnights counts
        // dates rather than elapsed hours: in UTC, an entry at 23:50 on 9 March is one day before
        // 03:00 on 10 March, though only 3 hours 10 minutes have passed.
        auto dayStart = [&](UDate moment) {
            calendar->setTime(moment, status);
            for (UCalendarDateFields f : {UCAL_HOUR_OF_DAY, UCAL_MINUTE, UCAL_SECOND, UCAL_MILLISECOND}) calendar->set(f, 0);
            return calendar->getTime(status);
        };
        const UDate from = dayStart(then), to = dayStart(now);
        // The calendar still stands at the midnight of `now` after the second `dayStart`, and
        // `fieldDifference` measures from the calendar's current time, so it has to be put back to
        // `from`.
        calendar->setTime(from, status);
        return calendar->fieldDifference(to, UCAL_DATE, status);
    }

    void readPage(int page, std::vector<Row>& rows)
    {
        const UDate now = kNow * 1000.0;
        // The previous read may have stopped on a row instead of at the end, and SQLite rejects
        // new bindings on a statement that is still mid-run.
        sqlite3_reset(select);
        sqlite3_bind_int64(select, 1, connection);
        sqlite3_bind_int64(select, 2, user);
        sqlite3_bind_int(select, 3, page + 1);
        while (sqlite3_step(select) == SQLITE_ROW && int(rows.size()) < page) {
            // ICU counts milliseconds, so the stored microseconds are divided by 1000.
            const UDate when = double(sqlite3_column_int64(select, 0)) / 1000.0;
            const char* text = reinterpret_cast<const char*>(sqlite3_column_text(select, 1));
            // Asked for after the text, so that it gives the byte length of that UTF-8 text.
            const int length = sqlite3_column_bytes(select, 1);
            Row row;
#if HAVE_SIMDJSON
            // simdjson may read some bytes past the end of its input, so the column's text is
            // copied into a buffer with the padding it requires.
            simdjson::padded_string json(text, size_t(length));
            auto doc = parser.iterate(json);
            auto path = doc["path"].get_object();
            for (auto segment : path["folderSegments"].get_array()) {
                std::string_view name;
                if (segment["displayName"].get_string().get(name) == simdjson::SUCCESS) {
                    if (!row.path.empty()) row.path += "/";
                    row.path += name;
                }
            }
            std::string_view item;
            if (path["itemSegment"]["displayName"].get_string().get(item) == simdjson::SUCCESS) row.name = item;
#else
            Json::Value payload;
            Json::CharReaderBuilder builder;
            std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
            reader->parse(text, text + length, &payload, nullptr);
            for (const auto& segment : payload["path"]["folderSegments"]) {
                if (!row.path.empty()) row.path += "/";
                row.path += segment["displayName"].asString();
            }
            row.name = payload["path"]["itemSegment"]["displayName"].asString();
#endif
            // A moment later than `now` would give a negative count; it is raised to 0 and reads
            // "Today".
            const int64_t d = std::max<int64_t>(0, days(when, now));
            row.date = d == 0 ? "Today" : d == 1 ? "Yesterday" : std::to_string(d) + " days ago";
            rows.push_back(std::move(row));
        }
    }
};

void BM_HistoryPages_Baseline(benchmark::State& state)
{
    fillStore();
    Baseline baseline;
    std::vector<Row> rows, expected;
    // Both read the same rows to the same texts.
    baseline.readPage(110, rows);
    // The full 110 rows are compared once, outside the timing; the shorter pages are the beginning
    // of the same newest-first order.
    readPage(*OVHistory::history(), 110, expected);
    // The size test comes first in the condition, so `rows[i]` is not reached when the two lists
    // differ in length.
    for (size_t i = 0; i < expected.size(); ++i)
        if (rows.size() != expected.size() || rows[i].name != expected[i].name || rows[i].path != expected[i].path ||
            rows[i].date != expected[i].date)
            return state.SkipWithError("the reference reads other rows or texts");
    for (auto _ : state) {
        for (int page : kPages) {
            rows.clear();
            baseline.readPage(page, rows);
            benchmark::DoNotOptimize(rows.data());
        }
    }
    if (rows.size() != 110) state.SkipWithError("the third page is not full");
}
BENCHMARK(BM_HistoryPages_Baseline)->Unit(benchmark::kMicrosecond);

}  // namespace

// The store is closed before the bench home goes, so nothing writes into the removed folder.
int main(int argc, char** argv)
{
    if (!bench_support::runBenchmarks(argc, argv)) return 1;
    bench_support::home();
    // Pending writes finish while the store still exists. The history and the data manager are
    // then dropped before the store, and the connection made current in `fillStore` is cleared
    // last.
    OVSharedDataStore::instance()->waitForAsyncTransactions();
    OVHistory::resetInstanceForTesting();
    OVSharedDataManager::resetInstanceForTesting();
    OVSharedDataStore::resetInstanceForTesting();
    OVServer::setCurrentConnection(nullptr);
    return 0;
}
