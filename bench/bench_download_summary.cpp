// The storage summary of the downloaded files over 1,000 stored videos, each with a file of its
// own: the summary view's text (the store's paths, a stat of each, the free space of the home's
// file system) against bare SQLite doing the same reading with one prepared statement, a stat of
// each path in a plain loop and the same statvfs.

#include "Platform/Foundation/FileUtil.h"
#include "Platform/Foundation/Json.h"
#include "Platform/Foundation/Paths.h"
#include "Platform/Foundation/RunLoop.h"
#include "Source/browse/OVDownloadSummaryView.h"
#include "Source/media/OVItemStore.h"
#include "Source/media/Orvane_OVItem.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "bench/BenchHome.h"

namespace {

constexpr int kItems = 1000;

// The shared store of the bench home, filled once: 1,000 videos with a small file each.
void fill()
{
    static const bool filled = [] {
        bench_support::home();
        const std::string folder = fnd::Paths::documents() + "/StoredFiles";
        fnd::File::createDirectories(folder);
        auto store = OVItemStore::instance();
        for (int i = 0; i < kItems; ++i) {
            const std::string n = std::to_string(i);
            const std::string path = folder + "/" + n + "-Film " + n + ".mp4";
            fnd::File::writeAtomicallyUnsynced(path, std::string(size_t(1000 + i), 'x'));
            auto item = Orvane_OVItem::deJSONize(*fnd::Json::parse(
                R"({"itemId":"id-)" + n + R"(","itemClass":"FileSystemLoader:VideoFile","properties":{"Name":"Film )" + n +
                R"(.mp4"},"mediaInfo":{"mediaInfoType":0,"resourceHash":"rh-)" + n +
                R"(","errors":null,"properties":{"Duration":5400.5},"streams":[{"name":"v","type":1,"properties":)"
                R"({"MimeType":"video/x-h264","Width":1920,"Height":1080}}]}})"));
            item->setPath(path);
            store->storeItem(*item);
        }
        fnd::RunLoop::main().runPending();
        return true;
    }();
    (void)filled;
}

void BM_DownloadSummary(benchmark::State& state)
{
    fill();
    for (auto _ : state) {
        std::string text = OVDownloadSummaryView::summaryText();
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_DownloadSummary)->Unit(benchmark::kMicrosecond);

void BM_DownloadSummary_Baseline(benchmark::State& state)
{
    fill();
    const std::string documents = fnd::Paths::documents();
    sqlite3* db = nullptr;
    sqlite3_open_v2((documents + "/" + OVItemStore::kFileName).c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, "select path from item where media_info_type=?", -1, &statement, nullptr);
    const std::string home = fnd::Paths::home();
    for (auto _ : state) {
        sqlite3_bind_int64(statement, 1, 0);
        int64_t used = 0;
        std::string path;
        struct stat st {};
        while (sqlite3_step(statement) == SQLITE_ROW) {
            const auto* relative = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
            if (!relative) continue;
            path.assign(documents).append(1, '/').append(relative);
            if (::stat(path.c_str(), &st) == 0) used += int64_t(st.st_size);
        }
        sqlite3_reset(statement);
        struct statvfs fs {};
        ::statvfs(home.c_str(), &fs);
        char text[96];
        std::snprintf(text, sizeof text, "%.2f MB used, %.2f GB free", double(used) / 1048576.0,
                      double(fs.f_bavail) * double(fs.f_frsize) / 1073741824.0);
        benchmark::DoNotOptimize(text);
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
}
BENCHMARK(BM_DownloadSummary_Baseline)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
