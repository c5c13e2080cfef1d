// The system table against the bare platform table: 10,000 rows of the system's cells scrolled a
// whole screen per frame (every frame brings new rows: cells handed back, taken from the pool,
// laid out with their separator repair). BM_OVTableScroll runs the system table with its
// pull-to-refresh header attached (a tracking pass per layout); the baseline runs the bare
// platform table over the same cells.

#include "Platform/Foundation/RunLoop.h"
#include "Platform/UI/TableView.h"
#include "Source/ui-framework/OVTableView.h"
#include "Source/ui-framework/OVTableViewCell.h"
#include "Source/ui-framework/OVTableViewRefresh.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

constexpr int64_t kRows = 10000;
const gfx::Rect kViewport{{0, 0}, {320, 480}};

double heightOf(int64_t row) { return row % 3 == 0 ? 60 : 44; }

struct Rows : ui::TableViewDataSource, OVTableViewDelegate {
    int64_t numberOfRows(ui::TableView&, int64_t) override { return kRows; }
    std::shared_ptr<ui::TableCell> cellForRow(ui::TableView& t, const ui::IndexPath& ip) override
    {
        return t.dequeueReusableCell("row", ip);
    }
    std::optional<double> heightForRow(ui::TableView&, const ui::IndexPath& ip) override { return heightOf(ip.row); }
};

double scrollRange()
{
    double total = 0;
    for (int64_t r = 0; r < kRows; ++r) total += heightOf(r);
    return total - kViewport.size.height;
}

template <class Table>
void scrollScreens(benchmark::State& state, const std::shared_ptr<Table>& table, const std::shared_ptr<ui::View>& root)
{
    auto rows = std::make_shared<Rows>();
    table->registerCell("row", [](const std::string& id) {
        return std::make_shared<OVTableViewCell>(ui::TableCell::Style::Default, id);
    });
    table->setSeparatorInset({0, 15, 0, 0});
    table->setDataSource(rows);
    table->setDelegate(rows);
    root->addSubview(table);
    table->reloadData();
    root->layoutIfNeeded();
    const double range = scrollRange();
    double y = 0;
    for (auto _ : state) {
        y += kViewport.size.height;
        if (y > range) y = 0;
        table->setContentOffset({0, y});
        root->layoutIfNeeded();
        benchmark::DoNotOptimize(table->visibleCells().size());
    }
}

void BM_OVTableScroll(benchmark::State& state)
{
    fnd::RunLoop::setMainThread();
    auto root = std::make_shared<ui::View>(kViewport);
    auto table = std::make_shared<OVTableView>(kViewport);
    root->addSubview(table);
    table->setRefreshView(std::make_shared<OVTableViewRefresh>(gfx::Rect{0, 0, 100, 60}, false));
    scrollScreens(state, table, root);
}
BENCHMARK(BM_OVTableScroll)->Unit(benchmark::kMicrosecond);

void BM_OVTableScroll_Baseline(benchmark::State& state)
{
    fnd::RunLoop::setMainThread();
    auto root = std::make_shared<ui::View>(kViewport);
    auto table = std::make_shared<ui::TableView>(kViewport);
    scrollScreens(state, table, root);
}
BENCHMARK(BM_OVTableScroll_Baseline)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
