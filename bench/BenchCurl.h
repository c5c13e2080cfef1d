// The main() of a benchmark program whose baselines fetch with libcurl: the library is set up once
// for the process (it is not safe to do so on the benchmarks' threads) and the benchmarks run in a
// home of their own.
#pragma once

#include "bench/BenchHome.h"
#include "bench/BenchMain.h"

#include <curl/curl.h>

namespace bench_support {

inline int curlBenchmarkMain(int argc, char** argv)
{
    curl_global_init(CURL_GLOBAL_DEFAULT);
    home();
    const bool ran = runBenchmarks(argc, argv);
    curl_global_cleanup();
    return ran ? 0 : 1;
}

}  // namespace bench_support
