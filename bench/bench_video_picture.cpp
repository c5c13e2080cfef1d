// A 1280 x 720 two-plane 4:2:0 frame made into a picture on the processor: the output view's integer path
// (interleave, 4 x 4 matrix multiply, BT.601) against libyuv converting the same frame to BGRA with the same
// matrix (its vector paths: the fastest library for it). Then the platform's own conversion against libyuv;
// and a PQ frame (of byte and of two-byte samples) tone-mapped for the display against libavfilter's zscale
// and tonemap doing the same (linear light, BT.709 primaries, the same curve).

#include "Platform/Foundation/RunLoop.h"
#include "Platform/Media/PixelBuffer.h"
#include "Platform/Media/VideoPicture.h"
#include "bench/BenchFrames.h"
#include "Source/playback/OVVideoOutputView.h"

#include <benchmark/benchmark.h>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include <cstdint>
#include <cstdio>
#include <cstring>

extern "C" {
#include <libavutil/mem.h>
}

#include <libyuv/convert_argb.h>

#include <vector>

namespace {

constexpr int kW = bench::kFrameWidth, kH = bench::kFrameHeight;

av::PixelBufferPtr frame() { return bench::rampFrame(av::YCbCrMatrix::BT601); }

// The layer output's conversion of `buffer` into a new BGRA picture, once an iteration.
void pictureOnProcessor(benchmark::State& state, av::PixelBuffer& buffer)
{
    for (auto _ : state) {
        auto image = av::pictureOfPixelBuffer(buffer);
        benchmark::DoNotOptimize(image);
    }
}

// PQ pictures: BT.2020 primaries, 1000 cd/m² peak.
void markPQ(av::PixelBuffer& buffer)
{
    buffer.setTransferFunction(av::TransferFunction::PQ);
    buffer.setColorPrimaries(av::ColorPrimaries::BT2020);
    buffer.setPeakLuminance(1000);
}

void BM_NV12ToARGBProcessor(benchmark::State& state)
{
    fnd::RunLoop::setMainThread();
    auto view = OVVideoOutputView::create();
    auto buffer = frame();
    for (auto _ : state) {
        auto image = view->imageFromPixelBuffer2(buffer);
        benchmark::DoNotOptimize(image);
    }
}
BENCHMARK(BM_NV12ToARGBProcessor)->Unit(benchmark::kMillisecond);

// libyuv's BT.601 video-range conversion of the same planes into a buffer it keeps (B, G, R, A in memory,
// the picture's layout), read where they are.
void BM_NV12ToARGBProcessor_Baseline(benchmark::State& state)
{
    auto buffer = frame();
    std::vector<uint8_t> out(size_t(kW) * kH * 4);
    for (auto _ : state) {
        buffer->lockReadOnly();
        libyuv::NV12ToARGBMatrix(buffer->baseAddressOfPlane(0), int(buffer->bytesPerRowOfPlane(0)),
                                 buffer->baseAddressOfPlane(1), int(buffer->bytesPerRowOfPlane(1)), out.data(), kW * 4,
                                 &libyuv::kYuvI601Constants, kW, kH);
        buffer->unlock();
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_NV12ToARGBProcessor_Baseline)->Unit(benchmark::kMillisecond);

// The layer output's conversion: a BT.601 frame into a new BGRA picture, against libyuv writing the
// same frame into a buffer it keeps.
void BM_NV12ToBGRA(benchmark::State& state) { pictureOnProcessor(state, *frame()); }
BENCHMARK(BM_NV12ToBGRA)->Unit(benchmark::kMillisecond);

void BM_NV12ToBGRA_Baseline(benchmark::State& state)
{
    auto buffer = frame();
    std::vector<uint8_t> out(size_t(kW) * kH * 4);
    for (auto _ : state) {
        libyuv::NV12ToARGB(buffer->baseAddressOfPlane(0), int(buffer->bytesPerRowOfPlane(0)), buffer->baseAddressOfPlane(1),
                           int(buffer->bytesPerRowOfPlane(1)), out.data(), kW * 4, kW, kH);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_NV12ToBGRA_Baseline)->Unit(benchmark::kMillisecond);

// A PQ frame (BT.2020, 1000 cd/m² peak) made into a picture for the display on the processor: the layer
// output's conversion, against libavfilter taking the same frame through zscale and tonemap to BGRA.
av::PixelBufferPtr pqFrame()
{
    auto buffer = bench::rampFrame(av::YCbCrMatrix::BT2020);
    markPQ(*buffer);
    return buffer;
}

void BM_PQToBGRA(benchmark::State& state) { pictureOnProcessor(state, *pqFrame()); }
BENCHMARK(BM_PQToBGRA)->Unit(benchmark::kMillisecond);

// libavfilter taking the buffer's frame (NV12, or P010 for two-byte samples) through zscale and tonemap to BGRA.
void toneMapThroughFilters(benchmark::State& state, const av::PixelBuffer& buffer)
{
    const bool twoBytes = buffer.bytesPerSample() == 2;
    const AVPixelFormat format = twoBytes ? AV_PIX_FMT_P010LE : AV_PIX_FMT_NV12;
    const size_t rowBytes = size_t(kW) * (twoBytes ? 2 : 1);
    AVFilterGraph* graph = avfilter_graph_alloc();
    AVFilterContext *src = nullptr, *sink = nullptr;
    char args[256];
    std::snprintf(args, sizeof args, "video_size=%dx%d:pix_fmt=%d:time_base=1/25:pixel_aspect=1/1", kW, kH,
                  int(format));
    bool ok = graph && avfilter_graph_create_filter(&src, avfilter_get_by_name("buffer"), "in", args, nullptr, graph) >= 0 &&
              avfilter_graph_create_filter(&sink, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr, graph) >= 0;
    AVFilterInOut* outputs = avfilter_inout_alloc();
    AVFilterInOut* inputs = avfilter_inout_alloc();
    if (ok && outputs && inputs) {
        outputs->name = av_strdup("in");
        outputs->filter_ctx = src;
        inputs->name = av_strdup("out");
        inputs->filter_ctx = sink;
        ok = avfilter_graph_parse_ptr(graph,
                                      "zscale=t=linear:npl=100,format=gbrpf32le,zscale=p=bt709,"
                                      "tonemap=tonemap=mobius:desat=0:peak=10,zscale=t=bt709:m=bt709:r=tv,format=gbrp,"
                                      "format=bgra",
                                      &inputs, &outputs, nullptr) >= 0 &&
             avfilter_graph_config(graph, nullptr) >= 0;
    }
    avfilter_inout_free(&inputs);
    avfilter_inout_free(&outputs);
    AVFrame* in = av_frame_alloc();
    AVFrame* out = av_frame_alloc();
    if (!ok || !in || !out) {
        state.SkipWithError("libavfilter has no zscale/tonemap graph");
    } else {
        for (auto _ : state) {
            in->format = format;
            in->width = kW;
            in->height = kH;
            in->colorspace = AVCOL_SPC_BT2020_NCL;
            in->color_trc = AVCOL_TRC_SMPTE2084;
            in->color_primaries = AVCOL_PRI_BT2020;
            in->color_range = AVCOL_RANGE_MPEG;
            av_frame_get_buffer(in, 0);
            for (int y = 0; y < kH; ++y)
                std::memcpy(in->data[0] + size_t(y) * size_t(in->linesize[0]),
                            buffer.baseAddressOfPlane(0) + size_t(y) * buffer.bytesPerRowOfPlane(0), rowBytes);
            for (int y = 0; y < kH / 2; ++y)
                std::memcpy(in->data[1] + size_t(y) * size_t(in->linesize[1]),
                            buffer.baseAddressOfPlane(1) + size_t(y) * buffer.bytesPerRowOfPlane(1), rowBytes);
            if (av_buffersrc_add_frame(src, in) < 0) {
                state.SkipWithError("the graph took no frame");
                break;
            }
            if (av_buffersink_get_frame(sink, out) >= 0) {
                benchmark::DoNotOptimize(out->data[0]);
                av_frame_unref(out);
            }
        }
    }
    av_frame_free(&in);
    av_frame_free(&out);
    avfilter_graph_free(&graph);
}

void BM_PQToBGRA_Baseline(benchmark::State& state)
{
    auto buffer = pqFrame();
    toneMapThroughFilters(state, *buffer);
}
BENCHMARK(BM_PQToBGRA_Baseline)->Unit(benchmark::kMillisecond);

// The same picture with two-byte samples, as a 10-bit PQ file's pictures come (its 8-bit codes × 256 and
// finer bits below), against the filters taking it as P010.
av::PixelBufferPtr pq10Frame()
{
    static auto pool = av::PixelBufferPool::make(kW, kH, 2);
    auto buffer = pool->createPixelBuffer();
    for (size_t p = 0; p < 2; ++p)
        for (int y = 0; y < buffer->heightOfPlane(p); ++y) {
            auto* row = reinterpret_cast<uint16_t*>(buffer->mutablePlane(p) + size_t(y) * buffer->bytesPerRowOfPlane(p));
            for (int x = 0; x < kW; ++x)
                row[x] = uint16_t(((p == 0 ? 64 + (x + y) % 876 : 64 + (x * 3 + y) % 897)) << 6);
        }
    buffer->setMatrix(av::YCbCrMatrix::BT2020);
    markPQ(*buffer);
    return buffer;
}

void BM_PQ10ToBGRA(benchmark::State& state) { pictureOnProcessor(state, *pq10Frame()); }
BENCHMARK(BM_PQ10ToBGRA)->Unit(benchmark::kMillisecond);

void BM_PQ10ToBGRA_Baseline(benchmark::State& state)
{
    auto buffer = pq10Frame();
    toneMapThroughFilters(state, *buffer);
}
BENCHMARK(BM_PQ10ToBGRA_Baseline)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
