// The drawing kit. First, the uncached rendering at scale 2 of every picture (each image method
// once, the kept ones forgotten before every round, and the radial background into a context)
// against the same paths and text drawn straight with Cairo and Pango into image surfaces of the
// same size. Second, asking for a kept image against a plain hash-map lookup.

#include "Source/widgets/OVStyleKit.h"

#include "Platform/Graphics/Context.h"
#include "Platform/Graphics/Image.h"
#include "Platform/UI/DeviceProfile.h"
#include "bench/BenchCairo.h"
#include "bench/BenchHome.h"

#include <benchmark/benchmark.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <array>
#include <cmath>
#include <functional>
#include <initializer_list>
#include <memory>
#include <unordered_map>

// Reaches the kit's cache so that every round renders its kept pictures anew.
class OVStyleKitTestApi {
public:
    static void clearKeptImages() { OVStyleKit::clearKeptImages(); }
};

namespace {

// Puts the process at scale 2, the scale the Canvas below assumes, so a 44-point picture is 88
// pixels wide on both sides. It has to run before a picture is asked for. The static home is built
// on the first call and stays until exit, while the profile is copied, changed and set again on
// each call.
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
        // Comes first in the round: without it, later rounds would time lookups of the kept
        // pictures instead of their drawing.
        OVStyleKitTestApi::clearKeptImages();
// The kit's list macro applies OV_H to its entries, pasting the name into the method's name. A
// picture added to a list is thus timed here with no edit, but the baseline is written out by hand
// and needs a matching block, or the two sides no longer do the same work.
#define OV_H(N, W, H) benchmark::DoNotOptimize(OVStyleKit::imageOf##N##WithHighlighted(false));
        OV_STYLEKIT_HIGHLIGHTED(OV_H)
#undef OV_H
#define OV_K(N, T, S, W, H) benchmark::DoNotOptimize(OVStyleKit::imageOf##N());
        OV_STYLEKIT_KEPT(OV_K)
#undef OV_K
#define OV_B(N, W, H) benchmark::DoNotOptimize(OVStyleKit::imageOf##N##WithButtonState(0));
        OV_STYLEKIT_BUTTON_STATE(OV_B)
#undef OV_B
#define OV_R(N, W, H) benchmark::DoNotOptimize(OVStyleKit::imageOf##N##WithCornerRadius(10));
        OV_STYLEKIT_CORNER_RADIUS(OV_R)
#undef OV_R
        benchmark::DoNotOptimize(OVStyleKit::imageOfGoogleCastWithHighlighted(false, 4));
        // The background is drawn into a context rather than returned as an image, so one is made
        // here: 150 points at scale 2, a 300-pixel square, like the last canvas of the baseline.
        auto background = gfx::Context::makeImage({150, 150}, 2);
        {
            // drawGradientBackground takes no context and draws into the current one. The braces
            // end the scope before the surface is read.
            gfx::ContextScope scope(background.get());
            OVStyleKit::drawGradientBackground();
        }
        benchmark::DoNotOptimize(background->surface());
    }
}
BENCHMARK(BM_StyleKitFirstDraw)->Unit(benchmark::kMicrosecond);

// --- every picture straight with Cairo and Pango --------------------------------------------------------------

using Pt = std::pair<double, double>;
using Box = std::array<double, 4>;

// An image surface of the picture's size at scale 2, drawn in points.
struct Canvas {
    cairo_surface_t* surface;
    cairo_t* cr;
    // Makes the surface in pixels and then scales the context, so a 15x10 picture gets 30x20
    // pixels while the code keeps drawing in points. White is the starting source, which is why
    // many pictures below set no colour.
    Canvas(double w, double h)
    {
        surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(w * 2), int(h * 2));
        cr = cairo_create(surface);
        cairo_scale(cr, 2, 2);
        cairo_set_source_rgb(cr, 1, 1, 1);
    }
    // Runs at the closing brace of each picture's block, so allocating and freeing the surface are
    // part of the measured time. The context goes first, and the surface is handed to keepFrame
    // while it still exists.
    ~Canvas()
    {
        cairo_destroy(cr);
        bench_support::keepFrame(surface);
        cairo_surface_destroy(surface);
    }
};

// Adds to the current path and draws nothing; the caller fills or strokes it. The first point
// starts a new sub-path, so several calls can be gathered into one drawing step. An empty list
// adds no points.
void lines(cairo_t* cr, std::initializer_list<Pt> points, bool closed = false)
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

// Adds an ellipse to the path by scaling a unit circle: (1, 1, 10, 10) gives centre (6, 6) and
// radius 5. Width and height must not be zero, since Cairo rejects such a scale and the context
// then stays in an error state.
void ellipse(cairo_t* cr, double x, double y, double w, double h)
{
    cairo_save(cr);
    cairo_translate(cr, x + w / 2, y + h / 2);
    cairo_scale(cr, w / 2, h / 2);
    // Keeps the arc from being joined by a line to a point left over from earlier path work.
    cairo_new_sub_path(cr);
    cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
    // The path survives the restore but the scaling does not, so a later stroke has the same width
    // all round, even on an oval.
    cairo_restore(cr);
}

