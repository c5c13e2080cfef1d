// The timing model of animation records, evaluated directly against parent (layer) times.

#include "Platform/UI/Animation.h"
#include "Platform/UI/Layer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>

using namespace ui;

namespace {

// Holds values by key path; "value" starts at the model value -1.
struct MapTarget : AnimationTarget {
    std::map<std::string, AnimationValue> values{{"value", -1.0}};
    AnimationValue valueForKeyPath(const std::string& k) const override
    {
        // An unknown key path gives an empty value instead of adding an entry, which this const
        // lookup could not do.
        auto it = values.find(k);
        return it == values.end() ? AnimationValue() : it->second;
    }
    void setValueForKeyPath(const std::string& k, const AnimationValue& v) override { values[k] = v; }
};

// A fresh target for each call keeps one evaluation from feeding the next. If the animation has no
// effect at this time, the model value comes back unchanged. Its default -1 lies outside the
// ramp's 0 to 10, so "not applied" cannot be confused with "held at the start".
double shownAt(const Animation& a, double parentTime, double model = -1)
{
    MapTarget t;
    t.values["value"] = model;
    a.apply(parentTime, t);
    return std::get<double>(t.values["value"]);
}

// With a 1 s duration and even progress, the value is ten times the active time, so expected
// results can be read off directly: 0.25 s gives 2.5.
std::shared_ptr<BasicAnimation> ramp()
{
    auto a = std::make_shared<BasicAnimation>("value");
    a->setFromValue(0.0);
    a->setToValue(10.0);
    a->setDuration(1);
    return a;
}

// Table rows fill these fields by position, so reordering them would silently change what the rows
// mean. Rows with 0 for both repeat fields play one cycle.
struct TimingCase {
    const char* name;
    double begin, speed, offset;
    FillMode fill;
    double repeatCount, repeatDuration;
    bool autoreverses, cumulative;
    double time;
    double expected;
};

}  // namespace

