// Navigation bars, platform view controllers (appearance, presenting, rotation) and the
// presenters of action sheets and popovers.

#include "Platform/UI/ActionSheet.h"
#include "Platform/UI/Application.h"
#include "Platform/UI/Button.h"
#include "Platform/UI/Device.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/NavigationBar.h"
#include "Platform/UI/Popover.h"
#include "Platform/UI/PresentationRegistry.h"
#include "Platform/UI/Screen.h"
#include "Platform/UI/ViewController.h"
#include "Platform/UI/Window.h"
#include "Tests/Platform/UI/UiTestFixture.h"
#include "Tests/Support/InputSimulator.h"
#include "Tests/Support/TestHelpers.h"

using namespace ui;

namespace {

// Checks bars, controllers, popovers and action sheets by what they report: small delegates and a
// controller subclass append each call to a list, and comparing whole lists proves order as well
// as absence. The fixture gives each test a fresh visible window with a bar in it. Animated steps
// change their state at once but finish only after pump has moved the clock, so many checks come
// in pairs around a pump. Screen, device and presentation registry are reached through shared
// objects, so the rotation test first puts the screen into a known orientation.
struct BarLog : NavigationBarDelegate {
    std::vector<std::string> calls;
    bool allowPop = true;
    bool shouldPopItem(NavigationBar&, NavigationItem& item) override
    {
        calls.push_back("shouldPop " + item.title());
        return allowPop;
    }
    void didPopItem(NavigationBar&, NavigationItem& item) override { calls.push_back("didPop " + item.title()); }
    void didPushItem(NavigationBar&, NavigationItem& item) override { calls.push_back("didPush " + item.title()); }
};

class NavigationTest : public ui_test::UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        window = std::make_shared<Window>(gfx::Rect{{0, 0}, {768, 1024}});
        window->setHidden(false);
        // The bar starts 20 pt down the window. Its own height is 44, so a background that also
        // covers the strip above is 20 + 44 = 64 high and starts at y = -20 in the bar.
        bar = std::make_shared<NavigationBar>(gfx::Rect{{0, 20}, {768, 44}});
        window->addSubview(bar);
    }
    // Gives an empty string for a null view as well as for one that is not a label, so a missing
    // title fails the comparison instead of crashing the test.
    std::string labelText(const std::shared_ptr<View>& v)
    {
        auto* label = dynamic_cast<Label*>(v.get());
        return label ? label->text() : "";
    }
    std::shared_ptr<Window> window;
    std::shared_ptr<NavigationBar> bar;
};

}  // namespace

TEST_F(NavigationTest, PushAndPopWithoutADelegateAndTheBackButton)
{
    auto a = std::make_shared<NavigationItem>("Library");
    auto b = std::make_shared<NavigationItem>("Movies");
    EXPECT_TRUE(bar->pushItem(a, false));
    EXPECT_FALSE(bar->backButton());
    EXPECT_EQ(labelText(bar->titleView()), "Library");
    EXPECT_TRUE(bar->pushItem(b, true));
    // An item can be on the stack only once; the refused push leaves the stack as it was.
    EXPECT_FALSE(bar->pushItem(b, true));  // already there
    EXPECT_EQ(bar->topItem(), b);
    EXPECT_EQ(bar->backItem(), a);
    ASSERT_TRUE(bar->backButton());
    EXPECT_EQ(bar->backButton()->currentTitle(), "Library");
    // The push moves the bar's contents with layer animations an interactive animation can take.
    EXPECT_TRUE(bar->titleView()->layer()->animationForKey("position"));
    // Half a second is enough for the push animation to run out and leave the layer.
    pump(0.5);
    EXPECT_FALSE(bar->titleView()->layer()->animationForKey("position"));

    // A back item of the lower level names the back button.
    a->setBackBarButtonItem(std::make_shared<BarButtonItem>("Back to all", BarButtonItem::Style::Plain));
    EXPECT_EQ(bar->backButton()->currentTitle(), "Back to all");
    // A left item replaces the back button unless it supplements it.
    b->setLeftBarButtonItem(std::make_shared<BarButtonItem>(BarButtonItem::SystemItem::Edit));
    EXPECT_FALSE(bar->backButton());
    b->setLeftItemsSupplementBackButton(true);
    EXPECT_TRUE(bar->backButton());

    // Tapping the back button pops (no delegate to ask).
    testing_support::InputSimulator input(window);
    // A null target converts to window coordinates, which the simulated tap needs; the button's
    // bounds are in its own space.
    gfx::Rect back = bar->backButton()->convertRectToView(bar->backButton()->bounds(), nullptr);
    input.tap({back.midX(), back.midY()});
    // The stack changes with the tap itself. Only the views need the pump below to settle.
    EXPECT_EQ(bar->items().size(), 1u);
    EXPECT_EQ(bar->topItem(), a);
    pump(0.5);
    EXPECT_EQ(labelText(bar->titleView()), "Library");
    // Only the top level's views remain on the bar.
    int labels = 0;
    // Looks at direct subviews only. A title label left over from the popped level would make the
    // count 2.
    for (auto& v : bar->subviews())
        if (dynamic_cast<Label*>(v.get())) ++labels;
    EXPECT_EQ(labels, 1);
}

