// The modal window: the panel's geometry over the veil, stacking with flips, keyboard avoidance,
// touches ignored while it animates, and what it looks like on screen.

#include "Source/ui-framework/OVModalWindow.h"
#include "Tests/Source/ui-framework/FrameworkTest.h"

#include "Platform/UI/Application.h"
#include "Platform/UI/Control.h"
#include "Platform/UI/Device.h"
#include "Platform/UI/DeviceProfile.h"
#include "Platform/UI/Keyboard.h"
#include "Platform/UI/Renderer.h"
#include "Platform/UI/Screen.h"
#include "Platform/UI/Window.h"
#include "Source/ui-framework/OVRootUIViewController.h"
#include "Source/ui-framework/OVStatusBarManager.h"
#include "Tests/Support/InputSimulator.h"
#include "Tests/Support/TestHome.h"

#include <cairo.h>

#include <cmath>

using framework_test::Probe;

namespace {

// Hosts a root controller in a screen-sized window and starts each test on a portrait tablet.
// Tests move time on with pump or frames, reading model values for where things are headed and
// presentation layers for what is on screen.
class ModalWindowTest : public framework_test::FrameworkTest {
protected:
    void SetUp() override
    {
        FrameworkTest::SetUp();
        setDevice(ui::DeviceProfile::tablet(), 1);
    }
    void TearDown() override
    {
        // Closes whatever is still shown, so no window outlives the test.
        for (int i = 0; i < 4 && OVModalWindow::currentWindow(); ++i) {
            // Closing a stacked window makes the one beneath it current again, so the loop takes
            // the stack down one window at a time, with a second for each to flip away.
            OVModalWindow::currentWindow()->close();
            pump(1);
        }
        // Probes write into this fixture's log, so they are silenced before the window and the
        // root controller are let go.
        for (auto& p : probes) p->stopLogging();
        window.reset();
        root.reset();
    }
    // A root controller in a window of the screen's size, for the profile and orientation.
    void setDevice(const ui::DeviceProfile& profile, int orientation)
    {
        // The profile and orientation come first because the window below takes its size from the
        // screen's bounds. Tests may call this again, which replaces the root and window made by
        // SetUp.
        ui::DeviceProfile::setCurrent(profile);
        ui::Screen::main().setInterfaceOrientation(orientation);
        hosted = std::make_shared<Probe>("hosted");
        root = std::make_shared<OVRootUIViewController>();
        root->setController(hosted);
        window = std::make_shared<ui::Window>(ui::Screen::main().bounds());
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        pump(0.01);
    }
    std::shared_ptr<Probe> probe(const std::string& name, gfx::Size size)
    {
        auto p = std::make_shared<Probe>(name, &log);
        // The size of this frame is what the modal window takes as the requested panel size.
        p->viewFrame = {{0, 0}, size};
        probes.push_back(p);
        return p;
    }
    std::shared_ptr<OVModalWindow> show(const std::shared_ptr<Probe>& p)
    {
        auto w = OVModalWindow::newModalWindowWithController(p);
        w->show();
        pump(0);  // animations start with the turn that commits them
        return w;
    }
    // Time passing frame by frame, as it does on screen.
    void frames(double seconds)
    {
        const double frame = 1.0 / 60;
        // Steps by whole frames and then by the rest: 0.27 s is 16 frames and a last step of about
        // 0.003 s. The small limit keeps rounding errors from adding an empty step at the end.
        for (; seconds > 1e-9; seconds -= frame) pump(std::min(frame, seconds));
    }
    static gfx::Point center(const ui::View& v) { return v.center(); }
    // Reads the opacity drawn at this moment; the view's own alpha already holds the final value
    // while a fade runs.
    static double shownAlpha(const ui::View& v) { return v.layer()->presentation()->opacity(); }
    bool ignoring() const { return ui::Application::shared()->isIgnoringInteractionEvents(); }

    std::vector<std::string> log;
    std::vector<std::shared_ptr<Probe>> probes;
    std::shared_ptr<Probe> hosted;
    std::shared_ptr<OVRootUIViewController> root;
    std::shared_ptr<ui::Window> window;
};

}  // namespace

