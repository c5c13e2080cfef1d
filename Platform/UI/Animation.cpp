/*
 * Turns an animation record and a parent time into property values written to a target. apply()
 * maps the parent time to a phase and an active time, splits the active time into a repeat number
 * and a time within one pass, and hands both to applyLocal(). There a property animation reads the
 * value below, gets its own value from valueAt() and writes the result back, while a group passes
 * the time on as the parent time of its children. The value arithmetic, timing curves and spring
 * solution underneath keep no state between calls.
 */
#include "Platform/UI/Animation.h"

#include "Platform/Foundation/Clock.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ui {

double currentMediaTime() { return fnd::Clock::hostTime(); }

// --- values ------------------------------------------------------------------------------

namespace {

constexpr double kPi = 3.14159265358979323846;

// A transform in the plane taken apart: scale, rotation, translation (shear is dropped).
struct PlaneParts {
    double sx = 1, sy = 1, angle = 0, tx = 0, ty = 0;
};

// The angle comes from the first row alone and sx is never negative, so a mirrored transform
// carries its flip in sy. A flip in x (m11 = -1, m22 = 1) comes out as sx = 1, angle = pi, sy =
// -1.
PlaneParts decompose(const gfx::Transform3D& m)
{
    PlaneParts p;
    p.sx = std::hypot(m.m11, m.m12);
    p.angle = std::atan2(m.m12, m.m11);
    double det = m.m11 * m.m22 - m.m12 * m.m21;
    // With an empty first row there is nothing to divide by, so the length of the second row
    // stands in.
    p.sy = p.sx != 0 ? det / p.sx : std::hypot(m.m21, m.m22);
    p.tx = m.m41;
    p.ty = m.m42;
    return p;
}

// Scales first, then rotates, the order decompose() assumes. The two undo each other when there is
// no shear and sx is not 0.
gfx::Transform3D compose(const PlaneParts& p)
{
    gfx::Transform3D t;
    double c = std::cos(p.angle), s = std::sin(p.angle);
    t.m11 = p.sx * c;
    t.m12 = p.sx * s;
    t.m21 = -p.sy * s;
    t.m22 = p.sy * c;
    t.m41 = p.tx;
    t.m42 = p.ty;
    return t;
}

double lerp(double a, double b, double t) { return a + (b - a) * t; }

// The plain values (a number, a point, a size, a rectangle, a colour) combined component by
// component: each component of the result is `f` of the two values' components.
template <class F>
double zip(double x, double y, F f)
{
    return f(x, y);
}
template <class F>
gfx::Point zip(const gfx::Point& x, const gfx::Point& y, F f)
{
    return gfx::Point{f(x.x, y.x), f(x.y, y.y)};
}
template <class F>
gfx::Size zip(const gfx::Size& x, const gfx::Size& y, F f)
{
    return gfx::Size{f(x.width, y.width), f(x.height, y.height)};
}
template <class F>
gfx::Rect zip(const gfx::Rect& x, const gfx::Rect& y, F f)
{
    return gfx::Rect(f(x.origin.x, y.origin.x), f(x.origin.y, y.origin.y), f(x.size.width, y.size.width),
                     f(x.size.height, y.size.height));
}
template <class F>
gfx::Color zip(const gfx::Color& x, const gfx::Color& y, F f)
{
    return gfx::Color(f(x.red, y.red), f(x.green, y.green), f(x.blue, y.blue), f(x.alpha, y.alpha));
}

// Two values of one kind combined: none stays none, plain values go component by component through
// `plain`, transforms through `transform`.
template <class Plain, class Transform>
AnimationValue combine(const AnimationValue& a, const AnimationValue& b, Plain plain, Transform transform)
{
    return std::visit(
        [&](const auto& x) -> AnimationValue {
            using T = std::decay_t<decltype(x)>;
            // Throws std::bad_variant_access when the kinds differ, so callers compare index()
            // first or pass the same value twice.
            const T& y = std::get<T>(b);
            if constexpr (std::is_same_v<T, std::monostate>) {
                return x;
            } else if constexpr (std::is_same_v<T, gfx::Transform3D>) {
                return transform(x, y);
            } else {
                return zip(x, y, plain);
            }
        },
        a);
}

gfx::Transform3D elementwise(const gfx::Transform3D& a, const gfx::Transform3D& b, double t)
{
    gfx::Transform3D r;
    // Walks the matrix as 16 doubles in a row, which relies on Transform3D storing its entries one
    // after another from m11 on.
    const double* pa = &a.m11;
    const double* pb = &b.m11;
    double* pr = &r.m11;
    for (int i = 0; i < 16; ++i) pr[i] = lerp(pa[i], pb[i], t);
    return r;
}

// The transform applied k times over, for cumulative repeats and for negation. In the plane each
// part is raised on its own: scale 2, angle 0.1 and tx 10 with k = 3 become 8, 0.3 and 30.
gfx::Transform3D powerOf(const gfx::Transform3D& m, double k)
{
    if (m.isAffine()) {
        PlaneParts p = decompose(m);
        // Zero and negative scales stay as they are: a fractional power of a negative number is
        // NaN, and 0 to a negative power is infinite.
        auto pw = [k](double s) { return s > 0 ? std::pow(s, k) : s; };
        p.sx = pw(p.sx);
        p.sy = pw(p.sy);
        p.angle *= k;
        p.tx *= k;
        p.ty *= k;
        return compose(p);
    }
    gfx::Transform3D r;
    // A transform outside the plane can only be repeated whole times, so k is rounded and held to
    // 0...64; 2.6 gives three steps. The upper limit bounds the loop for a high repeat number.
    int n = static_cast<int>(std::min(64.0, std::max(0.0, std::round(k))));
    for (int i = 0; i < n; ++i) r = r.concat(m);
    return r;
}

}  // namespace

