// Drawing a 768x1024 screen of standard controls at scale 2: 16 rows, each with a switch, a
// slider, a stepper and a progress bar, after every control's value changed (a settings screen
// refreshed). The baseline draws the same shapes straight with Cairo: the rounded tracks and
// knobs, the track lines and thumb, the stepper's outline and glyphs and the bars.

#include "Platform/Graphics/Context.h"
#include "Platform/UI/ProgressBar.h"
#include "Platform/UI/Renderer.h"
#include "Platform/UI/Slider.h"
#include "Platform/UI/Stepper.h"
#include "Platform/UI/Switch.h"
#include "Platform/UI/View.h"
#include "bench/BenchCairo.h"
#include "bench/BenchHome.h"

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

// Both benchmarks build their drawing target once, outside the timed loop, and in each iteration
// give every row new values and draw the whole screen again. The first sets the values on live
// views and has the renderer draw their layer tree, while the second works out the same values
// from the row and round numbers and issues the Cairo calls itself. Only these constants and the
// literal coordinates tie the two together, so a control that is moved in one must be moved in the
// other. A row is 1024 / 16 = 64 units high.
constexpr double kWidth = 768, kHeight = 1024, kScale = 2;
constexpr int kRows = 16;
constexpr double kRow = kHeight / kRows;

struct Row {
    std::shared_ptr<ui::Switch> sw;
    std::shared_ptr<ui::Slider> slider;
    std::shared_ptr<ui::Stepper> stepper;
    std::shared_ptr<ui::ProgressBar> bar;
};

void BM_ControlsScreen(benchmark::State& state)
{
    bench_support::Home home;
    auto root = std::make_shared<ui::View>(gfx::Rect{0, 0, kWidth, kHeight});
    root->setBackgroundColor(gfx::Color::whiteColor());
    std::vector<Row> rows;
    for (int i = 0; i < kRows; ++i) {
        double y = i * kRow;
        // The switch and the stepper are given an origin but a zero size, while the baseline draws
        // them 51 x 31 and 94 x 29 from the same origins. Row 3 starts at y = 192, so its switch
        // sits at y = 208.
        Row r{std::make_shared<ui::Switch>(gfx::Rect{16, y + 16, 0, 0}),
              std::make_shared<ui::Slider>(gfx::Rect{90, y + 16, 300, 31}),
              std::make_shared<ui::Stepper>(gfx::Rect{410, y + 17, 0, 0}),
              std::make_shared<ui::ProgressBar>()};
        r.bar->setFrame({520, y + 30, 230, 2});
        // The casts give the braced list one element type, without which auto could not be deduced
        // for it.
        for (auto v : {std::static_pointer_cast<ui::View>(r.sw), std::static_pointer_cast<ui::View>(r.slider),
                       std::static_pointer_cast<ui::View>(r.stepper), std::static_pointer_cast<ui::View>(r.bar)})
            root->addSubview(v);
        rows.push_back(r);
    }
    auto frame = gfx::Context::makeImage({kWidth, kHeight}, kScale, true);
    int round = 0;
    for (auto _ : state) {
        ++round;
        for (int i = 0; i < kRows; ++i) {
            auto& r = rows[size_t(i)];
            // Row 3 in round 1 gets 4 % 10 / 10 = 0.4: switch on, slider 0.4, stepper 40, bar 0.6.
            // One round later the switch has flipped and the fraction has moved by 0.1, or wrapped
            // from 0.9 to 0, so no control keeps its value between rounds.
            double f = double((i + round) % 10) / 10;
            r.sw->setOn((i + round) % 2 == 0);
            r.slider->setValue(f);
            r.stepper->setValue(f * 100);
            r.bar->setProgress(1 - f);
        }
        ui::Renderer::renderLayerTree(*frame, *root->layer());
        bench_support::keepFrame(frame->surface());
    }
}
BENCHMARK(BM_ControlsScreen)->Unit(benchmark::kMillisecond);

// Colour and line cap come from the caller's state. The stroke also clears the path, so the next
// shape starts without a current point.
void line(cairo_t* cr, double x0, double y0, double x1, double y1, double w)
{
    cairo_move_to(cr, x0, y0);
    cairo_line_to(cr, x1, y1);
    cairo_set_line_width(cr, w);
    cairo_stroke(cr);
}

