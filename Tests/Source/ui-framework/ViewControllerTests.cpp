// The controller base: appearance states (cancelled transitions and children first), the
// switching operation, loading the view once, layout routed to the controller (also from another
// thread), scroll-view insets from the layout guides, and styling when the view loads.

#include "Tests/Source/ui-framework/FrameworkTest.h"

#include "Platform/Foundation/Console.h"
#include "Platform/UI/ScrollView.h"
#include "Platform/UI/Styler.h"
#include "Source/ui-framework/OVSimpleViewControllerTransition.h"
#include "Tests/Support/TestHelpers.h"
#include "Tests/Support/TestHome.h"
#include "Tests/Support/Appearance.h"

#include <filesystem>
#include <fstream>
#include <thread>

using framework_test::FrameworkTest;
using framework_test::Probe;

using testing_support::transition;

TEST_F(FrameworkTest, AppearanceCallbacksSetTheStateAndCancelledOnesGoBack)
{
    enum Callback { WillAppear, DidAppear, WillDisappear, DidDisappear };
    struct Case {
        int32_t from;
        Callback callback;
        bool cancelled;
        int32_t to;
    };
    const Case cases[] = {
        {0, WillAppear, false, 1},    {1, DidAppear, false, 2},    {1, DidAppear, true, 0},
        {2, WillDisappear, false, 3}, {3, DidDisappear, false, 0}, {3, DidDisappear, true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "from " << c.from << " callback " << c.callback << " cancelled "
                                        << c.cancelled);
        auto probe = std::make_shared<Probe>();
        probe->setCurrentState(c.from);
        auto t = transition(c.cancelled);
        switch (c.callback) {
        case WillAppear: probe->willBeginAppearanceTransition(t); break;
        case DidAppear: probe->didEndAppearanceTransition(t); break;
        case WillDisappear: probe->willBeginDisappearanceTransition(t); break;
        case DidDisappear: probe->didEndDisappearanceTransition(t); break;
        }
        EXPECT_EQ(probe->currentState(), c.to);
    }
}

TEST_F(FrameworkTest, ChildrenHearOfATransitionBeforeTheirContainerChangesState)
{
    std::vector<std::string> log;
    auto container = std::make_shared<Probe>("container", &log);
    auto a = std::make_shared<Probe>("a", &log);
    auto b = std::make_shared<Probe>("b", &log);
    a->setParent(container);
    b->setParent(container);
    container->children = {a, b};

    container->willBeginAppearanceTransition(transition(false));
    EXPECT_EQ(log, (std::vector<std::string>{"container willAppear", "a willAppear (parent 0)", "b willAppear (parent 0)"}));
    EXPECT_EQ(a->currentState(), 1);
    EXPECT_EQ(b->currentState(), 1);
    EXPECT_EQ(container->currentState(), 1);

    // A cancelled appearance takes every one of them back to hidden.
    container->didEndAppearanceTransition(transition(true));
    for (auto* c : {container.get(), a.get(), b.get()}) EXPECT_EQ(c->currentState(), 0);
}

TEST_F(FrameworkTest, SwitchingWithoutDurationRunsEverythingInOrderBeforeItReturns)
{
    std::vector<std::string> log;
    auto from = std::make_shared<Probe>("from", &log);
    auto to = std::make_shared<Probe>("to", &log);
    from->setCurrentState(2);
    bool finished = false;
    OVViewController::transitionFrom(
        from, to, 0, 0, [&] { log.push_back("pre"); }, [&] { log.push_back("animations"); },
        [&](bool f) {
            finished = f;
            log.push_back("completion");
        },
        true);
    EXPECT_EQ(log, (std::vector<std::string>{"from willDisappear", "to willAppear", "pre", "animations",
                                             "from didDisappear", "to didAppear", "completion"}));
    EXPECT_TRUE(finished);
    EXPECT_EQ(from->currentState(), 0);
    EXPECT_EQ(to->currentState(), 2);

    // Without notifications neither side changes, and a missing side is simply left out.
    log.clear();
    OVViewController::transitionFrom(to, nullptr, 0, 0, [&] { log.push_back("animations"); }, {}, false);
    EXPECT_EQ(log, (std::vector<std::string>{"animations"}));
    EXPECT_EQ(to->currentState(), 2);

    // With a duration the did-end callbacks wait for the animation; the transition carries the
    // duration and options that the controllers' own animations then use.
    log.clear();
    auto next = std::make_shared<Probe>("next", &log);
    OVViewController::transitionFrom(to, next, 0.4, ui::View::AnimationBeginFromCurrentState, [] {},
                                     [&](bool) { log.push_back("completion"); });
    auto* simple = dynamic_cast<OVSimpleViewControllerTransition*>(next->lastTransition.get());
    ASSERT_TRUE(simple);
    EXPECT_TRUE(simple->animated());
    EXPECT_EQ(simple->animationDuration(), 0.4);
    EXPECT_EQ(simple->animationOptions(), 4u);
    EXPECT_EQ(log, (std::vector<std::string>{"to willDisappear", "next willAppear"}));
    pump(0.5);
    EXPECT_EQ(log, (std::vector<std::string>{"to willDisappear", "next willAppear", "to didDisappear",
                                             "next didAppear", "completion"}));
}

