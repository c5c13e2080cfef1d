// The layout pass: frames applied superviews first, the filters, incomplete rects, content
// sizes, group alignment (with the run-time failure that only skips the action) and boxes.

#include "Tests/Source/ui-framework/OVLayoutTestViews.h"

#include "Source/ui-framework/OVLayout.h"
#include "Source/ui-framework/OVLayoutBlockAction.h"
#include "Source/ui-framework/OVLayoutBoxAction.h"
#include "Source/ui-framework/OVLayoutException.h"
#include "Source/ui-framework/OVLayoutGroupAlignmentAction.h"
#include "Source/ui-framework/OVLayoutState.h"

#include "Tests/Support/TestHelpers.h"

#include "Platform/UI/DeviceProfile.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace layout_test;

namespace {
// The value of an attribute or padding that was not set, used here both as input and as an
// expected result.
constexpr float U = OVLayoutRect::kUnset;
using Views = std::vector<std::shared_ptr<ui::View>>;

// As input to place, the numbers are in the container's coordinates, even for a view nested
// deeper.
struct Frame {
    float left, top, width, height;
};

// Two values per axis fill both of the rect's slots, so the rect is complete and anything set on
// it before is pushed out.
void setRect(OVLayoutRect* r, const Frame& f)
{
    r->setLeft(f.left);
    r->setTop(f.top);
    r->setWidth(f.width);
    r->setHeight(f.height);
}

// Sets a rect's left, top, width and height from a block action.
std::shared_ptr<OVLayoutAction> place(const std::shared_ptr<ui::View>& v, Frame f)
{
    // The numbers are captured by value because the action runs later, after this call has
    // returned.
    return OVLayoutBlockAction::actionForView(v, [f](OVLayoutState&, OVLayoutRect* r) { setRect(r, f); });
}

class OVLayoutTest : public ::testing::Test {
protected:
    // Expected values such as 5.5 and 73.5 need rounding to half points. The device profile is
    // shared by the process, so the scale is set before each test and not taken over from whatever
    // ran earlier.
    void SetUp() override
    {
        ui::DeviceProfile p = ui::DeviceProfile::current();
        p.screenScale = 2;
        ui::DeviceProfile::setCurrent(p);
    }
    // The odd width of 101 makes centring a 40-point group land on a half point, 30.5.
    std::shared_ptr<ui::View> container = std::make_shared<ui::View>(gfx::Rect(0, 0, 101, 200));
    OVLayout layout;
};
}  // namespace

TEST_F(OVLayoutTest, AppliesSuperviewsBeforeSubviewsWhateverTheActionOrder)
{
    auto parent = addView(container, gfx::Rect(0, 0, 10, 10));
    auto child = addView(parent, gfx::Rect(0, 0, 5, 5));
    auto grandchild = addView(child, gfx::Rect(0, 0, 5, 5));
    // Rects are in container coordinates; the grandchild's action runs first.
    layout.layoutActions()->add(place(grandchild, {35.2f, 40, 10, 10}));
    // The actions are added from the innermost view outwards, the opposite of the order in which
    // the frames have to be applied.
    layout.layoutActions()->add(place(child, {30, 35, 20, 20}));
    layout.layoutActions()->add(place(parent, {20, 30, 60, 60}));
    layout.performLayoutInContainerView(container);
    EXPECT_EQ(parent->frame(), gfx::Rect(20, 30, 60, 60));
    // Relative to the parent's new origin: 30 − 20 = 10 and 35 − 30 = 5. If the child went first,
    // the parent would still be at (0, 0) and the child would get (30, 35).
    EXPECT_EQ(child->frame(), gfx::Rect(10, 5, 20, 20));
    // The left edge is 5.2 points from the child's, which gives 5.5 in half points.
    EXPECT_EQ(grandchild->frame(), gfx::Rect(5.5, 5, 10, 10));
}

