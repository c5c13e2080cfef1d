// Switches, sliders, segmented controls, steppers and text inputs driven by touches, with the
// keyboard, status bar and display-link models they rely on.

#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Graphics/Image.h"
#include "Platform/UI/Button.h"
#include "Platform/UI/ImageView.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/TableCell.h"
#include "Platform/UI/DeviceProfile.h"
#include "Platform/UI/Keyboard.h"
#include "Platform/UI/Screen.h"
#include "Platform/UI/SearchBar.h"
#include "Platform/UI/SegmentedControl.h"
#include "Platform/UI/Slider.h"
#include "Platform/UI/StatusBar.h"
#include "Platform/UI/Stepper.h"
#include "Platform/UI/Switch.h"
#include "Platform/UI/TextField.h"
#include "Platform/UI/TextInput.h"
#include "Tests/Platform/UI/UiTestFixture.h"
#include "Tests/Support/InputSimulator.h"

using namespace ui;

namespace {

// Drives controls with simulated touches or direct calls on a 400x400 root view, then checks both
// the resulting state and what was reported. Actions attached through record append names to log,
// so a test reads it as an ordered history and clears it between phases. Changes made from code
// are expected to leave log empty, while touches add to it. The keyboard, screen and status bar
// are reached through shared objects, and timed behaviour advances only when a test pumps.
class InputControlTest : public ui_test::UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        root = std::make_shared<View>(gfx::Rect{{0, 0}, {400, 400}});
        // The simulator is handed the root, so the root has to be created first.
        input = std::make_unique<testing_support::InputSimulator>(root);
    }
    // Records the control events an action hears, by name.
    void record(Control& c, unsigned events, const std::string& name)
    {
        // The name is copied because the action outlives this call. The fixture is captured by
        // pointer, so a recorded control must not fire once the fixture is gone. The events
        // argument is a mask, and several events can share one name.
        c.addAction([this, name](Control&, const Event*) { log.push_back(name); }, events, name);
    }
    std::shared_ptr<View> root;
    std::unique_ptr<testing_support::InputSimulator> input;
    std::vector<std::string> log;
};

}  // namespace

TEST_F(InputControlTest, SwitchChangesOnlyOnAUserFlip)
{
    auto sw = std::make_shared<Switch>(gfx::Rect{{10, 10}, {0, 0}});
    root->addSubview(sw);
    // The frame was given no size, so 51x31 is the switch's own. It covers x 10 to 61 and y 10 to
    // 41, which is why a tap at (30, 25) hits it.
    EXPECT_EQ(sw->frame().size, (gfx::Size{51, 31}));
    record(*sw, Control::ValueChanged, "changed");
    // Leaves the switch on, so the tap below has to turn it off.
    sw->setOn(true, true);
    EXPECT_TRUE(log.empty());
    input->tap({30, 25});
    EXPECT_FALSE(sw->isOn());
    EXPECT_EQ(log, (std::vector<std::string>{"changed"}));
    // A drag that ends far outside is no flip.
    input->drag({{30, 25}, {300, 300}}, 0.2);
    EXPECT_FALSE(sw->isOn());
    EXPECT_EQ(log.size(), 1u);
}

