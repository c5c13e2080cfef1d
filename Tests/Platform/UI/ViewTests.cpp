// Views: the tree and its layers, the layout cycle, geometry conversions, hit testing, the
// responder chain.

#include "Platform/UI/Event.h"
#include "Platform/UI/View.h"
#include "Tests/Platform/UI/UiTestFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

using namespace ui;

namespace {

// Builds small view trees and checks the order of layout, the geometry, hit testing, the responder
// chain and frame observers. For the order tests, LogView adds a line to this log whenever its
// constraints or layout run. Changes to a view mostly just mark it; endTurn or layoutIfNeeded then
// does the work, so a test clears the log, makes requests, runs a pass and compares the lines. The
// log is global, and SetUp empties it so that no test sees another's entries.
std::vector<std::string> gLog;

class LogView : public View {
public:
    LogView(std::string name, gfx::Rect frame = {}) : View(frame), name_(std::move(name)) {}
    void layoutSubviews() override
    {
        // Logged before onLayout and the base class run, so the log gives the order in which views
        // begin their layout.
        gLog.push_back("layout " + name_);
        if (onLayout) onLayout();
        View::layoutSubviews();
    }
    void updateConstraints() override
    {
        gLog.push_back("constraints " + name_);
        View::updateConstraints();
    }
    std::function<void()> onLayout;

private:
    std::string name_;
};

class ViewTest : public ui_test::UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        gLog.clear();
    }
};

// Rounds to a millionth, so results that went through a rotation or scale can be compared with ==.
// The cosine of M_PI / 2, for one, does not come out as exactly zero.
gfx::Point near(gfx::Point p) { return {std::round(p.x * 1e6) / 1e6, std::round(p.y * 1e6) / 1e6}; }

}  // namespace

TEST_F(ViewTest, LayoutRunsTopDownAtTheEndOfTheTurn)
{
    auto parent = std::make_shared<LogView>("parent", gfx::Rect{0, 0, 100, 100});
    auto child = std::make_shared<LogView>("child", gfx::Rect{0, 0, 50, 50});
    auto grandchild = std::make_shared<LogView>("grandchild", gfx::Rect{0, 0, 10, 10});
    child->addSubview(grandchild);
    parent->addSubview(child);
    EXPECT_TRUE(gLog.empty());
    endTurn();
    EXPECT_EQ(gLog, (std::vector<std::string>{"layout parent", "layout child", "layout grandchild"}));

    gLog.clear();
    // The grandchild asks first and is still laid out second: the order comes from the tree, not
    // from the requests.
    grandchild->setNeedsLayout();
    child->setNeedsLayout();
    endTurn();
    EXPECT_EQ(gLog, (std::vector<std::string>{"layout child", "layout grandchild"}));

    // On demand: from the highest ancestor that needs layout, down.
    gLog.clear();
    child->setNeedsLayout();
    grandchild->setNeedsLayout();
    grandchild->layoutIfNeeded();
    EXPECT_EQ(gLog, (std::vector<std::string>{"layout child", "layout grandchild"}));
    endTurn();
    EXPECT_EQ(gLog.size(), 2u);

    // A size change lays the view out; a scroll (bounds origin) too; moving asks the parent.
    gLog.clear();
    // The new width also moves the centre from 25 to 30, so the parent is laid out too. The
    // grandchild keeps its size and is left alone.
    child->setFrame({0, 0, 60, 50});
    endTurn();
    EXPECT_EQ(gLog, (std::vector<std::string>{"layout parent", "layout child"}));
    gLog.clear();
    child->setBounds({0, 30, 60, 50});
    endTurn();
    EXPECT_EQ(gLog, (std::vector<std::string>{"layout parent", "layout child"}));
    gLog.clear();
    // Only the centre changes, so it is the superview, child, that is laid out and not the moved
    // view.
    grandchild->setCenter({20, 20});
    endTurn();
    EXPECT_EQ(gLog, (std::vector<std::string>{"layout child"}));

    // Requests a view makes for itself while laying out belong to that pass.
    gLog.clear();
    // If the request for itself were kept, each layout would ask for another. The grandchild grows
    // from 10 to 12 and is laid out in this same pass. Capturing by reference keeps the child from
    // owning itself through its own hook.
    child->onLayout = [&] {
        child->setNeedsLayout();
        grandchild->setFrame({0, 0, 12, 12});
    };
    child->setNeedsLayout();
    endTurn();
    EXPECT_EQ(gLog, (std::vector<std::string>{"layout child", "layout grandchild"}));
}

