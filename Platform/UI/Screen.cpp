#include "Platform/UI/Screen.h"

#include "Platform/Graphics/Image.h"
#include "Platform/UI/DeviceProfile.h"

#include <memory>

namespace ui {

namespace {
std::unique_ptr<Screen>& slot()
{
    static std::unique_ptr<Screen> s;
    return s;
}
// Bitmap contexts of scale 0 take the main screen's.
[[maybe_unused]] const bool kScaleProviderInstalled =
    (gfx::setMainScreenScaleProvider([] { return DeviceProfile::current().screenScale; }), true);
}  // namespace

Screen::Screen() : orientation_(DeviceProfile::current().startOrientation) {}

Screen& Screen::main()
{
    auto& s = slot();
    if (!s) s.reset(new Screen());
    return *s;
}

void Screen::resetForTesting() { slot().reset(); }

gfx::Rect Screen::bounds() const
{
    gfx::Size p = DeviceProfile::current().portraitScreenSize;
    bool landscape = orientation_ == 3 || orientation_ == 4;
    return landscape ? gfx::Rect(0, 0, p.height, p.width) : gfx::Rect(0, 0, p.width, p.height);
}

double Screen::scale() const { return DeviceProfile::current().screenScale; }
double Screen::refreshRate() const { return DeviceProfile::current().refreshRate; }

}  // namespace ui
