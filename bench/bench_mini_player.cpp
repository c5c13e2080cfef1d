// One step of the vertical pan between the full player and the mini player on a 1024 x 768 tablet:
// the finger's progress set on the interactive transition, its gathered animations evaluated and the
// window drawn; against drawing the same window with the same frames and alphas set directly on the
// views (no transition at all).
//
// OV_KEEP_RENDERS=<folder> writes the middle of the transition as "mini-player-step.png" there.

#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Graphics/Context.h"
#include "Platform/UI/Application.h"
#include "Platform/UI/Device.h"
#include "Platform/UI/DeviceProfile.h"
#include "Platform/UI/ImageView.h"
#include "Platform/UI/Renderer.h"
#include "Platform/UI/Screen.h"
#include "Platform/UI/Window.h"
#include "Source/core/OVStyleClasses.h"
#include "Source/media/Orvane_OVItem.h"
#include "Source/player/OVContentView.h"
#include "Source/player/OVVideoDetailController.h"
#include "Source/playback/OVPlaybackManager.h"
#include "Source/ui-framework/OVInteractiveAnimation.h"
#include "Source/ui-framework/OVViewController.h"
#include "bench/BenchHome.h"
#include "bench/BenchScreens.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

namespace {

constexpr double kWidth = 1024, kHeight = 768;

class Browse : public OVViewController {
public:
    void loadView() override
    {
        auto v = std::make_shared<ui::View>(gfx::Rect{});
        v->setBackgroundColor(gfx::Color(0.2, 0.25, 0.3, 1));
        setView(v);
    }
};

// The window with the browsing screen and the player screen shown full size over it.
struct Scene {
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<Browse> browse;
    std::shared_ptr<OVVideoDetailController> screen;

    Scene()
    {
        bench_support::screensReady(bench_support::landscapeTablet());
        fnd::Clock::installManual();
        window = std::make_shared<ui::Window>(gfx::Rect{0, 0, kWidth, kHeight});
        window->makeKeyAndVisible();
        browse = std::make_shared<Browse>();
        browse->view()->setFrame(window->bounds());
        window->addSubview(browse->view());
        screen = OVVideoDetailController::make(browse);
        auto item = std::make_shared<Orvane_OVItem>();
        screen->setCurrentItem(item);
        screen->showFromView(nullptr, false, false);
        advance(1.0);
        window->layoutIfNeeded();
    }
    ~Scene()
    {
        OVVideoDetailController::setActiveTransitionAnimation(nullptr);
        screen.reset();
        browse.reset();
        window.reset();
        OVPlaybackManager::resetInstanceForTesting();
        fnd::Clock::installSystem();
    }
    static void advance(double seconds)
    {
        for (double t = 0; t < seconds; t += 1.0 / 60) {
            fnd::Clock::manual()->advance(1.0 / 60);
            fnd::RunLoop::main().runPending();
        }
    }
};

double progressAt(int64_t i) { return double(i % 97) / 96.0; }

void BM_MiniPlayerTransitionStep(benchmark::State& state)
{
    bench_support::Home home;
    Scene scene;
    auto screen = scene.screen;
    // What the pan's first change does: the transition begins and its animations are gathered.
    auto animation = OVInteractiveAnimation::create();
    OVVideoDetailController::setActiveTransitionAnimation(animation);
    screen->beginTransitionToMiniPlayer();
    animation->addAnimationBlock([screen] {
        ui::View::animate(OVVideoDetailController::kTransitionDuration, [screen] { screen->animateTransitionToMiniPlayer(); });
    });
    int64_t i = 0;
    for (auto _ : state) {
        animation->setPercentComplete(float(progressAt(i++)));
        auto frame = ui::Renderer::render(*scene.window, 1);
        benchmark::DoNotOptimize(frame.get());
    }
    if (const char* keep = std::getenv("OV_KEEP_RENDERS")) {
        animation->setPercentComplete(0.5f);
        ui::Renderer::writePng(*scene.window, std::string(keep) + "/mini-player-step.png", 1);
    }
    animation->finishWithSpeed(1000, true);
    Scene::advance(0.2);
}
BENCHMARK(BM_MiniPlayerTransitionStep)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MiniPlayerTransitionStep_Baseline(benchmark::State& state)
{
    bench_support::Home home;
    Scene scene;
    auto screen = scene.screen;
    auto content = screen->contentView();
    screen->beginTransitionToMiniPlayer();
    const gfx::Rect from = screen->regularPlayerFrame(), to = screen->miniPlayerFrame();
    auto frameImage = content->container();
    int64_t i = 0;
    for (auto _ : state) {
        // The same views take the values the transition would give them at this progress.
        const double p = progressAt(i++);
        auto lerp = [p](double a, double b) { return a + (b - a) * p; };
        content->setFrame({lerp(from.origin.x, to.origin.x), lerp(from.origin.y, to.origin.y), lerp(from.size.width, to.size.width),
                           lerp(from.size.height, to.size.height)});
        screen->container()->setAlpha(1 - p);
        if (frameImage) frameImage->setAlpha(p);
        content->layoutIfNeeded();
        auto frame = ui::Renderer::render(*scene.window, 1);
        benchmark::DoNotOptimize(frame.get());
    }
}
BENCHMARK(BM_MiniPlayerTransitionStep_Baseline)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