TEST_F(ViewTest, ConstraintsUpdateChildrenFirstBeforeLayout)
{
    auto parent = std::make_shared<LogView>("parent", gfx::Rect{0, 0, 100, 100});
    auto child = std::make_shared<LogView>("child");
    parent->addSubview(child);
    endTurn();
    gLog.clear();
    // The parent asks first, yet constraints go from the children up, and both updates come before
    // layout. The child asked for no layout and gets none.
    parent->setNeedsUpdateConstraints();
    child->setNeedsUpdateConstraints();
    parent->setNeedsLayout();
    endTurn();
    EXPECT_EQ(gLog, (std::vector<std::string>{"constraints child", "constraints parent", "layout parent"}));
}

TEST_F(ViewTest, LayoutHooksRouteAndFilter)
{
    auto owned = std::make_shared<LogView>("owned", gfx::Rect{0, 0, 10, 10});
    auto plain = std::make_shared<LogView>("plain", gfx::Rect{0, 0, 10, 10});
    std::vector<std::string> routed;
    // Returning true means the layout has been dealt with; false leaves the view to its ordinary
    // path. The hook calls platformLayoutSubviews itself, which is how "layout owned" still
    // reaches the log below.
    View::setLayoutSubviewsHook([&](View& v) {
        if (&v != owned.get()) return false;
        routed.push_back("controller layout");
        v.platformLayoutSubviews();
        return true;
    });
    // A request for which this returns true is dropped, so plain stays out of the log in the
    // second round.
    View::setLayoutRequestFilter([&](View& v) { return &v == plain.get(); });
    owned->setNeedsLayout();
    endTurn();
    EXPECT_EQ(routed, (std::vector<std::string>{"controller layout"}));
    gLog.clear();
    plain->setNeedsLayout();
    owned->setNeedsLayout();
    endTurn();
    EXPECT_EQ(gLog, (std::vector<std::string>{"layout owned"}));
    // Both functions are set for all views and refer to locals of this test, so they have to be
    // cleared before it returns.
    View::setLayoutSubviewsHook(nullptr);
    View::setLayoutRequestFilter(nullptr);
}

TEST_F(ViewTest, LayoutAskedForOffTheMainThreadRunsOnItSynchronously)
{
    auto view = std::make_shared<LogView>("v", gfx::Rect{0, 0, 10, 10});
    endTurn();
    gLog.clear();
    std::atomic<bool> done{false};
    std::thread other([&] {
        view->setNeedsLayout();
        done = true;
    });
    // The main loop has to turn while the other thread waits inside setNeedsLayout for the layout
    // to run here; joining first would leave both threads waiting. No endTurn comes before the log
    // is read.
    EXPECT_TRUE(fnd::RunLoop::main().runUntil([&] { return done.load(); }, 10));
    other.join();
    EXPECT_EQ(gLog, (std::vector<std::string>{"layout v"}));
}

TEST_F(ViewTest, AutoresizingFollowsTheSuperviewsSize)
{
    auto parent = std::make_shared<View>(gfx::Rect{0, 0, 100, 100});
    struct Case {
        unsigned mask;
        gfx::Rect expected;
    };
    // The parent gains 100 in width and 50 in height. Flexible sizes take it all (80 + 100, 80 +
    // 50), flexible left and top margins likewise (10 + 100, 10 + 50), and two flexible side
    // margins share it (10 + 100 / 2 = 60).
    const Case cases[] = {
        {View::FlexibleWidth | View::FlexibleHeight, {10, 10, 180, 130}},
        {View::FlexibleLeftMargin | View::FlexibleTopMargin, {110, 60, 80, 80}},
        {View::FlexibleLeftMargin | View::FlexibleRightMargin, {60, 10, 80, 80}},
        {View::AutoresizingNone, {10, 10, 80, 80}},
    };
    for (const auto& c : cases) {
        parent->setFrame({0, 0, 100, 100});
        auto child = std::make_shared<View>(gfx::Rect{10, 10, 80, 80});
        child->setAutoresizingMask(c.mask);
        parent->addSubview(child);
        parent->setFrame({0, 0, 200, 150});
        EXPECT_EQ(child->frame(), c.expected) << c.mask;
        child->removeFromSuperview();
    }
}

