// The layout rect: rounding, the two stored attributes per axis, derivation, intrinsic sizes and
// baselines; and the state's margins with the table-cell adjustment.

#include "Tests/Source/ui-framework/OVLayoutTestViews.h"

#include "Source/ui-framework/OVLayoutDependentContentSize.h"
#include "Source/ui-framework/OVLayoutRect.h"
#include "Source/ui-framework/OVLayoutState.h"

#include "Platform/UI/DeviceProfile.h"
#include "Platform/UI/TableCell.h"
#include "Platform/UI/TableHeaderFooterView.h"

#include <gtest/gtest.h>

#include <vector>

using namespace layout_test;

namespace {
// Serves both as the expected reading of an unknown value and, when passed to setValue, as the way
// to clear an attribute.
constexpr float U = OVLayoutRect::kUnset;

// Changes one field in a copy of the current device profile and installs the copy. The profile is
// shared by the whole process and is not put back, so a test whose numbers depend on rounding has
// to set the scale itself.
void setScale(double scale)
{
    ui::DeviceProfile p = ui::DeviceProfile::current();
    p.screenScale = scale;
    ui::DeviceProfile::setCurrent(p);
}

// A container with one state for it. The state is built from the container, so the order of the
// two members matters.
struct Fixture {
    std::shared_ptr<ui::View> container = std::make_shared<ui::View>(gfx::Rect(0, 0, 320, 480));
    std::shared_ptr<OVLayoutState> state = std::make_shared<OVLayoutState>(container, gfx::Size{320, 480});
    std::shared_ptr<OVLayoutRect> rectFor(std::shared_ptr<ui::View> v)
    {
        // The view is attached before its rect is requested, and the container then keeps it alive
        // for as long as the rect is used.
        container->addSubview(v);
        return state->layoutRectForView(v);
    }
};
}  // namespace

// At scale 2 a value goes up to the next multiple of 0.5: 10.2 doubles to 20.4, becomes 21 and
// halves to 10.5, while −0.7 goes up to −0.5. At scale 1 the expected results move away from zero
// instead: 10.2 gives 11 and −0.7 gives −1. The unset marker passes through unchanged at both
// scales.
TEST(OVLayoutRectTest, RoundsUpToHalfPointsAndToWholePointsBelowScaleTwo)
{
    struct Case {
        double scale;
        float in, out;
    } cases[] = {
        {2, 10.2f, 10.5f}, {2, 10.0f, 10.0f}, {2, 10.6f, 11.0f}, {2, -0.7f, -0.5f}, {2, U, U},
        {1, 10.2f, 11.0f}, {1, 10.0f, 10.0f}, {1, 10.5f, 11.0f}, {1, -0.7f, -1.0f}, {1, U, U},
    };
    for (const auto& c : cases) {
        // round takes no scale argument but reads the current device profile, so the scale must be
        // in place before the call.
        setScale(c.scale);
        EXPECT_EQ(OVLayoutRect::round(c.in), c.out) << "scale " << c.scale << " value " << c.in;
    }
}

