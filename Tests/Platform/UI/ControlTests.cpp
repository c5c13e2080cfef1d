// Controls: touches turned into control events and actions, button titles per state, the
// label's measures, the spinner and the progress bar, and interfaces built by name.

#include "Platform/Graphics/Context.h"
#include "Platform/Graphics/TextLayout.h"
#include "Platform/UI/ActivityIndicator.h"
#include "Platform/UI/Button.h"
#include "Platform/UI/InterfaceRegistry.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/ProgressBar.h"
#include "Platform/UI/Renderer.h"
#include "Tests/Platform/UI/UiTestFixture.h"
#include "Tests/Support/InputSimulator.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <thread>

using namespace ui;

namespace {

class ControlTest : public ui_test::UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        root = std::make_shared<View>(gfx::Rect{0, 0, 400, 400});
    }
    std::shared_ptr<View> root;
};

// Records every event separately: one action per event bit.
void recordEach(Control& c, std::vector<std::string>& log)
{
    const std::pair<unsigned, const char*> events[] = {
        {Control::TouchDown, "down"},           {Control::TouchDownRepeat, "repeat"},
        {Control::TouchDragInside, "in"},       {Control::TouchDragOutside, "out"},
        {Control::TouchDragEnter, "enter"},     {Control::TouchDragExit, "exit"},
        {Control::TouchUpInside, "up-inside"},  {Control::TouchUpOutside, "up-outside"},
        {Control::TouchCancel, "cancel"},       {Control::ValueChanged, "value"},
    };
    for (auto& [bit, name] : events) {
        std::string n = name;
        c.addAction([&log, n](Control& sender, const Event*) { log.push_back(n + (sender.isHighlighted() ? "+" : "")); },
                    bit, n);
    }
}

}  // namespace

TEST_F(ControlTest, TouchesBecomeControlEventsWithTheHighlightFollowingTheFinger)
{
    std::vector<std::string> events;
    auto c = std::make_shared<Control>(gfx::Rect{100, 100, 100, 40});
    root->addSubview(c);
    recordEach(*c, events);
    testing_support::InputSimulator input(root);

    input.tap({150, 120});
    EXPECT_EQ(events, (std::vector<std::string>{"down+", "up-inside"}));
    EXPECT_FALSE(c->isHighlighted());

    // Out beyond the tracking slop and back in, then lifted outside (a while later, so that it
    // is no second tap).
    input.wait(1);
    events.clear();
    int f = input.touchDown({150, 120});
    input.touchMove(f, {160, 125});
    input.touchMove(f, {150, 300});
    input.touchMove(f, {150, 130});
    input.touchMove(f, {150, 300});
    input.touchUp(f);
    EXPECT_EQ(events, (std::vector<std::string>{"down+", "in+", "out", "exit", "in+", "enter+", "out", "exit",
                                                "up-outside"}));

    // Just outside the bounds still counts as inside while tracking.
    input.wait(1);
    events.clear();
    f = input.touchDown({150, 120});
    input.touchMove(f, {150, 180});
    input.touchUp(f);
    EXPECT_EQ(events, (std::vector<std::string>{"down+", "in+", "up-inside"}));

    // A cancelled touch ends with cancel; a disabled control gets no touches at all.
    input.wait(1);
    events.clear();
    f = input.touchDown({150, 120});
    input.touchCancel(f);
    EXPECT_EQ(events, (std::vector<std::string>{"down+", "cancel"}));
    events.clear();
    c->setEnabled(false);
    EXPECT_EQ(c->state(), Control::StateDisabled);
    input.tap({150, 120});
    EXPECT_TRUE(events.empty());
}

