// The drawing kit. First, the uncached rendering at scale 2 of a set of pictures that together use
// every kind of drawing the kit does (bars, polygons, polylines with caps and joins, circles and
// discs, arcs, transparency layers with group alpha under a curved clip, a radial gradient, and
// kept images made template) against the same paths drawn straight with Cairo into image surfaces
// of the same size. Second, asking for a kept image against a plain hash-map lookup.

#include "Source/widgets/OVStyleKit.h"

#include "Platform/Graphics/Context.h"
#include "Platform/Graphics/Image.h"
#include "Platform/UI/DeviceProfile.h"
#include "bench/BenchHome.h"

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <array>
#include <cmath>
#include <initializer_list>
#include <memory>
#include <unordered_map>

// Reaches the kit's cache so that every round renders its kept pictures anew.
class OVStyleKitTestApi {
public:
    static void clearKeptImages() { OVStyleKit::clearKeptImages(); }
};

namespace {

void useScale2()
{
    static bench_support::Home home;
    auto p = ui::DeviceProfile::current();
    p.screenScale = 2;
    ui::DeviceProfile::setCurrent(p);
}

void BM_StyleKitFirstDraw(benchmark::State& state)
{
    useScale2();
    for (auto _ : state) {
        OVStyleKitTestApi::clearKeptImages();
        benchmark::DoNotOptimize(OVStyleKit::imageOfPauseButtonWithHighlighted(false));
        benchmark::DoNotOptimize(OVStyleKit::imageOfPlayButtonWithHighlighted(false));
        benchmark::DoNotOptimize(OVStyleKit::imageOfFastForward3WithHighlighted(false));
        benchmark::DoNotOptimize(OVStyleKit::imageOfDoneWithHighlighted(false));
        benchmark::DoNotOptimize(OVStyleKit::imageOfScrubberKnobWithHighlighted(false));
        benchmark::DoNotOptimize(OVStyleKit::imageOfRouteSelectionWithHighlighted(false));
        benchmark::DoNotOptimize(OVStyleKit::imageOfInitialPlayButtonWithHighlighted(false));
        benchmark::DoNotOptimize(OVStyleKit::imageOfSettingsWithHighlighted(false));
        benchmark::DoNotOptimize(OVStyleKit::imageOfDownloadWithHighlighted(false));
        benchmark::DoNotOptimize(OVStyleKit::imageOfGoogleCastWithHighlighted(false, 4));
        benchmark::DoNotOptimize(OVStyleKit::imageOfIconHistory());
        benchmark::DoNotOptimize(OVStyleKit::imageOfIconMenu());
        auto background = gfx::Context::makeImage({150, 150}, 2);
        {
            gfx::ContextScope scope(background.get());
            OVStyleKit::drawGradientBackground();
        }
        benchmark::DoNotOptimize(background->surface());
    }
}
BENCHMARK(BM_StyleKitFirstDraw)->Unit(benchmark::kMicrosecond);

// --- the same pictures straight with Cairo ------------------------------------------------------------------

struct Canvas {
    cairo_surface_t* surface;
    cairo_t* cr;
    Canvas(double w, double h)
    {
        surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(w * 2), int(h * 2));
        cr = cairo_create(surface);
        cairo_scale(cr, 2, 2);
        cairo_set_source_rgb(cr, 1, 1, 1);
    }
    ~Canvas()
    {
        cairo_destroy(cr);
        cairo_surface_flush(surface);
        benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
        cairo_surface_destroy(surface);
    }
};

void lines(cairo_t* cr, std::initializer_list<std::pair<double, double>> points, bool closed = false)
{
    bool first = true;
    for (auto [x, y] : points) {
        if (first)
            cairo_move_to(cr, x, y);
        else
            cairo_line_to(cr, x, y);
        first = false;
    }
    if (closed) cairo_close_path(cr);
}

void ellipse(cairo_t* cr, double x, double y, double w, double h)
{
    cairo_save(cr);
    cairo_translate(cr, x + w / 2, y + h / 2);
    cairo_scale(cr, w / 2, h / 2);
    cairo_new_sub_path(cr);
    cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
    cairo_restore(cr);
}

void strokeWidth(cairo_t* cr, double width)
{
    cairo_set_line_width(cr, width);
    cairo_stroke(cr);
}

