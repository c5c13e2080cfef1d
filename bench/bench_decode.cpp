// Decoding a 10 s 1280 x 720 H.264 clip to NV12 pixel buffers, against the ffmpeg command line
// decoding the same file to the null muxer with the same number of threads.

#include "Platform/Media/MediaInput.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

namespace {

constexpr int kThreads = 2;
const std::string kClip = std::string(OV_TEST_MEDIA_DIR) + "/Bench/HD 720p.mp4";

void BM_DecodeToNV12(benchmark::State& state)
{
    int64_t frames = 0;
    for (auto _ : state) {
        fnd::ErrorPtr error;
        auto input = av::detail::Input::open(kClip, 60, nullptr, error);
        if (!input) {
            state.SkipWithError("the clip could not be opened");
            return;
        }
        AVFormatContext* ctx = input->ctx();
        int video = av_find_best_stream(ctx, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        av::detail::VideoDecoder decoder(ctx->streams[video], kThreads);
        AVPacket* pkt = av_packet_alloc();
        auto drain = [&] {
            for (;;) {
                int64_t pts;
                int status;
                auto buffer = decoder.receive(pts, status);
                if (!buffer) break;
                benchmark::DoNotOptimize(buffer->baseAddressOfPlane(1));
                ++frames;
            }
        };
        while (av_read_frame(ctx, pkt) >= 0) {
            if (pkt->stream_index == video) {
                decoder.send(pkt);
                drain();
            }
            av_packet_unref(pkt);
        }
        decoder.send(nullptr);
        drain();
        av_packet_free(&pkt);
    }
    state.counters["frames"] = double(frames) / double(state.iterations());
}
BENCHMARK(BM_DecodeToNV12)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DecodeToNV12_Baseline(benchmark::State& state)
{
    const std::string command = "ffmpeg -nostdin -hide_banner -loglevel error -threads " + std::to_string(kThreads) +
                                " -i '" + kClip + "' -f null - >/dev/null 2>&1";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("ffmpeg failed");
            return;
        }
    }
}
BENCHMARK(BM_DecodeToNV12_Baseline)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
