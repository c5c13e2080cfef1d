/*
 * Answers what the client says about itself and whether the media server in use is new enough for
 * a feature. The client's values are read on first request under the object's mutex and then
 * served from its cache. Feature checks use a constant table and a process-wide version provider
 * with a mutex of its own, so they touch none of the cached values. Asking about a listed feature
 * the server is too old for also shows an alert.
 */
#include "Source/connection/OVAppInfo.h"

#include "Platform/Foundation/Bundle.h"
#include "Platform/UI/Device.h"
#include "Source/core/OVAlertAdditions.h"
#include "Source/core/OVDeviceAdditions.h"
#include "Source/core/OVSharedInstance.h"

#include <sstream>

namespace {

OVSharedInstance<OVAppInfo> gShared;
std::mutex gProviderMutex;
OVAppInfo::ServerVersionProvider gProvider;

// versionText is what the user reads and minimumVersion is what gets compared; neither is derived
// from the other, so change them together.
struct FeatureInfo {
    int32_t number;
    const char* name;
    const char* versionText;
    double minimumVersion;
};

// "Apsect Ratio Change" is spelled so in the message.
const FeatureInfo kFeatures[] = {
    {OVAppInfo::kFeatureFileDownload, "File Download", "2.0.0", 199.9901},
    {OVAppInfo::kFeatureVideoConversion, "Video Conversion", "2.0.0", 199.9901},
    {OVAppInfo::kFeatureAudioSubtitleSync, "Audio/Subtitle Sync Adjustment", "2.0.0", 199.9901},
    {OVAppInfo::kFeatureAspectRatioChange, "Apsect Ratio Change", "2.0.0", 199.9901},
    {OVAppInfo::kFeatureChromecast, "Chromecast support", "2.1.1", 201.01},
};

// A null result means the feature has no requirement; callers turn it into a minimum of 0, an
// empty message or a plain yes.
const FeatureInfo* featureInfo(int32_t feature)
{
    for (const auto& f : kFeatures)
        if (f.number == feature) return &f;
    return nullptr;
}

// The leading number of a text, as far as it reads as one ("1.2.3" gives 1.2), in the C
// locale; 0 when there is none.
double doubleValue(const std::string& text)
{
    std::istringstream in(text);
    // Under a locale with a decimal comma, "1.2" could be read as 1.
    in.imbue(std::locale::classic());
    double value = 0;
    in >> value;
    return in.fail() ? 0.0 : value;
}

// Searching backwards from position 0 can match only at the start, so the rest of the text is not
// scanned.
bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

std::shared_ptr<OVAppInfo> OVAppInfo::instance()
{
    return gShared.get();
}

void OVAppInfo::resetForTesting()
{
    // The server version provider is not part of the object and stays installed.
    gShared.take();
}

void OVAppInfo::setCurrentServerVersionProvider(ServerVersionProvider provider)
{
    std::lock_guard<std::mutex> lock(gProviderMutex);
    gProvider = std::move(provider);
}

double OVAppInfo::currentVersion()
{
    std::lock_guard<std::mutex> lock(mutex_);
    // -1 marks a version not read yet; text without a leading number gives 0, which is cached like
    // any other result.
    if (version_ == -1.0) {
        // Keep the dictionary alive while reading from it.
        const fnd::Value info = fnd::Bundle::main().infoDictionary();
        const fnd::Value& v = info["CFBundleVersion"];
        version_ = v.isNumber() ? v.asDouble() : doubleValue(v.asString());
    }
    return version_;
}

std::string OVAppInfo::currentVersionString()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!versionString_) versionString_ = fnd::Bundle::main().infoDictionary()["CFBundleShortVersionString"].asString();
    return *versionString_;
}

std::string OVAppInfo::clientId()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!clientId_) clientId_ = ovUniqueDeviceIdentifier();
    return *clientId_;
}

std::string OVAppInfo::deviceName()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!deviceName_) deviceName_ = ui::Device::current()->name();
    return *deviceName_;
}

std::string OVAppInfo::systemVersion()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!systemVersion_) systemVersion_ = ui::Device::current()->systemVersion();
    return *systemVersion_;
}

// The dot keeps "15.1" and "50.0" from matching. systemVersion() takes mutex_ itself, and that
// mutex is not recursive, so do not hold it around this call.
bool OVAppInfo::supportsSoftSubtitles() { return !startsWith(systemVersion(), "5."); }

bool OVAppInfo::supportsSubtitleAdjustmentOnExternalPlayback() { return !startsWith(systemVersion(), "7."); }

bool OVAppInfo::supportsMultiChannelAudio() { return !startsWith(systemVersion(), "5."); }

double OVAppInfo::minimumServerVersionForFeature(int32_t feature)
{
    const FeatureInfo* info = featureInfo(feature);
    return info ? info->minimumVersion : 0.0;
}

std::string OVAppInfo::upgradeMessageForFeature(int32_t feature)
{
    const FeatureInfo* info = featureInfo(feature);
    if (!info) return "";
    return std::string(info->name) + " requires Vesparo Server HD version " + info->versionText +
           " or newer. Please upgrade Vesparo Server HD software on your computer";
}

bool OVAppInfo::featureIsSupported(int32_t feature)
{
    if (!featureInfo(feature)) return true;
    double minimum = minimumServerVersionForFeature(feature);
    std::optional<double> serverVersion;
    {
        ServerVersionProvider provider;
        {
            std::lock_guard<std::mutex> lock(gProviderMutex);
            provider = gProvider;
        }
        // Called on a copy with the mutex released, so a provider that takes other locks or
        // installs a new provider cannot deadlock here.
        if (provider) serverVersion = provider();
    }
    // An unknown server version counts as 0 and fails every listed feature. A server at 200.5
    // passes for file download (199.9901) but not for Chromecast (201.01).
    if (serverVersion.value_or(0.0) >= minimum) return true;
    ovAlertViewWithTitle(std::nullopt, upgradeMessageForFeature(feature))->show();
    return false;
}
