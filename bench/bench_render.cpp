// Rendering a 1024x768 screen that shows a list of 20 cells (a white card with rounded corners,
// a thumbnail picture clipped to rounded corners, a title and a detail line), after every cell's text changed
// (as when a list scrolls and its cells are reused). The baseline draws the same primitives
// straight with Cairo and Pango.
//
// BM_LabelChange: one title of that full screen changes and the frame repaints its damage into
// the picture kept from the last frame; the baseline draws only that label's rectangle with
// Cairo and Pango (the card under it and the text).

#include "Platform/Foundation/RunLoop.h"
#include "Platform/Graphics/BitmapContext.h"
#include "Platform/Graphics/Context.h"
#include "Platform/Graphics/Image.h"
#include "Platform/Graphics/Font.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/DamageRegion.h"
#include "Platform/UI/Renderer.h"
#include "Platform/UI/View.h"
#include "bench/BenchCairo.h"
#include "bench/BenchHome.h"
#include "Tests/Support/CairoDrawing.h"

#include <benchmark/benchmark.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <memory>
#include <string>
#include <vector>

namespace {

constexpr double kWidth = 1024, kHeight = 768;
constexpr int kCells = 20;
// 768 / 20 gives rows of 38.4 points, so cards are 34.4 high and thumbnails 28.4. Most edges
// therefore fall between pixel rows, in the baseline as well.
constexpr double kRow = kHeight / kCells;

// The season is round % 7, so two rounds in a row never give the same title: title(7, 8) is
// "Episode 8 of season 1", and round 9 says season 2.
std::string title(int i, int round) { return "Episode " + std::to_string(i + 1) + " of season " + std::to_string(round % 7); }
std::string detail(int i) { return "42 min \u2022 1080p \u2022 watched " + std::to_string(i * 5) + "%"; }

// A 96x64 thumbnail picture: a diagonal gradient.
std::shared_ptr<const gfx::Image> thumbnail()
{
    // Built on the first call and then held until the process exits. The baseline relies on this
    // when it keeps a bare surface pointer.
    static std::shared_ptr<const gfx::Image> image = [] {
        gfx::BitmapContext bc({96, 64}, true, 1);
        testing_support::paintGradient(bc.cairo(), 96, 64, {0.9, 0.3, 0.1}, {0.1, 0.3, 0.9});
        return bc.makeImage();
    }();
    return image;
}

struct Screen {
    std::shared_ptr<ui::View> root;
    // Index i is cell i in both vectors, so a benchmark can change a text without walking the view
    // tree.
    std::vector<std::shared_ptr<ui::Label>> titles, details;
};

Screen makeScreen()
{
    Screen s;
    s.root = std::make_shared<ui::View>(gfx::Rect(0, 0, kWidth, kHeight));
    s.root->setBackgroundColor(gfx::Color(0.94, 0.94, 0.96));
    for (int i = 0; i < kCells; ++i) {
        // Cell 7 starts at 7 * 38.4 + 2 = 270.8. The frames of the thumbnail and labels below
        // count from the card's corner, so their x of 6 and 64 become 14 and 72 on the screen, the
        // numbers used by the baseline.
        auto cell = std::make_shared<ui::View>(gfx::Rect(8, i * kRow + 2, kWidth - 16, kRow - 4));
        cell->setBackgroundColor(gfx::Color::whiteColor());
        cell->layer()->setCornerRadius(6);
        auto thumb = std::make_shared<ui::View>(gfx::Rect(6, 3, 48, kRow - 10));
        thumb->layer()->setContents(thumbnail());
        thumb->layer()->setCornerRadius(4);
        thumb->setClipsToBounds(true);
        auto t = std::make_shared<ui::Label>(gfx::Rect(64, 2, 600, 18));
        t->setFont(gfx::Font::boldSystemFont(14));
        auto d = std::make_shared<ui::Label>(gfx::Rect(64, 19, 600, 14));
        d->setFont(gfx::Font::systemFont(11));
        d->setTextColor(gfx::Color(0.4, 0.4, 0.4));
        cell->addSubview(thumb);
        cell->addSubview(t);
        cell->addSubview(d);
        s.root->addSubview(cell);
        s.titles.push_back(t);
        s.details.push_back(d);
    }
    return s;
}

void BM_RenderTable(benchmark::State& state)
{
    bench_support::Home home;
    Screen s = makeScreen();
    auto frame = gfx::Context::makeImage({kWidth, kHeight}, 1, true);
    int round = 0;
    for (auto _ : state) {
        ++round;
        for (int i = 0; i < kCells; ++i) {
            s.titles[size_t(i)]->setText(title(i, round));
            // round % 3 moves the details by one cell from round to round, so these texts change
            // too: cell 0 shows 5%, 10%, then 0%.
            s.details[size_t(i)]->setText(detail(i + round % 3));
        }
        ui::Renderer::renderLayerTree(*frame, *s.root->layer());
        bench_support::keepFrame(frame->surface());
    }
}
BENCHMARK(BM_RenderTable)->Unit(benchmark::kMillisecond);

void BM_RenderTable_Baseline(benchmark::State& state)
{
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(kWidth), int(kHeight));
    cairo_t* cr = cairo_create(surface);
    PangoContext* pc = pango_cairo_create_context(cr);
    // Borrowed from the static image, so it is not destroyed with the other objects at the end.
    cairo_surface_t* picture = thumbnail()->cairoSurface();
    int round = 0;
    for (auto _ : state) {
        ++round;
        cairo_set_source_rgb(cr, 0.94, 0.94, 0.96);
        cairo_paint(cr);
        for (int i = 0; i < kCells; ++i) {
            double y = i * kRow + 2;
            cairo_set_source_rgb(cr, 1, 1, 1);
            bench_support::roundedRect(cr, 8, y, kWidth - 16, kRow - 4, 6);
            cairo_fill(cr);
            // The save and restore keep the rounded clip and the scaling away from the texts and
            // the next card.
            cairo_save(cr);
            bench_support::roundedRect(cr, 14, y + 3, 48, kRow - 10, 4);
            cairo_clip(cr);
            cairo_translate(cr, 14, y + 3);
            // Squeezes 96x64 into 48x28.4, by 0.5 across and 0.44375 down. The translation has to
            // come first, or its offset would be scaled as well.
            cairo_scale(cr, 48.0 / 96, (kRow - 10) / 64);
            cairo_set_source_surface(cr, picture, 0, 0);
            // Filter and extend belong to the source pattern, so they are set after the surface
            // becomes the source. Padding stops the scaled edges from blending with transparent
            // pixels outside the picture.
            cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
            cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
            cairo_paint(cr);
            cairo_restore(cr);
            bench_support::ellipsizedText(cr, pc, title(i, round), "DejaVu Sans Bold 14px", 72, y + 2, 600, 0);
            bench_support::ellipsizedText(cr, pc, detail(i + round % 3), "DejaVu Sans 11px", 72, y + 19, 600, 0.4);
        }
        bench_support::keepFrame(surface);
    }
    g_object_unref(pc);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}