namespace animation_values {

bool isNone(const AnimationValue& v) { return std::holds_alternative<std::monostate>(v); }

AnimationValue interpolate(const AnimationValue& a, const AnimationValue& b, double t)
{
    if (a.index() != b.index()) return t < 0.5 ? a : b;
    // The exact ends skip the arithmetic, so a transform keeps its shear there, which decompose()
    // would drop. Other t are not clamped: a spring at t = 1.1 between 0 and 10 gives 11.
    if (t == 0) return a;
    if (t == 1) return b;
    return combine(
        a, b, [t](double p, double q) { return lerp(p, q, t); },
        [t](const gfx::Transform3D& x, const gfx::Transform3D& y) {
            if (!x.isAffine() || !y.isAffine()) return elementwise(x, y, t);
            PlaneParts p = decompose(x), q = decompose(y);
            // Brings the turn into (-pi, pi]. From 170 to -170 degrees the plain difference is
            // -340; one full turn added makes it 20, so the rotation passes through 180 instead of
            // going back through 0.
            double turn = q.angle - p.angle;
            while (turn > kPi) turn -= 2 * kPi;
            while (turn <= -kPi) turn += 2 * kPi;
            PlaneParts r;
            r.sx = lerp(p.sx, q.sx, t);
            r.sy = lerp(p.sy, q.sy, t);
            r.angle = p.angle + turn * t;
            r.tx = lerp(p.tx, q.tx, t);
            r.ty = lerp(p.ty, q.ty, t);
            return compose(r);
        });
}

AnimationValue add(const AnimationValue& a, const AnimationValue& b)
{
    // None counts as zero here. When the kinds differ there is no sum, and the first value wins.
    if (isNone(a)) return b;
    if (isNone(b) || a.index() != b.index()) return a;
    return combine(
        a, b, [](double p, double q) { return p + q; },
        [](const gfx::Transform3D& x, const gfx::Transform3D& y) { return x.concat(y); });
}

// combine() needs two values of one kind, so `a` is passed twice and the second is ignored. None
// stays none.
AnimationValue multiply(const AnimationValue& a, double k)
{
    return combine(
        a, a, [k](double p, double) { return p * k; },
        [k](const gfx::Transform3D& x, const gfx::Transform3D&) { return powerOf(x, k); });
}

AnimationValue subtract(const AnimationValue& a, const AnimationValue& b)
{
    if (isNone(b) || a.index() != b.index()) return a;
    // Transforms do not commute, so the inverse of b must come first: add(b, result) is then b,
    // its inverse, and a, which leaves a. This needs an invertible b.
    if (auto* ta = std::get_if<gfx::Transform3D>(&a)) return std::get<gfx::Transform3D>(b).inverted().concat(*ta);
    return add(a, multiply(b, -1));
}

// Straight-line distance over all components, used to space paced keyframes: points (0, 0) and (3,
// 4) are 5 apart. Values of different kinds, or none, count as 0 apart.
double distance(const AnimationValue& a, const AnimationValue& b)
{
    if (a.index() != b.index()) return 0;
    return std::visit(
        [&](const auto& x) -> double {
            using T = std::decay_t<decltype(x)>;
            const T& y = std::get<T>(b);
            if constexpr (std::is_same_v<T, std::monostate>) {
                return 0;
            } else if constexpr (std::is_same_v<T, double>) {
                return std::fabs(x - y);
            } else if constexpr (std::is_same_v<T, gfx::Point>) {
                return std::hypot(x.x - y.x, x.y - y.y);
            } else if constexpr (std::is_same_v<T, gfx::Size>) {
                return std::hypot(x.width - y.width, x.height - y.height);
            } else if constexpr (std::is_same_v<T, gfx::Rect>) {
                double dx = x.origin.x - y.origin.x, dy = x.origin.y - y.origin.y;
                double dw = x.size.width - y.size.width, dh = x.size.height - y.size.height;
                return std::sqrt(dx * dx + dy * dy + dw * dw + dh * dh);
            } else if constexpr (std::is_same_v<T, gfx::Color>) {
                double dr = x.red - y.red, dg = x.green - y.green, db = x.blue - y.blue, da = x.alpha - y.alpha;
                return std::sqrt(dr * dr + dg * dg + db * db + da * da);
            } else {
                double sum = 0;
                const double* pa = &x.m11;
                const double* pb = &y.m11;
                for (int i = 0; i < 16; ++i) sum += (pa[i] - pb[i]) * (pa[i] - pb[i]);
                return std::sqrt(sum);
            }
        },
        a);
}

}  // namespace animation_values

