// A 1280 x 720 two-plane 4:2:0 frame drawn with OpenGL ES 2 on Mesa: through the GL output view (its render
// operation on the "OpenGL Queue": texture upload from the planes, the shader with the colour matrix and the
// adjustments, the framebuffer of the GL layer, the read-back that becomes the layer's picture) against the
// same upload, shader, draw and read-back written with bare EGL and GLES 2 calls on one thread.

#include "Platform/Foundation/RunLoop.h"
#include "Platform/Media/PixelBuffer.h"
#include "bench/BenchFrames.h"
#include "bench/BenchGl.h"
#include "Platform/UI/GlLayer.h"
#include "Source/playback/OVGLVideoOutputViewBase.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr int kW = bench::kFrameWidth, kH = bench::kFrameHeight;

av::PixelBufferPtr frame() { return bench::rampFrame(av::YCbCrMatrix::BT709); }

class Output : public OVGLVideoOutputViewBase {
public:
    using OVGLVideoOutputViewBase::OVGLVideoOutputViewBase;
    gfx::Size naturalSize() const override { return {kW, kH}; }
};

void BM_GLRenderFrame(benchmark::State& state)
{
    fnd::RunLoop::setMainThread();
    // 1280 x 720 pixels of GL layer whatever the screen's scale.
    auto view = OVVideoOutputView::create<Output>(gfx::Rect(0, 0, 640, 360));
    // The context is made with the first picture that needs it; made now, its set-up stays out of the timing.
    if (!view->prepareContext()) {
        state.SkipWithError("no GL context");
        return;
    }
    view->layoutIfNeeded();
    auto buffer = frame();
    for (auto _ : state) {
        view->displayPixelBuffer(buffer);
        view->openGLQueue()->waitUntilAllOperationsAreFinished();
        fnd::RunLoop::main().runPending();  // the picture becomes the layer's contents
    }
    benchmark::DoNotOptimize(view->eaglLayer()->contents());
    if (view->sizeInPixels().width != kW) state.SkipWithError("unexpected framebuffer size");
}
BENCHMARK(BM_GLRenderFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GLRenderFrame_Baseline(benchmark::State& state)
{
    const float m[9] = {1.164f, 1.164f, 1.164f, 0, -0.213f, 2.112f, 1.793f, -0.533f, 0};
    bench::BareGl gl(m, 1);
    if (!gl.error().empty()) {
        state.SkipWithError(gl.error().c_str());
        return;
    }
    auto buffer = frame();
    for (auto _ : state) {
        buffer->lockReadOnly();
        const uint8_t* pixels = gl.draw(buffer->baseAddressOfPlane(0), buffer->baseAddressOfPlane(1));
        buffer->unlock();
        benchmark::DoNotOptimize(pixels);
    }
    if (gl.glFailed()) state.SkipWithError("GL error");
}
BENCHMARK(BM_GLRenderFrame_Baseline)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
