/*
 * Value types for flat and projected geometry, in which a box may be stored with negative sizes
 * and a matrix multiplies a row vector from the right. Rectangles keep whatever sizes they are
 * given, and the edge accessors order them on reading, so the derived operations start from the
 * accessors or a standardized copy. A rectangle with an infinite origin serves as "no rectangle"
 * and passes between intersection and union as such. Both matrix types build the -By variants by
 * putting the new step before the existing transform, and fromAffine and affine carry the plane
 * part from one matrix type to the other. Operations return new values and leave their operands
 * unchanged.
 */
#pragma once
// Plane geometry in points: the sizes and positions every view and layer works with.

#include <algorithm>
#include <cmath>
#include <limits>

namespace gfx {

struct Point {
    double x = 0, y = 0;
    bool operator==(const Point&) const = default;
};

struct Size {
    double width = 0, height = 0;
    bool operator==(const Size&) const = default;
};

// Amounts are taken off each side, so a negative one moves that side outwards. Positional
// initialisers follow the order top, left, bottom, right.
struct EdgeInsets {
    double top = 0, left = 0, bottom = 0, right = 0;
    bool operator==(const EdgeInsets&) const = default;
};

// Sizes may be negative: Rect(10, 0, -10, 5) covers x from 0 to 10. Read edges through minX to
// maxY, because origin is the top left corner only when both sizes are non-negative.
struct Rect {
    Point origin;
    Size size;

    Rect() = default;
    Rect(double x, double y, double w, double h) : origin{x, y}, size{w, h} {}
    Rect(Point o, Size s) : origin(o), size(s) {}
    // Compares the stored fields, not the area covered: Rect(10, 0, -10, 5) and Rect(0, 0, 10, 5)
    // differ until both are standardized.
    bool operator==(const Rect&) const = default;

    double minX() const { return std::min(origin.x, origin.x + size.width); }
    double minY() const { return std::min(origin.y, origin.y + size.height); }
    double maxX() const { return std::max(origin.x, origin.x + size.width); }
    double maxY() const { return std::max(origin.y, origin.y + size.height); }
    double midX() const { return (minX() + maxX()) / 2; }
    double midY() const { return (minY() + maxY()) / 2; }
    double width() const { return std::fabs(size.width); }
    double height() const { return std::fabs(size.height); }
    bool isEmpty() const { return size.width == 0 || size.height == 0 || isNull(); }
    // One infinite origin coordinate of either sign is enough; the size plays no part. A
    // zero-sized rectangle at a finite origin is empty but not null, and it still has a position.
    bool isNull() const { return std::isinf(origin.x) || std::isinf(origin.y); }
    static Rect null()
    {
        double inf = std::numeric_limits<double>::infinity();
        return Rect(inf, inf, 0, 0);
    }
    Rect standardized() const { return Rect(minX(), minY(), width(), height()); }
    // The minimum edges belong to the rectangle and the maximum edges do not, so of two rectangles
    // sharing an edge just one contains a point on it, and an empty one contains none.
    bool contains(Point p) const { return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY(); }
    Rect offsetBy(double dx, double dy) const { return Rect(origin.x + dx, origin.y + dy, size.width, size.height); }
    // Negative amounts enlarge. The size is not clamped at zero: insetting a width of 10 by 6
    // gives origin 6 and width -2, which the accessors read as 4 to 6.
    Rect insetBy(double dx, double dy) const
    {
        Rect r = standardized();
        return Rect(r.origin.x + dx, r.origin.y + dy, r.size.width - 2 * dx, r.size.height - 2 * dy);
    }
    Rect inset(const EdgeInsets& i) const
    {
        Rect r = standardized();
        return Rect(r.origin.x + i.left, r.origin.y + i.top, r.size.width - i.left - i.right,
                    r.size.height - i.top - i.bottom);
    }
    // The smallest rectangle with whole-number edges that covers this one. Both edges are rounded,
    // not the width: x 0.5 with width 1 ends at 1.5, so the result runs from 0 to 2.
    Rect integral() const
    {
        Rect r = standardized();
        double x0 = std::floor(r.minX()), y0 = std::floor(r.minY());
        return Rect(x0, y0, std::ceil(r.maxX()) - x0, std::ceil(r.maxY()) - y0);
    }
    Rect intersection(const Rect& o) const
    {
        double x0 = std::max(minX(), o.minX()), y0 = std::max(minY(), o.minY());
        double x1 = std::min(maxX(), o.maxX()), y1 = std::min(maxY(), o.maxY());
        // The strict comparisons let touching rectangles meet in a zero-sized strip: 0 to 10 and
        // 10 to 20 give x 10, width 0. Two null rectangles would pass them as well and then
        // produce a NaN size from infinity minus infinity, hence the explicit test.
        if (isNull() || o.isNull() || x1 < x0 || y1 < y0) return null();
        return Rect(x0, y0, x1 - x0, y1 - y0);
    }
    Rect unionWith(const Rect& o) const
    {
        // Null is the neutral element, so a union can be accumulated starting from null(). Without
        // these returns its infinite edge would make the width infinite. An empty but non-null
        // rectangle still stretches the result to its position.
        if (isNull()) return o;
        if (o.isNull()) return *this;
        double x0 = std::min(minX(), o.minX()), y0 = std::min(minY(), o.minY());
        return Rect(x0, y0, std::max(maxX(), o.maxX()) - x0, std::max(maxY(), o.maxY()) - y0);
    }
};

// Maps x to a*x + c*y + tx and y to b*x + d*y + ty. The factories and concat initialise by
// position, so the field order must stay as it is.
struct AffineTransform {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
    bool operator==(const AffineTransform&) const = default;

