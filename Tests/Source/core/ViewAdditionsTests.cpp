// View and layer conveniences: frame parts, searches and traversals, sizing, the animation
// shortcuts and the constraint helpers.

#include "Source/core/OVLayerAdditions.h"
#include "Source/core/OVViewAdditions.h"

#include "Platform/UI/Device.h"
#include "Platform/UI/DeviceProfile.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/ProgressBar.h"
#include "Platform/UI/TextField.h"
#include "Tests/Platform/UI/UiTestFixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using ui::View;

class ViewAdditionsTest : public ui_test::UiTest {};

// Views with names, and a kind to search for.
class Named : public View {
public:
    explicit Named(std::string n, gfx::Rect frame = {}) : View(frame), name(std::move(n)) {}
    std::string name;
};
// Differs from Named only in its type, so a search for Marked passes over plain Named views, while
// nameOf works for both.
class Marked : public Named {
public:
    using Named::Named;
};

// The pointer form of dynamic_cast gives null for other views instead of throwing, so an
// unexpected view shows up as "?" in a compared list.
std::string nameOf(const View& v)
{
    auto n = dynamic_cast<const Named*>(&v);
    return n ? n->name : "?";
}

// Attaches the new view as it is made, so the order of calls is the order of siblings. T needs a
// constructor that takes just the name.
template <class T = Named>
std::shared_ptr<T> add(const std::shared_ptr<View>& parent, const std::string& name)
{
    auto v = std::make_shared<T>(name);
    parent->addSubview(v);
    return v;
}

// root
//   a            (Marked)
//     a1
//       a1x      (Marked)
//     a2         (Marked)
//   b
//     b1         (Marked)
struct Tree {
    // Members are initialised in the order they are declared, so a parent must stand above its
    // children and a1 above a2. The root is Marked itself, which lets the tests show that a search
    // leaves out its receiver.
    std::shared_ptr<Named> root = std::make_shared<Marked>("root");
    std::shared_ptr<Named> a = add<Marked>(root, "a");
    std::shared_ptr<Named> a1 = add(a, "a1");
    std::shared_ptr<Named> a1x = add<Marked>(a1, "a1x");
    std::shared_ptr<Named> a2 = add<Marked>(a, "a2");
    std::shared_ptr<Named> b = add(root, "b");
    std::shared_ptr<Named> b1 = add<Marked>(b, "b1");
};

}  // namespace

TEST_F(ViewAdditionsTest, FramePartsChangeOnlyTheirPart)
{
    struct Case {
        const char* what;
        std::function<void(View&)> set;
        gfx::Rect frame;
    };
    // Moving the right or bottom edge keeps the opposite one: right 60 gives a width of 60 - 10 =
    // 50, and bottom 100 a height of 100 - 20 = 80. Right 4 would give -6, so the width stops at
    // 0.
    const Case cases[] = {
        {"left", [](View& v) { ovSetLeft(v, 5); }, {5, 20, 100, 50}},
        {"top", [](View& v) { ovSetTop(v, 7); }, {10, 7, 100, 50}},
        {"width", [](View& v) { ovSetWidth(v, 30); }, {10, 20, 30, 50}},
        {"height", [](View& v) { ovSetHeight(v, 31); }, {10, 20, 100, 31}},
        {"right", [](View& v) { ovSetRight(v, 60); }, {10, 20, 50, 50}},
        {"bottom", [](View& v) { ovSetBottom(v, 100); }, {10, 20, 100, 80}},
        {"right left of the left edge", [](View& v) { ovSetRight(v, 4); }, {10, 20, 0, 50}},
        {"bottom above the top edge", [](View& v) { ovSetBottom(v, -3); }, {10, 20, 100, 0}},
        {"size", [](View& v) { ovSetSize(v, {11, 12}); }, {10, 20, 11, 12}},
    };
    for (const auto& c : cases) {
        // Each case starts from a fresh view, so no setter sees the result of an earlier one.
        View v(gfx::Rect{10, 20, 100, 50});
        c.set(v);
        EXPECT_EQ(v.frame(), c.frame) << c.what;
    }

    View v(gfx::Rect{10, 20, 100, 50});
    EXPECT_EQ(ovRight(v), 110);
    EXPECT_EQ(ovBottom(v), 70);
    // Bounds parts keep the bounds origin (a scroll offset) and the other dimension.
    v.setBounds({3, 4, 100, 50});
    ovSetBoundsWidth(v, 80);
    ovSetBoundsHeight(v, 40);
    EXPECT_EQ(v.bounds(), (gfx::Rect{3, 4, 80, 40}));
    EXPECT_EQ(ovBoundsWidth(v), 80);
    EXPECT_EQ(v.center(), (gfx::Point{60, 45}));  // the centre stays with the bounds
    // Points are 32-bit floats.
    ovSetLeft(v, 0.1f);
    // Compared with the float literal, because the double 0.1 is a different number.
    EXPECT_EQ(ovLeft(v), 0.1f);
}