TEST(AnimationTiming, TableOfBeginSpeedOffsetFillAndRepeat)
{
    // The fill decides what is seen outside the active time: Backwards holds the first value
    // before the start, Forwards the last one after the end, Both covers both sides, and Removed
    // shows the model.
    const FillMode R = FillMode::Removed, F = FillMode::Forwards, B = FillMode::Backwards, Both = FillMode::Both;
    // Rows follow (time - begin) x speed + offset: offset 0.5 at 0.25 gives 0.75, hence 7.5. Speed
    // 0 leaves only the offset, so 0.3 gives 3 whatever the begin time. Speed -1 at 0.25 has gone
    // back to 0.75, again 7.5. Repeats wrap, so 1.25 is 0.25 into the second cycle; autoreverse at
    // 1.5 is half way back. A count of 1.5 stops at half a cycle, held as 5. Cumulative at 2.5
    // adds two finished cycles of 10 to 5, giving 25.
    const TimingCase cases[] = {
        {"before begin shows the model", 0, 1, 0, R, 0, 0, false, false, -0.5, -1},
        {"backwards fill holds the start", 0, 1, 0, B, 0, 0, false, false, -0.5, 0},
        {"both fills hold the start too", 0, 1, 0, Both, 0, 0, false, false, -0.5, 0},
        {"a quarter in", 0, 1, 0, R, 0, 0, false, false, 0.25, 2.5},
        {"at the end without fill: the model", 0, 1, 0, R, 0, 0, false, false, 1.0, -1},
        {"after the end with forwards fill", 0, 1, 0, F, 0, 0, false, false, 1.5, 10},
        {"speed 2 runs twice as fast", 0, 2, 0, R, 0, 0, false, false, 0.25, 5},
        {"speed 2 is over after half the time", 0, 2, 0, F, 0, 0, false, false, 0.6, 10},
        {"time offset starts further in", 0, 1, 0.5, R, 0, 0, false, false, 0.25, 7.5},
        {"speed 0 shows its offset at any time", 0, 0, 0.3, R, 0, 0, false, false, 5, 3},
        {"speed 0 ignores its begin time", 3, 0, 0.3, R, 0, 0, false, false, 0, 3},
        {"negative speed plays from the end", 0, -1, 0, R, 0, 0, false, false, 0.25, 7.5},
        {"negative speed ends at the start (forwards fill)", 0, -1, 0, F, 0, 0, false, false, 1.2, 0},
        {"negative speed, not yet begun, backwards fill: the end", 1, -1, 0, B, 0, 0, false, false, 0.5, 10},
        {"late begin: before it the model", 2, 1, 0, R, 0, 0, false, false, 1, -1},
        {"late begin: half way", 2, 1, 0, R, 0, 0, false, false, 2.5, 5},
        {"second repeat", 0, 1, 0, R, 2, 0, false, false, 1.25, 2.5},
        {"after two repeats, forwards", 0, 1, 0, F, 2, 0, false, false, 2.0, 10},
        {"autoreverse on the way back", 0, 1, 0, R, 0, 0, true, false, 1.5, 5},
        {"autoreverse on the way there", 0, 1, 0, R, 0, 0, true, false, 0.5, 5},
        {"autoreverse ends at the start", 0, 1, 0, F, 0, 0, true, false, 2.5, 0},
        {"fractional repeat count ends mid-cycle", 0, 1, 0, F, 1.5, 0, false, false, 2, 5},
        {"cumulative third repeat", 0, 1, 0, R, 3, 0, false, true, 2.5, 25},
        {"repeat duration", 0, 1, 0, R, 0, 2.5, false, false, 2.25, 2.5},
        {"repeat duration ends mid-cycle", 0, 1, 0, F, 0, 2.5, false, false, 3, 5},
    };
    // Every timing setter is called on a new ramp for each row, so no setting carries over from
    // the row before.
    for (const auto& c : cases) {
        auto a = ramp();
        a->setBeginTime(c.begin);
        a->setSpeed(c.speed);
        a->setTimeOffset(c.offset);
        a->setFillMode(c.fill);
        a->setRepeatCount(c.repeatCount);
        a->setRepeatDuration(c.repeatDuration);
        a->setAutoreverses(c.autoreverses);
        a->setCumulative(c.cumulative);
        // The end is not part of the active time: at exactly 1.0 without a fill the model shows.
        // With Forwards, two repeats at exactly 2.0 hold 10, the end of the last cycle, and not 0,
        // the start of a third.
        EXPECT_NEAR(shownAt(*a, c.time), c.expected, 1e-9) << c.name;
    }
}

TEST(AnimationTiming, PhasesAndEndTimesFollowTheDirectionOfTravel)
{
    auto a = ramp();
    a->setBeginTime(10);
    EXPECT_EQ(a->timeState(9.9).phase, Animation::Phase::Before);
    EXPECT_EQ(a->timeState(10.5).phase, Animation::Phase::Active);
    // At 10 + 1 = 11 the phase is already After, so the reported end time is the first moment no
    // longer active.
    EXPECT_EQ(a->timeState(11).phase, Animation::Phase::After);
    EXPECT_DOUBLE_EQ(a->parentEndTime(), 11);

    a->setSpeed(-0.5);  // backwards at half speed: 2 s from the end to the start
    EXPECT_EQ(a->timeState(10.5).phase, Animation::Phase::Active);
    // Half a second at speed -0.5 covers 0.25 s of the animation, counted back from its end at 1:
    // 1 - 0.25 = 0.75.
    EXPECT_NEAR(a->timeState(10.5).activeTime, 0.75, 1e-12);
    EXPECT_EQ(a->timeState(12.01).phase, Animation::Phase::After);
    EXPECT_DOUBLE_EQ(a->parentEndTime(), 12);

    a->setSpeed(0);
    // The offset stays just below the 1 s duration, because the end itself counts as After in
    // normal play and would show the model without a fill.
    a->setTimeOffset(0.999999);  // held just before its end, as a scrubbed animation is
    EXPECT_EQ(a->timeState(1e6).phase, Animation::Phase::Active);

    // The same object is used throughout, so speed and offset are put back first. Otherwise the
    // endless repeat would be tested on a frozen animation.
    a->setSpeed(1);
    a->setTimeOffset(0);
    a->setRepeatCount(std::numeric_limits<double>::infinity());
    EXPECT_TRUE(std::isinf(a->parentEndTime()));
    EXPECT_EQ(a->timeState(1e9).phase, Animation::Phase::Active);
}

