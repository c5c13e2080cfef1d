// The platform root controller: the orientation policy stack, rotations reaching the live
// controllers, remote-control events, and the main window built by the launch around it.

#include "Tests/Source/ui-framework/FrameworkTest.h"

#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/UI/Application.h"
#include "Platform/UI/Device.h"
#include "Platform/UI/Event.h"
#include "Platform/UI/Renderer.h"
#include "Platform/UI/Screen.h"
#include "Platform/UI/Window.h"
#include "Source/core/OVAppDelegate.h"
#include "Source/core/OVApplication.h"
#include "Source/core/OVLaunchServices.h"
#include "Source/ui-framework/OVRootUIViewController.h"
#include "Tests/Support/TestHome.h"

#include <cairo.h>

using framework_test::FrameworkTest;
using framework_test::Probe;

namespace {

class RootTest : public FrameworkTest {
protected:
    void SetUp() override
    {
        FrameworkTest::SetUp();
        hosted = std::make_shared<Probe>("hosted", &log);
        root = std::make_shared<OVRootUIViewController>();
        root->setController(hosted);
        window = std::make_shared<ui::Window>(ui::Screen::main().bounds());
        window->setRootViewController(root);
        window->makeKeyAndVisible();
    }
    void TearDown() override
    {
        pump(1);  // lets running rotations finish, so nothing outlives the test
        hosted->stopLogging();
        window.reset();
        root.reset();
    }
    void turnDevice(ui::DeviceOrientation o)
    {
        ui::Device::current()->setOrientation(o);
        pump(1);  // the rotation's animation
    }
    int interface() const { return ui::Screen::main().interfaceOrientation(); }

    std::vector<std::string> log;
    std::shared_ptr<Probe> hosted;
    std::shared_ptr<OVRootUIViewController> root;
    std::shared_ptr<ui::Window> window;
};

}  // namespace

TEST_F(RootTest, TheHighestPolicyHoldsAndAPopIsLookedAtAHundredthOfASecondLater)
{
    int a = 0, b = 0;
    turnDevice(ui::DeviceOrientation::Portrait);
    ASSERT_EQ(interface(), 1);

    root->pushOrientationPolicy(OVOrientationPolicyHoldCurrent, &a);
    root->pushOrientationPolicy(OVOrientationPolicyLandscapeOnly, &b);
    EXPECT_EQ(root->orientationPolicy(), OVOrientationPolicyHoldCurrent);
    turnDevice(ui::DeviceOrientation::LandscapeLeft);
    EXPECT_EQ(interface(), 1);  // held

    // Popping what was never pushed changes nothing.
    root->popOrientationPolicy(OVOrientationPolicyHoldCurrent, &b);
    EXPECT_EQ(root->orientationPolicy(), OVOrientationPolicyHoldCurrent);

    root->popOrientationPolicy(OVOrientationPolicyHoldCurrent, &a);
    EXPECT_EQ(root->orientationPolicy(), OVOrientationPolicyLandscapeOnly);
    EXPECT_EQ(root->supportedInterfaceOrientations(), 24u);
    pump(0.005);
    EXPECT_EQ(interface(), 1);
    pump(0.006);
    EXPECT_EQ(interface(), 3);

    // Landscape only still lets rotateToPortrait through.
    root->rotateToPortrait();
    EXPECT_EQ(interface(), 1);
}

TEST_F(RootTest, PortraitOnlyTurnsALandscapeInterfaceAtOnce)
{
    int requester = 0;
    turnDevice(ui::DeviceOrientation::LandscapeRight);
    ASSERT_EQ(interface(), 4);

    root->pushOrientationPolicy(OVOrientationPolicyPortraitOnly, &requester);
    EXPECT_EQ(interface(), 1);
    EXPECT_EQ(root->supportedInterfaceOrientations(), 2u);
    // The device itself still reports where it points.
    EXPECT_EQ(ui::Device::current()->orientation(), ui::DeviceOrientation::LandscapeRight);
}