TEST(OVLayoutRectTest, KeepsTheTwoNewestAttributesPerAxisAndDerivesTheRest)
{
    using A = int32_t;
    // One setValue call. The steps of a case run in order, because which attributes survive
    // depends on their age.
    struct Step {
        A attribute;
        float value;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        // Expected reads: left, right, centerX, width or top, bottom, centerY, height.
        float lead, trail, mid, size;
        // The two stored attributes by number, with 0 for an empty slot: 2 left, 3 right, 5 width,
        // 7 centerX; 1 top, 4 bottom, 6 height, 8 centerY.
        A last, previous;
    };
    // In the first case the third attribute pushes out the oldest, so left 10 is forgotten and
    // comes back as 100 − 40 / 2 = 80. With left 10 and centerX 30, half the width is 20, which
    // puts the right edge at 50. Setting the width twice replaces 40 by 60 and keeps left in the
    // other slot, so right is 10 + 60 = 70.
    const Case horizontal[] = {
        {"left, width, centerX drops left", {{2, 10}, {5, 40}, {7, 100}}, 80, 120, 100, 40, 7, 5},
        {"left and right", {{2, 10}, {3, 50}}, 10, 50, 30, 40, 3, 2},
        {"centerX and right", {{7, 50}, {3, 70}}, 30, 70, 50, 40, 3, 7},
        {"left and centerX", {{2, 10}, {7, 30}}, 10, 50, 30, 40, 7, 2},
        {"the same attribute twice keeps the other", {{2, 10}, {5, 40}, {5, 60}}, 10, 70, 40, 60, 5, 2},
        // Without a width the view's intrinsic width (6) serves.
        {"clearing the last one promotes the previous", {{2, 10}, {5, 40}, {5, U}}, 10, 16, 13, U, 2, 0},
    };
    // Bottom 50 and height 20 replace the older top of 10 with 50 − 20 = 30. When top is cleared,
    // a height of 20 remains with nothing to place it, so top, bottom and centerY are all unset.
    const Case vertical[] = {
        {"top, height, bottom drops top", {{1, 10}, {6, 20}, {4, 50}}, 30, 50, 40, 20, 4, 6},
        {"top and centerY", {{1, 10}, {8, 30}}, 10, 50, 30, 40, 8, 1},
        {"clearing top leaves height as last", {{1, 10}, {6, 20}, {1, U}}, U, U, U, 20, 6, 0},
        {"bottom and height", {{4, 100}, {6, 30}}, 70, 100, 85, 30, 6, 4},
    };
    Fixture f;
    for (const auto& c : horizontal) {
        // A new view for each case gives a new rect with both slots empty; the state keeps one
        // rect per view, and a reused view would bring its old attributes along.
        auto r = f.rectFor(std::make_shared<SizedView>(gfx::Size{6, 6}));
        for (const auto& s : c.steps) r->setValue(s.value, s.attribute);
        EXPECT_EQ(r->left(), c.lead) << c.name;
        EXPECT_EQ(r->right(), c.trail) << c.name;
        EXPECT_EQ(r->centerX(), c.mid) << c.name;
        // Read without the fallback, so that a missing width shows up as unset instead of as the
        // intrinsic 6.
        EXPECT_EQ(r->getWidthWithoutFallbackToIntrinsic(), c.size) << c.name;
        EXPECT_EQ(r->lastSetHorizontalAttribute(), c.last) << c.name;
        EXPECT_EQ(r->previouslySetHorizontalAttribute(), c.previous) << c.name;
        // The axes have separate slots: horizontal values leave the vertical one at 0.
        EXPECT_EQ(r->lastSetVerticalAttribute(), 0) << c.name;
    }
    for (const auto& c : vertical) {
        auto r = f.rectFor(std::make_shared<ui::View>());
        for (const auto& s : c.steps) r->setValue(s.value, s.attribute);
        EXPECT_EQ(r->top(), c.lead) << c.name;
        EXPECT_EQ(r->bottom(), c.trail) << c.name;
        EXPECT_EQ(r->centerY(), c.mid) << c.name;
        EXPECT_EQ(r->getHeightWithoutFallbackToIntrinsic(), c.size) << c.name;
        EXPECT_EQ(r->lastSetVerticalAttribute(), c.last) << c.name;
        EXPECT_EQ(r->previouslySetVerticalAttribute(), c.previous) << c.name;
    }
}

TEST(OVLayoutRectTest, FallsBackToTheIntrinsicSizeAndBecomesValid)
{
    setScale(2);
    Fixture f;
    // The width of 30.2 is deliberately no multiple of half a point, which makes it visible where
    // rounding happens.
    auto r = f.rectFor(std::make_shared<SizedView>(gfx::Size{30.2, 20}));
    EXPECT_FALSE(r->valid());
    r->setLeft(10);
    r->setTop(5);
    // A position on both axes is enough here, because the intrinsic size supplies the missing
    // width and height.
    EXPECT_TRUE(r->valid());
    EXPECT_EQ(r->getWidthWithoutFallbackToIntrinsic(), U);
    // Derived edges are not rounded: 10 + 30.2 = 40.2. Rounding comes with the alignment rect
    // below, where the width of 30.2 becomes 30.5.
    EXPECT_EQ(r->right(), 40.2f);
    EXPECT_EQ(r->buildAlignmentRect(), gfx::Rect(10, 5, 30.5, 20));
    // A known width wins over the intrinsic one.
    r->setRight(100);
    // Left and right are both stored now, so the width is 100 − 10 = 90 and the intrinsic 30.2 is
    // no longer used.
    EXPECT_EQ(r->width(), 90);
}

