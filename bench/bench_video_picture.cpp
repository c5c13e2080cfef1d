// A 1280 x 720 two-plane 4:2:0 frame made into a picture on the processor: the output view's integer path
// (interleave, 4 x 4 matrix multiply, BT.601) against libswscale converting the same frame to BGRA with the
// same matrix. Then the platform's own conversion against libyuv.

#include "Platform/Foundation/RunLoop.h"
#include "Platform/Media/PixelBuffer.h"
#include "Platform/Media/VideoPicture.h"
#include "bench/BenchFrames.h"
#include "Source/playback/OVVideoOutputView.h"

#include <benchmark/benchmark.h>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <libyuv/convert_argb.h>

#include <vector>

namespace {

constexpr int kW = bench::kFrameWidth, kH = bench::kFrameHeight;

av::PixelBufferPtr frame() { return bench::rampFrame(av::YCbCrMatrix::BT601); }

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

void BM_NV12ToARGBProcessor_Baseline(benchmark::State& state)
{
    auto buffer = frame();
    std::vector<uint8_t> out(size_t(kW) * kH * 4);
    SwsContext* ctx = sws_getContext(kW, kH, AV_PIX_FMT_NV12, kW, kH, AV_PIX_FMT_BGRA, SWS_POINT, nullptr, nullptr,
                                     nullptr);
    const int* coeffs = sws_getCoefficients(SWS_CS_ITU601);
    sws_setColorspaceDetails(ctx, coeffs, 0, coeffs, 1, 0, 1 << 16, 1 << 16);
    for (auto _ : state) {
        const uint8_t* src[4] = {buffer->baseAddressOfPlane(0), buffer->baseAddressOfPlane(1), nullptr, nullptr};
        const int srcStride[4] = {int(buffer->bytesPerRowOfPlane(0)), int(buffer->bytesPerRowOfPlane(1)), 0, 0};
        uint8_t* dst[4] = {out.data(), nullptr, nullptr, nullptr};
        const int dstStride[4] = {kW * 4, 0, 0, 0};
        sws_scale(ctx, src, srcStride, 0, kH, dst, dstStride);
        benchmark::DoNotOptimize(out.data());
    }
    sws_freeContext(ctx);
}
BENCHMARK(BM_NV12ToARGBProcessor_Baseline)->Unit(benchmark::kMillisecond);

// The layer output's conversion: a BT.601 frame into a new BGRA picture, against libyuv writing the
// same frame into a buffer it keeps.
void BM_NV12ToBGRA(benchmark::State& state)
{
    auto buffer = frame();
    for (auto _ : state) {
        auto image = av::pictureOfPixelBuffer(*buffer);
        benchmark::DoNotOptimize(image);
    }
}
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

}  // namespace

BENCHMARK_MAIN();