TEST_F(RootTest, RotationsReachTheLoadedLiveControllersOnly)
{
    turnDevice(ui::DeviceOrientation::Portrait);
    auto loaded = std::make_shared<Probe>("loaded", &log);
    loaded->view();
    auto unloaded = std::make_shared<Probe>("unloaded", &log);
    auto doomed = std::make_shared<Probe>("doomed", &log);
    doomed->view();
    // Whoever comes first frees the doomed one, which must then hear nothing more.
    bool landscapeDuringRotation = false;
    auto freeDoomed = [&] {
        landscapeDuringRotation = loaded->isLandscape();
        doomed.reset();
    };
    hosted->onWillAnimateRotation = freeDoomed;
    loaded->onWillAnimateRotation = freeDoomed;
    log.clear();

    ui::Device::current()->setOrientation(ui::DeviceOrientation::LandscapeLeft);
    EXPECT_TRUE(root->orientationChangeInProgress());
    EXPECT_EQ(loaded->rotatingToOrientation(), 3);
    EXPECT_EQ(unloaded->rotatingToOrientation(), 0);
    EXPECT_TRUE(landscapeDuringRotation);
    for (const auto& line : log) EXPECT_EQ(line.find("doomed"), std::string::npos) << line;
    EXPECT_EQ(std::count(log.begin(), log.end(), "loaded willAnimateRotation 3"), 1);

    pump(1);
    EXPECT_FALSE(root->orientationChangeInProgress());
    EXPECT_EQ(loaded->rotatingToOrientation(), 0);
    EXPECT_FALSE(loaded->rotationAnimationInProgress());
}

TEST_F(RootTest, RemoteControlEventsArePostedWithTheEvent)
{
    std::shared_ptr<fnd::Object> seen;
    fnd::NotificationCenter::defaultCenter().observe(OVRemoteControlEventNotification, nullptr,
                                                     [&](const fnd::Notification& n) { seen = n.object; });
    EXPECT_TRUE(root->canBecomeFirstResponder());
    auto event = ui::Event::remoteControl(ui::Event::RemoteControlTogglePlayPause);
    root->remoteControlReceived(*event);
    EXPECT_EQ(seen, event);
}

TEST_F(FrameworkTest, TheLaunchPutsTheRootControllerIntoTheMainWindow)
{
    OVLaunchServices::resetForTesting();
    OVRootUIViewController::installLaunchHook();
    auto screen = std::make_shared<Probe>("root");
    screen->onViewDidLoad = [&] { screen->view()->setBackgroundColor(gfx::Color(0.9, 0.1, 0.1, 1)); };
    OVLaunchServices::shared().createRootController = [&] { return screen; };
    auto app = std::make_shared<OVApplication>();
    auto delegate = std::make_shared<OVAppDelegate>();
    ui::Application::setShared(app);
    app->setDelegate(delegate);
    app->finishLaunching();

    auto window = delegate->window();
    ASSERT_TRUE(window);
    auto root = std::dynamic_pointer_cast<OVRootUIViewController>(window->rootViewController());
    ASSERT_TRUE(root);
    EXPECT_EQ(root, OVRootUIViewController::instance());
    EXPECT_EQ(root->controller(), screen);
    EXPECT_EQ(screen->currentState(), OVViewController::StateVisible);
    EXPECT_TRUE(screen->view()->isDescendantOf(root->modalWindowParent().get()));
    EXPECT_EQ(root->modalWindowParent()->superview(), root->veilParent());
    EXPECT_EQ(screen->view()->frame(), window->bounds());

    // On screen: the root controller's view fills the window.
    std::string png = testing_support::testHome() + "/main-window.png";
    ASSERT_TRUE(ui::Renderer::writePng(*window, png));
    auto picture = ui::Renderer::render(*window);
    cairo_surface_t* s = picture->surface();
    cairo_surface_flush(s);
    const uint8_t* p = cairo_image_surface_get_data(s) + 100 * cairo_image_surface_get_stride(s) + 100 * 4;
    // Blue, green, red: ARGB32's byte order on little-endian machines.
    EXPECT_NEAR(p[2], 0.9 * 255, 1.5);
    EXPECT_NEAR(p[1], 0.1 * 255, 1.5);
    EXPECT_NEAR(p[0], 0.1 * 255, 1.5);

    window->setRootViewController(nullptr);
    ui::Application::setShared(nullptr);
    OVLaunchServices::resetForTesting();
}