namespace av = animation_values;

// --- timing functions ----------------------------------------------------------------------

TimingFunction TimingFunction::named(Name name)
{
    TimingFunction f;
    switch (name) {
    case Name::Linear: f = withControlPoints(0, 0, 1, 1); break;
    case Name::EaseIn: f = withControlPoints(0.42, 0, 1, 1); break;
    case Name::EaseOut: f = withControlPoints(0, 0, 0.58, 1); break;
    case Name::EaseInEaseOut: f = withControlPoints(0.42, 0, 0.58, 1); break;
    case Name::Default: f = withControlPoints(0.25, 0.1, 0.25, 1); break;
    case Name::Custom: break;
    }
    // Set last, because withControlPoints() marks its result as Custom.
    f.name_ = name;
    return f;
}

TimingFunction TimingFunction::withControlPoints(double c1x, double c1y, double c2x, double c2y)
{
    TimingFunction f;
    f.name_ = Name::Custom;
    // With both x coordinates in 0...1 the curve never runs backwards in time, which evaluate()
    // needs to find its point. The y coordinates stay free, so progress may leave 0...1.
    f.c1x_ = std::clamp(c1x, 0.0, 1.0);
    f.c1y_ = c1y;
    f.c2x_ = std::clamp(c2x, 0.0, 1.0);
    f.c2y_ = c2y;
    return f;
}

gfx::Point TimingFunction::controlPoint(int index) const
{
    switch (index) {
    case 0: return {0, 0};
    case 1: return {c1x_, c1y_};
    case 2: return {c2x_, c2y_};
    default: return {1, 1};
    }
}

// The curve gives time and progress as functions of a parameter t. This solves X(t) = x for t, by
// Newton steps and if need be by bisection, and returns Y(t).
double TimingFunction::evaluate(double x) const
{
    // Pins the ends to exactly 0 and 1, and holds them for x outside the range.
    if (x <= 0) return 0;
    if (x >= 1) return 1;
    // Power-basis coefficients of the curve's two coordinates.
    double cx = 3 * c1x_, bx = 3 * (c2x_ - c1x_) - cx, ax = 1 - cx - bx;
    double cy = 3 * c1y_, by = 3 * (c2y_ - c1y_) - cy, ay = 1 - cy - by;
    auto X = [&](double t) { return ((ax * t + bx) * t + cx) * t; };
    auto dX = [&](double t) { return (3 * ax * t + 2 * bx) * t + cx; };
    auto Y = [&](double t) { return ((ay * t + by) * t + cy) * t; };
    const double eps = 1e-9;
    // Newton's method starts from t = x. For the linear curve at x = 0.5 that is already the
    // answer: X(0.5) = 0.5, and Y is the same polynomial.
    double t = x;
    for (int i = 0; i < 8; ++i) {
        double err = X(t) - x;
        if (std::fabs(err) < eps) return Y(t);
        double d = dX(t);
        // Where the curve is almost flat in x, the division would throw t far off, so bisection
        // takes over.
        if (std::fabs(d) < 1e-9) break;
        t -= err / d;
    }
    // Starts afresh on the whole range, since the Newton steps may have left t outside it. Halving
    // works because X does not fall between 0 and 1.
    double lo = 0, hi = 1;
    t = x;
    for (int i = 0; i < 100 && lo < hi; ++i) {
        double v = X(t);
        if (std::fabs(v - x) < eps) break;
        if (v < x) lo = t; else hi = t;
        t = lo + (hi - lo) / 2;
    }
    return Y(t);
}

