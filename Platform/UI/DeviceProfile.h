#pragma once
// The facts a real device would report, as settings: compiled defaults, overridden by
// Library/Preferences/device-profile.plist of the home, overridden by tests.

#include "Platform/Graphics/Geometry.h"

#include <string>

namespace ui {

enum class Idiom { Phone = 0, Tablet = 1 };

struct DeviceProfile {
    Idiom idiom = Idiom::Tablet;
    gfx::Size portraitScreenSize{768, 1024};
    double screenScale = 2;
    double refreshRate = 60;
    int startOrientation = 3;  // landscape left
    std::string systemVersion = "8.4";
    std::string machineModel = "iPad4,1";
    std::string deviceName;  // empty: the host name, else "Linux"
    double statusBarHeight = 20;
    bool pictureInPictureSupported = false;
    bool canSendMail = false;
    // The interface that plays the Wi-Fi interface ("en0"): empty for the interface of the
    // default route. Loopback ("lo") in tests that cast.
    std::string wifiInterface;

    static DeviceProfile tablet();
    static DeviceProfile phone();

    // The profile in force; read from the file on first use.
    static const DeviceProfile& current();
    static void setCurrent(const DeviceProfile& profile);
    static void resetForTesting();

    std::string resolvedDeviceName() const;
};

}  // namespace ui
