// What a benchmark of the program's screens sets up first: the style classes registered and one
// application, and, where it says so, the device the screens are drawn for.
#pragma once

#include "Platform/UI/Application.h"
#include "Platform/UI/Device.h"
#include "Platform/UI/DeviceProfile.h"
#include "Platform/UI/Screen.h"
#include "Source/core/OVStyleClasses.h"

#include <memory>

namespace bench_support {

inline void screensReady()
{
    ovRegisterStyleClasses();
    if (!ui::Application::shared()) ui::Application::setShared(std::make_shared<ui::Application>());
}

// The same, on a device of `profile` whose device and screen state start afresh.
inline void screensReady(const ui::DeviceProfile& profile)
{
    screensReady();
    ui::DeviceProfile::setCurrent(profile);
    ui::Device::resetForTesting();
    ui::Screen::resetForTesting();
}

// The tablet held in landscape, as the main screens are measured.
inline ui::DeviceProfile landscapeTablet()
{
    auto profile = ui::DeviceProfile::tablet();
    profile.startOrientation = 3;
    return profile;
}

}  // namespace bench_support