// --- Animation ---------------------------------------------------------------------------------

Animation::Animation(const Animation& o)
    : fnd::Object(),
      beginTime_(o.beginTime_),
      duration_(o.duration_),
      speed_(o.speed_),
      timeOffset_(o.timeOffset_),
      repeatCount_(o.repeatCount_),
      repeatDuration_(o.repeatDuration_),
      autoreverses_(o.autoreverses_),
      fillMode_(o.fillMode_),
      removedOnCompletion_(o.removedOnCompletion_),
      timingFunction_(o.timingFunction_),
      delegate_(o.delegate_),
      values_(o.values_)
{
}

void Animation::setValue(const std::string& key, std::any value)
{
    // Storing an empty value removes the key, so hasValue() is false for it afterwards.
    if (!value.has_value()) values_.erase(key);
    else values_[key] = std::move(value);
}

std::any Animation::value(const std::string& key) const
{
    auto it = values_.find(key);
    return it == values_.end() ? std::any() : it->second;
}

std::string Animation::stringValue(const std::string& key) const
{
    auto it = values_.find(key);
    if (it == values_.end()) return "";
    if (auto* s = std::any_cast<std::string>(&it->second)) return *s;
    // A string literal put into std::any is held as const char*, not as std::string, so both types
    // are tried. A null pointer reads as "".
    if (auto* c = std::any_cast<const char*>(&it->second)) return *c ? *c : "";
    return "";
}

double Animation::activeDuration() const
{
    // A repeat duration wins over the count. Otherwise whole cycles are counted, with the way back
    // included: duration 0.5, autoreversing, count 3 gives 3 x 1.0 = 3.
    if (repeatDuration_ > 0) return repeatDuration_;
    double count = repeatCount_ > 0 ? repeatCount_ : 1;
    if (std::isinf(count)) return std::numeric_limits<double>::infinity();
    return count * cycleDuration();
}

Animation::TimeState Animation::timeState(double parentTime) const
{
    const double A = activeDuration();
    const double rel = parentTime - beginTime_;
    TimeState s;
    double tau;
    double startOfTravel;  // local time where playing starts
    if (speed_ > 0) {
        tau = rel * speed_ + timeOffset_;
        startOfTravel = timeOffset_;
        // With begin 10, speed 2 and active duration 1, parent time 10.25 gives tau = 0.5 (active)
        // and 10.5 gives 1 (after). rel is tested as well because a positive offset makes tau
        // positive before the begin time.
        s.phase = (rel < 0 || tau < 0) ? Phase::Before : (tau >= A ? Phase::After : Phase::Active);
    } else if (speed_ < 0) {
        tau = A + rel * speed_ + timeOffset_;
        startOfTravel = A + timeOffset_;
        // The limits are mirrored for reverse play: the upper end A is still active and 0 is
        // already after. With A = 2 and speed -1, tau is 2 at the begin time and reaches 0 two
        // seconds later.
        s.phase = (rel < 0 || tau > A) ? Phase::Before : (tau <= 0 ? Phase::After : Phase::Active);
    } else {
        // Time stands still, so the offset alone decides the phase and the begin time plays no
        // part.
        tau = timeOffset_;
        startOfTravel = timeOffset_;
        s.phase = tau < 0 ? Phase::Before : (tau >= A ? Phase::After : Phase::Active);
    }
    auto clampA = [A](double t) { return std::clamp(t, 0.0, A); };
    switch (s.phase) {
    case Phase::Active:
        s.activeTime = tau;
        s.shown = true;
        break;
    case Phase::Before:
        // A backwards fill holds the point where playing will start, which with an offset of 0.3
        // is 0.3 and not 0.
        s.activeTime = clampA(startOfTravel);
        s.shown = fillMode_ == FillMode::Backwards || fillMode_ == FillMode::Both;
        break;
    case Phase::After:
        // Reverse play finishes at local time 0, so that is what a forwards fill holds.
        s.activeTime = speed_ < 0 ? 0 : A;
        s.shown = fillMode_ == FillMode::Forwards || fillMode_ == FillMode::Both;
        break;
    }
    return s;
}

