/*
 * Converts between the two coordinates of a cubic timing curve. The constructor turns the four
 * control points into polynomial coefficients for x and for y; an evaluation solves one polynomial
 * for the curve parameter t and puts that t into the other. The solver tries Newton's method first
 * and falls back to bisection.
 */
#include "Source/ui-framework/OVMediaTimingFunctionEvaluator.h"

#include <cmath>

namespace {

// Measured on the curve's value, not on t, so where the curve is steep or flat the error in t
// differs.
constexpr float kTolerance = 0.001f;
constexpr float kFlatSlope = 0.000001f;
constexpr int kNewtonSteps = 8;

// Bernstein control coordinates to power-basis coefficients.
void coefficients(float p0, float p1, float p2, float p3, float out[4])
{
    out[0] = p0;
    // Control values 0, 0.25, 0.25, 1 give the coefficients 0, 0.75, -0.75, 1; their sum is the
    // value at t = 1, the last control point.
    out[1] = 3 * p1 - 3 * p0;
    out[2] = 3 * p0 - 6 * p1 + 3 * p2;
    out[3] = 3 * p1 - p0 - 3 * p2 + p3;
}

}  // namespace

OVMediaTimingFunctionEvaluator::OVMediaTimingFunctionEvaluator(const ui::TimingFunction& function)
{
    gfx::Point p[4];
    for (int i = 0; i < 4; ++i) p[i] = function.controlPoint(i);
    c0x_ = float(p[0].x), c0y_ = float(p[0].y);
    c1x_ = float(p[1].x), c1y_ = float(p[1].y);
    c2x_ = float(p[2].x), c2y_ = float(p[2].y);
    c3x_ = float(p[3].x), c3y_ = float(p[3].y);
    coefficients(c0x_, c1x_, c2x_, c3x_, coefficientsX_);
    coefficients(c0y_, c1y_, c2y_, c3y_, coefficientsY_);
}

float OVMediaTimingFunctionEvaluator::polynomial(const float c[4], double t)
{
    float tf = float(t);
    return c[0] + c[1] * tf + c[2] * tf * tf + c[3] * tf * tf * tf;
}

double OVMediaTimingFunctionEvaluator::solve(const float s[4], float v)
{
    // The wanted value is a good first guess, as timing curves normally run from 0 to 1 in both
    // coordinates.
    double t = v;
    for (int i = 0; i < kNewtonSteps; ++i) {
        float value = polynomial(s, t);
        if (std::fabs(value - v) < kTolerance) return t;
        float tf = float(t);
        float slope = s[1] + 2 * s[2] * tf + 3 * s[3] * tf * tf;
        // Dividing by a slope near zero would throw t far away.
        if (std::fabs(slope) < kFlatSlope) break;
        // With the coefficients 0, 0.75, -0.75, 1 and v = 0.5, the value at t = 0.5 is 0.3125 and
        // the slope 0.75, so t moves to 0.75.
        t = t - double(value - v) / double(slope);
    }
    // Newton did not meet the tolerance: bisect inside the curve's own range.
    if (v < 0) return 0;
    if (v > 1) return 1;
    double lo = 0, hi = 1;
    t = v;
    while (lo < hi) {
        float value = polynomial(s, t);
        if (std::fabs(value - v) < kTolerance) break;
        // Halving relies on the polynomial rising with t between 0 and 1.
        if (value < v) lo = t;
        else hi = t;
        double next = lo + (hi - lo) / 2;
        if (next == t) break;  // the interval can shrink no further in double precision
        t = next;
    }
    return t;
}

float OVMediaTimingFunctionEvaluator::evaluateYAtX(float x) const
{
    return polynomial(coefficientsY_, solve(coefficientsX_, x));
}

float OVMediaTimingFunctionEvaluator::evaluateXAtY(float y) const
{
    // If y rises past a value and comes back, several t fit; the result is the one the solver
    // reaches from t = y.
    return polynomial(coefficientsX_, solve(coefficientsY_, y));
}