TEST(AnimationTiming, TimingFunctionsAndValueResolution)
{
    EXPECT_NEAR(TimingFunction::easeInEaseOut().evaluate(0.5), 0.5, 1e-9);
    // Ease-in and ease-out mirror each other, so their values at half time add up to 1: 0.3153568
    // + 0.6846432.
    EXPECT_NEAR(TimingFunction::easeIn().evaluate(0.5), 0.3153568, 1e-6);
    EXPECT_NEAR(TimingFunction::easeOut().evaluate(0.5), 0.6846432, 1e-6);
    EXPECT_NEAR(TimingFunction::linear().evaluate(0.3), 0.3, 1e-9);
    // The linear curve has its inner control points on the end points, which makes it a straight
    // line.
    EXPECT_EQ(TimingFunction::linear().controlPoint(1), (gfx::Point{0, 0}));
    EXPECT_EQ(TimingFunction::linear().controlPoint(2), (gfx::Point{1, 1}));
    EXPECT_EQ(TimingFunction::easeIn().controlPoint(1), (gfx::Point{0.42, 0}));
    EXPECT_EQ(TimingFunction::easeIn().name(), TimingFunction::Name::EaseIn);
    EXPECT_FALSE(TimingFunction::easeIn() == TimingFunction::easeOut());

    auto a = ramp();
    a->setTimingFunction(TimingFunction::easeIn());
    EXPECT_NEAR(shownAt(*a, 0.5), 3.153568, 1e-5);

    // from/to/by: by alone adds to the value below; additive adds the whole animation to it.
    auto by = std::make_shared<BasicAnimation>("value");
    by->setByValue(6.0);
    by->setDuration(1);
    // The model value is 4, and half of the 6 is added: 4 + 3 = 7.
    EXPECT_NEAR(shownAt(*by, 0.5, 4), 7, 1e-9);
    auto to = std::make_shared<BasicAnimation>("value");
    to->setToValue(8.0);
    to->setDuration(1);
    // With only a target, the start is the model value: half way from 4 to 8 is 6.
    EXPECT_NEAR(shownAt(*to, 0.5, 4), 6, 1e-9);
    auto add = ramp();
    add->setAdditive(true);
    // The ramp alone would show 5 here, and it is added to the model value 5.
    EXPECT_NEAR(shownAt(*add, 0.5, 5), 10, 1e-9);
    // Duration 0 counts as a quarter of a second.
    auto quick = ramp();
    quick->setDuration(0);
    // 0.125 is half of the 0.25 s that stands in for 0, so the ramp is at 5. Dividing by the real
    // duration would have no usable result.
    EXPECT_NEAR(shownAt(*quick, 0.125), 5, 1e-9);
}