TEST_F(NavigationTest, TheDelegateDecidesPopsAndTitleViewsReplaceTheTitle)
{
    auto log = std::make_shared<BarLog>();
    bar->setDelegate(log);
    auto a = std::make_shared<NavigationItem>("A");
    auto b = std::make_shared<NavigationItem>("B");
    // Setting the whole stack reports no pushes: the list compared below has no didPush entry.
    bar->setItems({a, b}, false);
    log->allowPop = false;
    EXPECT_EQ(bar->popItem(true), nullptr);
    EXPECT_EQ(bar->topItem(), b);
    // The back button asks the same question as popItem, so a refusal holds here too.
    bar->tapBackButton();
    EXPECT_EQ(bar->topItem(), b);
    log->allowPop = true;
    EXPECT_EQ(bar->popItem(false), b);
    // Three questions, from the refused popItem, the refused tap and the allowed popItem, but one
    // didPop. It is there without a pump because the last pop was not animated.
    EXPECT_EQ(log->calls, (std::vector<std::string>{"shouldPop B", "shouldPop B", "shouldPop B", "didPop B"}));

    auto custom = std::make_shared<View>(gfx::Rect{{0, 0}, {100, 30}});
    // After the pop, item a is on top, so its new title view goes straight onto the bar.
    a->setTitleView(custom);
    EXPECT_EQ(bar->titleView(), custom);
    EXPECT_EQ(custom->superview().get(), bar.get());
    // The title view is centred on the bar: 768 / 2 = 384.
    EXPECT_EQ(custom->frame().midX(), 384);

    bar->setBarPosition(NavigationBar::BarPosition::TopAttached);
    bar->layoutIfNeeded();
    EXPECT_EQ(bar->barBackgroundView()->frame(), (gfx::Rect{{0, -20}, {768, 64}}));
    // The fitting height stays 44: the 20 pt the background gains above the bar do not count
    // towards the bar's size.
    EXPECT_EQ(bar->sizeThatFits({768, 0}).height, 44);
    bar->setUsesCompactMetrics(true);
    EXPECT_EQ(bar->sizeThatFits({768, 0}).height, 32);
}

namespace {
// Answers the position question with a value the test can change, and counts how often the bar
// asks.
struct PositionedBarDelegate : NavigationBarDelegate {
    BarPosition position = BarPosition::TopAttached;
    int asked = 0;
    BarPosition positionForBar(NavigationBar&) override
    {
        ++asked;
        return position;
    }
};
}  // namespace

TEST_F(NavigationTest, TheDelegateSaysWhereTheBarSits)
{
    // A delegate that answers top-attached: the background reaches 20 up, under the status bar.
    auto delegate = std::make_shared<PositionedBarDelegate>();
    bar->setDelegate(delegate);
    // The bar's own setting was not touched in this test, so the value can only come from the
    // delegate.
    EXPECT_EQ(bar->barPosition(), BarPosition::TopAttached);
    window->layoutIfNeeded();
    EXPECT_EQ(bar->barBackgroundView()->frame(), (gfx::Rect{{0, -20}, {768, 64}}));
    // Asked again at layout: a delegate that changes its answer moves the background back.
    delegate->position = BarPosition::Top;
    // The bar is not told when the delegate changes its mind. Without this mark layoutIfNeeded
    // would find nothing to do and the old background frame would stay.
    bar->setNeedsLayout();
    bar->layoutIfNeeded();
    EXPECT_EQ(bar->barPosition(), BarPosition::Top);
    EXPECT_EQ(bar->barBackgroundView()->frame(), (gfx::Rect{{0, 0}, {768, 44}}));
    // A lower bound only, since the bar may ask more often than once per layout.
    EXPECT_GE(delegate->asked, 2);
    // A delegate without an answer leaves the bar's own setting.
    auto silent = std::make_shared<BarLog>();
    bar->setDelegate(silent);
    bar->setBarPosition(BarPosition::TopAttached);
    bar->layoutIfNeeded();
    EXPECT_EQ(bar->barPosition(), BarPosition::TopAttached);
}

