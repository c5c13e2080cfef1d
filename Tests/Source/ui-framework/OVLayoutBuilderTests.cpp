// Builder chains: sources (container with margins, views, combined views, layout guides), the
// arithmetic words, the order in which chains and modifiers run, and weakly held views.

#include "Tests/Source/ui-framework/OVLayoutTestViews.h"

#include "Source/ui-framework/OVLayout.h"
#include "Source/ui-framework/OVLayoutBuilder.h"
#include "Source/ui-framework/OVLayoutGuide.h"
#include "Source/ui-framework/OVViewController.h"
#include "Source/ui-framework/OVLayoutState.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace layout_test;

namespace {
// The value a rect reports when an attribute cannot be worked out. The cases compare against it
// with EXPECT_EQ, so it has to be equal to itself, which NaN would not be.
constexpr float U = OVLayoutRect::kUnset;

// A controller with a top guide of its own and no bottom guide (it has no parent).
struct Guides : OVViewController {
    std::shared_ptr<OVLayoutGuide> top;
    // Stays null until Scene fills it in. The bottom guide is not overridden, so a chain that asks
    // for it takes the path without a guide.
    std::shared_ptr<OVLayoutGuide> topLayoutGuide() override { return top; }
};

// A 320 x 480 container that is its own margin provider (15 left and right), with a guide band
// of 64 points at its top.
struct Scene {
    // Has to be declared before the views: members are initialised in declaration order, and each
    // addView call below needs a finished container to attach its view to.
    std::shared_ptr<MarginView> container = std::make_shared<MarginView>(gfx::Rect(0, 0, 320, 480),
                                                                         gfx::EdgeInsets{0, 15, 0, 15});
    std::shared_ptr<ui::View> a = addView(container);
    std::shared_ptr<ui::View> b = addView(container);
    // The intrinsic width of 40 lets a chain read this view's right edge when just its left is
    // set.
    std::shared_ptr<ui::View> c = addView<SizedView>(container, gfx::Size{40, 20});
    std::shared_ptr<ui::View> d = addView(container);
    std::shared_ptr<ui::View> e = addView(container);
    // The text baseline lies 4 points above the bottom, so a baseline of 470 means a bottom of
    // 474.
    std::shared_ptr<ui::View> g = addView<BaselineView>(container, 4.0f);
    std::shared_ptr<Guides> guides = std::make_shared<Guides>();
    Scene() { guides->top = addView<OVLayoutGuide>(container, gfx::Rect(0, 0, 320, 64)); }
    std::shared_ptr<ui::View> byIndex(int i) const
    {
        // The order must match the index comment in Expect. An index has to be 0 to 5; the −1 used
        // for the padding is sorted out by the caller before it gets here.
        const std::shared_ptr<ui::View> all[] = {a, b, c, d, e, g};
        return all[i];
    }
};

// One value to read back after the chains ran. The attribute numbers used here are 1 top, 2 left,
// 3 right, 4 bottom, 5 width, 7 centerX, 8 centerY, 9 baseline, and 10 and 11 for the preferred
// maximum width and height. With view −1 the attribute is ignored.
struct Expect {
    int view;  // index into a, b, c, d, e, g; −1: the state's rightPadding
    int32_t attribute;
    float value;
};
}  // namespace