TEST_F(ViewTest, TreeAndLayerTreeStayInStep)
{
    auto root = std::make_shared<View>(gfx::Rect{0, 0, 100, 100});
    auto a = std::make_shared<View>(), b = std::make_shared<View>(), c = std::make_shared<View>();
    auto loose = std::make_shared<Layer>();
    root->addSubview(a);
    root->layer()->addSublayer(loose);  // a free layer on top
    root->addSubview(c);
    root->insertSubviewBelow(b, c.get());
    EXPECT_EQ(root->subviews(), (std::vector<std::shared_ptr<View>>{a, b, c}));
    auto layers = [&] {
        std::vector<Layer*> out;
        for (auto& l : root->layer()->sublayers()) out.push_back(l.get());
        return out;
    };
    EXPECT_EQ(layers(), (std::vector<Layer*>{a->layer().get(), loose.get(), b->layer().get(), c->layer().get()}));
    root->bringSubviewToFront(a.get());
    // The back is below the free layer as well: the layers go from loose, b, c, a to c, loose, b,
    // a.
    root->sendSubviewToBack(c.get());
    EXPECT_EQ(root->subviews(), (std::vector<std::shared_ptr<View>>{c, b, a}));
    EXPECT_EQ(layers(), (std::vector<Layer*>{c->layer().get(), loose.get(), b->layer().get(), a->layer().get()}));
    // A view already in place, its layer too, moves nothing and asks for no layout; a view first
    // among the subviews whose layer lies above a free layer still goes to the back.
    root->layoutIfNeeded();
    // The layout just before cleared what the earlier moves had asked for, so a new request made
    // here would show.
    root->bringSubviewToFront(a.get());
    EXPECT_FALSE(root->needsLayout());
    auto under = std::make_shared<Layer>();
    root->layer()->insertSublayer(under, 0);
    root->sendSubviewToBack(c.get());
    EXPECT_EQ(layers(),
              (std::vector<Layer*>{c->layer().get(), under.get(), loose.get(), b->layer().get(), a->layer().get()}));
    under->removeFromSuperlayer();
    b->removeFromSuperview();
    // Leaving the tree takes the layer out too, but the view and its layer stay tied to each
    // other.
    EXPECT_EQ(b->layer()->superlayer(), nullptr);
    EXPECT_EQ(b->layer()->owningView(), b.get());
    EXPECT_EQ(b->layer()->delegate(), b.get());

    a->setTag(-13);
    auto deep = std::make_shared<View>();
    deep->setTag(42);
    c->addSubview(deep);
    EXPECT_EQ(root->viewWithTag(42), deep);
    EXPECT_EQ(root->viewWithTag(-13), a);
    EXPECT_EQ(root->viewWithTag(7), nullptr);

    // Re-parenting that keeps the place on screen.
    a->setFrame({10, 10, 20, 20});
    c->setFrame({50, 50, 40, 40});
    // c starts at (50, 50) in the root, so the same place is 10 - 50 = -40 within c.
    a->reparent(c, true);
    EXPECT_EQ(a->superview(), c);
    EXPECT_EQ(a->frame(), (gfx::Rect{-40, -40, 20, 20}));
}

