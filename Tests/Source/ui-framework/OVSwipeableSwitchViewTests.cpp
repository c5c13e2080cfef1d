// The labelled switch a swipeable cell reveals: its width follows margin and spacing, and turning
// the switch runs its block.

#include "Source/ui-framework/OVSwipeableSwitchView.h"

#include <gtest/gtest.h>

namespace {

TEST(OVSwipeableSwitchViewTest, SpacingChangedAfterLayoutRebuildsTheLayoutAndTheWidth)
{
    auto view = OVSwipeableSwitchView::create();
    view->label()->setText("Download");
    view->setMargin(15);
    view->setSpacing(4);
    auto before = view->intrinsicContentSize();
    view->setFrame({{0, 0}, before});
    view->layoutIfNeeded();
    auto label = view->label()->frame();
    EXPECT_EQ(label.origin.x, 15);
    EXPECT_EQ(label.size.height, before.height);  // stretched to the container
    EXPECT_EQ(view->onOff()->frame().origin.x, label.origin.x + label.size.width + 4);
    EXPECT_EQ(view->onOff()->frame().origin.y + view->onOff()->frame().size.height / 2, before.height / 2);

    view->setSpacing(20);
    auto after = view->intrinsicContentSize();
    EXPECT_EQ(after.width - before.width, 16);
    view->setFrame({{0, 0}, after});
    view->layoutIfNeeded();
    EXPECT_EQ(view->onOff()->frame().origin.x, label.origin.x + label.size.width + 20);
}

TEST(OVSwipeableSwitchViewTest, TurningTheSwitchRunsTheBlockWhenThereIsOne)
{
    auto view = OVSwipeableSwitchView::create();
    view->onOff()->setOn(true);
    view->onOff()->sendActionsForControlEvents(ui::Control::ValueChanged);  // no block: only the switch changed
    EXPECT_TRUE(view->onOff()->isOn());

    std::vector<bool> seen;
    view->setAction([&](const std::shared_ptr<OVSwipeableTableViewCell>& cell, const std::shared_ptr<ui::Switch>& onOff) {
        EXPECT_EQ(cell, nullptr);  // not in a cell
        EXPECT_EQ(onOff, view->onOff());
        seen.push_back(onOff->isOn());
    });
    view->onOff()->setOn(false);
    view->onOff()->sendActionsForControlEvents(ui::Control::ValueChanged);
    EXPECT_EQ(seen, std::vector<bool>{false});
}

}  // namespace
