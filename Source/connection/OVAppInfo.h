#pragma once
// What the client says about itself (version, client id, device and system) and whether
// the media server in use is new enough for a feature.

#include "Platform/Foundation/Object.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

class OVAppInfo : public fnd::Object {
public:
    // Feature numbers of featureIsSupported().
    enum Feature : int32_t {
        kFeatureFileDownload = 0,
        kFeatureVideoConversion = 1,
        kFeatureAudioSubtitleSync = 2,
        kFeatureAspectRatioChange = 3,
        kFeatureChromecast = 4,
    };

    // The version of the media server in use now; nothing without current server information.
    using ServerVersionProvider = std::function<std::optional<double>()>;

    static std::shared_ptr<OVAppInfo> instance();
    const char* className() const override { return "OVAppInfo"; }

    // Each value is read once and kept for the life of the process.
    double currentVersion();              // "CFBundleVersion" as a number
    std::string currentVersionString();   // "CFBundleShortVersionString"
    std::string clientId();               // the device's vendor identifier
    std::string deviceName();
    std::string systemVersion();

    bool supportsSoftSubtitles();                         // not on system version 5.x
    bool supportsSubtitleAdjustmentOnExternalPlayback();  // not on 7.x
    bool supportsMultiChannelAudio();                     // not on 5.x

    // True when the current server's version reaches the feature's minimum (an unlisted
    // feature needs nothing). Otherwise shows the upgrade alert and answers false. Main thread.
    bool featureIsSupported(int32_t feature);

    // The upgrade message for a listed feature; "" for any other.
    static std::string upgradeMessageForFeature(int32_t feature);
    // The minimum server version of a feature; 0 for an unlisted one.
    static double minimumServerVersionForFeature(int32_t feature);

    // Installed by the server facade, which knows the current server information.
    static void setCurrentServerVersionProvider(ServerVersionProvider provider);

    // Drops the shared object with its cached values.
    static void resetForTesting();

    OVAppInfo() = default;

private:
    std::mutex mutex_;
    double version_ = -1.0;  // not read yet
    std::optional<std::string> versionString_;
    std::optional<std::string> clientId_;
    std::optional<std::string> deviceName_;
    std::optional<std::string> systemVersion_;
};