// Solves the equations of timeState() for the parent time at which tau reaches A, or 0 in reverse.
// With begin 10, A = 2 and offset 0.5, speed 1 ends at 11.5 and speed -1 at 12.5.
double Animation::parentEndTime() const
{
    const double A = activeDuration();
    if (std::isinf(A)) return std::numeric_limits<double>::infinity();
    if (speed_ > 0) return beginTime_ + (A - timeOffset_) / speed_;
    if (speed_ < 0) return beginTime_ + (A + timeOffset_) / -speed_;
    return beginTime_;
}

double Animation::progressAt(double simpleTime) const
{
    double d = effectiveDuration();
    // The fraction is of one pass, not of the cycle, so an autoreversing animation retraces the
    // same curve on its way back.
    double f = d > 0 ? std::clamp(simpleTime / d, 0.0, 1.0) : 1.0;
    return timingFunction_ ? timingFunction_->evaluate(f) : f;
}

void Animation::apply(double parentTime, AnimationTarget& target) const
{
    TimeState s = timeState(parentTime);
    if (!s.shown) return;
    const double A = activeDuration();
    const double d = effectiveDuration();
    const double cycle = cycleDuration();
    double tau = s.activeTime;
    // Splits the active time into whole cycles and a rest. With duration 1 and autoreverse the
    // cycle is 2, so tau = 3.5 is repeat 1 with r = 1.5, and the way back gives a simple time of
    // 0.5.
    double q = std::floor(tau / cycle);
    int64_t i = static_cast<int64_t>(q);
    double r = tau - q * cycle;
    // Rounding in the product can push the rest just below zero.
    if (r < 0) r = 0;
    // Exactly at the end of the active range: the end of the last cycle, not the start of the next.
    if (i > 0 && r < 1e-9 && tau >= A - 1e-9) {
        // For duration 1 and count 3, tau = 3 splits into repeat 3 with r = 0. This makes it
        // repeat 2 with r = 1, so a forwards fill holds the end value and not the start value.
        --i;
        r = cycle;
    }
    double simple = (autoreverses_ && r > d) ? 2 * d - r : std::min(r, d);
    applyLocal(simple, i, target);
}

// --- PropertyAnimation --------------------------------------------------------------------------

AnimationValue PropertyAnimation::valueAt(double, double, const AnimationValue& base, AnimationValue& first,
                                          AnimationValue& last) const
{
    // Equal ends make the step between cumulative repeats zero.
    first = last = base;
    return base;
}

void PropertyAnimation::applyLocal(double simpleTime, int64_t iteration, AnimationTarget& target) const
{
    if (keyPath_.empty()) return;
    AnimationValue base = target.valueForKeyPath(keyPath_);
    AnimationValue first, last;
    AnimationValue v = valueAt(simpleTime, progressAt(simpleTime), base, first, last);
    // With no value below and none of its own there is nothing to write. If only the animation's
    // value is none, that none is written.
    if (av::isNone(v) && av::isNone(base)) return;
    // Moves each repeat on by the full travel of those before it. From 0 to 10, a value of 4 in
    // repeat 2 becomes 4 + 2 x 10 = 24.
    if (cumulative_ && iteration > 0 && !av::isNone(first) && !av::isNone(last))
        v = av::add(v, av::multiply(av::subtract(last, first), static_cast<double>(iteration)));
    // The order matters for transforms: the value below applies first, then the animated one.
    if (additive_) v = av::add(base, v);
    target.setValueForKeyPath(keyPath_, v);
}

// --- BasicAnimation -----------------------------------------------------------------------------

