// One 1920 x 1080 picture as the decoder hands it (three planes, 4:2:0, in its own padded frame; BT.709, as
// an untagged HD film is read) shown on 1024 x 576 pixels of a 1024 x 768 window, from the decoded planes to
// the window's surface, each way ending in the same compositor repaint of the window's damage into its kept
// picture and the blit of that rectangle into the window's surface (an SDL surface of the window's format in
// memory: its upload to the display is the same for all and not measured). Each frame is a new buffer over
// the decoder's planes, as playback hands them over:
//  - BM_PictureToWindow: the GL output as the program runs it; a plain picture's planes are filtered down to
//    the pixels shown (cubics widened by the reduction) and converted there by libswscale
//    (av::convertPixelBufferInto, which reads the decoder's planes where they are), then handed to the GL
//    layer;
//  - BM_PictureToWindow_Baseline: bare libswscale scaling the three planes to 1024 x 576 with its bicubic
//    filter (which widens with the reduction) and converting them there with the BT.709 matrix, in one pass,
//    into two pictures in turn;
//  - BM_PictureToWindowShader: the GL output with every picture on the shader (the two planes made from the
//    decoder's three, their upload, the shader run at the 1024 x 576 pixels shown, read-back into the GL
//    layer's picture), the path the processor one replaced for plain pictures;
//  - BM_PictureToWindowTurned, BM_PictureToWindowAdjusted: the GL output showing a phone's upright clip (turned
//    a quarter, on 432 x 768 pixels) and a film with its brightness and contrast touched, both on the
//    processor (the turn where the planes are scaled, the adjustments in the conversion); their baselines
//    libswscale scaling and converting the same (with its own brightness and contrast), the turned one's
//    pixels turned by libyuv;
//  - BM_PictureToWindowScaler: the program's conversion alone (av::convertPixelBufferInto, the call the GL
//    output makes), without the output view's queue and layer.
// The GL drawing runs on the output's own thread and llvmpipe draws with threads of its own, so the
// processor time is the whole process's (the cpu column), next to the real time.

#include "Platform/Foundation/RunLoop.h"
#include "Platform/Graphics/Context.h"
#include "Platform/Graphics/Image.h"
#include "Platform/Media/PixelBuffer.h"
#include "Platform/Media/VideoPicture.h"
#include "Platform/UI/Application.h"
#include "Platform/UI/DamageRegion.h"
#include "Platform/UI/GlLayer.h"
#include "Platform/UI/Layer.h"
#include "Platform/UI/Renderer.h"
#include "Platform/UI/Screen.h"
#include "Platform/UI/View.h"
#include "Platform/UI/Window.h"
#include "Source/playback/OVGLVideoOutputViewBase.h"
#include "bench/BenchFrames.h"

#include <SDL.h>
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <libyuv/rotate_argb.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include <array>
#include <memory>
#include <vector>

