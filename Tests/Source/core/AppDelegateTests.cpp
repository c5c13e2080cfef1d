// The launch sequence, activation, background-transfer events, the idle-timer count and
// the main window's overlay insets.

#include "Platform/Foundation/Console.h"
#include "Platform/Foundation/RunLoop.h"
#include "Source/core/OVAppDelegate.h"
#include "Source/core/OVApplication.h"
#include "Source/core/OVLaunchServices.h"
#include "Source/core/OVMainWindow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <string>
#include <vector>

namespace {

// Records each start and stop in a vector that belongs to the fixture. The raw pointer does not
// own it, so the observer must not be called once the fixture is gone.
struct Observer : OVRemoteServerStateObserving {
    std::vector<std::string>* log;
    explicit Observer(std::vector<std::string>* l) : log(l) {}
    void startObserving() override { log->push_back("start"); }
    void stopObserving() override { log->push_back("stop"); }
};

// Has no behaviour of its own; the tests follow its identity from creation to the delegate.
struct RootController : fnd::Object {
    const char* className() const override { return "OVRootController"; }
};

// Keeps the completion handler instead of running it, so the test chooses when it executes and can
// check that nothing completed earlier.
struct Manager : OVBackgroundSessionHandling {
    std::function<void()> handler;
    void registerBackgroundCompletionHandler(std::function<void()> h) override { handler = std::move(h); }
};

// Replaces the launch services with closures that append a name to steps, then connects an
// application and a delegate. launch() runs the sequence, after which tests compare steps for the
// launch order and activity for the observer's calls.
class AppDelegateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The services are process-wide, so hooks from another test are dropped before new ones
        // are installed.
        OVLaunchServices::resetForTesting();
        auto& s = OVLaunchServices::shared();
        s.setUpLogging = [this] { steps.push_back("logging"); };
        s.createManagerState = [this] { steps.push_back("managerState"); };
        s.createTethra = [this] { steps.push_back("tethra"); };
        s.createSharedDataManager = [this] { steps.push_back("sharedData"); };
        observer = std::make_shared<Observer>(&activity);
        s.remoteServerStateObserver = [this] {
            // The observer can be asked for again after launch, when the app changes state. Only
            // requests made during launch belong in the recorded order.
            if (!launched) steps.push_back("observer");
            return observer;
        };
        s.createRootController = [this] {
            steps.push_back("root");
            // Kept in the fixture so that the next hook can check it is handed this very object.
            // That hook therefore depends on this one having run first.
            root = std::make_shared<RootController>();
            return root;
        };
        s.createRootUIViewController = [this](std::shared_ptr<fnd::Object> controller) {
            steps.push_back("rootUI");
            EXPECT_EQ(controller, root) << "the platform root controller carries the root controller";
            return std::make_shared<ui::ViewController>();
        };
        s.startFeedback = [this] { steps.push_back("feedback"); };
        s.startAnalytics = [this] { steps.push_back("analytics"); };
        app = std::make_shared<OVApplication>();
        ui::Application::setShared(app);
        app->setDelegate(delegate);
    }
    void TearDown() override
    {
        // The hooks capture this fixture, so they have to go before it is destroyed.
        OVLaunchServices::resetForTesting();
        ui::Application::setShared(nullptr);
        // Launching makes the whole process ignore SIGPIPE; the default is put back for the tests
        // that follow.
        signal(SIGPIPE, SIG_DFL);
    }
    void launch()
    {
        app->finishLaunching();
        // Set only after finishLaunching returns, so that the observer request made inside it is
        // still recorded.
        launched = true;
    }

    std::vector<std::string> steps, activity;
    bool launched = false;
    std::shared_ptr<Observer> observer;
    std::shared_ptr<fnd::Object> root;
    std::shared_ptr<OVApplication> app;
    std::shared_ptr<OVAppDelegate> delegate = std::make_shared<OVAppDelegate>();
};

TEST_F(AppDelegateTest, LaunchRunsInItsOrderAndShowsTheWindow)
{
    // Starting from the default action means that the SIG_IGN found below must come from the
    // launch.
    signal(SIGPIPE, SIG_DFL);
    launch();
    EXPECT_EQ(steps, (std::vector<std::string>{"logging", "managerState", "tethra", "sharedData", "observer", "root",
                                               "rootUI", "feedback", "analytics"}));
    struct sigaction current {};
    // With a null new action, sigaction only reads the current one.
    sigaction(SIGPIPE, nullptr, &current);
    EXPECT_EQ(current.sa_handler, SIG_IGN);

    auto window = delegate->window();
    ASSERT_TRUE(window);
    EXPECT_STREQ(window->className(), "OVMainWindow");
    EXPECT_TRUE(window->isKeyWindow());
    EXPECT_FALSE(window->isHidden());
    // Two different objects are checked: viewController() is the plain root controller, while the
    // window holds the platform view controller made from it.
    EXPECT_EQ(delegate->viewController(), root);
    EXPECT_EQ(window->rootViewController(), delegate->rootUIViewController());
}