void BasicAnimation::resolveEnds(const AnimationValue& base, AnimationValue& start, AnimationValue& end) const
{
    bool f = !av::isNone(from_), t = !av::isNone(to_), b = !av::isNone(by_);
    // The first match decides, so `by` is ignored when both from and to are set. With by = 5, to =
    // 20 runs 15 to 20, and a base of 3 without from or to runs 3 to 8.
    if (f && t) { start = from_; end = to_; }
    else if (f && b) { start = from_; end = av::add(from_, by_); }
    else if (b && t) { start = av::subtract(to_, by_); end = to_; }
    else if (f) { start = from_; end = base; }
    else if (t) { start = base; end = to_; }
    else if (b) { start = base; end = av::add(base, by_); }
    else { start = base; end = base; }
}

AnimationValue BasicAnimation::valueAt(double, double progress, const AnimationValue& base, AnimationValue& first,
                                       AnimationValue& last) const
{
    // The resolved ends also go back to the caller, which needs them for cumulative repeats.
    resolveEnds(base, first, last);
    return av::interpolate(first, last, progress);
}

// --- SpringAnimation ----------------------------------------------------------------------------

namespace {

// Displacement from the end (-1 at t = 0) of a unit spring and a bound of its size from t on.
struct SpringSolution {
    double omega = 0, zeta = 0;
    double A = 0, B = 0, wd = 0;  // under- and critically damped
    double r1 = 0, r2 = 0, C1 = 0, C2 = 0;  // over-damped
    enum Kind { Under, Critical, Over, None } kind = None;

    // Solves m y'' + c y' + k y = 0 with y(0) = -1 and y'(0) = v0, where y is the signed distance
    // from the end. The damping ratio zeta picks the form of the solution.
    SpringSolution(double m, double k, double c, double v0)
    {
        // Without positive mass and stiffness there is no oscillator. The kind stays None, which
        // springProgress() treats as already arrived.
        if (m <= 0 || k <= 0) return;
        omega = std::sqrt(k / m);
        zeta = c / (2 * std::sqrt(k * m));
        // The other two forms divide by wd or by r2 - r1, which go to zero as zeta nears 1, so a
        // narrow band around 1 takes the critical form.
        if (std::fabs(zeta - 1) < 1e-9) {
            kind = Critical;
            A = -1;
            B = v0 + omega * A;  // from y'(0) = B - omega * A = v0
        } else if (zeta < 1) {
            kind = Under;
            wd = omega * std::sqrt(1 - zeta * zeta);
            A = -1;
            // Follows from y'(0) = wd * B - zeta * omega * A = v0. Mass 1, stiffness 100, damping
            // 10 and v0 = 0 give omega = 10, zeta = 0.5, wd = 8.66 and B = -0.577.
            B = (v0 + zeta * omega * A) / wd;
        } else {
            kind = Over;
            double s = std::sqrt(zeta * zeta - 1);
            r1 = -omega * (zeta - s);
            r2 = -omega * (zeta + s);
            // C1 and C2 come from C1 + C2 = -1 and r1 * C1 + r2 * C2 = v0. Both rates are negative
            // for a positive omega, and r1 is the slower one.
            C2 = (v0 + r1) / (r2 - r1);
            C1 = -1 - C2;
        }
    }
    double displacement(double t) const
    {
        switch (kind) {
        case Under: return std::exp(-zeta * omega * t) * (A * std::cos(wd * t) + B * std::sin(wd * t));
        case Critical: return std::exp(-omega * t) * (A + B * t);
        case Over: return C1 * std::exp(r1 * t) + C2 * std::exp(r2 * t);
        case None: return 0;
        }
        return 0;
    }
    // A limit that the size of displacement() does not exceed at t. It has no zero crossings, so
    // settle() can search it where the oscillating value itself would mislead.
    double envelope(double t) const
    {
        switch (kind) {
        case Under: return std::exp(-zeta * omega * t) * std::sqrt(A * A + B * B);
        case Critical: return std::exp(-omega * t) * (std::fabs(A) + std::fabs(B) * t);
        case Over: return std::fabs(C1) * std::exp(r1 * t) + std::fabs(C2) * std::exp(r2 * t);
        case None: return 0;
        }
        return 0;
    }
    // Finds when the displacement last drops below eps: first a time by which the envelope is
    // small enough, then a walk back along the real motion.
    double settle(double eps) const
    {
        if (kind == None) return 0;
        // An undamped spring swings for ever.
        if (kind == Under && zeta <= 0) return std::numeric_limits<double>::infinity();
        // Doubles from a millisecond until the envelope is below eps; the cap ends the search for
        // springs that hardly decay. The halving that follows tightens the bound, which also makes
        // the walk's steps finer.
        double hi = 1e-3;
        while (envelope(hi) >= eps && hi < 1e6) hi *= 2;
        double lo = hi / 2;
        for (int i = 0; i < 60; ++i) {
            double mid = (lo + hi) / 2;
            if (envelope(mid) >= eps) lo = mid; else hi = mid;
        }
        // The displacement stays below eps from `hi` on; walk back to its last excursion.
        const int steps = 4000;
        // The envelope bound is later than need be, so the motion itself is sampled backwards in
        // steps of hi / 4000 to the first sample still outside eps.
        double h = hi / steps;
        double t = hi;
        while (t > 0 && std::fabs(displacement(t)) < eps) t -= h;
        if (t <= 0) return 0;
        double a = t, b = std::min(t + h, hi);
        // Narrows the crossing between that outside sample and the next one inside, and returns
        // the inside end.
        for (int i = 0; i < 60; ++i) {
            double mid = (a + b) / 2;
            if (std::fabs(displacement(mid)) >= eps) a = mid; else b = mid;
        }
        return b;
    }
};

// Shared by settlingDuration() and parametersForDuration(), so both mean the same by "settled".
constexpr double kSettleThreshold = 0.001;

}  // namespace

