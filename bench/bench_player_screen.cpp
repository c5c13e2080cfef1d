// One 1024 x 768 frame of the playing screen: the window's view tree with the video view, whose GL output
// holds a 1280 x 720 picture of the playing clip (fitted to 1024 x 576 between black bars), drawn by the
// platform renderer into a new picture; against Cairo painting a 1280 x 720 picture scaled into a new
// 1024 x 768 surface at the same place with the same filter.
//
// OV_KEEP_RENDERS=<folder> writes the frame as "player-screen-frame.png" there, for looking at.

#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Graphics/Context.h"
#include "Platform/Media/PlayerItem.h"
#include "Platform/UI/Application.h"
#include "Platform/UI/Renderer.h"
#include "Platform/UI/Window.h"
#include "Source/media/OVMediaInfo.h"
#include "Source/media/OVMediaInfoStream.h"
#include "Source/media/OVPropertyKeys.h"
#include "Source/media/Orvane_OVItem.h"
#include "Source/player/OVVideoView.h"
#include "Source/playback/OVGLVideoOutputView.h"
#include "Source/playback/OVPlaybackManager.h"
#include "Source/playback/OVPlayer.h"
#include "Source/playback/OVPlayerItem.h"
#include "Tests/Source/playback/QuietFacadeTestSupport.h"
#include "bench/BenchCairo.h"
#include "bench/BenchHome.h"

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

namespace {

constexpr int kScreenW = 1024, kScreenH = 768, kPictureW = 1280, kPictureH = 720;
const std::string kClip = std::string(OV_TEST_MEDIA_DIR) + "/Bench/HD 720p.mp4";

std::shared_ptr<Orvane_OVItem> describedClip()
{
    auto info = std::make_shared<OVMediaInfo>();
    auto video = std::make_shared<OVMediaInfoStream>();
    video->setType(OVMediaInfoStream::kVideo);
    video->setProperties(std::make_shared<OVDictionary>(
        OVDictionary{{kOVPropertyWidth, OVValue(kPictureW)}, {kOVPropertyHeight, OVValue(kPictureH)}}));
    video->setMediaInfo(info);
    info->setStreams({video});
    auto item = std::make_shared<Orvane_OVItem>();
    item->setMediaInfo(info);
    return item;
}

// Moves the manual clock on in small steps, letting the main loop and the decoding threads work, until the
// condition holds; false after 20 s.
bool playUntil(const std::function<bool()>& condition)
{
    auto& clock = *fnd::Clock::manual();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        clock.advance(0.02);
        fnd::RunLoop::main().runUntil([] { return false; }, 0.005);
    }
    return true;
}

void BM_PlayerScreenFrame(benchmark::State& state)
{
    bench_support::home();
    fnd::Clock::installManual();
    ui::Application::shared()->becomeActive();
    auto window = std::make_shared<ui::Window>(gfx::Rect(0, 0, kScreenW, kScreenH));
    window->setBackgroundColor(gfx::Color{0, 0, 0, 1});
    auto view = OVVideoView::create(window->bounds());
    window->addSubview(view);
    auto gl = std::dynamic_pointer_cast<OVGLVideoOutputView>(view->outputView());
    // The context is made with the first picture that needs it; made now, its set-up stays out of the timing.
    if (!gl || !gl->prepareContext()) {
        state.SkipWithError("no GL output");
        return;
    }
    auto upward = std::make_shared<playback_test::QuietUpward>();
    auto facade = OVPlaybackManager::instance()->player();
    facade->setDataSource(upward);
    facade->setDelegate(upward);
    facade->setErrorHandler(upward);
    view->setPlayer(facade);
    auto item = std::make_shared<OVPlayerItem>();
    item->setUrl(kClip);
    item->setItemType(OVPlayerItem::kItemTypeLocalFile);
    item->setItem(describedClip());
    facade->start();
    facade->addItem(item);
    if (!playUntil([&] {
            return view->presentationSize() == gfx::Size{kPictureW, kPictureH} && gl->framesPulled() > 3;
        })) {
        state.SkipWithError("the clip did not play");
        return;
    }
    // The frame on screen stays: the player holds still while the screen is drawn again and again.
    facade->setPaused(true);
    gl->openGLQueue()->waitUntilAllOperationsAreFinished();
    fnd::RunLoop::main().runPending();
    window->layoutIfNeeded();
    if (gl->frame() != gfx::Rect(0, 96, 1024, 576) || gl->sizeInPixels().width != kPictureW) {
        state.SkipWithError("the picture is not where the screen puts it");
        return;
    }

    for (auto _ : state) {
        auto frame = ui::Renderer::render(*window, 1);
        benchmark::DoNotOptimize(frame.get());
    }
    if (const char* keep = std::getenv("OV_KEEP_RENDERS"))
        ui::Renderer::writePng(*window, std::string(keep) + "/player-screen-frame.png", 1);

    view->setPlayer(nullptr);
    facade->stop();
    fnd::RunLoop::main().runUntil([] { return false; }, 0.05);
    view->removeFromSuperview();
    OVPlaybackManager::resetInstanceForTesting();
    fnd::Clock::installSystem();
}
BENCHMARK(BM_PlayerScreenFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlayerScreenFrame_Baseline(benchmark::State& state)
{
    // A picture of the clip's size with smooth ramps, as the GL output's read-back holds one.
    cairo_surface_t* picture = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kPictureW, kPictureH);
    cairo_surface_flush(picture);
    unsigned char* data = cairo_image_surface_get_data(picture);
    const int stride = cairo_image_surface_get_stride(picture);
    for (int y = 0; y < kPictureH; ++y)
        for (int x = 0; x < kPictureW; ++x) {
            unsigned char* p = data + size_t(y) * size_t(stride) + size_t(x) * 4;
            p[0] = uint8_t(x + y), p[1] = uint8_t(x * 3 + y), p[2] = uint8_t(y * 2), p[3] = 255;
        }
    cairo_surface_mark_dirty(picture);

    for (auto _ : state) {
        cairo_surface_t* screen = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kScreenW, kScreenH);
        cairo_t* cr = cairo_create(screen);
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_paint(cr);
        cairo_rectangle(cr, 0, 96, 1024, 576);
        cairo_clip(cr);
        cairo_translate(cr, 0, 96);
        cairo_scale(cr, 1024.0 / kPictureW, 576.0 / kPictureH);
        cairo_set_source_surface(cr, picture, 0, 0);
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
        cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
        cairo_paint(cr);
        cairo_destroy(cr);
        bench_support::keepFrame(screen);
        cairo_surface_destroy(screen);
    }
    cairo_surface_destroy(picture);
}
BENCHMARK(BM_PlayerScreenFrame_Baseline)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