void strokeWidth(cairo_t* cr, double width)
{
    cairo_set_line_width(cr, width);
    // Stroking also clears the path, so a shape that is both filled and stroked has to be built
    // twice.
    cairo_stroke(cr);
}

void polyline(cairo_t* cr, double width, std::initializer_list<Pt> points, bool closed = false)
{
    lines(cr, points, closed);
    strokeWidth(cr, width);
}

void boxes(cairo_t* cr, std::initializer_list<Box> rects)
{
    // The rectangles share one fill, so where two cross, as in a plus sign, the overlap is painted
    // once and a translucent source gets no darker there.
    for (const auto& r : rects) cairo_rectangle(cr, r[0], r[1], r[2], r[3]);
    cairo_fill(cr);
}

// The stroke is centred on the ellipse, so half its width lies outside: width 1 on (1, 1, 10, 10)
// reaches from 0.5 to 11.5 in a 12-point picture.
void ring(cairo_t* cr, double width, double x, double y, double w, double h)
{
    ellipse(cr, x, y, w, h);
    strokeWidth(cr, width);
}

void disc(cairo_t* cr, double x, double y, double w, double h)
{
    ellipse(cr, x, y, w, h);
    cairo_fill(cr);
}

// The left half of the 10-point disc of a 12-point picture, in a grey at an alpha; the source and
// clip are as they were afterwards.
void leftHalfOfDisc(cairo_t* cr, double grey, double alpha)
{
    cairo_save(cr);
    // The disc's centre is at x = 6, and the clip covers x from 1 to 6, which leaves just the left
    // half.
    cairo_rectangle(cr, 1, 1, 5, 10);
    cairo_clip(cr);
    cairo_set_source_rgba(cr, grey, grey, grey, alpha);
    disc(cr, 1, 1, 10, 10);
    cairo_restore(cr);
}

// Text centred both ways in (x, y, w, h): measured, clipped, drawn.
void text(cairo_t* cr, const char* s, const char* family, double size, bool bold, double x, double y, double w,
          double h, bool measureAndClip = true)
{
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* d = pango_font_description_new();
    pango_font_description_set_family(d, family);
    // An absolute size is in Pango units of the drawing space, so 15 means 15 points whatever the
    // font resolution is.
    pango_font_description_set_absolute_size(d, size * PANGO_SCALE);
    if (bold) pango_font_description_set_weight(d, PANGO_WEIGHT_BOLD);
    pango_layout_set_font_description(layout, d);
    pango_font_description_free(d);
    pango_layout_set_text(layout, s, -1);
    // Centring needs a width: without one, Pango has no box in which to centre the line.
    pango_layout_set_width(layout, int(w * PANGO_SCALE));
    pango_layout_set_alignment(layout, PANGO_ALIGN_CENTER);
    cairo_save(cr);
    double top = y;
    if (measureAndClip) {
        PangoRectangle logical;
        pango_layout_get_extents(layout, nullptr, &logical);
        top = y + (h - double(logical.height) / PANGO_SCALE) / 2;
        cairo_rectangle(cr, x, y, w, h);
        cairo_clip(cr);
    }
    cairo_move_to(cr, x, top);
    pango_cairo_show_layout(cr, layout);
    cairo_restore(cr);
    g_object_unref(layout);
}

// The point sits at y = 22, the middle of a 44-point picture, with the ends 15.5 above and below.
// Calls with both x values moved by 8 give the double and triple arrows.
void chevron(cairo_t* cr, double tip, double left) { polyline(cr, 1, {{left, 6.5}, {tip, 22}, {left, 37.5}}); }

void knob(cairo_t* cr, double x)
{
    disc(cr, x, x, 19, 19);
    cairo_set_source_rgb(cr, 0, 0, 0);
    ring(cr, 0.7, x, x, 19, 19);
}

void folder(cairo_t* cr, double left, double top, double right, double bottom, double backY, double backLeft,
            double backRight)
{
    // The tab takes 30% of the width and the body starts 3 lower. From 5.5 to 42.5, the tab ends
    // at 5.5 + 37 * 0.3 = 16.6 and slopes down to the shoulder at 19.1.
    double tabRight = left + (right - left) * 0.3, shoulder = top + 3;
    cairo_move_to(cr, left, bottom);
    cairo_line_to(cr, left, top + 1);
    // Rounds the corner with a radius of 1: control points 0.45 from the corner come close to a
    // quarter circle. The right shoulder does the same.
    cairo_curve_to(cr, left, top + 0.45, left + 0.45, top, left + 1, top);
    cairo_line_to(cr, tabRight, top);
    cairo_line_to(cr, tabRight + 2.5, shoulder);
    cairo_line_to(cr, right - 1, shoulder);
    cairo_curve_to(cr, right - 0.45, shoulder, right, shoulder + 0.45, right, shoulder + 1);
    cairo_line_to(cr, right, bottom);
    cairo_close_path(cr);
    strokeWidth(cr, 1);
    polyline(cr, 1, {{backLeft, backY}, {backRight, backY}});
}