TEST_F(FrameworkTest, TheViewLoadsLazilyAndViewDidLoadRunsOncePerView)
{
    auto probe = std::make_shared<Probe>();
    probe->buildsView = false;
    EXPECT_FALSE(probe->view());  // loading left no view
    EXPECT_EQ(probe->viewDidLoadCalls, 0);

    auto first = std::make_shared<ui::View>();
    probe->setView(first);
    EXPECT_EQ(probe->view(), first);
    EXPECT_EQ(probe->view(), first);
    EXPECT_EQ(probe->viewDidLoadCalls, 1);
    EXPECT_EQ(probe->loadViewCalls, 1);
    EXPECT_EQ(ovViewController(*first), probe);

    // A new view after nil is a new load; the old view no longer names the controller.
    probe->setView(nullptr);
    auto second = std::make_shared<ui::View>();
    probe->setView(second);
    probe->view();
    EXPECT_EQ(probe->viewDidLoadCalls, 2);
    EXPECT_FALSE(ovViewController(*first));

    probe->unloadView();
    EXPECT_EQ(probe->viewDidUnloadCalls, 1);
    EXPECT_FALSE(probe->isViewLoaded());
    EXPECT_FALSE(ovViewController(*second));

    // A view that was set but never asked for had no viewDidLoad, so no viewDidUnload either.
    probe->setView(std::make_shared<ui::View>());
    probe->unloadView();
    EXPECT_EQ(probe->viewDidUnloadCalls, 1);
}

TEST_F(FrameworkTest, GrowingTopGuideMovesTheOffsetUpAndShrinkingLeavesIt)
{
    auto probe = std::make_shared<Probe>();
    auto root = probe->view();
    auto scroll = std::make_shared<ui::ScrollView>(root->bounds());
    scroll->setContentSize({320, 2000});
    root->addSubview(scroll);
    probe->top = std::make_shared<OVLayoutGuide>(gfx::Rect{0, 0, 0, 0});
    root->addSubview(probe->top);

    // Through the layout of the root view, which the controller now owns.
    probe->top->setFrame({0, 0, 0, 64});
    root->setNeedsLayout();
    root->layoutIfNeeded();
    EXPECT_GE(probe->layoutCalls, 1);
    EXPECT_EQ(scroll->contentInset(), (gfx::EdgeInsets{64, 0, 0, 0}));
    EXPECT_EQ(scroll->scrollIndicatorInsets(), (gfx::EdgeInsets{64, 0, 0, 0}));
    EXPECT_EQ(scroll->contentOffset().y, -64);

    probe->top->setFrame({0, 0, 0, 0});
    probe->adjustScrollViewInsets();
    EXPECT_EQ(scroll->contentInset(), (gfx::EdgeInsets{0, 0, 0, 0}));
    EXPECT_EQ(scroll->contentOffset().y, -64);
}

TEST_F(FrameworkTest, AScrollViewOfAChildControllerIsLeftToTheChild)
{
    auto parent = std::make_shared<Probe>("parent");
    auto child = std::make_shared<Probe>("child");
    child->setParent(parent);
    parent->top = std::make_shared<OVLayoutGuide>(gfx::Rect{0, 0, 0, 64});
    parent->view()->addSubview(parent->top);
    parent->view()->addSubview(child->view());
    auto scroll = std::make_shared<ui::ScrollView>(child->view()->bounds());
    child->view()->addSubview(scroll);

    parent->adjustScrollViewInsets();
    EXPECT_EQ(scroll->contentInset(), (gfx::EdgeInsets{0, 0, 0, 0}));
    // The child measures its parent's guide itself.
    child->adjustScrollViewInsets();
    EXPECT_EQ(scroll->contentInset(), (gfx::EdgeInsets{64, 0, 0, 0}));
}