namespace {

constexpr int kVideoW = 1920, kVideoH = 1080, kShownW = 1024, kShownH = 576, kWindowH = 768;

// The decoder's picture, and a new buffer over its planes for each frame, as the decoder hands each picture
// to playback.
const bench::DecodedPicture& hdPicture()
{
    static const bench::DecodedPicture picture(kVideoW, kVideoH, av::YCbCrMatrix::BT709);
    return picture;
}

av::PixelBufferPtr hdFrame() { return hdPicture().buffer(); }

// The pictures as the player hands them: a plain film, a phone's upright clip (its 1920 x 1080 frames turned
// a quarter clockwise, shown on 432 x 768 pixels, the window's height), and a film with the Video pane's
// brightness and contrast touched.
enum class Look { Plain, Turned, Adjusted };
constexpr int kTurnedW = 432, kTurnedH = 768;
constexpr float kBrightness = 0.05f, kContrast = 1.2f;

class HdOutput : public OVGLVideoOutputViewBase {
public:
    using OVGLVideoOutputViewBase::OVGLVideoOutputViewBase;
    gfx::Size naturalSize() const override { return turned ? gfx::Size{kVideoH, kVideoW} : gfx::Size{kVideoW, kVideoH}; }
    bool turned = false;
    bool drawsOnProcessor(const av::PixelBuffer& buffer) const override
    {
        return !shaderOnly && OVGLVideoOutputViewBase::drawsOnProcessor(buffer);
    }
    bool shaderOnly = false;
};

// The window, its kept picture and its surface, with the video's place in points.
struct Screenful {
    Screenful()
    {
        fnd::RunLoop::setMainThread();
        ui::Application::shared()->becomeActive();
        scale = ui::Screen::main().scale() > 0 ? ui::Screen::main().scale() : 1;
        window = std::make_shared<ui::Window>(gfx::Rect(0, 0, kShownW / scale, kWindowH / scale));
        window->setBackgroundColor(gfx::Color(0, 0, 0, 1));
        shown = gfx::Rect(0, 96 / scale, kShownW / scale, kShownH / scale);
        canvas = gfx::Context::makeImage(window->bounds().size, scale, true);
        ui::Renderer::renderLayerTree(*canvas, *window->layer());
        surface = SDL_CreateRGBSurfaceWithFormat(0, kShownW, kWindowH, 32, SDL_PIXELFORMAT_ARGB8888);
    }
    ~Screenful() { SDL_FreeSurface(surface); }
    Screenful(const Screenful&) = delete;
    Screenful& operator=(const Screenful&) = delete;

    // The place of a turned clip: the window's height, centred.
    gfx::Rect turnedPlace() const
    {
        return gfx::Rect((kShownW - kTurnedW) / 2 / scale, 0, kTurnedW / scale, kTurnedH / scale);
    }

    // A plain view over the picture's place, laid out in the window: where a reference's pictures go.
    std::shared_ptr<ui::View> addPictureView(Look look = Look::Plain)
    {
        auto view = std::make_shared<ui::View>(look == Look::Turned ? turnedPlace() : shown);
        window->addSubview(view);
        window->layoutIfNeeded();
        return view;
    }

    // The desktop window's frame: the damage repainted into the kept picture and blitted into the surface.
    void present()
    {
        const ui::DamageRegion damage = window->layer()->takeDamage();
        ui::Renderer::renderDamage(*canvas, *window->layer(), damage);
        cairo_surface_t* s = canvas->surface();
        cairo_surface_flush(s);
        SDL_Surface* source = SDL_CreateRGBSurfaceWithFormatFrom(
            cairo_image_surface_get_data(s), cairo_image_surface_get_width(s), cairo_image_surface_get_height(s), 32,
            cairo_image_surface_get_stride(s), SDL_PIXELFORMAT_ARGB8888);
        SDL_SetSurfaceBlendMode(source, SDL_BLENDMODE_NONE);
        for (const gfx::Rect& r : damage.rects()) {
            const gfx::Rect px = gfx::Rect(r.origin.x * scale, r.origin.y * scale, r.width() * scale, r.height() * scale).integral();
            SDL_Rect sr{int(px.origin.x), int(px.origin.y), int(px.size.width), int(px.size.height)};
            SDL_Rect dst = sr;
            SDL_BlitSurface(source, &sr, surface, &dst);
            blitted += double(sr.w) * sr.h;
        }
        SDL_FreeSurface(source);
    }

