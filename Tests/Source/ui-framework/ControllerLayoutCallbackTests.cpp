// Platform controllers in the running program: the view tells its controller before and after it
// lays out its subviews (so the adapters lay out their panel, veil and background by themselves),
// and memory warnings reach controllers, also when the automation channel sends them.

#include "Tests/Source/ui-framework/AdapterOnScreenTest.h"
#include "Tests/Source/ui-framework/FrameworkTest.h"

#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/UI/Application.h"
#include "Platform/UI/AutomationServer.h"
#include "Platform/UI/Popover.h"
#include "Platform/UI/Renderer.h"
#include "Platform/UI/Window.h"
#include "Source/ui-framework/OVPopoverViewControllerAdapter.h"
#include "Source/ui-framework/OVRootUIViewController.h"
#include "Source/ui-framework/OVViewControllerAdapter.h"
#include "Tests/Support/TestHome.h"

#include <cairo.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <thread>

using framework_test::AdapterOnScreenTest;
using framework_test::FrameworkTest;
using framework_test::Probe;

namespace {

std::vector<std::string>* gLog = nullptr;

// Any platform controller kind, logging the two callbacks around the base's own.
template <class Base>
class Logged : public Base {
public:
    using Base::Base;
    void viewWillLayoutSubviews() override
    {
        if (gLog) gLog->push_back("will");
        Base::viewWillLayoutSubviews();
    }
    void viewDidLayoutSubviews() override
    {
        Base::viewDidLayoutSubviews();
        if (gLog) gLog->push_back("did");
    }
};

class LayoutCallbackTest : public FrameworkTest {
protected:
    void SetUp() override
    {
        FrameworkTest::SetUp();
        gLog = &log;
        // Notes the layout of the watched view itself, then lets whatever layout was in place run.
        previous = ui::View::setLayoutSubviewsHook([this](ui::View& v) {
            if (&v == watched) log.push_back("layoutSubviews");
            return previous && previous(v);
        });
    }
    void TearDown() override
    {
        gLog = nullptr;
        ui::View::setLayoutSubviewsHook(previous);
        if (window) window->setRootViewController(nullptr);
    }

    std::vector<std::string> log;
    ui::View* watched = nullptr;
    ui::View::LayoutHook previous;
    std::shared_ptr<ui::Window> window;
};

// One or more whole passes, each will, the view's layout, did (a pass may ask for another).
::testing::AssertionResult wholePasses(const std::vector<std::string>& log)
{
    const std::vector<std::string> onePass{"will", "layoutSubviews", "did"};
    if (log.empty() || log.size() % 3 != 0) return ::testing::AssertionFailure() << log.size() << " entries";
    for (size_t i = 0; i < log.size(); i += 3)
        if (!std::equal(onePass.begin(), onePass.end(), log.begin() + i))
            return ::testing::AssertionFailure() << "pass " << i / 3 << " out of order";
    return ::testing::AssertionSuccess();
}

struct Kind {
    const char* name;
    std::function<std::shared_ptr<ui::ViewController>()> make;
};

TEST_F(LayoutCallbackTest, EveryPassRunsWillThenTheViewsLayoutThenDid)
{
    const Kind kinds[] = {
        {"plain", [] { return std::make_shared<Logged<ui::ViewController>>(); }},
        {"adapter", [] { return std::make_shared<Logged<OVViewControllerAdapter>>(std::make_shared<Probe>()); }},
        {"popover adapter",
         [] { return std::make_shared<Logged<OVPopoverViewControllerAdapter>>(std::make_shared<Probe>()); }},
        {"root", [] {
             auto root = std::make_shared<Logged<OVRootUIViewController>>();
             root->setController(std::make_shared<Probe>());
             return root;
         }},
    };
    const std::vector<std::string> onePass{"will", "layoutSubviews", "did"};
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.name);
        window = std::make_shared<ui::Window>(gfx::Rect{0, 0, 320, 480});
        auto controller = kind.make();
        watched = controller->view().get();
        log.clear();
        window->setRootViewController(controller);
        window->makeKeyAndVisible();
        pump(0);
        EXPECT_TRUE(wholePasses(log));  // the first, before the view appears
        // Nothing asked for layout: no pass, no callbacks.
        log.clear();
        pump(0);
        EXPECT_TRUE(log.empty());
        // A new size is a new pass; so is an explicit request.
        window->setFrame({0, 0, 480, 320});
        pump(0);
        EXPECT_TRUE(wholePasses(log));
        log.clear();
        controller->view()->setNeedsLayout();
        controller->view()->layoutIfNeeded();
        EXPECT_EQ(log, onePass);
        window->setRootViewController(nullptr);
        watched = nullptr;
    }
}

// --- the adapters, laid out by the platform ----------------------------------------------------------

class RunningAdapterTest : public AdapterOnScreenTest {
protected:
    void present(double height) { presentAdapter(height); }
    void TearDown() override
    {
        pump(1);
        if (window) window->setRootViewController(nullptr);
    }
};

