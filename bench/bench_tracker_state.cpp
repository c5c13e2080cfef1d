// Reading a tracker's server state of the worst shape: 4 MiB of text that is almost all address
// elements, each a host name. The read should cost a small multiple of the baseline, which only
// parses the same text into JSON as the tracker client does before it reads the state: the
// addresses past the first few of their kind are not read (only their kind is looked at), and no
// name is looked up one after another.
// Names are answered at once by a stand-in lookup, so that the network plays no part.

#include "Networking/TrackerService/SerializableObjects.h"
#include "Networking/TrackerService/TrackerMethodCall.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

namespace {

using namespace Orvane::Brevant::Networking::TrackerService;

std::string worstShapeState()
{
    std::string text = R"({"serverPin":"123456","serverId":"SRV-1","remoteId":"0123456789abcdef0","certificateHash":"ab",)"
                       R"("addressesHash":"x","addresses":[)";
    const size_t size = size_t(4) << 20;
    for (int i = 0; text.size() < size - 100; ++i) {
        if (i) text += ",";
        text += R"({"address":"host-)" + std::to_string(i) + R"(.example","port":)" + std::to_string(i % 60000) +
                R"(,"remote":true})";
    }
    return text + "]}";
}

void installStandInLookup()
{
    setAddressLookupForTesting(
        [](const std::string&, Poco::UInt16 port) { return Poco::Net::SocketAddress("192.0.2.1", port); });
}

void BM_TrackerStateManyAddresses(benchmark::State& state)
{
    installStandInLookup();
    const std::string text = worstShapeState();
    for (auto _ : state) {
        Json::Value value;
        const bool parsed = TrackerMethodCall::parseAnswer(text, value);
        ServerState::Ptr read = new ServerState();
        const bool ok = parsed && read->deserialize(value);
        benchmark::DoNotOptimize(ok);
        if (!ok || read->addresses().size() != kMaxServerAddresses) state.SkipWithError("the state did not read");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
    setAddressLookupForTesting(nullptr);
}
BENCHMARK(BM_TrackerStateManyAddresses)->Unit(benchmark::kMillisecond);

// The same text parsed into JSON only.
void BM_TrackerStateManyAddresses_Baseline(benchmark::State& state)
{
    const std::string text = worstShapeState();
    for (auto _ : state) {
        Json::Value value;
        const bool parsed = TrackerMethodCall::parseAnswer(text, value);
        benchmark::DoNotOptimize(parsed);
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_TrackerStateManyAddresses_Baseline)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