TEST_F(ModalWindowTest, ThePanelIsCentredBetweenStatusBarAndScreenEdgeAndKeepsItsDistance)
{
    struct Case {
        const char* name;
        ui::DeviceProfile profile;
        gfx::Size screen, request, panel;
        gfx::Point center;
        double veilAlpha;
    } cases[] = {
        {"tablet", ui::DeviceProfile::tablet(), {768, 1024}, {600, 800}, {600, 800}, {384, 522}, 0.5},
        {"phone", ui::DeviceProfile::phone(), {320, 480}, {300, 460}, {300, 440}, {160, 250}, 0.7},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Changes only the test's copy of the profile, fixing the screen size that the expected
        // numbers are built on.
        c.profile.portraitScreenSize = c.screen;
        setDevice(c.profile, 1);
        auto w = show(probe("panel", c.request));
        // The free space starts below the 20 point status bar. On the phone it is 460 high, so a
        // request of 460 is cut to 440 to keep 20 points of distance, and the centre is at 20 +
        // 460 / 2 = 250.
        EXPECT_EQ(w->getContainerFrame(), (gfx::Rect{0, 20, c.screen.width, c.screen.height - 20}));
        EXPECT_EQ(w->view()->bounds().size, c.panel);
        EXPECT_EQ(center(*w->view()), c.center);
        // The touch-catching view reaches 30 points past the panel on every side, hence 60 more in
        // each dimension.
        EXPECT_EQ(w->tapProtect()->bounds().size, (gfx::Size{c.panel.width + 60, c.panel.height + 60}));
        EXPECT_EQ(center(*w->tapProtect()), c.center);
        auto veil = OVModalWindow::veil();
        ASSERT_TRUE(veil);
        EXPECT_EQ(veil->frame(), (gfx::Rect{{0, 0}, c.screen}));
        EXPECT_NEAR(veil->backgroundColor()->alpha, c.veilAlpha, 1e-9);
        EXPECT_EQ(veil->superview(), root->modalWindowParent());
        // The controller's view fills the rounded clipping view inside the panel.
        auto clip = w->view()->subviews().front();
        EXPECT_TRUE(clip->clipsToBounds());
        EXPECT_EQ(clip->layer()->cornerRadius(), 4);
        EXPECT_EQ(probes.back()->view()->superview(), clip);
        EXPECT_EQ(probes.back()->view()->frame(), clip->bounds());
        pump(0.7);
        EXPECT_EQ(OVModalWindow::currentWindow(), w);
        w->close();
        pump(0.5);
        EXPECT_FALSE(OVModalWindow::visible());
    }
}

TEST_F(ModalWindowTest, SizesAreRoundedUpToEvenPointsAndAnimatedOnlyWhileVisible)
{
    auto w = show(probe("panel", {400, 300}));
    struct Case {
        int width, height;
        gfx::Size stored;
    } cases[] = {{301, 199, {302, 200}}, {300, 200, {300, 200}}, {5, 7, {6, 8}}};
    for (auto& c : cases) {
        // Odd sizes go up to the next even number: 5 by 7 is stored as 6 by 8, while 300 by 200
        // stays as it is.
        w->setWidth(c.width, c.height, true);  // not visible yet: at once
        EXPECT_EQ((gfx::Size{w->width(), w->height()}), c.stored);
    }
    w->setWidth(301, 199, true);
    EXPECT_EQ(w->view()->bounds().size, (gfx::Size{302, 200}));
    pump(0.4);
    ASSERT_TRUE(w->isVisible());

    // Visible and animated: the new size takes animationDuration (0.3 s by default) to show.
    w->setWidth(500, 400);
    // The model takes the new size at once; only the presentation layer passes through the sizes
    // in between.
    EXPECT_EQ(w->view()->bounds().size, (gfx::Size{500, 400}));
    pump(0.15);
    const double shownWidth = w->view()->layer()->presentation()->bounds().size.width;
    // Half of the 0.3 s has passed, so the drawn width has to be clearly between the old 302 and
    // the new 500.
    EXPECT_GT(shownWidth, 310);
    EXPECT_LT(shownWidth, 490);
    pump(0.2);
    EXPECT_EQ(w->view()->layer()->presentation()->bounds().size.width, 500);
    EXPECT_EQ(w->tapProtect()->bounds().size, (gfx::Size{560, 460}));

    w->setWidth(200, 100, false);
    pump(0.01);
    // Without animation the drawn size is the new one almost at once, although the window is
    // visible.
    EXPECT_EQ(w->view()->layer()->presentation()->bounds().size, (gfx::Size{200, 100}));
}

