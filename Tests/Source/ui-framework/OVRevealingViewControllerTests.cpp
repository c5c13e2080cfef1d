// The revealing container: widths, the fold geometry, programmatic opening and closing with the
// back controller's callbacks, the release decisions of a drag, the set-up errors, and one
// rendered frame of a half-open container against a reference the test draws itself.
#include "Source/ui-framework/OVRevealingViewController.h"

#include "Platform/Graphics/Context.h"
#include "Platform/UI/Application.h"
#include "Platform/UI/Renderer.h"
#include "Source/ui-framework/OVInteractiveAnimation.h"
#include "Source/ui-framework/OVLayoutGuide.h"
#include "Source/ui-framework/OVStatusBarManager.h"
#include "Source/ui-framework/OVSimpleViewControllerTransition.h"
#include "Tests/Source/ui-framework/FrameworkTest.h"
#include "Tests/Support/TestHelpers.h"
#include "Tests/Support/TestHome.h"
#include "Tests/Support/InputSimulator.h"
#include "Tests/Support/Appearance.h"

#include <gtest/gtest.h>

#include <cairo.h>

namespace {

using framework_test::Probe;

// Each test gets a container with two probes, already laid out at 320 x 480 in a root view but not
// yet told that it has appeared. Both probes write to one log, so the order of callbacks can be
// compared as a single list. Tests that need appearance callbacks call show() first.
class RevealingTest : public framework_test::FrameworkTest {
protected:
    void SetUp() override
    {
        FrameworkTest::SetUp();
        front = std::make_shared<Probe>("front", &log);
        back = std::make_shared<Probe>("back", &log);
        front->viewFrame = {0, 0, 320, 480};
        back->viewFrame = {0, 0, 300, 480};
        rc = std::make_shared<OVRevealingViewController>();
        rc->setFrontController(front);
        rc->setBackController(back);
        root = std::make_shared<ui::View>(gfx::Rect{0, 0, 320, 480});
        // Both controllers must be set before the view is first asked for: view() throws when
        // either has no view to give.
        auto v = rc->view();
        v->setFrame(root->bounds());
        root->addSubview(v);
        pump(0);
    }
    void TearDown() override
    {
        // Controllers kept alive by unfinished animations must not write into this fixture.
        front->stopLogging();
        back->stopLogging();
        // The application object is shared between tests, so touches left ignored by a
        // half-finished animation would carry over into the next one.
        ui::Application::shared()->endIgnoringInteractionEvents();
    }
    // Makes the container count as shown, then drops the entries this caused, so that a test's log
    // holds only what its own calls bring about.
    void show()
    {
        testing_support::appear(*rc);
        log.clear();
    }
    void frames(double seconds)
    {
        // The small tolerance keeps rounding from adding a frame: 0.4 s is 24 steps of 1/60, and a
        // sum a hair under 0.4 would otherwise start a 25th.
        for (double t = 0; t < seconds - 1e-9; t += 1.0 / 60) pump(1.0 / 60);
    }