double SpringAnimation::springProgress(double t) const
{
    SpringSolution s(mass_, stiffness_, damping_, initialVelocity_);
    if (s.kind == SpringSolution::None) return 1;
    // The displacement starts at -1, so progress starts at 0, and it passes 1 whenever the spring
    // swings beyond its end. Times before the start count as 0.
    return 1 + s.displacement(std::max(0.0, t));
}

double SpringAnimation::settlingDuration() const
{
    return SpringSolution(mass_, stiffness_, damping_, initialVelocity_).settle(kSettleThreshold);
}

void SpringAnimation::parametersForDuration(double duration, double dampingRatio, double initialVelocity,
                                            double& stiffness, double& damping)
{
    // The lower limit keeps some damping in the spring; at a ratio of 0 settle() would be infinite
    // for every frequency.
    double zeta = std::clamp(dampingRatio, 0.01, 100.0);
    if (duration <= 0) duration = 0.01;
    auto settleFor = [&](double omega) {
        // With mass 1, stiffness omega² and damping 2 zeta omega give back exactly the wanted
        // ratio.
        return SpringSolution(1, omega * omega, 2 * zeta * omega, initialVelocity).settle(kSettleThreshold);
    };
    // Settling time falls as the spring gets stiffer: search the natural frequency on a log scale.
    double lo = std::log(1e-3), hi = std::log(1e5);
    // Halving the logarithm treats all magnitudes alike: the first trial between 1e-3 and 1e5 is
    // omega = 10. A trial that settles too late raises lo, any other lowers hi, and the result is
    // read from hi.
    for (int i = 0; i < 60; ++i) {
        double mid = (lo + hi) / 2;
        if (settleFor(std::exp(mid)) > duration) lo = mid; else hi = mid;
    }
    double omega = std::exp(hi);
    stiffness = omega * omega;
    damping = 2 * zeta * omega;
}

AnimationValue SpringAnimation::valueAt(double simpleTime, double, const AnimationValue& base, AnimationValue& first,
                                        AnimationValue& last) const
{
    resolveEnds(base, first, last);
    // Goes by the time and not by the eased progress, so a timing function has no effect on a
    // spring. A duration shorter than settlingDuration() cuts the motion off before it has
    // settled.
    return av::interpolate(first, last, springProgress(simpleTime));
}

// --- KeyframeAnimation --------------------------------------------------------------------------

