#pragma once
// The fixture screen tests stand on: a device of a given idiom, window size and scale; the
// project's own stylesheet (Resources/stylesheet.vss of this source tree, read as the program
// reads it, from the bundle); the manual clock, pumped in steps or frames or until a condition
// holds; a key window over the whole screen; pictures of it at the screen's scale, written as
// PNG on request ($OV_KEEP_RENDERS) and read by pixel probes in points.
//
//   class MyScreen : public testing_support::ScreenFixture {
//       bool registerStyleClasses() override { ovRegisterStyleClasses(); return true; }
//   };
//   TEST_F(MyScreen, ...) {
//       useScreen(ScreenSpec::phone());
//       showView(view);              // or showController(...), or attachWindow(...)
//       frames(0.5);
//       EXPECT_TRUE(pixelNear(pixel(10, 10), pixelOf(color)));
//       keep("my-screen-phone.png");
//   }

#include "Platform/Graphics/Geometry.h"
#include "Platform/UI/DeviceProfile.h"
#include "Tests/Support/InputSimulator.h"
#include "Tests/Support/PixelProbe.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace fnd {
class ManualClock;
}
namespace gfx {
class Context;
}
namespace ui {
class View;
class ViewController;
class Window;
}  // namespace ui

namespace testing_support {

// A device as a screen test needs it: the idiom, the window's size in points as the screen is
// turned (wider than high: landscape), and the pixels per point.
struct ScreenSpec {
    std::string name;
    ui::Idiom idiom = ui::Idiom::Tablet;
    gfx::Size size{1024, 768};
    double scale = 1;

    static ScreenSpec tabletLandscape(double scale = 1) { return {"tablet-landscape", ui::Idiom::Tablet, {1024, 768}, scale}; }
    static ScreenSpec tabletPortrait(double scale = 1) { return {"tablet-portrait", ui::Idiom::Tablet, {768, 1024}, scale}; }
    static ScreenSpec phone(double scale = 1) { return {"phone", ui::Idiom::Phone, {320, 568}, scale}; }
    static ScreenSpec phoneLandscape(double scale = 1) { return {"phone-landscape", ui::Idiom::Phone, {568, 320}, scale}; }

    bool isTablet() const { return idiom == ui::Idiom::Tablet; }
    bool isLandscape() const { return size.width > size.height; }
    // The device orientation that turns the screen this way (landscape left, or portrait).
    int orientation() const { return isLandscape() ? 3 : 1; }
    // The profile of such a device: the tablet's or the phone's, resized and rescaled.
    ui::DeviceProfile profile() const;
};
std::ostream& operator<<(std::ostream& os, const ScreenSpec& spec);

class ScreenFixture : public ::testing::Test {
protected:
    // The manual clock, an application, the project stylesheet, and a tablet in landscape.
    void SetUp() override;
    // Takes the window down and puts back what SetUp changed.
    void TearDown() override;
    // Makes the classes the stylesheet names known to the engine before it is read: a suite of
    // the application's screens calls the application's registration here (ovRegisterStyleClasses)
    // and answers true, and the stylesheet must then read without error. Suites of the platform
    // alone (which cannot know the application's classes) keep the default.
    virtual bool registerStyleClasses() { return false; }

    // --- the device -----------------------------------------------------------------------------
    // Makes the device of the spec current (profile, device, main screen) and closes any window:
    // call it before the screen under test is made, which reads the idiom and the screen.
    void useScreen(const ScreenSpec& spec);
    const ScreenSpec& screen() const { return spec_; }

    // --- the window -----------------------------------------------------------------------------
    // A key window over the whole screen with the controller as its root.
    std::shared_ptr<ui::Window> showController(std::shared_ptr<ui::ViewController> controller);
    // A key window over the whole screen with the view in it: stretched over the window, or at
    // its own frame when `fill` is false.
    std::shared_ptr<ui::Window> showView(const std::shared_ptr<ui::View>& view, bool fill = true);
    // A window made elsewhere (the program's own main window): made key, taken down at the end.
    void attachWindow(std::shared_ptr<ui::Window> window);
    // Takes the window's root controller away and lets the window go.
    void closeWindow();
    const std::shared_ptr<ui::Window>& window() const { return window_; }

    // Fingers on the window (touches as the platform delivers them, the manual clock between steps).
    InputSimulator input() const;

    // --- time -------------------------------------------------------------------------------------
    // Advances the manual clock (timers and delayed blocks due meanwhile run in order), then runs
    // what is pending on the main loop.
    void pump(double seconds = 0);
    // Advances in frames of 1/60 s for `seconds`: what an animation sees on screen.
    void frames(double seconds);
    // Frames until the condition holds, at most `limit` seconds of the manual clock; whether it held.
    bool pumpUntil(const std::function<bool()>& condition, double limit = 10);
    fnd::ManualClock& clock() { return *clock_; }

    // --- pictures ---------------------------------------------------------------------------------
    // The window as it is now, at the screen's scale.
    std::unique_ptr<gfx::Context> render() const;
    // A pixel of a fresh picture of the window at (x, y) in points.
    Pixel pixel(double x, double y) const;
    // Writes the picture to $OV_KEEP_RENDERS/<name> when that is set (for looking at); false
    // only when writing was asked for and failed.
    bool keep(const std::string& name) const;
    // A view's frame in window coordinates.
    static gfx::Rect frameInWindow(const ui::View& view);
    // The middle of a view in window coordinates: where a finger taps it.
    static gfx::Point centreInWindow(const ui::View& view);

    // --- styling -----------------------------------------------------------------------------------
    // Styles the view and all its subviews now with the project stylesheet (parents first).
    static void styleTree(ui::View& root);
    // The path of the stylesheet the screens are styled with.
    static std::string projectStyleSheetPath();
    // Styles from here on with a copy of the project stylesheet (in the test's home) in which the
    // text `from`, which must be there, reads `to`: another stylesheet, as a server hands one out.
    // Views take it when they are styled next.
    static ::testing::AssertionResult useProjectStyleSheetReplacing(const std::string& from, const std::string& to);

private:
    fnd::ManualClock* clock_ = nullptr;
    ScreenSpec spec_;
    std::shared_ptr<ui::Window> window_;
    std::optional<std::string> oldBundle_;
};

}  // namespace testing_support