    static AffineTransform identity() { return {}; }
    static AffineTransform translation(double x, double y) { return {1, 0, 0, 1, x, y}; }
    static AffineTransform scale(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
    // A positive angle turns the x axis towards the y axis, which looks clockwise when y grows
    // downwards: a quarter turn takes (1, 0) to (0, 1).
    static AffineTransform rotation(double angle)
    {
        double cs = std::cos(angle), sn = std::sin(angle);
        return {cs, sn, -sn, cs, 0, 0};
    }
    // An exact comparison: a full turn built by rotation() is not the identity, because its sine
    // is not exactly zero.
    bool isIdentity() const { return *this == AffineTransform{}; }
    // this, then other
    AffineTransform concat(const AffineTransform& o) const
    {
        return {a * o.a + b * o.c,         a * o.b + b * o.d,         c * o.a + d * o.c,
                c * o.b + d * o.d,         tx * o.a + ty * o.c + o.tx, tx * o.b + ty * o.d + o.ty};
    }
    // The new step acts on points before the existing transform, so its offset is measured in the
    // transformed units: scale(2, 2).translatedBy(10, 0) takes the origin to (20, 0).
    AffineTransform translatedBy(double x, double y) const { return translation(x, y).concat(*this); }
    AffineTransform scaledBy(double sx, double sy) const { return scale(sx, sy).concat(*this); }
    AffineTransform rotatedBy(double angle) const { return rotation(angle).concat(*this); }
    // Only a determinant of exactly zero counts as singular, and the transform then comes back
    // unchanged, so a caller that needs a true inverse has to test for that case itself.
    AffineTransform inverted() const
    {
        double det = a * d - b * c;
        if (det == 0) return *this;
        return {d / det, -b / det, -c / det, a / det, (c * ty - d * tx) / det, (b * tx - a * ty) / det};
    }
    Point apply(Point p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
    // A size is a displacement, so the translation is left out. Components can come out negative,
    // as under a mirroring scale.
    Size apply(Size s) const { return {a * s.width + c * s.height, b * s.width + d * s.height}; }
    // The result is the upright bounding box of the four mapped corners, since a rotation may make
    // any corner the extreme one. A 10 by 10 square turned by 45 degrees gives a box about 14.14
    // wide.
    Rect apply(const Rect& r) const
    {
        Point p[4] = {apply(Point{r.minX(), r.minY()}), apply(Point{r.maxX(), r.minY()}),
                      apply(Point{r.minX(), r.maxY()}), apply(Point{r.maxX(), r.maxY()})};
        double x0 = p[0].x, x1 = p[0].x, y0 = p[0].y, y1 = p[0].y;
        for (auto& q : p) {
            x0 = std::min(x0, q.x); x1 = std::max(x1, q.x);
            y0 = std::min(y0, q.y); y1 = std::max(y1, q.y);
        }
        return Rect(x0, y0, x1 - x0, y1 - y0);
    }
};

// A 4x4 homogeneous transform in the row-vector convention: a point (x, y, z, 1) times the
// matrix. The affine entries sit where AffineTransform keeps them (m11 = a, m12 = b, m21 = c,
// m22 = d, m41 = tx, m42 = ty); m34 carries the perspective (-1/eye distance).
struct Transform3D {
    // concat and inverted walk these fields as a row-major array of 16 starting at m11, so they
    // must stay sixteen consecutive doubles in this order.
    double m11 = 1, m12 = 0, m13 = 0, m14 = 0;
    double m21 = 0, m22 = 1, m23 = 0, m24 = 0;
    double m31 = 0, m32 = 0, m33 = 1, m34 = 0;
    double m41 = 0, m42 = 0, m43 = 0, m44 = 1;
    bool operator==(const Transform3D&) const = default;

    static Transform3D identity() { return {}; }
    static Transform3D translation(double tx, double ty, double tz = 0)
    {
        Transform3D t;
        t.m41 = tx; t.m42 = ty; t.m43 = tz;
        return t;
    }
    static Transform3D scale(double sx, double sy, double sz = 1)
    {
        Transform3D t;
        t.m11 = sx; t.m22 = sy; t.m33 = sz;
        return t;
    }
    // Rotation by `angle` radians about the axis (x, y, z); a zero axis gives the identity.
    static Transform3D rotation(double angle, double x, double y, double z)
    {
        double len = std::sqrt(x * x + y * y + z * z);
        if (len == 0) return {};
        // The formula below needs a unit axis; after this (0, 0, 5) turns exactly like (0, 0, 1),
        // and that axis gives the same plane entries as AffineTransform::rotation.
        x /= len; y /= len; z /= len;
        double c = std::cos(angle), s = std::sin(angle), k = 1 - c;
        Transform3D t;
        t.m11 = c + x * x * k;     t.m12 = x * y * k + z * s; t.m13 = x * z * k - y * s;
        t.m21 = x * y * k - z * s; t.m22 = c + y * y * k;     t.m23 = y * z * k + x * s;
        t.m31 = x * z * k + y * s; t.m32 = y * z * k - x * s; t.m33 = c + z * z * k;
        return t;
    }
    static Transform3D fromAffine(const AffineTransform& a)
    {
        Transform3D t;
        t.m11 = a.a; t.m12 = a.b; t.m21 = a.c; t.m22 = a.d; t.m41 = a.tx; t.m42 = a.ty;
        return t;
    }
    // Identity with the perspective entry set (m34 = -1/distance).
    static Transform3D perspective(double m34)
    {
        Transform3D t;
        // By itself this leaves points of the plane z = 0 where they are; it shows once an earlier
        // step has given them depth.
        t.m34 = m34;
        return t;
    }

    bool isIdentity() const { return *this == Transform3D{}; }
    // True when the matrix only moves points within the plane (no depth, no perspective).
    bool isAffine() const
    {
        // Exact tests, including m33, so a scale along z alone already makes the matrix non-affine
        // although it does not move points of the plane z = 0.
        return m13 == 0 && m14 == 0 && m23 == 0 && m24 == 0 && m31 == 0 && m32 == 0 && m33 == 1 && m34 == 0 &&
               m43 == 0 && m44 == 1;
    }
    // The plane part (depth and perspective dropped): what hit testing and the 2D renderer use.
    AffineTransform affine() const { return {m11, m12, m21, m22, m41, m42}; }

    // this, then other
    Transform3D concat(const Transform3D& o) const
    {
        const double* a = &m11;
        const double* b = &o.m11;
        Transform3D r;
        double* out = &r.m11;
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) {
                double sum = 0;
                for (int k = 0; k < 4; ++k) sum += a[i * 4 + k] * b[k * 4 + j];
                out[i * 4 + j] = sum;
            }
        return r;
    }
    // The step comes before the existing matrix, so depth added here reaches its perspective:
    // perspective(-0.002).translatedBy(0, 0, 100) has m44 = 1 - 0.2 = 0.8, and apply then takes x
    // = 10 to 12.5.
    Transform3D translatedBy(double tx, double ty, double tz = 0) const { return translation(tx, ty, tz).concat(*this); }
    Transform3D scaledBy(double sx, double sy, double sz = 1) const { return scale(sx, sy, sz).concat(*this); }
    Transform3D rotatedBy(double angle, double x, double y, double z) const
    {
        return rotation(angle, x, y, z).concat(*this);
    }
    // The inverse; a singular matrix is returned unchanged.
    Transform3D inverted() const
    {
        const double* m = &m11;
        double inv[16];
        // Each entry is a signed 3x3 cofactor stored already transposed, so dividing by the
        // determinant is all that remains.
        inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
                 m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
        inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] -
                 m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
        inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] +
                 m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
        inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] -
                  m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
        inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] -
                 m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
        inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] +
                 m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
        inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] -
                 m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
        inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] +
                  m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
        inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] +
                 m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
        inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] -
                 m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
        inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] +
                  m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
        inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] -
                  m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
        inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] -
                 m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
        inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] +
                 m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
        inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] -
                  m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
        inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] +
                  m[8] * m[1] * m[6] - m[8] * m[2] * m[5];
        // The first row times the first column of the cofactors is the determinant, so it needs no
        // separate expansion.
        double det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
        if (det == 0) return *this;
        Transform3D r;
        double* out = &r.m11;
        for (int i = 0; i < 16; ++i) out[i] = inv[i] / det;
        return r;
    }
    // Projects a point of the plane z = 0 (with the perspective divide).
    Point apply(Point p) const
    {
        // With z = 0 the third row contributes nothing, and the resulting depth is not computed.
        double x = p.x * m11 + p.y * m21 + m41;
        double y = p.x * m12 + p.y * m22 + m42;
        double w = p.x * m14 + p.y * m24 + m44;
        // A w of 0 has no finite projection, so x and y are then returned undivided.
        if (w != 0 && w != 1) { x /= w; y /= w; }
        return {x, y};
    }
};

}  // namespace gfx
