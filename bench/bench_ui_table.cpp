// Reloading a table of 10,000 rows and scrolling it a frame at a time (the visible cells laid
// out per frame, cells handed back and taken from the pool), against plain views laid out over
// the same rows with no reuse bookkeeping.

#include "Platform/Foundation/RunLoop.h"
#include "Platform/UI/TableView.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

constexpr int64_t kRows = 10000;
constexpr int kFrames = 120;
constexpr double kStepPerFrame = 37;  // points scrolled per frame
const gfx::Rect kViewport{{0, 0}, {320, 480}};

double heightOf(int64_t row) { return row % 3 == 0 ? 60 : 44; }

struct Rows : ui::TableViewDataSource, ui::TableViewDelegate {
    int64_t numberOfRows(ui::TableView&, int64_t) override { return kRows; }
    std::shared_ptr<ui::TableCell> cellForRow(ui::TableView& t, const ui::IndexPath& ip) override
    {
        return t.dequeueReusableCell("row", ip);
    }
    std::optional<double> heightForRow(ui::TableView&, const ui::IndexPath& ip) override { return heightOf(ip.row); }
};

void BM_TableReloadAndScroll(benchmark::State& state)
{
    fnd::RunLoop::setMainThread();
    auto root = std::make_shared<ui::View>(kViewport);
    auto table = std::make_shared<ui::TableView>(kViewport);
    auto rows = std::make_shared<Rows>();
    table->registerCell("row", [](const std::string& id) { return std::make_shared<ui::TableCell>(ui::TableCell::Style::Default, id); });
    table->setDataSource(rows);
    table->setDelegate(rows);
    root->addSubview(table);
    for (auto _ : state) {
        table->setContentOffset({0, 0});
        table->reloadData();
        root->layoutIfNeeded();
        for (int f = 1; f <= kFrames; ++f) {
            table->setContentOffset({0, f * kStepPerFrame});
            root->layoutIfNeeded();
        }
        benchmark::DoNotOptimize(table->visibleCells().size());
    }
}
BENCHMARK(BM_TableReloadAndScroll);

// The same rows: heights read into prefix sums on reload, and per frame the visible rows found
// and one plain view (with the same two subviews a cell has) placed per row, reusing views by
// position in a plain array.
void BM_TableReloadAndScroll_Baseline(benchmark::State& state)
{
    fnd::RunLoop::setMainThread();
    auto root = std::make_shared<ui::View>(kViewport);
    auto content = std::make_shared<ui::View>(kViewport);
    content->setClipsToBounds(true);
    root->addSubview(content);
    std::vector<std::shared_ptr<ui::View>> views;
    std::vector<double> ends(kRows);
    auto layout = [&](double offset) {
        gfx::Rect b = content->bounds();
        b.origin.y = offset;
        content->setBounds(b);
        auto first = std::upper_bound(ends.begin(), ends.end(), offset) - ends.begin();
        size_t used = 0;
        for (int64_t r = first; r < kRows; ++r) {
            double top = r == 0 ? 0 : ends[size_t(r - 1)];
            if (top >= offset + b.size.height) break;
            if (used == views.size()) {
                auto v = std::make_shared<ui::View>();
                v->addSubview(std::make_shared<ui::View>());
                v->addSubview(std::make_shared<ui::View>());
                content->addSubview(v);
                views.push_back(v);
            }
            gfx::Rect f{{0, top}, {b.size.width, ends[size_t(r)] - top}};
            auto& v = views[used++];
            v->setFrame(f);
            v->subviews()[0]->setFrame({{0, 0}, f.size});
            v->subviews()[1]->setFrame({{15, f.size.height - 0.5}, {f.size.width - 15, 0.5}});
        }
        for (size_t i = used; i < views.size(); ++i) views[i]->setHidden(true);
        for (size_t i = 0; i < used; ++i) views[i]->setHidden(false);
        root->layoutIfNeeded();
    };
    for (auto _ : state) {
        double y = 0;
        for (int64_t r = 0; r < kRows; ++r) ends[size_t(r)] = y += heightOf(r);
        layout(0);
        for (int f = 1; f <= kFrames; ++f) layout(f * kStepPerFrame);
        benchmark::DoNotOptimize(views.size());
    }
}
BENCHMARK(BM_TableReloadAndScroll_Baseline);

}  // namespace

BENCHMARK_MAIN();