TEST_F(ViewTest, ConversionsGoThroughAnchorPointsAndTransforms)
{
    auto root = std::make_shared<View>(gfx::Rect{0, 0, 400, 400});
    auto v = std::make_shared<View>(gfx::Rect{100, 100, 100, 50});
    root->addSubview(v);
    EXPECT_EQ(v->convertPointToView({0, 0}, nullptr), (gfx::Point{100, 100}));
    // Anchor on the right edge: the position stays, the frame moves.
    v->layer()->setAnchorPoint({1, 0.5});
    EXPECT_EQ(v->center(), (gfx::Point{150, 125}));
    // The position is now the middle of the right edge, so the frame starts at 150 - 100 = 50.
    EXPECT_EQ(v->frame(), (gfx::Rect{50, 100, 100, 50}));
    EXPECT_EQ(v->convertPointToView({100, 25}, root.get()), (gfx::Point{150, 125}));
    // Scaled twice about the anchor.
    v->setTransform(gfx::AffineTransform::scale(2, 2));
    // The corner lies 100 left of the anchor and 25 above it; doubled, that gives 150 - 200 = -50
    // and 125 - 50 = 75.
    EXPECT_EQ(near(v->convertPointToView({0, 0}, root.get())), (gfx::Point{-50, 75}));
    EXPECT_EQ(near(v->convertPointFromView({-50, 75}, root.get())), (gfx::Point{0, 0}));
    EXPECT_EQ(v->frame(), (gfx::Rect{-50, 75, 200, 100}));
    // A bounds origin (scroll offset) shifts the content.
    v->setTransform({});
    v->layer()->setAnchorPoint({0.5, 0.5});
    v->setBounds({0, 20, 100, 50});
    EXPECT_EQ(v->convertPointToView({0, 20}, root.get()), (gfx::Point{100, 100}));
    auto inner = std::make_shared<View>(gfx::Rect{10, 30, 10, 10});
    v->addSubview(inner);
    // Across, 100 + 10 = 110; down, 100 + 30 - 20 = 110, with the scroll offset taken off.
    EXPECT_EQ(inner->convertRectToView(inner->bounds(), root.get()), (gfx::Rect{110, 110, 10, 10}));
    EXPECT_EQ(root->convertRectToView({110, 110, 10, 10}, inner.get()), inner->bounds());
}

TEST_F(ViewTest, HitTestingSkipsHiddenTransparentAndInertViewsAndFollowsTransforms)
{
    auto root = std::make_shared<View>(gfx::Rect{0, 0, 400, 400});
    auto rotated = std::make_shared<View>(gfx::Rect{100, 100, 200, 20});  // a bar along x
    rotated->setTransform(gfx::AffineTransform::rotation(M_PI / 2));    // now along y, centred at (200, 110)
    root->addSubview(rotated);
    // Turned about its centre, the bar covers x from 190 to 210 and y from 10 to 210.
    EXPECT_EQ(root->hitTest({200, 40}, nullptr), rotated.get());
    EXPECT_EQ(root->hitTest({120, 110}, nullptr), root.get());  // where the bar was before turning

    auto cover = std::make_shared<View>(gfx::Rect{0, 0, 400, 400});
    root->addSubview(cover);
    EXPECT_EQ(root->hitTest({200, 40}, nullptr), cover.get());
    cover->setHidden(true);
    EXPECT_EQ(root->hitTest({200, 40}, nullptr), rotated.get());
    cover->setHidden(false);
    cover->setAlpha(0.005);
    EXPECT_EQ(root->hitTest({200, 40}, nullptr), rotated.get());
    // Put back so that the next check depends on the interaction flag alone. The cover then stays
    // inert, which the later checks need, since it lies over the whole root.
    cover->setAlpha(1);
    cover->setUserInteractionEnabled(false);
    EXPECT_EQ(root->hitTest({200, 40}, nullptr), rotated.get());

    // Outside its superview's bounds a subview is not reached.
    auto outside = std::make_shared<View>(gfx::Rect{210, 0, 20, 20});
    rotated->addSubview(outside);
    EXPECT_EQ(near(outside->convertPointToView({10, 10}, root.get())), (gfx::Point{200, 230}));
    // The bar is 200 long and the point lies at 220 along it, so the search does not go into the
    // bar's subviews.
    EXPECT_EQ(root->hitTest({200, 230}, nullptr), root.get());

    // pointInside is the place to enlarge the area.
    struct Wide : View {
        using View::View;
        bool pointInside(gfx::Point p, const Event*) const override { return bounds().insetBy(-30, -30).contains(p); }
    };
    auto wide = std::make_shared<Wide>(gfx::Rect{300, 300, 10, 10});
    root->addSubview(wide);
    // In the view's own coordinates the point is (-10, -10), inside the enlarged area that runs
    // from -30 to 40.
    EXPECT_EQ(root->hitTest({290, 290}, nullptr), wide.get());
}