    // Declared before the probes, which hold its address, so that it is destroyed after them.
    std::vector<std::string> log;
    std::shared_ptr<Probe> front, back;
    std::shared_ptr<OVRevealingViewController> rc;
    std::shared_ptr<ui::View> root;
};

TEST_F(RevealingTest, BackWidthKeepsThirtyPointsOfTheFront)
{
    // 320 - 30 = 290. At 1024 wide the same sum would give 994, but the pane stays at 300.
    EXPECT_EQ(rc->backContainerWidth(), 290);
    rc->view()->setFrame({0, 0, 1024, 768});
    pump(0);
    EXPECT_EQ(rc->backContainerWidth(), 300);
    EXPECT_EQ(front->view()->frame(), (gfx::Rect{0, 0, 1024, 768}));
    // The pane's container reaches 100 pt beyond the view at both top and bottom: 768 + 2 x 100 =
    // 968.
    EXPECT_EQ(rc->backViewContainer()->frame(), (gfx::Rect{0, -100, 300, 968}));
}

// The container fills the view; the top guide reaches topSpace above it down to the status bar's
// bottom, the bottom guide lies bottomSpace high just below it, at every size.
TEST_F(RevealingTest, TheContainerFillsTheViewAndItsGuidesReachAboveAndBelowIt)
{
    // Read from the manager, so the expected guide follows whatever height the status bar has
    // here.
    const double statusBar = OVStatusBarManager::instance()->statusBarHeight();
    for (const gfx::Size size : {gfx::Size{320, 480}, gfx::Size{1024, 768}}) {
        SCOPED_TRACE(size.width);
        rc->view()->setFrame({0, 0, size.width, size.height});
        pump(0);
        EXPECT_EQ(rc->containerView()->frame(), (gfx::Rect{0, 0, size.width, size.height}));
        EXPECT_EQ(rc->topLayoutGuide()->frame(), (gfx::Rect{0, -100, 0, statusBar + 100}));
        EXPECT_EQ(rc->bottomLayoutGuide()->frame(), (gfx::Rect{0, size.height, 0, 100}));
    }
}

TEST_F(RevealingTest, FoldGeometryCoversExactlyTheOpenPart)
{
    rc->applyFold(0.5, true, false);
    // Values from Python: b = 290, angle -pi/4, projected width 158.6 at eye distance 700.
    auto t3 = rc->backViewContainer3()->layer()->transform();
    // The 45 degree turn gives cos = 0.707107, and it also multiplies the perspective term -1/700.
    EXPECT_NEAR(t3.m11, 0.707107, 1e-6);
    EXPECT_NEAR(t3.m34, -1.0 / 700 * 0.707107, 1e-6);
    // The scale that makes the folded pane fill the gap exactly. Turned by 45 degrees, 290 pt
    // become 205.06 wide and 205.06 deep; seen from 700 that is 205.06 x 700 / 905.06 = 158.6. The
    // open part is 145, and 145 / 158.6 = 0.91425.
    EXPECT_NEAR(rc->backViewContainer2()->layer()->transform().m11, 0.914250, 1e-6);
    EXPECT_NEAR(rc->backViewContainer()->layer()->transform().m41, -145, 1e-9);
    EXPECT_NEAR(front->view()->layer()->transform().m41, 145, 1e-9);
    EXPECT_NEAR(rc->shadowView()->alpha(), 0.45, 1e-9);
    rc->applyFold(0.25, false, false);
    // When hiding, the fraction counts how far the pane has closed. At 0.25 the turn is 22.5
    // degrees, 267.93 wide and 110.98 deep, which projects to 231.26; the open part is 290 x 0.75
    // = 217.5, and 217.5 / 231.26 = 0.940496.
    EXPECT_NEAR(rc->backViewContainer2()->layer()->transform().m11, 0.940496, 1e-6);
    EXPECT_NEAR(front->view()->layer()->transform().m41, -72.5, 1e-9) << "hiding slides by -f x b";
}

// setBackControllerVisible returns whether the change was accepted: false means that the pane is
// already in that state or that an animation is still running.
TEST_F(RevealingTest, ProgrammaticChangesTellTheBackControllerOnlyWhileShown)
{
    // Hidden container: no callbacks, at once.
    EXPECT_TRUE(rc->setBackControllerVisible(true, false));
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(rc->backControllerVisible());
    EXPECT_EQ(front->view()->frame(), (gfx::Rect{290, 0, 320, 480}));
    EXPECT_FALSE(front->view()->isUserInteractionEnabled());
    EXPECT_EQ(back->view()->superview(), rc->backViewContainer3());
    EXPECT_FALSE(rc->setBackControllerVisible(true, true)) << "already shown";
    EXPECT_TRUE(rc->setBackControllerVisible(false, false));
    // The back view is in the tree only while the pane is shown or moving.
    EXPECT_EQ(back->view()->superview(), nullptr);

    show();
    EXPECT_TRUE(rc->setBackControllerVisible(true, true));
    EXPECT_TRUE(rc->animationInProgress());
    testing_support::ConsoleCapture console;
    EXPECT_FALSE(rc->setBackControllerVisible(false, true));
    EXPECT_TRUE(console.contains("setBackControllerVisible: Animation already in progress!"));
    frames(0.4);
    EXPECT_FALSE(rc->animationInProgress());
    // The exact list also proves that the refused call above sent no willDisappear.
    EXPECT_EQ(log, (std::vector<std::string>{"back willAppear (parent 2)", "back didAppear (parent 2)"}));
    EXPECT_TRUE(rc->backControllerVisible());
    // The fold is undone at the end, so the open pane rests without a transform or a shadow.
    EXPECT_TRUE(rc->backViewContainer3()->layer()->transform().isIdentity());
    EXPECT_EQ(rc->shadowView()->alpha(), 0);

    log.clear();
    EXPECT_TRUE(rc->setBackControllerVisible(false, true));
    frames(0.4);
    EXPECT_EQ(log, (std::vector<std::string>{"back willDisappear (parent 2)", "back didDisappear (parent 2)"}));
    EXPECT_EQ(back->view()->superview(), nullptr);
    EXPECT_EQ(front->view()->frame(), (gfx::Rect{0, 0, 320, 480}));
    EXPECT_TRUE(front->view()->isUserInteractionEnabled());
}

class Draggable : public OVRevealingViewController {
public:
    bool allowDragGestureRecognizer() const override { return true; }
};

TEST_F(RevealingTest, DragsOpenFromTheEdgeAndCloseFromTheFrontStrip)
{
    auto drag = std::make_shared<Draggable>();
    auto f2 = std::make_shared<Probe>("front", &log), b2 = std::make_shared<Probe>("back", &log);
    drag->setFrontController(f2);
    drag->setBackController(b2);
    // Takes the fixture's own container out of the root, so that touches reach only the draggable
    // one.
    rc->view()->removeFromSuperview();
    drag->view()->setFrame(root->bounds());
    root->addSubview(drag->view());
    pump(0);
    testing_support::appear(*drag);
    log.clear();
    testing_support::InputSimulator sim(root);

    // Below the bars a one-finger pan does not begin; the edge pan does.
    sim.drag({{5, 300}, {200, 300}}, 0.3);
    frames(2);
    EXPECT_TRUE(drag->backControllerVisible());
    EXPECT_EQ(b2->view()->superview(), drag->backViewContainer3());
    EXPECT_EQ(f2->view()->frame().origin.x, 290);
    EXPECT_EQ(drag->interactiveAnimation(), nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"back willAppear (parent 2)", "back didAppear (parent 2)"}));

    // A pan over the shown pane does not begin; from the front strip a closing drag does.
    log.clear();
    sim.drag({{200, 300}, {20, 300}}, 0.3);
    frames(2);
    EXPECT_TRUE(drag->backControllerVisible());
    EXPECT_TRUE(log.empty());
    // x = 300 lies in the strip from 290 to 320 that the front still shows; the drag before it
    // started at 200, over the back pane.
    sim.drag({{300, 300}, {100, 300}}, 0.3);
    frames(2);
    EXPECT_FALSE(drag->backControllerVisible());
    EXPECT_EQ(b2->view()->superview(), nullptr);
    EXPECT_EQ(f2->view()->frame().origin.x, 0);
    EXPECT_EQ(log, (std::vector<std::string>{"back willDisappear (parent 2)", "back didDisappear (parent 2)"}));
    // A drag that starts on the mini player's views never moves the panes.
    struct MiniPlayer : Probe {
        // Apart from this name the class is a plain Probe, so the string is what sets it apart and
        // must keep its spelling.
        const char* className() const override { return "OVFooterPlayerContoller"; }
    };
    auto mini = std::make_shared<MiniPlayer>();
    mini->viewFrame = {0, 380, 320, 100};
    // The drag at (5, 430) lands on this subview, not on the player's view itself, so the check
    // covers nested views too. The same sideways movement at y = 300 opened the pane earlier.
    auto button = std::make_shared<ui::View>(gfx::Rect{0, 0, 60, 100});
    mini->view()->addSubview(button);
    f2->view()->addSubview(mini->view());
    sim.drag({{5, 430}, {200, 430}}, 0.3);
    frames(2);
    EXPECT_FALSE(drag->backControllerVisible());
    EXPECT_EQ(drag->interactiveAnimation(), nullptr);
    // TearDown silences only the fixture's own probes, so these two are stopped here.
    f2->stopLogging();
    b2->stopLogging();
}

