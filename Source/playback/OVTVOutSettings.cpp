/*
 * Keeps the two settings as 64-bit integer and double values in the defaults and narrows them to
 * int32_t and float on reading; the shared object holds no setting itself, so a write shows on the
 * next read.
 */
#include "Source/playback/OVTVOutSettings.h"

#include "Platform/Foundation/UserDefaults.h"
#include "Platform/Foundation/Value.h"

#include <mutex>

std::shared_ptr<OVTVOutSettings> OVTVOutSettings::instance()
{
    static std::once_flag once;
    static std::shared_ptr<OVTVOutSettings> shared;
    // call_once builds the object a single time, even when several threads ask for it first
    // together.
    std::call_once(once, [] { shared = std::make_shared<OVTVOutSettings>(); });
    return shared;
}

void OVTVOutSettings::setAspectRatio(int32_t aspectRatio)
{
    fnd::UserDefaults::standard().set(kOVTVOutAspectRatioKey, fnd::Value(int64_t(aspectRatio)));
}

int32_t OVTVOutSettings::aspectRatio() const
{
    return static_cast<int32_t>(fnd::UserDefaults::standard().integerForKey(kOVTVOutAspectRatioKey));
}

void OVTVOutSettings::setOverscanCompensation(float compensation)
{
    fnd::UserDefaults::standard().set(kOVTVOutOverscanCompensationKey, fnd::Value(double(compensation)));
}

float OVTVOutSettings::overscanCompensation() const
{
    return static_cast<float>(fnd::UserDefaults::standard().doubleForKey(kOVTVOutOverscanCompensationKey));
}
