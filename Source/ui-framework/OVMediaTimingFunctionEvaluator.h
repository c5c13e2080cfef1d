#pragma once
// Evaluates a timing curve (a cubic Bezier from time fraction to progress) in both directions:
// the progress at a time fraction, and the time fraction at which a progress is reached. The
// interactive animation uses the second when it hands an animation back to its own curve, so
// that the animation goes on from where it stands without a jump.

#include "Platform/UI/Animation.h"

class OVMediaTimingFunctionEvaluator {
public:
    explicit OVMediaTimingFunctionEvaluator(const ui::TimingFunction& function);

    // Y where X(t) = x, and X where Y(t) = y. Not clamped: values outside 0...1 are
    // extrapolated when Newton's method converges there.
    float evaluateYAtX(float x) const;
    float evaluateXAtY(float y) const;

private:
    // Solves S(t) = v for t, S having the coefficients s.
    static double solve(const float s[4], float v);
    static float polynomial(const float c[4], double t);

    float coefficientsX_[4];
    float coefficientsY_[4];
    float c0x_, c0y_, c1x_, c1y_, c2x_, c2y_, c3x_, c3y_;
};
