// One layout pass of the tablet's overlay with its controls shown, the screen turning between
// landscape (1024 x 768) and portrait (768 x 1024) at every pass so that every placed view's frame
// changes: the kept rule list runs in the root view, with the time labels' placeholder texts put in
// and taken out again, and every view gets its frame; against setting the same new frames (made
// once by the pass at each size) on the same views directly.

#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/UI/Application.h"
#include "Platform/UI/DeviceProfile.h"
#include "Platform/UI/View.h"
#include "Platform/UI/Window.h"
#include "Source/core/OVStyleClasses.h"
#include "Source/player/OVVideoOverlayButton.h"
#include "Source/player/OVVideoOverlayController.h"
#include "bench/BenchHome.h"
#include "Tests/Source/player/SilentOverlayScreen.h"

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace {

using Screen = overlay_test::SilentOverlayScreen;

struct Overlay {
    std::shared_ptr<Screen> screen = std::make_shared<Screen>();
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<OVVideoOverlayController> controller;
};

// The tablet overlay in a window with its controls up and its rules built.
Overlay& overlay()
{
    static Overlay o = [] {
        Overlay made;
        bench_support::home();
        fnd::Clock::installManual();
        ui::DeviceProfile::setCurrent(ui::DeviceProfile::tablet());
        ui::Application::shared()->becomeActive();
        ovRegisterStyleClasses();
        made.window = std::make_shared<ui::Window>(gfx::Rect(0, 0, 1024, 768));
        made.controller = std::make_shared<OVVideoOverlayController>();
        made.controller->setDelegate(made.screen);
        auto root = made.controller->view();
        root->setFrame(made.window->bounds());
        made.window->addSubview(root);
        made.controller->setCurrentState(OVViewController::StateVisible);
        made.controller->setRequireTapToPlay(false);
        made.controller->showControlsAnimated(false);
        root->layoutIfNeeded();
        fnd::RunLoop::main().runPending();
        return made;
    }();
    return o;
}

const gfx::Rect kSizes[2] = {gfx::Rect(0, 0, 1024, 768), gfx::Rect(0, 0, 768, 1024)};

void BM_OverlayLayout(benchmark::State& state)
{
    auto& o = overlay();
    auto root = o.controller->view();
    if (!o.controller->controlsVisible() || !o.controller->layout()) {
        state.SkipWithError("the controls are not up");
        return;
    }
    size_t turn = 0;
    for (auto _ : state) {
        turn ^= 1;
        root->setFrame(kSizes[turn]);
        o.controller->layoutSubviews();
        benchmark::DoNotOptimize(o.controller->playPauseButton()->frame());
    }
    root->setFrame(kSizes[0]);
    o.controller->layoutSubviews();
}
BENCHMARK(BM_OverlayLayout)->Unit(benchmark::kMicrosecond);

// The frames the pass gives at each size, set straight on the same views.
void BM_OverlayLayout_Baseline(benchmark::State& state)
{
    auto& o = overlay();
    auto root = o.controller->view();
    using Frames = std::vector<std::pair<std::shared_ptr<ui::View>, gfx::Rect>>;
    Frames frames[2];
    std::function<void(const std::shared_ptr<ui::View>&, Frames&)> collect = [&](const std::shared_ptr<ui::View>& v,
                                                                                  Frames& into) {
        for (const auto& sub : v->subviews()) {
            into.emplace_back(sub, sub->frame());
            // The rules place the controls, not the insides of the controls.
            if (sub == o.controller->topContainer() || sub == o.controller->bottomContainer() ||
                sub == o.controller->bottomRegularControlsContainer() || sub == o.controller->bottomTrickModeContainer())
                collect(sub, into);
        }
    };
    for (size_t k = 0; k < 2; ++k) {
        root->setFrame(kSizes[k]);
        o.controller->layoutSubviews();
        collect(root, frames[k]);
    }
    size_t changed = 0;
    for (size_t i = 0; i < frames[0].size() && i < frames[1].size(); ++i)
        changed += frames[0][i].second != frames[1][i].second;
    state.counters["changed_frames"] = double(changed);
    size_t turn = 0;
    for (auto _ : state) {
        turn ^= 1;
        root->setFrame(kSizes[turn]);
        for (const auto& [view, frame] : frames[turn]) view->setFrame(frame);
        benchmark::DoNotOptimize(o.controller->playPauseButton()->frame());
    }
    root->setFrame(kSizes[0]);
    o.controller->layoutSubviews();
}
BENCHMARK(BM_OverlayLayout_Baseline)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