TEST_F(ModalWindowTest, ASecondWindowFlipsTheFirstAwayAndClosingItFlipsTheFirstBack)
{
    auto a = probe("A", {400, 300});
    auto b = probe("B", {300, 200});
    auto first = show(a);
    EXPECT_TRUE(ignoring());
    // Times are checked a frame or two off the ends, as frames fall.
    frames(0.27);
    // The window counts as visible only once its 0.3 s appearance is over, and interaction is
    // ignored until then.
    EXPECT_FALSE(first->isVisible());
    frames(0.06);  // 0.33
    EXPECT_TRUE(first->isVisible());
    EXPECT_FALSE(ignoring());
    EXPECT_EQ(log, (std::vector<std::string>{"A willAppear", "A didAppear"}));
    log.clear();

    auto second = show(b);
    EXPECT_TRUE(ignoring());
    frames(0.1);
    // The second panel stays transparent while the first turns away, so the two are not seen
    // turning at the same time.
    EXPECT_EQ(shownAlpha(*second->view()), 0);  // waits for the first one's flip
    EXPECT_FALSE(first->view()->isHidden());
    frames(0.16);  // 0.26: the first one is edge-on and hidden
    EXPECT_TRUE(first->view()->isHidden());
    EXPECT_TRUE(first->tapProtect()->isHidden());
    EXPECT_EQ(second->previous(), first);
    // The first window remains the current one until the second has finished turning in, even
    // though it is already hidden.
    EXPECT_EQ(OVModalWindow::currentWindow(), first);
    frames(0.16);  // 0.42: still turning in
    EXPECT_FALSE(second->isVisible());
    EXPECT_GT(shownAlpha(*second->view()), 0.5);
    frames(0.07);  // 0.49
    EXPECT_TRUE(second->isVisible());
    EXPECT_EQ(OVModalWindow::currentWindow(), second);
    EXPECT_FALSE(ignoring());
    // The new controller hears willAppear before the old one hears anything, but its didAppear
    // comes last, after the old one is completely gone.
    EXPECT_EQ(log, (std::vector<std::string>{"B willAppear", "A willDisappear", "A didDisappear", "B didAppear"}));
    log.clear();

    auto veil = OVModalWindow::veil();
    second->close();
    pump(0);
    frames(0.26);  // the second one is gone, the first one starts back
    EXPECT_FALSE(second->view());
    EXPECT_EQ(OVModalWindow::currentWindow(), first);
    EXPECT_FALSE(first->view()->isHidden());
    // The veil stays as it is while a window remains beneath, so the screen does not brighten
    // between the two flips.
    EXPECT_EQ(OVModalWindow::veil(), veil);
    EXPECT_EQ(veil->alpha(), 1);
    // About half-way through, the first panel is shown again but is still turning.
    EXPECT_FALSE(first->view()->layer()->presentation()->transform().isIdentity());
    frames(0.23);
    EXPECT_EQ(first->view()->layer()->presentation()->transform(), gfx::Transform3D::identity());
    EXPECT_EQ(log, (std::vector<std::string>{"B willDisappear", "B didDisappear", "A willAppear", "A didAppear"}));
    EXPECT_FALSE(ignoring());

    // Closing the only window takes the veil with it; asking twice closes it once.
    first->close();
    // A second request while the window is closing must change nothing; the count at the end of
    // the test checks that didDisappear came once.
    first->close();
    pump(0);
    frames(0.15);
    // The veil fades along with the last window, so part-way through it is already lighter but
    // still there.
    EXPECT_LT(veil->layer()->presentation()->opacity(), 0.9);
    frames(0.2);
    EXPECT_FALSE(OVModalWindow::visible());
    EXPECT_FALSE(OVModalWindow::veil());
    EXPECT_FALSE(veil->superview());
    EXPECT_FALSE(first->controller());
    EXPECT_FALSE(ignoring());
    EXPECT_EQ(log.back(), "A didDisappear");
    EXPECT_EQ(std::count(log.begin(), log.end(), "A didDisappear"), 1);
}

