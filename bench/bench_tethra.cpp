// Small messages through the whole frame codec of the WebSocket message session (frame,
// deflate on the sending stream, inflate on the receiving stream, read back), against bare
// zlib deflating and inflating the same content bytes on one stream pair. Goal: within 1.5x of
// the baseline and at least 100,000 messages per second.

#include "Source/connection/OVTethraFrameCodec.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr size_t kMessages = 64;

// Scrubbing-preview requests as the player sends them while the user drags.
std::vector<std::shared_ptr<OVTethraMessage>> messages()
{
    // The messages differ only in item id, position and message id, so a stream that remembers
    // earlier ones finds long repeats. For i = 2 the id ends in 3dde (15838) and the position is
    // 13.240. A payload is about 175 characters; snprintf would cut it off at 199.
    std::vector<std::shared_ptr<OVTethraMessage>> list;
    for (size_t i = 0; i < kMessages; ++i) {
        char payload[200];
        std::snprintf(payload, sizeof payload,
                      R"({"forceTolerance":2,"itemId":"v-%016zx","maxHeight":-1,"maxWidth":320,)"
                      R"("pauseTranscoding":true,"position":%.3f,"scale":2,"transcodingId":null,"type":"SET_POSITION"})",
                      i * 7919, 12.5 + double(i) * 0.37);
        char id[40];
        std::snprintf(id, sizeof id, "0F3C1A2B-9D4E-4F00-8A11-%012zX", i);
        list.push_back(std::make_shared<OVTethraMessage>(std::string(id), std::string("urn:tethra:com.orvane.v1.scrubbingPreview"),
                                                         std::string(payload)));
    }
    return list;
}

// Each of the three strings is preceded by its length in four bytes, lowest first: 300 becomes 2C
// 01 00 00. An absent string is written like an empty one, as length 0.
std::string content(const OVTethraMessage& m)
{
    std::string out;
    for (const auto* text : {&m.messageId(), &m.messageNamespace(), &m.payload()}) {
        const uint32_t n = uint32_t(text->value_or("").size());
        out.append({char(n), char(n >> 8), char(n >> 16), char(n >> 24)});
        out += text->value_or("");
    }
    return out;
}

void BM_TethraCodec(benchmark::State& state)
{
    const auto list = messages();
    // One pair serves the whole run, so compression state carries over between messages and frames
    // must be read in the order they were written.
    OVTethraFrameCodec sender, receiver;
    size_t i = 0, bytes = 0;
    for (auto _ : state) {
        auto frame = sender.serializeMessage(*list[i++ % kMessages]);
        auto message = receiver.deserializeMessage(*frame);
        if (!message) {
            state.SkipWithError("a frame did not read back");
            return;
        }
        bytes += frame->size();
        benchmark::DoNotOptimize(message->payload());
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
    // The average frame size in bytes, which shows how well the messages compress.
    state.counters["frameBytes"] = double(bytes) / double(state.iterations());
}
BENCHMARK(BM_TethraCodec);

void BM_TethraCodec_Baseline(benchmark::State& state)
{
    std::vector<std::string> contents;
    for (const auto& m : messages()) contents.push_back(content(*m));
    z_stream deflater{}, inflater{};
    // 15 window bits give a 32 KiB history, and the inflater needs a window at least as large. The
    // zeroed structs make zlib use its own allocator.
    deflateInit2(&deflater, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY);
    inflateInit2(&inflater, 15);
    std::vector<unsigned char> block(4096), inflated(4096);
    size_t i = 0;
    for (auto _ : state) {
        const std::string& text = contents[i++ % kMessages];
        deflater.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
        deflater.avail_in = uInt(text.size());
        // Only the output buffer is rewound for each message; the stream keeps its history.
        deflater.next_out = block.data();
        deflater.avail_out = uInt(block.size());
        // The sync flush pushes out everything pending up to a byte boundary, so the inflater can
        // restore this message at once. Without it zlib could hold the data back for later calls.
        deflate(&deflater, Z_SYNC_FLUSH);
        inflater.next_in = block.data();
        // What was produced is the block size less the room left: 4096 - 4036 = 60 bytes.
        inflater.avail_in = uInt(block.size() - deflater.avail_out);
        inflater.next_out = inflated.data();
        inflater.avail_out = uInt(inflated.size());
        if (inflate(&inflater, Z_SYNC_FLUSH) != Z_OK || inflated.size() - inflater.avail_out != text.size()) {
            state.SkipWithError("zlib did not read back");
            // Leaves the loop rather than the function, so both streams are still released below.
            break;
        }
        benchmark::DoNotOptimize(inflated.data());
    }
    deflateEnd(&deflater);
    inflateEnd(&inflater);
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_TethraCodec_Baseline);

}  // namespace

BENCHMARK_MAIN();
