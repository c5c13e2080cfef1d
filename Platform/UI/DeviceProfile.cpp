/*
 * Holds one process-wide DeviceProfile behind a mutex, filled on first use from compiled defaults
 * and the home's property list. A profile set explicitly replaces it whole, and after a reset the
 * next use reads the file again.
 */
#include "Platform/UI/DeviceProfile.h"

#include "Platform/Foundation/Paths.h"
#include "Platform/Foundation/FileUtil.h"
#include "Platform/Foundation/PropertyList.h"

#include <mutex>
#include <optional>
#include <unistd.h>

namespace ui {

namespace {
std::mutex gMutex;
std::optional<DeviceProfile> gCurrent;

DeviceProfile loadFromHome()
{
    DeviceProfile p = DeviceProfile::tablet();
    std::string path = fnd::Paths::preferences() + "/device-profile.plist";
    auto bytes = fnd::File::read(path);
    // A missing file, or one that is not a dictionary, leaves the tablet defaults.
    if (!bytes) return p;
    auto v = fnd::PropertyList::read(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    if (!v || !v->isDictionary()) return p;
    const fnd::Value& d = *v;
    // The idiom must come first because it replaces the whole profile. With idiom "phone" and a
    // machineModel, the result has the 320 by 568 screen and the file's model; in the other order
    // the model would be lost.
    if (d["idiom"].isString() && d["idiom"].asString() == "phone") p = DeviceProfile::phone();
    // Each key counts only when its value has the expected type; otherwise the default stays.
    if (d["systemVersion"].isString()) p.systemVersion = d["systemVersion"].asString();
    if (d["machineModel"].isString()) p.machineModel = d["machineModel"].asString();
    if (d["deviceName"].isString()) p.deviceName = d["deviceName"].asString();
    if (d["screenScale"].isNumber()) p.screenScale = d["screenScale"].asDouble();
    if (d["pictureInPictureSupported"].isBool()) p.pictureInPictureSupported = d["pictureInPictureSupported"].asBool();
    if (d["canSendMail"].isBool()) p.canSendMail = d["canSendMail"].asBool();
    if (d["wifiInterface"].isString()) p.wifiInterface = d["wifiInterface"].asString();
    return p;
}
}  // namespace

DeviceProfile DeviceProfile::tablet() { return DeviceProfile{}; }

DeviceProfile DeviceProfile::phone()
{
    DeviceProfile p;
    p.idiom = Idiom::Phone;
    p.portraitScreenSize = {320, 568};
    p.startOrientation = 1;
    p.machineModel = "iPhone7,2";
    return p;
}

const DeviceProfile& DeviceProfile::current()
{
    std::lock_guard<std::mutex> lock(gMutex);
    if (!gCurrent) gCurrent = loadFromHome();
    return *gCurrent;
}

void DeviceProfile::setCurrent(const DeviceProfile& profile)
{
    std::lock_guard<std::mutex> lock(gMutex);
    gCurrent = profile;
}

void DeviceProfile::resetForTesting()
{
    std::lock_guard<std::mutex> lock(gMutex);
    gCurrent.reset();
}

std::string DeviceProfile::resolvedDeviceName() const
{
    if (!deviceName.empty()) return deviceName;
    char host[256] = {0};
    // Passing one byte less than the buffer keeps the last zero, so even a cut-off host name is
    // terminated.
    if (gethostname(host, sizeof host - 1) == 0 && host[0]) return host;
    return "Linux";
}

}  // namespace ui
