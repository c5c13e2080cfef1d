// Scrolling the ruler gauge across its whole range, one step per frame: the frame moves the
// strip, the gauge recycles its mark views (positions, numbers, number alphas, captions), lays
// them out and the window repaints its damage at 300 x 120 pt. The baseline draws the same
// picture straight with Cairo and Pango: six marks with their ticks, sub-ticks and numbers, the
// three captions, the centre line, all under the half-transparent fade towards both ends.

#include "Platform/Foundation/RunLoop.h"
#include "Platform/Graphics/Context.h"
#include "Platform/UI/DamageRegion.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/Layer.h"
#include "Platform/UI/Renderer.h"
#include "Source/widgets/OVGauge.h"
#include "Source/widgets/OVGaugeItem.h"
#include "bench/BenchCairo.h"
#include "bench/BenchHome.h"

#include <benchmark/benchmark.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <cmath>
#include <cstdio>
#include <string>

namespace {

// Times one gauge step per iteration, drawn once by the widget and once by hand. The widget side
// builds the view tree and renders a full frame before timing, then repaints only the damage of
// each step into that frame. The baseline keeps no state but the scroll offset: from it come the
// centre value, the caption and the visible marks, and the whole picture is redrawn each time.
// Both move by one mark's width and jump back to the start once past the end.
constexpr double kWidth = 300, kHeight = 120;
constexpr int kVisible = 5, kSub = 4;
constexpr double kMin = -60, kMax = 60, kStep = 0.25;  // the subtitle gauge: 480 steps

std::string twoDecimals(double v)
{
    char b[32];
    std::snprintf(b, sizeof b, "%.2f", v);
    return b;
}

void BM_GaugeScroll(benchmark::State& state)
{
    bench_support::Home home;
    auto root = std::make_shared<ui::View>(gfx::Rect{0, 0, kWidth, kHeight});
    root->setBackgroundColor(gfx::Color(0.1, 0.1, 0.1, 1));
    auto gauge = OVGauge::make({0, 0, kWidth, kHeight});
    gauge->setNumVisibleGaugeItems(kVisible);
    gauge->setMinValue(kMin);
    gauge->setMaxValue(kMax);
    gauge->setGaugeValue(kStep);
    gauge->setNumGaugeSubItems(kSub);
    gauge->setGaugeUnitName("Subtitles");
    gauge->centerLineView()->setBackgroundColor(gfx::Color(0.18, 0.6, 0.89, 1));
    root->addSubview(gauge);
    gauge->setCurrentValue(kMin);
    root->layoutIfNeeded();
    fnd::RunLoop::main().runPending();
    auto frame = ui::Renderer::render(*root, 1);
    // Takes the damage left from the set-up, so that the first timed step does not repaint it.
    root->layer()->takeDamage();
    const double w = gauge->gaugeWidth();
    const double start = gauge->valueToScrollPosition(kMin), end = gauge->valueToScrollPosition(kMax);
    double x = start;
    for (auto _ : state) {
        x += w;
        if (x > end) x = start;
        gauge->scrollView()->setContentOffset({x, 0});
        // Main-loop work and layout come before the damage is taken, so that what they change is
        // repainted in this same step.
        fnd::RunLoop::main().runPending();
        root->layoutIfNeeded();
        ui::DamageRegion damage = root->layer()->takeDamage();
        ui::Renderer::renderDamage(*frame, *root->layer(), damage);
        bench_support::keepFrame(frame->surface());
    }
}
BENCHMARK(BM_GaugeScroll)->Unit(benchmark::kMicrosecond);

void BM_GaugeScroll_Baseline(benchmark::State& state)
{
    const int W = int(kWidth), H = int(kHeight);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, W, H);
    cairo_t* cr = cairo_create(surface);
    PangoContext* pc = pango_cairo_create_context(cr);
    PangoFontDescription* bold = pango_font_description_from_string("DejaVu Sans Bold 14px");
    PangoFontDescription* plain = pango_font_description_from_string("DejaVu Sans 15px");
    // Draws `t` with its top at y and returns its pixel size, which places what follows. Align 0
    // centres it on cx, a negative value ends it there, a positive one starts it there: a text 40
    // wide at cx = 150 starts at 130, 110 or 150.
    auto text = [&](const std::string& t, PangoFontDescription* font, double cx, double y, double alpha, int align) {
        PangoLayout* layout = pango_layout_new(pc);
        pango_layout_set_font_description(layout, font);
        pango_layout_set_text(layout, t.data(), int(t.size()));
        int lw = 0, lh = 0;
        pango_layout_get_pixel_size(layout, &lw, &lh);
        const double left = align == 0 ? cx - lw / 2.0 : (align < 0 ? cx - lw : cx);
        cairo_set_source_rgba(cr, 0.95, 0.95, 0.97, alpha);
        cairo_move_to(cr, left, y);
        pango_cairo_show_layout(cr, layout);
        g_object_unref(layout);
        return std::pair<int, int>{lw, lh};
    };
    // Used as a mask, so only its alpha counts: half at both edges, full in the middle.
    cairo_pattern_t* fade = cairo_pattern_create_linear(0, 0, W, 0);
    cairo_pattern_add_color_stop_rgba(fade, 0, 0, 0, 0, 0.5);
    cairo_pattern_add_color_stop_rgba(fade, 0.5, 0, 0, 0, 1);
    cairo_pattern_add_color_stop_rgba(fade, 1, 0, 0, 0, 0.5);
    // The ticks and the centre line have a corner radius of 2 (cut to half their width).
    auto roundedBar = [&](double x, double y, double width, double height) {
        bench_support::roundedRect(cr, x, y, width, height, std::min(2.0, std::min(width, height) / 2));
    };
    // 300 / 5 gives marks 60 wide, and five parts of 12 in each.
    const double w = std::trunc(kWidth / kVisible), sub = w / (kSub + 1);
    const int total = int((kMax - kMin) / kStep);
    // At -120 the centre of mark 0 lies at 120 + 30 = 150, the middle; at the end, 480 * 60 - 120
    // = 28680, mark 480 does.
    const double start = -(kWidth / 2 - w / 2), end = total * w + start;
    double x = start;
    for (auto _ : state) {
        x += w;
        if (x > end) x = start;
        cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
        cairo_paint(cr);
        // The background is already painted outside the group, so the fade touches only the
        // captions, marks and centre line.
        cairo_push_group(cr);
        // The caption: the value at the centre line, with its words either side.
        const double k = std::round((x + kWidth / 2 - w / 2) / sub);
        const double v = kMin + kStep / (kSub + 1) * k;
        // The sign is told by the words, so the number is drawn without it; it goes first because
        // its width places them. Zero counts as "later".
        auto [cw, ch] = text(twoDecimals(std::fabs(v)), bold, kWidth / 2, 0, 1, 0);
        text(v < 0 ? "Pull Subtitles " : "Push Subtitles ", bold, kWidth / 2 - cw / 2.0, 0, 1, -1);
        text(v < 0 ? " seconds earlier" : " seconds later", bold, kWidth / 2 + cw / 2.0, 0, 1, 1);
        const double top = ch + 8;
        cairo_set_source_rgb(cr, 0.18, 0.6, 0.89);
        roundedBar(kWidth / 2 - 1, top, 2, kHeight - ch - 16);
        cairo_fill(cr);
        // Six marks from the first step under the left edge.
        const int first = std::max(0, std::min(total, int(x) / int(w)));
        for (int q = first; q <= first + kVisible && q <= total; ++q) {
            const double mx = q * w - x;
            const double centre = mx + w / 2;
            const double dist = std::fabs(centre / kWidth - 0.5), one = 1.0 / kVisible;
            // A number fades as it nears the centre line: full at one mark's distance (0.2 of the
            // width), down to a floor of 0.1 at the centre. At half a mark, 0.1, it is (0.1 -
            // 0.05) / 0.15, about 0.33.
            const double alpha = dist < one ? std::max(0.1, (dist - one / 4) / (one - one / 4)) : 1;
            auto [nw, nh] = text(twoDecimals(q * kStep + kMin), bold, centre, top, alpha, 0);
            (void)nw;
            const double h = kHeight - top;
            cairo_set_source_rgb(cr, 0.95, 0.95, 0.97);
            // Like the centre line and the sub-ticks, the tick ends 8 above the bottom edge, at y
            // = 112.
            roundedBar(centre - 1, top + nh, 2, h - 8 - nh);
            cairo_fill(cr);
            cairo_set_source_rgb(cr, 0.63, 0.63, 0.66);
            // Runs from -2 to 2 without 0, where the main tick stands: sub-ticks at 6, 18, 42 and
            // 54 within the mark. An odd kSub would draw one fewer than it says.
            for (int i = -kSub / 2; i <= kSub / 2; ++i) {
                if (i == 0) continue;
                roundedBar(mx + w / (kSub + 1) * i + w / 2 - 0.5, top + h - h / 4 - 8, 1, h / 4);
            }
            cairo_fill(cr);
        }
        // The finished group becomes the source, and the mask lays it over the background with the
        // fade's alpha.
        cairo_pop_group_to_source(cr);
        cairo_mask(cr, fade);
        bench_support::keepFrame(surface);
    }
    cairo_pattern_destroy(fade);
    pango_font_description_free(bold);
    pango_font_description_free(plain);
    g_object_unref(pc);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}
BENCHMARK(BM_GaugeScroll_Baseline)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