TEST_F(ViewAdditionsTest, SearchesGoDepthFirstAndNeverReturnTheReceiver)
{
    Tree t;
    EXPECT_EQ(ovFirstSubviewWithClass<Marked>(*t.root), t.a);
    // A whole branch before the next subview: a1x (under a1) before a2.
    EXPECT_EQ(ovFirstSubviewWithClass<Marked>(*t.a), t.a1x);
    EXPECT_EQ(ovFirstSubviewWithClass<Marked>(*t.b), t.b1);
    // A view of the class with no matching subviews: nothing, not itself.
    EXPECT_EQ(ovFirstSubviewWithClass<Marked>(*t.a1x), nullptr);
    EXPECT_EQ(ovFirstSubviewWithClass<ui::Label>(*t.root), nullptr);

    // Text fields: the first one depth first, never the receiver.
    auto outer = std::make_shared<ui::TextField>();
    auto deep = std::make_shared<ui::TextField>();
    auto later = std::make_shared<ui::TextField>();
    t.a1->addSubview(deep);
    t.b->addSubview(later);
    // The field below a1 is deeper than the one directly under b, but it wins because the whole
    // branch of a is searched first.
    EXPECT_EQ(ovFirstTextFieldSubview(*t.root), deep);
    EXPECT_EQ(ovFirstTextFieldSubview(*t.b), later);
    outer->addSubview(std::make_shared<ui::View>());
    EXPECT_EQ(ovFirstTextFieldSubview(*outer), nullptr);

    // The climb passes a1, which is a plain Named, and stops at a, the nearest Marked ancestor.
    EXPECT_EQ(ovSuperviewWithClass<Marked>(*t.a1x), t.a);  // not itself
    EXPECT_EQ(ovSuperviewWithClass<Marked>(*t.a), t.root);
    EXPECT_EQ(ovSuperviewWithClass<Marked>(*t.root), nullptr);

    // Unlike the search by class, this check counts the view itself as belonging.
    EXPECT_TRUE(ovBelongsToSuperview(*t.a1x, t.a1x.get()));
    EXPECT_TRUE(ovBelongsToSuperview(*t.a1x, t.root.get()));
    EXPECT_FALSE(ovBelongsToSuperview(*t.a1x, t.b.get()));
    EXPECT_FALSE(ovBelongsToSuperview(*t.a, t.a1.get()));  // a subview is not a superview
}