void BM_StyleKitFirstDraw_Baseline(benchmark::State& state)
{
    for (auto _ : state) {
        {  // pause
            Canvas c(44, 44);
            cairo_rectangle(c.cr, 16, 12, 3, 20);
            cairo_rectangle(c.cr, 25, 12, 3, 20);
            cairo_fill(c.cr);
        }
        {  // play
            Canvas c(44, 44);
            lines(c.cr, {{14, 10}, {14, 34}, {31, 22.63}}, true);
            cairo_fill(c.cr);
        }
        {  // fast forward, three chevrons
            Canvas c(44, 44);
            for (auto [tip, left] : {std::pair{39.0, 20.5}, {31.0, 12.5}, {23.0, 4.5}}) {
                lines(c.cr, {{left, 6.5}, {tip, 22}, {left, 37.5}});
                strokeWidth(c.cr, 1);
            }
        }
        {  // done
            Canvas c(44, 44);
            lines(c.cr, {{9, 9}, {34, 34}});
            strokeWidth(c.cr, 2);
            lines(c.cr, {{9, 34}, {34, 9}});
            strokeWidth(c.cr, 2);
        }
        {  // knob
            Canvas c(22, 22);
            ellipse(c.cr, 1.5, 1.5, 19, 19);
            cairo_fill(c.cr);
            ellipse(c.cr, 1.5, 1.5, 19, 19);
            cairo_set_source_rgb(c.cr, 0, 0, 0);
            strokeWidth(c.cr, 0.7);
        }
        {  // route selection
            Canvas c(44, 44);
            lines(c.cr, {{13.65, 26.5}, {9.5, 26.5}, {9.5, 10.5}, {34.5, 10.5}, {34.5, 26.5}, {31.28, 26.5}});
            strokeWidth(c.cr, 1);
            lines(c.cr, {{10.5, 34.5}, {22.46, 23.5}, {33.5, 34.5}}, true);
            strokeWidth(c.cr, 1);
        }
        {  // initial play
            Canvas c(70, 70);
            lines(c.cr, {{18, 11}, {18, 58}, {57.5, 35.74}}, true);
            cairo_set_source_rgba(c.cr, 0, 0, 0, 0.321);
            cairo_fill(c.cr);
            lines(c.cr, {{18, 11}, {18, 58}, {57.5, 35.74}}, true);
            cairo_set_source_rgb(c.cr, 1, 1, 1);
            cairo_set_line_cap(c.cr, CAIRO_LINE_CAP_SQUARE);
            strokeWidth(c.cr, 2);
        }
        {  // settings
            Canvas c(44, 44);
            for (auto [x, y] : {std::pair{11.58, 8.67}, {17.75, 19.75}, {24.67, 30.58}}) {
                ellipse(c.cr, x, y, 5.83, 5.83);
                strokeWidth(c.cr, 1);
            }
            for (auto r : {std::array<double, 4>{7, 11, 4, 1}, {18, 11, 19, 1}, {7, 22, 10.76, 1}, {24, 22, 13, 1},
                           {7, 33, 17.76, 1}, {31, 33, 6, 1}}) {
                cairo_rectangle(c.cr, r[0], r[1], r[2], r[3]);
                cairo_fill(c.cr);
            }
        }
        {  // download
            Canvas c(44, 44);
            for (auto r : {std::array<double, 4>{7, 35, 30, 1}, {7, 27, 1, 9}, {36, 27, 1, 9}, {22, 9, 1, 21}}) {
                cairo_rectangle(c.cr, r[0], r[1], r[2], r[3]);
                cairo_fill(c.cr);
            }
            lines(c.cr, {{14.5, 22.5}, {22.5, 30.5}, {30.5, 22.5}});
            strokeWidth(c.cr, 1);
        }
        {  // cast, connected
            Canvas c(44, 44);
            cairo_t* cr = c.cr;
            cairo_save(cr);
            cairo_push_group(cr);
            cairo_move_to(cr, 39.5, 7.5);
            cairo_line_to(cr, 39.5, 35.5);
            cairo_line_to(cr, 19.96, 35.5);
            cairo_curve_to(cr, 20.31, 34.4, 20.5, 33.22, 20.5, 32);
            cairo_curve_to(cr, 20.5, 26, 15.91, 21.07, 10.04, 20.55);
            cairo_curve_to(cr, 9.7, 20.52, 9.35, 20.5, 9, 20.5);
            cairo_curve_to(cr, 8.14, 20.5, 7.3, 20.59, 6.5, 20.77);
            cairo_line_to(cr, 6.5, 7.5);
            cairo_close_path(cr);
            cairo_clip(cr);
            cairo_rectangle(cr, 10.5, 13.5, 25, 17);
            strokeWidth(cr, 1);
            cairo_rectangle(cr, 12, 15, 22, 14);
            cairo_fill(cr);
            cairo_pop_group_to_source(cr);
            cairo_paint(cr);
            cairo_restore(cr);
            cairo_save(cr);
            cairo_push_group(cr);
            cairo_rectangle(cr, 8, 13, 19, 20);
            cairo_clip(cr);
            cairo_set_source_rgb(cr, 1, 1, 1);
            for (auto [x, y, d] : {std::array<double, 3>{-1, 23, 19}, {2.2, 26.8, 12}}) {
                cairo_push_group(cr);
                ellipse(cr, x, y, d, d);
                strokeWidth(cr, 2);
                cairo_pop_group_to_source(cr);
                cairo_paint_with_alpha(cr, 1);
                cairo_set_source_rgb(cr, 1, 1, 1);
            }
            cairo_push_group(cr);
            ellipse(cr, 7, 31, 3, 3);
            cairo_fill_preserve(cr);
            strokeWidth(cr, 2);
            cairo_pop_group_to_source(cr);
            cairo_paint_with_alpha(cr, 1);
            cairo_pop_group_to_source(cr);
            cairo_paint(cr);
            cairo_restore(cr);
        }
        {  // history clock
            Canvas c(48, 48);
            cairo_arc(c.cr, 24, 24, 15.5, -3.0718, -3.8746);
            strokeWidth(c.cr, 1.1);
            lines(c.cr, {{4.5, 22.5}, {8.79, 27.5}, {13.5, 22.5}}, true);
            strokeWidth(c.cr, 1);
            lines(c.cr, {{23.01, 12.92}, {23.01, 24.83}, {31.18, 31.01}, {32, 30.34}, {24, 24.34}, {24, 13.3}}, true);
            cairo_fill(c.cr);
        }
        {  // menu
            Canvas c(30, 30);
            cairo_set_source_rgb(c.cr, 0, 0, 0);
            for (double y : {9.0, 16.0, 23.0}) cairo_rectangle(c.cr, 4, y, 22, 1);
            cairo_fill(c.cr);
        }
        {  // radial background
            Canvas c(150, 150);
            cairo_pattern_t* g = cairo_pattern_create_radial(75, 75, 0.01, 75, 75, 73.47);
            cairo_pattern_add_color_stop_rgb(g, 0, 0.25, 0.299, 0.336);
            cairo_pattern_add_color_stop_rgb(g, 0.15, 0.2365, 0.282, 0.3165);
            cairo_pattern_add_color_stop_rgb(g, 0.28, 0.223, 0.265, 0.297);
            cairo_pattern_add_color_stop_rgb(g, 0.57, 0.1525, 0.1835, 0.213);
            cairo_pattern_add_color_stop_rgb(g, 1, 0.082, 0.102, 0.129);
            cairo_pattern_set_extend(g, CAIRO_EXTEND_PAD);
            cairo_rectangle(c.cr, 0, 0, 150, 150);
            cairo_clip(c.cr);
            cairo_set_source(c.cr, g);
            cairo_paint(c.cr);
            cairo_pattern_destroy(g);
        }
    }
}
BENCHMARK(BM_StyleKitFirstDraw_Baseline)->Unit(benchmark::kMicrosecond);

// --- kept images --------------------------------------------------------------------------------------------

void BM_StyleKitKeptLookup(benchmark::State& state)
{
    useScale2();
    OVStyleKit::imageOfIconMenu();
    for (auto _ : state) benchmark::DoNotOptimize(OVStyleKit::imageOfIconMenu());
}
BENCHMARK(BM_StyleKitKeptLookup);

void BM_StyleKitKeptLookup_Baseline(benchmark::State& state)
{
    useScale2();
    std::unordered_map<int, OVStyleKit::ImagePtr> images;
    for (int i = 0; i < 36; ++i) images[i] = OVStyleKit::imageOfIconMenu();
    int key = 26;
    benchmark::DoNotOptimize(key);
    for (auto _ : state) benchmark::DoNotOptimize(OVStyleKit::ImagePtr(images.find(key)->second));
}
BENCHMARK(BM_StyleKitKeptLookup_Baseline);

}  // namespace

BENCHMARK_MAIN();