TEST_F(RunningAdapterTest, ThePanelVeilAndBackgroundFollowTheScreenAndTheVeilFadesIn)
{
    present(667);
    pump(0);  // the end of the turn lays the presented view out
    ASSERT_TRUE(adapter->veil());
    ASSERT_TRUE(adapter->backgroundView());
    EXPECT_EQ(hosted->view()->frame(), (gfx::Rect{0, 155, 375, 512}));
    EXPECT_EQ(adapter->backgroundView()->frame(), (gfx::Rect{0, 155, 375, 512}));
    EXPECT_EQ(adapter->veil()->frame(), (gfx::Rect{0, 0, 375, 155}));

    // The veil fades from clear to black at 0.3 over 0.3 s from the appearance.
    auto veilAlpha = [&] {
        auto layer = adapter->veil()->layer();
        auto shown = layer->hasAnimations() ? layer->presentation() : layer;
        return shown->backgroundColor() ? shown->backgroundColor()->alpha : 0.0;
    };
    EXPECT_NEAR(veilAlpha(), 0, 0.01);
    pump(0.15);
    EXPECT_GT(veilAlpha(), 0.05);
    EXPECT_LT(veilAlpha(), 0.25);
    pump(0.2);
    EXPECT_NEAR(veilAlpha(), 0.3, 0.001);
    // On screen: over the root's white, the veil leaves 70 % of it.
    root->view()->setBackgroundColor(gfx::Color::whiteColor());
    auto picture = ui::Renderer::render(*window);
    cairo_surface_t* s = picture->surface();
    cairo_surface_flush(s);
    const uint8_t* p = cairo_image_surface_get_data(s) + 50 * cairo_image_surface_get_stride(s) + 50 * 4;
    EXPECT_NEAR(p[1], 0.7 * 255, 2);

    // The window turns: the platform lays the adapter out again (the panel is the full 375 high).
    window->setFrame({0, 0, 667, 375});
    pump(0);
    EXPECT_EQ(hosted->view()->frame(), (gfx::Rect{0, 0, 667, 375}));
    EXPECT_EQ(adapter->veil()->frame(), (gfx::Rect{0, 0, 667, 0}));
}

TEST_F(RunningAdapterTest, ALayoutDuringTheSlideOutLeavesThePanelWhereTheSlidePutIt)
{
    present(667);
    pump(0);
    adapter->veilTapped();
    adapter->view()->setNeedsLayout();
    pump(0);
    EXPECT_EQ(hosted->view()->frame(), (gfx::Rect{0, 667, 375, 512}));
}

// --- memory warnings -------------------------------------------------------------------------------------

class WarnedProbe : public Probe {
public:
    using Probe::Probe;
    int warnings = 0;
    void didReceiveMemoryWarning() override { ++warnings; }
};

class MemoryWarningTest : public FrameworkTest {
protected:
    void TearDown() override
    {
        ui::AutomationServer::stop();
        if (window) window->setRootViewController(nullptr);
    }
    std::shared_ptr<ui::Window> window;
};

TEST_F(MemoryWarningTest, TheAutomationChannelsWarningReachesControllersAndUnloadsHiddenViews)
{
    // The root controller in a window, hosting one live controller; another live controller
    // that is not on screen; an adapter whose view is in no window.
    auto shown = std::make_shared<WarnedProbe>();
    auto root = std::make_shared<OVRootUIViewController>();
    root->setController(shown);
    window = std::make_shared<ui::Window>(gfx::Rect{0, 0, 320, 480});
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    auto offscreen = std::make_shared<WarnedProbe>();
    auto hosted = std::make_shared<Probe>();
    auto adapter = std::make_shared<OVViewControllerAdapter>(hosted);
    adapter->view();
    root->addChildViewController(adapter);  // a child whose view is not shown
    int posted = 0;
    fnd::NotificationCenter::defaultCenter().observe(ui::kApplicationDidReceiveMemoryWarningNotification, nullptr,
                                                     [&](const fnd::Notification&) { ++posted; });

    const std::string path = testing_support::testHome() + "/automation.sock";
    ASSERT_TRUE(ui::AutomationServer::start(path));
    std::string reply;
    std::atomic<bool> answered{false};
    std::thread client([&] {
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
            const char line[] = "memorywarning\n";
            (void)!::write(fd, line, sizeof line - 1);
            char buf[256];
            ssize_t n;
            while ((n = ::read(fd, buf, sizeof buf)) > 0) {
                reply.append(buf, size_t(n));
                if (reply.find('\n') != std::string::npos) break;
            }
        }
        ::close(fd);
        answered = true;
    });
    // The command runs on the main loop, which the test drives.
    for (int i = 0; i < 2000 && !answered; ++i) {
        fnd::RunLoop::main().runPending();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    client.join();
    EXPECT_EQ(reply, "ok\n");
    EXPECT_EQ(shown->warnings, 1);
    EXPECT_EQ(offscreen->warnings, 1);  // every live controller, through the root
    EXPECT_EQ(posted, 1);
    // The adapter's view was in no window: dropped, and the hosted controller's with it.
    EXPECT_FALSE(adapter->isViewLoaded());
    EXPECT_FALSE(hosted->isViewLoaded());
    EXPECT_EQ(hosted->viewDidUnloadCalls, 1);
    // The root's view is on screen and stays.
    EXPECT_TRUE(root->isViewLoaded());
    EXPECT_TRUE(shown->isViewLoaded());
}

}  // namespace