TEST_F(OVLayoutTest, AViewMovedIntoAPlacedViewBetweenPassesIsPlacedAfterIt)
{
    // B lies in an unplaced view D; between the passes D moves into the placed view A, which
    // also moves: B's frame must be worked out from A's new frame, so A goes first now.
    auto a = addView(container, gfx::Rect(0, 0, 1, 1));
    auto d = addView(container, gfx::Rect(0, 0, 100, 100));
    auto b = addView(d, gfx::Rect(0, 0, 1, 1));
    Frame aFrame{20, 20, 50, 50};
    layout.layoutActions()->add(place(b, {40, 40, 10, 10}));
    // Captures the frame by reference, unlike place, so that the same action delivers new numbers
    // in the second pass. The variable has to outlive both passes.
    layout.layoutActions()->add(
        OVLayoutBlockAction::actionForView(a, [&aFrame](OVLayoutState&, OVLayoutRect* r) { setRect(r, aFrame); }));
    layout.performLayoutInContainerView(container);
    // The unplaced view sits at the container's origin, so container coordinates and frame agree
    // in the first pass.
    EXPECT_EQ(b->frame(), gfx::Rect(40, 40, 10, 10));

    // Changes the hierarchy without touching the layout's actions. An order worked out in the
    // first pass and kept would now be out of date.
    a->addSubview(d);
    d->setFrame({0, 0, 100, 100});
    aFrame = {30, 30, 50, 50};
    layout.performLayoutInContainerView(container);
    EXPECT_EQ(a->frame(), gfx::Rect(30, 30, 50, 50));
    // 40 − 30 = 10 from the new origin. Placed before its new ancestor moved, the view would get
    // 40 − 20 = 20.
    EXPECT_EQ(b->frame(), gfx::Rect(10, 10, 10, 10));
}

TEST_F(OVLayoutTest, FiltersAndIncompleteRectsLeaveFramesAlone)
{
    auto a = addView(container, gfx::Rect(1, 1, 1, 1));
    auto b = addView(container, gfx::Rect(2, 2, 2, 2));
    auto sourceOnly = addView(container, gfx::Rect(3, 3, 3, 3));
    layout.layoutActions()->add(place(a, {10, 10, 10, 10}));
    layout.layoutActions()->add(place(b, {20, 20, 20, 20}));
    // Asking for a rect is enough to make the state hold one. Nothing is set on it, so the pass
    // finds it incomplete, logs that and leaves the frame at (3, 3).
    layout.layoutActions()->add(OVLayoutBlockAction::actionWithBlock(
        [&](OVLayoutState& s) { s.layoutRectForView(sourceOnly); }));

    layout.setIgnoreViews({a});
    // Must exist before the pass starts, because it records what is logged while it is alive.
    testing_support::ConsoleCapture console;
    layout.performLayoutInContainerView(container);
    EXPECT_EQ(a->frame(), gfx::Rect(1, 1, 1, 1));
    EXPECT_EQ(b->frame(), gfx::Rect(20, 20, 20, 20));
    EXPECT_EQ(sourceOnly->frame(), gfx::Rect(3, 3, 3, 3));
    EXPECT_TRUE(console.contains("PerformLayout: OVLayoutRect for view <View"));
    EXPECT_TRUE(console.contains("is incomplete. Ignoring"));

    // Cleared first, otherwise the same view would be both ignored and the one the layout is
    // restricted to.
    layout.setIgnoreViews({});
    layout.setRestrictToViews({a});
    // Puts the old frame back, so that a second placement at (20, 20) would show.
    b->setFrame({2, 2, 2, 2});
    layout.performLayoutInContainerView(container);
    EXPECT_EQ(a->frame(), gfx::Rect(10, 10, 10, 10));
    EXPECT_EQ(b->frame(), gfx::Rect(2, 2, 2, 2));
}

TEST_F(OVLayoutTest, ContentSizesAreEvenWholeNumbersWithPaddings)
{
    struct Case {
        const char* name;
        Frame frame;
        // Added before rounding: 97.5 + 0.4 = 97.9 gives 98, whereas rounding first would leave
        // 98.4.
        float rightPadding, bottomPadding;
        gfx::Size expected;
    } cases[] = {
        {"right edge 101.2, no padding", {10, 4, 91.2f, 40}, 0, 0, {102, 44}},
        {"unset padding mirrors the leading space", {10, 4, 91.2f, 40}, U, U, {112, 48}},
        {"padding added before rounding", {0, 0, 99.4f, 97.5f}, 2, 0.4f, {102, 98}},
        {"odd result raised to even", {0, 0, 100.6f, 20}, 0, 0, {102, 20}},
    };
    for (const auto& c : cases) {
        // A new layout per case keeps the actions apart. Views from earlier cases stay in the
        // container but do not count, as no action here asks for their rects.
        OVLayout l;
        auto v = addView(container);
        l.contentSizeActions()->add(place(v, c.frame));
        l.contentSizeActions()->add(OVLayoutBlockAction::actionWithBlock([c](OVLayoutState& s) {
            s.setRightPadding(c.rightPadding);
            s.setBottomPadding(c.bottomPadding);
        }));
        EXPECT_EQ(l.calculateContentSizeForContainerView(container), c.expected) << c.name;
    }
    // Nothing complete: nothing is added for an unset padding either.
    OVLayout empty;
    empty.contentSizeActions()->add(OVLayoutBlockAction::actionWithBlock([&](OVLayoutState& s) {
        // Creates a rect without values. With no complete rect there is no leading space to
        // mirror, so the unset padding must drop out of the sum and the size is 0 by 0.
        s.layoutRectForView(container->subviews().front());
        s.setRightPadding(U);
    }));
    EXPECT_EQ(empty.calculateContentSizeForContainerView(container), gfx::Size(0, 0));
}