TEST(OVRevealingViewController, DragReleaseDecisions)
{
    // The speed falls from 3 to 1 with the distance covered: 3 - 2 x 150 / 290 = 1.965517, and 3 -
    // 2 x 80 / 290 = 2.448276. A pull of 400 is beyond the width and stays at 1. The two rows at
    // 80 pt differ only in velocity, which decides there between cancelling and completing.
    const struct {
        double tx, vx;
        bool cancel;
        float speed;
    } rows[] = {
        {150, 100, false, 1.965517f},  // a closing drag of -150 at -100 pt/s, turned round
        {80, 200, true, 2.448276f},
        {80, 450, false, 2.448276f},
        {400, 0, false, 1.0f},
        {0, 0, true, 3.0f},
    };
    for (auto& r : rows) {
        auto d = OVRevealingViewController::releaseDecision(r.tx, r.vx, 290);
        EXPECT_EQ(d.cancel, r.cancel) << r.tx << " " << r.vx;
        EXPECT_NEAR(d.speed, r.speed, 1e-5) << r.tx << " " << r.vx;
    }
}

TEST(OVRevealingViewController, SetUpErrorsNameTheMissingOrRepeatedController)
{
    auto rc = std::make_shared<OVRevealingViewController>();
    auto noView = std::make_shared<Probe>();
    noView->buildsView = false;
    rc->setFrontController(std::make_shared<Probe>());
    rc->setBackController(noView);
    // Returns a marker text when nothing is thrown, so a missing exception fails the comparison
    // instead of slipping through.
    auto reason = [](const std::function<void()>& f) {
        try {
            f();
        } catch (const OVIllegalStateException& e) {
            return e.reason();
        }
        return std::string("no exception");
    };
    EXPECT_EQ(reason([&] { rc->setFrontController(std::make_shared<Probe>()); }), "Front controller can not be changed");
    EXPECT_EQ(reason([&] { rc->setBackController(std::make_shared<Probe>()); }), "Back controller can not be changed");
    // This also shows that the refused replacement changed nothing: had the new back probe been
    // taken, it would have supplied a view.
    EXPECT_EQ(reason([&] { rc->view(); }), "Back controller or back controller view missing");
    // A second container is needed because each controller can be set only once.
    auto other = std::make_shared<OVRevealingViewController>();
    auto frontless = std::make_shared<Probe>();
    frontless->buildsView = false;
    other->setFrontController(frontless);
    other->setBackController(std::make_shared<Probe>());
    EXPECT_EQ(reason([&] { other->view(); }), "Front controller or back controller view missing");
}