TEST_F(ControlTest, TargetsAreHeldWeaklyAndFoundByNameAndEvent)
{
    auto target = std::make_shared<fnd::Object>();
    auto other = std::make_shared<fnd::Object>();
    int tapped = 0, changed = 0;
    auto b = std::make_shared<Button>();
    b->addTarget(target, "tapped:", [&](Control&, const Event*) { ++tapped; }, Control::TouchUpInside);
    b->addTarget(target, "tapped:", [&](Control&, const Event*) { ++tapped; }, Control::TouchUpOutside);  // once
    b->addTarget(other, "changed:", [&](Control&, const Event*) { ++changed; }, Control::ValueChanged);
    EXPECT_EQ(b->allTargets(), (std::vector<std::shared_ptr<fnd::Object>>{target, other}));
    EXPECT_EQ(b->actionsForTarget(target.get(), Control::TouchUpOutside), (std::vector<std::string>{"tapped:"}));
    EXPECT_TRUE(b->actionsForTarget(target.get(), Control::ValueChanged).empty());
    EXPECT_EQ(b->allControlEvents(), Control::TouchUpInside | Control::TouchUpOutside | Control::ValueChanged);

    b->sendActionsForControlEvents(Control::TouchUpInside | Control::ValueChanged);
    EXPECT_EQ(tapped, 1);
    EXPECT_EQ(changed, 1);

    b->removeTarget(target.get(), "", Control::TouchUpInside);
    b->sendActionsForControlEvents(Control::TouchUpInside);
    EXPECT_EQ(tapped, 1);
    EXPECT_EQ(b->actionsForTarget(target.get(), Control::TouchUpOutside), (std::vector<std::string>{"tapped:"}));

    other.reset();  // a freed target's actions are not sent
    b->sendActionsForControlEvents(Control::ValueChanged);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(b->allTargets(), (std::vector<std::shared_ptr<fnd::Object>>{target}));
}

TEST_F(ControlTest, ButtonTitlesAndColoursFallBackToNormal)
{
    auto b = std::make_shared<Button>(gfx::Rect{0, 0, 200, 44}, Button::Type::System);
    root->addSubview(b);
    EXPECT_FALSE(b->hasTitleForCurrentState());
    b->setTitle("Cancel");
    b->setTitle("Stop", Control::StateHighlighted);
    b->setTitleColor(gfx::Color(1, 0, 0), Control::StateDisabled);
    EXPECT_EQ(b->currentTitle(), "Cancel");
    EXPECT_EQ(b->titleForState(Control::StateSelected), "Cancel");
    EXPECT_EQ(b->currentTitleColor(), b->tintColor());
    b->setHighlighted(true);
    EXPECT_EQ(b->currentTitle(), "Stop");
    EXPECT_EQ(b->titleLabel()->text(), "Stop");
    b->setHighlighted(false);
    b->setEnabled(false);
    EXPECT_EQ(b->titleLabel()->text(), "Cancel");
    EXPECT_EQ(b->titleLabel()->textColor(), gfx::Color(1, 0, 0));
    EXPECT_TRUE(b->hasTitleForCurrentState());

    // Size: the title as measured, 6 above and below, and the content insets; the title sits
    // in the middle.
    gfx::Size title = measuredTextSize("Cancel", b->titleLabel()->font());
    double line = std::ceil(fontLineHeight(b->titleLabel()->font()));
    EXPECT_GT(title.width, 0);
    EXPECT_EQ(b->intrinsicContentSize(), (gfx::Size{title.width, line + 12}));
    b->setContentEdgeInsets({1, 2, 3, 4});
    EXPECT_EQ(b->intrinsicContentSize(), (gfx::Size{title.width + 6, line + 16}));
    endTurn();
    gfx::Rect label = b->titleLabel()->frame();
    EXPECT_EQ(label.size.width, title.width);
    // Centred inside the insets: as much room to the left as to the right.
    EXPECT_DOUBLE_EQ(label.origin.x - 2, 200 - 4 - label.maxX());
    b->setContentHorizontalAlignment(Control::HorizontalAlignment::Left);
    endTurn();
    EXPECT_EQ(b->titleLabel()->frame().origin.x, 2);
}

