/*
 * Sets up a device, the project stylesheet, a manual clock and a key window for screen tests, and
 * undoes them afterwards. SetUp redirects the bundle to the source tree before the stylesheet is
 * read, then selects a tablet; useScreen changes the device and drops the window built for the old
 * one. showController and showView both end in attachWindow, which keeps the window in window_ and
 * runs a loop turn. frames and pumpUntil move time by calling pump in steps of 1/60 s.
 */
#include "Tests/Support/ScreenFixture.h"

#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Graphics/Context.h"
#include "Platform/UI/Application.h"
#include "Platform/UI/Device.h"
#include "Platform/UI/Renderer.h"
#include "Platform/UI/Screen.h"
#include "Platform/UI/Styler.h"
#include "Platform/UI/View.h"
#include "Platform/UI/ViewController.h"
#include "Platform/UI/Window.h"
#include "Tests/Support/TestHome.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <ostream>

#ifndef OV_SOURCE_DIR
#error "OV_SOURCE_DIR names the source tree whose Resources/ the screens are styled from"
#endif

namespace testing_support {

namespace {
constexpr double kFrame = 1.0 / 60;
const char* const kBundleVariable = "VESPARO_BUNDLE";
}  // namespace

ui::DeviceProfile ScreenSpec::profile() const
{
    ui::DeviceProfile p = isTablet() ? ui::DeviceProfile::tablet() : ui::DeviceProfile::phone();
    // The profile wants the upright size, so a 1024x768 landscape spec is stored as 768x1024 and
    // the start orientation turns it back.
    p.portraitScreenSize = isLandscape() ? gfx::Size{size.height, size.width} : size;
    p.screenScale = scale;
    p.startOrientation = orientation();
    return p;
}

std::ostream& operator<<(std::ostream& os, const ScreenSpec& spec)
{
    return os << (spec.name.empty() ? std::string("screen") : spec.name) << " " << spec.size.width << "x"
              << spec.size.height << "@" << spec.scale;
}

std::string ScreenFixture::projectStyleSheetPath() { return std::string(OV_SOURCE_DIR) + "/Resources/stylesheet.vss"; }

::testing::AssertionResult ScreenFixture::useProjectStyleSheetReplacing(const std::string& from, const std::string& to)
{
    std::ifstream in(projectStyleSheetPath());
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Only the first occurrence is replaced. A stylesheet that could not be opened reads as empty
    // text, so the search fails for it too.
    const size_t at = text.find(from);
    if (at == std::string::npos) return ::testing::AssertionFailure() << "the project stylesheet has no \"" << from << "\"";
    text.replace(at, from.size(), to);
    const std::string path = testHome() + "/restyled.vss";
    // The unnamed stream closes at the end of this statement, so the file is complete before the
    // styler reads it.
    std::ofstream(path) << text;
    fnd::ErrorPtr error;
    if (!ui::style::Styler::defaultStyler().setFilePath(path, &error))
        return ::testing::AssertionFailure() << "the changed stylesheet does not read";
    return ::testing::AssertionSuccess();
}

void ScreenFixture::SetUp()
{
    clock_ = &fnd::Clock::installManual();
    // The application is made once and shared by later tests; TearDown leaves it in place.
    if (!ui::Application::shared()) ui::Application::setShared(std::make_shared<ui::Application>());
    // The screens read the project's stylesheet the way the program does: the bundle's built-in
    // one, read the first time something is styled.
    if (const char* old = std::getenv(kBundleVariable)) oldBundle_ = old;
    // The old value has been copied into a string by now, since setenv may invalidate the pointer
    // getenv gave.
    setenv(kBundleVariable, (std::string(OV_SOURCE_DIR) + "/Resources").c_str(), 1);
    fnd::Bundle::resetForTesting();
    ui::style::Styler::resetForTesting();
    // Registration has to come before styleSheet(), which makes the styler read the file. A failed
    // assertion leaves SetUp at once, with no screen selected.
    if (registerStyleClasses()) {
        ASSERT_TRUE(ui::style::Styler::defaultStyler().styleSheet()) << "the project stylesheet could not be read";
    }
    useScreen(ScreenSpec::tabletLandscape());
}

void ScreenFixture::TearDown()
{
    // The window goes first, while the device and styles it was built with are still in place.
    closeWindow();
    ui::style::Styler::resetForTesting();
    // An empty oldBundle_ means the variable was not set before, so it is removed rather than set
    // to an empty text.
    if (oldBundle_) setenv(kBundleVariable, oldBundle_->c_str(), 1);
    else unsetenv(kBundleVariable);
    fnd::Bundle::resetForTesting();
    ui::DeviceProfile::resetForTesting();
    ui::Device::resetForTesting();
    ui::Screen::resetForTesting();
}

void ScreenFixture::useScreen(const ScreenSpec& spec)
{
    closeWindow();
    spec_ = spec;
    ui::DeviceProfile::setCurrent(spec.profile());
    ui::Device::resetForTesting();
    ui::Screen::resetForTesting();
}

std::shared_ptr<ui::Window> ScreenFixture::showController(std::shared_ptr<ui::ViewController> controller)
{
    auto window = std::make_shared<ui::Window>(ui::Screen::main().bounds());
    window->setRootViewController(std::move(controller));
    attachWindow(window);
    return window;
}

std::shared_ptr<ui::Window> ScreenFixture::showView(const std::shared_ptr<ui::View>& view, bool fill)
{
    auto window = std::make_shared<ui::Window>(ui::Screen::main().bounds());
    if (fill) {
        view->setFrame(window->bounds());
        view->setAutoresizingMask(ui::View::FlexibleWidth | ui::View::FlexibleHeight);
    }
    window->addSubview(view);
    attachWindow(window);
    return window;
}

void ScreenFixture::attachWindow(std::shared_ptr<ui::Window> window)
{
    // Attaching the current window again must not close it, which would take away its root
    // controller.
    if (window_ != window) closeWindow();
    window_ = std::move(window);
    window_->makeKeyAndVisible();
    // Runs the pending turn without moving time.
    pump(0);
}

void ScreenFixture::closeWindow()
{
    if (!window_) return;
    // Callers of the show methods may still hold the window, so releasing our pointer alone might
    // not let the controller go.
    window_->setRootViewController(nullptr);
    window_.reset();
    if (clock_) pump(0);
}

InputSimulator ScreenFixture::input() const { return InputSimulator(std::static_pointer_cast<ui::View>(window_)); }

void ScreenFixture::pump(double seconds)
{
    clock_->advance(seconds);
    fnd::RunLoop::main().runPending();
}

void ScreenFixture::frames(double seconds)
{
    // Whole frames: a tenth of a frame of rounding never adds one.
    const int count = int(seconds / kFrame + 0.1);
    // 0.5 s gives 30 frames; 0.04 s is 2.4 frames and gives 2, the rest being dropped.
    for (int i = 0; i < count; ++i) pump(kFrame);
}

bool ScreenFixture::pumpUntil(const std::function<bool()>& condition, double limit)
{
    pump(0);
    // The condition is asked before the limit, so it gets a last check after the final frame. With
    // a limit of 0.04 three frames run, 0.05 s in all, before giving up.
    for (double waited = 0; !condition(); waited += kFrame) {
        if (waited >= limit) return false;
        pump(kFrame);
    }
    return true;
}

std::unique_ptr<gfx::Context> ScreenFixture::render() const
{
    if (!window_) {
        ADD_FAILURE() << "no window to picture";
        // ADD_FAILURE does not stop the test, so callers that dereference the result get a tiny
        // blank picture instead of null.
        return gfx::Context::makeImage({1, 1}, 1, true);
    }
    return ui::Renderer::render(*window_, spec_.scale);
}

// Each call draws the whole window again; many probes of one state are cheaper on a single
// render().
Pixel ScreenFixture::pixel(double x, double y) const { return pixelAt(*render(), x, y); }

bool ScreenFixture::keep(const std::string& name) const
{
    const char* dir = std::getenv("OV_KEEP_RENDERS");
    if (!dir || !*dir) return true;
    return render()->writePng(std::string(dir) + "/" + name);
}

void ScreenFixture::styleTree(ui::View& root)
{
    auto& styler = ui::style::Styler::defaultStyler();
    styler.markTreeForRestyling(root);
    styler.restyleTreeNow(root);
}

gfx::Rect ScreenFixture::frameInWindow(const ui::View& view) { return view.convertRectToView(view.bounds(), nullptr); }

gfx::Point ScreenFixture::centreInWindow(const ui::View& view)
{
    // A view at (100, 50) sized 40x20 gives (120, 60).
    const gfx::Rect f = frameInWindow(view);
    return {f.origin.x + f.size.width / 2, f.origin.y + f.size.height / 2};
}

}  // namespace testing_support