void BM_ControlsScreen_Baseline(benchmark::State& state)
{
    // The surface has 1536 x 2048 pixels, and the scale set on the context lets all the drawing
    // below use the same units as the views.
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(kWidth * kScale), int(kHeight * kScale));
    cairo_t* cr = cairo_create(s);
    cairo_scale(cr, kScale, kScale);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    int round = 0;
    for (auto _ : state) {
        ++round;
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        for (int i = 0; i < kRows; ++i) {
            const double y = i * kRow, f = double((i + round) % 10) / 10;
            const bool on = (i + round) % 2 == 0;
            // Switch: rim, white inside or green fill, knob.
            bench_support::roundedRect(cr, 16, y + 16, 51, 31, 15.5);
            cairo_set_source_rgb(cr, on ? 0.30 : 0.90, on ? 0.85 : 0.90, on ? 0.39 : 0.91);
            cairo_fill(cr);
            // The off state is a grey shape with a white one inset by 1.5 on each side, which
            // leaves the rim showing.
            if (!on) {
                bench_support::roundedRect(cr, 17.5, y + 17.5, 48, 28, 14);
                cairo_set_source_rgb(cr, 1, 1, 1);
                cairo_fill(cr);
            }
            // The knob is 27 wide and keeps 2 units from the track's end: it spans 38 to 65 when
            // on, in a track ending at 67, and starts at 18 when off, in a track starting at 16.
            const double kx = on ? 38 : 18;
            // The faint disc is half a unit larger and must come first, so that only its edge
            // shows round the white knob.
            cairo_arc(cr, kx + 13.5, y + 31.5, 14, 0, 2 * M_PI);
            cairo_set_source_rgba(cr, 0, 0, 0, 0.12);
            cairo_fill(cr);
            cairo_arc(cr, kx + 13.5, y + 31.5, 13.5, 0, 2 * M_PI);
            cairo_set_source_rgb(cr, 1, 1, 1);
            cairo_fill(cr);
            // Slider: two track parts and the thumb.
            const double tx = 90 + 15.5 + 269 * f, ty = y + 31.5;
            // The thumb's centre travels 300 - 31 = 269 units, starting 15.5 in from the left end.
            // At 0.4 it is at 213.1, so the blue part is 123.1 wide and the grey part 176.9.
            bench_support::roundedRect(cr, 90, ty - 1, tx - 90, 2, 1);
            cairo_set_source_rgb(cr, 0, 0.478, 1);
            cairo_fill(cr);
            bench_support::roundedRect(cr, tx, ty - 1, 390 - tx, 2, 1);
            cairo_set_source_rgb(cr, 0.72, 0.72, 0.74);
            cairo_fill(cr);
            cairo_arc(cr, tx, ty, 14.5, 0, 2 * M_PI);
            cairo_set_source_rgba(cr, 0, 0, 0, 0.12);
            cairo_fill(cr);
            cairo_arc(cr, tx, ty, 14, 0, 2 * M_PI);
            cairo_set_source_rgb(cr, 1, 1, 1);
            cairo_fill(cr);
            // Stepper: outline, divider, minus and plus.
            cairo_set_source_rgb(cr, 0, 0.478, 1);
            bench_support::roundedRect(cr, 410.5, y + 17.5, 93, 28, 4);
            cairo_set_line_width(cr, 1);
            cairo_stroke(cr);
            line(cr, 457.5, y + 17, 457.5, y + 46, 1);
            // Round caps add 0.75 at both ends, so this 13 unit line shows as 14.5. It is centred
            // at 433.75, midway between the left edge and the divider.
            line(cr, 427.25, y + 31.5, 440.25, y + 31.5, 1.5);
            line(cr, 474.25, y + 31.5, 487.25, y + 31.5, 1.5);
            line(cr, 480.75, y + 25, 480.75, y + 38, 1.5);
            // Progress bar: track and fill.
            cairo_set_source_rgba(cr, 0.72, 0.72, 0.74, 0.5);
            cairo_rectangle(cr, 520, y + 30, 230, 2);
            cairo_fill(cr);
            cairo_set_source_rgb(cr, 0, 0.478, 1);
            // The fill runs against the slider, as in the view version: 230 wide at fraction 0 and
            // 23 at 0.9.
            cairo_rectangle(cr, 520, y + 30, 230 * (1 - f), 2);
            cairo_fill(cr);
        }
        bench_support::keepFrame(s);
    }
    cairo_destroy(cr);
    cairo_surface_destroy(s);
}
BENCHMARK(BM_ControlsScreen_Baseline)->Unit(benchmark::kMillisecond);

}  // namespace

// This defines main, so the file builds into a program of its own.
BENCHMARK_MAIN();
