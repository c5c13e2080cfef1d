// The desktop window on a virtual X display (Xvfb, started here): what the X server shows is
// read back and checked, a change copies only its damage to the window, a click reaches the
// view under it as a tap, and an alert's panel is drawn and answered with the keyboard. Skipped when Xvfb is not installed.
// Without a display: the keys on an alert, and the front action sheet drawn over the window and
// answered with the pointer and Escape.

#include "Platform/UI/DesktopWindow.h"

#include "Platform/Foundation/RunLoop.h"
#include "Platform/Graphics/Context.h"
#include "Platform/UI/ActionSheet.h"
#include "Platform/UI/Alert.h"
#include "Platform/UI/Application.h"
#include "Platform/UI/PresentationRegistry.h"
#include "Platform/UI/Window.h"
#include "Tests/Support/ScreenFixture.h"
#include "Tests/Support/Xvfb.h"

#include <cairo.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <vector>
#include <string>

#ifdef OV_HAVE_X11
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#endif

namespace {

// Escape and Return act on the front alert's panel by the buttons' roles; no display is needed to
// press them.
TEST(DesktopWindowKeys, EscapeAndReturnFollowTheButtonRoles)
{
    struct Case {
        const char* name;
        std::optional<std::string> cancel;
        std::vector<std::string> others;
        int64_t cancelRole;
        ui::DesktopWindow::Key key;
        int64_t expected;  // -2: the panel stays
    };
    using Key = ui::DesktopWindow::Key;
    const Case cases[] = {
        {"escape on a cancel button", "Cancel", {"OK"}, -1, Key::Escape, 0},
        {"return on a cancel button and one other", "Cancel", {"OK"}, -1, Key::Return, 1},
        {"escape on the refusing button among the others", std::nullopt, {"Connect Anyway", "Cancel"}, 1, Key::Escape, 1},
        {"escape where no button refuses", std::nullopt, {"A", "B"}, -1, Key::Escape, -2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ui::AlertPresenter::shared().reset();
        auto alert = std::make_shared<ui::Alert>(std::string("T"), "M", c.cancel, c.others);
        if (c.cancelRole >= 0) alert->setCancelRoleButtonIndex(c.cancelRole);
        int64_t clicked = -2;
        alert->setDismissHandler([&](ui::Alert&, int64_t i) { clicked = i; });
        alert->show();
        ui::DesktopWindow::keyPressed(c.key);
        EXPECT_EQ(clicked, c.expected);
        EXPECT_EQ(alert->isVisible(), c.expected == -2);
    }
    ui::AlertPresenter::shared().reset();
}

class DesktopSheet : public testing_support::ScreenFixture {
protected:
    void TearDown() override
    {
        ui::PresentationRegistry::shared().reset();
        ScreenFixture::TearDown();
    }
};

TEST_F(DesktopSheet, TheFrontSheetIsDrawnOverTheBottomAndAnsweredByPointerOrEscape)
{
    using ui::DesktopWindow;
    auto content = std::make_shared<ui::View>(gfx::Rect{});
    content->setBackgroundColor(gfx::Color::whiteColor());
    showView(content);  // 1024 x 768
    // No title: Delete and Keep in one group of 50-point rows 320 wide, centred, Cancel apart
    // 8 points below, 10 points above the bottom edge: Delete y 600-650, Keep 650-700, Cancel 708-758.
    const gfx::Point keep{512, 675}, cancel{512, 733}, beside{100, 100}, inGroupEdge{380, 690};
    struct Case {
        const char* name;
        bool withCancel;
        std::vector<gfx::Point> press;  // down at the first point, up at the last; empty: Escape
        int64_t clicked;                // -9: the sheet stays up
    } cases[] = {
        {"a tap on Keep", true, {keep}, 1},
        {"a tap on Cancel", true, {cancel}, 2},
        {"a tap beside the sheet", true, {beside}, 2},
        {"pressed on Keep, let go beside it", true, {keep, beside}, -9},
        {"pressed beside, let go on Keep", true, {beside, keep}, -9},
        {"Escape", true, {}, 2},
        {"a tap beside a sheet without cancel", false, {beside}, -9},
        {"Escape on a sheet without cancel", false, {}, -9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int64_t clicked = -9;
        auto sheet = std::make_shared<ui::ActionSheet>(std::nullopt, c.withCancel ? std::optional<std::string>("Cancel") : std::nullopt,
                                                       std::string("Delete"), std::vector<std::string>{"Keep"});
        sheet->setClickHandler([&](ui::ActionSheet&, int64_t i) { clicked = i; });
        sheet->showInView(content);
        auto frame = DesktopWindow::composeFrame(1);  // the screen as drawn: where its buttons are
        // The window darkened around the sheet; the sheet's light face.
        EXPECT_TRUE(testing_support::pixelNear(testing_support::pixelAt(*frame, 20, 20), {153, 153, 153, 255}, 2));
        EXPECT_TRUE(testing_support::pixelNear(testing_support::pixelAt(*frame, inGroupEdge.x, inGroupEdge.y),
                                               testing_support::pixelOf(gfx::Color(0.97, 0.97, 0.97, 1)), 2));
        if (c.withCancel && c.press.size() == 1 && c.clicked == 1) {
            if (const char* dir = std::getenv("OV_KEEP_RENDERS")) frame->writePng(std::string(dir) + "/desktop-sheet.png");
        }
        if (c.press.empty()) {
            DesktopWindow::keyPressed(DesktopWindow::Key::Escape);
        } else {
            DesktopWindow::pointerDown(DesktopWindow::Button::Left, c.press.front());
            DesktopWindow::pointerUp(DesktopWindow::Button::Left, c.press.back());
        }
        EXPECT_EQ(clicked, c.clicked);
        EXPECT_EQ(sheet->isVisible(), c.clicked == -9);
        sheet->dismissWithClickedButtonIndex(-1, false);
        // Once it has gone the window shows alone again.
        EXPECT_TRUE(testing_support::pixelNear(testing_support::pixelAt(*DesktopWindow::composeFrame(1), 20, 20),
                                               {255, 255, 255, 255}, 0));
    }
}

#ifdef OV_HAVE_X11

bool haveXvfb()
{
    for (const char* dir : {"/usr/bin/Xvfb", "/usr/local/bin/Xvfb"})
        if (::access(dir, X_OK) == 0) return true;
    return false;
}

// 0xRRGGBB of a pixel of the window (window points are pixels here).
unsigned long screenPixel(Display* d, int x, int y)
{
    gfx::Point at = ui::DesktopWindow::screenPosition();
    x += int(at.x);
    y += int(at.y);
    XImage* image = XGetImage(d, DefaultRootWindow(d), x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image) return 0xFFFFFFFF;
    unsigned long p = XGetPixel(image, 0, 0) & 0xFFFFFF;
    XDestroyImage(image);
    return p;
}

class TapCounter : public ui::View {
public:
    using View::View;
    void touchesEnded(const ui::TouchSet&, const ui::Event&) override { ++taps; }
    int taps = 0;
};

TEST(DesktopWindowTests, ShowsTheWindowTakesClicksAndAnswersAlerts)
{
    if (!haveXvfb()) GTEST_SKIP() << "Xvfb is not installed";
    testing_support::XvfbDisplay xvfb;
    ASSERT_TRUE(xvfb.started());

    auto window = std::make_shared<ui::Window>(gfx::Rect(0, 0, 320, 240));
    window->setBackgroundColor(gfx::Color::whiteColor());
    auto target = std::make_shared<TapCounter>(gfx::Rect(20, 30, 100, 60));
    target->setBackgroundColor(gfx::Color(1, 0, 0));
    window->addSubview(target);
    window->makeKeyAndVisible();

    ASSERT_TRUE(ui::DesktopWindow::open("test window"));
    auto& loop = fnd::RunLoop::main();
    ASSERT_TRUE(loop.runUntil([] { return ui::DesktopWindow::framesShown() >= 1; }, 20));
    Display* x = XOpenDisplay(xvfb.name().c_str());
    ASSERT_NE(x, nullptr);
    ASSERT_TRUE(loop.runUntil([&] { return screenPixel(x, 70, 60) == 0xFF0000; }, 20)) << std::hex << screenPixel(x, 70, 60);
    EXPECT_EQ(screenPixel(x, 200, 200), 0xFFFFFFu);

    // A change of one view copies only that view's pixels to the window (once the window's
    // first exposure has been painted).
    loop.runUntil([] { return false; }, 0.5);
    target->setBackgroundColor(gfx::Color(0, 1, 0));
    ASSERT_TRUE(loop.runUntil([&] { return screenPixel(x, 70, 60) == 0x00FF00; }, 20)) << std::hex << screenPixel(x, 70, 60);
    EXPECT_EQ(ui::DesktopWindow::lastUploadedPixels(), 100 * 60);
    EXPECT_EQ(screenPixel(x, 200, 200), 0xFFFFFFu);

    // A click on the green view is a tap there.
    ui::DesktopWindow::pointerDown(ui::DesktopWindow::Button::Left, {70, 60});
    ui::DesktopWindow::pointerUp(ui::DesktopWindow::Button::Left, {70, 60});
    EXPECT_EQ(target->taps, 1);

    // An alert darkens the window under its panel; Return answers its last button with the
    // typed field text.
    auto alert = std::make_shared<ui::Alert>(std::string("Password"), "Enter it", std::string("Cancel"),
                                             std::vector<std::string>{"OK"});
    alert->setStyle(ui::Alert::Style::SecureTextInput);
    int64_t clicked = -2;
    std::string typed;
    alert->setDismissHandler([&](ui::Alert& a, int64_t i) {
        clicked = i;
        typed = a.textFieldAtIndex(0)->text;
    });
    alert->show();
    ASSERT_TRUE(loop.runUntil([&] { return screenPixel(x, 200, 230) != 0xFFFFFF; }, 20));
    unsigned long veiled = screenPixel(x, 200, 230);
    EXPECT_LT(veiled & 0xFF, 0xC0u);  // the white background under the veil is grey now
    ui::DesktopWindow::textTyped("pw");
    ui::DesktopWindow::keyPressed(ui::DesktopWindow::Key::Return);
    EXPECT_EQ(clicked, 1);
    EXPECT_EQ(typed, "pw");
    ASSERT_TRUE(loop.runUntil([&] { return screenPixel(x, 200, 230) == 0xFFFFFF; }, 20));

    // An action sheet darkens the window too, and a click on its cancel button (the bottom row,
    // 10 points above the window's edge) takes it away.
    auto sheet = std::make_shared<ui::ActionSheet>(std::nullopt, std::string("Cancel"), std::nullopt,
                                                   std::vector<std::string>{"Keep"});
    int64_t sheetClicked = -2;
    sheet->setClickHandler([&](ui::ActionSheet&, int64_t i) { sheetClicked = i; });
    sheet->showInView(window);
    ASSERT_TRUE(loop.runUntil([&] { return screenPixel(x, 5, 5) != 0xFFFFFF; }, 20));
    EXPECT_LT(screenPixel(x, 5, 5) & 0xFF, 0xC0u);
    ui::DesktopWindow::pointerDown(ui::DesktopWindow::Button::Left, {160, 240 - 10 - 25});
    ui::DesktopWindow::pointerUp(ui::DesktopWindow::Button::Left, {160, 240 - 10 - 25});
    EXPECT_EQ(sheetClicked, 1);
    ASSERT_TRUE(loop.runUntil([&] { return screenPixel(x, 5, 5) == 0xFFFFFF; }, 20));

    XCloseDisplay(x);
    ui::DesktopWindow::close();
    ui::AlertPresenter::shared().reset();
    ui::PresentationRegistry::shared().reset();
}

// A kept picture cairo no longer draws on (its context or its surface in error) is not reused:
// the next frame is painted whole on a fresh one, so the window keeps showing what changes.
TEST(DesktopWindowTests, AKeptPictureInErrorIsReplacedAndTheWindowKeepsRedrawing)
{
    if (!haveXvfb()) GTEST_SKIP() << "Xvfb is not installed";
    testing_support::XvfbDisplay xvfb;
    ASSERT_TRUE(xvfb.started());

    auto window = std::make_shared<ui::Window>(gfx::Rect(0, 0, 320, 240));
    window->setBackgroundColor(gfx::Color::whiteColor());
    auto target = std::make_shared<ui::View>(gfx::Rect(20, 30, 100, 60));
    target->setBackgroundColor(gfx::Color(1, 0, 0));
    window->addSubview(target);
    window->makeKeyAndVisible();

    ASSERT_TRUE(ui::DesktopWindow::open("test window"));
    auto& loop = fnd::RunLoop::main();
    Display* x = XOpenDisplay(xvfb.name().c_str());
    ASSERT_NE(x, nullptr);
    ASSERT_TRUE(loop.runUntil([&] { return screenPixel(x, 70, 60) == 0xFF0000; }, 20)) << std::hex << screenPixel(x, 70, 60);

    struct Case {
        const char* name;
        void (*spoil)(gfx::Context&);
        gfx::Color next;
        unsigned long shown;
    } cases[] = {
        // An unbalanced restore puts the context in error.
        {"context", [](gfx::Context& c) { cairo_restore(c.cairo()); }, gfx::Color(0, 1, 0), 0x00FF00},
        // Marking a finished surface dirty puts the surface itself in error.
        {"surface",
         [](gfx::Context& c) {
             cairo_surface_finish(c.surface());
             cairo_surface_mark_dirty(c.surface());
         },
         gfx::Color(0, 0, 1), 0x0000FF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        gfx::Context* kept = ui::DesktopWindow::keptCanvasForTesting();
        ASSERT_NE(kept, nullptr);
        c.spoil(*kept);
        ASSERT_TRUE(cairo_status(kept->cairo()) != CAIRO_STATUS_SUCCESS ||
                    cairo_surface_status(kept->surface()) != CAIRO_STATUS_SUCCESS);
        target->setBackgroundColor(c.next);
        ASSERT_TRUE(loop.runUntil([&] { return screenPixel(x, 70, 60) == c.shown; }, 20))
            << std::hex << screenPixel(x, 70, 60);
        EXPECT_EQ(screenPixel(x, 200, 200), 0xFFFFFFu);
        gfx::Context* fresh = ui::DesktopWindow::keptCanvasForTesting();
        ASSERT_NE(fresh, nullptr);
        EXPECT_EQ(cairo_status(fresh->cairo()), CAIRO_STATUS_SUCCESS);
        EXPECT_EQ(cairo_surface_status(fresh->surface()), CAIRO_STATUS_SUCCESS);
    }

    XCloseDisplay(x);
    ui::DesktopWindow::close();
}

#endif

}  // namespace