TEST_F(InputControlTest, SliderFollowsItsThumbAndReportsAsConfigured)
{
    auto slider = std::make_shared<Slider>(gfx::Rect{{0, 100}, {231, 31}});
    root->addSubview(slider);
    record(*slider, Control::ValueChanged, "changed");
    record(*slider, Control::TouchUpInside | Control::TouchUpOutside, "up");
    slider->setValue(5);
    EXPECT_EQ(slider->value(), 1);  // kept in range, nothing sent
    slider->setValue(0);
    EXPECT_TRUE(log.empty());
    // The thumb (31 pt) travels 200 pt: dragging its centre from 15.5 to 115.5 gives 0.5.
    input->drag({{15.5, 115}, {115.5, 115}}, 0.2);
    EXPECT_NEAR(slider->value(), 0.5, 1e-9);
    // A continuous slider reports during the drag, not just at its end.
    EXPECT_GT(std::count(log.begin(), log.end(), "changed"), 1);
    EXPECT_EQ(log.back(), "up");

    log.clear();
    slider->setContinuous(false);
    // The drag must start where the thumb now sits, at 115.5 for the value 0.5. Moving 50 of the
    // 200 points adds 0.25.
    input->drag({{115.5, 115}, {165.5, 115}}, 0.2);
    EXPECT_NEAR(slider->value(), 0.75, 1e-9);
    // With continuous off, the whole drag gives one change, sent before the touch-up.
    EXPECT_EQ(log, (std::vector<std::string>{"changed", "up"}));

    // A touch off the thumb moves nothing.
    log.clear();
    // At 0.75 the thumb is centred on 165.5 and spans 150 to 181, so x = 20 misses it.
    input->tap({20, 115});
    EXPECT_NEAR(slider->value(), 0.75, 1e-9);
    EXPECT_EQ(std::count(log.begin(), log.end(), "changed"), 0);
}

TEST_F(InputControlTest, SegmentsAndStepsSendValueChanged)
{
    auto seg = std::make_shared<SegmentedControl>(std::vector<std::string>{"List", "Grid"});
    // Inserting at 1 makes the order List, Cover, Grid. At 100 points each, x = 250 falls in index
    // 2.
    seg->insertSegmentWithTitle("Cover", 1);
    seg->setFrame({{0, 0}, {300, 29}});
    root->addSubview(seg);
    record(*seg, Control::ValueChanged, "segment");
    seg->setSelectedSegmentIndex(0);
    EXPECT_TRUE(log.empty());
    input->tap({250, 10});
    EXPECT_EQ(seg->selectedSegmentIndex(), 2);
    EXPECT_EQ(seg->titleForSegmentAtIndex(2), "Grid");
    input->tap({260, 10});  // the same segment again: no change
    EXPECT_EQ(log, (std::vector<std::string>{"segment"}));

    log.clear();
    auto stepper = std::make_shared<Stepper>(gfx::Rect{{0, 200}, {0, 0}});
    root->addSubview(stepper);
    stepper->setMaximumValue(3);
    record(*stepper, Control::ValueChanged, "step");
    input->tap({80, 210});  // plus
    EXPECT_EQ(stepper->value(), 1);
    input->longPress({80, 210}, 0.75);  // one at once, one after 0.5 s, then one every 0.1 s
    EXPECT_EQ(stepper->value(), 3);     // stopped at the maximum
    // One entry from the tap and two from the hold (1 to 2, then 2 to 3). Repeats due once the
    // value is at the maximum log nothing.
    EXPECT_EQ(log.size(), 3u);
    stepper->setWraps(true);
    input->tap({80, 210});
    EXPECT_EQ(stepper->value(), 0);
    input->tap({10, 210});  // minus wraps to the top
    EXPECT_EQ(stepper->value(), 3);
}

