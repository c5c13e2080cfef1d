// One subtitle drawn as the subtitle view draws it: a two-line cue styled by the view (27 pt medium face,
// black outline of 1.2 per cent, black shadow at 0.7 blurred by 3 pt), laid out centred and wrapped across
// 1024 points and drawn into a 1024 x 768 surface. The baseline does the same work with Pango and Cairo
// straight: a layout with the face, the glyphs' mask blurred as the shadow (the same three-box Gaussian,
// Cairo has none), the glyphs filled, then their path stroked.

#include "Platform/Graphics/AttributedString.h"
#include "Platform/Graphics/Blur.h"
#include "Platform/Graphics/Context.h"
#include "Platform/Graphics/Font.h"
#include "Platform/Graphics/TextLayout.h"
#include "Source/player/OVSubtitleView.h"

#include "bench/BenchCairo.h"

#include <benchmark/benchmark.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <cmath>
#include <string>

namespace {

// The surface is made at scale 1, so these serve both as pixel sizes and as layout units in both
// benchmarks.
constexpr double kWidth = 1024, kHeight = 768, kPoints = 27;
const char* const kLines[] = {"Wie geht es dir heute Abend?", "Danke, mir geht es gut."};

gfx::AttributedString styledCue()
{
    gfx::TextAttributes attributes{
        {gfx::kForegroundColorAttributeName, gfx::Color(1, 1, 1, 1)},
        {gfx::kStrokeColorAttributeName, gfx::Color::black()},
        {gfx::kStrokeWidthAttributeName, OVSubtitleView::kStrokeWidth},
        {gfx::kShadowAttributeName,
         gfx::TextShadow{gfx::Color(0, 0, 0, OVSubtitleView::kShadowAlpha), {0, 0}, OVSubtitleView::kShadowBlurRadius}},
        {gfx::kFontAttributeName, gfx::Font::withName(OVSubtitleView::kFontName, kPoints)},
    };
    gfx::AttributedString text(kLines[0], attributes);
    text.append("\n");
    text.append(gfx::AttributedString(kLines[1], attributes));
    return text;
}

// Surface, cue and font are made once outside the timed loop, while the layout is built anew each
// time, so laying the text out is measured together with drawing it.
void BM_SubtitleDraw(benchmark::State& state)
{
    auto surface = gfx::Context::makeImage({kWidth, kHeight}, 1);
    const gfx::AttributedString cue = styledCue();
    const gfx::Font font = gfx::Font::withName(OVSubtitleView::kFontName, kPoints);
    for (auto _ : state) {
        // The surface is reused, so the previous frame is wiped first. The operator stays set on
        // the context, and without the return to OVER the text would erase instead of paint.
        cairo_t* cr = surface->cairo();
        cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
        cairo_paint(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
        gfx::TextLayout layout(cue, font);
        layout.setWidth(kWidth);
        layout.setLineBreak(gfx::LineBreak::WordWrap);
        layout.setAlignment(gfx::TextAlign::Center);
        // The height is asked for only after width, wrapping and alignment are set, because the
        // origin depends on it: a height of 70 puts the top at 768 - 4 - 70 = 694, leaving 4 units
        // below the text.
        gfx::Size size = layout.size();
        layout.draw(*surface, {0, kHeight - 4 - size.height});
        bench_support::keepFrame(surface->surface());
    }
}
BENCHMARK(BM_SubtitleDraw);

void BM_SubtitleDraw_Baseline(benchmark::State& state)
{
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(kWidth), int(kHeight));
    // Pango owns the default map, so only the context created from it is released at the end.
    PangoFontMap* map = pango_cairo_font_map_get_default();
    PangoContext* context = pango_font_map_create_context(map);
    cairo_font_options_t* options = cairo_font_options_create();
    // With both kinds of hinting off, advances are not rounded to whole pixels and outlines keep
    // their shape.
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    pango_cairo_context_set_font_options(context, options);
    cairo_font_options_destroy(options);
    pango_cairo_context_set_resolution(context, 72);
    const std::string text = std::string(kLines[0]) + "\n" + kLines[1];
    const std::string family = gfx::Font::withName(OVSubtitleView::kFontName, kPoints).platformFamily();
    const double stroke = std::fabs(OVSubtitleView::kStrokeWidth) / 100 * kPoints;
    for (auto _ : state) {
        cairo_t* cr = cairo_create(surface);
        cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
        cairo_paint(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
        PangoLayout* layout = pango_layout_new(context);
        PangoFontDescription* d = pango_font_description_new();
        pango_font_description_set_family(d, family.c_str());
        pango_font_description_set_weight(d, PANGO_WEIGHT_MEDIUM);
        // An absolute size is in device units times PANGO_SCALE, so the glyphs come out at 27
        // pixels whatever the resolution.
        pango_font_description_set_absolute_size(d, kPoints * PANGO_SCALE);
        pango_layout_set_font_description(layout, d);
        pango_font_description_free(d);
        pango_layout_set_text(layout, text.data(), int(text.size()));
        // Centring works within this width, so the alignment below needs it set.
        pango_layout_set_width(layout, int(kWidth * PANGO_SCALE));
        pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
        pango_layout_set_alignment(layout, PANGO_ALIGN_CENTER);
        PangoRectangle logical;
        pango_layout_get_extents(layout, nullptr, &logical);
        // Extents come in Pango units. Rounding the height up keeps the top on a whole pixel: 65.3
        // becomes 66 and y is 698.
        const double y = kHeight - 4 - std::ceil(double(logical.height) / PANGO_SCALE);

        // The shadow: the glyphs' mask, blurred, painted black at 0.7.
        cairo_push_group_with_content(cr, CAIRO_CONTENT_ALPHA);
        cairo_move_to(cr, 0, y);
        pango_cairo_show_layout(cr, layout);
        cairo_pattern_t* mask = cairo_pop_group(cr);
        cairo_surface_t* m = nullptr;
        // The surface is borrowed from the pattern and lives only as long as it, so the mask is
        // destroyed after its last use and the surface is not destroyed separately.
        cairo_pattern_get_surface(mask, &m);
        // Cairo must finish its pending drawing before the pixels are touched directly, and must
        // be told afterwards that they changed.
        cairo_surface_flush(m);
        // No clip is set, so the group covers the whole surface and the blur runs over all of it,
        // not just the text. Half the blur radius is passed, so 3 gives 1.5.
        gfx::gaussianBlurAlpha(cairo_image_surface_get_data(m), cairo_image_surface_get_width(m),
                               cairo_image_surface_get_height(m), cairo_image_surface_get_stride(m),
                               OVSubtitleView::kShadowBlurRadius / 2);
        cairo_surface_mark_dirty(m);
        cairo_set_source_rgba(cr, 0, 0, 0, OVSubtitleView::kShadowAlpha);
        cairo_mask(cr, mask);
        cairo_pattern_destroy(mask);

        // The glyphs filled white, then their outline stroked black.
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_move_to(cr, 0, y);
        pango_cairo_show_layout(cr, layout);
        // Clears what showing the text left in the path, so that only the glyph outlines are
        // stroked. The outlines start at the current point, which therefore has to be set again.
        cairo_new_path(cr);
        cairo_move_to(cr, 0, y);
        pango_cairo_layout_path(cr, layout);
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_set_line_width(cr, stroke);
        // A stroke is centred on the outline, so half its width covers the edge of the white fill;
        // drawing it before the fill would hide that half.
        cairo_stroke(cr);
        g_object_unref(layout);
        cairo_destroy(cr);
        bench_support::keepFrame(surface);
    }
    g_object_unref(context);
    cairo_surface_destroy(surface);
}
BENCHMARK(BM_SubtitleDraw_Baseline);

}  // namespace

BENCHMARK_MAIN();