// The action works out one offset for the whole group, clamps it, and rounds to the nearest whole
// point even at scale 2: 30.5 gives 31 and 12.4 gives 12. Centring uses (101 − 40) / 2 = 30.5.
// Centring on the reference gives 60 − 20 = 40, plus 2 is 42. The minimum acts after the extra
// offset: 50 − 80 = −30 is raised to 5.
TEST_F(OVLayoutTest, GroupAlignmentMovesTheGroupAsOnePiece)
{
    struct Case {
        const char* name;
        // Type 1 is leading, 2 centre and 3 trailing. Axis 0 is horizontal and 1 vertical.
        int32_t type;
        int32_t axis;
        bool relativeToReference;
        float additional, minimum, maximum;
        // The group starts at 0, so this is also the offset by which it moves.
        float expectedFirstStart;  // left (horizontal) or top (vertical) of the first view
    } cases[] = {
        // The group runs from 0 to 40 on its axis; the container is 101 x 200; the reference
        // view runs from 50 to 70 on both axes.
        {"centre in the container: 30.5 rounds to 31", 2, 0, false, 0, -INFINITY, INFINITY, 31},
        {"trailing in the container", 3, 0, false, 0, -INFINITY, INFINITY, 61},
        {"trailing vertically", 3, 1, false, 0, -INFINITY, INFINITY, 160},
        {"leading to the reference", 1, 0, true, 0, -INFINITY, INFINITY, 50},
        {"centre on the reference plus 2", 2, 1, true, 2, -INFINITY, INFINITY, 42},
        {"clamped by the maximum", 3, 0, false, 0, -INFINITY, 12.4f, 12},
        {"clamped by the minimum", 1, 0, true, -80, 5, INFINITY, 5},
    };
    for (const auto& c : cases) {
        auto first = addView(container), second = addView(container), ref = addView(container);
        // Lies inside the first view but is not named in the group, so it has to be carried along
        // by its superview's move.
        auto inside = addView(first);
        OVLayout l;
        l.layoutActions()->add(place(first, {0, 0, 10, 10}));
        l.layoutActions()->add(place(second, {30, 30, 10, 10}));
        l.layoutActions()->add(place(inside, {2, 2, 4, 4}));
        l.layoutActions()->add(place(ref, {50, 50, 20, 20}));
        // Without reference views the group is aligned to the container.
        auto action = c.relativeToReference ? OVLayoutGroupAlignmentAction::alignViews({first, second}, {ref}, c.type, c.axis)
                                            : OVLayoutGroupAlignmentAction::alignViews({first, second}, c.type, c.axis);
        action->setAdditionalOffset(c.additional);
        action->setMinOffset(c.minimum);
        action->setMaxOffset(c.maximum);
        // Added after the placements, since it measures the rects as they are when it runs.
        l.layoutActions()->add(action);
        l.performLayoutInContainerView(container);
        float d = c.expectedFirstStart;
        bool h = c.axis == OVLayoutAxisHorizontal;
        EXPECT_EQ(first->frame(), h ? gfx::Rect(d, 0, 10, 10) : gfx::Rect(0, d, 10, 10)) << c.name;
        // Both views shift by the same amount, so the gap between them and the position on the
        // other axis are kept.
        EXPECT_EQ(second->frame(), h ? gfx::Rect(30 + d, 30, 10, 10) : gfx::Rect(30, 30 + d, 10, 10)) << c.name;
        // A view inside a moved view moves with it, so its frame in its parent stays.
        EXPECT_EQ(inside->frame(), gfx::Rect(2, 2, 4, 4)) << c.name;
    }
}