void pipScreens(cairo_t* cr)
{
    // The big screen's outline is left open at the lower right, where the small screen goes, so no
    // line runs into it.
    polyline(cr, 1, {{13.97, 27.5}, {5.5, 27.5}, {5.5, 11.5}, {31.5, 11.5}, {31.5, 21.1}});
    cairo_rectangle(cr, 18.5, 24.5, 16, 10);
    cairo_fill(cr);
    cairo_rectangle(cr, 18.5, 24.5, 16, 10);
    strokeWidth(cr, 1);
}

void outlined(cairo_t* cr, std::initializer_list<Box> shapes)
{
    for (const auto& r : shapes) {
        // Alpha 0 leaves no mark, but the fill is still carried out and timed. White is set again
        // for the outline, and stays as the source after the last shape.
        cairo_set_source_rgba(cr, 1, 1, 1, 0);
        cairo_rectangle(cr, r[0], r[1], r[2], r[3]);
        cairo_fill(cr);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_rectangle(cr, r[0], r[1], r[2], r[3]);
        strokeWidth(cr, 1);
    }
}

// Draws into a temporary surface, then paints that as one picture, so overlapping shapes inside
// would fade together rather than one by one. Clips and colours set by draw end with the group,
// because popping it brings back the state from before the push. Groups may be nested, as the cast
// button does.
void group(cairo_t* cr, double alpha, const std::function<void()>& draw)
{
    cairo_save(cr);
    cairo_push_group(cr);
    draw();
    cairo_pop_group_to_source(cr);
    cairo_paint_with_alpha(cr, alpha);
    cairo_restore(cr);
}

