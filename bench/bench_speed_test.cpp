// The connection speed test's throughput phase (ten 10 MiB downloads of the media server's
// "/benchmark" over loopback, one after the other, as the settings screen runs it) against
// libcurl fetching the same ten answers from the same server. The client's speed test speaks
// plain HTTP to that endpoint, so both sides do. A slow client would report a slow network.

#include "Platform/Foundation/RunLoop.h"
#include "Source/connection/OVAppInfo.h"
#include "Source/connection/OVConnectionConfiguration.h"
#include "Source/connection/OVConnectionManager.h"
#include "Source/connection/OVServerAddress.h"
#include "Source/connection/OVThroughputBenchmark.h"
#include "Tests/Peers/MediaServer/Diagnostics.h"
#include "Tests/Peers/MediaServer/MediaServer.h"
#include "bench/BenchHome.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <memory>
#include <string>

namespace {

constexpr int64_t kDownloadBytes = OVThroughputBenchmark::kDataLength;
constexpr int64_t kDownloads = OVThroughputBenchmark::kSamples;

struct SpeedPeer {
    peers::MediaServer server;
    peers::Diagnostics diagnostics{server};
    std::shared_ptr<OVConnectionConfiguration> record = std::make_shared<OVConnectionConfiguration>();
    std::string url;

    SpeedPeer()
    {
        bench_support::home();
        server.start();
        record->setConnectionId("generated-id-speed");
        record->setConnectionType(OVConnectionConfiguration::kConnectionTypeCustom);
        record->setCustomAddress(OVServerAddress::addressWithHostName("127.0.0.1", server.port()));
        OVConnectionManager::instance()->addConnection(record);
        url = "http://127.0.0.1:" + std::to_string(server.port()) + "/benchmark?dataLength=" +
              std::to_string(kDownloadBytes) + "&blockSize=" + std::to_string(OVThroughputBenchmark::kBlockSize) +
              "&type=throughput&id=bench";
    }
};

SpeedPeer& peer()
{
    static SpeedPeer* p = new SpeedPeer();  // kept to the end: the process exits with it running
    return *p;
}

void BM_SpeedTestThroughput(benchmark::State& state)
{
    SpeedPeer& p = peer();
    for (auto _ : state) {
        bool ended = false, measured = false;
        auto test = OVThroughputBenchmark::benchmarkThroughputOfConnection(
            p.record, 60, false, [&](double) { ended = measured = true; }, [&](const fnd::ErrorPtr&) { ended = true; });
        fnd::RunLoop::main().runUntil([&] { return ended; }, 120);
        if (!measured || test->measurements().size() != size_t(kDownloads)) state.SkipWithError("speed test failed");
    }
    state.SetBytesProcessed(state.iterations() * kDownloads * kDownloadBytes);
}

size_t discard(char*, size_t size, size_t count, void* received)
{
    *static_cast<int64_t*>(received) += int64_t(size * count);
    return size * count;
}

void BM_SpeedTestThroughput_Baseline(benchmark::State& state)
{
    SpeedPeer& p = peer();
    CURL* curl = curl_easy_init();
    for (auto _ : state) {
        for (int64_t i = 0; i < kDownloads; ++i) {
            int64_t received = 0;
            curl_easy_setopt(curl, CURLOPT_URL, p.url.c_str());
            curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard);
            curl_easy_setopt(curl, CURLOPT_WRITEDATA, &received);
            curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, 256L * 1024);  // its best: large reads
            const CURLcode rc = curl_easy_perform(curl);
            if (rc != CURLE_OK || received != kDownloadBytes) state.SkipWithError("curl download failed");
        }
    }
    curl_easy_cleanup(curl);
    state.SetBytesProcessed(state.iterations() * kDownloads * kDownloadBytes);
}

BENCHMARK(BM_SpeedTestThroughput)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_SpeedTestThroughput_Baseline)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

}  // namespace

BENCHMARK_MAIN();
