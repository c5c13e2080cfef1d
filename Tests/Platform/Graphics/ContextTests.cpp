// Drawing primitives: each case draws once through gfx::Context and once straight with Cairo
// (the reference), and the pixels must match. Direction and extension rules are checked on
// single pixels whose expected colour follows from the geometry.

#include "Platform/Graphics/BitmapContext.h"
#include "Platform/Graphics/Context.h"
#include "Platform/Graphics/Image.h"
#include "Tests/Support/PixelProbe.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>

namespace {

constexpr int kSize = 64;

// Owns a cairo image surface for its own lifetime. Cairo hands out new image surfaces cleared to
// transparent, so an untouched one serves as the blank picture.
struct Surface {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kSize, kSize);
    ~Surface() { cairo_surface_destroy(s); }
};

using testing_support::Pixel;
using testing_support::pixelAt;

// Number of pixels whose channels differ by more than `tolerance`.
int differingPixels(cairo_surface_t* a, cairo_surface_t* b, int tolerance = 0)
{
    // Cairo may still hold pending drawing, so both surfaces are flushed before their memory is
    // read directly.
    cairo_surface_flush(a);
    cairo_surface_flush(b);
    int n = 0;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            // Rows are found through the stride, which may be larger than the width times four.
            // ARGB32 holds four bytes per pixel with colour premultiplied by alpha, so a
            // difference in alpha alone also counts.
            const uint8_t* p = cairo_image_surface_get_data(a) + y * cairo_image_surface_get_stride(a) + x * 4;
            const uint8_t* q = cairo_image_surface_get_data(b) + y * cairo_image_surface_get_stride(b) + x * 4;
            for (int c = 0; c < 4; ++c)
                if (std::abs(int(p[c]) - int(q[c])) > tolerance) {
                    // Leaves the channel loop at once, so a pixel with several differing channels
                    // counts once.
                    ++n;
                    break;
                }
        }
    return n;
}

// One drawing done twice: ours goes through gfx::Context, reference goes straight to cairo. The
// tolerance is the largest difference allowed per channel; left at 0, the pictures must be
// identical.
struct Case {
    const char* name;
    std::function<void(gfx::Context&)> ours;
    std::function<void(cairo_t*)> reference;
    int tolerance = 0;
};