TEST(OVLayoutBuilderTest, ChainsComputeValuesFromTheirSources)
{
    using Write = std::function<void(OVLayoutBuilder&, Scene&)>;
    struct Case {
        const char* name;
        Write write;
        std::vector<Expect> expect;
        // The size handed to the state, not the container's frame. A width of −1 stands for an
        // open width, and the right edge is then worked out as −1 − 15 = −16.
        gfx::Size size{320, 480};
    } cases[] = {
        {"stretch inside the margins; width ignores them",
         [](auto& b, auto& s) {
             // Left becomes 0 + 15 and right 320 − 15 = 305. The width read on the next line stays
             // 320, because margins move the container's edges but do not shrink its size.
             b.view(s.a)->stretchToContainerHorizontally();
             b.view(s.b)->width()->equals()->container()->width();
         },
         {{0, 2, 15}, {0, 3, 305}, {1, 5, 320}}},
        {"open width: the container's right is -1 minus the margin",
         [](auto& b, auto& s) { b.view(s.a)->right()->equals()->container()->right(); },
         {{0, 3, -16}},
         {-1, 480}},
        {"container centre between the margins, plus a constant",
         [](auto& b, auto& s) {
             // The centre lies between the inset edges: (15 + 305) / 2 = 160. The left edge below
             // starts from the margin as well, 15 + 15 = 30, while centerY is 480 / 2 − 40 = 200.
             b.view(s.a)->centerX()->equals()->container()->centerX();
             b.view(s.b)->left()->equals()->container()->left()->plus(15);
             b.view(s.d)->centerY()->equals()->container()->centerY()->minus(40);
         },
         {{0, 7, 160}, {1, 2, 30}, {3, 8, 200}}},
        {"arithmetic words chain in order",
         [](auto& b, auto& s) { b.view(s.a)->width()->equals()->container()->width()->minus(20)->divideBy(3)->times(2); },
         {{0, 5, 200}}},
        {"several targets read the source, then each gets the constant",
         [](auto& b, auto& s) {
             b.view(s.c)->left()->value(100);  // right: 100 + intrinsic 40
             // The source reads 140, and the constant is added once per target: both get 148.
             // Adding it to a shared result would give the second view 156.
             b.views({s.a, s.b})->left()->equals()->view(s.c)->right()->plus(8);
         },
         {{0, 2, 148}, {1, 2, 148}}},
        {"minimum, maximum and average skip views without a value",
         [](auto& b, auto& s) {
             b.view(s.a)->top()->value(10);
             b.view(s.b)->top()->value(30);
             // View e has no top at this point, so it counts neither in the sum nor in the
             // divisor: (10 + 30) / 2 = 20, not 40 / 3.
             b.view(s.d)->top()->equals()->views({s.a, s.b, s.e})->avg()->top();
             b.view(s.e)->bottom()->equals()->views({s.a, s.b})->max()->top();
             b.view(s.g)->top()->equals()->views({s.a, s.b})->min()->top()->plus(1);
         },
         {{3, 1, 20}, {4, 4, 30}, {5, 1, 11}}},
        {"no view with a value gives unset",
         [](auto& b, auto& s) { b.view(s.d)->top()->equals()->views({s.a, s.b})->avg()->top(); },
         {{3, 1, U}}},
        {"value then plus; plus alone on an unset value",
         [](auto& b, auto& s) {
             // The same chain object is used for two statements. Each records its own action, so
             // the later plus works on what value(0) stored: 0 + 10 = 10.
             auto left = b.view(s.a)->left();
             left->value(0);
             left->plus(10);
             // An unset left is not treated as zero: adding 10 leaves it unset.
             b.view(s.b)->left()->plus(10);
         },
         {{0, 2, 10}, {1, 2, U}}},
        {"the preferred maximum height is attribute 11",
         [](auto& b, auto& s) { b.view(s.a)->preferredMaxLayoutHeight()->value(90); },
         {{0, 11, 90}, {0, 10, 0}}},
        {"baseline above the container's bottom",
         [](auto& b, auto& s) { b.view(s.g)->baseline()->equals()->container()->bottom()->minus(10); },
         {{5, 4, 474}, {5, 9, 470}}},
        {"assign takes over the source's rect",
         [](auto& b, auto& s) {
             // The source's values must be recorded before the assignment, since it copies what
             // the rect holds when it runs. The target then reads left 5 and right 5 + 50 = 55.
             b.view(s.a)->left()->value(5);
             b.view(s.a)->width()->value(50);
             b.view(s.b)->assignLayoutFromView(s.a);
         },
         {{1, 2, 5}, {1, 3, 55}}},
        {"layout guides: the guide's frame, or 0 without a guide",
         [](auto& b, auto& s) {
             // The guide covers 0 to 64, so its bottom plus 8 gives 72. The controller has no
             // bottom guide, and the next line therefore yields 0 rather than an unset value.
             b.view(s.a)->top()->equals()->topLayoutGuide(s.guides)->bottom()->plus(8);
             b.view(s.b)->top()->equals()->bottomLayoutGuide(s.guides)->top();
         },
         {{0, 1, 72}, {1, 1, 0}}},
        {"a padding property writes the state",
         [](auto& b, auto&) { b.rightPadding()->value(7); },
         {{-1, 0, 7}}},
        {"a chain without a value word does nothing",
         [](auto& b, auto& s) { b.view(s.a)->left()->equals(); },
         {{0, 2, U}}},
    };
    for (const auto& c : cases) {
        Scene s;
        // The builder writes into this list, and the test keeps its own pointer to run the
        // recorded actions. Building a chain computes nothing yet.
        auto list = std::make_shared<OVLayoutActionList>();
        OVLayoutBuilder builder(list);
        c.write(builder, s);
        auto state = std::make_shared<OVLayoutState>(s.container, c.size);
        // Actions run in the order they were recorded, all on one state, so a later chain can read
        // what an earlier one wrote. No OVLayout is involved: the results stay in the state's
        // rects and are not applied to frames.
        for (const auto& action : list->actions()) action->perform(*state);
        for (const auto& e : c.expect) {
            float got = e.view < 0 ? state->rightPadding()
                                   : state->layoutRectForView(s.byIndex(e.view))->valueForAttribute(e.attribute);
            EXPECT_EQ(got, e.value) << c.name << " (view " << e.view << ", attribute " << e.attribute << ")";
        }
    }
}

TEST(OVLayoutBuilderTest, ALayoutHoldsItsViewsWeaklyAndSkipsViewsThatWentAway)
{
    auto container = std::make_shared<ui::View>(gfx::Rect(0, 0, 200, 100));
    auto kept = addView(container, gfx::Rect(0, 0, 1, 1));
    auto gone = addView(container, gfx::Rect(0, 0, 1, 1));
    // Watches the view without owning it, so the test can tell whether the layout's actions still
    // hold it.
    std::weak_ptr<ui::View> watch = gone;
    OVLayout layout;
    OVLayoutBuilder b(layout.layoutActions());
    b.views({kept, gone})->stretchToContainer();
    b.view(kept)->assignLayoutFromView(gone);  // does nothing once the source is gone
    // The container owns its subviews too, so the view must leave it as well as lose the local
    // pointer. Expiry then proves that neither chain above keeps a strong reference.
    gone->removeFromSuperview();
    gone.reset();
    EXPECT_TRUE(watch.expired());
    layout.performLayoutInContainerView(container);
    // The stretch still reaches the remaining view of the pair, and the assignment recorded after
    // it leaves that result alone.
    EXPECT_EQ(kept->frame(), gfx::Rect(0, 0, 200, 100));
}