TEST_F(FrameworkTest, LayoutOffTheMainThreadIsWarnedAboutAndMovedToIt)
{
    testing_support::ConsoleCapture console;
    auto probe = std::make_shared<Probe>();
    auto root = probe->view();
    std::thread([root] { root->layoutSubviews(); }).join();
    EXPECT_TRUE(console.contains("Warning! LayoutSubviews called on wrong thread."));
    EXPECT_EQ(probe->layoutCalls, 0);
    EXPECT_TRUE(fnd::RunLoop::main().runUntil([&] { return probe->layoutCalls == 1; }, 1));
}

namespace {

class StyledProbe : public Probe {
public:
    const char* className() const override { return "OVStyledProbe"; }
    int styledCalls = 0;
};

void useStyleSheet(const std::string& text)
{
    std::string folder = testing_support::testHome() + "/sheets";
    std::filesystem::create_directories(folder);
    std::ofstream(folder + "/screens.vss") << text;
    fnd::ErrorPtr error;
    ASSERT_TRUE(ui::style::Styler::defaultStyler().setFilePath(folder + "/screens.vss", &error))
        << error->localizedDescription();
}

}  // namespace

TEST_F(FrameworkTest, AControllerIsStyledOnceWhenItsViewLoads)
{
    ui::style::registerClass("OVViewController", "");
    ui::style::registerClass("OVStyledProbe", "OVViewController");
    ui::style::registerTypedProperty<StyledProbe>(
        "OVStyledProbe", "probeMark", [](StyledProbe& p, const ui::style::PropertyValue&, const ui::style::SetterArguments&) {
            ++p.styledCalls;
        });
    // Views are reached through the controller that owns them.
    useStyleSheet("OVStyledProbe {\n  probe-mark: 1\n}\nOVStyledProbe.dimmed View {\n  alpha: 0.5\n}\n");

    auto probe = std::make_shared<StyledProbe>();
    int styledAtViewDidLoad = -1;
    probe->onViewDidLoad = [&] { styledAtViewDidLoad = probe->styledCalls; };
    EXPECT_TRUE(probe->needsUpdateStyling());
    auto root = probe->view();
    EXPECT_EQ(styledAtViewDidLoad, 1);  // styled when the base's viewDidLoad ran
    probe->view();
    pump(0.1);
    EXPECT_EQ(probe->styledCalls, 1);
    EXPECT_FALSE(probe->needsUpdateStyling());

    // A class change restyles once, at the end of the turn, with every view under the root.
    auto label = std::make_shared<ui::View>();
    root->addSubview(label);
    probe->setStyleClass("dimmed");
    EXPECT_TRUE(probe->needsUpdateStyling());
    pump(0.1);
    EXPECT_EQ(probe->styledCalls, 2);
    EXPECT_EQ(label->alpha(), 0.5);

    // On a controller whose view is not loaded, setting the class loads the view, styled once.
    auto fresh = std::make_shared<StyledProbe>();
    fresh->setStyleClass("dimmed");
    EXPECT_TRUE(fresh->isViewLoaded());
    pump(0.1);
    EXPECT_EQ(fresh->styledCalls, 1);

    // An unlinked root view no longer names the controller as its style parent.
    EXPECT_EQ(ui::style::alternativeStyleParent(*root), probe);
    probe->unloadView();
    EXPECT_FALSE(ui::style::alternativeStyleParent(*root));
}

// The built-in stylesheet names the application's classes ("^OVButton" and the screens); a
// controller styled in a process that registered none of them by hand still reads the sheet
// whole rather than refusing it at the first such name.
TEST_F(FrameworkTest, TheBuiltInStyleSheetIsReadWithTheApplicationsClassesKnown)
{
    ui::style::Styler::resetForTesting();
    std::vector<std::string> console;
    fnd::Console::setCaptureHook([&](const std::string& line) { console.push_back(line); });
    auto probe = std::make_shared<Probe>();
    probe->view();
    pump(0.1);
    fnd::Console::clearCaptureHook();
    for (const auto& line : console) EXPECT_EQ(line.find("Error parsing"), std::string::npos) << line;
    EXPECT_TRUE(ui::style::Styler::defaultStyler().styleSheet());
    EXPECT_TRUE(ui::style::classExists("OVButton"));
}
