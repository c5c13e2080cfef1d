/*
 * Models one built-in screen, created on first use and measured from the current DeviceProfile,
 * plus a list of external screens that carry their own modes. Connecting and disconnecting edit
 * that list before posting a notification, so observers already see the new state. Windows are
 * held weakly and in attachment order, which is also the order renderPicture() paints them. The
 * slot and the list are unguarded shared state.
 */
#include "Platform/UI/Screen.h"

#include "Platform/Graphics/Image.h"
#include "Platform/UI/DeviceProfile.h"
#include "Platform/UI/Renderer.h"
#include "Platform/UI/Window.h"
#include "Platform/Graphics/Context.h"

#include "Platform/Foundation/NotificationCenter.h"

#include <algorithm>
#include <memory>

namespace ui {

namespace {
std::shared_ptr<Screen>& slot()
{
    static std::shared_ptr<Screen> s;
    return s;
}
std::vector<std::shared_ptr<Screen>>& externals()
{
    static std::vector<std::shared_ptr<Screen>> list;
    return list;
}
// Bitmap contexts of scale 0 take the main screen's.
[[maybe_unused]] const bool kScaleProviderInstalled =
    (gfx::setMainScreenScaleProvider([] { return DeviceProfile::current().screenScale; }), true);
}  // namespace

// The profile's orientation suits the built-in screen; connectExternalScreen() overwrites it with
// 1.
Screen::Screen() : orientation_(DeviceProfile::current().startOrientation) {}

Screen& Screen::main()
{
    auto& s = slot();
    // Plain new, because make_shared cannot reach the private constructor.
    if (!s) s = std::shared_ptr<Screen>(new Screen());
    return *s;
}

std::vector<std::shared_ptr<Screen>> Screen::screens()
{
    // Creates the built-in screen if needed, so the first entry is not null.
    main();
    std::vector<std::shared_ptr<Screen>> out{slot()};
    out.insert(out.end(), externals().begin(), externals().end());
    return out;
}

std::shared_ptr<Screen> Screen::mainShared()
{
    main();
    return slot();
}

std::shared_ptr<Screen> Screen::connectExternalScreen(gfx::Size pixelSize)
{
    return connectExternalScreen({ScreenMode{pixelSize, 1.0}}, 0, 0);
}

std::shared_ptr<Screen> Screen::connectExternalScreen(std::vector<ScreenMode> modes, size_t current, size_t preferred)
{
    // With at least one mode present, size() - 1 below cannot wrap around and modes_[current_]
    // stays a valid access.
    if (modes.empty()) modes.push_back(ScreenMode{});
    std::shared_ptr<Screen> screen(new Screen());
    screen->external_ = true;
    screen->modes_ = std::move(modes);
    // Clamps to the last mode: index 5 with two modes becomes 1.
    screen->current_ = std::min(current, screen->modes_.size() - 1);
    screen->preferred_ = std::min(preferred, screen->modes_.size() - 1);
    screen->orientation_ = 1;
    externals().push_back(screen);
    fnd::NotificationCenter::defaultCenter().post(kScreenDidConnectNotification, screen);
    return screen;
}

void Screen::disconnect()
{
    auto& list = externals();
    auto it = std::find_if(list.begin(), list.end(), [&](const auto& s) { return s.get() == this; });
    if (it == list.end()) return;
    // A copy, not a reference: erasing destroys the list's own pointer, which may be the last one
    // to this screen while the method is still running.
    auto keep = *it;  // the announcement carries the screen
    list.erase(it);
    fnd::NotificationCenter::defaultCenter().post(kScreenDidDisconnectNotification, keep);
}

void Screen::resetForTesting()
{
    slot().reset();
    externals().clear();
}

std::vector<ScreenMode> Screen::availableModes() const
{
    if (external_) return modes_;
    return {currentMode()};
}

ScreenMode Screen::currentMode() const
{
    if (external_) return modes_[current_];
    // The profile gives points, a mode wants pixels: 320 x 480 points at scale 2 make a mode of
    // 640 x 960.
    gfx::Size p = DeviceProfile::current().portraitScreenSize;
    double scale = DeviceProfile::current().screenScale;
    return ScreenMode{{p.width * scale, p.height * scale}, 1.0};
}

ScreenMode Screen::preferredMode() const { return external_ ? modes_[preferred_] : currentMode(); }

void Screen::setCurrentMode(const ScreenMode& mode)
{
    if (!external_) return;
    auto it = std::find(modes_.begin(), modes_.end(), mode);
    // Stores an index rather than the mode, so modes_ must not be reordered or shortened while the
    // screen lives. bounds() follows from the next call.
    if (it != modes_.end()) current_ = size_t(it - modes_.begin());
}

std::vector<std::shared_ptr<Window>> Screen::windows() const
{
    std::vector<std::shared_ptr<Window>> out;
    // Skips windows that are gone; their entries stay in windows_ until removeWindow() next runs.
    for (const auto& w : windows_)
        if (auto window = w.lock()) out.push_back(window);
    return out;
}

void Screen::attach(const std::shared_ptr<Window>& window)
{
    // Removing first prevents a duplicate entry and moves a window attached again to the end,
    // where it is drawn on top.
    removeWindow(window.get());
    windows_.push_back(window);
    fnd::NotificationCenter::defaultCenter().post(kScreenWindowsDidChangeNotification, shared_from_this());
}

void Screen::detach(const Window* window)
{
    if (removeWindow(window))
        fnd::NotificationCenter::defaultCenter().post(kScreenWindowsDidChangeNotification, shared_from_this());
}

// Matches by address and sweeps out expired entries in the same pass.
bool Screen::removeWindow(const Window* window)
{
    size_t before = windows_.size();
    bool found = false;
    windows_.erase(std::remove_if(windows_.begin(), windows_.end(),
                                  [&](const std::weak_ptr<Window>& w) {
                                      auto p = w.lock();
                                      // A window being destroyed no longer locks: it is the one asked for.
                                      if (!p) found = true;
                                      if (p.get() == window) found = true;
                                      return !p || p.get() == window;
                                  }),
                   windows_.end());
    return found && windows_.size() < before;
}

std::unique_ptr<gfx::Context> Screen::renderPicture() const
{
    gfx::Rect b = bounds();
    auto picture = gfx::Context::makeImage(b.size, 1, true);
    picture->setFillColor(gfx::Color::black());
    picture->fillRect(b);
    // windows() returns owning pointers, so no window can vanish while it is being drawn.
    for (const auto& window : windows()) {
        if (window->isHidden()) continue;
        gfx::Rect f = window->frame();
        // The save and restore pair confines the offset and clip to one window; otherwise the next
        // window would be placed relative to this one.
        picture->save();
        picture->translate(f.origin.x, f.origin.y);
        // The origin is already at the window's corner, so the clip starts at 0, 0 and not at the
        // frame's origin.
        picture->clipToRect(gfx::Rect(0, 0, f.size.width, f.size.height));
        Renderer::renderLayerTree(*picture, *window->layer());
        picture->restore();
    }
    return picture;
}

gfx::Rect Screen::bounds() const
{
    if (external_) {
        gfx::Size p = modes_[current_].size;
        return gfx::Rect(0, 0, p.width, p.height);
    }
    gfx::Size p = DeviceProfile::current().portraitScreenSize;
    // The profile's size is for portrait, so orientations 3 and 4 swap the sides: 320 x 480
    // becomes 480 x 320. External screens ignore orientation.
    bool landscape = orientation_ == 3 || orientation_ == 4;
    return landscape ? gfx::Rect(0, 0, p.height, p.width) : gfx::Rect(0, 0, p.width, p.height);
}

double Screen::scale() const { return external_ ? 1.0 : DeviceProfile::current().screenScale; }
double Screen::refreshRate() const { return DeviceProfile::current().refreshRate; }

}  // namespace ui
