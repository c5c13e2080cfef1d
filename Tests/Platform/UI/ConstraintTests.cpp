// Constraints: the visual format, the solver's priorities and tie-breaking, and the layout
// pass that keeps constrained views placed when their surroundings change.

#include "Platform/UI/Constraint.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/View.h"
#include "Tests/Platform/UI/UiTestFixture.h"

#include <gtest/gtest.h>

using namespace ui;

namespace {

class Named : public View {
public:
    Named(const char* n, gfx::Rect frame = {}) : View(frame), name(n) {}
    const char* className() const override { return name; }
    const char* name;
};

// A view with an intrinsic size, as labels and spinners have.
class Sized : public Named {
public:
    Sized(const char* n, gfx::Size s) : Named(n), size(s) {}
    gfx::Size intrinsicContentSize() const override { return size; }
    gfx::Size size;
};

class ConstraintTest : public ui_test::UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        root = std::make_shared<Named>("root", gfx::Rect{0, 0, 400, 300});
        panel = std::make_shared<Named>("panel", gfx::Rect{0, 0, 10, 10});
        a = std::make_shared<Named>("a");
        b = std::make_shared<Named>("b");
        root->addSubview(panel);
        panel->addSubview(a);
        panel->addSubview(b);
        for (auto& v : {panel, a, b}) setTranslatesAutoresizingMaskIntoConstraints(*v, false);
        metrics = fnd::Value::dictionary();
        metrics["margin"] = 20;
        metrics["gap"] = 12;
    }
    std::vector<std::string> describe(const std::string& format, unsigned options = 0, std::string* error = nullptr)
    {
        std::vector<std::string> out;
        for (auto& c : constraintsWithVisualFormat(format, options, metrics, {{"a", a}, {"b", b}, {"panel", panel}}, error))
            out.push_back(c->description());
        return out;
    }
    void centre(const std::shared_ptr<View>& v)
    {
        addConstraint(*root, Constraint::make(v, LayoutAttribute::CenterX, LayoutRelation::Equal, root,
                                              LayoutAttribute::CenterX));
        addConstraint(*root, Constraint::make(v, LayoutAttribute::CenterY, LayoutRelation::Equal, root,
                                              LayoutAttribute::CenterY));
    }

    std::shared_ptr<Named> root, panel, a, b;
    fnd::Value metrics;
};

}  // namespace

TEST_F(ConstraintTest, VisualFormatMakesTheRelationsItDescribes)
{
    struct Case {
        const char* format;
        unsigned options;
        std::vector<std::string> made;
    };
    const Case cases[] = {
        {"|-(>=margin)-[a]-(>=margin)-|", 0, {"a.left >= 1 x panel.left + 20 @1000", "panel.right >= 1 x a.right + 20 @1000"}},
        {"H:[a(>=200)]", 0, {"a.width >= 200 @1000"}},
        {"[panel(<=280)]", 0, {"panel.width <= 280 @1000"}},
        {"V:|-14-[a(>=b)]-gap-[b]-14-|",
         AlignAllCenterX,
         {"a.top == 1 x panel.top + 14 @1000", "a.height >= 1 x b.height + 0 @1000", "b.top == 1 x a.bottom + 12 @1000",
          "panel.bottom == 1 x b.bottom + 14 @1000", "b.centerX == 1 x a.centerX + 0 @1000"}},
        {"[a]-[b]", 0, {"b.left == 1 x a.right + 8 @1000"}},
        {"|-[a][b]-|", 0, {"a.left == 1 x panel.left + 20 @1000", "b.left == 1 x a.right + 0 @1000",
                           "panel.right == 1 x b.right + 20 @1000"}},
        {"[a]-(==5@750,<=gap)-[b(==40@250)]", 0,
         {"b.left == 1 x a.right + 5 @750", "b.left <= 1 x a.right + 12 @1000", "b.width == 40 @250"}},
        {" V: [ a ] - 3 - [ b ] ", 0, {"b.top == 1 x a.bottom + 3 @1000"}},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_EQ(describe(c.format, c.options, &error), c.made) << c.format;
        EXPECT_EQ(error, "") << c.format;
    }

    const char* broken[][2] = {
        {"|-[nobody]", "unknown view"},
        {"[a]-nometric-[b]", "unknown metric"},
        {"[a]-(>=)-[b]", "expected"},
        {"[a", "expected"},
        {"[a]-[b] trailing", "unexpected"},
        {"[a]-[b]", "own axis"},          // alignment along the format's axis (below)
        {"|-[root]", "without a superview"},
    };
    for (auto& [format, reason] : broken) {
        std::string error;
        unsigned options = std::string(reason) == "own axis" ? unsigned(AlignAllLeft) : 0u;
        bool none = std::string(format) == "|-[root]"
                        ? constraintsWithVisualFormat(format, 0, metrics, {{"root", root}}, &error).empty()
                        : describe(format, options, &error).empty();
        EXPECT_TRUE(none) << format;
        EXPECT_NE(error.find(reason), std::string::npos) << format << ": " << error;
    }
}

