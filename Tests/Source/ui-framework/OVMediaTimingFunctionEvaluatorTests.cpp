// Expected values come from solving the Bezier curves numerically in Python (bisection to full
// double precision on the parameter); the tolerance of each row follows the curve's slope there,
// since the evaluator stops once the solved coordinate is within 0.001.
#include "Source/ui-framework/OVMediaTimingFunctionEvaluator.h"

#include <gtest/gtest.h>

namespace {

using ui::TimingFunction;

struct Row {
    const char* curve;
    TimingFunction function;
    float v;
    float xAtY, xTol;
    float yAtX, yTol;
};

TEST(OVMediaTimingFunctionEvaluator, SolvesBothDirectionsAgainstReferenceValues)
{
    const auto eio = TimingFunction::easeInEaseOut();
    const auto in = TimingFunction::easeIn();
    const auto out = TimingFunction::easeOut();
    const auto def = TimingFunction::systemDefault();
    // Flat start: the progress hardly moves at first, so Newton from t = v goes astray.
    const auto flat = TimingFunction::withControlPoints(0.6, 0, 1, 0.2);
    const Row rows[] = {
        {"ease-in-ease-out", eio, 0.1f, 0.220708f, 0.0012f, 0.019722f, 0.001f},
        {"ease-in-ease-out", eio, 0.5f, 0.5f, 0.001f, 0.5f, 0.0019f},
        {"ease-in-ease-out", eio, 0.9f, 0.779292f, 0.0012f, 0.980278f, 0.001f},
        {"ease-in", in, 0.5f, 0.6575f, 0.001f, 0.315357f, 0.0012f},
        {"ease-out", out, 0.5f, 0.3425f, 0.001f, 0.684643f, 0.0012f},
        {"default", def, 0.1f, 0.103337f, 0.001f, 0.094796f, 0.0017f},
        {"default", def, 0.9f, 0.622780f, 0.0018f, 0.994316f, 0.001f},
        {"flat start", flat, 0.003f, 0.121510f, 0.0213f, 0.000002f, 0.001f},
        {"flat start", flat, 0.1f, 0.568653f, 0.0023f, 0.001998f, 0.001f},
        {"flat start", flat, 0.9f, 0.997793f, 0.001f, 0.436831f, 0.0024f},
    };
    for (const auto& r : rows) {
        OVMediaTimingFunctionEvaluator e(r.function);
        EXPECT_NEAR(e.evaluateXAtY(r.v), r.xAtY, r.xTol) << r.curve << " x at y " << r.v;
        EXPECT_NEAR(e.evaluateYAtX(r.v), r.yAtX, r.yTol) << r.curve << " y at x " << r.v;
    }
}

TEST(OVMediaTimingFunctionEvaluator, LinearReturnsItsInput)
{
    OVMediaTimingFunctionEvaluator e(TimingFunction::linear());
    for (float v : {0.0f, 0.013f, 0.37f, 0.5f, 0.999f, 1.0f}) {
        EXPECT_NEAR(e.evaluateXAtY(v), v, 0.001f);
        EXPECT_NEAR(e.evaluateYAtX(v), v, 0.001f);
    }
}

TEST(OVMediaTimingFunctionEvaluator, ExtrapolatesOutsideTheUnitRangeWithoutClamping)
{
    // Control points on thirds make X = Y = t, so Newton lands at once and the value passes
    // through unclamped.
    OVMediaTimingFunctionEvaluator e(TimingFunction::withControlPoints(1.0 / 3, 1.0 / 3, 2.0 / 3, 2.0 / 3));
    EXPECT_NEAR(e.evaluateXAtY(1.25f), 1.25f, 0.001f);
    EXPECT_NEAR(e.evaluateYAtX(-0.2f), -0.2f, 0.001f);
}

}  // namespace