void BM_StyleKitFirstDraw_Baseline(benchmark::State& state)
{
    for (auto _ : state) {
        // The pictures with a highlight.
        { Canvas c(44, 44); boxes(c.cr, {{16, 12, 3, 20}, {25, 12, 3, 20}}); }
        { Canvas c(44, 44); lines(c.cr, {{14, 10}, {14, 34}, {31, 22.63}}, true); cairo_fill(c.cr); }
        { Canvas c(44, 44); polyline(c.cr, 1, {{13.5, 6.5}, {32, 22}, {13.5, 37.5}}); }
        { Canvas c(44, 44); chevron(c.cr, 35, 16.5); chevron(c.cr, 27, 8.5); }
        { Canvas c(44, 44); chevron(c.cr, 39, 20.5); chevron(c.cr, 31, 12.5); chevron(c.cr, 23, 4.5); }
        { Canvas c(44, 44); text(c.cr, "30", "DejaVu Sans", 15, false, 4, 11, 36, 23); boxes(c.cr, {{6, 23, 5, 1}}); }
        { Canvas c(44, 44); text(c.cr, "30", "DejaVu Sans", 15, false, 9, 11, 36, 23); boxes(c.cr, {{9, 23, 7, 1}, {12, 20, 1, 7}}); }
        { Canvas c(44, 44); text(c.cr, "1", "DejaVu Sans", 15, false, 4, 11, 36, 23); boxes(c.cr, {{12, 23, 5, 1}}); }
        { Canvas c(44, 44); text(c.cr, "1", "DejaVu Sans", 15, false, 9, 11, 36, 23); boxes(c.cr, {{15, 23, 7, 1}, {18, 20, 1, 7}}); }
        {
            Canvas c(44, 44);
            // Two arrows pointing outwards: both corners, (9.5, 9.5) and (34.5, 34.5), have two
            // arms and a diagonal running back towards the middle.
            polyline(c.cr, 1, {{9.5, 19}, {9.5, 9.5}, {19, 9.5}});
            polyline(c.cr, 1, {{9.5, 9.5}, {19.5, 19.5}});
            polyline(c.cr, 1, {{34.5, 25}, {34.5, 34.5}, {25, 34.5}});
            polyline(c.cr, 1, {{24.5, 24.5}, {34.5, 34.5}});
        }
        {
            Canvas c(44, 44);
            // The same arrows turned inwards, with their corners at (25.5, 25.5) and (18.5, 18.5).
            polyline(c.cr, 1, {{25.5, 35}, {25.5, 25.5}, {35, 25.5}});
            polyline(c.cr, 1, {{25.5, 25.5}, {35.5, 35.5}});
            polyline(c.cr, 1, {{18.5, 9}, {18.5, 18.5}, {9, 18.5}});
            polyline(c.cr, 1, {{8.5, 8.5}, {18.5, 18.5}});
        }
        { Canvas c(44, 44); polyline(c.cr, 2, {{9, 9}, {34, 34}}); polyline(c.cr, 2, {{9, 34}, {34, 9}}); }
        { Canvas c(22, 22); knob(c.cr, 1.5); }
        { Canvas c(24, 24); knob(c.cr, 2.5); }
        {
            Canvas c(44, 44);
            // The frame's bottom edge stays open between 13.65 and 31.28, leaving room for the
            // triangle that rises through it.
            polyline(c.cr, 1, {{13.65, 26.5}, {9.5, 26.5}, {9.5, 10.5}, {34.5, 10.5}, {34.5, 26.5}, {31.28, 26.5}});
            polyline(c.cr, 1, {{10.5, 34.5}, {22.46, 23.5}, {33.5, 34.5}}, true);
        }
        {
            Canvas c(70, 70);
            lines(c.cr, {{18, 11}, {18, 58}, {57.5, 35.74}}, true);
            // A translucent black fill goes under the white outline, which would be darkened along
            // its inner half in the opposite order. The path is listed again because the fill used
            // it up.
            cairo_set_source_rgba(c.cr, 0, 0, 0, 0.321);
            cairo_fill(c.cr);
            cairo_set_source_rgb(c.cr, 1, 1, 1);
            cairo_set_line_cap(c.cr, CAIRO_LINE_CAP_SQUARE);
            polyline(c.cr, 2, {{18, 11}, {18, 58}, {57.5, 35.74}}, true);
        }
        {
            Canvas c(44, 44);
            ring(c.cr, 1, 11.58, 8.67, 5.83, 5.83);
            // The bars stop at the ring's outer edge instead of running through it: the ring spans
            // about 11.08 to 17.91, and the bars end at 11 and begin again at 18. The two rows
            // below follow the same rule with the ring further right.
            boxes(c.cr, {{7, 11, 4, 1}, {18, 11, 19, 1}});
            ring(c.cr, 1, 17.75, 19.75, 5.83, 5.83);
            boxes(c.cr, {{7, 22, 10.76, 1}, {24, 22, 13, 1}});
            ring(c.cr, 1, 24.67, 30.58, 5.83, 5.83);
            boxes(c.cr, {{7, 33, 17.76, 1}, {31, 33, 6, 1}});
        }
        {
            Canvas c(44, 44);
            boxes(c.cr, {{7, 35, 30, 1}, {7, 27, 1, 9}, {36, 27, 1, 9}, {22, 9, 1, 21}});
            polyline(c.cr, 1, {{14.5, 22.5}, {22.5, 30.5}, {30.5, 22.5}});
        }
        { Canvas c(20, 20); knob(c.cr, 0.5); }
        {
            Canvas c(44, 44);
            pipScreens(c.cr);
            // The arrow's point is at (14.5, 20.5), towards the small screen; the next picture has
            // it at (9.5, 15.5), away from it.
            polyline(c.cr, 1, {{8.5, 14.5}, {14.5, 20.5}});
            polyline(c.cr, 1, {{10.5, 20.5}, {14.5, 20.5}, {14.5, 16.5}});
        }
        {
            Canvas c(44, 44);
            pipScreens(c.cr);
            polyline(c.cr, 1, {{9.5, 15.5}, {15.5, 21.5}});
            polyline(c.cr, 1, {{13.5, 15.5}, {9.5, 15.5}, {9.5, 19.5}});
        }
        { Canvas c(44, 44); polyline(c.cr, 1.6, {{14, 12}, {35, 33}}); polyline(c.cr, 1.6, {{14, 33}, {35, 12}}); }

        // The kept pictures.
        { Canvas c(15, 10); cairo_set_source_rgba(c.cr, 1, 1, 1, 0.628); boxes(c.cr, {{0, 4, 15, 2}}); }
        { Canvas c(15, 10); boxes(c.cr, {{0, 4, 15, 2}}); }
        { Canvas c(15, 10); cairo_set_source_rgba(c.cr, 1, 1, 1, 0.628); boxes(c.cr, {{0, 4, 15, 2}}); }
        { Canvas c(15, 10); boxes(c.cr, {{0, 4, 15, 2}}); }
        {
            Canvas c(15, 10);
            boxes(c.cr, {{0, 4, 15, 2}});
            cairo_set_source_rgba(c.cr, 1, 0.869, 0.804, 0.759);
            boxes(c.cr, {{0, 7, 15, 1}});
        }
        {
            Canvas c(100, 100);
            cairo_set_source_rgba(c.cr, 1, 1, 1, 0.902);
            boxes(c.cr, {{11.25, 11.25, 78, 78}});
            cairo_set_source_rgb(c.cr, 0, 0, 0);
            cairo_rectangle(c.cr, 11.25, 11.25, 78, 78);
            // Half a point is one pixel at scale 2. Centred on 11.25 the line covers 11 to 11.5,
            // exactly pixel 22, so it stays sharp.
            strokeWidth(c.cr, 0.5);
        }
        {
            Canvas c(60, 60);
            // Fills a four-sided pane with straight sides and slightly bowed top and bottom edges,
            // whose control points lie at a third and two thirds of the width. Corners go
            // clockwise from the top left; another order would twist the shape.
            auto pane = [&](Pt tl, Pt tr, Pt br, Pt bl) {
                cairo_move_to(c.cr, tl.first, tl.second);
                cairo_curve_to(c.cr, tl.first + (tr.first - tl.first) / 3, tl.second - 0.4,
                               tl.first + 2 * (tr.first - tl.first) / 3, tr.second + 0.2, tr.first, tr.second);
                cairo_line_to(c.cr, br.first, br.second);
                cairo_curve_to(c.cr, br.first - (br.first - bl.first) / 3, br.second - 0.2,
                               br.first - 2 * (br.first - bl.first) / 3, bl.second + 0.2, bl.first, bl.second);
                cairo_close_path(c.cr);
                cairo_fill(c.cr);
            };
            pane({14, 18.8}, {24.88, 17.51}, {24.88, 28.74}, {14, 28.74});
            pane({26, 17.2}, {43, 13.44}, {43, 28.16}, {26, 28.16});
            pane({14, 29.91}, {25, 29.91}, {25, 40.76}, {14, 39.3});
            pane({26.05, 29.91}, {43, 29.91}, {43, 44.8}, {26.05, 41.2});
        }
        {
            Canvas c(60, 60);
            cairo_t* cr = c.cr;
            // Two separate closed shapes, a small one above and the body below, and both end at
            // the point where they began.
            cairo_move_to(cr, 29.2, 18.84);
            cairo_curve_to(cr, 28.8, 14.5, 31.8, 10.6, 36.05, 10.07);
            cairo_curve_to(cr, 36.4, 14.3, 33.3, 18.3, 29.2, 18.84);
            cairo_close_path(cr);
            cairo_fill(cr);
            cairo_move_to(cr, 29.86, 20.4);
            cairo_curve_to(cr, 31.6, 20.4, 34, 18.3, 37.3, 18.3);
            cairo_curve_to(cr, 39.6, 18.3, 42, 19.4, 43.6, 21.6);
            cairo_curve_to(cr, 39.4, 24.1, 39.6, 31.8, 45.23, 34.3);
            cairo_curve_to(cr, 44.1, 38.6, 40.6, 45.9, 37, 45.9);
            cairo_curve_to(cr, 34.4, 45.9, 33, 44.4, 29.86, 44.4);
            cairo_curve_to(cr, 26.7, 44.4, 25.6, 45.9, 23, 45.9);
            cairo_curve_to(cr, 19.2, 45.9, 14.49, 37.6, 14.49, 30.6);
            cairo_curve_to(cr, 14.49, 23.3, 19, 18.5, 23.4, 18.5);
            cairo_curve_to(cr, 26, 18.5, 27.9, 20.4, 29.86, 20.4);
            cairo_close_path(cr);
            cairo_fill(cr);
        }
        { Canvas c(60, 60); ring(c.cr, 1, 11.5, 10.5, 38, 38); text(c.cr, "?", "Liberation Sans", 21, false, 5, 17, 50, 29, false); }
        {
            Canvas c(48, 48);
            folder(c.cr, 5.5, 10.51, 42.5, 37.5, 15.5, 7.69, 38.06);
            boxes(c.cr, {{23, 15, 1, 3}, {23, 20, 1, 3}, {23, 26, 1, 7}});
            // A bevel cuts the arrow's point flat, where the default mitre would extend it below
            // the stem.
            cairo_set_line_join(c.cr, CAIRO_LINE_JOIN_BEVEL);
            polyline(c.cr, 1, {{18.5, 27.5}, {23.5, 33.5}, {28.5, 27.5}});
        }
        {
            Canvas c(48, 48);
            // The end angle is -3.8746 + 2π = 2.4086, so the arc sweeps 5.48 radians, about 314
            // degrees. The gap is at the lower left, where the arrowhead of the next line sits.
            cairo_arc(c.cr, 24, 24, 15.5, -3.0718, -3.8746 + 2 * M_PI);
            strokeWidth(c.cr, 1.1);
            polyline(c.cr, 1, {{4.5, 22.5}, {8.79, 27.5}, {13.5, 22.5}}, true);
            lines(c.cr, {{23.01, 12.92}, {23.01, 24.83}, {31.18, 31.01}, {32, 30.34}, {24, 24.34}, {24, 13.3}}, true);
            cairo_fill(c.cr);
        }
        {
            Canvas c(48, 48);
            boxes(c.cr, {{8, 13, 1, 22}, {39, 13, 1, 22}});
            cairo_move_to(c.cr, 8.5, 13.5);
            cairo_curve_to(c.cr, 24, 13.5, 24, 34.5, 39.5, 34.5);
            // The move starts a second curve without joining it to the first, and one stroke then
            // draws both, crossing in the middle.
            cairo_move_to(c.cr, 8.5, 34.5);
            cairo_curve_to(c.cr, 24, 34.5, 24, 13.5, 39.5, 13.5);
            strokeWidth(c.cr, 1);
        }
        {
            Canvas c(48, 48);
            boxes(c.cr, {{7, 39, 32, 1}, {7, 31, 1, 9}, {38, 31, 1, 9}, {23, 8, 1, 2}, {23, 13, 1, 4}, {23, 21, 1, 13}});
            polyline(c.cr, 1, {{15.5, 26.5}, {23.5, 34.5}, {31.5, 26.5}});
        }
        {
            Canvas c(48, 48);
            for (int i = 0; i < 8; ++i) {
                // Eight teeth, 45 degrees apart, with the first at the top. half is 11.25 degrees,
                // so a tooth's foot reaches 22.5 degrees to either side, and its last point is the
                // next tooth's first: -90 + 22.5 equals -45 - 22.5.
                double a = i * M_PI / 4 - M_PI / 2, half = M_PI / 16;
                auto at = [&](double r, double angle, bool first) {
                    double x = 24.5 + r * std::cos(angle), y = 23.5 + r * std::sin(angle);
                    if (first)
                        cairo_move_to(c.cr, x, y);
                    else
                        cairo_line_to(c.cr, x, y);
                };
                // The first point of tooth 0 alone starts the path; the others continue it, so
                // that closing gives a single outline.
                at(13, a - 2 * half, i == 0);
                at(16.45, a - half * 0.8, false);
                at(16.45, a + half * 0.8, false);
                at(13, a + 2 * half, false);
            }
            cairo_close_path(c.cr);
            strokeWidth(c.cr, 1.1);
            // The hole shares the teeth's centre: 17.5 + 7 = 24.5 and 16.5 + 7 = 23.5.
            ring(c.cr, 1.1, 17.5, 16.5, 14, 14);
        }
        { Canvas c(48, 48); folder(c.cr, 5.5, 10.51, 42.5, 37.5, 15.5, 7.69, 38.06); }
        {
            Canvas c(30, 30);
            cairo_set_source_rgb(c.cr, 0, 0, 0);
            ring(c.cr, 1, 2.5, 3.5, 24, 24);
            cairo_move_to(c.cr, 17, 9);
            cairo_curve_to(c.cr, 15.33, 10, 13.6, 11.4, 9.23, 15.5);
            cairo_curve_to(c.cr, 11.1, 16.8, 13.6, 19.4, 16.95, 22.31);
            strokeWidth(c.cr, 1.3);
        }
        {
            Canvas c(30, 30);
            cairo_set_source_rgb(c.cr, 0, 0, 0);
            ring(c.cr, 1, 2.5, 3.5, 24, 24);
            boxes(c.cr, {{14, 8, 1, 15}, {7, 15, 15, 1}});
        }
        { Canvas c(60, 60); ring(c.cr, 1, 11.5, 10.5, 38, 38); text(c.cr, "?", "Liberation Sans", 21, false, 5.5, 18, 50, 29, false); }
        { Canvas c(12, 12); }
        { Canvas c(12, 12); cairo_set_source_rgb(c.cr, 0.436, 0.799, 0.98); disc(c.cr, 1, 1, 10, 10); }
        {
            Canvas c(12, 12);
            // The half disc restores the source, so the ring after it is still the canvas's white
            // and lies on top. The grey version further down draws its ring first and the half
            // disc over it.
            leftHalfOfDisc(c.cr, 1, 0.637);
            ring(c.cr, 1, 1, 1, 10, 10);
        }
        {
            Canvas c(22, 12);
            cairo_set_source_rgb(c.cr, 0.5, 0.5, 0.5);
            bench_support::roundedRect(c.cr, 0.5, 0.5, 21, 11, 4);
            cairo_fill(c.cr);
            cairo_set_source_rgb(c.cr, 1, 1, 1);
            text(c.cr, "HD", "Liberation Sans", 8, true, 0, 0, 22, 12);
        }
        {
            Canvas c(12, 12);
            cairo_set_source_rgb(c.cr, 0.5, 0.5, 0.5);
            ring(c.cr, 1, 1, 1, 10, 10);
            leftHalfOfDisc(c.cr, 0.667, 0.637);
        }
        { Canvas c(12, 12); cairo_set_source_rgb(c.cr, 0.436, 0.799, 0.98); disc(c.cr, 1, 1, 10, 10); }
        {
            Canvas c(24, 12);
            cairo_set_source_rgb(c.cr, 0.5, 0.5, 0.5);
            bench_support::roundedRect(c.cr, 0.5, 0.5, 23, 11, 4);
            cairo_fill(c.cr);
            cairo_set_source_rgb(c.cr, 1, 1, 1);
            // The text box starts at 1 and is 22 wide, which centres the letters at 12, the middle
            // of the 24-point badge.
            text(c.cr, "SUB", "Liberation Sans", 8, true, 1, 0, 22, 12);
        }
        { Canvas c(68, 52); cairo_set_source_rgb(c.cr, 0.5, 0.5, 0.5); folder(c.cr, 9.5, 6.53, 58.5, 45.5, 12.5, 11.69, 49.97); }
        { Canvas c(30, 30); cairo_set_source_rgb(c.cr, 0, 0, 0); boxes(c.cr, {{4, 9, 22, 1}, {4, 16, 22, 1}, {4, 23, 22, 1}}); }
        {
            Canvas c(30, 30);
            cairo_set_source_rgb(c.cr, 0, 0, 0);
            lines(c.cr, {{9, 26}, {3, 21}, {8, 21}, {8, 7}, {9, 7}}, true);
            cairo_fill(c.cr);
            boxes(c.cr, {{12, 8, 14, 1}, {12, 12, 11, 1}, {12, 16, 9, 1}, {12, 20, 7, 1}, {12, 24, 5, 1}});
        }
        { Canvas c(48, 48); cairo_set_source_rgba(c.cr, 1, 1, 1, 0.097); disc(c.cr, 1, 1, 46, 46); }
        {
            Canvas c(14, 23);
            // Square caps lengthen both open ends by half the line width, here 1.5 points.
            cairo_set_line_cap(c.cr, CAIRO_LINE_CAP_SQUARE);
            polyline(c.cr, 3, {{11.5, 2.5}, {2.5, 11.5}, {11.5, 20.5}});
        }
        {
            Canvas c(20, 44);
            cairo_set_source_rgb(c.cr, 0.843, 0.843, 0.843);
            cairo_set_line_cap(c.cr, CAIRO_LINE_CAP_SQUARE);
            polyline(c.cr, 1, {{4, 9}, {15, 22}, {4, 35}});
        }
        {
            Canvas c(20, 44);
            cairo_set_source_rgb(c.cr, 0.843, 0.843, 0.843);
            boxes(c.cr, {{0, 10, 1, 24}});
            // The line is solid from 10 to 34 and fades out over 8 points at both ends. The
            // gradients run outwards from the solid part: in the upper strip alpha is 1 at y = 10,
            // 0.5 at 6 and 0 at 2.
            for (auto [y, from, to] : {std::array<double, 3>{2, 10, 2}, {34, 34, 42}}) {
                cairo_save(c.cr);
                cairo_rectangle(c.cr, 0, y, 1, 8);
                // Paint covers all that the clip allows, and a gradient goes on past its ends, so
                // without the clip the opaque side would flood the picture.
                cairo_clip(c.cr);
                cairo_pattern_t* g = cairo_pattern_create_linear(0.5, from, 0.5, to);
                cairo_pattern_add_color_stop_rgba(g, 0, 0.843, 0.843, 0.843, 1);
                cairo_pattern_add_color_stop_rgba(g, 1, 0.843, 0.843, 0.843, 0);
                cairo_set_source(c.cr, g);
                cairo_paint(c.cr);
                cairo_pattern_destroy(g);
                cairo_restore(c.cr);
            }
        }
        { Canvas c(68, 68); cairo_set_source_rgb(c.cr, 0.5, 0.5, 0.5); folder(c.cr, 9.5, 14.53, 58.5, 53.5, 20.5, 11.69, 49.97); }
        {
            Canvas c(56, 56);
            cairo_move_to(c.cr, 0, 0);
            cairo_line_to(c.cr, 56, 0);
            cairo_line_to(c.cr, 56, 56);
            // Rounds just the bottom left corner. Angles grow clockwise on the screen, so the arc
            // goes from (16, 56) to (0, 40), and Cairo adds the straight bottom edge leading to
            // its start.
            cairo_arc(c.cr, 16, 40, 16, M_PI / 2, M_PI);
            cairo_close_path(c.cr);
            cairo_fill(c.cr);
        }
        {
            Canvas c(60, 60);
            cairo_t* cr = c.cr;
            cairo_move_to(cr, 30.02, 15.67);
            cairo_curve_to(cr, 37.5, 15.67, 42.6, 21.5, 42.6, 29);
            cairo_curve_to(cr, 42.6, 35, 43.81, 40.5, 43.81, 46);
            cairo_line_to(cr, 16.24, 46);
            cairo_curve_to(cr, 16.24, 40.5, 17.45, 35, 17.45, 29);
            cairo_curve_to(cr, 17.45, 21.5, 22.5, 15.67, 30.02, 15.67);
            cairo_close_path(cr);
            strokeWidth(cr, 1);
            for (Box eye : {Box{20.68, 26.58, 4.64, 5.72}, Box{28.28, 25.83, 5.75, 6.49}}) {
                disc(cr, eye[0], eye[1], eye[2], eye[3]);
                ring(cr, 0.3, eye[0], eye[1], eye[2], eye[3]);
            }
            ring(cr, 1, 21.19, 32.08, 13.05, 8.12);
            disc(cr, 21.14, 35.61, 12.53, 3.62);
            bench_support::roundedRect(cr, 19.52, 36.96, 19.1, 9.79, 4);
            cairo_fill(cr);
            // The angles run from 0.9774 to 2.2689, about 74 degrees around straight down, giving
            // a short arc beneath the figure.
            cairo_arc(cr, 29.5, 27.5, 21, 0.9774, -4.0143 + 2 * M_PI);
            strokeWidth(cr, 1);
        }
        {
            Canvas c(24, 24);
            cairo_translate(c.cr, -1.5, 12);
            // An eighth of a turn makes a diagonal cross out of the plus. Its centre (9.5, 9.5)
            // turns to about (13.44, 0), and the translation moves that to (11.94, 12), close to
            // the middle of the 24-point picture.
            cairo_rotate(c.cr, -0.7854);
            boxes(c.cr, {{9, 0, 1, 19}, {0, 9, 19, 1}});
        }

        // Button states, corner radii, the cast button and the background.
        { Canvas c(44, 44); boxes(c.cr, {{13, 9, 1, 26}, {21, 9, 1, 26}, {29, 9, 1, 26}}); }
        { Canvas c(44, 44); outlined(c.cr, {{11.5, 11.5, 22, 3}, {11.5, 19.5, 22, 3}, {11.5, 27.5, 22, 3}}); }
        { Canvas c(44, 44); outlined(c.cr, {{10.5, 11.5, 8, 6}, {25.5, 11.5, 8, 6}, {10.5, 24.5, 8, 6}, {25.5, 24.5, 8, 6}}); }
        {
            Canvas c(44, 44);
            lines(c.cr, {{16, 32}, {10, 26.47}, {15, 26.47}, {15, 11}, {16, 11}}, true);
            cairo_fill(c.cr);
            boxes(c.cr, {{19, 13, 14, 1}, {19, 17, 11, 1}, {19, 21, 9, 1}, {19, 25, 7, 1}, {19, 29, 5, 1}});
        }
        {
            Canvas c(68, 68);
            cairo_set_source_rgba(c.cr, 1, 1, 1, 0.924);
            bench_support::roundedRect(c.cr, 2.5, 2.5, 63, 63, 8);
            strokeWidth(c.cr, 2);
        }
        { Canvas c(68, 68); cairo_set_source_rgba(c.cr, 0, 0, 0, 0.148); bench_support::roundedRect(c.cr, 0, 0, 68, 68, 10); cairo_fill(c.cr); }
        {
            Canvas c(44, 44);
            cairo_t* cr = c.cr;
            group(cr, 1, [&] {
                cairo_move_to(cr, 39.5, 7.5);
                cairo_line_to(cr, 39.5, 35.5);
                cairo_line_to(cr, 19.96, 35.5);
                cairo_curve_to(cr, 20.31, 34.4, 20.5, 33.22, 20.5, 32);
                cairo_curve_to(cr, 20.5, 26, 15.91, 21.07, 10.04, 20.55);
                cairo_curve_to(cr, 9.7, 20.52, 9.35, 20.5, 9, 20.5);
                cairo_curve_to(cr, 8.14, 20.5, 7.3, 20.59, 6.5, 20.77);
                cairo_line_to(cr, 6.5, 7.5);
                cairo_close_path(cr);
                // The outline is used as a clip, not drawn. Its curved lower left corner keeps the
                // screen's frame and filling out of the space for the rings.
                cairo_clip(cr);
                cairo_set_source_rgb(cr, 1, 1, 1);
                cairo_rectangle(cr, 10.5, 13.5, 25, 17);
                strokeWidth(cr, 1);
                boxes(cr, {{12, 15, 22, 14}});
            });
            group(cr, 1, [&] {
                cairo_rectangle(cr, 8, 13, 19, 20);
                // The rings are centred near (8.5, 32.5), so this clip keeps roughly their upper
                // right quarters, the waves spreading from the corner.
                cairo_clip(cr);
                group(cr, 1, [&] { cairo_set_source_rgb(cr, 1, 1, 1); ring(cr, 2, -1, 23, 19, 19); });
                group(cr, 1, [&] { cairo_set_source_rgb(cr, 1, 1, 1); ring(cr, 2, 2.2, 26.8, 12, 12); });
                group(cr, 1, [&] {
                    cairo_set_source_rgb(cr, 1, 1, 1);
                    disc(cr, 7, 31, 3, 3);
                    ring(cr, 2, 7, 31, 3, 3);
                });
            });
        }
        {
            Canvas c(150, 150);
            cairo_pattern_t* g = cairo_pattern_create_radial(75, 75, 0.01, 75, 75, 73.47);
            cairo_pattern_add_color_stop_rgb(g, 0, 0.25, 0.299, 0.336);
            cairo_pattern_add_color_stop_rgb(g, 0.15, 0.2365, 0.282, 0.3165);
            cairo_pattern_add_color_stop_rgb(g, 0.28, 0.223, 0.265, 0.297);
            cairo_pattern_add_color_stop_rgb(g, 0.57, 0.1525, 0.1835, 0.213);
            cairo_pattern_add_color_stop_rgb(g, 1, 0.082, 0.102, 0.129);
            // The corners are about 106 points from the centre, beyond the outer radius of 73.47;
            // padding fills them with the last colour.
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
    // Draws and keeps the image before timing starts, so the loop measures lookups alone.
    OVStyleKit::imageOfIconMenu();
    for (auto _ : state) benchmark::DoNotOptimize(OVStyleKit::imageOfIconMenu());
}
BENCHMARK(BM_StyleKitKeptLookup);

void BM_StyleKitKeptLookup_Baseline(benchmark::State& state)
{
    useScale2();
    std::unordered_map<int, OVStyleKit::ImagePtr> images;
    // Keys 0 to 35 share one picture, since the map's size matters here and not what it holds.
    for (int i = 0; i < 36; ++i) images[i] = OVStyleKit::imageOfIconMenu();
    int key = 26;
    // Makes the compiler treat the key as unknown, so it cannot work out the lookup in advance.
    benchmark::DoNotOptimize(key);
    // Key 26 is among those filled in, so the result of find is used without a test for the end.
    // Making an ImagePtr from the entry adds the cost of copying the pointer.
    for (auto _ : state) benchmark::DoNotOptimize(OVStyleKit::ImagePtr(images.find(key)->second));
}
BENCHMARK(BM_StyleKitKeptLookup_Baseline);

}  // namespace

BENCHMARK_MAIN();