TEST_F(ModalWindowTest, TheFlipIsAQuarterTurnAboutYWithPerspective)
{
    // A quarter turn maps x onto the depth axis (the panel stands edge-on), and the perspective
    // of distance 600 is applied after the turn, so depth reaches w through m14.
    for (double sign : {1.0, -1.0}) {
        const gfx::Transform3D t = OVModalWindow::flipTransform(sign);
        EXPECT_NEAR(t.m11, 0, 1e-12);
        EXPECT_NEAR(t.m13, -sign, 1e-12);
        // With the turn applied first, m14 is m13 times the perspective's -1/600, so a sign of 1
        // gives -1 * -1/600 = 1/600. In the opposite order m14 would be 0 and m34 would be -1/600.
        EXPECT_NEAR(t.m14, sign / 600, 1e-12);
        EXPECT_NEAR(t.m22, 1, 1e-12);
        EXPECT_NEAR(t.m31, sign, 1e-12);
        EXPECT_NEAR(t.m34, 0, 1e-12);
    }
}

TEST_F(ModalWindowTest, TheKeyboardLiftsThePanelAndAQuickHideAndShowLeavesItWhereItIs)
{
    auto w = show(probe("panel", {400, 300}));
    pump(0.4);
    ASSERT_EQ(center(*w->view()), (gfx::Point{384, 522}));

    ui::Keyboard::shared().show();
    EXPECT_TRUE(w->keyboardShown());
    EXPECT_EQ(w->keyboardHeight(), 264);
    // The free space is now 1024 - 20 - 264 high, below the status bar.
    const gfx::Point lifted{384, 20 + (1024 - 20 - 264) / 2.0};
    EXPECT_EQ(center(*w->view()), lifted);
    EXPECT_EQ(center(*w->tapProtect()), lifted);
    // While the keyboard is up the panel's place is worked out explicitly, so autoresizing must
    // not move it as well.
    EXPECT_EQ(w->view()->autoresizingMask(), 0u);
    pump(0.4);

    ui::Keyboard::shared().hide();
    pump(0.05);
    // The keyboard returns 0.05 s after hiding, within the 0.1 s that the window waits before
    // going back. The wait that follows is long enough to show that the pending return no longer
    // happens.
    ui::Keyboard::shared().show();
    pump(0.5);
    EXPECT_EQ(center(*w->view()), lifted);
    EXPECT_EQ(w->keyboardHeight(), 264);

    ui::Keyboard::shared().hide();
    // The two pumps stop at 0.09 s and 0.11 s, one on each side of the 0.1 s delay.
    pump(0.09);
    EXPECT_EQ(w->keyboardHeight(), 264);  // not before 0.1 s
    pump(0.02);
    EXPECT_EQ(w->keyboardHeight(), 0);
    EXPECT_EQ(center(*w->view()), (gfx::Point{384, 522}));
    EXPECT_EQ(w->view()->autoresizingMask(), 45u);  // flexible margins again
}