TEST_F(InputControlTest, TextFieldsDriveTheKeyboardAndReportTyping)
{
    DeviceProfile profile = DeviceProfile::tablet();
    DeviceProfile::setCurrent(profile);
    // The keyboard frame checked below depends on a 1024 x 768 screen, so profile and orientation
    // are set before a field takes focus.
    Screen::main().setInterfaceOrientation(3);
    std::vector<std::string> notices;
    std::vector<KeyboardChange> changes;
    auto& center = fnd::NotificationCenter::defaultCenter();
    for (const char* name : {kKeyboardWillShowNotification, kKeyboardDidShowNotification, kKeyboardWillHideNotification,
                             kKeyboardDidHideNotification})
        center.observe(name, nullptr, [&](const fnd::Notification& n) {
            notices.push_back(n.name);
            // The cast throws if a notification carries anything but a KeyboardChange. Both lists
            // grow together, so their last entries describe the same notification.
            changes.push_back(std::any_cast<KeyboardChange>(n.context));
        });

    auto a = std::make_shared<TextField>(gfx::Rect{{0, 0}, {200, 30}});
    auto b = std::make_shared<TextField>(gfx::Rect{{0, 50}, {200, 30}});
    root->addSubview(a);
    root->addSubview(b);
    record(*a, EditingChanged, "changed");
    record(*a, EditingDidEndOnExit, "return");
    input->tap({50, 15});
    EXPECT_TRUE(a->isFirstResponder());
    EXPECT_TRUE(Keyboard::shared().isVisible());
    EXPECT_EQ(notices, (std::vector<std::string>{kKeyboardWillShowNotification}));
    // Landscape tablet: 352 pt high, at the bottom of the 1024 x 768 screen.
    EXPECT_EQ(changes.back().endFrame, (gfx::Rect{{0, 768 - 352}, {1024, 352}}));
    EXPECT_EQ(changes.back().duration, 0.25);
    // Waits past the 0.25 s animation; the did-show notification is expected only after it.
    pump(0.3);
    EXPECT_EQ(notices.back(), kKeyboardDidShowNotification);

    // Typing reaches the field as the first responder, as the window's keys and automation send it.
    EXPECT_TRUE(typeIntoFirstResponder("caf\xC3\xA9"));
    // The last character is two bytes in UTF-8, and one delete must remove both. The typed string
    // counts as one change and the delete as another.
    EXPECT_TRUE(deleteBackwardInFirstResponder());
    EXPECT_EQ(a->text(), "caf");
    a->setSecureTextEntry(true);
    // Three bullets, one for each character of "caf".
    EXPECT_EQ(a->displayedText(), "\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2");
    a->returnKeyPressed();
    EXPECT_EQ(log, (std::vector<std::string>{"changed", "changed", "return"}));

    // Moving to another field keeps the keyboard up; resigning hides it.
    notices.clear();
    EXPECT_TRUE(b->becomeFirstResponder());
    EXPECT_FALSE(a->isEditing());
    // Focus passes straight from one field to the other, so neither a hide nor a show is posted.
    EXPECT_TRUE(notices.empty());
    b->resignFirstResponder();
    EXPECT_FALSE(Keyboard::shared().isVisible());
    EXPECT_EQ(notices, (std::vector<std::string>{kKeyboardWillHideNotification}));
}

namespace {
// Puts every callback into one list, so the order between different kinds of callback can be
// compared as well.
struct SearchLog : SearchBarDelegate {
    std::vector<std::string> calls;
    void searchBarTextDidBeginEditing(SearchBar&) override { calls.push_back("began"); }
    void searchBarTextDidEndEditing(SearchBar&) override { calls.push_back("ended"); }
    void searchBarTextDidChange(SearchBar&, const std::string& t) override { calls.push_back("text " + t); }
    void searchBarCancelButtonClicked(SearchBar&) override { calls.push_back("cancel"); }
    void searchBarSearchButtonClicked(SearchBar&) override { calls.push_back("search"); }
};
}  // namespace

TEST_F(InputControlTest, SearchBarReportsEditingTypingAndItsButtons)
{
    auto bar = std::make_shared<SearchBar>(gfx::Rect{{0, 0}, {400, 0}});
    root->addSubview(bar);
    // Hides the fixture's log inside this test.
    auto log = std::make_shared<SearchLog>();
    bar->setDelegate(log);
    bar->setSearchBarStyle(SearchBar::Style::Minimal);
    bar->setPlaceholder("Search this folder");
    bar->setShowsCancelButton(true, true);
    // Layout has to run before the cancel button's frame is read and tapped.
    bar->layoutIfNeeded();
    EXPECT_EQ(bar->textField()->displayedText(), "Search this folder");
    input->tap({100, 22});
    bar->textField()->insertText("a");
    bar->textField()->returnKeyPressed();
    // The bar sits at the root's origin, so this frame serves as a root position without
    // conversion.
    gfx::Rect cancel = bar->cancelButton()->frame();
    input->tap({cancel.midX(), cancel.midY()});
    // Editing ends here, not at the cancel tap, which is why "ended" comes last.
    bar->resignFirstResponder();
    EXPECT_EQ(log->calls, (std::vector<std::string>{"began", "text a", "search", "cancel", "ended"}));
}