TEST_F(ConstraintTest, PrioritiesIntrinsicSizesAndTieBreaking)
{
    // A panel in the middle of the root that is as narrow as its content and its minimum allow.
    auto label = std::make_shared<Sized>("label", gfx::Size{100, 20});
    panel->addSubview(label);
    setTranslatesAutoresizingMaskIntoConstraints(*label, false);
    centre(panel);
    auto addFormat = [&](const std::string& f, unsigned options = 0) {
        addConstraints(*panel, constraintsWithVisualFormat(f, options, metrics, {{"label", label}, {"panel", panel}}));
    };
    addFormat("|-(>=margin)-[label]-(>=margin)-|");
    addFormat("[panel(>=180)]");
    addFormat("[panel(<=280)]");
    addFormat("V:|-gap-[label]-gap-|");
    endTurn();
    EXPECT_EQ(panel->frame(), (gfx::Rect{110, 128, 180, 44}));  // the minimum width wins over the content
    // Where the content could sit anywhere between the margins, it stays nearest where it was.
    EXPECT_EQ(label->frame(), (gfx::Rect{20, 12, 100, 20}));

    // Longer content widens the panel up to its maximum, then compresses the content.
    label->size = {200, 20};
    label->invalidateIntrinsicContentSize();
    setNeedsConstraintLayout(*label);
    endTurn();
    EXPECT_EQ(panel->frame().size.width, 240);
    label->size = {500, 20};
    setNeedsConstraintLayout(*label);
    endTurn();
    EXPECT_EQ(panel->frame().size.width, 280);
    EXPECT_EQ(label->frame().size.width, 240);  // required margins beat compression resistance
    EXPECT_EQ(panel->frame().origin.x, 60);

    // Conflicting required constraints do not stop the layout: the error is kept smallest.
    addFormat("[panel(==100)]");
    endTurn();
    // Any width from 100 to 180 misses the two by 80 together; the content then takes the most.
    EXPECT_EQ(panel->frame().size.width, 180);
}

TEST_F(ConstraintTest, ConstrainedViewsFollowTheirSurroundingsAtTheEndOfTheTurn)
{
    auto label = std::make_shared<Label>();
    label->setFont(gfx::Font::systemFont(10));
    label->setText("abcd");
    panel->addSubview(label);
    setTranslatesAutoresizingMaskIntoConstraints(*label, false);
    centre(panel);
    addConstraints(*panel, constraintsWithVisualFormat("|-margin-[label]-margin-|", 0, metrics, {{"label", label}}));
    addConstraints(*panel, constraintsWithVisualFormat("V:|-margin-[label]-margin-|", 0, metrics, {{"label", label}}));
    endTurn();
    // The panel wraps the label's measured size with 20 on every side, in the middle of the root.
    gfx::Size small = label->intrinsicContentSize();
    EXPECT_EQ(panel->frame(), (gfx::Rect{(400 - small.width - 40) / 2, (300 - small.height - 40) / 2,
                                         small.width + 40, small.height + 40}));

    // A new text changes the label's intrinsic size: the panel grows around it.
    label->setText("abcdefgh");
    endTurn();
    gfx::Size wide = label->intrinsicContentSize();
    EXPECT_GT(wide.width, small.width);
    EXPECT_EQ(panel->frame(), (gfx::Rect{(400 - wide.width - 40) / 2, (300 - wide.height - 40) / 2,
                                         wide.width + 40, wide.height + 40}));

    // The root changes size: the panel stays in the middle.
    root->setFrame({0, 0, 600, 300});
    endTurn();
    EXPECT_EQ(panel->frame().origin.x, (600 - wide.width - 40) / 2);

    // Constraints removed: the views keep the frames they have.
    removeConstraints(*panel, constraints(*panel));
    label->setText("a");
    endTurn();
    EXPECT_EQ(label->frame(), (gfx::Rect{20, 20, wide.width, wide.height}));

    // A view that takes its frame as given is never moved by constraints.
    setTranslatesAutoresizingMaskIntoConstraints(*panel, true);
    panel->setFrame({1, 2, 3, 4});
    endTurn();
    EXPECT_EQ(panel->frame(), (gfx::Rect{1, 2, 3, 4}));
}
