/*
 * Wraps a Cairo context as a drawing surface with its own fill colour, stroke colour and global
 * alpha. Path calls build up Cairo's current path, which painting and clipping then consume;
 * colours and alpha are only combined into a Cairo source at the moment of painting. Saves and
 * transparency layers share one stack, so they have to be closed in the reverse order of opening.
 * Gradients, surfaces and sliced images are painted through temporary clips inside a Cairo save
 * and restore.
 */
#include "Platform/Graphics/Context.h"

#include "Platform/Graphics/Image.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

namespace gfx {

namespace {

// Each thread has its own stack of plain pointers; a pushed context must outlive its place on it.
thread_local std::vector<Context*> tCurrent;

cairo_matrix_t toCairo(const AffineTransform& t)
{
    cairo_matrix_t m;
    cairo_matrix_init(&m, t.a, t.b, t.c, t.d, t.tx, t.ty);
    return m;
}

void addStops(cairo_pattern_t* p, const Gradient& g, double alpha)
{
    size_t n = g.colors.size();
    for (size_t i = 0; i < n; ++i) {
        // Colours without a location are spread evenly by index: three colours with no locations
        // land at 0, 0.5 and 1. A single colour goes to 0, which avoids dividing by zero.
        double at = i < g.locations.size() ? g.locations[i] : (n == 1 ? 0 : double(i) / double(n - 1));
        const Color& c = g.colors[i];
        cairo_pattern_add_color_stop_rgba(p, std::clamp(at, 0.0, 1.0), c.red, c.green, c.blue, c.alpha * alpha);
    }
}

}  // namespace

// Takes a reference of its own, which the destructor gives back, so the caller keeps its own.
Context::Context(cairo_t* cr) : cr_(cairo_reference(cr)) {}

std::unique_ptr<Context> Context::makeImage(Size size, double scale, bool opaque)
{
    // Catches zero, negative and NaN scales alike.
    if (!(scale > 0)) scale = 1;
    // Rounds up so that a partial pixel is still covered, with a small allowance for
    // floating-point error, and makes at least one pixel even for an empty size.
    int w = std::max(1, int(std::ceil(size.width * scale - 1e-6)));
    int h = std::max(1, int(std::ceil(size.height * scale - 1e-6)));
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    std::unique_ptr<Context> c(new Context());
    c->cr_ = cairo_create(s);
    cairo_surface_destroy(s);  // the cairo_t keeps it
    c->size_ = size;
    c->scale_ = scale;
    if (opaque) {
        cairo_set_source_rgb(c->cr_, 0, 0, 0);
        cairo_paint(c->cr_);
    }
    // From here on user units are points, so a line of width 1 at scale 2 covers two pixels.
    cairo_scale(c->cr_, scale, scale);
    return c;
}

Context::~Context()
{
    if (cr_) cairo_destroy(cr_);
}

// This is the surface the context was created on, even while a transparency layer is open.
cairo_surface_t* Context::surface() const { return cairo_get_target(cr_); }

Context* Context::current() { return tCurrent.empty() ? nullptr : tCurrent.back(); }
void Context::push(Context* context) { tCurrent.push_back(context); }
void Context::pop()
{
    if (!tCurrent.empty()) tCurrent.pop_back();
}

// --- state -------------------------------------------------------------------------------------------

void Context::save()
{
    cairo_save(cr_);
    // A layerAlpha of -1 marks a plain save; layers store 0...1, which lets restore and
    // endTransparencyLayer tell the entries apart.
    saved_.push_back({alpha_, fill_, stroke_, -1});
}

void Context::restore()
{
    // A layer on top belongs to endTransparencyLayer. Restoring Cairo here would break the nesting
    // of its group.
    if (saved_.empty() || saved_.back().layerAlpha >= 0) return;  // unbalanced
    cairo_restore(cr_);
    alpha_ = saved_.back().alpha;
    fill_ = saved_.back().fill;
    stroke_ = saved_.back().stroke;
    saved_.pop_back();
}

void Context::translate(double tx, double ty) { cairo_translate(cr_, tx, ty); }
void Context::scaleBy(double sx, double sy) { cairo_scale(cr_, sx, sy); }
void Context::rotate(double radians) { cairo_rotate(cr_, radians); }
void Context::concat(const AffineTransform& t)
{
    cairo_matrix_t m = toCairo(t);
    // The new transform applies to coordinates before the existing matrix does, as with translate
    // and scaleBy.
    cairo_transform(cr_, &m);
}

AffineTransform Context::transform() const
{
    cairo_matrix_t m;
    cairo_get_matrix(cr_, &m);
    // Reads the fields back in the order toCairo writes them, so the result can be passed to
    // concat.
    return {m.xx, m.yx, m.xy, m.yy, m.x0, m.y0};
}

// Takes effect at the next painting call and is not built into the stored colours.
void Context::setAlpha(double alpha) { alpha_ = std::clamp(alpha, 0.0, 1.0); }
double Context::alpha() const { return alpha_; }

// --- paths -------------------------------------------------------------------------------------------

void Context::beginPath() { cairo_new_path(cr_); }
void Context::moveTo(Point p) { cairo_move_to(cr_, p.x, p.y); }
void Context::lineTo(Point p)
{
    // With no current point the line has nowhere to start from, so its end becomes the start of a
    // new subpath.
    if (!cairo_has_current_point(cr_)) cairo_move_to(cr_, p.x, p.y);
    else cairo_line_to(cr_, p.x, p.y);
}
void Context::curveTo(Point c1, Point c2, Point end) { cairo_curve_to(cr_, c1.x, c1.y, c2.x, c2.y, end.x, end.y); }

void Context::quadCurveTo(Point c, Point end)
{
    // Without a current point the control point serves as the start. From (0,0) with control (3,3)
    // and end (6,0), the cubic's control points are (2,2) and (4,2).
    double x0 = c.x, y0 = c.y;
    if (cairo_has_current_point(cr_)) cairo_get_current_point(cr_, &x0, &y0);
    // The cubic with the same curve: control points two thirds of the way to the quadratic's.
    cairo_curve_to(cr_, x0 + 2.0 / 3 * (c.x - x0), y0 + 2.0 / 3 * (c.y - y0), end.x + 2.0 / 3 * (c.x - end.x),
                   end.y + 2.0 / 3 * (c.y - end.y), end.x, end.y);
}

void Context::closePath() { cairo_close_path(cr_); }

void Context::addRect(const Rect& r)
{
    Rect s = r.standardized();
    cairo_rectangle(cr_, s.origin.x, s.origin.y, s.size.width, s.size.height);
}

void Context::addRoundedRect(const Rect& r, const CornerRadii& radii)
{
    Rect s = r.standardized();
    // No radius may exceed half the shorter side, or neighbouring corners would overlap: a 100 by
    // 20 rectangle limits a radius of 30 to 10.
    double maxR = std::min(s.size.width, s.size.height) / 2;
    auto clampR = [maxR](double v) { return std::clamp(v, 0.0, maxR); };
    double tl = clampR(radii.topLeft), tr = clampR(radii.topRight), br = clampR(radii.bottomRight),
           bl = clampR(radii.bottomLeft);
    double x0 = s.minX(), y0 = s.minY(), x1 = s.maxX(), y1 = s.maxY();
    cairo_new_sub_path(cr_);
    cairo_move_to(cr_, x0 + tl, y0);
    cairo_line_to(cr_, x1 - tr, y0);
    // Angles grow from the positive x axis towards positive y, which is down, so the quarter from
    // -90 to 0 degrees is the top right corner. The remaining corners follow clockwise.
    if (tr > 0) cairo_arc(cr_, x1 - tr, y0 + tr, tr, -M_PI / 2, 0);
    cairo_line_to(cr_, x1, y1 - br);
    if (br > 0) cairo_arc(cr_, x1 - br, y1 - br, br, 0, M_PI / 2);
    cairo_line_to(cr_, x0 + bl, y1);
    if (bl > 0) cairo_arc(cr_, x0 + bl, y1 - bl, bl, M_PI / 2, M_PI);
    cairo_line_to(cr_, x0, y0 + tl);
    if (tl > 0) cairo_arc(cr_, x0 + tl, y0 + tl, tl, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr_);
}

void Context::addEllipse(const Rect& r)
{
    Rect s = r.standardized();
    if (s.size.width <= 0 || s.size.height <= 0) return;
    // A unit circle is drawn under a matrix that stretches it to the rectangle. The path survives
    // the restore, while the stretched matrix does not, so a later stroke keeps an even width.
    cairo_save(cr_);
    cairo_translate(cr_, s.midX(), s.midY());
    cairo_scale(cr_, s.size.width / 2, s.size.height / 2);
    cairo_new_sub_path(cr_);
    cairo_arc(cr_, 0, 0, 1, 0, 2 * M_PI);
    cairo_close_path(cr_);
    cairo_restore(cr_);
}

void Context::addArc(Point center, double radius, double startAngle, double endAngle, bool clockwise)
{
    // With y down, growing angles turn clockwise on screen, which is the direction cairo_arc
    // takes.
    if (clockwise) cairo_arc(cr_, center.x, center.y, radius, startAngle, endAngle);
    else cairo_arc_negative(cr_, center.x, center.y, radius, startAngle, endAngle);
}

// Rounds the corner at p1 between the current point and p2: a line to the first tangent point,
// then an arc to the second. From (0,0) with p1 (10,0), p2 (10,10) and radius 2, the tangent
// points are (8,0) and (10,2) and the centre is (8,2).
void Context::addArcToPoint(Point p1, Point p2, double radius)
{
    if (!cairo_has_current_point(cr_)) {
        cairo_move_to(cr_, p1.x, p1.y);
        return;
    }
    double x0, y0;
    cairo_get_current_point(cr_, &x0, &y0);
    // Unit vectors from the corner p1 towards p0 and towards p2.
    double ax = x0 - p1.x, ay = y0 - p1.y, bx = p2.x - p1.x, by = p2.y - p1.y;
    double la = std::hypot(ax, ay), lb = std::hypot(bx, by);
    // A side without length has no direction, and without a radius there is nothing to round, so
    // the path just goes to the corner.
    if (la == 0 || lb == 0 || radius <= 0) {
        cairo_line_to(cr_, p1.x, p1.y);
        return;
    }
    ax /= la, ay /= la, bx /= lb, by /= lb;
    // Rounding can push the dot product slightly past 1, where acos would return NaN.
    double cosTheta = std::clamp(ax * bx + ay * by, -1.0, 1.0);
    double theta = std::acos(cosTheta);  // the angle at the corner
    // At 0 the tangent length would divide by zero, and at 180 degrees the two unit vectors cancel
    // and leave no bisector.
    if (theta < 1e-9 || std::fabs(theta - M_PI) < 1e-9) {  // collinear
        cairo_line_to(cr_, p1.x, p1.y);
        return;
    }
    double tangent = radius / std::tan(theta / 2);  // corner to the tangent points
    Point t1{p1.x + ax * tangent, p1.y + ay * tangent};
    Point t2{p1.x + bx * tangent, p1.y + by * tangent};
    // The centre lies on the bisector, radius / sin(theta/2) from the corner.
    double mx = ax + bx, my = ay + by, lm = std::hypot(mx, my);
    double dist = radius / std::sin(theta / 2);
    Point c{p1.x + mx / lm * dist, p1.y + my / lm * dist};
    double a1 = std::atan2(t1.y - c.y, t1.x - c.x), a2 = std::atan2(t2.y - c.y, t2.x - c.x);
    // Turning direction from (p0 -> p1) to (p1 -> p2) decides the arc's direction.
    double cross = (-ax) * by - (-ay) * bx;
    cairo_line_to(cr_, t1.x, t1.y);
    // A positive cross product is a clockwise turn on screen. Choosing the direction by it gives
    // the short arc inside the corner, not the way round the rest of the circle.
    if (cross > 0) cairo_arc(cr_, c.x, c.y, radius, a1, a2);
    else cairo_arc_negative(cr_, c.x, c.y, radius, a1, a2);
}

bool Context::hasCurrentPoint() const { return cairo_has_current_point(cr_); }

// --- painting -------------------------------------------------------------------------------------

void Context::setSource(const Color& c) { cairo_set_source_rgba(cr_, c.red, c.green, c.blue, c.alpha * alpha_); }
// Cairo has one source for filling and stroking, so both colours are kept here and fillPath or
// strokePath sets the one it needs.
void Context::setFillColor(const Color& c) { fill_ = c; }
void Context::setStrokeColor(const Color& c) { stroke_ = c; }
void Context::setLineWidth(double w) { cairo_set_line_width(cr_, std::max(0.0, w)); }

void Context::setLineCap(LineCap cap)
{
    cairo_set_line_cap(cr_, cap == LineCap::Round    ? CAIRO_LINE_CAP_ROUND
                            : cap == LineCap::Square ? CAIRO_LINE_CAP_SQUARE
                                                     : CAIRO_LINE_CAP_BUTT);
}

void Context::setLineJoin(LineJoin join)
{
    cairo_set_line_join(cr_, join == LineJoin::Round   ? CAIRO_LINE_JOIN_ROUND
                             : join == LineJoin::Bevel ? CAIRO_LINE_JOIN_BEVEL
                                                       : CAIRO_LINE_JOIN_MITER);
}

void Context::setLineDash(const std::vector<double>& lengths, double phase)
{
    // An empty list passes a count of 0, which turns dashing off.
    cairo_set_dash(cr_, lengths.data(), int(lengths.size()), phase);
}

void Context::fillPath(FillRule rule)
{
    cairo_set_fill_rule(cr_, rule == FillRule::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    setSource(fill_);
    // Filling also clears the path, so filling and stroking the same shape means building it
    // twice.
    cairo_fill(cr_);
}

void Context::strokePath()
{
    setSource(stroke_);
    cairo_stroke(cr_);
}

void Context::fillRect(const Rect& r)
{
    // Discards a path under construction, which would otherwise be filled along with the
    // rectangle.
    cairo_new_path(cr_);
    addRect(r);
    fillPath();
}

void Context::strokeRect(const Rect& r)
{
    cairo_new_path(cr_);
    addRect(r);
    strokePath();
}

void Context::clearRect(const Rect& r)
{
    cairo_save(cr_);
    // Erases to transparent whatever the source or alpha is; the surrounding save and restore keep
    // this operator from reaching later drawing.
    cairo_set_operator(cr_, CAIRO_OPERATOR_CLEAR);
    cairo_new_path(cr_);
    addRect(r);
    cairo_fill(cr_);
    cairo_restore(cr_);
}

// --- clipping ---------------------------------------------------------------------------------------

void Context::clipToRect(const Rect& r)
{
    cairo_new_path(cr_);
    addRect(r);
    // The new clip is intersected with the present one, so it can only shrink until a restore
    // brings the earlier one back.
    cairo_clip(cr_);
}

void Context::clip(FillRule rule)
{
    cairo_set_fill_rule(cr_, rule == FillRule::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    cairo_clip(cr_);
}

Rect Context::clipBoundingBox() const
{
    double x0, y0, x1, y1;
    // The extents are in user space, so they follow the current transform.
    cairo_clip_extents(cr_, &x0, &y0, &x1, &y1);
    return Rect(x0, y0, x1 - x0, y1 - y0);
}

// --- transparency layers -----------------------------------------------------------------------------

void Context::beginTransparencyLayer(double alpha)
{
    cairo_push_group(cr_);  // saves the Cairo state too
    saved_.push_back({alpha_, fill_, stroke_, std::clamp(alpha, 0.0, 1.0)});
    // Drawing inside the layer starts at full alpha, because the outer alpha is applied once to
    // the finished layer. Outer alpha 0.5 and layer alpha 0.5 give 0.25 for the whole.
    alpha_ = 1;
}

void Context::endTransparencyLayer()
{
    if (saved_.empty() || saved_.back().layerAlpha < 0) return;  // unbalanced
    Saved s = saved_.back();
    saved_.pop_back();
    // Popping the group also brings back the Cairo state from before the layer, so the painting
    // below uses the outer clip and matrix.
    cairo_pop_group_to_source(cr_);
    cairo_paint_with_alpha(cr_, s.layerAlpha * s.alpha);
    alpha_ = s.alpha;
    fill_ = s.fill;
    stroke_ = s.stroke;
}

// --- gradients ---------------------------------------------------------------------------------------

void Context::drawLinearGradient(const Gradient& g, Point start, Point end, unsigned options)
{
    if (g.colors.empty()) return;
    double dx = end.x - start.x, dy = end.y - start.y, len = std::hypot(dx, dy);
    cairo_pattern_t* p = cairo_pattern_create_linear(start.x, start.y, end.x, end.y);
    addStops(p, g, alpha_);
    cairo_pattern_set_extend(p, CAIRO_EXTEND_PAD);
    cairo_save(cr_);
    cairo_new_path(cr_);
    // Padding colours the whole plane, so a clip is needed unless both ends are extended. With
    // start and end at the same point there is no direction to build a band from.
    if (len > 0 && (options & (GradientDrawsBeforeStart | GradientDrawsAfterEnd)) !=
                       (GradientDrawsBeforeStart | GradientDrawsAfterEnd)) {
        // Paint only the band between the lines through the ends (or past the extended end).
        double ux = dx / len, uy = dy / len, far = 1e5;
        // Distances along the gradient's axis. From (0,0) to (100,0) without options the band runs
        // from x 0 to 100 and reaches 100000 units to either side.
        double t0 = (options & GradientDrawsBeforeStart) ? -far : 0;
        double t1 = (options & GradientDrawsAfterEnd) ? len + far : len;
        double nx = -uy * far, ny = ux * far;
        cairo_move_to(cr_, start.x + ux * t0 + nx, start.y + uy * t0 + ny);
        cairo_line_to(cr_, start.x + ux * t1 + nx, start.y + uy * t1 + ny);
        cairo_line_to(cr_, start.x + ux * t1 - nx, start.y + uy * t1 - ny);
        cairo_line_to(cr_, start.x + ux * t0 - nx, start.y + uy * t0 - ny);
        cairo_close_path(cr_);
        cairo_clip(cr_);
    }
    cairo_set_source(cr_, p);
    cairo_paint(cr_);
    cairo_restore(cr_);
    cairo_pattern_destroy(p);
}

void Context::maskWithLinearGradient(const Gradient& g, Point start, Point end)
{
    if (g.colors.empty()) return;
    cairo_pattern_t* p = cairo_pattern_create_linear(start.x, start.y, end.x, end.y);
    addStops(p, g, alpha_);
    cairo_pattern_set_extend(p, CAIRO_EXTEND_PAD);
    // Paints whatever source Cairo currently holds, using only the alpha of the gradient's stops;
    // their red, green and blue have no effect.
    cairo_mask(cr_, p);
    cairo_pattern_destroy(p);
}

void Context::drawRadialGradient(const Gradient& g, Point startCenter, double startRadius, Point endCenter,
                                 double endRadius, unsigned options)
{
    if (g.colors.empty()) return;
    cairo_pattern_t* p =
        cairo_pattern_create_radial(startCenter.x, startCenter.y, startRadius, endCenter.x, endCenter.y, endRadius);
    addStops(p, g, alpha_);
    // Any option extends the gradient at both ends; with none, the area outside the circles stays
    // unpainted.
    cairo_pattern_set_extend(p, options ? CAIRO_EXTEND_PAD : CAIRO_EXTEND_NONE);
    cairo_save(cr_);
    cairo_set_source(cr_, p);
    cairo_paint(cr_);
    cairo_restore(cr_);
    cairo_pattern_destroy(p);
}

// --- pictures ---------------------------------------------------------------------------------------

void Context::drawSurface(cairo_surface_t* surface, Size pixelSize, const Rect& r, bool smooth)
{
    if (!surface || pixelSize.width <= 0 || pixelSize.height <= 0) return;
    Rect s = r.standardized();
    if (s.size.width <= 0 || s.size.height <= 0) return;
    cairo_save(cr_);
    cairo_new_path(cr_);
    cairo_rectangle(cr_, s.origin.x, s.origin.y, s.size.width, s.size.height);
    // The paint below would otherwise cover the whole clip, since the padded surface has no outer
    // edge.
    cairo_clip(cr_);
    cairo_translate(cr_, s.origin.x, s.origin.y);
    // Maps pixels to the rectangle: 200 pixels across 100 points scale by 0.5.
    cairo_scale(cr_, s.size.width / pixelSize.width, s.size.height / pixelSize.height);
    cairo_set_source_surface(cr_, surface, 0, 0);
    // Filter and extend belong to the pattern just made by setting the source, so they have to be
    // set after it.
    cairo_pattern_set_filter(cairo_get_source(cr_), smooth ? CAIRO_FILTER_GOOD : CAIRO_FILTER_NEAREST);
    // Smoothing at the border then samples the edge pixels, not transparency, which would leave a
    // faint rim.
    cairo_pattern_set_extend(cairo_get_source(cr_), CAIRO_EXTEND_PAD);
    cairo_paint_with_alpha(cr_, alpha_);
    cairo_restore(cr_);
}

// --- images -----------------------------------------------------------------------------------------

namespace {
// One piece of a picture: the part `src` (pixels of `surface`) drawn into `dst` (points),
// stretched or repeated at `scale` pixels per point.
void drawPiece(cairo_t* cr, cairo_surface_t* surface, const Rect& src, const Rect& dst, double scale, bool tile,
               bool smooth, double alpha)
{
    // Empty slices are normal, for instance with a cap of 0, and would lead to a division by zero
    // or a zero scale below.
    if (src.size.width <= 0 || src.size.height <= 0 || dst.size.width <= 0 || dst.size.height <= 0) return;
    // A surface of its own for the slice makes repeating and padding work on this part alone,
    // without drawing in pixels of its neighbours.
    cairo_surface_t* part = cairo_surface_create_for_rectangle(surface, src.origin.x, src.origin.y, src.size.width,
                                                               src.size.height);
    cairo_save(cr);
    cairo_new_path(cr);
    cairo_rectangle(cr, dst.origin.x, dst.origin.y, dst.size.width, dst.size.height);
    cairo_clip(cr);
    cairo_translate(cr, dst.origin.x, dst.origin.y);
    // A tile keeps its natural size, one pixel being 1/scale points, while a stretched piece fills
    // its destination.
    if (tile) cairo_scale(cr, 1 / scale, 1 / scale);
    else cairo_scale(cr, dst.size.width / src.size.width, dst.size.height / src.size.height);
    cairo_set_source_surface(cr, part, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), smooth ? CAIRO_FILTER_GOOD : CAIRO_FILTER_NEAREST);
    cairo_pattern_set_extend(cairo_get_source(cr), tile ? CAIRO_EXTEND_REPEAT : CAIRO_EXTEND_PAD);
    cairo_paint_with_alpha(cr, alpha);
    cairo_restore(cr);
    cairo_surface_destroy(part);
}
}  // namespace

void Context::drawImage(const Image& image, const Rect& rect, bool smooth)
{
    if (image.isEmpty()) return;
    Rect r = rect.standardized();
    const EdgeInsets& cap = image.capInsets();
    bool sliced = cap.top > 0 || cap.left > 0 || cap.bottom > 0 || cap.right > 0;
    // The slices are cut straight from the stored pixels, which match the cap insets only when the
    // image needs no turning.
    if (!sliced || image.orientation() != ImageOrientation::Up) {
        image.drawInRect(cr_, r, smooth ? Interpolation::Default : Interpolation::None, alpha_);
        return;
    }
    // Nine slices: the corners keep their size, the edges stretch (or repeat) along one axis and
    // the middle along both.
    double scale = image.scale() > 0 ? image.scale() : 1;
    Size size = image.size();
    bool tile = image.resizingMode() == ImageResizingMode::Tile;
    // Slice edges in the image and in the target, both in points. A 30-point image with caps of 10
    // drawn 100 wide has edges 0, 10, 20, 30 and 0, 10, 90, 100, so the middle grows from 10 to
    // 80.
    double sx[4] = {0, cap.left, size.width - cap.right, size.width};
    double sy[4] = {0, cap.top, size.height - cap.bottom, size.height};
    double dx[4] = {r.minX(), r.minX() + cap.left, r.maxX() - cap.right, r.maxX()};
    double dy[4] = {r.minY(), r.minY() + cap.top, r.maxY() - cap.bottom, r.maxY()};
    // Without a turn, the slices' edges go to whole device pixels: their clips are then plain
    // pixel rectangles (an edge between pixels makes every piece a masked composite, many times
    // slower, as a rectangle that moves or grows by fractions of a point does on every frame).
    cairo_matrix_t m;
    cairo_get_matrix(cr_, &m);
    if (m.xy == 0 && m.yx == 0 && m.xx != 0 && m.yy != 0) {
        // Rounds in device pixels and converts back: at scale 2 without an offset, 10.3 becomes
        // 20.6, then 21, then 10.5. Neighbouring slices share the moved edge, so no gap opens
        // between them.
        for (double& x : dx) x = (std::round(m.xx * x + m.x0) - m.x0) / m.xx;
        for (double& y : dy) y = (std::round(m.yy * y + m.y0) - m.y0) / m.yy;
    }
    cairo_surface_t* surface = image.cairoSurface();
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) {
            Rect src(sx[col] * scale, sy[row] * scale, (sx[col + 1] - sx[col]) * scale, (sy[row + 1] - sy[row]) * scale);
            // When the target is smaller than its caps together, the middle size turns negative
            // and drawPiece skips those pieces.
            Rect dst(dx[col], dy[row], dx[col + 1] - dx[col], dy[row + 1] - dy[row]);
            // Corners are drawn at their own size and need no repeating, even in tile mode.
            bool stretched = col == 1 || row == 1;
            drawPiece(cr_, surface, src, dst, scale, tile && stretched, smooth, alpha_);
        }
}

bool Context::writePng(const std::string& path) const
{
    cairo_surface_t* s = surface();
    // Completes pending drawing before the pixels are read. An open transparency layer is not
    // included, since it reaches this surface only when it ends.
    cairo_surface_flush(s);
    return cairo_surface_write_to_png(s, path.c_str()) == CAIRO_STATUS_SUCCESS;
}

}  // namespace gfx
