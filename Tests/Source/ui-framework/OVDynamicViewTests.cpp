// Stepped re-layout of dynamic views while their size animates, on the manual clock.
#include "Source/ui-framework/OVDynamicLabel.h"
#include "Source/ui-framework/OVDynamicView.h"

#include "Tests/Source/ui-framework/FrameworkTest.h"

#include <gtest/gtest.h>

#include <set>

namespace {

// Stands in for a dynamic view's content: it notes the width of each layout asked for and lays
// nothing out itself. The animates flag lets a test refuse stepping.
class Recorder : public OVDynamicView {
public:
    using OVDynamicView::OVDynamicView;
    std::vector<double> widths;
    bool animates = true;
    bool canAnimateFromBounds(const gfx::Rect&, const gfx::Rect&) const override { return animates; }
    void performLayoutForBounds(const gfx::Rect& b) override { widths.push_back(b.size.width); }
};

class DynamicViewTest : public framework_test::FrameworkTest {
protected:
    void SetUp() override
    {
        FrameworkTest::SetUp();
        root = std::make_shared<ui::View>(gfx::Rect{0, 0, 400, 400});
        view = std::make_shared<Recorder>(gfx::Rect{0, 0, 100, 40});
        root->addSubview(view);
        // Lets the first layout happen and forgets it, so the tests see just the layouts they
        // cause.
        pump(0);
        view->widths.clear();
    }
    void frames(double seconds)
    {
        // The small tolerance absorbs rounding: sixty steps of 1/60 may add up to slightly less
        // than 1, which would otherwise cost an extra frame.
        for (double t = 0; t < seconds - 1e-9; t += 1.0 / 60) pump(1.0 / 60);
    }
    // Stepping is driven by an animation under this key on the view's own layer, so its presence
    // tells whether a resize is being stepped.
    bool stepping() const { return view->layer()->animationForKey("percent") != nullptr; }

    std::shared_ptr<ui::View> root;
    std::shared_ptr<Recorder> view;
};

TEST_F(DynamicViewTest, WithoutAnAnimationOrInASpringItLaysOutOnceForTheFinalSize)
{
    view->setFrame({0, 0, 200, 40});
    pump(0);
    EXPECT_EQ(view->widths, std::vector<double>{200});

    view->widths.clear();
    // The view would allow stepping here; the spring alone rules it out, and the layout goes
    // straight to 300.
    ui::View::animateWithSpring(0.5, 0, 0.7, 0, 0, [&] { view->setFrame({0, 0, 300, 40}); });
    pump(0);
    EXPECT_FALSE(stepping());
    EXPECT_EQ(view->widths, std::vector<double>{300});

    view->widths.clear();
    // Now an ordinary animation, but the view refuses, with the same result: one layout at the
    // final width.
    view->animates = false;
    ui::View::animate(0.5, [&] { view->setFrame({0, 0, 100, 40}); });
    pump(0);
    EXPECT_FALSE(stepping());
    EXPECT_EQ(view->widths, std::vector<double>{100});
}

TEST_F(DynamicViewTest, ProgressIsQuantisedTowardsTheStartAndSnapsToTheEndAbove95Percent)
{
    struct Row {
        double fromWidth, toWidth, progress, laidOut;
    } rows[] = {
        {100, 200, 0.5, 148},   // 100 + 9/19 x 100 = 147.4, rounded outward
        {100, 200, 0.96, 200},
        {100, 200, 0.02, 100},  // below one step: still the start, so no layout
        {200, 100, 0.5, 148},   // 200 - 10/19 x 100 = 147.4
        {200, 100, 0.0, 200},
    };
    for (const auto& r : rows) {
        view->setFrame({0, 0, r.fromWidth, 40});
        pump(0);
        ui::View::animate(1.0, [&] { view->setFrame({0, 0, r.toWidth, 40}); });
        pump(0);
        ASSERT_TRUE(stepping());
        view->widths.clear();
        // Called directly with the clock standing still, so no frame adds a layout of its own
        // between the clear and the check.
        view->updateAnimationPercentComplete(r.progress);
        std::vector<double> expected;
        // A step that comes to the width already laid out is skipped, so the rows that stay at the
        // start expect an empty list.
        if (r.laidOut != r.fromWidth) expected.push_back(r.laidOut);
        EXPECT_EQ(view->widths, expected) << r.fromWidth << " -> " << r.toWidth << " at " << r.progress;
        // Runs past the one second animation, so the next row starts with no stepping under way.
        frames(1.1);
        EXPECT_FALSE(stepping());
    }
}

TEST_F(DynamicViewTest, AnAnimatedResizeTakesAtMostTwentySizesAndEndsWithADirectLayout)
{
    // Growing by 190 in 19 steps makes each step 10 wide: 100, 110 and so on up to 290, which is
    // twenty sizes at most.
    ui::View::animate(1.0, 0, ui::View::AnimationCurveLinear, [&] { view->setFrame({0, 0, 290, 40}); });
    pump(0);
    ASSERT_TRUE(stepping());
    // The model value stays at -1, outside the 0 to 1 of real progress, while the animation runs.
    EXPECT_EQ(view->layer()->customValue("percent"), ui::AnimationValue(-1.0));
    frames(1.2);
    EXPECT_FALSE(stepping());
    std::set<double> sizes(view->widths.begin(), view->widths.end());
    // The lower bound leaves room for steps that no frame happens to hit.
    EXPECT_GE(sizes.size(), 15u);
    EXPECT_LE(sizes.size(), 20u);
    // A width may repeat but must not shrink, hence the tolerance.
    for (size_t i = 1; i < view->widths.size(); ++i) EXPECT_GT(view->widths[i], view->widths[i - 1] - 1e-9);
    EXPECT_EQ(view->widths.back(), 290);
    EXPECT_EQ(view->contentView()->frame(), (gfx::Rect{0, 0, 290, 40}));
}

TEST(OVDynamicLabel, InsetsFrameTheLabelAndAddToItsSizes)
{
    auto label = std::make_shared<OVDynamicLabel>(gfx::Rect{0, 0, 200, 60});
    label->label()->setText("Dynamic");
    label->setInsets({5, 10, 5, 10});
    label->performLayoutForBounds(label->bounds());
    // The insets take 10 from each side and 5 from top and bottom: 200 - 20 = 180 wide and 60 - 10
    // = 50 high.
    EXPECT_EQ(label->label()->frame(), (gfx::Rect{10, 5, 180, 50}));
    gfx::Size inner = label->label()->intrinsicContentSize();
    EXPECT_EQ(label->intrinsicContentSize(), (gfx::Size{inner.width + 20, inner.height + 10}));
    label->setPreferredMaxLayoutWidth(150);
    // The inner label gets the limit less both side insets, 150 - 20 = 130, while the outer getter
    // answers the 150 that was set.
    EXPECT_EQ(label->label()->preferredMaxLayoutWidth(), 130);
    EXPECT_EQ(label->preferredMaxLayoutWidth(), 150);
}

}  // namespace