namespace {

// Lays out after its sibling and, doing so, asks for that sibling's layout again.
class Nudging : public ui::View {
public:
    using View::View;
    std::weak_ptr<ui::View> sibling;
    void layoutSubviews() override
    {
        View::layoutSubviews();
        if (auto s = sibling.lock()) s->setNeedsLayout();
    }
};

class Counting : public ui::View {
public:
    using View::View;
    int layouts = 0;
    void layoutSubviews() override
    {
        ++layouts;
        View::layoutSubviews();
    }
};

}  // namespace

TEST_F(RootTest, ARotationTurnsTheWindowAndDropsTheLayoutRequestsOfItsOwnPass)
{
    turnDevice(ui::DeviceOrientation::Portrait);
    const gfx::Rect upright = ui::Screen::main().bounds();
    auto counted = std::make_shared<Counting>(gfx::Rect{0, 0, 10, 10});
    auto nudging = std::make_shared<Nudging>(gfx::Rect{0, 0, 10, 10});
    nudging->sibling = counted;
    hosted->view()->addSubview(counted);
    hosted->view()->addSubview(nudging);
    pump(0);
    // Outside a rotation the request takes effect: one more layout of the sibling.
    counted->layouts = 0;
    nudging->setNeedsLayout();
    pump(0);
    EXPECT_EQ(counted->layouts, 1);

    // In the rotation pass (the whole tree is laid out in it) the nudge is dropped.
    counted->setNeedsLayout();
    nudging->setNeedsLayout();
    counted->layouts = 0;
    ui::Device::current()->setOrientation(ui::DeviceOrientation::LandscapeLeft);
    EXPECT_EQ(counted->layouts, 1);  // the pass itself
    ASSERT_TRUE(root->orientationChangeInProgress());
    pump(0);
    EXPECT_EQ(counted->layouts, 1);
    // During the rotation but outside its pass, requests still take effect.
    counted->setNeedsLayout();
    pump(0);
    EXPECT_EQ(counted->layouts, 2);
    pump(1);
    EXPECT_FALSE(root->orientationChangeInProgress());

    // The window still covers the upright screen, turned a quarter (landscape left: counter-
    // clockwise), with the bounds across.
    EXPECT_EQ(window->bounds().size, (gfx::Size{upright.size.height, upright.size.width}));
    const gfx::AffineTransform t = window->transform();
    EXPECT_NEAR(t.a, 0, 1e-9);
    EXPECT_NEAR(t.b, -1, 1e-9);
    EXPECT_NEAR(t.c, 1, 1e-9);
    EXPECT_NEAR(t.d, 0, 1e-9);
    const gfx::Rect frame = window->frame();
    EXPECT_NEAR(frame.minX(), 0, 1e-6);
    EXPECT_NEAR(frame.minY(), 0, 1e-6);
    EXPECT_NEAR(frame.width(), upright.width(), 1e-6);
    EXPECT_NEAR(frame.height(), upright.height(), 1e-6);
    EXPECT_EQ(hosted->view()->frame(), window->bounds());

    // After the rotation the nudge takes effect again: the filter went with it.
    counted->layouts = 0;
    nudging->setNeedsLayout();
    pump(0);
    EXPECT_EQ(counted->layouts, 1);

    // Back upright: no turn.
    turnDevice(ui::DeviceOrientation::Portrait);
    EXPECT_TRUE(window->transform().isIdentity());
    EXPECT_EQ(window->frame(), upright);
}
