#pragma once
// Bare Cairo drawing that the suites and the benchmarks share (so that a benchmark's reference may use
// it too): the gradient their test pictures lie on, and a picture scaled to cover a size.

#include <cairo.h>

#include <algorithm>

namespace testing_support {

struct Rgb {
    double red, green, blue;
};

// Paints all of `cr` with a linear gradient from `from` at (0, 0) to `to` at (x, y).
inline void paintGradient(cairo_t* cr, double x, double y, Rgb from, Rgb to)
{
    cairo_pattern_t* gradient = cairo_pattern_create_linear(0, 0, x, y);
    cairo_pattern_add_color_stop_rgb(gradient, 0, from.red, from.green, from.blue);
    cairo_pattern_add_color_stop_rgb(gradient, 1, to.red, to.green, to.blue);
    cairo_set_source(cr, gradient);
    cairo_paint(cr);
    cairo_pattern_destroy(gradient);
}

// A new w x h surface of the format with `source` scaled to cover it, centred (what sticks out is cut
// off), filtered well. The caller destroys it.
inline cairo_surface_t* scaledToFill(cairo_surface_t* source, cairo_format_t format, int w, int h)
{
    const double sw = cairo_image_surface_get_width(source), sh = cairo_image_surface_get_height(source);
    const double f = std::max(w / sw, h / sh);
    cairo_surface_t* out = cairo_image_surface_create(format, w, h);
    cairo_t* cr = cairo_create(out);
    cairo_translate(cr, (w - sw * f) / 2, (h - sh * f) / 2);
    cairo_scale(cr, f, f);
    cairo_set_source_surface(cr, source, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(out);
    return out;
}

}  // namespace testing_support
