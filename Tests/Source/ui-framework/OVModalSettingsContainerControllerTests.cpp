// The modal settings container: pages pushed and popped under a navigation bar, the window's
// size following the pages, and the appearance callbacks reaching the page on top.

#include "Source/ui-framework/OVModalSettingsContainerController.h"
#include "Tests/Source/ui-framework/FrameworkTest.h"

#include "Platform/UI/DeviceProfile.h"
#include "Platform/UI/ScrollView.h"
#include "Platform/UI/Screen.h"
#include "Platform/UI/Window.h"
#include "Source/ui-framework/OVModalSettingsContentController.h"
#include "Source/ui-framework/OVNavigationBar.h"
#include "Source/ui-framework/OVRootUIViewController.h"
#include "Source/ui-framework/OVViewSwitcher.h"
#include "Tests/Support/TestHelpers.h"


namespace {

// A settings page that writes its appearance callbacks to a log as its name and the phase. Pages
// of one test share the log, so it also shows the order of callbacks between pages.
class Page : public testing_support::AppearanceHeard<OVModalSettingsContentController> {
public:
    Page(std::string name, std::vector<std::string>* log) : name_(std::move(name)), log_(log)
    {
        // The container refuses a page without a navigation item, so each page gets one from the
        // start, titled with its name.
        setNavigationItem(std::make_shared<ui::NavigationItem>(name_));
    }
    std::shared_ptr<ui::ScrollView> list = std::make_shared<ui::ScrollView>(gfx::Rect{0, 0, 300, 200});
    void loadView() override
    {
        auto v = std::make_shared<ui::View>(gfx::Rect{0, 0, 300, 200});
        // Content of 600 points in a list 200 high gives the list something to scroll.
        list->setContentSize({300, 600});
        v->addSubview(list);
        setView(v);
    }
    void didEndAppearanceTransition(const std::shared_ptr<OVViewControllerTransition>& t) override
    {
        // The base class goes first, so "didAppear" is in the log before the hook can push further
        // pages.
        AppearanceHeard::didEndAppearanceTransition(t);
        // Moving the hook into a local keeps it alive while it runs, even if the hook sets
        // onDidAppear again.
        if (auto then = std::move(onDidAppear)) then();
    }
    std::function<void()> onDidAppear;

private:
    void heard(const std::string& what, const std::shared_ptr<OVViewControllerTransition>&) override
    {
        if (log_) log_->push_back(name_ + " " + what);
    }
    std::string name_;
    std::vector<std::string>* log_;
};

// Puts a root controller in a key window on a portrait tablet, which gives the modal window a
// place to appear. The tests then drive time with pump and compare the state right after a call
// with the state once the animations are over.
class SettingsContainerTest : public framework_test::FrameworkTest {
protected:
    void SetUp() override
    {
        FrameworkTest::SetUp();
        ui::DeviceProfile::setCurrent(ui::DeviceProfile::tablet());
        ui::Screen::main().setInterfaceOrientation(1);
        root = std::make_shared<OVRootUIViewController>();
        root->setController(std::make_shared<framework_test::Probe>());
        window = std::make_shared<ui::Window>(ui::Screen::main().bounds());
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        pump(0.01);
    }
    void TearDown() override
    {
        // The current modal window is shared between tests, so it is closed here and given a
        // second to finish its animation before the next test starts.
        if (auto w = OVModalWindow::currentWindow()) w->close();
        pump(1);
    }
    std::shared_ptr<Page> page(const std::string& name) { return std::make_shared<Page>(name, &log); }
    // The duration of the window panel's running resize (0 when none runs).
    static double resizeDuration(const std::shared_ptr<OVModalSettingsContainerController>& container)
    {
        // The layer holds an animation under this key only while a resize runs, so a missing one
        // is reported as 0.
        auto a = container->modalWindow()->view()->layer()->animationForKey("bounds.size");
        return a ? a->duration() : 0;
    }

    // Pages keep a plain pointer to this log. It is declared before root and window and therefore
    // destroyed after them.
    std::vector<std::string> log;
    std::shared_ptr<OVRootUIViewController> root;
    std::shared_ptr<ui::Window> window;
};

}  // namespace

TEST_F(SettingsContainerTest, TheFirstPageShowsWithoutASlideAndWithoutAWindowToAsk)
{
    auto first = page("first");
    auto container = OVModalSettingsContainerController::showWithContentController(first);
    EXPECT_EQ(first->parentController(), container);
    EXPECT_EQ(container->viewSwitcher()->currentController(), first);
    // The page is in its final place before any time has passed, which shows that the first page
    // does not slide.
    EXPECT_EQ(first->view()->frame().origin.x, 0);
    ASSERT_TRUE(container->modalWindow());
    EXPECT_EQ(container->modalWindow()->animationDuration(), 0.3);
    EXPECT_EQ(container->navigationBar()->items().size(), 1u);
    EXPECT_EQ(container->navigationBar()->delegate().get(), container.get());
    // Long enough for the window's 0.3 s animation to end, so both appearance callbacks have come.
    pump(0.4);
    EXPECT_EQ(log, (std::vector<std::string>{"first willAppear", "first didAppear"}));
    // A veil tap closes it.
    OVModalWindow::veilTapped();
    pump(0.4);
    EXPECT_FALSE(OVModalWindow::visible());
    EXPECT_EQ(log.back(), "first didDisappear");
}