    double scale = 1;
    std::shared_ptr<ui::Window> window;
    gfx::Rect shown;
    std::unique_ptr<gfx::Context> canvas;
    SDL_Surface* surface = nullptr;
    double blitted = 0;
};

// Counters of what reached the surface per picture (the video's pixels, nothing else).
void report(benchmark::State& state, const Screenful& screen)
{
    state.counters["blitted_px"] = screen.blitted / double(state.iterations());
}

// A reference's frames: the picture `make` answers handed to the view's layer and the window presented,
// the first before the clock starts, then one an iteration.
template <class MakePicture>
void showPictures(benchmark::State& state, Screenful& screen, ui::View& view, MakePicture&& make)
{
    auto show = [&] {
        const std::shared_ptr<gfx::Bitmap>& bitmap = make();
        bitmap->markDirty();
        view.layer()->setContents(gfx::Image::withBitmap(bitmap, screen.scale, gfx::ImageOrientation::Up));
        screen.present();
    };
    show();
    screen.blitted = 0;
    for (auto _ : state) show();
    report(state, screen);
}

void pictureToWindow(benchmark::State& state, bool shaderOnly, Look look = Look::Plain)
{
    Screenful screen;
    auto view = OVVideoOutputView::create<HdOutput>(look == Look::Turned ? screen.turnedPlace() : screen.shown);
    view->shaderOnly = shaderOnly;
    view->turned = look == Look::Turned;
    if (look == Look::Turned) view->setPreferredTransform(gfx::AffineTransform{0, 1, -1, 0, 0, 0});
    if (look == Look::Adjusted) {
        view->setBrightness(kBrightness);
        view->setContrast(kContrast);
    }
    const int shownW = look == Look::Turned ? kTurnedW : kShownW, shownH = look == Look::Turned ? kTurnedH : kShownH;
    screen.window->addSubview(view);
    screen.window->layoutIfNeeded();
    if (!view->prepareContext()) {
        state.SkipWithError("no GL context");
        return;
    }
    if (!hdFrame()) {
        state.SkipWithError("no decoder picture");
        return;
    }
    // The first drawing makes the framebuffer; the picture's first paint repaints what was behind it.
    view->displayPixelBuffer(hdFrame());
    view->openGLQueue()->waitUntilAllOperationsAreFinished();
    fnd::RunLoop::main().runPending();
    screen.present();
    screen.blitted = 0;
    for (auto _ : state) {
        view->displayPixelBuffer(hdFrame());
        view->openGLQueue()->waitUntilAllOperationsAreFinished();
        // The picture becomes the layer's contents on the main thread.
        fnd::RunLoop::main().runPending();
        screen.present();
    }
    if (view->sizeInPixels().width != shownW || view->sizeInPixels().height != shownH)
        state.SkipWithError("the GL layer is not at the pixels shown");
    if (!shaderOnly && !view->drawsOnProcessor(*hdFrame())) state.SkipWithError("not drawn on the processor");
    report(state, screen);
    view->removeFromSuperview();
}

void BM_PictureToWindow(benchmark::State& state) { pictureToWindow(state, false); }
BENCHMARK(BM_PictureToWindow)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

void BM_PictureToWindowShader(benchmark::State& state) { pictureToWindow(state, true); }
BENCHMARK(BM_PictureToWindowShader)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

void pictureToWindowBaseline(benchmark::State& state, Look look)
{
    Screenful screen;
    auto view = screen.addPictureView(look);
    if (!hdFrame()) {
        state.SkipWithError("no decoder picture");
        return;
    }
    // libswscale's bicubic filter widens with the reduction (four taps per step between shown pixels), the
    // same work as the program's widened cubics; libyuv's bilinear reads two samples each way at any
    // reduction and its box filter does so too short of a halving.
    // A turned clip is scaled to its upright sides and its pixels turned by libyuv; the adjustments are
    // libswscale's own brightness and contrast (folded into its conversion tables).
    const bool turned = look == Look::Turned;
    const int w = turned ? kTurnedH : kShownW, h = turned ? kTurnedW : kShownH;
    SwsContext* ctx = sws_getContext(kVideoW, kVideoH, AV_PIX_FMT_YUV420P, w, h, AV_PIX_FMT_BGRA, SWS_BICUBIC,
                                     nullptr, nullptr, nullptr);
    if (!ctx) {
        state.SkipWithError("no libswscale context");
        return;
    }
    const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
    const bool adjusted = look == Look::Adjusted;
    sws_setColorspaceDetails(ctx, bt709, 0, bt709, 1, adjusted ? int(kBrightness * 65536) : 0,
                             adjusted ? int(kContrast * 65536) : 1 << 16, 1 << 16);
    // Two pictures in turn, as the GL layer keeps them: the one shown and the one being made.
    const int shownW = turned ? kTurnedW : kShownW, shownH = turned ? kTurnedH : kShownH;
    std::array<std::shared_ptr<gfx::Bitmap>, 2> pictures = {gfx::Bitmap::create(shownW, shownH, true),
                                                            gfx::Bitmap::create(shownW, shownH, true)};
    auto upright = gfx::Bitmap::create(w, h, true);
    size_t next = 0;
    showPictures(state, screen, *view, [&]() -> const std::shared_ptr<gfx::Bitmap>& {
        const av::PlanarPicture& p = hdPicture().planes();
        auto& bitmap = pictures[next];
        next = (next + 1) % pictures.size();
        const int strides[4] = {int(p.bytesPerRow[0]), int(p.bytesPerRow[1]), int(p.bytesPerRow[2]), 0};
        const uint8_t* planes[4] = {p.planes[0], p.planes[1], p.planes[2], nullptr};
        gfx::Bitmap& target = turned ? *upright : *bitmap;
        uint8_t* dst[4] = {target.mutableBytes(), nullptr, nullptr, nullptr};
        const int dstStrides[4] = {target.bytesPerRow(), 0, 0, 0};
        sws_scale(ctx, planes, strides, 0, kVideoH, dst, dstStrides);
        if (turned)
            libyuv::ARGBRotate(upright->bytes(), upright->bytesPerRow(), bitmap->mutableBytes(), bitmap->bytesPerRow(),
                               w, h, libyuv::kRotate90);
        return bitmap;
    });
    sws_freeContext(ctx);
    view->removeFromSuperview();
}

void BM_PictureToWindow_Baseline(benchmark::State& state) { pictureToWindowBaseline(state, Look::Plain); }
BENCHMARK(BM_PictureToWindow_Baseline)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

// A phone's upright clip and an adjusted film, drawn as the program draws them (on the processor), each
// beside libswscale doing the same work.
void BM_PictureToWindowTurned(benchmark::State& state) { pictureToWindow(state, false, Look::Turned); }
BENCHMARK(BM_PictureToWindowTurned)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

void BM_PictureToWindowTurned_Baseline(benchmark::State& state) { pictureToWindowBaseline(state, Look::Turned); }
BENCHMARK(BM_PictureToWindowTurned_Baseline)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

void BM_PictureToWindowAdjusted(benchmark::State& state) { pictureToWindow(state, false, Look::Adjusted); }
BENCHMARK(BM_PictureToWindowAdjusted)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

void BM_PictureToWindowAdjusted_Baseline(benchmark::State& state) { pictureToWindowBaseline(state, Look::Adjusted); }
BENCHMARK(BM_PictureToWindowAdjusted_Baseline)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

void BM_PictureToWindowScaler(benchmark::State& state)
{
    Screenful screen;
    auto view = screen.addPictureView();
    if (!hdFrame()) {
        state.SkipWithError("no decoder picture");
        return;
    }
    std::array<std::shared_ptr<gfx::Bitmap>, 2> pictures = {gfx::Bitmap::create(kShownW, kShownH, true),
                                                            gfx::Bitmap::create(kShownW, kShownH, true)};
    size_t next = 0;
    bool converted = true;
    showPictures(state, screen, *view, [&]() -> const std::shared_ptr<gfx::Bitmap>& {
        auto& bitmap = pictures[next];
        next = (next + 1) % pictures.size();
        converted = av::convertPixelBufferInto(*hdFrame(), *bitmap) && converted;
        return bitmap;
    });
    if (!converted) state.SkipWithError("the picture was not converted");
    view->removeFromSuperview();
}
BENCHMARK(BM_PictureToWindowScaler)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

// The shader path and the conversion alone do the same work as the chosen path: each is set beside the
// library that filters the same way, libswscale, in a pair of its own.
void BM_PictureToWindowShader_Baseline(benchmark::State& state) { pictureToWindowBaseline(state, Look::Plain); }
BENCHMARK(BM_PictureToWindowShader_Baseline)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

void BM_PictureToWindowScaler_Baseline(benchmark::State& state) { pictureToWindowBaseline(state, Look::Plain); }
BENCHMARK(BM_PictureToWindowScaler_Baseline)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

}  // namespace

BENCHMARK_MAIN();