std::vector<double> KeyframeAnimation::effectiveKeyTimes() const
{
    const size_t n = values_.size();
    std::vector<double> kt;
    if (n == 0) return kt;
    bool discrete = mode_ == CalculationMode::Discrete;
    // Paced modes ignore the given key times and space the keys by distance travelled, for an even
    // speed: values 0, 10, 40 get times 0, 0.25, 1.
    if (mode_ == CalculationMode::Paced || mode_ == CalculationMode::CubicPaced) {
        kt.push_back(0);
        double total = 0;
        for (size_t i = 1; i < n; ++i) {
            total += av::distance(values_[i - 1], values_[i]);
            kt.push_back(total);
        }
        // If no distance is covered there is nothing to divide by, and the given or evenly spaced
        // times are used instead.
        if (total > 0) {
            for (auto& t : kt) t /= total;
            return kt;
        }
        kt.clear();
    }
    // Empty key times fail this size test too, as n is at least 1 here. Equal neighbours pass the
    // order test below and make a jump.
    bool sizeOk = keyTimes_.size() == n || (discrete && keyTimes_.size() == n + 1);
    bool ordered = sizeOk;
    for (size_t i = 0; ordered && i < keyTimes_.size(); ++i)
        if (keyTimes_[i] < 0 || keyTimes_[i] > 1 || (i > 0 && keyTimes_[i] < keyTimes_[i - 1])) ordered = false;
    if (ordered) return keyTimes_;
    kt.clear();
    for (size_t i = 0; i < n; ++i) {
        // A discrete value needs a span to be seen in, so four values start at 0, 0.25, 0.5 and
        // 0.75. In the other modes the last value sits at the very end: 0, 1/3, 2/3, 1.
        if (discrete) kt.push_back(static_cast<double>(i) / n);
        else kt.push_back(n == 1 ? 0.0 : static_cast<double>(i) / (n - 1));
    }
    return kt;
}

AnimationValue KeyframeAnimation::valueAt(double, double p, const AnimationValue& base, AnimationValue& first,
                                          AnimationValue& last) const
{
    const size_t n = values_.size();
    // Without keyframes the property keeps the value below.
    if (n == 0) {
        first = last = base;
        return base;
    }
    first = values_.front();
    last = values_.back();
    if (n == 1) return values_[0];
    std::vector<double> kt = effectiveKeyTimes();
    if (mode_ == CalculationMode::Discrete) {
        size_t i = 0;
        for (size_t j = 0; j < n; ++j)
            if (kt[j] <= p) i = j;
        if (p >= 1) i = n - 1;
        return values_[i];
    }
    // Key times need not start at 0 or end at 1; outside them the nearest end value is held.
    if (p < kt[0]) return values_[0];
    if (p >= kt[n - 1] && kt[n - 1] < 1) return values_[n - 1];
    size_t i = 0;
    // Takes the last segment that has begun. With times 0, 0.5, 0.5, 1 and p = 0.5 that is the
    // third, so the value jumps past the empty one.
    for (size_t j = 0; j + 1 < n; ++j)
        if (kt[j] <= p) i = j;
    double seg = kt[i + 1] - kt[i];
    // Position within the segment: p = 0.3 between 0.2 and 0.6 gives 0.25. A segment without
    // length counts as finished.
    double local = seg > 0 ? std::clamp((p - kt[i]) / seg, 0.0, 1.0) : 1.0;
    bool paced = mode_ == CalculationMode::Paced || mode_ == CalculationMode::CubicPaced;
    // Easing single segments would undo the even speed of the paced modes, so they skip it. The
    // animation's own timing function is already in p.
    if (!paced && i < timingFunctions_.size()) local = timingFunctions_[i].evaluate(local);
    return av::interpolate(values_[i], values_[i + 1], local);
}

// --- AnimationGroup -----------------------------------------------------------------------------

AnimationGroup::AnimationGroup(const AnimationGroup& o) : Animation(o)
{
    // Copies through the virtual copy(), so each child keeps its kind and later changes to the
    // original do not reach the copy. Null entries are dropped.
    for (auto& a : o.animations_)
        if (a) animations_.push_back(a->copy());
}

void AnimationGroup::collectKeyPaths(std::vector<std::string>& out) const
{
    // Nested groups add their own children's paths. A path used by several children appears once
    // for each.
    for (auto& a : animations_)
        if (a) a->collectKeyPaths(out);
}

void AnimationGroup::applyLocal(double simpleTime, int64_t, AnimationTarget& target) const
{
    // The group's simple time is the children's parent time, so a child with begin time 0.2 starts
    // 0.2 into each repeat of the group. It stays within the group's effective duration, which
    // cuts longer children short, and the group's timing function is not applied.
    for (auto& a : animations_)
        if (a) a->apply(simpleTime, target);
}

}  // namespace ui
