// A frame-layout pass over 1,000 views in a grid, five builder actions each (left after the
// previous view, top from the container, a tenth of the container's width, a fixed height and
// the width labels wrap at), against the same frames computed and set directly. The container's
// width alternates between 320 and 330 so that every pass moves every view.

#include "bench/BenchHome.h"

#include "Source/ui-framework/OVLayout.h"
#include "Source/ui-framework/OVLayoutBuilder.h"

#include "Platform/UI/View.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

constexpr int kViews = 1000;
constexpr int kColumns = 10;
constexpr float kRowHeight = 20;
constexpr float kGap = 2;

struct Grid {
    std::shared_ptr<ui::View> container = std::make_shared<ui::View>(gfx::Rect(0, 0, 320, 2000));
    std::vector<std::shared_ptr<ui::View>> views;
    Grid()
    {
        bench_support::home();
        for (int i = 0; i < kViews; ++i) {
            views.push_back(std::make_shared<ui::View>());
            container->addSubview(views.back());
        }
    }
    void toggleWidth(int64_t pass)
    {
        container->setBounds(gfx::Rect(0, 0, pass % 2 ? 330 : 320, 2000));
    }
};

void BM_LayoutPass(benchmark::State& state)
{
    Grid grid;
    OVLayout layout;
    OVLayoutBuilder b(layout.layoutActions());
    for (int i = 0; i < kViews; ++i) {
        const auto& v = grid.views[size_t(i)];
        int column = i % kColumns, row = i / kColumns;
        if (column == 0) b.view(v)->left()->equals()->container()->left();
        else b.view(v)->left()->equals()->view(grid.views[size_t(i - 1)])->right()->plus(kGap);
        b.view(v)->top()->equals()->container()->top()->plus(float(row) * kRowHeight);
        b.view(v)->width()->equals()->container()->width()->divideBy(kColumns)->minus(kGap);
        b.view(v)->height()->value(kRowHeight - kGap);
        b.view(v)->preferredMaxLayoutWidth()->equals()->container()->width();
    }
    int64_t pass = 0;
    for (auto _ : state) {
        grid.toggleWidth(++pass);
        layout.performLayoutInContainerView(grid.container);
        benchmark::DoNotOptimize(grid.views.back()->frame());
    }
}
BENCHMARK(BM_LayoutPass);

// The same frames, rounded up to half points the same way, set only when they change.
void BM_LayoutPass_Baseline(benchmark::State& state)
{
    Grid grid;
    auto half = [](float x) { return std::ceil(x * 2.0f) / 2.0f; };
    int64_t pass = 0;
    for (auto _ : state) {
        grid.toggleWidth(++pass);
        float width = float(grid.container->bounds().size.width) / kColumns - kGap;
        float right = 0;
        for (int i = 0; i < kViews; ++i) {
            int column = i % kColumns, row = i / kColumns;
            float left = column == 0 ? 0 : right + kGap;
            right = left + width;
            gfx::Rect frame(half(left), half(float(row) * kRowHeight), half(width), half(kRowHeight - kGap));
            auto& v = grid.views[size_t(i)];
            if (v->frame() != frame) v->setFrame(frame);
        }
        benchmark::DoNotOptimize(grid.views.back()->frame());
    }
}
BENCHMARK(BM_LayoutPass_Baseline);

}  // namespace

BENCHMARK_MAIN();
