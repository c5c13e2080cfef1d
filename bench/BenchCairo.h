// Bare Cairo and Pango drawing that the references of the screen benchmarks share, and the end of a
// frame on both sides of a pair: the picture flushed and its pixels kept from being optimised away.
#pragma once

#include <benchmark/benchmark.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <cmath>
#include <string>

namespace bench_support {

// A rectangle with corners of radius r, as a closed sub-path.
inline void roundedRect(cairo_t* cr, double x, double y, double w, double h, double r)
{
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
    cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

// One line of text in `font` (a Pango description), grey level `grey`, cut with an ellipsis at width w.
inline void ellipsizedText(cairo_t* cr, PangoContext* pc, const std::string& s, const char* font, double x, double y,
                           double w, double grey)
{
    PangoLayout* layout = pango_layout_new(pc);
    PangoFontDescription* d = pango_font_description_from_string(font);
    pango_layout_set_font_description(layout, d);
    pango_font_description_free(d);
    pango_layout_set_text(layout, s.data(), int(s.size()));
    pango_layout_set_width(layout, int(w * PANGO_SCALE));
    pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
    cairo_set_source_rgb(cr, grey, grey, grey);
    cairo_move_to(cr, x, y);
    pango_cairo_show_layout(cr, layout);
    g_object_unref(layout);
}

inline void keepFrame(cairo_surface_t* surface)
{
    cairo_surface_flush(surface);
    benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
}

}  // namespace bench_support