TEST_F(ControlTest, FreeTextMeasuresAndFontMetricsAreThoseOfWhatIsAsked)
{
    // Both are kept per thread once asked: asked again in another order, each answer is still that of its own
    // text, font, width and lines. Expected sizes come from a bare text layout; expected metrics from a thread
    // that never asked before.
    const gfx::Font fonts[] = {gfx::Font::systemFont(11), gfx::Font::systemFont(15), gfx::Font::boldSystemFont(15),
                               gfx::Font::withName("Helvetica", 15), gfx::Font::withName("Helvetica-Bold", 15)};
    struct Case {
        const char* text;
        double width;
        int lines;
    };
    const Case cases[] = {{"Download", 0, 1}, {"Delete", 0, 1}, {"one two three four", 40, 0}, {"one two three four", 40, 2},
                          {"one two three four", 60, 0}};
    auto bare = [](const Case& c, const gfx::Font& font) {
        gfx::TextLayout layout(c.text, font);
        if (c.width > 0) layout.setWidth(c.width);
        layout.setMaxLines(c.lines);
        return layout.size();
    };
    for (int pass = 0; pass < 2; ++pass) {
        for (size_t f = 0; f < std::size(fonts); ++f) {
            const gfx::Font& font = fonts[pass == 0 ? f : std::size(fonts) - 1 - f];
            gfx::FontMetrics fresh;
            std::thread([&] { fresh = gfx::fontMetrics(font); }).join();
            const gfx::FontMetrics kept = gfx::fontMetrics(font);
            EXPECT_EQ(kept.lineHeight, fresh.lineHeight) << font.name() << " " << font.pointSize();
            EXPECT_EQ(kept.ascender, fresh.ascender);
            EXPECT_EQ(kept.descender, fresh.descender);
            for (const Case& c : cases)
                EXPECT_EQ(measuredTextSize(c.text, font, c.width, c.lines), bare(c, font))
                    << c.text << " " << font.name() << " " << font.pointSize() << " " << c.width << " " << c.lines;
        }
    }
    // Sizes and weights are told apart.
    EXPECT_LT(gfx::fontMetrics(fonts[0]).lineHeight, gfx::fontMetrics(fonts[1]).lineHeight);
    EXPECT_LT(measuredTextSize("Delete", fonts[1]).width, measuredTextSize("Delete", fonts[2]).width);
    // A button's size follows its new title.
    auto b = std::make_shared<Button>();
    b->setTitle("Delete", Control::StateNormal);
    const double narrow = b->intrinsicContentSize().width;
    b->setTitle("Download", Control::StateNormal);
    EXPECT_EQ(b->intrinsicContentSize().width - narrow,
              measuredTextSize("Download", b->titleLabel()->font()).width - measuredTextSize("Delete", b->titleLabel()->font()).width);
    // And its title's new font, given to the title label directly.
    b->titleLabel()->setFont(fonts[2]);
    EXPECT_EQ(b->intrinsicContentSize(), (gfx::Size{measuredTextSize("Download", fonts[2]).width,
                                                     std::ceil(fontLineHeight(fonts[2])) + 12}));
}

TEST_F(ControlTest, ALabelMeasuredBeforeItIsDrawnDrawsAsOneNeverMeasured)
{
    // A label drawn after its measure may draw the measure's layout again: the pictures must be those of a label
    // that was only drawn, whatever the text (wrapped, cut short, right to left, several lines) and its colour.
    auto picture = [](Label& label) {
        auto image = gfx::Context::makeImage(label.bounds().size, 2, false);
        Renderer::renderLayerTree(*image, *label.layer());
        cairo_surface_t* surface = image->surface();
        cairo_surface_flush(surface);
        const unsigned char* data = cairo_image_surface_get_data(surface);
        return std::vector<unsigned char>(data, data + cairo_image_surface_get_stride(surface) *
                                                           cairo_image_surface_get_height(surface));
    };
    struct Case {
        const char* text;
        double preferredWidth;
        int lines;
    };
    const Case cases[] = {
        {"Video 01234.mp4", 190, 2},
        {"one\ntwo", 190, 2},
        {"\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d \xd7\xa2\xd7\x95\xd7\x9c\xd7\x9d", 190, 2},  // right to left
        {"a long name that wraps onto two lines", 120, 2},
        {"a long name that wraps onto more than two lines at this width", 120, 2},
        {"Video 01234.mp4", 190, 1},
        {"one\ntwo\nthree", 190, 2},  // more paragraphs than lines
        {"Video 01234.mp4", 60, 2},     // short, yet wider than the label may be
        {"WWWWWWWW", 70, 2},            // few letters, wide ones
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto make = [&] {
            auto label = std::make_shared<Label>();
            label->setFont(gfx::Font::systemFont(15));
            label->setNumberOfLines(c.lines);
            label->setPreferredMaxLayoutWidth(c.preferredWidth);
            label->setHighlightedTextColor(gfx::Color(1, 0, 0));
            label->setText(c.text);
            return label;
        };
        auto measured = make(), drawn = make();
        const gfx::Size size = measured->intrinsicContentSize();
        // The size is that of a bare layout of the text at the preferred width.
        gfx::TextLayout bare(c.text, gfx::Font::systemFont(15));
        bare.setWidth(c.preferredWidth);
        bare.setMaxLines(c.lines);
        bare.setLineBreak(gfx::LineBreak::TruncateTail);
        EXPECT_EQ(size, bare.size());
        measured->setFrame({{0, 0}, size});
        drawn->setFrame({{0, 0}, size});
        EXPECT_EQ(picture(*measured), picture(*drawn));
        measured->setHighlighted(true);
        drawn->setHighlighted(true);
        EXPECT_EQ(picture(*measured), picture(*drawn));
    }
}