// Becoming active starts the observer, entering the background stops it and returning to the
// foreground starts it again. The log holds exactly these three entries, so launching alone must
// not start it.
TEST_F(AppDelegateTest, ActivationStartsAndStopsOnlyTheObserver)
{
    launch();
    app->becomeActive();
    app->enterBackground();
    app->enterForeground();
    EXPECT_EQ(activity, (std::vector<std::string>{"start", "stop", "start"}));
}

TEST_F(AppDelegateTest, BackgroundEventRegistersWithItsManagerOnALaterTurn)
{
    launch();
    auto manager = std::make_shared<Manager>();
    std::string askedFor;
    OVLaunchServices::shared().downloadManagerForSessionId = [&](const std::string& id) {
        askedFor = id;
        return manager;
    };
    std::vector<std::string> lines;
    // Installed after the launch, so the list holds only lines written while the event is handled.
    // The hook refers to a local vector and is cleared before the comparison.
    fnd::Console::setCaptureHook([&](const std::string& l) { lines.push_back(l); });
    int completions = 0;
    app->handleEventsForBackgroundURLSession("session-7", [&] { ++completions; });
    EXPECT_EQ(askedFor, "session-7");
    EXPECT_FALSE(manager->handler) << "registration waits for a later turn of the main loop";
    fnd::RunLoop::main().runUntil([&] { return bool(manager->handler); }, 2);
    ASSERT_TRUE(manager->handler);
    // Registration alone must not complete the event; the count goes from 0 to 1 only when the
    // stored handler is run.
    EXPECT_EQ(completions, 0);
    manager->handler();
    fnd::Console::clearCaptureHook();
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(lines, (std::vector<std::string>{"Handle event for background URL session: session-7",
                                               "Registering completion handler", "Executing completion handler"}));
    // The launch already left one "logging" entry, so a count of 1 means that the event added
    // none.
    EXPECT_EQ(std::count(steps.begin(), steps.end(), "logging"), 1) << "logging is set up once per process";
}

TEST_F(AppDelegateTest, BackgroundEventNobodyClaimsCompletesAtOnce)
{
    launch();
    // With no manager to register with, the completion must run inside the call itself: the check
    // follows without a turn of the main loop.
    OVLaunchServices::shared().downloadManagerForSessionId = [](const std::string&) { return nullptr; };
    int completions = 0;
    app->handleEventsForBackgroundURLSession("unknown", [&] { ++completions; });
    EXPECT_EQ(completions, 1);
}

// The platform is called only when the count leaves or reaches zero. For on, off, off, on the
// count goes 1, 0, 0, 1: the second off is ignored, which leaves three platform calls. Two
// requests in a row make one call, and the screen is released only after both are withdrawn.
TEST(OVApplicationTest, IdleTimerRequestsAreCountedAndNeverGoNegative)
{
    struct Case {
        std::vector<bool> requests;
        int count;
        bool disabled;
        int platformCalls;
    };
    const Case cases[] = {
        {{true}, 1, true, 1},
        {{true, true}, 2, true, 1},
        {{true, true, false}, 1, true, 1},
        {{true, true, false, false}, 0, false, 2},
        {{false}, 0, false, 0},               // nobody holds it: ignored
        {{false, true}, 1, true, 1},          // the next request still keeps the screen awake
        {{true, false, false, true}, 1, true, 3},
    };
    for (const auto& c : cases) {
        // A fresh application for each row, so that every count starts at zero.
        OVApplication app;
        for (bool r : c.requests) app.setIdleTimerDisabled(r);
        EXPECT_EQ(app.idleTimerCount(), c.count);
        EXPECT_EQ(app.isIdleTimerDisabled(), c.disabled);
        EXPECT_EQ(app.idleTimerCalls(), c.platformCalls);
    }
}

// Zero insets come back both when no hook is set and when the hook returns nothing. The same
// window is asked each time, so the hook has to be read on every call and not just at
// construction.
TEST(OVMainWindowTest, OverlayInsetsComeFromTheRootControllerOrAreZero)
{
    OVLaunchServices::resetForTesting();
    OVMainWindow window(gfx::Rect(0, 0, 1024, 768));
    EXPECT_EQ(window.overlayInsets(), gfx::EdgeInsets{});
    OVLaunchServices::shared().rootControllerOverlayInsets = [] { return std::optional<gfx::EdgeInsets>(); };
    EXPECT_EQ(window.overlayInsets(), gfx::EdgeInsets{});
    OVLaunchServices::shared().rootControllerOverlayInsets = [] {
        return std::optional<gfx::EdgeInsets>(gfx::EdgeInsets{64, 0, 80, 0});
    };
    EXPECT_EQ(window.overlayInsets(), (gfx::EdgeInsets{64, 0, 80, 0}));
    // A plain TEST has no TearDown, so the hook is removed here.
    OVLaunchServices::resetForTesting();
}

}  // namespace
