/*
 * Answers questions about the simulated device, mostly by asking the current DeviceProfile on each
 * call, so a changed profile shows at once in the name, system version, idiom and model.
 * Orientation is different: it is copied from the profile on first use and then kept in the shared
 * Device. Orientation changes and the screen-lock event go out through the default notification
 * center, with the device itself as the object.
 */
#include "Platform/UI/Device.h"

#include "Platform/Foundation/FileUtil.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/Paths.h"
#include "Platform/Foundation/Uuid.h"

#include <cctype>
#include <mutex>

namespace ui {

namespace {

std::mutex gDeviceMutex;
std::shared_ptr<Device> gDevice;

// Serialises making the vendor identifier, so two first uses agree on one.
std::mutex gVendorMutex;

bool looksLikeUuid(const std::string& text)
{
    // Accepts only the 8-4-4-4-12 layout: 36 characters with dashes at indexes 8, 13, 18 and 23.
    if (text.size() != 36) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != '-') return false;
        } else if (!std::isxdigit(static_cast<unsigned char>(text[i]))) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool isLandscape(DeviceOrientation o)
{
    return o == DeviceOrientation::LandscapeLeft || o == DeviceOrientation::LandscapeRight;
}

Device::Device() = default;

std::shared_ptr<Device> Device::current()
{
    std::lock_guard<std::mutex> lock(gDeviceMutex);
    if (!gDevice) gDevice = std::make_shared<Device>();
    return gDevice;
}

void Device::resetForTesting()
{
    std::lock_guard<std::mutex> lock(gDeviceMutex);
    gDevice.reset();
}

std::string Device::identifierForVendor() const
{
    std::string path = fnd::Paths::preferences() + "/vendor-identifier";
    std::lock_guard<std::mutex> lock(gVendorMutex);
    std::string identifier;
    if (auto stored = fnd::File::readString(path)) {
        // The file is written with a newline at its end, so 37 characters are trimmed to 36 before
        // the check.
        std::string text = *stored;
        while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
        if (looksLikeUuid(text)) identifier = text;
    }
    if (identifier.empty()) {
        // Missing or damaged: a new identity for this installation.
        identifier = fnd::Uuid::make();
        fnd::File::writeAtomically(path, identifier + "\n", 0600);
    }
    return identifier;
}

std::string Device::name() const { return DeviceProfile::current().resolvedDeviceName(); }

std::string Device::systemVersion() const { return DeviceProfile::current().systemVersion; }

Idiom Device::userInterfaceIdiom() const { return DeviceProfile::current().idiom; }

std::string Device::model() const { return DeviceProfile::current().machineModel; }

DeviceOrientation Device::orientation() const
{
    if (!orientationRead_) {
        int start = DeviceProfile::current().startOrientation;
        // A value outside the enum, such as 7, becomes Unknown instead of an invalid enumerator.
        orientation_ = (start >= 0 && start <= 6) ? DeviceOrientation(start) : DeviceOrientation::Unknown;
        orientationRead_ = true;
    }
    return orientation_;
}

void Device::setOrientation(DeviceOrientation o)
{
    // Reading through orientation() forces the lazy load first; otherwise a later read would
    // overwrite the new value with the profile's.
    DeviceOrientation old = orientation();
    // Noted before the early return, so reporting the side the device already started on still
    // counts.
    if (isLandscape(o)) lastLandscape_ = o;
    if (old == o) return;
    orientation_ = o;
    fnd::NotificationCenter::defaultCenter().post(kDeviceOrientationDidChangeNotification,
                                                  shared_from_this());
}

DeviceOrientation Device::lastLandscapeOrientation() const { return lastLandscape_; }

void Device::reportScreenLockComplete()
{
    fnd::NotificationCenter::defaultCenter().post(kDeviceScreenLockCompleteNotification, shared_from_this());
}

}  // namespace ui
