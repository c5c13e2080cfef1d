// The bar button's height and background images by the metrics of the bar it sits in, following
// the bar's frame; the switch that reports only real changes, each value-changed action once.

#include "Source/widgets/OVBarButton.h"
#include "Source/widgets/OVStyleKit.h"
#include "Source/widgets/OVSwitch.h"

#include "Platform/Foundation/Clock.h"
#include "Platform/UI/Layer.h"
#include "Platform/UI/Screen.h"
#include "Platform/UI/Window.h"
#include "Tests/Support/InputSimulator.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

TEST(OVBarButton, HeightAndImagesFollowTheMetricsOfTheBarItSitsIn)
{
    // Three different images, compared by pointer below, so it is their identity that matters and
    // not what they show.
    const auto normal = OVStyleKit::imageOfBreadCrumb();
    const auto compactNormal = OVStyleKit::imageOfBreadCrumbBorder();
    const auto compactHighlighted = OVStyleKit::imageOfNavigationBack();
    auto button = std::make_shared<OVBarButton>(gfx::Rect{10, 7, 60, 30});
    EXPECT_EQ(button->heightForBarMetrics(0), 30);
    EXPECT_EQ(button->heightForBarMetrics(1), 24);
    button->setBackgroundImage(normal, ui::Control::StateNormal, 0);
    button->setBackgroundImage(compactNormal, ui::Control::StateNormal, 1);
    button->setBackgroundImage(compactHighlighted, ui::Control::StateHighlighted, 1);
    button->setBackgroundImage(nullptr, ui::Control::StateHighlighted, 0);  // stored as "no image"
    EXPECT_EQ(button->backgroundImageForState(ui::Control::StateHighlighted, 1), compactHighlighted);
    // The getter that takes metrics returns what is stored, without falling back to the normal
    // image. An image set to null and one never set, as for the selected state, read the same.
    EXPECT_EQ(button->backgroundImageForState(ui::Control::StateHighlighted, 0), nullptr);
    EXPECT_EQ(button->backgroundImageForState(ui::Control::StateSelected, 0), nullptr);

    struct Row {
        double barHeight;
        gfx::Rect given, expected;
        std::shared_ptr<const gfx::Image> normalImage, highlightedImage;
    };
    // Of the bar heights tried, 32 selects metrics 1 with a height of 24, while 44 and 31.5 select
    // metrics 0 with 30. The frame given keeps its middle: at bar height 31.5, y 0 and height 32
    // have their middle at 16, so the button starts at 16 - 15 = 1.
    const Row rows[] = {
        {32, {10, 4, 60, 24}, {10, 4, 60, 24}, compactNormal, compactHighlighted},
        {44, {10, 7, 60, 30}, {10, 7, 60, 30}, normal, nullptr},
        {32, {10, 0, 60, 32}, {10, 4, 60, 24}, compactNormal, compactHighlighted},  // centred on the frame given
        {31.5, {10, 0, 60, 32}, {10, 1, 60, 30}, normal, nullptr},
        {44, {0, 0, 40, 44}, {0, 7, 40, 30}, normal, nullptr},
    };
    auto bar = std::make_shared<ui::View>(gfx::Rect{0, 0, 320, 44});
    bar->addSubview(button);
    for (const Row& r : rows) {
        SCOPED_TRACE(::testing::Message() << "bar " << r.barHeight);
        bar->setFrame({0, 0, 320, r.barHeight});  // the button hears it
        // Set after the bar, so the given frame is corrected by the metrics of the new bar height.
        button->setFrame(r.given);
        EXPECT_EQ(button->frame(), r.expected);
        EXPECT_EQ(button->backgroundImageForState(ui::Control::StateNormal), r.normalImage);
        // The platform falls back to the normal image where a state has none (the stored "no image" cleared it).
        EXPECT_EQ(button->backgroundImageForState(ui::Control::StateHighlighted),
                  r.highlightedImage ? r.highlightedImage : r.normalImage);
    }

    // The bar's frame alone switches the metrics.
    button->setFrame({10, 7, 60, 30});
    bar->setFrame({0, 0, 320, 32});
    // The button keeps its own middle and is not centred in the bar again: 7 + 15 = 22, so a
    // height of 24 starts at 10. Back at 30 it starts at 7, and at 26 it starts at 22 - 13 = 9.
    EXPECT_EQ(button->frame(), (gfx::Rect{10, 10, 60, 24}));
    bar->setFrame({0, 0, 320, 44});
    EXPECT_EQ(button->frame(), (gfx::Rect{10, 7, 60, 30}));
    // New heights apply at once.
    button->setHeight(26, 0);
    EXPECT_EQ(button->frame(), (gfx::Rect{10, 9, 60, 26}));
}

