#pragma once
// A drawing context over Cairo: paths, fills and strokes, clipping, transforms, transparency
// layers, gradients and pictures. Coordinates are points with y growing downwards. A context
// either draws on a Cairo context it is given or owns a fresh ARGB32 image surface.
//
// The current context: drawRect and other drawing code reach the context they should draw in
// through Context::current(); with none pushed, drawing paints nothing.

#include "Platform/Graphics/Color.h"
#include "Platform/Graphics/Geometry.h"

#include <memory>
#include <string>
#include <vector>

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;

namespace gfx {

class Image;

enum class FillRule { NonZero, EvenOdd };
enum class LineCap { Butt, Round, Square };
enum class LineJoin { Miter, Round, Bevel };

// Radii of the four corners of a rounded rectangle.
struct CornerRadii {
    double topLeft = 0, topRight = 0, bottomRight = 0, bottomLeft = 0;
    static CornerRadii all(double r) { return {r, r, r, r}; }
};

// Colour stops of a gradient; locations in 0...1 (empty: spread evenly).
struct Gradient {
    std::vector<Color> colors;
    std::vector<double> locations;
};

enum GradientOptions : unsigned {
    GradientNoExtension = 0,
    GradientDrawsBeforeStart = 1,  // the first colour continues before the start
    GradientDrawsAfterEnd = 2,     // the last colour continues after the end
};

class Context {
public:
    // Draws on `cr` (a reference is taken and released with the context).
    explicit Context(cairo_t* cr);
    // A transparent (or, when opaque, black) ARGB32 picture of `size` points at `scale` pixels
    // per point; the context's unit is the point.
    static std::unique_ptr<Context> makeImage(Size size, double scale = 1, bool opaque = false);
    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    cairo_t* cairo() const { return cr_; }
    // The surface drawn on (the image of makeImage).
    cairo_surface_t* surface() const;
    // Size of the image in points and its scale (makeImage only; 0 otherwise).
    Size size() const { return size_; }
    double scale() const { return scale_; }

    // --- the current context -----------------------------------------------------------------
    static Context* current();
    static void push(Context* context);
    static void pop();

    // --- state ---------------------------------------------------------------------------------
    void save();
    void restore();
    void translate(double tx, double ty);
    void scaleBy(double sx, double sy);
    void rotate(double radians);
    void concat(const AffineTransform& t);
    AffineTransform transform() const;
    void setAlpha(double alpha);  // applies to every later fill and stroke
    double alpha() const;

    // --- paths ---------------------------------------------------------------------------------
    void beginPath();
    void moveTo(Point p);
    void lineTo(Point p);
    void curveTo(Point control1, Point control2, Point end);
    void quadCurveTo(Point control, Point end);
    void closePath();
    void addRect(const Rect& r);
    void addRoundedRect(const Rect& r, const CornerRadii& radii);
    void addRoundedRect(const Rect& r, double radius) { addRoundedRect(r, CornerRadii::all(radius)); }
    void addEllipse(const Rect& r);
    // An arc about `center`; clockwise (on a y-down picture) runs through increasing angles.
    void addArc(Point center, double radius, double startAngle, double endAngle, bool clockwise);
    // A line towards p1, then an arc of `radius` tangent to (current point, p1) and (p1, p2).
    void addArcToPoint(Point p1, Point p2, double radius);
    bool hasCurrentPoint() const;

    // --- painting ------------------------------------------------------------------------------
    void setFillColor(const Color& c);
    void setStrokeColor(const Color& c);
    void setLineWidth(double w);
    void setLineCap(LineCap cap);
    void setLineJoin(LineJoin join);
    void setLineDash(const std::vector<double>& lengths, double phase = 0);
    // Fill and stroke consume the path.
    void fillPath(FillRule rule = FillRule::NonZero);
    void strokePath();
    void fillRect(const Rect& r);
    void strokeRect(const Rect& r);
    // Makes the rectangle transparent.
    void clearRect(const Rect& r);

    // --- clipping ------------------------------------------------------------------------------
    void clipToRect(const Rect& r);
    // Clips to the current path (consumed).
    void clip(FillRule rule = FillRule::NonZero);
    Rect clipBoundingBox() const;

    // --- transparency layers ---------------------------------------------------------------------
    // Drawing until the end goes into a group that is then composited with `alpha`.
    void beginTransparencyLayer(double alpha = 1);
    void endTransparencyLayer();

    // --- gradients (clipped to the current clip; the path is left alone) --------------------------
    void drawLinearGradient(const Gradient& g, Point start, Point end, unsigned options = GradientNoExtension);
    // Paints the current Cairo source through the alpha of a linear gradient that continues past both
    // ends (what drawing that gradient into a group of its own and masking with the group gives).
    void maskWithLinearGradient(const Gradient& g, Point start, Point end);
    // Two circles; the options extend past the start and end circles.
    void drawRadialGradient(const Gradient& g, Point startCenter, double startRadius, Point endCenter,
                            double endRadius, unsigned options = GradientNoExtension);

    // --- pictures ------------------------------------------------------------------------------------
    // Draws a Cairo surface of pixelSize pixels scaled into `r`; smooth or nearest-neighbour.
    void drawSurface(cairo_surface_t* surface, Size pixelSize, const Rect& r, bool smooth = true);

    // An image scaled into `r` at the context's alpha, in its orientation; an image with cap
    // insets is drawn in nine slices (corners kept, edges and middle stretched or tiled).
    void drawImage(const Image& image, const Rect& r, bool smooth = true);

    // --- output -----------------------------------------------------------------------------------
    // Writes the image (makeImage contexts) as PNG; false on failure.
    bool writePng(const std::string& path) const;

private:
    Context() = default;
    void setSource(const Color& c);

    cairo_t* cr_ = nullptr;
    Size size_;
    double scale_ = 0;
    Color fill_ = Color::black();
    Color stroke_ = Color::black();
    double alpha_ = 1;
    // Saved states; a transparency layer's entry carries its group alpha (else -1).
    struct Saved {
        double alpha;
        Color fill, stroke;
        double layerAlpha;
    };
    std::vector<Saved> saved_;
};

// Scoped push of a current context.
class ContextScope {
public:
    explicit ContextScope(Context* c) { Context::push(c); }
    ~ContextScope() { Context::pop(); }
    ContextScope(const ContextScope&) = delete;
    ContextScope& operator=(const ContextScope&) = delete;
};

}  // namespace gfx
