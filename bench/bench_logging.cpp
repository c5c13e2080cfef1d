// The cost of a log statement that every profile filters out (the common case:
// debug messages in a release set-up), and of one that is written to a log file.

#include "Logging/LoggingProfilesSink.h"
#include "Logging/MessageContext.h"

#include <benchmark/benchmark.h>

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

// The bare work of a written message: format the header and the text, append the line to a file.
void BM_MessageWrittenToFile_Baseline(benchmark::State& state)
{
    FILE* file = std::fopen((gHome + "/baseline.log").c_str(), "a");
    int value = 0;
    char line[1200];
    for (auto _ : state) {
        char text[1024];
        std::snprintf(text, sizeof text, "written %d %s", ++value, "to the log file");
        const int n = std::snprintf(line, sizeof line, "%s %s %s:%d %s %p %s\n", "2026-01-01 00:00:00.000", "INFO ",
                                    "bench_logging.cpp", __LINE__, "BM_MessageWrittenToFile_Baseline",
                                    static_cast<void*>(nullptr), text);
        std::fwrite(line, 1, size_t(n), file);
        std::fflush(file);
    }
    std::fclose(file);
}
BENCHMARK(BM_MessageWrittenToFile_Baseline);

} // namespace

int main(int argc, char** argv)
{
    setUp();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    std::filesystem::remove_all(gHome, ignored);
    return 0;
}