TEST_F(InputControlTest, ASearchBarsFieldAndButtonKeptLongerNeverReachTheBar)
{
    auto bar = std::make_shared<SearchBar>(gfx::Rect{{0, 0}, {400, 0}});
    auto log = std::make_shared<SearchLog>();
    bar->setDelegate(log);
    bar->setShowsCancelButton(true, false);
    std::shared_ptr<TextField> field = bar->textField();
    std::shared_ptr<Button> cancel = bar->cancelButton();
    field->sendActionsForControlEvents(ui::EditingChanged);
    cancel->sendActionsForControlEvents(Control::TouchUpInside);
    // Nothing follows "text " because the field is empty.
    EXPECT_EQ(log->calls, (std::vector<std::string>{"text ", "cancel"}));
    bar.reset();  // the field and the button stay, held here
    field->sendActionsForControlEvents(ui::EditingChanged);
    cancel->sendActionsForControlEvents(Control::TouchUpInside);
    // The delegate is still alive here, so an unchanged count shows that the actions stop with the
    // bar.
    EXPECT_EQ(log->calls.size(), 2u);
}

TEST_F(InputControlTest, StatusBarAndDisplayLinkModels)
{
    auto& bar = StatusBar::shared();
    EXPECT_EQ(bar.frame().size.height, 20);
    bar.setHidden(true, StatusBarAnimation::Slide);
    // The height drops at once, while the slide's animations are still attached to the layer.
    EXPECT_EQ(bar.height(), 0);
    EXPECT_TRUE(bar.view()->layer()->animationForKey("position"));
    EXPECT_TRUE(bar.view()->layer()->animationForKey("contents"));
    bar.setHidden(false, StatusBarAnimation::Fade);
    EXPECT_TRUE(bar.view()->layer()->animationForKey("opacity"));
    EXPECT_EQ(bar.height(), 20);

    std::vector<double> stamps;
    auto link = Screen::main().displayLink([&](DisplayLink& l) { stamps.push_back(l.timestamp()); });
    EXPECT_DOUBLE_EQ(link->duration(), 1.0 / 60);
    link->addToRunLoop(fnd::RunLoop::main(), fnd::kCommonRunLoopModes);
    // Watches the link's lifetime without extending it.
    std::weak_ptr<DisplayLink> weak = link;
    link.reset();  // the loop keeps it until invalidated
    pump(0.1);
    // 0.1 s at 60 frames a second gives six calls.
    EXPECT_EQ(stamps.size(), 6u);
    ASSERT_TRUE(weak.lock());
    weak.lock()->setPaused(true);
    pump(0.1);
    // Pausing stops the calls but the run loop keeps the link, so the weak pointer can still be
    // locked below.
    EXPECT_EQ(stamps.size(), 6u);
    weak.lock()->invalidate();
    pump(0.1);
    EXPECT_FALSE(weak.lock());
}

TEST_F(InputControlTest, ImageViewsSizeToTheirImageInPointsAndFollowTheirCell)
{
    // 40x20 pixels at scale 2 make 20x10 points; the second picture, at scale 1, stays 10x30.
    auto wide = gfx::Image::withBitmap(gfx::Bitmap::create(40, 20), 2);
    auto tall = gfx::Image::withBitmap(gfx::Bitmap::create(10, 30), 1);
    auto view = std::make_shared<ImageView>(wide);
    EXPECT_EQ(view->frame().size, (gfx::Size{20, 10}));
    EXPECT_FALSE(view->isUserInteractionEnabled());
    view->setHighlightedImage(tall);
    auto cell = std::make_shared<TableCell>();
    cell->contentView()->addSubview(view);
    cell->setHighlighted(true);
    // The highlight reaches the image view from the cell, through its content view.
    EXPECT_TRUE(view->isHighlighted());
    EXPECT_EQ(view->currentImage(), tall);
    view->sizeToFit();
    EXPECT_EQ(view->frame().size, (gfx::Size{10, 30}));
    cell->setHighlighted(false);
    // The natural size follows whichever image is showing, so it returns to the first picture's.
    EXPECT_EQ(view->intrinsicContentSize(), (gfx::Size{20, 10}));
}