TEST(AnimationTiming, KeyFrames)
{
    auto k = std::make_shared<KeyframeAnimation>("value");
    k->setDuration(1);
    k->setValues({0.0, 10.0, 30.0});
    k->setKeyTimes({0, 0.25, 1});
    struct Row {
        KeyframeAnimation::CalculationMode mode;
        double time, expected;
    };
    using M = KeyframeAnimation::CalculationMode;
    // Linear at 0.5 lies 0.25 into a segment 0.75 long, a third of the way from 10 to 30. Discrete
    // changes at 1/3 and 2/3, so 0.5 still shows 10 and 0.7 already 30. Paced moves at constant
    // speed over a total distance of 30, so half the time gives 15.
    const Row rows[] = {
        {M::Linear, 0.125, 5},
        {M::Linear, 0.5, 10 + 20.0 / 3},
        {M::Discrete, 0.5, 10},   // key times i/3 for three values in discrete mode
        {M::Discrete, 0.7, 30},
        {M::Paced, 0.5, 15},      // distances 10 and 20 give key times 0, 1/3, 1
    };
    for (const auto& r : rows) {
        k->setCalculationMode(r.mode);
        // Discrete needs an empty list to get the even thirds. Paced keeps the explicit times and
        // must ignore them: if it used 0.25, the value at 0.5 would be 16.67 and not 15.
        if (r.mode == M::Discrete) k->setKeyTimes({});
        else k->setKeyTimes({0, 0.25, 1});
        EXPECT_NEAR(shownAt(*k, r.time), r.expected, 1e-9) << static_cast<int>(r.mode) << " at " << r.time;
    }

    // Per-segment timing and a zero-length first segment (a jump at the start).
    auto j = std::make_shared<KeyframeAnimation>("value");
    j->setDuration(1);
    j->setValues({0.0, 5.0, 10.0});
    j->setKeyTimes({0, 0, 1});
    // Two keys share time 0, and the later one wins, so the animation starts at 5 without dividing
    // by the empty segment's length.
    EXPECT_NEAR(shownAt(*j, 0), 5, 1e-9);
    EXPECT_NEAR(shownAt(*j, 0.5), 7.5, 1e-9);
    // There is one function per segment. The first belongs to the empty segment, so the ease-in
    // has to be the one that shapes the way from 5 to 10.
    j->setTimingFunctions({TimingFunction::linear(), TimingFunction::easeIn()});
    EXPECT_NEAR(shownAt(*j, 0.5), 5 + 5 * 0.3153568, 1e-5);

    // A cumulative rotation keeps turning the same way on every repeat (shorter way per segment).
    auto r = std::make_shared<KeyframeAnimation>("transform");
    r->setDuration(1);
    r->setRepeatCount(2);
    r->setCumulative(true);
    // Without key times the values lie at 0, 0.5 and 1. Each step of 3.13 is just under half a
    // turn, so the shorter way is still forwards. A single step from 0 to 6.26 would instead turn
    // slightly backwards.
    r->setValues({gfx::Transform3D::rotation(0, 0, 0, 1), gfx::Transform3D::rotation(3.13, 0, 0, 1),
                  gfx::Transform3D::rotation(6.26, 0, 0, 1)});
    MapTarget t;
    t.values["transform"] = gfx::Transform3D();
    r->apply(0.75, t);
    auto m = std::get<gfx::Transform3D>(t.values["transform"]);
    // atan2 gives angles between -pi and pi, so 4.695 comes out as about -1.588. The remainder
    // below removes whole turns before comparing.
    double angle = std::atan2(m.m12, m.m11);
    EXPECT_NEAR(std::remainder(angle - 4.695, 2 * M_PI), 0, 1e-3);  // three quarters of 6.26
}

TEST(AnimationTiming, SpringFollowsTheDampedEquationAndSettles)
{
    SpringAnimation s("value");
    s.setMass(1);
    s.setStiffness(100);
    s.setDamping(20);  // critically damped, natural frequency 10
    // At critical damping the progress is 1 - (1 + u) e^-u with u = 10 x 0.1 = 1, hence 1 - 2/e.
    // The settling time below divides u = 9.2334 by the same frequency 10.
    EXPECT_NEAR(s.springProgress(0.1), 1 - 2 / M_E, 1e-9);
    // (1 + u) e^-u = 0.001 at u = 9.233413...
    EXPECT_NEAR(s.settlingDuration(), 0.9233413, 1e-4);

    s.setDamping(10);  // damping ratio 0.5: overshoots
    EXPECT_NEAR(s.springProgress(0.2), 0.8494256, 1e-6);
    double settle = s.settlingDuration();
    // The peak comes at about 0.36 s, so at 0.45 s the spring is on its way back but still past
    // its target.
    EXPECT_GT(s.springProgress(0.45), 1);
    // Looks at the two seconds after settling in steps of 10 ms. An underdamped spring crosses its
    // target repeatedly, so a settling time taken from the first crossing would fail here.
    for (double t = settle; t < settle + 2; t += 0.01) EXPECT_LE(std::fabs(s.springProgress(t) - 1), 0.001 + 1e-9);

    double k = 0, c = 0;
    // The stiffness follows from the settling rule above: 9.2334 / 0.5 s gives a frequency of
    // 18.467, whose square is 341.02. Damping 2 x sqrt(k) is the critical value for mass 1.
    SpringAnimation::parametersForDuration(0.5, 1.0, 0, k, c);
    EXPECT_NEAR(k, 341.02, 0.1);
    EXPECT_NEAR(c, 2 * std::sqrt(k), 1e-6);

    // Evaluated through apply: the value follows the spring, not a timing curve.
    auto a = std::make_shared<SpringAnimation>("value");
    a->setFromValue(0.0);
    a->setToValue(10.0);
    a->setStiffness(100);
    a->setDamping(20);
    // Set after stiffness and damping, because the settling time is worked out from them. The mass
    // is left alone, and the expected value fits a mass of 1.
    a->setDuration(a->settlingDuration());
    // Chosen to be ignored: if the curve were applied as well, the value at 0.1 would no longer
    // match the spring equation.
    a->setTimingFunction(TimingFunction::easeIn());
    EXPECT_NEAR(shownAt(*a, 0.1), 10 * (1 - 2 / M_E), 1e-9);
}

