#pragma once
// Animation records and their timing model. An animation says how one property (a key path
// of a layer) changes over time; the layer it is added to evaluates it against media time
// (fnd::Clock host time) through the chain of layer clocks. Main-thread only.

#include "Platform/Foundation/Object.h"
#include "Platform/Graphics/Color.h"
#include "Platform/Graphics/Geometry.h"

#include <any>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace ui {

class Animation;

// Media time: the host time of fnd::Clock, in seconds.
double currentMediaTime();

// A value an animation interpolates. std::monostate means "no value" (an unset from/to/by,
// or a property without a value, such as no background colour).
using AnimationValue =
    std::variant<std::monostate, double, gfx::Point, gfx::Size, gfx::Rect, gfx::Transform3D, gfx::Color>;

namespace animation_values {
bool isNone(const AnimationValue& v);
// Linear interpolation; transforms that stay in the plane interpolate their scale, rotation
// (the shorter way round) and translation; other transforms entry by entry. Values of
// different kinds give `b` from t >= 0.5 on.
AnimationValue interpolate(const AnimationValue& a, const AnimationValue& b, double t);
AnimationValue add(const AnimationValue& a, const AnimationValue& b);       // transforms: a, then b
AnimationValue subtract(const AnimationValue& a, const AnimationValue& b);  // add(b, subtract(a, b)) == a
AnimationValue multiply(const AnimationValue& a, double k);
double distance(const AnimationValue& a, const AnimationValue& b);
}  // namespace animation_values

// A cubic Bézier curve from time fraction to progress, with control points (0, 0), c1, c2, (1, 1).
class TimingFunction {
public:
    enum class Name { Linear, EaseIn, EaseOut, EaseInEaseOut, Default, Custom };

    TimingFunction() = default;  // linear
    static TimingFunction named(Name name);
    static TimingFunction linear() { return named(Name::Linear); }
    static TimingFunction easeIn() { return named(Name::EaseIn); }
    static TimingFunction easeOut() { return named(Name::EaseOut); }
    static TimingFunction easeInEaseOut() { return named(Name::EaseInEaseOut); }
    static TimingFunction systemDefault() { return named(Name::Default); }
    static TimingFunction withControlPoints(double c1x, double c1y, double c2x, double c2y);

    Name name() const { return name_; }
    // Index 0 to 3: (0, 0), the two inner control points, (1, 1). Linear has (0, 0) and (1, 1)
    // as its inner points.
    gfx::Point controlPoint(int index) const;
    // Progress at time fraction x (0...1).
    double evaluate(double x) const;

    // Same curve (names are not compared).
    bool operator==(const TimingFunction& o) const { return c1x_ == o.c1x_ && c1y_ == o.c1y_ && c2x_ == o.c2x_ && c2y_ == o.c2y_; }

private:
    Name name_ = Name::Linear;
    double c1x_ = 0, c1y_ = 0, c2x_ = 1, c2y_ = 1;
};

enum class FillMode { Removed, Forwards, Backwards, Both };

// Told when an animation on a layer starts and stops. The animation passed is the layer's
// stored copy (the object animationForKey returns). Held strongly by the animation.
class AnimationDelegate {
public:
    virtual ~AnimationDelegate() = default;
    virtual void animationDidStart(const std::shared_ptr<Animation>& animation) { (void)animation; }
    virtual void animationDidStop(const std::shared_ptr<Animation>& animation, bool finished)
    {
        (void)animation;
        (void)finished;
    }
};

// Sets and reads model and presentation values by key path while an animation is evaluated.
class AnimationTarget {
public:
    virtual ~AnimationTarget() = default;
    virtual AnimationValue valueForKeyPath(const std::string& keyPath) const = 0;
    virtual void setValueForKeyPath(const std::string& keyPath, const AnimationValue& value) = 0;
};

class Animation : public fnd::Object {
public:
    // Where an animation stands at a given parent time.
    enum class Phase { Before, Active, After };
    struct TimeState {
        Phase phase = Phase::Before;
        double activeTime = 0;  // local time inside [0, activeDuration()], clamped outside it
        bool shown = false;     // inside the active range, or held there by the fill mode
    };

    Animation() = default;
    Animation(const Animation& other);  // a new object (own lock, no observers) with the same fields
    const char* className() const override { return "Animation"; }

    // A deep copy of the same kind: timing, values by key, the same delegate object. Each kind
    // answers it with its copy constructor, so a field added to a kind is copied without more code.
    virtual std::shared_ptr<Animation> copy() const { return std::make_shared<Animation>(*this); }