namespace {
// Writes its appearance and rotation calls into a list the test owns, each with the controller's
// name in front. Several controllers share one list, so the order between them can be checked too.
// The pointer is not owned: the list has to outlive the controllers' calls.
struct Screenful : ViewController {
    std::vector<std::string>* log;
    std::string name;
    // -1 means the rotation callback has not run, which keeps that case apart from a duration of
    // 0.
    double animationDurationSeen = -1;
    Screenful(std::vector<std::string>* l, std::string n) : log(l), name(std::move(n)) {}
    void viewDidLoad() override { log->push_back(name + " load"); }
    void viewWillAppear(bool) override { log->push_back(name + " willAppear"); }
    void viewDidAppear(bool) override { log->push_back(name + " didAppear"); }
    void viewWillDisappear(bool) override { log->push_back(name + " willDisappear"); }
    void viewDidDisappear(bool) override { log->push_back(name + " didDisappear"); }
    unsigned mask = OrientationMaskAll;
    unsigned supportedInterfaceOrientations() override { return mask; }
    void willRotateToInterfaceOrientation(int o, double) override { log->push_back(name + " willRotate " + std::to_string(o)); }
    void willAnimateRotationToInterfaceOrientation(int o, double) override
    {
        // Has to be read inside the callback: the inherited duration belongs to the animation
        // block that is open around this call.
        animationDurationSeen = View::inheritedAnimationDuration();
        log->push_back(name + " willAnimateRotation " + std::to_string(o));
    }
    void didRotateFromInterfaceOrientation(int o) override { log->push_back(name + " didRotate " + std::to_string(o)); }
};
}  // namespace

TEST_F(NavigationTest, ControllersAppearArePresentedAndDismissed)
{
    std::vector<std::string> log;
    auto root = std::make_shared<Screenful>(&log, "root");
    // The fixture has already shown the window. Hiding it first makes makeKeyAndVisible a real
    // appearance, with the root controller in place to receive it.
    window->setHidden(true);
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    EXPECT_EQ(log, (std::vector<std::string>{"root load", "root willAppear", "root didAppear"}));

    log.clear();
    auto sheet = std::make_shared<Screenful>(&log, "sheet");
    bool presented = false;
    root->presentViewController(sheet, true, [&] { presented = true; });
    EXPECT_EQ(root->presentedViewController(), sheet);
    EXPECT_EQ(sheet->presentingViewController(), root);
    // The links between the two controllers are set as soon as the call returns; only the
    // completion waits for the animation.
    EXPECT_TRUE(sheet->isBeingPresented());
    EXPECT_EQ(PresentationRegistry::shared().presentedControllers(), (std::vector<std::shared_ptr<ViewController>>{sheet}));
    EXPECT_FALSE(presented);
    pump(0.5);
    EXPECT_TRUE(presented);
    EXPECT_EQ(sheet->view()->frame(), window->bounds());
    // The root writes to the same list, so this also shows that it gets no disappear calls when
    // the sheet covers it.
    EXPECT_EQ(log, (std::vector<std::string>{"sheet load", "sheet willAppear", "sheet didAppear"}));

    log.clear();
    bool dismissed = false;
    // Called on the presented controller itself, not on its presenter. Without animation
    // everything is done by the time the call returns, so no pump is needed before the checks.
    sheet->dismissViewController(false, [&] { dismissed = true; });
    EXPECT_TRUE(dismissed);
    EXPECT_FALSE(root->presentedViewController());
    EXPECT_FALSE(sheet->view()->superview());
    EXPECT_TRUE(PresentationRegistry::shared().presentedControllers().empty());
    EXPECT_EQ(log, (std::vector<std::string>{"sheet willDisappear", "sheet didDisappear"}));

    auto child = std::make_shared<Screenful>(&log, "child");
    root->addChildViewController(child);
    EXPECT_EQ(child->parentViewController(), root);
    child->removeFromParentViewController();
    EXPECT_TRUE(root->childViewControllers().empty());
}

