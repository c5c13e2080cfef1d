// A 1280 x 720 frame drawn by the GL output view into its GL layer's picture, two ways, each against the same
// work done with bare libraries:
//  - BM_GLRenderFrame: a plain picture as the decoder hands it (three planes, BT.709), which the output
//    converts on the processor at the layer's pixels (libswscale's converter) on its "OpenGL Queue", the
//    picture becoming the layer's contents; against libyuv converting the same planes with its BT.709
//    matrix into one of two pictures in turn;
//  - BM_GLRenderFrameShader: a two-plane picture with a picture adjustment on (exposure), which the output
//    draws with OpenGL ES 2 on Mesa (texture upload from the planes, the shader with the colour matrix and
//    the adjustments, the framebuffer of the GL layer, the read-back that becomes the layer's picture);
//    against the same upload, shader, draw and read-back written with bare EGL and GLES 2 calls on one
//    thread.

#include "Platform/Foundation/RunLoop.h"
#include "Platform/Media/PixelBuffer.h"
#include "bench/BenchFrames.h"
#include "bench/BenchGl.h"
#include "Platform/UI/GlLayer.h"
#include "Source/playback/OVGLVideoOutputViewBase.h"

#include <benchmark/benchmark.h>

#include <libyuv/convert_argb.h>

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr int kW = bench::kFrameWidth, kH = bench::kFrameHeight;
// The exposure the shader pair draws with: any adjustment takes the output to its shader.
constexpr float kShaderExposure = 1;

const bench::DecodedPicture& decodedPicture()
{
    static const bench::DecodedPicture picture(kW, kH, av::YCbCrMatrix::BT709);
    return picture;
}

class Output : public OVGLVideoOutputViewBase {
public:
    using OVGLVideoOutputViewBase::OVGLVideoOutputViewBase;
    gfx::Size naturalSize() const override { return {kW, kH}; }
};

// Draws a frame an iteration through the output view with the given exposure; `frame` answers each frame.
template <class MakeFrame>
void renderFrames(benchmark::State& state, float exposure, MakeFrame&& frame)
{
    fnd::RunLoop::setMainThread();
    // 1280 x 720 pixels of GL layer whatever the screen's scale.
    auto view = OVVideoOutputView::create<Output>(gfx::Rect(0, 0, 640, 360));
    // The context is made with the first picture that needs it; made now, its set-up stays out of the timing.
    if (!view->prepareContext()) {
        state.SkipWithError("no GL context");
        return;
    }
    view->setExposure(exposure);
    view->layoutIfNeeded();
    if (!frame()) {
        state.SkipWithError("no picture");
        return;
    }
    for (auto _ : state) {
        view->displayPixelBuffer(frame());
        view->openGLQueue()->waitUntilAllOperationsAreFinished();
        fnd::RunLoop::main().runPending();  // the picture becomes the layer's contents
    }
    benchmark::DoNotOptimize(view->eaglLayer()->contents());
    if (view->sizeInPixels().width != kW) state.SkipWithError("unexpected framebuffer size");
}

// A new buffer over the decoder's planes each frame, as playback hands them over.
void BM_GLRenderFrame(benchmark::State& state)
{
    renderFrames(state, 0, [] { return decodedPicture().buffer(); });
}
BENCHMARK(BM_GLRenderFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GLRenderFrame_Baseline(benchmark::State& state)
{
    const bench::DecodedPicture& picture = decodedPicture();
    if (!picture.isValid()) {
        state.SkipWithError("no picture");
        return;
    }
    const av::PlanarPicture& p = picture.planes();
    // Two pictures in turn, as the GL layer keeps them: the one shown and the one being made.
    std::array<std::vector<uint8_t>, 2> pictures = {std::vector<uint8_t>(size_t(kW) * kH * 4),
                                                    std::vector<uint8_t>(size_t(kW) * kH * 4)};
    size_t next = 0;
    for (auto _ : state) {
        auto& out = pictures[next];
        next = (next + 1) % pictures.size();
        libyuv::I420ToARGBMatrix(p.planes[0], int(p.bytesPerRow[0]), p.planes[1], int(p.bytesPerRow[1]), p.planes[2],
                                 int(p.bytesPerRow[2]), out.data(), kW * 4, &libyuv::kYuvH709Constants, kW, kH);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_GLRenderFrame_Baseline)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GLRenderFrameShader(benchmark::State& state)
{
    auto buffer = bench::rampFrame(av::YCbCrMatrix::BT709);
    renderFrames(state, kShaderExposure, [&] { return buffer; });
}
BENCHMARK(BM_GLRenderFrameShader)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GLRenderFrameShader_Baseline(benchmark::State& state)
{
    const float m[9] = {1.164f, 1.164f, 1.164f, 0, -0.213f, 2.112f, 1.793f, -0.533f, 0};
    bench::BareGl gl(m, kShaderExposure);
    if (!gl.error().empty()) {
        state.SkipWithError(gl.error().c_str());
        return;
    }
    auto buffer = bench::rampFrame(av::YCbCrMatrix::BT709);
    for (auto _ : state) {
        buffer->lockReadOnly();
        const uint8_t* pixels = gl.draw(buffer->baseAddressOfPlane(0), buffer->baseAddressOfPlane(1));
        buffer->unlock();
        benchmark::DoNotOptimize(pixels);
    }
    if (gl.glFailed()) state.SkipWithError("GL error");
}
BENCHMARK(BM_GLRenderFrameShader_Baseline)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