// A group with nothing to measure is skipped quietly. A reference with nothing to measure leads to
// an offset that is not a number, which raises an exception; the layout logs it, drops that one
// action and goes on.
TEST_F(OVLayoutTest, GroupAlignmentWithoutMeasurableViewsChangesNothing)
{
    auto a = addView(container), b = addView(container), hiddenRef = addView(container), flatRef = addView(container);
    hiddenRef->setHidden(true);
    struct Case {
        const char* name;
        Views group;
        Views reference;
        bool hideGroup;
        int32_t type;
    } cases[] = {
        {"hidden group", {a}, {}, true, 2},
        {"zero-size group", {b}, {}, false, 1},
        {"hidden reference views, centred", {a}, {hiddenRef}, false, 2},
        {"zero-size reference views, leading", {a}, {flatRef}, false, 1},
        {"zero-size reference views, trailing", {a}, {flatRef}, false, 3},
    };
    for (const auto& c : cases) {
        // Written for each case in both directions, because the views are shared and the first
        // case hides this one.
        a->setHidden(c.hideGroup);
        OVLayout l;
        l.layoutActions()->add(place(a, {10, 10, 20, 20}));
        // A width of 0 is enough to make the group count as empty, even with a height of 20.
        l.layoutActions()->add(place(b, {10, 10, 0, 20}));
        l.layoutActions()->add(place(hiddenRef, {50, 50, 20, 20}));
        l.layoutActions()->add(place(flatRef, {50, 50, 0, 0}));
        l.layoutActions()->add(c.reference.empty() ? OVLayoutGroupAlignmentAction::alignViews(c.group, c.type, 0)
                                                   : OVLayoutGroupAlignmentAction::alignViews(c.group, c.reference, c.type, 0));
        // Runs after the failed action: the pass goes on.
        l.layoutActions()->add(OVLayoutBlockAction::actionForView(b, [](OVLayoutState&, OVLayoutRect* r) { r->setWidth(5); }));
        testing_support::ConsoleCapture console;
        l.performLayoutInContainerView(container);
        EXPECT_EQ(a->frame(), gfx::Rect(10, 10, 20, 20)) << c.name;
        // The width of 5 comes from the action added last, which proves that the pass continued
        // after the alignment.
        EXPECT_EQ(b->frame(), gfx::Rect(10, 10, 5, 20)) << c.name;
        // True for the cases that name reference views; these are the ones expected to log the
        // exception.
        bool measurable = !c.reference.empty();
        EXPECT_EQ(console.contains("OVLayoutException: Calculated offset is not a number."), measurable) << c.name;
    }
}

// Types 4 and 5 are known alignments that a group cannot use, and 7 is no alignment at all. A box
// accepts 4 on the horizontal axis but not on the vertical one used here. The actions run directly
// on a state, because a layout pass would handle the exception itself and hide its details.
TEST_F(OVLayoutTest, WrongAlignmentSetUpsRaiseBeforeMovingAnything)
{
    auto a = addView(container), b = addView(container);
    struct Case {
        std::shared_ptr<OVLayoutAction> action;
        const char* reason;
    } cases[] = {
        {OVLayoutGroupAlignmentAction::alignViews({a}, 5, 0), "OVLayoutGroupAlignmentAction does not support resize alignment"},
        {OVLayoutGroupAlignmentAction::alignViews({a}, 4, 0), "OVLayoutGroupAlignmentAction does not support baseline alignment"},
        {OVLayoutGroupAlignmentAction::alignViews({a}, 7, 0), "Invalid alignment mode"},
        {OVLayoutBoxAction::boxActionWithViews({a, b}, 4, 1, 0), "Baseline alignment can only be used when aligning views on horizontal axis"},
    };
    for (const auto& c : cases) {
        auto state = std::make_shared<OVLayoutState>(container, gfx::Size{101, 200});
        // Gives the first view a complete rect, so that the exception comes from the set-up and
        // not from a missing measurement.
        state->layoutRectForView(a)->setLeft(3);
        state->layoutRectForView(a)->setWidth(10);
        state->layoutRectForView(a)->setTop(4);
        state->layoutRectForView(a)->setHeight(10);
        try {
            c.action->perform(*state);
            ADD_FAILURE() << "no exception for " << c.reason;
        } catch (const OVLayoutException& e) {
            EXPECT_EQ(e.reason(), c.reason);
            // Separates a wrong set-up from a failure caused by the measured values, which a pass
            // logs and skips in debug and release builds alike.
            EXPECT_TRUE(e.isSetUpError());
        }
        EXPECT_EQ(state->layoutRectForView(a)->left(), 3);
        // The second view never had a value. A box that had begun to stack would have given it a
        // left edge.
        EXPECT_EQ(state->layoutRectForView(b)->left(), U);
    }
#ifdef NDEBUG
    // Release builds log a wrong set-up and carry on with the next action.
    auto l = std::make_shared<OVLayout>();
    l->layoutActions()->add(cases[0].action);
    // Comes after the failing action, so the frame checked below shows that the pass carried on.
    l->layoutActions()->add(place(a, {1, 2, 3, 4}));
    testing_support::ConsoleCapture console;
    l->performLayoutInContainerView(container);
    EXPECT_TRUE(console.contains("OVLayoutException: OVLayoutGroupAlignmentAction does not support resize alignment"));
    EXPECT_EQ(a->frame(), gfx::Rect(1, 2, 3, 4));
#else
    auto l = std::make_shared<OVLayout>();
    l->layoutActions()->add(cases[0].action);
    // The pass runs in a child process that is expected to end with this text on its error output,
    // so the test process itself survives.
    EXPECT_DEATH(l->performLayoutInContainerView(container), "wrong layout set-up");
#endif
}

