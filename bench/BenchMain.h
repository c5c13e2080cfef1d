// The body of the main() of a benchmark program that must do something before its benchmarks run or
// after they end (the others use BENCHMARK_MAIN()).
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

namespace bench_support {

// Runs the benchmarks the command line names; false, with nothing run, when the command line holds
// an argument the library does not know.
inline bool runBenchmarks(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return false;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return true;
}

// Ends the program with its output flushed but without running the static destructors.
[[noreturn]] inline void exitWithoutStaticDestructors()
{
    std::fflush(nullptr);
    std::_Exit(0);
}

}  // namespace bench_support