TEST_F(NavigationTest, PresentingWhileSomethingIsPresentedIsLoggedAndIgnored)
{
    std::vector<std::string> log;
    auto root = std::make_shared<Screenful>(&log, "root");
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    auto sheet = std::make_shared<Screenful>(&log, "sheet");
    // Presented without animation so that the sheet is fully in place before the second attempt.
    root->presentViewController(sheet, false);
    log.clear();

    testing_support::ConsoleCapture console;
    auto second = std::make_shared<Screenful>(&log, "second");
    bool completed = false;
    root->presentViewController(second, true, [&] { completed = true; });
    // Leaves time for a late completion or appearance call to show up, so the checks below mean
    // "not at all" and not just "not yet".
    pump(1);
    EXPECT_TRUE(console.contains("Cannot present a controller while another one is presented"));
    EXPECT_EQ(root->presentedViewController(), sheet);
    EXPECT_FALSE(second->presentingViewController());
    // The refusal comes before the second controller's view is even loaded, which is why the list
    // stays empty, without a "second load".
    EXPECT_FALSE(second->isViewLoaded());
    EXPECT_FALSE(completed);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(PresentationRegistry::shared().presentedControllers(), (std::vector<std::shared_ptr<ViewController>>{sheet}));
    // The last subview is the front one, so the sheet still covers the window.
    EXPECT_EQ(window->subviews().back(), sheet->view());
}

TEST_F(NavigationTest, RotationFollowsTheDeviceWhereTheRootAllowsIt)
{
    std::vector<std::string> log;
    auto root = std::make_shared<Screenful>(&log, "root");
    window->setHidden(true);
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    // The screen is shared, so the test fixes its starting orientation. The list is cleared after
    // this, dropping the appearance calls and anything this line causes.
    Screen::main().setInterfaceOrientation(1);
    log.clear();

    root->mask = OrientationMaskPortrait;
    Device::current()->setOrientation(DeviceOrientation::LandscapeLeft);
    // The device turn alone changes nothing under the portrait mask, and neither does asking
    // outright.
    ViewController::attemptRotationToDeviceOrientation();
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(Screen::main().interfaceOrientation(), 1);

    root->mask = OrientationMaskAll;
    // The device is still in landscape from the refused turn. Going back to portrait matches the
    // screen, so nothing is logged, and the next line is a real turn again.
    Device::current()->setOrientation(DeviceOrientation::Portrait);
    EXPECT_TRUE(log.empty());
    Device::current()->setOrientation(DeviceOrientation::LandscapeLeft);  // the key window follows the turn
    EXPECT_EQ(Screen::main().interfaceOrientation(), 3);
    EXPECT_GT(root->animationDurationSeen, 0);  // called inside the rotation's animation
    // The screen's size follows its orientation, and the window has to take on the new size with
    // it.
    EXPECT_EQ(window->bounds().size, Screen::main().bounds().size);
    pump(1);
    // The two "will" calls carry the new orientation (3), while didRotate carries the one being
    // left (1).
    EXPECT_EQ(log, (std::vector<std::string>{"root willRotate 3", "root willAnimateRotation 3", "root didRotate 1"}));
}

namespace {
// Records the question and the notice separately, so a refused dismissal shows as "should" with no
// "did" after it.
struct PopoverLog : PopoverDelegate {
    bool allow = true;
    std::vector<std::string> calls;
    bool popoverShouldDismiss(Popover&) override
    {
        calls.push_back("should");
        return allow;
    }
    void popoverDidDismiss(Popover&) override { calls.push_back("did"); }
};
}  // namespace

