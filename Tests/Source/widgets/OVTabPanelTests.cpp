// The tab panel: equal tabs side by side, the highlight behind the selected one, value changed on
// taps only, and taps on a navigation bar that fall inside the panel's rectangle; a touch the
// panel took from the bar gives the bar its interaction back however the touch ends.

#include "Source/widgets/OVCellWithLabel.h"
#include "Source/widgets/OVTabPanel.h"

#include "Platform/UI/Label.h"
#include "Platform/UI/NavigationBar.h"
#include "Platform/UI/Window.h"
#include "Tests/Support/ScreenFixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using testing_support::ScreenFixture;
using testing_support::ScreenSpec;

class TabPanelTest : public ScreenFixture {
protected:
    // A 320-pt wide screen: a navigation bar 0...44 over the panel at (10, 30, 300, 40), whose
    // top 14 points lie under the bar.
    void build(std::vector<std::string> titles)
    {
        useScreen(ScreenSpec::phone());
        root = std::make_shared<ui::View>(gfx::Rect{0, 0, 320, 568});
        root->setBackgroundColor(gfx::Color(0.2, 0.2, 0.25, 1));
        panel = OVTabPanel::make(gfx::Rect{10, 30, 300, 40});
        panel->setItems(std::move(titles));
        panel->addAction([this](ui::Control&, const ui::Event*) { ++valueChanged; }, ui::Control::ValueChanged);
        root->addSubview(panel);
        // The bar lies over the panel's top, as a navigation controller's bar does.
        bar = std::make_shared<ui::NavigationBar>(gfx::Rect{0, 0, 320, 44});
        root->addSubview(bar);
        showView(root, false);
        frames(0.1);
    }

    std::shared_ptr<ui::View> root;
    std::shared_ptr<ui::NavigationBar> bar;
    std::shared_ptr<OVTabPanel> panel;
    int valueChanged = 0;
};

TEST_F(TabPanelTest, ThreeTabsShareTheWidthAndTheHighlightFollowsTheSelection)
{
    build({"Server PIN", "Specify Manually", "Third"});
    ASSERT_EQ(3u, panel->controls().size());
    const double xs[] = {0, 100, 200};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ((gfx::Rect{xs[i], 0, 100, 40}), panel->controls()[i]->frame()) << i;
    }
    // Nothing selected: no highlight.
    EXPECT_EQ(-1, panel->selectedIndex());
    EXPECT_EQ((gfx::Rect{0, 0, 0, 0}), panel->highlight()->frame());

    const struct {
        int index;
        gfx::Rect highlight;
    } rows[] = {{0, {-1, 0, 102, 36}}, {2, {199, 0, 102, 36}}, {1, {99, 0, 102, 36}}, {-1, {0, 0, 0, 0}}};
    for (const auto& row : rows) {
        panel->setSelectedIndex(row.index, false);
        EXPECT_EQ(row.highlight, panel->highlight()->frame()) << row.index;
    }
    panel->setSelectedIndex(1, true);
    frames(0.3);
    EXPECT_EQ((gfx::Rect{99, 0, 102, 36}), panel->highlight()->frame());
    EXPECT_EQ(0, valueChanged);  // selecting from code sends nothing
    // The selected title at full strength, the others dimmed.
    for (size_t i = 0; i < 3; ++i) {
        const auto& label = panel->controls()[i]->subviews().back();
        EXPECT_DOUBLE_EQ(i == 1 ? 1.0 : 0.7, label->alpha()) << i;
    }
    keep("tab-panel-three.png");

    // With no titles there is no highlight whatever the index.
    panel->setItems({});
    panel->setSelectedIndex(0, false);
    EXPECT_EQ((gfx::Rect{0, 0, 0, 0}), panel->highlight()->frame());
}

TEST_F(TabPanelTest, TapsSelectAndSendValueChangedEvenOnTheSelectedTab)
{
    build({"Server PIN", "Specify Manually"});
    panel->setSelectedIndex(0, false);
    auto fingers = input();
    // Below the bar: the tab's own control.
    fingers.tap({10 + 225, 60});
    frames(0.3);
    EXPECT_EQ(1, panel->selectedIndex());
    EXPECT_EQ(1, valueChanged);
    fingers.tap({10 + 225, 60});
    frames(0.3);
    EXPECT_EQ(1, panel->selectedIndex());
    EXPECT_EQ(2, valueChanged);
    EXPECT_EQ((gfx::Rect{149, 0, 152, 36}), panel->highlight()->frame());
}

TEST_F(TabPanelTest, TapsOnTheNavigationBarCountOnlyInsideThePanelsRectangle)
{
    build({"Server PIN", "Specify Manually"});
    panel->setSelectedIndex(1, false);
    EXPECT_GT(panel->recognizerCount(), 0u);
    auto fingers = input();
    // On the bar above the panel's area: nothing.
    fingers.tap({60, 10});
    frames(0.3);
    EXPECT_EQ(1, panel->selectedIndex());
    EXPECT_EQ(0, valueChanged);
    // On the bar inside the panel's rectangle (y 30...44): the tab under it.
    fingers.tap({60, 38});
    frames(0.3);
    EXPECT_EQ(0, panel->selectedIndex());
    EXPECT_EQ(1, valueChanged);
    EXPECT_TRUE(bar->isUserInteractionEnabled());
}

// A touch the panel took from the bar that does not become a tap (it moves away, or it is
// cancelled) leaves the bar taking touches again.
TEST_F(TabPanelTest, ABarTouchThatIsNoTapGivesTheBarItsInteractionBack)
{
    build({"Server PIN", "Specify Manually"});
    panel->setSelectedIndex(1, false);
    auto fingers = input();

    int finger = fingers.touchDown({60, 38});
    frames(0.05);
    EXPECT_FALSE(bar->isUserInteractionEnabled());  // the bar does not act on the panel's touch
    fingers.touchMove(finger, {160, 38});           // far beyond a tap's slack: the tap fails
    fingers.touchUp(finger);
    frames(0.3);
    EXPECT_TRUE(bar->isUserInteractionEnabled());
    EXPECT_EQ(0, valueChanged);

    finger = fingers.touchDown({60, 38});
    frames(0.05);
    fingers.touchCancel(finger);
    frames(0.3);
    EXPECT_TRUE(bar->isUserInteractionEnabled());
    EXPECT_EQ(0, valueChanged);

    // A tap still works afterwards.
    fingers.tap({60, 38});
    frames(0.3);
    EXPECT_EQ(0, panel->selectedIndex());
    EXPECT_EQ(1, valueChanged);
}

TEST(OVCellWithLabel, LabelIsMadeOnFirstAccessInsetByTheIndentation)
{
    auto cell = std::make_shared<OVCellWithLabel>("cell");
    cell->setFrame(gfx::Rect{0, 0, 320, 44});
    cell->layoutIfNeeded();
    cell->setIndentationLevel(2);
    const auto& label = cell->label();
    EXPECT_EQ(label, cell->label());
    EXPECT_EQ(cell->contentView().get(), label->superview().get());
    EXPECT_EQ(30, label->frame().origin.x);  // 10 + 2 × 10
    EXPECT_EQ(cell->contentView()->bounds().size.width - 40, label->frame().size.width);
    EXPECT_EQ(gfx::Font::boldSystemFont(20).pointSize(), label->font().pointSize());
    EXPECT_TRUE(cell->clipsToBounds());
}

}  // namespace