TEST_F(SettingsContainerTest, TheWindowTakesThePagesSizeBelowTheBarInWholeEvenPoints)
{
    auto first = page("first");
    auto container = OVModalSettingsContainerController::showWithContentController(first);
    pump(0.4);
    struct Case {
        gfx::Size content, window;
    } cases[] = {{{320.6, 215.2}, {320, 260}}, {{301, 100}, {302, 144}}, {{400.9, 0.5}, {400, 44}}};
    for (auto& c : cases) {
        // Fractions are dropped, the bar's 44 points are added to the height, and odd results go
        // up to the next even number: 215.2 gives 215 + 44 = 259 and so 260, and a width of 301
        // gives 302.
        first->parentController()->setContentSize(c.content);
        // The window reports its new size at once, while the views are checked only after the
        // resize has had time to finish.
        EXPECT_EQ((gfx::Size{container->modalWindow()->width(), container->modalWindow()->height()}), c.window);
        pump(0.4);
        EXPECT_EQ(container->view()->bounds().size, c.window);
        EXPECT_EQ(container->viewSwitcher()->frame(), (gfx::Rect{0, 44, c.window.width, c.window.height - 44}));
    }
}

TEST_F(SettingsContainerTest, APushSlidesInTimeWithTheResizeAndTheBackButtonPopsAtRest)
{
    auto first = page("first");
    auto container = OVModalSettingsContainerController::showWithContentController(first);
    // Gives the window a known size, so that the second page's 400 by 300 is a real change and
    // starts a resize.
    first->parentController()->setContentSize({300, 200});
    pump(0.4);
    log.clear();

    auto second = page("second");
    container->pushController(second);
    second->parentController()->setContentSize({400, 300});  // resizes along with the slide
    // During a push the resize takes the slide's 0.35 s instead of the window's own 0.3 s, so the
    // two end together.
    EXPECT_EQ(resizeDuration(container), 0.35);
    EXPECT_EQ(container->modalWindow()->animationDuration(), 0.3);  // lent for the resize only
    pump(0.2);
    // The presentation layer tells where the page is drawn in mid-slide. At rest its centre is at
    // 200, half of its 400 points.
    const double x = second->view()->layer()->presentation()->position().x;
    EXPECT_GT(x, 150);  // coming in from the right
    EXPECT_LT(x, 450);
    pump(0.2);
    EXPECT_EQ(container->modalWindow()->animationDuration(), 0.3);
    EXPECT_EQ(second->view()->frame(), (gfx::Rect{0, 0, 400, 300}));
    // The covered page leaves the view tree but stays in the stack, as the two items in the bar
    // show.
    EXPECT_FALSE(first->view()->superview());
    EXPECT_EQ(container->navigationBar()->items().size(), 2u);
    // The outgoing page hears each phase before the incoming one.
    EXPECT_EQ(log, (std::vector<std::string>{"first willDisappear", "second willAppear", "first didDisappear",
                                             "second didAppear"}));
    log.clear();

    // Pulled down past its top, the list first comes to rest.
    second->list->setContentOffset({0, -30});
    container->navigationBar()->tapBackButton();
    // The offset is back at the top as soon as the button is tapped, before the slide gets any
    // time to run.
    EXPECT_EQ(second->list->contentOffset(), (gfx::Point{0, 0}));
    first->parentController()->setContentSize({300, 200});
    EXPECT_EQ(resizeDuration(container), 0.35);
    // The bar drops its item at once; the switcher's stack is checked after the slide, when the
    // popped page has also lost its parent and its place in the view tree.
    EXPECT_EQ(container->navigationBar()->items().size(), 1u);
    pump(0.4);
    EXPECT_EQ(container->viewSwitcher()->currentController(), first);
    EXPECT_EQ(container->viewSwitcher()->controllers().size(), 1u);
    EXPECT_FALSE(second->view()->superview());
    EXPECT_FALSE(second->parent());
    EXPECT_EQ(container->modalWindow()->animationDuration(), 0.3);
    EXPECT_EQ(log, (std::vector<std::string>{"second willDisappear", "first willAppear", "second didDisappear",
                                             "first didAppear"}));
}

TEST_F(SettingsContainerTest, APageWithoutANavigationItemIsRefusedWithALoggedError)
{
    // This container is built directly and not shown in a modal window, so pushing has to work
    // without one.
    auto container = std::make_shared<OVModalSettingsContainerController>();
    auto first = page("first");
    container->pushController(first);
    pump(0.4);
    // Capturing starts after the valid push, so the message found below can only come from the
    // refused page.
    testing_support::ConsoleCapture console;
    auto bare = page("bare");
    // The page's constructor has set an item, so it has to be taken away again.
    bare->setNavigationItem(nullptr);
    EXPECT_NO_THROW(container->pushController(bare));
    pump(0.4);
    EXPECT_TRUE(console.contains("a settings page needs a navigation item"));
    // Nothing changed: the first page is still the only one, under its own item.
    EXPECT_EQ(container->viewSwitcher()->currentController(), first);
    EXPECT_EQ(container->viewSwitcher()->controllers().size(), 1u);
    EXPECT_EQ(container->navigationBar()->items().size(), 1u);
    EXPECT_EQ(container->navigationBar()->topItem(), first->navigationItem());
    EXPECT_FALSE(bare->parent());
}