TEST(ContextTests, PrimitivesMatchCairoReferences)
{
    const Case cases[] = {
        {"rounded rectangle with per-corner radii",
         [](gfx::Context& c) {
             c.setFillColor({1, 0, 0});
             // The rectangle runs from (4, 4) to (60, 44). The reference takes the radii as top
             // left 2, top right 8, bottom right 16 and bottom left 0, so its arcs are centred at
             // (6, 6), (52, 12) and (44, 28), with a plain corner at (4, 44).
             c.addRoundedRect({4, 4, 56, 40}, gfx::CornerRadii{2, 8, 16, 0});
             c.fillPath();
         },
         [](cairo_t* cr) {
             cairo_set_source_rgba(cr, 1, 0, 0, 1);
             cairo_new_sub_path(cr);
             cairo_move_to(cr, 6, 4);
             cairo_line_to(cr, 52, 4);
             cairo_arc(cr, 52, 12, 8, -M_PI / 2, 0);
             cairo_line_to(cr, 60, 28);
             cairo_arc(cr, 44, 28, 16, 0, M_PI / 2);
             cairo_line_to(cr, 4, 44);
             cairo_line_to(cr, 4, 6);
             cairo_arc(cr, 6, 6, 2, M_PI, 3 * M_PI / 2);
             cairo_close_path(cr);
             cairo_fill(cr);
         }},
        {"even-odd fill leaves the inner rectangle empty, stroke with round caps and joins",
         [](gfx::Context& c) {
             c.setFillColor({0, 0, 1, 0.8});
             c.addRect({8, 8, 48, 48});
             c.addRect({20, 20, 24, 24});
             // A point in the inner rectangle lies within both outlines, an even number, and stays
             // empty. Both are drawn in the same direction, so the winding rule would fill it.
             c.fillPath(gfx::FillRule::EvenOdd);
             c.setStrokeColor({0, 1, 0});
             c.setLineWidth(3);
             c.setLineCap(gfx::LineCap::Round);
             c.setLineJoin(gfx::LineJoin::Round);
             // cairo_fill clears the path in the reference, so fillPath must do so too, or this
             // stroke would outline the rectangles as well.
             c.moveTo({10, 50});
             c.lineTo({30, 10});
             c.lineTo({50, 50});
             c.strokePath();
         },
         [](cairo_t* cr) {
             cairo_set_source_rgba(cr, 0, 0, 1, 0.8);
             cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
             cairo_rectangle(cr, 8, 8, 48, 48);
             cairo_rectangle(cr, 20, 20, 24, 24);
             cairo_fill(cr);
             cairo_set_source_rgba(cr, 0, 1, 0, 1);
             cairo_set_line_width(cr, 3);
             cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
             cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
             cairo_move_to(cr, 10, 50);
             cairo_line_to(cr, 30, 10);
             cairo_line_to(cr, 50, 50);
             cairo_stroke(cr);
         }},
        {"quadratic curve as its cubic, ellipse, clip to a path",
         [](gfx::Context& c) {
             // The clip can only shrink until the state is restored, so it is bracketed by save
             // and restore; the curve below must not be cut by the ellipse. The reference lifts
             // its clip with cairo_reset_clip instead.
             c.save();
             c.addEllipse({4, 4, 56, 40});
             c.clip();
             c.setFillColor({1, 1, 0});
             c.fillRect({0, 0, 64, 64});
             c.restore();
             c.setStrokeColor({0, 0, 0});
             c.setLineWidth(1.5);
             c.moveTo({4, 60});
             // Cairo has only cubic curves, so the single control point (32, 0) becomes two, at
             // about (22.67, 20) and (41.33, 20).
             c.quadCurveTo({32, 0}, {60, 60});
             c.strokePath();
         },
         [](cairo_t* cr) {
             cairo_save(cr);
             cairo_translate(cr, 32, 24);
             // A unit circle scaled by 28 and 20 around (32, 24) gives the ellipse that fills the
             // box from (4, 4) to (60, 44).
             cairo_scale(cr, 28, 20);
             cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
             // The path is not part of cairo's saved state, so the ellipse outlives the restore
             // while the translation and scaling are undone.
             cairo_restore(cr);
             cairo_clip(cr);
             cairo_set_source_rgba(cr, 1, 1, 0, 1);
             cairo_paint(cr);
             cairo_reset_clip(cr);
             cairo_set_source_rgba(cr, 0, 0, 0, 1);
             cairo_set_line_width(cr, 1.5);
             cairo_move_to(cr, 4, 60);
             // Control points two thirds of the way from each end to (32, 0).
             cairo_curve_to(cr, 4 + 2.0 / 3 * 28, 60 - 2.0 / 3 * 60, 60 - 2.0 / 3 * 28, 60 - 2.0 / 3 * 60, 60, 60);
             cairo_stroke(cr);
         },
         1},
        {"transparency layer composites its overlap once",
         [](gfx::Context& c) {
             // The squares overlap from 24 to 40. Inside the layer, opaque blue hides the red
             // there, and the half alpha is applied to the finished group. Fading each fill
             // separately would let red show through.
             c.beginTransparencyLayer(0.5);
             c.setFillColor({1, 0, 0});
             c.fillRect({8, 8, 32, 32});
             c.setFillColor({0, 0, 1});
             c.fillRect({24, 24, 32, 32});
             c.endTransparencyLayer();
         },
         [](cairo_t* cr) {
             cairo_push_group(cr);
             cairo_set_source_rgb(cr, 1, 0, 0);
             cairo_rectangle(cr, 8, 8, 32, 32);
             cairo_fill(cr);
             cairo_set_source_rgb(cr, 0, 0, 1);
             cairo_rectangle(cr, 24, 24, 32, 32);
             cairo_fill(cr);
             cairo_pop_group_to_source(cr);
             cairo_paint_with_alpha(cr, 0.5);
         }},
        {"transforms: translate, rotate, scale",
         [](gfx::Context& c) {
             c.translate(32, 32);
             // Later calls act closer to the shape: the 20 by 20 square is first widened to 40 by
             // 20, then turned by 30 degrees, then moved to (32, 32). Another order would slant or
             // displace it.
             c.rotate(M_PI / 6);
             c.scaleBy(2, 1);
             c.setFillColor({0, 0.5, 0.5});
             c.fillRect({-10, -10, 20, 20});
         },
         [](cairo_t* cr) {
             cairo_translate(cr, 32, 32);
             cairo_rotate(cr, M_PI / 6);
             cairo_scale(cr, 2, 1);
             cairo_set_source_rgb(cr, 0, 0.5, 0.5);
             cairo_rectangle(cr, -10, -10, 20, 20);
             cairo_fill(cr);
         }},
        {"linear gradient extended past both ends",
         [](gfx::Context& c) {
             // The empty list of positions spreads the colours evenly, which for two of them means
             // stops at 0 and 1 as in the reference.
             c.drawLinearGradient({{{1, 0, 0}, {0, 0, 1}}, {}}, {16, 0}, {48, 0},
                                  gfx::GradientDrawsBeforeStart | gfx::GradientDrawsAfterEnd);
         },
         [](cairo_t* cr) {
             cairo_pattern_t* p = cairo_pattern_create_linear(16, 0, 48, 0);
             cairo_pattern_add_color_stop_rgba(p, 0, 1, 0, 0, 1);
             cairo_pattern_add_color_stop_rgba(p, 1, 0, 0, 1, 1);
             cairo_pattern_set_extend(p, CAIRO_EXTEND_PAD);
             cairo_set_source(cr, p);
             cairo_paint(cr);
             cairo_pattern_destroy(p);
         }},
        {"radial gradient with five stops, extended",
         [](gfx::Context& c) {
             gfx::Gradient g{{{1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 1, 1}, {0, 0, 1, 0.5}}, {0, 0.1, 0.4, 0.8, 1}};
             // The centres are under 3 apart while the radii differ by 22, so the small circle
             // lies inside the large one and the extension covers the whole picture. Outside the
             // large circle the last colour continues with its alpha of 0.5.
             c.drawRadialGradient(g, {30, 30}, 2, {32, 32}, 24, gfx::GradientDrawsBeforeStart | gfx::GradientDrawsAfterEnd);
         },
         [](cairo_t* cr) {
             cairo_pattern_t* p = cairo_pattern_create_radial(30, 30, 2, 32, 32, 24);
             cairo_pattern_add_color_stop_rgba(p, 0, 1, 0, 0, 1);
             cairo_pattern_add_color_stop_rgba(p, 0.1, 1, 1, 0, 1);
             cairo_pattern_add_color_stop_rgba(p, 0.4, 0, 1, 0, 1);
             cairo_pattern_add_color_stop_rgba(p, 0.8, 0, 1, 1, 1);
             cairo_pattern_add_color_stop_rgba(p, 1, 0, 0, 1, 0.5);
             cairo_pattern_set_extend(p, CAIRO_EXTEND_PAD);
             cairo_set_source(cr, p);
             cairo_paint(cr);
             cairo_pattern_destroy(p);
         }},
        {"tangent arc at a right-angled corner",
         [](gfx::Context& c) {
             c.setStrokeColor({0, 0, 0});
             c.setLineWidth(2);
             c.moveTo({10, 10});
             // The corner is (50, 10). With radius 10 the arc touches the two sides at (40, 10)
             // and (50, 20), so its centre is (40, 20). The call also draws the straight part from
             // the current point to the first touching point, which the reference adds as a line
             // of its own.
             c.addArcToPoint({50, 10}, {50, 50}, 10);
             c.lineTo({50, 50});
             c.strokePath();
         },
         [](cairo_t* cr) {
             cairo_set_source_rgb(cr, 0, 0, 0);
             cairo_set_line_width(cr, 2);
             cairo_move_to(cr, 10, 10);
             cairo_line_to(cr, 40, 10);
             cairo_arc(cr, 40, 20, 10, -M_PI / 2, 0);
             cairo_line_to(cr, 50, 50);
             cairo_stroke(cr);
         },
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Surface ours, reference;
        {
            cairo_t* cr = cairo_create(ours.s);
            gfx::Context context(cr);
            // Drops the reference from cairo_create before anything is drawn, so the context must
            // hold one of its own to stay usable.
            cairo_destroy(cr);
            c.ours(context);
        }
        {
            cairo_t* cr = cairo_create(reference.s);
            c.reference(cr);
            cairo_destroy(cr);
        }
        EXPECT_EQ(differingPixels(ours.s, reference.s, c.tolerance), 0);
        // The case painted something.
        Surface empty;
        // Two blank pictures would also match each other, so ours is compared with an untouched
        // surface as well.
        EXPECT_GT(differingPixels(ours.s, empty.s), 0);
    }
}

TEST(ContextTests, ArcDirectionAndGradientExtension)
{
    // Clockwise on a y-down picture runs through increasing angles: from 0 to pi it passes the
    // bottom of the circle; the other way round it passes the top.
    for (bool clockwise : {true, false}) {
        auto c = gfx::Context::makeImage({kSize, kSize});
        c->setStrokeColor({0, 0, 0});
        c->setLineWidth(4);
        c->addArc({32, 32}, 20, 0, M_PI, clockwise);
        c->strokePath();
        // With centre (32, 32) and radius 20, the lowest point is at y 52 and the highest at y 12.
        // The line is 4 wide, so both sampled pixels lie fully inside the stroke when it passes
        // there, and alpha is exactly 0 or 255.
        EXPECT_EQ(pixelAt(c->surface(), 32, 52).a, clockwise ? 255 : 0);
        EXPECT_EQ(pixelAt(c->surface(), 32, 12).a, clockwise ? 0 : 255);
    }
    // Without extension nothing is painted before the start or after the end; each option
    // extends its own side only.
    struct Ext {
        unsigned options;
        bool before, after;
    };
    for (Ext e : {Ext{gfx::GradientNoExtension, false, false}, Ext{gfx::GradientDrawsBeforeStart, true, false},
                  Ext{gfx::GradientDrawsAfterEnd, false, true}}) {
        SCOPED_TRACE(e.options);
        auto c = gfx::Context::makeImage({kSize, kSize});
        c->drawLinearGradient({{{1, 0, 0}, {0, 0, 1}}, {}}, {16, 0}, {48, 0}, e.options);
        // The gradient runs from x 16 to 48, so the samples at 4, 32 and 60 lie before it, halfway
        // along it and past it.
        Pixel before = pixelAt(c->surface(), 4, 10), middle = pixelAt(c->surface(), 32, 10),
              after = pixelAt(c->surface(), 60, 10);
        EXPECT_EQ(before.a, e.before ? 255 : 0);
        // The colour is checked only where something was painted, as a transparent pixel holds no
        // red to compare.
        if (e.before) {
            EXPECT_EQ(before.r, 255);
        }
        EXPECT_EQ(after.a, e.after ? 255 : 0);
        if (e.after) {
            EXPECT_EQ(after.b, 255);
        }
        EXPECT_EQ(middle.a, 255);
        EXPECT_NEAR(middle.r, 127, 3);
    }
}

TEST(ContextTests, CurrentContextStackAndAlpha)
{
    EXPECT_EQ(gfx::Context::current(), nullptr);
    auto a = gfx::Context::makeImage({8, 8});
    // The second argument is the scale: 8 points at 2 pixels per point give the 16 pixels checked
    // below.
    auto b = gfx::Context::makeImage({8, 8}, 2);
    {
        // A scope makes its context current and brings back the previous one when it ends, so
        // scopes must close in the reverse order of opening, as the nested blocks ensure.
        gfx::ContextScope outer(a.get());
        {
            gfx::ContextScope inner(b.get());
            EXPECT_EQ(gfx::Context::current(), b.get());
        }
        EXPECT_EQ(gfx::Context::current(), a.get());
    }
    EXPECT_EQ(gfx::Context::current(), nullptr);
    // A 2x picture has twice the pixels; alpha applies to fills and is restored by restore().
    EXPECT_EQ(cairo_image_surface_get_width(b->surface()), 16);
    b->save();
    b->setAlpha(0.5);
    b->setFillColor({1, 1, 1});
    b->fillRect({0, 0, 4, 8});
    b->restore();
    // The colour is set again after restore, so the full alpha of the second fill shows that the
    // 0.5 is gone.
    b->setFillColor({1, 1, 1});
    b->fillRect({4, 0, 4, 8});
    // Fills are given in points but probed in pixels: the first covers pixels 0 to 8 across and
    // the second 8 to 16, so 2 and 12 fall well inside them. Half of 255 is 127.5, hence the
    // tolerance of 1.
    EXPECT_NEAR(pixelAt(b->surface(), 2, 2).a, 128, 1);
    EXPECT_EQ(pixelAt(b->surface(), 12, 2).a, 255);
}

}  // namespace

