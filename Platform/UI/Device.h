#pragma once
// The device the application runs on: identity, system, idiom and model from the device
// profile; the physical orientation and the screen-lock event as a model that a test (or a
// later GUI) drives. Main thread only, except the read-only identity getters.

#include "Platform/Foundation/Object.h"
#include "Platform/UI/DeviceProfile.h"

#include <memory>
#include <string>

namespace ui {

enum class DeviceOrientation : int {
    Unknown = 0,
    Portrait = 1,
    PortraitUpsideDown = 2,
    LandscapeLeft = 3,
    LandscapeRight = 4,
    FaceUp = 5,
    FaceDown = 6,
};

bool isLandscape(DeviceOrientation orientation);

// Posted by the device (as object) after its orientation changed.
constexpr const char* kDeviceOrientationDidChangeNotification = "DeviceOrientationDidChangeNotification";
// Posted by the device when the system reports that the screen lock has completed.
constexpr const char* kDeviceScreenLockCompleteNotification = "DeviceScreenLockCompleteNotification";

class Device : public fnd::Object {
public:
    static std::shared_ptr<Device> current();

    const char* className() const override { return "Device"; }

    // A UUID text made on first use and kept (mode 0600) in Library/Preferences of the home,
    // so it is stable for an installation and fresh for a new home. A damaged file is
    // replaced by a new identity.
    std::string identifierForVendor() const;
    std::string name() const;           // the profile's device name, else the host name, else "Linux"
    std::string systemVersion() const;  // "8.4" unless the profile says otherwise
    Idiom userInterfaceIdiom() const;
    std::string model() const;          // the machine model ("iPad4,1")

    // Starts at the profile's start orientation.
    DeviceOrientation orientation() const;
    // The device turned: posts kDeviceOrientationDidChangeNotification when the value changed.
    void setOrientation(DeviceOrientation orientation);
    // The most recent landscape side reported; landscape left until a landscape side is seen.
    DeviceOrientation lastLandscapeOrientation() const;

    // The system's screen-lock event: posts kDeviceScreenLockCompleteNotification at once.
    void reportScreenLockComplete();

    // Forgets orientation state, so the next use starts from the profile again.
    static void resetForTesting();

    Device();

private:
    mutable bool orientationRead_ = false;
    mutable DeviceOrientation orientation_ = DeviceOrientation::Unknown;
    DeviceOrientation lastLandscape_ = DeviceOrientation::LandscapeLeft;
};

}  // namespace ui