TEST_F(ViewTest, IntrinsicAndFittingSizes)
{
    struct Labelish : View {
        using View::View;
        gfx::Size intrinsicContentSize() const override { return {80, kNoIntrinsicMetric}; }
        gfx::Size sizeThatFits(gfx::Size) const override { return {80, 20}; }
        gfx::EdgeInsets alignmentRectInsets() const override { return {1, 2, 3, 4}; }
    };
    auto v = std::make_shared<Labelish>(gfx::Rect{5, 5, 10, 10});
    // The height has no intrinsic value, so the view's current 10 is used for it.
    EXPECT_EQ(v->systemLayoutSizeFittingSize({0, 0}), (gfx::Size{80, 10}));
    v->sizeToFit();
    EXPECT_EQ(v->frame(), (gfx::Rect{5, 5, 80, 20}));
    // The insets are top, left, bottom, right: x is 5 + 2, y is 5 + 1, the width 80 - 2 - 4 and
    // the height 20 - 1 - 3.
    EXPECT_EQ(v->alignmentRectForFrame(v->frame()), (gfx::Rect{7, 6, 74, 16}));
    EXPECT_EQ(v->frameForAlignmentRect({7, 6, 74, 16}), v->frame());
    auto plain = std::make_shared<View>(gfx::Rect{0, 0, 30, 40});
    EXPECT_EQ(plain->intrinsicContentSize(), (gfx::Size{View::kNoIntrinsicMetric, View::kNoIntrinsicMetric}));
    EXPECT_EQ(plain->systemLayoutSizeFittingSize({}), (gfx::Size{30, 40}));
}

TEST_F(ViewTest, ResponderChainAndFirstResponder)
{
    struct Catcher : View {
        using View::View;
        int began = 0;
        bool editable = false;
        // Does not call the base class, so an event caught here goes no further up the chain.
        void touchesBegan(const TouchSet&, const Event&) override { ++began; }
        bool canBecomeFirstResponder() const override { return editable; }
    };
    auto top = std::make_shared<Catcher>(gfx::Rect{0, 0, 100, 100});
    auto middle = std::make_shared<View>(gfx::Rect{0, 0, 100, 100});
    auto leaf = std::make_shared<View>(gfx::Rect{0, 0, 100, 100});
    top->addSubview(middle);
    middle->addSubview(leaf);
    Event e(Event::Type::Touches, 0, 0);
    leaf->touchesBegan({}, e);  // unhandled: passed up
    EXPECT_EQ(top->began, 1);
    auto owner = std::make_shared<Catcher>();
    middle->setOwningResponder(owner);
    leaf->touchesBegan({}, e);
    // The owning responder comes straight after middle, ahead of its superview, and keeps the
    // event, so top's count stays at 1.
    EXPECT_EQ(owner->began, 1);
    EXPECT_EQ(top->began, 1);

    EXPECT_FALSE(leaf->becomeFirstResponder());
    top->editable = true;
    EXPECT_TRUE(top->becomeFirstResponder());
    EXPECT_TRUE(top->isFirstResponder());
    // The first responder is top, an ancestor of middle. endEditing acts for the view itself and
    // those below it, so the call on top succeeds.
    EXPECT_FALSE(middle->endEditing(false));  // not inside it
    EXPECT_TRUE(top->endEditing(false));
    EXPECT_EQ(Responder::currentFirstResponder(), nullptr);
}

TEST_F(ViewTest, ObserversOfTheFrameHearEveryFrameSetWithTheOldAndNewFrame)
{
    auto v = std::make_shared<View>(gfx::Rect{0, 0, 100, 44});
    std::vector<std::pair<gfx::Rect, gfx::Rect>> heard;
    auto token = v->addObserver("frame", [&](fnd::Object*, const fnd::Change& c) {
        // The values arrive as std::any, and the cast throws unless the type held is exactly
        // gfx::Rect.
        heard.emplace_back(std::any_cast<gfx::Rect>(c.oldValue), std::any_cast<gfx::Rect>(c.newValue));
    });
    v->setFrame({0, 0, 100, 32});
    v->setFrame({10, 0, 100, 32});
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[0].first, (gfx::Rect{0, 0, 100, 44}));
    EXPECT_EQ(heard[0].second, (gfx::Rect{0, 0, 100, 32}));
    EXPECT_EQ(heard[1].second, (gfx::Rect{10, 0, 100, 32}));
    v->removeObserver(token);
    v->setFrame({0, 0, 1, 1});
    EXPECT_EQ(heard.size(), 2u);
}