TEST_F(ModalWindowTest, APortraitOnlyWindowOnAPhoneInLandscapeWaitsForTheTurn)
{
    struct Case {
        int orientation;
        double startsAfter;
    } cases[] = {{1, 0}, {3, 0.3}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.orientation);
        setDevice(ui::DeviceProfile::phone(), c.orientation);
        ASSERT_EQ(root->isLandscape(), c.orientation == 3);
        auto p = probe("panel", {280, 200});
        auto w = OVModalWindow::newModalWindowWithController(p);
        // Has to be set before show, which is when the window asks the root controller for the
        // portrait-only policy.
        w->setSupportsIPhoneLandscape(false);
        w->show();
        pump(0);
        EXPECT_EQ(root->orientationPolicy(), OVOrientationPolicyPortraitOnly);
        pump(c.startsAfter + 0.15);
        // The 0.3 s fade is half done 0.15 s after it starts. In landscape it starts 0.3 s later,
        // once the turn to portrait is over, so the same check comes at 0.45 s.
        EXPECT_NEAR(shownAlpha(*w->view()), 0.5, 0.05);
        pump(0.2);
        EXPECT_TRUE(w->isVisible());
        w->close();
        pump(0.5);
        // Closing the window lifts the policy, so the interface is free to turn again.
        EXPECT_EQ(root->orientationPolicy(), OVOrientationPolicyNone);
    }
}

namespace {
// A probe that also accepts the window it is shown in. It keeps a weak pointer because the window
// holds its controller, and a strong one back would keep both alive.
struct HoldingProbe : Probe, OVModalWindowHolder {
    using Probe::Probe;
    std::weak_ptr<OVModalWindow> window;
    void setModalWindow(std::weak_ptr<OVModalWindow> w) override { window = std::move(w); }
};
}  // namespace

TEST_F(ModalWindowTest, AControllerShownInAModalWindowLearnsItsWindowAndAVeilTapClosesIt)
{
    auto p = std::make_shared<HoldingProbe>("holder");
    p->viewFrame = {0, 0, 300, 200};
    auto w = p->showInModalWindow();
    EXPECT_EQ(p->window.lock(), w);
    pump(0.4);
    ASSERT_TRUE(OVModalWindow::visible());

    // The panel is 300 x 200 around (384, 522); touches up to 30 pt outside it are caught.
    testing_support::InputSimulator input(window);
    // This tap is 25 points beyond the right edge and the next one 25 above the top, both within
    // the 30 point margin. They must not reach the veil, which would close the window.
    input.tap({384 + 150 + 25, 522});
    input.tap({384, 522 - 100 - 25});
    // Leaves enough time for a wrongly started close to finish and be noticed.
    pump(0.4);
    EXPECT_TRUE(OVModalWindow::visible());
    // At 40 points the tap is beyond the margin and lands on the veil.
    input.tap({384 + 150 + 40, 522});
    pump(0.4);
    EXPECT_FALSE(OVModalWindow::visible());
    EXPECT_FALSE(p->view()->superview());
}

TEST_F(ModalWindowTest, OnScreenThePanelShowsWithRoundedCornersOverTheDimmedScreen)
{
    hosted->view()->setBackgroundColor(gfx::Color(1, 1, 1, 1));
    auto p = probe("panel", {200, 100});
    p->view()->setBackgroundColor(gfx::Color(1, 0, 0, 1));
    auto w = show(p);
    // The picture has to be taken at rest, with the panel fully in and the veil at full strength.
    pump(1);
    const std::string path = testing_support::testHome() + "/modal.png";
    ASSERT_TRUE(ui::Renderer::writePng(*window, path));

    cairo_surface_t* png = cairo_image_surface_create_from_png(path.c_str());
    ASSERT_EQ(cairo_surface_status(png), CAIRO_STATUS_SUCCESS);
    const unsigned char* data = cairo_image_surface_get_data(png);
    const int stride = cairo_image_surface_get_stride(png);
    auto pixel = [&](int x, int y) {
        // Rows are stride bytes apart and each pixel takes four bytes. Cairo stores a pixel as one
        // 32-bit number in the machine's own byte order, so shifting gives red, green and blue on
        // every machine.
        const uint32_t v = *reinterpret_cast<const uint32_t*>(data + y * stride + x * 4);
        return std::array<int, 3>{int(v >> 16 & 255), int(v >> 8 & 255), int(v & 255)};
    };
    // White under a black veil at half strength; the panel is at (284, 472)..(484, 572).
    const std::array<int, 3> dimmed{128, 128, 128}, red{255, 0, 0};
    // Allows a difference of 2 in each channel, which absorbs rounding in the blending.
    auto near = [](std::array<int, 3> a, std::array<int, 3> b) {
        for (int i = 0; i < 3; ++i)
            if (std::abs(a[i] - b[i]) > 2) return false;
        return true;
    };
    EXPECT_TRUE(near(pixel(10, 10), dimmed));
    EXPECT_TRUE(near(pixel(384, 522), red));
    // Six points inside the left edge and half-way down, well away from the corners, the panel
    // must be solid red.
    EXPECT_TRUE(near(pixel(290, 522), red));
    EXPECT_TRUE(near(pixel(284, 472), dimmed));  // cut off by the rounded corner
    EXPECT_TRUE(near(pixel(280, 522), dimmed));
    // The pixel data belongs to the surface, so it is released only after the last pixel has been
    // read.
    cairo_surface_destroy(png);
}