TEST(OVLayoutRectTest, AsksTheViewAgainOnlyWhenTheWidthItIsToldChanges)
{
    // Wraps to a height of 2000 / width (20 without a width) and counts the questions.
    class Wrapping : public ui::View, public OVPreferredMaxLayoutSizeView {
    public:
        void setPreferredMaxLayoutWidth(float w) override { width = w; }
        void setPreferredMaxLayoutHeight(float) override {}
        gfx::Size intrinsicContentSize() const override
        {
            // The method is const, hence the mutable counter. It shows how often the rect really
            // asks, which the returned sizes alone could not reveal.
            ++asked;
            return {100, width > 0 ? 2000 / width : 20};
        }
        // Starts negative so that the first question, asked before any width is known, gets the
        // unwrapped height of 20.
        float width = -1;
        mutable int asked = 0;
    };
    setScale(2);
    Fixture f;
    auto view = std::make_shared<Wrapping>();
    auto r = f.rectFor(view);
    r->setLeft(10);
    r->setTop(5);
    // The first question: no width is known, so the height is 20 and the bottom 5 + 20 = 25.
    EXPECT_EQ(r->bottom(), 25);
    r->setTop(7);  // the width stays open: the answer holds
    EXPECT_EQ(r->bottom(), 27);
    // Has to be checked before the right edge is set, as that fixes the width and leads to a
    // second question.
    EXPECT_EQ(view->asked, 1);
    r->setRight(110);  // now 100 wide
    // 2000 / 100 is 20 again, so the bottom does not move. The width recorded by the view and the
    // final count show that it was asked anew.
    EXPECT_EQ(r->bottom(), 27);
    EXPECT_EQ(view->width, 100);
    r->setRight(50);  // 40 wide
    // The width is now 50 − 10 = 40, the height 2000 / 40 = 50, and the bottom 7 + 50 = 57.
    EXPECT_EQ(r->bottom(), 57);
    // Three questions in total: with the width open, at 100 and at 40.
    EXPECT_EQ(view->asked, 3);
}

// Setting a baseline fixes the bottom at baseline plus offset: 40 + 4 = 44. A view without
// baseline support has an offset of 0, so its baseline and bottom coincide. Reading the baseline
// takes the offset off again.
TEST(OVLayoutRectTest, BaselinesCountFromTheBottomByTheViewsOffset)
{
    struct Case {
        std::shared_ptr<ui::View> view;
        float bottomForBaseline40;
    } cases[] = {
        {std::make_shared<BaselineView>(4), 44},
        {std::make_shared<ui::View>(), 40},
    };
    Fixture f;
    for (auto& c : cases) {
        auto r = f.rectFor(c.view);
        r->setBaseline(40);
        EXPECT_EQ(r->bottom(), c.bottomForBaseline40);
        EXPECT_EQ(r->valueForAttribute(OVLayoutAttributeBaseline), 40);
    }
}

TEST(OVLayoutRectTest, PreferredMaximumSizesAreAttributesTenAndEleven)
{
    Fixture f;
    auto r = f.rectFor(std::make_shared<ui::View>());
    r->setValue(200, OVLayoutAttributePreferredMaxLayoutWidth);
    r->setValue(90, OVLayoutAttributePreferredMaxLayoutHeight);
    EXPECT_EQ(r->preferredMaxLayoutWidth(), 200);
    EXPECT_EQ(r->preferredMaxLayoutHeight(), 90);
    EXPECT_EQ(r->valueForAttribute(10), 200);
    EXPECT_EQ(r->valueForAttribute(11), 90);
    // A number past the last known attribute reads as unset.
    EXPECT_EQ(r->valueForAttribute(12), U);
    r->setValue(5, 0);  // no attribute: nothing changes
    // This also covers the preferred sizes set above: they are kept apart from the two horizontal
    // slots, which are still empty.
    EXPECT_EQ(r->lastSetHorizontalAttribute(), 0);
}