    // --- timing ----------------------------------------------------------------------
    // Begin time in the parent's time (the layer's); 0 means "now" when added to a layer.
    double beginTime() const { return beginTime_; }
    void setBeginTime(double t) { beginTime_ = t; }
    double duration() const { return duration_; }  // 0: 0.25 s when evaluated
    void setDuration(double d) { duration_ = d; }
    double speed() const { return speed_; }
    void setSpeed(double s) { speed_ = s; }
    double timeOffset() const { return timeOffset_; }
    void setTimeOffset(double t) { timeOffset_ = t; }
    double repeatCount() const { return repeatCount_; }  // 0 = once; infinity = forever
    void setRepeatCount(double n) { repeatCount_ = n; }
    double repeatDuration() const { return repeatDuration_; }  // > 0 replaces the repeat count
    void setRepeatDuration(double d) { repeatDuration_ = d; }
    bool autoreverses() const { return autoreverses_; }
    void setAutoreverses(bool v) { autoreverses_ = v; }
    FillMode fillMode() const { return fillMode_; }
    void setFillMode(FillMode m) { fillMode_ = m; }
    bool isRemovedOnCompletion() const { return removedOnCompletion_; }
    void setRemovedOnCompletion(bool v) { removedOnCompletion_ = v; }
    // None means linear.
    const std::optional<TimingFunction>& timingFunction() const { return timingFunction_; }
    void setTimingFunction(std::optional<TimingFunction> f) { timingFunction_ = std::move(f); }

    const std::shared_ptr<AnimationDelegate>& delegate() const { return delegate_; }
    void setDelegate(std::shared_ptr<AnimationDelegate> d) { delegate_ = std::move(d); }

    // Values by key, copied with the animation ("beginTimeMode" and the like).
    void setValue(const std::string& key, std::any value);
    std::any value(const std::string& key) const;
    bool hasValue(const std::string& key) const { return values_.count(key) != 0; }
    // The text stored under `key`, or "" when none or not a text.
    std::string stringValue(const std::string& key) const;

    // --- evaluation ------------------------------------------------------------------
    double effectiveDuration() const { return duration_ > 0 ? duration_ : 0.25; }
    double cycleDuration() const { return effectiveDuration() * (autoreverses_ ? 2 : 1); }
    // Local time the animation is active for (may be infinite).
    double activeDuration() const;
    // Phase and active time at `parentTime`: local = (parent - begin) x speed + offset; with a
    // negative speed the animation plays from its end, so local = active duration +
    // (parent - begin) x speed + offset. A speed of 0 holds the local time at the offset.
    TimeState timeState(double parentTime) const;
    // Parent time at which the active range ends in the direction of travel (infinity when
    // it never ends).
    double parentEndTime() const;
    // Applies what the animation shows at `parentTime` to `target` (nothing when not shown).
    void apply(double parentTime, AnimationTarget& target) const;
    // The key paths this animation changes.
    virtual void collectKeyPaths(std::vector<std::string>& out) const { (void)out; }

protected:
    // Applies the value at `simpleTime` (0...effective duration) of repeat `iteration`.
    virtual void applyLocal(double simpleTime, int64_t iteration, AnimationTarget& target) const
    {
        (void)simpleTime;
        (void)iteration;
        (void)target;
    }
    // Progress fraction 0...1 at simple time, through the timing function.
    double progressAt(double simpleTime) const;

private:
    double beginTime_ = 0;
    double duration_ = 0;
    double speed_ = 1;
    double timeOffset_ = 0;
    double repeatCount_ = 0;
    double repeatDuration_ = 0;
    bool autoreverses_ = false;
    FillMode fillMode_ = FillMode::Removed;
    bool removedOnCompletion_ = true;
    std::optional<TimingFunction> timingFunction_;
    std::shared_ptr<AnimationDelegate> delegate_;
    std::map<std::string, std::any> values_;
};

// An animation of one key path.
class PropertyAnimation : public Animation {
public:
    const char* className() const override { return "PropertyAnimation"; }
    std::shared_ptr<Animation> copy() const override { return std::make_shared<PropertyAnimation>(*this); }

    const std::string& keyPath() const { return keyPath_; }
    void setKeyPath(std::string k) { keyPath_ = std::move(k); }
    bool isAdditive() const { return additive_; }  // adds to the value below instead of replacing it
    void setAdditive(bool v) { additive_ = v; }
    bool isCumulative() const { return cumulative_; }  // each repeat starts where the last ended
    void setCumulative(bool v) { cumulative_ = v; }
    void collectKeyPaths(std::vector<std::string>& out) const override { out.push_back(keyPath_); }

protected:
    void applyLocal(double simpleTime, int64_t iteration, AnimationTarget& target) const override;
    // The value at `progress` (after the timing function) given the value below; also the
    // start and end values for cumulative repeats.
    virtual AnimationValue valueAt(double simpleTime, double progress, const AnimationValue& base,
                                   AnimationValue& first, AnimationValue& last) const;

private:
    std::string keyPath_;
    bool additive_ = false;
    bool cumulative_ = false;
};

// From, to and by values: from and to; from and from + by; to - by and to; from and the value
// below; the value below and to; the value below and that + by.
class BasicAnimation : public PropertyAnimation {
public:
    BasicAnimation() = default;
    explicit BasicAnimation(std::string keyPath) { setKeyPath(std::move(keyPath)); }
    const char* className() const override { return "BasicAnimation"; }
    std::shared_ptr<Animation> copy() const override { return std::make_shared<BasicAnimation>(*this); }