TEST_F(ControlTest, LabelMeasuresFollowEveryChangeOfTheTextOrItsLook)
{
    // Measures are kept per label and shared between labels: each change must measure afresh.
    // Expected sizes come from a bare text layout of the same text.
    auto l = std::make_shared<Label>();
    auto other = std::make_shared<Label>();
    const gfx::Font small = gfx::Font::systemFont(10), big = gfx::Font::boldSystemFont(20);
    l->setFont(small);
    l->setText("one two three four");
    EXPECT_EQ(l->intrinsicContentSize(), measuredTextSize("one two three four", small, 0, 1));
    l->setText("five");
    EXPECT_EQ(l->intrinsicContentSize(), measuredTextSize("five", small, 0, 1));
    l->setFont(big);
    EXPECT_EQ(l->intrinsicContentSize(), measuredTextSize("five", big, 0, 1));
    // Another label with the same text in another font.
    other->setFont(small);
    other->setText("five");
    EXPECT_EQ(other->intrinsicContentSize(), measuredTextSize("five", small, 0, 1));
    // Lines and width.
    l->setText("one two three four");
    l->setNumberOfLines(0);
    EXPECT_EQ(l->sizeThatFits({40, 500}), measuredTextSize("one two three four", big, 40, 0));
    l->setNumberOfLines(2);
    // (The label truncates its last line, so only the height compares.)
    EXPECT_EQ(l->sizeThatFits({40, 500}).height, measuredTextSize("one two three four", big, 40, 2).height);
    EXPECT_LT(l->sizeThatFits({40, 500}).height, measuredTextSize("one two three four", big, 40, 0).height);
    // An attributed text with a larger run is measured with it, not from the plain text's size.
    gfx::AttributedString runs("one two three four");
    runs.addAttribute(gfx::kFontAttributeName, gfx::Font::boldSystemFont(40), {0, 3});
    l->setNumberOfLines(1);
    const gfx::Size plain = l->intrinsicContentSize();
    l->setAttributedText(runs);
    EXPECT_GT(l->intrinsicContentSize().height, plain.height);
}

TEST_F(ControlTest, LabelMeasuresWrapsAndLimitsLines)
{
    auto l = std::make_shared<Label>();
    l->setFont(gfx::Font::systemFont(10));
    EXPECT_EQ(l->intrinsicContentSize(), (gfx::Size{0, 0}));
    l->setText("one two three four");
    // One line: the whole text whatever the width offered.
    gfx::Size line = l->intrinsicContentSize();
    EXPECT_GT(line.width, 45);
    EXPECT_GT(line.height, 0);
    EXPECT_EQ(l->sizeThatFits({40, 100}), line);
    // Wrapping: never wider than offered, and lines of the single line's height.
    l->setNumberOfLines(0);
    gfx::Size narrow = l->sizeThatFits({30, 100});  // one word a line
    EXPECT_LE(narrow.width, 30);
    // n lines are n line heights high, give or take the rounding of the total to whole points.
    EXPECT_NEAR(narrow.height, 4 * line.height, 4);
    gfx::Size wider = l->sizeThatFits({line.width * 0.6, 100});  // two lines
    EXPECT_LE(wider.width, line.width * 0.6);
    EXPECT_NEAR(wider.height, 2 * line.height, 2);
    EXPECT_EQ(l->sizeThatFits({line.width + 10, 100}), line);
    l->setNumberOfLines(2);
    gfx::Size two = l->sizeThatFits({30, 100});
    EXPECT_LE(two.width, 30);
    EXPECT_NEAR(two.height, 2 * line.height, 2);
    // The text rectangle keeps to the bounds and to the lines that fit in them.
    gfx::Rect r = l->textRectForBounds({5, 5, 30, line.height * 3}, 0);
    EXPECT_EQ(r.origin, (gfx::Point{5, 5}));
    EXPECT_NEAR(r.size.height, 3 * line.height, 3);
    EXPECT_LE(r.size.width, 30);
    l->setText("longwordlongword\nab");
    l->setNumberOfLines(0);
    gfx::Size broken = l->sizeThatFits({30, 100});  // a long word breaks inside
    EXPECT_LE(broken.width, 30);
    EXPECT_GE(broken.height, 3 * line.height);
    l->setPreferredMaxLayoutWidth(30);
    EXPECT_EQ(l->intrinsicContentSize(), broken);
    // The baseline lies inside the last line, above its bottom.
    l->setText("one");
    l->setNumberOfLines(1);
    l->setFrame({0, 0, 100, line.height});
    EXPECT_GT(l->baselineOffsetFromBottom(), 0);
    EXPECT_LT(l->baselineOffsetFromBottom(), line.height / 2);
    EXPECT_FALSE(l->isUserInteractionEnabled());

    l->setHighlightedTextColor(gfx::Color(0, 1, 0));
    l->setHighlighted(true);
    EXPECT_EQ(l->currentTextColor(), gfx::Color(0, 1, 0));
}

