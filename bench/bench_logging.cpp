// The cost of a log statement that every profile filters out (the common case:
// debug messages in a release set-up), and of one that is written to a log file,
// against spdlog's file sink flushed after every message with the same line layout.

#include "Logging/LoggingProfilesSink.h"
#include "Logging/MessageContext.h"

#include "bench/BenchMain.h"

#include <benchmark/benchmark.h>

#if HAVE_SPDLOG
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

using namespace Orvane::Brevant::Logging;

OV_LOG_CATEGORY("bench.logging.statements")

namespace {

std::string gHome;

// A log file profile that keeps errors to information and drops the rest.
void setUp()
{
    char folder[] = "/tmp/bench-logging-XXXXXX";
    if (!mkdtemp(folder))
        std::abort();
    gHome = folder;
    setenv("VESPARO_HOME", gHome.c_str(), 1);
    const std::string profiles = gHome + "/profiles";
    std::filesystem::create_directories(profiles);
    std::ofstream(profiles + "/bench") << "threshold = 4\nthreshold.bench.logging = 4\n";

    AutoPtr<PocoLoggingProfilesSink> sink(new PocoLoggingProfilesSink);
    Manager::instance().addSink(sink.get());
    sink->loadProfiles(String(profiles), false);
}

void BM_FilteredOutMessage(benchmark::State& state)
{
    int value = 0;
    for (auto _ : state) {
        OV_LOG_DEBUG(nullptr, "not wanted %d %s", ++value, "by any profile");
    }
}
BENCHMARK(BM_FilteredOutMessage);

// The same indirection (the file's category) and a call of an empty function that is not inlined.
[[gnu::noinline]] void emptyStatement(Category* category, int value)
{
    benchmark::DoNotOptimize(category);
    benchmark::DoNotOptimize(value);
}

void BM_FilteredOutMessage_Baseline(benchmark::State& state)
{
    int value = 0;
    for (auto _ : state) {
        emptyStatement(ovLogFileCategory(), ++value);
    }
}
BENCHMARK(BM_FilteredOutMessage_Baseline);

void BM_MessageWrittenToFile(benchmark::State& state)
{
    int value = 0;
    for (auto _ : state) {
        // Different texts, so that repeat folding lets each one through.
        OV_LOG_INFO(nullptr, "written %d %s", ++value, "to the log file");
    }
}
BENCHMARK(BM_MessageWrittenToFile);

#if HAVE_SPDLOG
// spdlog's basic file sink, flushed after every message (as each line of the log file reaches the file at
// once): the local time of day, priority, tag code, category and place, then the text in the same column.
void BM_MessageWrittenToFile_Baseline(benchmark::State& state)
{
    auto sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>(gHome + "/baseline.log");
    spdlog::logger logger("bench", sink);
    logger.set_pattern("%H:%M:%S INFO  00 bench.logging.statements %s:%#  - - %v", spdlog::pattern_time_type::local);
    logger.set_level(spdlog::level::info);
    logger.flush_on(spdlog::level::info);
    int value = 0;
    for (auto _ : state) {
        logger.log(spdlog::source_loc{__FILE__, __LINE__, static_cast<const char*>(__func__)}, spdlog::level::info,
                   "written {} {}", ++value, "to the log file");
    }
}
BENCHMARK(BM_MessageWrittenToFile_Baseline);
#endif

} // namespace

int main(int argc, char** argv)
{
    setUp();
    if (!bench_support::runBenchmarks(argc, argv))
        return 1;
    std::error_code ignored;
    std::filesystem::remove_all(gHome, ignored);
    return 0;
}