TEST(ContextTests, NineSlicesLandOnWholeDevicePixels)
{
    // A 6 x 6 opaque white picture with 2 pt caps, drawn stretched at fractional places and sizes
    // at scale 1 and 2: the drawn area's edges fall between device pixels (rounded), so every
    // pixel is either fully covered or untouched, never half-blended at an edge.
    gfx::BitmapContext source(gfx::Size{6, 6}, true, 1);
    cairo_set_source_rgb(source.cairo(), 1, 1, 1);
    cairo_paint(source.cairo());
    // The 2 point caps leave a middle of 2 by 2 points that is stretched, so inner seams between
    // the slices are tested along with the outer edges.
    auto picture = source.makeImage()->resizable({2, 2, 2, 2}, gfx::ImageResizingMode::Stretch);
    struct Case {
        double scale;
        gfx::Rect rect;
        int left, top, right, bottom;  // device pixels covered: [left, right) x [top, bottom)
    };
    // Edges are scaled first and then rounded. At scale 1, 3.3 becomes 3 and the right edge 3.3 +
    // 20.4 = 23.7 becomes 24; at scale 2 the same edges are 6.6 and 47.4, so 7 and 47. In the last
    // case 0.5 and 9.5 both round up, to 1 and 10, which keeps the width at 9.
    for (const Case& k : {Case{1, {3.3, 4.6, 20.4, 10.2}, 3, 5, 24, 15}, Case{2, {3.3, 4.6, 20.4, 10.2}, 7, 9, 47, 30},
                          Case{1, {0.5, 0.5, 9, 9}, 1, 1, 10, 10}}) {
        SCOPED_TRACE(::testing::Message() << "scale " << k.scale << " x " << k.rect.origin.x);
        auto c = gfx::Context::makeImage({32, 32}, k.scale);
        c->drawImage(*picture, k.rect);
        // The loops run over device pixels, so the side is 32 at scale 1 and 64 at scale 2.
        const int side = int(32 * k.scale);
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x) {
                const bool inside = x >= k.left && x < k.right && y >= k.top && y < k.bottom;
                // An assertion that ends the test at the first wrong pixel, since a misplaced edge
                // would otherwise report a failure for a whole row or column.
                ASSERT_EQ(pixelAt(c->surface(), x, y).a, inside ? 255 : 0) << x << "," << y;
            }
    }
}