TEST(OVBarButton, MovingToAnotherSuperviewStopsWatchingTheOldOne)
{
    auto oldBar = std::make_shared<ui::View>(gfx::Rect{0, 0, 320, 44});
    auto newBar = std::make_shared<ui::View>(gfx::Rect{0, 0, 320, 44});
    auto button = std::make_shared<OVBarButton>(gfx::Rect{0, 7, 60, 30});
    oldBar->addSubview(button);
    EXPECT_TRUE(oldBar->hasObservers("frame"));
    // Added to the new bar without being removed from the old one first, so the move itself has to
    // end the old observation and start the new one.
    newBar->addSubview(button);
    EXPECT_FALSE(oldBar->hasObservers("frame"));
    EXPECT_TRUE(newBar->hasObservers("frame"));
    // The old bar shrinks to the compact height, and the button must not follow.
    oldBar->setFrame({0, 0, 320, 32});
    EXPECT_EQ(button->frame().size.height, 30);
    newBar->setFrame({0, 0, 320, 32});
    EXPECT_EQ(button->frame().size.height, 24);
    button->removeFromSuperview();
    EXPECT_FALSE(newBar->hasObservers("frame"));
    EXPECT_EQ(button->frame().size.height, 24) << "a button without a bar keeps its frame";
}

// Registers five actions, four of which listen for value changes, and counts by name how often
// each is sent. The tests compare the whole map, so an unexpected action fails them just as a
// missing one does.
class SwitchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Installed before the window and the switch exist, so that both live under the manual
        // clock from the start.
        fnd::Clock::installManual();
        window = std::make_shared<ui::Window>(gfx::Rect{0, 0, 200, 100});
        window->makeKeyAndVisible();
        toggle = std::make_shared<OVSwitch>(gfx::Rect{20, 20, 51, 31});
        window->addSubview(toggle);
        first = std::make_shared<fnd::Object>();
        second = std::make_shared<fnd::Object>();
        // The entry for a name is created when its action is first sent, so an empty map means
        // that nothing was sent at all.
        auto count = [this](const std::string& name) {
            return [this, name](ui::Control&, const ui::Event*) { ++sent[name]; };
        };
        toggle->addTarget(first, "changed:", count("first changed"), ui::Control::ValueChanged);
        // Registered for two events at once, yet it must go out once per change and not once per
        // event.
        toggle->addTarget(first, "alsoChanged:", count("first also"), ui::Control::ValueChanged | ui::Control::TouchUpInside);
        toggle->addTarget(second, "changed:", count("second changed"), ui::Control::ValueChanged);
        toggle->addTarget(second, "tapped:", count("second tapped"), ui::Control::TouchUpInside | ui::Control::TouchDown);
        toggle->addAction(count("no target"), ui::Control::ValueChanged, "responderChain:");
    }
    void flip()
    {
        testing_support::InputSimulator input(window);
        // The switch covers (20, 20) to (71, 51), so this taps close to its middle.
        input.tap({45, 35});
    }
    std::map<std::string, int> each(int n) const
    {
        // Leaves out "second tapped", which listens for touches alone: if it were ever sent, its
        // extra entry would break the comparison.
        return {{"first changed", n}, {"first also", n}, {"second changed", n}, {"no target", n}};
    }
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<OVSwitch> toggle;
    std::shared_ptr<fnd::Object> first, second;
    std::map<std::string, int> sent;
};

TEST_F(SwitchTest, EachRealChangeSendsEachValueChangedActionOnce)
{
    EXPECT_TRUE(toggle->layer()->shouldRasterize());
    // A rasterized layer is drawn from a bitmap, which looks blurred unless it is made at the
    // screen's scale.
    EXPECT_EQ(toggle->layer()->rasterizationScale(), ui::Screen::main().scale());
    flip();
    EXPECT_TRUE(toggle->isOn());
    EXPECT_EQ(sent, each(1)) << "touch actions are never sent";
    flip();
    EXPECT_FALSE(toggle->isOn());
    EXPECT_EQ(sent, each(2));
}

TEST_F(SwitchTest, AValueSetFromCodeIsNoChangeToReport)
{
    toggle->setOn(true, true);
    // The platform reports a flip that ended where code had put the switch: nothing goes out.
    toggle->sendActionsForControlEvents(ui::Control::ValueChanged);
    EXPECT_TRUE(sent.empty());
    flip();  // a real change back to off
    EXPECT_FALSE(toggle->isOn());
    EXPECT_EQ(sent, each(1));
    // On and off again from code ends at the state last reported, so the events sent next hold no
    // change, and the touch event in the mask brings out no action either.
    toggle->setOn(true);
    toggle->setOn(false);
    toggle->sendActionsForControlEvents(ui::Control::ValueChanged | ui::Control::TouchUpInside);
    EXPECT_EQ(sent, each(1));
}

}  // namespace