TEST_F(SettingsContainerTest, TheBarIsWhiteAboveTheSwitcher)
{
    auto container = std::make_shared<OVModalSettingsContainerController>();
    auto v = container->view();
    auto bar = container->navigationBar();
    EXPECT_EQ(bar->frame(), (gfx::Rect{0, 0, 100, 44}));
    // The bar takes 44 of the view's 100 points and the switcher gets the other 56.
    EXPECT_EQ(container->viewSwitcher()->frame(), (gfx::Rect{0, 44, 100, 56}));
    // The last subview is drawn on top, so the bar covers the switcher wherever the two might
    // overlap.
    EXPECT_EQ(v->subviews().back(), bar);
    EXPECT_EQ(bar->titleVerticalPositionAdjustment(ui::NavigationBar::BarMetrics::Default), 2.0);
    bar->layoutIfNeeded();
    ASSERT_TRUE(bar->ovBackgroundView());
    EXPECT_EQ(*bar->ovBackgroundView()->backgroundColor(), gfx::Color(1, 1, 1, 1));
    // The platform's own background paints nothing under it.
    EXPECT_FALSE(bar->barBackgroundView()->backgroundColor());
}

TEST_F(SettingsContainerTest, AQuickPushBackAndPushLeavesTheStackAsTheBarShowsIt)
{
    auto first = page("first");
    auto container = OVModalSettingsContainerController::showWithContentController(first);
    pump(0.4);
    auto second = page("second"), third = page("third");
    container->pushController(second);
    container->navigationBar()->tapBackButton();  // waits for the push's slide, cutting it short
    container->pushController(third);             // replaces the back request before it ran
    // The zero-length pump lets the waiting request run, so the 0.4 s after it is there for the
    // third page's slide.
    pump(0);
    pump(0.4);
    auto* switcher = container->viewSwitcher().get();
    // The second page has to be gone from the stack even though its own back request was replaced;
    // otherwise the stack and the bar would disagree about what lies under the third page.
    EXPECT_EQ(switcher->controllers(), (std::vector<std::shared_ptr<OVViewController>>{first, third}));
    EXPECT_EQ(switcher->currentController(), third);
    EXPECT_FALSE(second->parent());
    EXPECT_FALSE(second->view()->superview());
    ASSERT_EQ(container->navigationBar()->items().size(), 2u);
    EXPECT_EQ(container->navigationBar()->topItem(), third->navigationItem());
    EXPECT_FALSE(switcher->isSwitching());
    EXPECT_EQ(container->modalWindow()->animationDuration(), 0.3);

    // Back from the third page reaches the first, as the bar does.
    container->navigationBar()->tapBackButton();
    pump(0.4);
    EXPECT_EQ(switcher->currentController(), first);
    EXPECT_EQ(switcher->controllers().size(), 1u);
}

// Requests made while a switch ends wait, and only the last of them runs: the first push's
// completion never comes. Nothing the container needs may wait for it, or the window would keep
// the switch's pace for good.
TEST_F(SettingsContainerTest, PagesPushedAsAPageAppearsLeaveTheWindowAtItsOwnPace)
{
    auto first = page("first");
    auto container = OVModalSettingsContainerController::showWithContentController(first);
    pump(0.4);
    auto second = page("second"), third = page("third"), fourth = page("fourth");
    // Both pushes come while the second page's switch is still ending, so both have to wait and
    // the fourth page's request replaces the third's.
    second->onDidAppear = [&] {
        container->pushController(third);
        container->pushController(fourth);
    };
    container->pushController(second);
    pump(0.4);
    // One pump is for the second page's slide, the other for the slide to the fourth page that was
    // held back until then.
    pump(0.4);
    auto* switcher = container->viewSwitcher().get();
    // The third page loses its own slide but not its place: it stays in the stack below the
    // fourth, matching the bar's four items.
    EXPECT_EQ(switcher->controllers(), (std::vector<std::shared_ptr<OVViewController>>{first, second, third, fourth}));
    EXPECT_EQ(switcher->currentController(), fourth);
    EXPECT_EQ(container->navigationBar()->items().size(), 4u);
    EXPECT_FALSE(switcher->isSwitching());
    EXPECT_EQ(container->modalWindow()->animationDuration(), 0.3);
    fourth->parentController()->setContentSize({300, 200});
    // With no switch running, a resize takes the window's own 0.3 s. A value of 0.35 would mean
    // that the slide's pace had never been given back.
    EXPECT_EQ(resizeDuration(container), 0.3);
}
