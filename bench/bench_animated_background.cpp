// One step of the phone menu's moving backdrop on a 375 x 667 phone at scale 2: the step's
// interpolation (centre, scale, tint) and a new picture of the window with the enlarged gradient
// under its tint, drawn by the platform renderer; against Cairo painting the same 150-point
// gradient picture with the same transform, filter and tint into a new 750 x 1334 surface.
//
// OV_KEEP_RENDERS=<folder> writes both pictures ("animated-background-step.png",
// "animated-background-step-baseline.png") there, for looking at.

#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Graphics/Context.h"
#include "Platform/Graphics/Image.h"
#include "Platform/UI/Application.h"
#include "Platform/UI/Device.h"
#include "Platform/UI/DeviceProfile.h"
#include "Platform/UI/ImageView.h"
#include "Platform/UI/Renderer.h"
#include "Platform/UI/Screen.h"
#include "Platform/UI/Window.h"
#include "Source/player/OVAnimatedBackgroundView.h"
#include "bench/BenchHome.h"

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cstdlib>
#include <string>

namespace {

constexpr double kW = 375, kH = 667, kScale = 2;
constexpr uint32_t kSeed = 2176495607u;  // the item "v-a"

struct Phone {
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<OVAnimatedBackgroundView> background;
};

Phone makePhone()
{
    bench_support::home();
    fnd::Clock::installManual();
    if (!ui::Application::shared()) ui::Application::setShared(std::make_shared<ui::Application>());
    ui::DeviceProfile profile = ui::DeviceProfile::phone();
    profile.portraitScreenSize = {kW, kH};
    profile.screenScale = kScale;
    ui::DeviceProfile::setCurrent(profile);
    ui::Screen::resetForTesting();
    Phone p;
    p.window = std::make_shared<ui::Window>(gfx::Rect(0, 0, kW, kH));
    p.window->makeKeyAndVisible();
    p.background = OVAnimatedBackgroundView::create(p.window->bounds());
    p.background->randomizeWithSeed(kSeed);
    p.window->addSubview(p.background);
    p.window->layoutIfNeeded();
    return p;
}

void BM_AnimatedBackgroundStep(benchmark::State& state)
{
    Phone p = makePhone();
    for (auto _ : state) {
        p.background->performAnimationStep();
        auto frame = ui::Renderer::render(*p.window, kScale);
        benchmark::DoNotOptimize(frame.get());
        // A leg is 100 steps; the picture keeps moving.
        if (p.background->currentStep() >= p.background->totalSteps()) p.background->randomizeWithSeed(kSeed);
    }
    if (const char* keep = std::getenv("OV_KEEP_RENDERS"))
        ui::Renderer::writePng(*p.window, std::string(keep) + "/animated-background-step.png", kScale);
    p.background->removeFromSuperview();
    fnd::Clock::installSystem();
}
BENCHMARK(BM_AnimatedBackgroundStep)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_AnimatedBackgroundStep_Baseline(benchmark::State& state)
{
    Phone p = makePhone();
    // The same 300 x 300 pixel picture, the same place, scale and tint as the view's first step.
    auto image = p.background->imageOfGradientBackground();
    const gfx::Point c = p.background->gradientImageView()->center();
    const gfx::AffineTransform t = p.background->gradientImageView()->transform();
    const double side = p.background->gradientImageView()->bounds().size.width;
    const gfx::Color tint = p.background->tintView()->backgroundColor().value_or(gfx::Color());
    auto source = gfx::Context::makeImage({150, 150}, kScale, true);
    source->drawImage(*image, {0, 0, 150, 150}, false);
    cairo_surface_t* picture = source->surface();
    cairo_surface_flush(picture);

    auto paint = [&] {
        cairo_surface_t* screen = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(kW * kScale), int(kH * kScale));
        cairo_t* cr = cairo_create(screen);
        cairo_scale(cr, kScale, kScale);
        cairo_set_source_rgb(cr, 21 / 255.0, 26 / 255.0, 33 / 255.0);
        cairo_paint(cr);
        cairo_save(cr);
        cairo_translate(cr, c.x, c.y);
        cairo_scale(cr, t.a, t.d);
        cairo_translate(cr, -side / 2, -side / 2);
        cairo_scale(cr, side / (150 * kScale), side / (150 * kScale));
        cairo_set_source_surface(cr, picture, 0, 0);
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
        cairo_paint(cr);
        cairo_restore(cr);
        cairo_set_source_rgba(cr, tint.red, tint.green, tint.blue, tint.alpha);
        cairo_paint(cr);
        cairo_destroy(cr);
        cairo_surface_flush(screen);
        return screen;
    };
    for (auto _ : state) {
        cairo_surface_t* screen = paint();
        benchmark::DoNotOptimize(cairo_image_surface_get_data(screen));
        cairo_surface_destroy(screen);
    }
    if (const char* keep = std::getenv("OV_KEEP_RENDERS")) {
        cairo_surface_t* screen = paint();
        cairo_surface_write_to_png(screen, (std::string(keep) + "/animated-background-step-baseline.png").c_str());
        cairo_surface_destroy(screen);
    }
    p.background->removeFromSuperview();
    fnd::Clock::installSystem();
}
BENCHMARK(BM_AnimatedBackgroundStep_Baseline)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