TEST_F(ModalWindowTest, AfterARotationThePanelFitsAndIsCentredInTheNewSpace)
{
    ui::Device::current()->setOrientation(ui::DeviceOrientation::Portrait);  // the device as the screen
    auto w = show(probe("panel", {600, 800}));
    pump(0.4);
    ui::Device::current()->setOrientation(ui::DeviceOrientation::LandscapeLeft);
    pump(1);
    // Stops here if the rotation did not take effect, since the numbers below assume a space of
    // 1024 by 768.
    ASSERT_EQ(root->modalWindowParent()->bounds().size, (gfx::Size{1024, 768}));
    // 768 - 20 high below the status bar, less the 20 pt distance.
    EXPECT_EQ(w->view()->bounds().size, (gfx::Size{600, 728}));
    EXPECT_EQ(center(*w->view()), (gfx::Point{512, 20 + 748 / 2.0}));
    EXPECT_EQ(w->tapProtect()->bounds().size, (gfx::Size{660, 788}));
    EXPECT_EQ((gfx::Size{w->width(), w->height()}), (gfx::Size{600, 800}));  // the request stays

    ui::Device::current()->setOrientation(ui::DeviceOrientation::Portrait);
    // Nothing sets the size again. The full 800 comes back because the window kept the requested
    // size and only fitted the panel to the landscape space.
    pump(1);
    EXPECT_EQ(w->view()->bounds().size, (gfx::Size{600, 800}));
    EXPECT_EQ(center(*w->view()), (gfx::Point{384, 522}));
}

TEST_F(ModalWindowTest, ThePanelLeavesRoomForTheStatusBarOnlyWhereThePolicyShowsIt)
{
    // The policy hears the orientations as the running program's wiring has it.
    OVStatusBarManager::resetInstanceForTesting();
    OVStatusBarManager::installAsOrientationObserver();
    auto phone = ui::DeviceProfile::phone();
    phone.portraitScreenSize = {320, 480};
    setDevice(phone, 1);
    auto w = show(probe("panel", {200, 100}));
    // With the status bar showing, the panel's space starts at 20 and has 480 - 20 = 460 points of
    // height.
    EXPECT_EQ(w->getContainerFrame(), (gfx::Rect{0, 20, 320, 460}));
    // A phone turned to landscape shows no status bar: the panel may use the full height.
    ui::Device::current()->setOrientation(ui::DeviceOrientation::LandscapeLeft);
    frames(1);
    EXPECT_EQ(OVStatusBarManager::instance()->statusBarHeight(), 0);
    EXPECT_EQ(w->getContainerFrame().origin.y, 0);
    EXPECT_EQ(w->getContainerFrame().size.height, ui::Screen::main().bounds().size.height);
    // The observer is removed before the manager is reset, so no later orientation change is
    // passed on to it, and other tests start without this wiring.
    OVRootUIViewController::setInterfaceOrientationObserver({});
    OVStatusBarManager::resetInstanceForTesting();
}