TEST_F(ViewAdditionsTest, TraversalIsPreOrderAndClearingContinueSkipsOnlyThatBranch)
{
    Tree t;
    std::vector<std::string> seen;
    ovTraverseSubviews(*t.root, [&](View& v, bool&) { seen.push_back(nameOf(v)); });
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "a1", "a1x", "a2", "b", "b1"}));

    seen.clear();
    // The flag is passed by reference. Clearing it at a1 leaves out a1x, but the sibling a2 and
    // the branch of b still follow.
    ovTraverseSubviews(*t.root, [&](View& v, bool& go) {
        seen.push_back(nameOf(v));
        if (&v == t.a1.get()) go = false;
    });
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "a1", "a2", "b", "b1"}));

    // Only the views of the class reach the block; the others' subviews are still visited.
    seen.clear();
    // Clearing the flag at a drops both a1x and a2, although each is Marked. The plain b is not
    // reported, yet the walk goes through it to b1.
    ovTraverseSubviewsWithClass<Marked>(*t.root, [&](View& v, bool& go) {
        seen.push_back(nameOf(v));
        if (&v == t.a.get()) go = false;
    });
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "b1"}));

    // Layers: every layer below, the same skipping.
    std::vector<const ui::Layer*> layers;
    ovTraverseSublayers(*t.root->layer(), [&](ui::Layer& l, bool& go) {
        layers.push_back(&l);
        if (&l == t.a->layer().get()) go = false;
    });
    EXPECT_EQ(layers, (std::vector<const ui::Layer*>{t.a->layer().get(), t.b->layer().get(), t.b1->layer().get()}));
}

TEST_F(ViewAdditionsTest, VisibilityFollowsEveryAncestorAndRemovalTakesAllSubviews)
{
    Tree t;
    EXPECT_TRUE(ovVisibleInHierarchy(*t.a1x));
    t.a->setHidden(true);
    EXPECT_FALSE(ovVisibleInHierarchy(*t.a1x));  // whatever its own settings
    t.a->setHidden(false);
    t.root->setAlpha(0);
    EXPECT_FALSE(ovVisibleInHierarchy(*t.a1x));
    // Only an alpha of 0 on the ancestor hid the view; one as low as 0.01 still counts as visible.
    t.root->setAlpha(0.01);
    EXPECT_TRUE(ovVisibleInHierarchy(*t.a1x));

    ovRemoveAllSubviews(*t.a);
    EXPECT_TRUE(t.a->subviews().empty());
    // The tree's own shared pointers keep the removed views alive, so they can still be asked for
    // their superview.
    EXPECT_EQ(t.a1->superview(), nullptr);
    EXPECT_EQ(t.a2->superview(), nullptr);
}

TEST_F(ViewAdditionsTest, FindAndResignFirstResponderSearchesBelow)
{
    // Says yes to becoming first responder, which the ASSERTs below depend on.
    class Field : public Named {
    public:
        using Named::Named;
        bool canBecomeFirstResponder() const override { return true; }
    };
    Tree t;
    auto field = add<Field>(t.b1, "field");
    EXPECT_FALSE(ovFindAndResignFirstResponder(*t.root));
    ASSERT_TRUE(field->becomeFirstResponder());
    // A search in the wrong branch must return false and also leave the responder alone, which the
    // next line checks.
    EXPECT_FALSE(ovFindAndResignFirstResponder(*t.a));  // not below a
    EXPECT_TRUE(field->isFirstResponder());
    EXPECT_TRUE(ovFindAndResignFirstResponder(*t.root));
    EXPECT_FALSE(field->isFirstResponder());
    // The call above resigned the field, so it has to become first responder again before the
    // receiver case can be tried.
    ASSERT_TRUE(field->becomeFirstResponder());
    EXPECT_TRUE(ovFindAndResignFirstResponder(*field));  // the receiver itself
    EXPECT_FALSE(field->isFirstResponder());
}

