#include "Platform/UI/Screen.h"

#include "Platform/Graphics/Image.h"
#include "Platform/UI/DeviceProfile.h"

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

Screen::Screen() : orientation_(DeviceProfile::current().startOrientation) {}

Screen& Screen::main()
{
    auto& s = slot();
    if (!s) s = std::shared_ptr<Screen>(new Screen());
    return *s;
}

std::vector<std::shared_ptr<Screen>> Screen::screens()
{
    main();
    std::vector<std::shared_ptr<Screen>> out{slot()};
    out.insert(out.end(), externals().begin(), externals().end());
    return out;
}

std::shared_ptr<Screen> Screen::connectExternalScreen(gfx::Size pixelSize)
{
    std::shared_ptr<Screen> screen(new Screen());
    screen->external_ = true;
    screen->pixelSize_ = pixelSize;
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
    auto keep = *it;  // the announcement carries the screen
    list.erase(it);
    fnd::NotificationCenter::defaultCenter().post(kScreenDidDisconnectNotification, keep);
}

void Screen::resetForTesting()
{
    slot().reset();
    externals().clear();
}

gfx::Rect Screen::bounds() const
{
    if (external_) return gfx::Rect(0, 0, pixelSize_.width, pixelSize_.height);
    gfx::Size p = DeviceProfile::current().portraitScreenSize;
    bool landscape = orientation_ == 3 || orientation_ == 4;
    return landscape ? gfx::Rect(0, 0, p.height, p.width) : gfx::Rect(0, 0, p.width, p.height);
}

double Screen::scale() const { return external_ ? 1.0 : DeviceProfile::current().screenScale; }
double Screen::refreshRate() const { return DeviceProfile::current().refreshRate; }

}  // namespace ui