BENCHMARK(BM_RenderTable_Baseline)->Unit(benchmark::kMillisecond);

constexpr int kChangedCell = 7;

void BM_LabelChange(benchmark::State& state)
{
    bench_support::Home home;
    fnd::RunLoop::setMainThread();
    Screen s = makeScreen();
    for (int i = 0; i < kCells; ++i) {
        s.titles[size_t(i)]->setText(title(i, 0));
        s.details[size_t(i)]->setText(detail(i));
    }
    // The first texts are laid out before the full render, so the kept frame starts out complete.
    fnd::RunLoop::main().runPending();
    auto frame = ui::Renderer::render(*s.root, 1);
    // Throws away the damage gathered during setup, which would otherwise be repainted and counted
    // in the first timed round.
    s.root->layer()->takeDamage();
    int round = 0;
    double painted = 0;
    for (auto _ : state) {
        ++round;
        s.titles[size_t(kChangedCell)]->setText(title(kChangedCell, round));
        fnd::RunLoop::main().runPending();  // the frame: layout, commit
        // Taken after the run loop pass, so that damage from layout is included, and handed on at
        // once because the next round must start with none.
        ui::DamageRegion damage = s.root->layer()->takeDamage();
        painted += ui::Renderer::renderDamage(*frame, *s.root->layer(), damage).paintedPixels;
        bench_support::keepFrame(frame->surface());
    }
    // The sum is divided by the number of iterations, so the report shows the mean pixels painted
    // per label change.
    state.counters["pixels"] = benchmark::Counter(painted, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_LabelChange)->Unit(benchmark::kMicrosecond);

void BM_LabelChange_Baseline(benchmark::State& state)
{
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(kWidth), int(kHeight));
    cairo_t* cr = cairo_create(surface);
    PangoContext* pc = pango_cairo_create_context(cr);
    const double y = kChangedCell * kRow + 2;
    // With cell 7 this is x 72 and top 272.8, down to 290.8: 18 points high, yet touching 19 pixel
    // rows.
    const double x = 8 + 64, top = y + 2, w = 600, h = 18;  // the title label's rectangle
    int round = 0;
    for (auto _ : state) {
        ++round;
        cairo_save(cr);
        cairo_rectangle(cr, x, top, w, h);
        cairo_clip(cr);
        // The white paint wipes the title of the round before; without it the texts would pile up
        // in the kept surface.
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        bench_support::ellipsizedText(cr, pc, title(kChangedCell, round), "DejaVu Sans Bold 14px", x, top, w, 0);
        cairo_restore(cr);
        bench_support::keepFrame(surface);
    }
    g_object_unref(pc);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}
BENCHMARK(BM_LabelChange_Baseline)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