TEST_F(ViewAdditionsTest, SizeToFitAlignedEvensOutOddSizesExceptAProgressBarsHeight)
{
    // Answers a size set by the test and ignores the proposed one, so the rounding can be checked
    // with exact numbers.
    class Fits : public View {
    public:
        gfx::Size fits;
        gfx::Size sizeThatFits(gfx::Size) const override { return fits; }
    };
    struct Case {
        gfx::Size fits, expected;
    };
    // The whole part decides: an odd one gains a full point and the fraction stays. So 13.5
    // becomes 14.5, while 16.25 is left alone because 16 is even.
    for (auto c : {Case{{13, 17}, {14, 18}}, Case{{12, 16}, {12, 16}}, Case{{13.5, 16.25}, {14.5, 16.25}}}) {
        auto v = std::make_shared<Fits>();
        v->fits = c.fits;
        v->setFrame({5, 6, 1, 1});
        ovSizeToFitAligned(*v);
        EXPECT_EQ(v->frame(), (gfx::Rect{5, 6, c.expected.width, c.expected.height}));
    }
    auto bar = std::make_shared<ui::ProgressBar>();
    bar->setFrame({0, 0, 99, 9});
    ovSizeToFitAligned(*bar);
    // The width goes from 99 to 100, but the equally odd height of 9 is kept.
    EXPECT_EQ(bar->frame().size, (gfx::Size{100, 9}));

    // The current profile is shared state, so the device is reset after each change before a
    // height is read. The flag matters only with the phone profile, where false gives 32 instead
    // of 44.
    ui::DeviceProfile::setCurrent(ui::DeviceProfile::tablet());
    ui::Device::resetForTesting();
    EXPECT_EQ(ovNavigationViewHeight(false), 44);
    EXPECT_EQ(ovNavigationViewHeight(true), 44);
    ui::DeviceProfile::setCurrent(ui::DeviceProfile::phone());
    ui::Device::resetForTesting();
    EXPECT_EQ(ovNavigationViewHeight(false), 32);
    EXPECT_EQ(ovNavigationViewHeight(true), 44);
}

TEST_F(ViewAdditionsTest, ZeroDurationRunsBothBlocksBeforeReturningWhateverTheDelay)
{
    auto v = std::make_shared<View>(gfx::Rect{0, 0, 10, 10});
    std::vector<std::string> log;
    ovAnimateWithDuration(
        0, 2, View::AnimationBeginFromCurrentState,
        [&] {
            log.push_back("animations");
            v->setAlpha(0.5);
        },
        [&](bool finished) { log.push_back(finished ? "done YES" : "done NO"); });
    // Both entries are there without any pumping, so the two-second delay was not waited for and
    // the completion ran after the animations within the call.
    EXPECT_EQ(log, (std::vector<std::string>{"animations", "done YES"}));
    EXPECT_FALSE(v->layer()->hasAnimations());
    // Calling an empty std::function would throw, so each block has to be tested before it is run.
    ovAnimateWithDuration(0, 0, 0, nullptr, nullptr);  // empty blocks are skipped

    // A real duration: the delay is waited for, the completion comes at the end.
    log.clear();
    ovAnimateWithDuration(
        0.3, 1, 0, [&] { v->setAlpha(1); }, [&](bool finished) { log.push_back(finished ? "done YES" : "done NO"); });
    // The view's own value changes at once; only the presentation layer moves gradually.
    EXPECT_EQ(v->alpha(), 1);
    // After 1.1 s the one-second delay is over and 0.1 of the 0.3 s has run, so the shown opacity
    // lies between 0.5 and 1. The next 0.3 s goes past the end at 1.3 s.
    pump(1.1);
    double shown = v->layer()->presentation()->opacity();
    EXPECT_GT(shown, 0.5);
    EXPECT_LT(shown, 1);
    EXPECT_TRUE(log.empty());
    pump(0.3);
    EXPECT_EQ(log, (std::vector<std::string>{"done YES"}));
}