TEST_F(NavigationTest, PopoversPointAtTheirRectangleAndOutsideTapsAskTheDelegate)
{
    auto content = std::make_shared<ViewController>();
    content->setPreferredContentSize({320, 360});
    auto popover = std::make_shared<Popover>(content);
    auto log = std::make_shared<PopoverLog>();
    popover->setDelegate(log);
    auto anchor = std::make_shared<View>(gfx::Rect{{600, 100}, {40, 40}});
    window->addSubview(anchor);
    auto passthrough = std::make_shared<Button>(gfx::Rect{{0, 900}, {100, 100}});
    int passTaps = 0;
    passthrough->addAction([&](Control&, const Event*) { ++passTaps; }, Control::TouchUpInside);
    window->addSubview(passthrough);
    popover->setPassthroughViews({passthrough});

    popover->presentFromRect(anchor->bounds(), anchor, PopoverArrowAny, false);
    EXPECT_TRUE(popover->isPopoverVisible());
    EXPECT_EQ(popover->popoverArrowDirection(), PopoverArrowUp);
    // Below the anchor, centred on it but kept 10 pt inside the window.
    EXPECT_EQ(popover->popoverView()->frame(), (gfx::Rect{{438, 140}, {320, 360}}));
    EXPECT_TRUE(isInsidePopover(*content->view()));
    EXPECT_FALSE(isInsidePopover(*anchor));
    EXPECT_EQ(PresentationRegistry::shared().visiblePopovers().size(), 1u);

    // Only above fits: the arrow points down.
    popover->dismiss(false);
    // The anchor now ends at 940, which leaves 84 pt below it, too little for a height of 360. The
    // popover goes above and its bottom edge meets the anchor's top at 900.
    anchor->setFrame({{600, 900}, {40, 40}});
    popover->presentFromRect(anchor->bounds(), anchor, PopoverArrowUp | PopoverArrowDown, false);
    EXPECT_EQ(popover->popoverArrowDirection(), PopoverArrowDown);
    EXPECT_EQ(popover->popoverView()->frame().maxY(), 900);

    testing_support::InputSimulator input(window);
    input.tap({50, 950});  // a pass-through view stays touchable
    EXPECT_EQ(passTaps, 1);
    EXPECT_TRUE(popover->isPopoverVisible());
    // This covers the earlier dismiss call as well, which also left no entry.
    EXPECT_TRUE(log->calls.empty());

    log->allow = false;
    // Outside both the popover and the pass-through button, so the delegate is asked. Its refusal
    // keeps the popover up.
    input.tap({300, 300});
    EXPECT_TRUE(popover->isPopoverVisible());
    log->allow = true;
    input.tap({300, 300});
    EXPECT_FALSE(popover->isPopoverVisible());
    EXPECT_EQ(log->calls, (std::vector<std::string>{"should", "should", "did"}));
    // Visibility ends with the tap, but the view leaves the window only after the closing
    // animation.
    pump(0.5);
    EXPECT_FALSE(popover->popoverView()->superview());
    EXPECT_TRUE(PresentationRegistry::shared().visiblePopovers().empty());

    // Dismissing from code tells no one.
    log->calls.clear();
    popover->presentFromRect(anchor->bounds(), anchor, PopoverArrowAny, true);
    popover->dismiss(true);
    EXPECT_TRUE(log->calls.empty());
}

TEST_F(NavigationTest, ActionSheetsAreAnsweredThroughTheRegistry)
{
    auto sheet = std::make_shared<ActionSheet>(std::string("Delete download?"), std::string("Cancel"),
                                               std::string("Delete"), std::vector<std::string>{"Keep file"});
    // The order on screen differs from the constructor's, which takes cancel before destructive:
    // the destructive button comes first, then the others, and cancel last. Click indexes follow
    // this list, so "Keep file" is 1.
    EXPECT_EQ(sheet->buttonTitles(), (std::vector<std::string>{"Delete", "Keep file", "Cancel"}));
    EXPECT_EQ(sheet->destructiveButtonIndex(), 0);
    EXPECT_EQ(sheet->cancelButtonIndex(), 2);
    std::vector<int64_t> clicked;
    sheet->setClickHandler([&](ActionSheet&, int64_t i) { clicked.push_back(i); });
    auto item = std::make_shared<BarButtonItem>("More", BarButtonItem::Style::Plain);
    sheet->showFromBarButtonItem(item, true);
    EXPECT_EQ(PresentationRegistry::shared().frontActionSheet(), sheet);
    EXPECT_EQ(sheet->anchorItem(), item);
    // A title that matches no button reports failure and leaves the sheet up, so the next answer
    // can still reach it.
    EXPECT_FALSE(PresentationRegistry::shared().answerFrontActionSheet("Nope"));
    EXPECT_TRUE(PresentationRegistry::shared().answerFrontActionSheet("Keep file"));
    EXPECT_FALSE(sheet->isVisible());
    // The sheet is gone after the first answer, so the same title finds nothing to answer and the
    // handler is not called twice.
    EXPECT_FALSE(PresentationRegistry::shared().answerFrontActionSheet("Keep file"));
    EXPECT_EQ(clicked, (std::vector<int64_t>{1}));
    // The list of shown sheets is a record: it still holds this one after it was answered and is
    // no longer visible.
    EXPECT_EQ(PresentationRegistry::shared().shownActionSheets().size(), 1u);
}