// The first view fixes the start and the cross-axis alignment, and each visible view follows the
// previous one after the spacing: 30 + 10 = 40, then 40 + 25 + 10 = 75. The last view keeps its
// right edge at 100 and gets the width that is left, 25, or 60 when the middle one is hidden.
// Centring uses the first view's middle, 10 + 20 / 2 = 20, so a height of 40 starts at 0 and a
// height of 10 at 15.
TEST_F(OVLayoutTest, BoxesStackVisibleViewsAndSkipHiddenOnes)
{
    struct Case {
        const char* name;
        int32_t alignment;
        int32_t axis;
        // With fill the visible views share the width equally. Positions follow from the unrounded
        // 26.67: the second starts at 36.67, rounded to 37, and the third at 73.33, rounded to
        // 73.5. Adding up the rounded widths would give 74.
        bool fill;
        bool hideMiddle;
        Frame expected[3];
    } cases[] = {
        // Before the box: first at (0, 10) 30 x 20; middle 25 x 40 (size only); last right edge
        // at 100, height 10 — all spaced by 10.
        {"horizontal, top-aligned, middle hidden", 1, 0, false, true, {{0, 10, 30, 20}, {0, 0, 0, 0}, {40, 10, 60, 10}}},
        {"horizontal, centred", 2, 0, false, false, {{0, 10, 30, 20}, {40, 0, 25, 40}, {75, 15, 25, 10}}},
        {"horizontal, bottom-aligned", 3, 0, false, false, {{0, 10, 30, 20}, {40, -10, 25, 40}, {75, 20, 25, 10}}},
        {"horizontal, resized", 5, 0, false, false, {{0, 10, 30, 20}, {40, 10, 25, 20}, {75, 10, 25, 20}}},
        // Fill: (100 − 2 × 10) / 3 = 26.67 each, rounded up to half points.
        {"horizontal fill", 1, 0, true, false, {{0, 10, 27, 20}, {37, 10, 27, 40}, {73.5f, 10, 27, 10}}},
        {"vertical, left-aligned", 1, 1, false, false, {{0, 10, 30, 20}, {0, 40, 25, 40}, {0, 90, 100, 10}}},
    };
    for (const auto& c : cases) {
        auto first = addView(container), middle = addView(container), last = addView(container);
        middle->setHidden(c.hideMiddle);
        OVLayout l;
        l.layoutActions()->add(place(first, {0, 10, 30, 20}));
        // Has a size but no position, so its frame is complete only once the box has placed it.
        l.layoutActions()->add(OVLayoutBlockAction::actionForView(middle, [](OVLayoutState&, OVLayoutRect* r) {
            r->setWidth(25);
            r->setHeight(40);
        }));
        // Fixing the right edge and not the width leaves the left edge to the box. In the vertical
        // case left becomes 0, and the view is therefore 100 wide.
        l.layoutActions()->add(OVLayoutBlockAction::actionForView(last, [](OVLayoutState&, OVLayoutRect* r) {
            r->setRight(100);
            r->setHeight(10);
        }));
        // The box reads the sizes and edges set by the actions before it, so it has to be added
        // last. The 10 is the spacing.
        l.layoutActions()->add(OVLayoutBoxAction::boxActionWithViews({first, middle, last}, c.alignment, c.axis, 10, c.fill));
        l.performLayoutInContainerView(container);
        std::shared_ptr<ui::View> views[3] = {first, middle, last};
        for (int i = 0; i < 3; ++i) {
            // A hidden view takes no space and gets no position from the box, so its row of zeros
            // is not compared.
            if (i == 1 && c.hideMiddle) continue;
            const Frame& e = c.expected[i];
            EXPECT_EQ(views[i]->frame(), gfx::Rect(e.left, e.top, e.width, e.height)) << c.name << " view " << i;
        }
    }
}