TEST_F(ViewAdditionsTest, ShortcutsPassTheirOptions)
{
    auto v = std::make_shared<View>(gfx::Rect{0, 0, 10, 10});
    auto root = std::make_shared<View>(gfx::Rect{0, 0, 100, 100});
    root->addSubview(v);
    // Allow-user-interaction keeps the view hittable while it animates; the plain form does not.
    ovAnimateWithUserInteractionAndDuration(1, [&] { v->setAlpha(0.5); });
    EXPECT_EQ(root->hitTest({5, 5}, nullptr), v.get());
    ovAnimateWithDuration(1, [&] { v->setAlpha(0.9); });
    EXPECT_EQ(root->hitTest({5, 5}, nullptr), root.get());
    // Lets the animations above finish, so the next one starts from a settled 0.9.
    pump(2);
    // Begin-from-current-state starts from what is on screen half way through.
    ovAnimateWithDuration(1, [&] { v->setAlpha(0.1); });
    pump(0.5);
    // Must be read before the next call, which puts a new animation under the same "opacity" key.
    // Half way from 0.9 to 0.1 the value is strictly between the two, so it cannot be mistaken for
    // either end.
    double shown = v->layer()->presentation()->opacity();
    ovAnimateFromCurrentStateWithDuration(1, [&] { v->setAlpha(1); });
    auto fade = std::dynamic_pointer_cast<ui::BasicAnimation>(v->layer()->animationForKey("opacity"));
    ASSERT_TRUE(fade);
    EXPECT_NEAR(std::get<double>(fade->fromValue()), shown, 1e-6);
    EXPECT_GT(shown, 0.1);
    EXPECT_LT(shown, 0.9);
}

TEST_F(ViewAdditionsTest, RotationWiggleAndStopping)
{
    auto v = std::make_shared<View>(gfx::Rect{0, 0, 10, 10});
    ovRotate360WithDuration(*v, 2, 3);
    auto spin = std::dynamic_pointer_cast<ui::KeyframeAnimation>(v->layer()->animationForKey("transform"));
    ASSERT_TRUE(spin);
    EXPECT_TRUE(spin->isCumulative());
    EXPECT_EQ(spin->duration(), 2);
    EXPECT_EQ(spin->repeatCount(), 3);
    ASSERT_EQ(spin->values().size(), 3u);
    // The keyframes use 3.13 and 6.26 rather than multiples of pi, so each step is slightly less
    // than half a turn; the comparison needs these same numbers.
    EXPECT_EQ(std::get<gfx::Transform3D>(spin->values()[1]), gfx::Transform3D::rotation(3.13, 0, 0, 1));
    EXPECT_EQ(std::get<gfx::Transform3D>(spin->values()[2]), gfx::Transform3D::rotation(6.26, 0, 0, 1));
    // Three repeats of 2 s end at 6 s, so 6.1 s is just past the last one.
    pump(6.1);
    EXPECT_FALSE(v->layer()->hasAnimations());  // removed when it completes

    ovWiggle(*v);
    auto wiggle = v->layer()->animationForKey("transform");
    ASSERT_TRUE(wiggle);
    EXPECT_TRUE(wiggle->autoreverses());
    EXPECT_EQ(wiggle->repeatCount(), 1000000);
    // The duration is checked as a range, not as one value; the 1e-9 allows for rounding at its
    // ends.
    EXPECT_GE(wiggle->duration(), 0.115 - 1e-9);
    EXPECT_LE(wiggle->duration(), 0.1649 + 1e-9);
    // Wiggling also changes the view's own transform, so stopping has to restore that as well as
    // remove the animation.
    EXPECT_EQ(v->transform(), gfx::AffineTransform::rotation(-0.03));
    ovStopWiggling(*v);
    EXPECT_TRUE(v->transform().isIdentity());
    EXPECT_FALSE(v->layer()->hasAnimations());
}