    const AnimationValue& fromValue() const { return from_; }
    void setFromValue(AnimationValue v) { from_ = std::move(v); }
    const AnimationValue& toValue() const { return to_; }
    void setToValue(AnimationValue v) { to_ = std::move(v); }
    const AnimationValue& byValue() const { return by_; }
    void setByValue(AnimationValue v) { by_ = std::move(v); }

    // The two ends given the value below.
    void resolveEnds(const AnimationValue& base, AnimationValue& start, AnimationValue& end) const;

protected:
    AnimationValue valueAt(double simpleTime, double progress, const AnimationValue& base, AnimationValue& first,
                           AnimationValue& last) const override;

private:
    AnimationValue from_, to_, by_;
};

// A damped spring from the start to the end value: mass, stiffness, damping and initial
// velocity (in distances per second, 1 = the whole way in one second). It follows the spring
// equation over real local time; its settling duration is when it stays within 0.1 % of the
// distance from the end.
class SpringAnimation : public BasicAnimation {
public:
    SpringAnimation() = default;
    explicit SpringAnimation(std::string keyPath) : BasicAnimation(std::move(keyPath)) {}
    const char* className() const override { return "SpringAnimation"; }
    std::shared_ptr<Animation> copy() const override { return std::make_shared<SpringAnimation>(*this); }

    double mass() const { return mass_; }
    void setMass(double m) { mass_ = m; }
    double stiffness() const { return stiffness_; }
    void setStiffness(double k) { stiffness_ = k; }
    double damping() const { return damping_; }
    void setDamping(double c) { damping_ = c; }
    double initialVelocity() const { return initialVelocity_; }
    void setInitialVelocity(double v) { initialVelocity_ = v; }

    // Fraction of the way (0 at rest at the start, 1 at the end; may overshoot) at time t.
    double springProgress(double t) const;
    double settlingDuration() const;

    // Stiffness and damping (mass 1) for a spring with the given damping ratio and initial
    // velocity that settles in `duration` seconds.
    static void parametersForDuration(double duration, double dampingRatio, double initialVelocity,
                                      double& stiffness, double& damping);

protected:
    AnimationValue valueAt(double simpleTime, double progress, const AnimationValue& base, AnimationValue& first,
                           AnimationValue& last) const override;

private:
    double mass_ = 1;
    double stiffness_ = 100;
    double damping_ = 10;
    double initialVelocity_ = 0;
};

class KeyframeAnimation : public PropertyAnimation {
public:
    enum class CalculationMode { Linear, Discrete, Paced, Cubic, CubicPaced };

    KeyframeAnimation() = default;
    explicit KeyframeAnimation(std::string keyPath) { setKeyPath(std::move(keyPath)); }
    const char* className() const override { return "KeyframeAnimation"; }
    std::shared_ptr<Animation> copy() const override { return std::make_shared<KeyframeAnimation>(*this); }

    const std::vector<AnimationValue>& values() const { return values_; }
    void setValues(std::vector<AnimationValue> v) { values_ = std::move(v); }
    // Fractions 0...1, one per value (one more than the values for discrete mode allowed);
    // empty or malformed: evenly spaced.
    const std::vector<double>& keyTimes() const { return keyTimes_; }
    void setKeyTimes(std::vector<double> t) { keyTimes_ = std::move(t); }
    // One per segment (values - 1); missing ones are linear.
    const std::vector<TimingFunction>& timingFunctions() const { return timingFunctions_; }
    void setTimingFunctions(std::vector<TimingFunction> f) { timingFunctions_ = std::move(f); }
    CalculationMode calculationMode() const { return mode_; }
    void setCalculationMode(CalculationMode m) { mode_ = m; }

protected:
    AnimationValue valueAt(double simpleTime, double progress, const AnimationValue& base, AnimationValue& first,
                           AnimationValue& last) const override;

private:
    std::vector<double> effectiveKeyTimes() const;

    std::vector<AnimationValue> values_;
    std::vector<double> keyTimes_;
    std::vector<TimingFunction> timingFunctions_;
    CalculationMode mode_ = CalculationMode::Linear;
};

// Runs its animations on its own clock: their begin times count from the group's start.
class AnimationGroup : public Animation {
public:
    AnimationGroup() = default;
    AnimationGroup(const AnimationGroup& other);  // copies each animation of the group
    const char* className() const override { return "AnimationGroup"; }
    std::shared_ptr<Animation> copy() const override { return std::make_shared<AnimationGroup>(*this); }

    const std::vector<std::shared_ptr<Animation>>& animations() const { return animations_; }
    void setAnimations(std::vector<std::shared_ptr<Animation>> a) { animations_ = std::move(a); }
    void collectKeyPaths(std::vector<std::string>& out) const override;

protected:
    void applyLocal(double simpleTime, int64_t iteration, AnimationTarget& target) const override;

private:
    std::vector<std::shared_ptr<Animation>> animations_;
};

}  // namespace ui