TEST_F(RevealingTest, HalfOpenFrameMatchesItsReference)
{
    const gfx::Color backColor(0.2, 0.6, 0.2, 1), frontColor(0.2, 0.3, 0.9, 1);
    back->view()->setBackgroundColor(backColor);
    front->view()->setBackgroundColor(frontColor);
    root->setBackgroundColor(gfx::Color(1, 1, 1, 1));
    show();
    // A drag halfway: the fold scrubbed to the middle of its key frames.
    auto ia = OVInteractiveAnimation::create();
    // The change is made inside the block, so its animation is driven by the percentage set next
    // and not by the clock.
    ia->addAnimationBlock([&] { rc->setBackControllerVisible(true, true); });
    ia->setPercentComplete(0.5f);

    // At scale 1 a point is a pixel, so the column numbers below can be read as points.
    auto picture = ui::Renderer::render(*root, 1);
    // The reference: the folded pane, flattened, spans up to b x (1 - f) = 145 pt under a
    // shadow of 0.45 black; the front slid by the same 145 pt.
    auto reference = gfx::Context::makeImage({320, 480}, 1);
    cairo_t* cr = cairo_create(reference->surface());
    // Black at 0.45 leaves 0.55 of the pane's colour; green, for example, becomes 0.6 x 0.55 =
    // 0.33.
    cairo_set_source_rgb(cr, 0.2 * 0.55, 0.6 * 0.55, 0.2 * 0.55);
    cairo_rectangle(cr, 0, 0, 145, 480);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 0.2, 0.3, 0.9);
    // Only 175 pt of the front remain in the picture, since 145 + 175 = 320; the rest lies past
    // the right edge.
    cairo_rectangle(cr, 145, 0, 175, 480);
    cairo_fill(cr);
    cairo_destroy(cr);
    // Cairo needs a flush before the pixels are read directly.
    cairo_surface_flush(reference->surface());
    // Both pictures stay in the test's home for a look.
    const std::string home = testing_support::testHome();
    cairo_surface_write_to_png(picture->surface(), (home + "/revealing-half-open.png").c_str());
    cairo_surface_write_to_png(reference->surface(), (home + "/revealing-half-open-reference.png").c_str());

    cairo_surface_t* a = picture->surface();
    cairo_surface_t* b = reference->surface();
    cairo_surface_flush(a);
    // Has to stop the test on failure, since the loop indexes both buffers by this width and one
    // common stride.
    ASSERT_EQ(cairo_image_surface_get_width(a), 320);
    const int stride = cairo_image_surface_get_stride(a);
    const unsigned char* pa = cairo_image_surface_get_data(a);
    const unsigned char* pb = cairo_image_surface_get_data(b);
    int differing = 0;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 320; ++x) {
            if (x >= 143 && x <= 147) continue;  // the edge, anti-aliased
            // A pixel counts once, however many of its four channels are off; a difference of up
            // to 3 is accepted as rounding.
            for (int ch = 0; ch < 4; ++ch)
                if (std::abs(int(pa[y * stride + x * 4 + ch]) - int(pb[y * stride + x * 4 + ch])) > 3) {
                    ++differing;
                    break;
                }
        }
    EXPECT_EQ(differing, 0);

    // Runs the scrubbed animation to its end, since a container left halfway would still report an
    // animation in progress.
    ia->finishWithSpeed(1000, true);
    frames(0.6);
    EXPECT_FALSE(rc->animationInProgress());
}

}  // namespace