// An inset is the part of the provider's margin that reaches into the container. With the
// container 5 points in from the left, 15 − 5 = 10 remains; at 20 points, 15 − 20 is negative and
// the inset becomes 0. The right edges line up in both cases, so the full 15 applies there.
TEST(OVLayoutStateTest, MarginsComeFromTheNearestProviderInsideTheContainer)
{
    struct Case {
        const char* name;
        gfx::Rect containerFrame;  // in the provider
        gfx::EdgeInsets margins;   // of the provider (320 x 480)
        gfx::EdgeInsets expected;
    } cases[] = {
        {"container fills the provider", {0, 0, 320, 480}, {10, 15, 20, 15}, {10, 15, 20, 15}},
        {"container moved right: left margin falls short", {5, 0, 315, 480}, {0, 15, 0, 15}, {0, 10, 0, 15}},
        {"provider edge past the container's left", {20, 0, 300, 480}, {0, 15, 0, 15}, {0, 0, 0, 15}},
        {"a zero margin gives no inset", {0, 0, 320, 480}, {0, 0, 0, 8}, {0, 0, 0, 8}},
        {"a provider without margins gives none", {20, 10, 300, 480}, {0, 0, 0, 0}, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        auto provider = std::make_shared<MarginView>(gfx::Rect(0, 0, 320, 480), c.margins);
        // This plain view gives no margins, so the search for a provider has to go on past it to
        // the next superview.
        auto middle = addView(provider, c.containerFrame);
        // Lies at the middle view's origin, so its place in the provider is exactly the frame
        // listed in the case.
        auto container = addView(middle, gfx::Rect(0, 0, c.containerFrame.size.width, 480));
        auto state = std::make_shared<OVLayoutState>(container, container->bounds().size);
        EXPECT_EQ(state->containerMargins(), c.expected) << c.name;
    }
    auto lonely = std::make_shared<ui::View>(gfx::Rect(0, 0, 100, 100));
    // Without a provider among the superviews the insets are zero.
    EXPECT_EQ(std::make_shared<OVLayoutState>(lonely, gfx::Size{100, 100})->containerMargins(), gfx::EdgeInsets{});
}

TEST(OVLayoutStateTest, MarginsStayPutWhileACellsContentSlidesAndFollowAHeader)
{
    // The provider is a real table view, since the adjustment under test concerns cells and
    // headers inside one.
    auto table = std::make_shared<MarginTableView>(gfx::Rect(0, 0, 320, 480), gfx::EdgeInsets{0, 15, 0, 15});

    // A cell whose content slid 40 points to the left (a swipe): the margin stays 15 from the
    // table's edge instead of moving to 55 inside the content.
    auto cell = std::make_shared<ui::TableCell>();
    table->addSubview(cell);
    cell->setFrame({0, 0, 320, 44});
    // Just the content view moves; the cell stays at 0. A plain conversion would put the margin at
    // 15 + 40 = 55 within the content.
    cell->contentView()->setFrame({-40, 0, 320, 44});
    auto inCell = addView(cell->contentView(), gfx::Rect(0, 0, 320, 44));
    EXPECT_EQ(std::make_shared<OVLayoutState>(inCell, gfx::Size{320, 44})->containerMargins().left, 15);

    // A header placed 20 points into the table: the provider's edge lies 5 points left of the
    // container and is moved back by the header's offset.
    auto header = std::make_shared<ui::TableHeaderFooterView>();
    table->addSubview(header);
    header->setFrame({20, 100, 300, 30});
    header->contentView()->setFrame({0, 0, 300, 30});
    // Unadjusted, 15 − 20 = −5 would give no inset. Adding the header's offset of 20 brings it
    // back to 15. Here the container is the header's content view itself, not a view inside it.
    EXPECT_EQ(std::make_shared<OVLayoutState>(header->contentView(), gfx::Size{300, 30})->containerMargins().left, 15);
}

// The first argument is the lower view and the second the supposed ancestor. The search climbs
// through several levels, from d up to root; a view does not count as its own ancestor, and a null
// first view gives false.
TEST(OVLayoutStateTest, HierarchyTestAnswersOnlyForProperAncestors)
{
    auto root = std::make_shared<ui::View>();
    auto a = addView(root);
    auto b = addView(a);
    auto c = addView(b);
    auto d = addView(c);
    auto sibling = addView(root);
    struct Case {
        ui::View* a;
        ui::View* b;
        bool expected;
    } cases[] = {
        {d.get(), root.get(), true}, {d.get(), a.get(), true},  {b.get(), a.get(), true},
        {a.get(), a.get(), false},   {a.get(), d.get(), false}, {d.get(), sibling.get(), false},
        {nullptr, a.get(), false},
    };
    for (const auto& c : cases) EXPECT_EQ(OVLayoutState::viewIsInHierarchyOfView(c.a, c.b), c.expected);
}