TEST_F(ControlTest, SpinnerHidesWhenStoppedAndTheBarKeepsItsRange)
{
    ActivityIndicator spinner(ActivityIndicator::Style::WhiteLarge);
    EXPECT_EQ(spinner.intrinsicContentSize(), (gfx::Size{37, 37}));
    EXPECT_TRUE(spinner.isHidden());
    spinner.startAnimating();
    EXPECT_TRUE(spinner.isAnimating());
    EXPECT_FALSE(spinner.isHidden());
    spinner.stopAnimating();
    EXPECT_TRUE(spinner.isHidden());
    spinner.setHidesWhenStopped(false);
    EXPECT_FALSE(spinner.isHidden());
    spinner.setStyle(ActivityIndicator::Style::Gray);
    EXPECT_EQ(spinner.intrinsicContentSize(), (gfx::Size{20, 20}));

    ProgressBar bar;
    bar.setFrame({0, 0, 200, 2});
    for (auto [in, out] : std::initializer_list<std::pair<double, double>>{
             {0.25, 0.25}, {-1.0, 0.0}, {3.0, 1.0}, {std::nan(""), 0.0}}) {
        bar.setProgress(in);
        EXPECT_EQ(bar.progress(), out) << in;
    }
    bar.setProgress(0.5, true);
    EXPECT_EQ(bar.filledWidth(), 100);
    EXPECT_EQ(bar.intrinsicContentSize().height, 2);
}

TEST_F(ControlTest, InterfacesAreBuiltByNameForTheirOwner)
{
    struct Owner : fnd::Object {
        std::shared_ptr<Label> title;
        int taps = 0;
    };
    InterfaceRegistry::registerInterface("TestPane", [](fnd::Object& owner) {
        auto& o = dynamic_cast<Owner&>(owner);
        auto top = std::make_shared<View>(gfx::Rect{0, 0, 100, 100});
        o.title = std::make_shared<Label>();
        top->addSubview(o.title);
        auto button = std::make_shared<Button>();
        button->addAction([&o](Control&, const Event*) { ++o.taps; }, Control::TouchUpInside);
        top->addSubview(button);
        return std::vector<std::shared_ptr<View>>{top};
    });
    auto owner = std::make_shared<Owner>();
    EXPECT_TRUE(InterfaceRegistry::hasInterface("TestPane"));
    auto views = InterfaceRegistry::load("TestPane", *owner);
    ASSERT_EQ(views.size(), 1u);
    EXPECT_EQ(owner->title->superview(), views[0]);
    std::dynamic_pointer_cast<Control>(views[0]->subviews()[1])->sendActionsForControlEvents(Control::TouchUpInside);
    EXPECT_EQ(owner->taps, 1);
    EXPECT_TRUE(InterfaceRegistry::load("NoSuchPane", *owner).empty());
    InterfaceRegistry::unregisterInterface("TestPane");
    EXPECT_FALSE(InterfaceRegistry::hasInterface("TestPane"));
}