TEST_F(ViewAdditionsTest, ConstraintHelpersAddToTheRightViewAndResolveToFrames)
{
    auto root = std::make_shared<View>(gfx::Rect{0, 0, 400, 300});
    auto panel = std::make_shared<View>(gfx::Rect{0, 0, 10, 10});
    auto child = std::make_shared<View>(gfx::Rect{0, 0, 10, 10});
    root->addSubview(panel);
    panel->addSubview(child);
    // Hands both views over to constraints; their 10 x 10 frames are only starting values and are
    // gone after the layout below.
    ui::setTranslatesAutoresizingMaskIntoConstraints(*panel, false);
    ui::setTranslatesAutoresizingMaskIntoConstraints(*child, false);

    auto w = ovAddWidthConstraint(*panel, 200);
    ovAddHeightConstraint(*panel, 100);
    EXPECT_EQ(w->holder(), panel);
    // With neither axis asked for, nothing is made. The count of 2 further down confirms it, as
    // only the call for both axes added to the root.
    EXPECT_EQ(ovAddCenterConstraintForChild(*root, panel, false, false), nullptr);
    auto last = ovAddCenterConstraintForChild(*root, panel, true, true);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->firstAttribute(), ui::LayoutAttribute::CenterY);  // the vertical one, made last
    EXPECT_EQ(ui::constraints(*root).size(), 2u);

    fnd::Value metrics = fnd::Value::dictionary();
    metrics["m"] = 10;
    // Each format string yields two constraints, one per margin, with m taken from the metrics as
    // 10. The names in the format are looked up in the map of views.
    auto made = ovAddConstraintsWithVisualFormat(*panel, "|-m-[child]-m-|", 0, metrics, {{"child", child}});
    EXPECT_EQ(made.size(), 2u);
    ovAddConstraintsWithVisualFormat(*panel, "V:|-m-[child]-m-|", 0, metrics, {{"child", child}});
    // The frames are read only after the turn has ended and layout has run. The panel is centred
    // at (400 - 200) / 2 = 100 and (300 - 100) / 2 = 100, and the child loses 10 on each side: 180
    // x 80.
    endTurn();
    EXPECT_EQ(panel->frame(), (gfx::Rect{100, 100, 200, 100}));
    EXPECT_EQ(child->frame(), (gfx::Rect{10, 10, 180, 80}));

    // Constraints that reference the child go; the panel's own size constraints stay.
    auto removed = ovRemoveConstraintsReferencingView(*panel, child.get());
    // Two margins on each of two axes make four; what stays on the panel is its width and its
    // height.
    EXPECT_EQ(removed.size(), 4u);
    EXPECT_EQ(ui::constraints(*panel).size(), 2u);
    EXPECT_EQ(removed[0]->holder(), nullptr);

    // Covering: four equalities on the superview, width, height, left, top.
    auto cover = std::make_shared<View>(gfx::Rect{0, 0, 1, 1});
    ui::setTranslatesAutoresizingMaskIntoConstraints(*cover, false);
    panel->addSubview(cover);
    // Cover and child share the panel as superview, so equal left and top mean equal frame
    // origins. The constraints are held by the panel, which has to contain the cover before this
    // call.
    auto four = ovCreateConstraintsToCoverView(*cover, child);
    ASSERT_EQ(four.size(), 4u);
    EXPECT_EQ(four[0]->firstAttribute(), ui::LayoutAttribute::Width);
    EXPECT_EQ(four[1]->firstAttribute(), ui::LayoutAttribute::Height);
    EXPECT_EQ(four[2]->firstAttribute(), ui::LayoutAttribute::Left);
    EXPECT_EQ(four[3]->firstAttribute(), ui::LayoutAttribute::Top);
    EXPECT_EQ(four[0]->holder(), panel);
    EXPECT_EQ(four[0]->firstItem(), cover);
    // The child is not placed by constraints any more: it keeps what it is given, and the cover follows.
    ui::setTranslatesAutoresizingMaskIntoConstraints(*child, true);
    child->setFrame({1, 2, 3, 4});
    endTurn();
    EXPECT_EQ(cover->frame(), (gfx::Rect{1, 2, 3, 4}));
    // The root was not added to any view, so there is nothing to hold the constraints and the
    // result is an empty list.
    EXPECT_TRUE(ovCreateConstraintsToCoverView(*root, child).empty());  // no superview
}
