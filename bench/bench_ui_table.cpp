// Reloading a table of 10,000 rows and scrolling it a frame at a time (the visible cells laid
// out per frame, cells handed back and taken from the pool), against plain views laid out over
// the same rows with no reuse bookkeeping.
//
// BM_TableScrollFrame: the same table with a title per row, in a window, scrolled one frame per
// step: the frame lays the rows out and repaints its damage into the picture kept from the last
// frame. The baseline draws the same visible rows (background, title, separator) straight with
// Cairo and Pango.

#include "Platform/Foundation/RunLoop.h"
#include "Platform/UI/DamageRegion.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/Renderer.h"
#include "Platform/UI/TableCell.h"
#include "Platform/UI/TableView.h"
#include "bench/BenchCairo.h"
#include "bench/BenchHome.h"

#include <benchmark/benchmark.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <memory>
#include <string>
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

// A table over the viewport in `root`, its rows (default cells under "row") and their heights from `rows`.
template <class Rows>
std::shared_ptr<ui::TableView> addTable(ui::View& root, const std::shared_ptr<Rows>& rows)
{
    auto table = std::make_shared<ui::TableView>(kViewport);
    table->registerCell("row", [](const std::string& id) { return std::make_shared<ui::TableCell>(ui::TableCell::Style::Default, id); });
    table->setDataSource(rows);
    table->setDelegate(rows);
    root.addSubview(table);
    return table;
}

void BM_TableReloadAndScroll(benchmark::State& state)
{
    fnd::RunLoop::setMainThread();
    auto root = std::make_shared<ui::View>(kViewport);
    auto rows = std::make_shared<Rows>();
    auto table = addTable(*root, rows);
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

std::string rowTitle(int64_t row) { return "Episode " + std::to_string(row + 1); }

struct TitledRows : Rows {
    std::shared_ptr<ui::TableCell> cellForRow(ui::TableView& t, const ui::IndexPath& ip) override
    {
        auto cell = t.dequeueReusableCell("row", ip);
        cell->textLabel()->setText(rowTitle(ip.row));
        return cell;
    }
};

double scrollRange()
{
    double total = 0;
    for (int64_t r = 0; r < kRows; ++r) total += heightOf(r);
    return total - kViewport.size.height;
}

void BM_TableScrollFrame(benchmark::State& state)
{
    bench_support::Home home;
    fnd::RunLoop::setMainThread();
    auto root = std::make_shared<ui::View>(kViewport);
    root->setBackgroundColor(gfx::Color::whiteColor());
    auto rows = std::make_shared<TitledRows>();
    auto table = addTable(*root, rows);
    table->reloadData();
    fnd::RunLoop::main().runPending();
    auto frame = ui::Renderer::render(*root, 1);
    root->layer()->takeDamage();
    const double range = scrollRange();
    double y = 0;
    for (auto _ : state) {
        y += kStepPerFrame;
        if (y > range) y = 0;
        table->setContentOffset({0, y});
        fnd::RunLoop::main().runPending();  // the frame: layout of the rows, commit
        ui::DamageRegion damage = root->layer()->takeDamage();
        ui::Renderer::renderDamage(*frame, *root->layer(), damage);
        bench_support::keepFrame(frame->surface());
    }
}
BENCHMARK(BM_TableScrollFrame)->Unit(benchmark::kMicrosecond);

void BM_TableScrollFrame_Baseline(benchmark::State& state)
{
    const int w = int(kViewport.size.width), h = int(kViewport.size.height);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(surface);
    PangoContext* pc = pango_cairo_create_context(cr);
    std::vector<double> ends(kRows);
    double total = 0;
    for (int64_t r = 0; r < kRows; ++r) ends[size_t(r)] = total += heightOf(r);
    const double range = total - h;
    double y = 0;
    for (auto _ : state) {
        y += kStepPerFrame;
        if (y > range) y = 0;
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        auto first = std::upper_bound(ends.begin(), ends.end(), y) - ends.begin();
        for (int64_t r = first; r < kRows; ++r) {
            double top = (r == 0 ? 0 : ends[size_t(r - 1)]) - y;
            if (top >= h) break;
            double rh = heightOf(r);
            PangoLayout* layout = pango_layout_new(pc);
            PangoFontDescription* d = pango_font_description_from_string("DejaVu Sans 17px");
            pango_layout_set_font_description(layout, d);
            pango_font_description_free(d);
            const std::string t = rowTitle(r);
            pango_layout_set_text(layout, t.data(), int(t.size()));
            pango_layout_set_width(layout, int((w - 30) * PANGO_SCALE));
            pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
            int lw = 0, lh = 0;
            pango_layout_get_pixel_size(layout, &lw, &lh);
            cairo_set_source_rgb(cr, 0, 0, 0);
            cairo_move_to(cr, 15, top + (rh - lh) / 2);
            pango_cairo_show_layout(cr, layout);
            g_object_unref(layout);
            cairo_set_source_rgb(cr, 0.78, 0.78, 0.8);
            cairo_rectangle(cr, 15, top + rh - 0.5, w - 15, 0.5);
            cairo_fill(cr);
        }
        bench_support::keepFrame(surface);
    }
    g_object_unref(pc);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}
BENCHMARK(BM_TableScrollFrame_Baseline)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