TEST(AnimationTiming, CopiesAreDeepAndOfTheSameKind)
{
    auto g = std::make_shared<AnimationGroup>();
    auto inner = ramp();
    auto spring = std::make_shared<SpringAnimation>("other");
    g->setAnimations({inner, spring});
    // Values set under a free key have to travel with the copy too, not just the built-in
    // properties.
    g->setValue("beginTimeMode", std::string("absolute"));
    auto c = std::dynamic_pointer_cast<AnimationGroup>(g->copy());
    ASSERT_TRUE(c);
    EXPECT_EQ(c->stringValue("beginTimeMode"), "absolute");
    ASSERT_EQ(c->animations().size(), 2u);
    EXPECT_NE(c->animations()[0], inner);
    EXPECT_TRUE(std::dynamic_pointer_cast<SpringAnimation>(c->animations()[1]));
    // Changing the original after copying shows whether the child is shared: the copy must still
    // end at 10.
    inner->setToValue(99.0);
    EXPECT_EQ(std::get<double>(std::static_pointer_cast<BasicAnimation>(c->animations()[0])->toValue()), 10);

    // Children run on the group's clock.
    inner->setToValue(10.0);
    g->setDuration(2);
    // In group time the ramp starts at 1, so at 1.5 it is half way and shows 5. The group's 2 s
    // matter: a 1 s group would already be over. The spring works on "other" and does not touch
    // "value".
    inner->setBeginTime(1);
    MapTarget t;
    g->apply(1.5, t);
    EXPECT_NEAR(std::get<double>(t.values["value"]), 5, 1e-9);
}

TEST(LayerTime, LocalTimeAndConversionsThroughTheTree)
{
    auto root = std::make_shared<Layer>();
    auto child = std::make_shared<Layer>();
    auto grandchild = std::make_shared<Layer>();
    root->addSublayer(child);
    child->addSublayer(grandchild);
    child->setBeginTime(10);
    child->setSpeed(2);
    child->setTimeOffset(1);
    EXPECT_DOUBLE_EQ(child->localTime(12), 5);  // (12 - 10) x 2 + 1
    // The grandchild has no timing of its own, so it passes its parent's 5 on unchanged.
    EXPECT_DOUBLE_EQ(grandchild->localTime(12), 5);
    EXPECT_DOUBLE_EQ(child->convertTime(12, nullptr), 5);
    // The way back undoes the steps in reverse order: (5 - 1) / 2 + 10 = 12. Asking the child for
    // the media time of 5 must give the same.
    EXPECT_DOUBLE_EQ(root->convertTime(5, child.get()), 12);
    EXPECT_DOUBLE_EQ(child->mediaTimeOf(5), 12);

    // Paused: speed 0 freezes the local time at the offset.
    grandchild->setSpeed(0);
    grandchild->setTimeOffset(7);
    // Only the downward direction is checked here: at speed 0 every parent time maps to 7, so 7
    // cannot be turned back into one parent time.
    EXPECT_DOUBLE_EQ(grandchild->localTime(100), 7);
    EXPECT_DOUBLE_EQ(grandchild->localTime(200), 7);
}
