// Rendering the 1024x768 root of the screens half-way through opening the home pane: the home
// pane folding in (its picture, kept rasterized during the fold, under a shadow), and the browse
// pane beside it with its bar background, its tint, the empty breadcrumbs bar and the landing
// placeholder. The clock stands still at the middle of the fold, so every frame draws the same
// picture from the layer tree. The baseline draws the same primitives straight with Cairo: the
// home pane's picture squeezed to its folded width, the shadow over it, and the browse pane's
// fills (pane, placeholder, bar background and tint).

#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Graphics/Context.h"
#include "Platform/UI/Application.h"
#include "Platform/UI/Renderer.h"
#include "Platform/UI/Screen.h"
#include "Platform/UI/Window.h"
#include "Source/browse/OVRootController.h"
#include "Source/browse/OVRootControllerFront.h"
#include "bench/BenchCairo.h"
#include "bench/BenchHome.h"

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <memory>

namespace {

constexpr double kWidth = 1024, kHeight = 768;
constexpr double kBackWidth = 300;
constexpr double kFold = 0.5;  // half-way

void BM_RenderRootHalfFolded(benchmark::State& state)
{
    bench_support::Home home;
    auto& clock = fnd::Clock::installManual();
    if (!ui::Application::shared()) ui::Application::setShared(std::make_shared<ui::Application>());
    auto root = OVRootController::create();
    auto window = std::make_shared<ui::Window>(gfx::Rect(0, 0, kWidth, kHeight));
    root->view()->setFrame(window->bounds());
    window->addSubview(root->view());
    window->makeKeyAndVisible();
    root->setBackControllerVisible(false, false);
    fnd::RunLoop::main().runPending();
    clock.advance(1);
    root->setBackControllerVisible(true, true);
    fnd::RunLoop::main().runPending();
    clock.advance(0.3 * kFold);
    fnd::RunLoop::main().runPending();
    auto frame = gfx::Context::makeImage({kWidth, kHeight}, 1, true);
    for (auto _ : state) {
        ui::Renderer::renderLayerTree(*frame, *window->layer());
        bench_support::keepFrame(frame->surface());
    }
    if (const char* path = std::getenv("OV_BENCH_PICTURE")) frame->writePng(path);
    window->removeFromSuperview();
    root->view()->removeFromSuperview();
}
BENCHMARK(BM_RenderRootHalfFolded)->Unit(benchmark::kMillisecond);

void fill(cairo_t* cr, double x, double y, double w, double h, double r, double g, double b, double a)
{
    cairo_set_source_rgba(cr, r, g, b, a);
    cairo_rectangle(cr, x, y, w, h);
    cairo_fill(cr);
}

void BM_RenderRootHalfFolded_Baseline(benchmark::State& state)
{
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(kWidth), int(kHeight));
    cairo_t* cr = cairo_create(surface);
    // The home pane's picture, made once as the fold keeps it rasterized.
    cairo_surface_t* back = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(kBackWidth), int(kHeight));
    {
        cairo_t* b = cairo_create(back);
        cairo_set_source_rgb(b, 0.13, 0.14, 0.16);
        cairo_paint(b);
        cairo_destroy(b);
    }
    const double folded = kBackWidth * (1 - kFold);
    const double front = folded;
    for (auto _ : state) {
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_paint(cr);
        // The folding pane: its picture squeezed to the folded width, the shadow over it.
        cairo_save(cr);
        cairo_rectangle(cr, 0, 0, folded, kHeight);
        cairo_clip(cr);
        cairo_scale(cr, folded / kBackWidth, 1);
        cairo_set_source_surface(cr, back, 0, 0);
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
        cairo_paint(cr);
        cairo_restore(cr);
        fill(cr, 0, 0, folded, kHeight, 0, 0, 0, 0.9 * kFold);
        // The browse pane: its own grey, the placeholder's, the bar background and its tint.
        const double w = kWidth - front;
        fill(cr, front, 0, w, kHeight, 0.9, 0.9, 0.9, 1);
        fill(cr, front, 10, w, kHeight - 10, 0.9, 0.9, 0.9, 1);
        fill(cr, front, 0, w, 64, 0, 0, 0, 0.7);
        fill(cr, front, 0, w, 64, 0.1, 0.11, 0.13, 0.6);
        bench_support::keepFrame(surface);
    }
    cairo_surface_destroy(back);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}
BENCHMARK(BM_RenderRootHalfFolded_Baseline)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
