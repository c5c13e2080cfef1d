/*
 * Decides whether an item's tracks can be kept or must be converted, and whether the whole file
 * can be used untouched. canKeepStream checks the item's own settings, then canKeepStreamWithRule
 * applies the user's rule for the codec, the mode's policy and the profile's bitrate.
 * isDirectlySupported runs both with direct streaming on and adds checks of the file, and
 * statusInfoForItem turns the outcome into text. Rule choices are read from the user defaults at
 * each query, so a change counts from the next call. The last network mode and the cast provider
 * live in file-level variables, outside the manager.
 */
#include "Source/media/OVConversionRuleManager.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <mutex>

#include "Platform/Foundation/UserDefaults.h"
#include "Platform/Graphics/Font.h"
#include "Platform/Network/Reachability.h"
#include "Source/connection/OVAppInfo.h"
#include "Source/connection/OVConnectionConfiguration.h"
#include "Source/connection/OVNetServiceDiscovery.h"
#include "Source/connection/OVServer.h"
#include "Source/connection/OVServerAddress.h"
#include "Source/connection/OVServerInfo.h"
#include "Source/media/OVCodecUtil.h"
#include "Source/media/OVConversionProfileManager.h"
#include "Source/media/OVFraction.h"
#include "Source/media/OVGlobalSettings.h"
#include "Source/media/OVItemSettings.h"
#include "Source/media/OVItemStreamSettings.h"
#include "Source/media/OVMediaInfo.h"
#include "Source/media/OVMediaInfoStream.h"
#include "Source/media/OVPropertyKeys.h"
#include "Source/media/Orvane_OVItem.h"
#include "Source/core/OVSharedInstance.h"

namespace {

OVSharedInstance<OVConversionRuleManager> gShared;
// The mode currentNetworkMode() last worked out, returned again while there is no connection to
// judge by. It starts as 0, the local network.
std::atomic<int32_t> gLastNetworkMode{0};
// Guards gCastConnected. The provider is called with this mutex held, so it must not set a new
// provider from inside.
std::mutex gCastMutex;
std::function<bool()> gCastConnected;

// From this server version on, an H.264 track without the IDR-frame flag is rejected; for a lower
// version or no server info the flag is not looked at.
constexpr double kIDRCheckServerVersion = 100.071;

std::string stringProperty(const OVValue* v)
{
    return v && v->isString() ? v->asString() : std::string();
}

int64_t intProperty(const OVValue* v)
{
    return v ? v->asInt() : 0;
}

// The stream's reference-frame count as the device check takes it. The server's number may lie far
// outside that range (or beyond a signed 64-bit one): such a count is held at the range's end, so it
// stays more frames than any device decodes instead of wrapping round to a small or negative one.
int32_t refFrameCount(const OVValue* v)
{
    const double count = v ? v->asDouble() : 0;
    if (count >= double(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
    if (count <= double(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
    return int32_t(intProperty(v));
}

// The server names the H.264 profile and level in text ("high", "3.1"), which the codec tables map to their
// values; a whole number is taken as such a value itself (4 for High, 9 for level 3.1). Anything else is an
// unknown profile or level (the value of a text the table does not know).
int32_t h264TableValue(const OVValue* v, int32_t (*fromId)(const std::string&))
{
    if (v && v->isString()) return fromId(v->asString());
    const int32_t unknown = fromId("");
    if (!v || !v->isNumber()) return unknown;
    const int64_t n = v->asInt(-1);
    // The unknown value serves as the upper bound too, so the table's values have to lie below it.
    // Comparing with the double turns away fractions: the number 3.1 differs from any integer and
    // gives unknown, while the text "3.1" was looked up above.
    return n >= 0 && n < unknown && double(n) == v->asDouble() ? int32_t(n) : unknown;
}

bool boolProperty(const OVValue* v)
{
    return v && v->asBool();
}

std::string fileMimeType(const std::shared_ptr<OVMediaInfoStream>& stream)
{
    auto info = stream->mediaInfo();
    return info ? stringProperty(info->property(kOVPropertyMimeType)) : std::string();
}

bool castReceiverConnected()
{
    std::lock_guard lock(gCastMutex);
    return gCastConnected && gCastConnected();
}

std::string ruleKey(const std::string& ruleId)
{
    // Keys in the stored dictionary look like "rule-video/mp4"; changing the prefix would make
    // earlier choices read as the defaults.
    return "rule-" + ruleId;
}

}  // namespace

std::shared_ptr<OVConversionRuleManager> OVConversionRuleManager::instance()
{
    return gShared.get();
}

void OVConversionRuleManager::resetInstanceForTesting()
{
    gShared.take();
    gLastNetworkMode = 0;
}

void OVConversionRuleManager::setCastReceiverConnectedProvider(std::function<bool()> provider)
{
    std::lock_guard lock(gCastMutex);
    gCastConnected = std::move(provider);
}

void OVConversionRuleManager::installItemServices()
{
    // Starts from the services already set, so that only canKeepStream is replaced and the others
    // stay.
    OVItemServices services = Orvane_OVItem::services();
    services.canKeepStream = [](const Orvane_OVItem& item, const OVMediaInfoStream& stream) {
        // The rules take the item and the track as their owners hold them.
        auto owner = std::static_pointer_cast<Orvane_OVItem>(
            std::const_pointer_cast<fnd::Object>(item.weak_from_this().lock()));
        auto track = std::static_pointer_cast<OVMediaInfoStream>(
            std::const_pointer_cast<fnd::Object>(stream.weak_from_this().lock()));
        // weak_from_this() yields nothing for an object that no shared_ptr owns; such an item or
        // track counts as not to be kept.
        if (!owner || !track) return false;
        auto manager = instance();
        // Settings and network mode are fetched on each call, so the answer follows later changes.
        // This overload judges the track with direct streaming off.
        return manager->canKeepStream(track, OVItemSettings::settingsForItem(owner),
                                      OVItemStreamSettings::streamSettingsForItem(owner), manager->currentNetworkMode(),
                                      nullptr);
    };
    Orvane_OVItem::setServices(std::move(services));
}

namespace {

struct BuiltInValue {
    const char* valueId;
    const char* name;
    const char* description;
};

// A rule the manager always offers: its values in the order shown, and which of them holds until the
// user picks another.
struct BuiltInRule {
    const char* mimeType;
    const char* name;
    std::vector<BuiltInValue> values;
    size_t defaultValue;
};

// The value ids are compared as text in canKeepStreamWithRule and isDirectlySupported and are
// stored as the user's choice, so a renamed one has to be followed up in both places. The defaults
// are "optimistic" for H.264, "keep-if-direct" for MPEG audio, "convert" for MPEG-4 and "no" for
// direct streaming.
const std::vector<BuiltInRule> kBuiltInRules{
    {"video/x-h264",
     "H.264 Video",
     {{"convert", "Always Convert", "Original video track is not preserved. Best compatibility."},
      {"conservative", "Conservative",
       "When not sure if original track is supported, the track is converted. Good compatibility."},
      {"optimistic", "Optimistic",
       "Original video track is preserved even if it is not certain that the track is supported. This offers best "
       "quality and lowest CPU load on computer, but some videos may not play correctly."}},
     2},
    {"audio/mpeg",
     "MPEG Audio",
     {{"convert", "Always Convert", "Audio track is always converted."},
      {"keep-if-direct", "Keep for Direct Streaming",
       "Audio track is preserved in supported MP4 files during Direct Streaming and Direct Download."},
      {"keep", "Keep Original", "Audio track is preserved is possible."}},
     1},
    {"video/mp4",
     "MPEG-4 Video",
     {{"convert", "Always Convert", "Original video track is not preserved. Best compatibility"},
      {"conservative", "Conservative", "Original video track is only preserved when compatible with desktop QuickTime."},
      {"optimistic", "Optimistic",
       "Original video track is always preserved. Resulting videos may not be compatible with desktop QuickTime, "
       "and in some cases may not play on iOS devices either."}},
     0},
    {"mpeg4-direct",
     "Direct Streaming (.mp4)",
     {{"yes", "Enabled",
       "Allows direct streaming of ISO MPEG-4 files (.mp4,.m4v,.mov). Files must a have supported variant of H.264 "
       "or MPEG-4 video stream and one AAC audio stream. Direct Streaming completely bypasses the conversion "
       "pipeline and is not supported on cellular network."},
      {"no", "Disabled",
       "Disallows direct streaming of ISO MPEG-4 files. These files will play just like any other files, "
       "converting streams as necessary."}},
     1},
};

}  // namespace

OVConversionRuleManager::OVConversionRuleManager()
{
    for (const BuiltInRule& rule : kBuiltInRules) {
        std::vector<std::shared_ptr<OVConversionRuleValue>> values;
        for (const BuiltInValue& value : rule.values)
            values.push_back(OVConversionRuleValue::valueWithId(value.valueId, value.name, value.description));
        // Copied before the list is moved into the rule. at() throws for an index outside the list
        // instead of reading past it.
        auto defaultValue = values.at(rule.defaultValue);
        rules_.push_back(std::make_shared<OVConversionRule>(rule.mimeType, rule.name, std::move(values), defaultValue));
    }

    // Choices of an older version are set aside, unread.
    auto& defaults = fnd::UserDefaults::standard();
    fnd::Value legacy = defaults.object("ConversionRules");
    if (!legacy.isNull()) {
        defaults.set("legacyConversionRules", legacy);
        defaults.remove("ConversionRules");
    }
}

// Tells local network (0), remote over Wi-Fi (1) and cellular (2) apart. Download (3) is not among
// the results; a caller asking about a download has to pass that mode itself.
int32_t OVConversionRuleManager::currentNetworkMode()
{
    auto connection = OVServer::currentConnection();
    auto& reachability = net::Reachability::internet();
    std::optional<int32_t> mode;
    auto connectionId = connection ? connection->connectionId() : std::nullopt;
    // A connection that service discovery reports online counts as local only while Wi-Fi is up;
    // otherwise the cached address decides.
    if (connectionId && OVNetServiceDiscovery::instance()->isConnectionOnline(*connectionId) &&
        reachability.isReachableViaWiFi()) {
        mode = 0;
    } else if (auto address = connection ? connection->cachedAddress() : nullptr) {
        mode = address->isLocal() ? 0 : reachability.isReachableViaWiFi() ? 1 : 2;
    }
    if (mode) gLastNetworkMode = *mode;
    return gLastNetworkMode;
}

std::shared_ptr<OVConversionRule> OVConversionRuleManager::ruleForMimeType(const std::string& ruleId) const
{
    for (const auto& rule : rules_)
        if (rule->ruleId() == ruleId) return rule;
    return nullptr;
}

// Returns the stored choice, or the default when nothing is stored or the stored id is not one of
// the rule's values. For a rule with a default, as the built-in ones have, the result is not null;
// callers below rely on that and dereference it.
std::shared_ptr<OVConversionRuleValue> OVConversionRuleManager::valueForRule(
    const std::shared_ptr<OVConversionRule>& rule) const
{
    if (!rule) return nullptr;
    fnd::Value stored = fnd::UserDefaults::standard().object(kOVConversionRulesKey);
    const auto& d = stored.asDictionary();
    auto it = d.find(ruleKey(rule->ruleId()));
    if (it != d.end() && it->second.isString())
        for (const auto& value : rule->possibleValues())
            if (value->valueId() == it->second.asString()) return value;
    return rule->defaultValue();
}

void OVConversionRuleManager::setValue(const std::shared_ptr<OVConversionRuleValue>& value,
                                       const std::shared_ptr<OVConversionRule>& rule)
{
    if (!value || !rule) return;
    auto& defaults = fnd::UserDefaults::standard();
    // The whole dictionary is read, changed and written back, because the other rules' choices
    // share the same key.
    fnd::Value stored = defaults.object(kOVConversionRulesKey);
    fnd::Value::Dictionary copy = stored.isDictionary() ? stored.asDictionary() : fnd::Value::Dictionary{};
    copy[ruleKey(rule->ruleId())] = fnd::Value(value->valueId());
    defaults.set(kOVConversionRulesKey, fnd::Value(std::move(copy)));
}

void OVConversionRuleManager::reset()
{
    fnd::UserDefaults::standard().remove(kOVConversionRulesKey);
}

// With allowFlavors, DivX 4 and 5, Xvid and 3ivx count as MPEG-4 next to "video/mpeg" of version
// 4. canKeepStream uses the wide form to pick the rule, and canKeepStreamWithRule the narrow one
// to ask more of the flavours.
bool OVConversionRuleManager::isMPEG4(const std::shared_ptr<OVMediaInfoStream>& stream, bool allowFlavors)
{
    if (!stream) return false;
    std::string mime = stringProperty(stream->property(kOVPropertyMimeType));
    if (mime == "video/mpeg" && intProperty(stream->property(kOVPropertyMpegVersion)) == 4) return true;
    if (!allowFlavors) return false;
    if (mime == "video/x-divx") {
        int64_t version = intProperty(stream->property(kOVPropertyDivXVersion));
        return version == 4 || version == 5;
    }
    return mime == "video/x-xvid" || mime == "video/x-3ivx";
}

// Soft subtitles need the app's support and no objection: DVD subtitles, the item's setting or the
// global one each rule them out. A missing stream or settings object is no objection.
bool OVConversionRuleManager::canUseSoftSubtitles(const std::shared_ptr<OVItemSettings>& settings,
                                                  const std::shared_ptr<OVItemStreamSettings>& streamSettings) const
{
    auto subtitle = streamSettings ? streamSettings->subtitleStream() : nullptr;
    if (subtitle && subtitle->dvdSubtitles()) return false;
    if (settings && settings->forceHardSubtitles()) return false;
    return OVAppInfo::instance()->supportsSoftSubtitles() && !OVGlobalSettings::settings()->forceHardSubtitles();
}

bool OVConversionRuleManager::canKeepStream(const std::shared_ptr<OVMediaInfoStream>& stream,
                                            const std::shared_ptr<OVItemSettings>& settings,
                                            const std::shared_ptr<OVItemStreamSettings>& streamSettings, int32_t mode,
                                            int32_t* reason) const
{
    return canKeepStream(stream, settings, streamSettings, mode, false, reason);
}

// Checks run from the item's own settings to the codec rule, and the first that fails sets the
// reason, so their order decides which text the user sees. reason may be null; otherwise it is
// always written, with kNoReason when the track can be kept.
bool OVConversionRuleManager::canKeepStream(const std::shared_ptr<OVMediaInfoStream>& stream,
                                            const std::shared_ptr<OVItemSettings>& settings,
                                            const std::shared_ptr<OVItemStreamSettings>& streamSettings, int32_t mode,
                                            bool directStreaming, int32_t* reason) const
{
    int32_t scratch = 0;
    int32_t& r = reason ? *reason : scratch;
    r = kNoReason;
    if (!stream) {
        r = kUnsupportedCodec;
        return false;
    }
    if (settings && settings->forceConversion()) {
        r = kForceConversion;
        return false;
    }
    std::string mime = stringProperty(stream->property(kOVPropertyMimeType));
    // Maps the flavours onto the one rule that covers them; "video/x-xvid" has no rule of its own
    // and would end as an unsupported codec.
    if (isMPEG4(stream, true)) mime = "video/mp4";

    // Subtitles that cannot be sent as a separate track have to be drawn into the picture, and
    // that needs the video converted.
    if (stream->type() == OVMediaInfoStream::kVideo && streamSettings && streamSettings->subtitleStream() &&
        !canUseSoftSubtitles(settings, streamSettings)) {
        r = kHardSubtitles;
        return false;
    }
    if (stream->type() == OVMediaInfoStream::kAudio) {
        // The larger gain counts: 0 for the item and 3 globally give 3 and force a conversion, and
        // a negative item gain cannot offset the global one.
        double gain = std::max(settings ? settings->audioGain() : 0.0, OVGlobalSettings::settings()->audioGain());
        if (gain > 0) {
            r = kVolumeBoost;
            return false;
        }
        if (settings &&
            OVItemSettings::delayWithinLimit(settings->audioOffset(), OVItemSettings::kAudioOffsetLimit) != 0) {
            r = kAudioSync;
            return false;
        }
    }
    auto profile = OVConversionProfileManager::instance()->profileForMode(mode, stream->mediaInfo());
    auto rule = ruleForMimeType(mime);
    if (!rule) {
        r = kUnsupportedCodec;
        return false;
    }
    if (!canKeepStreamWithRule(stream, rule, profile, mode, directStreaming, &r)) return false;
    if (stream->type() == OVMediaInfoStream::kVideo && settings && settings->forceDeinterlacing()) {
        r = kDeinterlacing;
        return false;
    }
    return true;
}

// Applies the user's value for the rule, the mode's policy and the codec's own demands, then the
// checks shared by all codecs. profile is used only for the bitrate limits at the end; where those
// apply, a null one means the track is rejected.
bool OVConversionRuleManager::canKeepStreamWithRule(const std::shared_ptr<OVMediaInfoStream>& stream,
                                                    const std::shared_ptr<OVConversionRule>& rule,
                                                    const std::shared_ptr<OVConversionProfile>& profile, int32_t mode,
                                                    bool directStreaming, int32_t* reason) const
{
    int32_t scratch = 0;
    int32_t& r = reason ? *reason : scratch;
    r = kNoReason;
    if (!stream || !rule) {
        r = kUnsupportedCodec;
        return false;
    }
    const std::string value = valueForRule(rule)->valueId();
    const uint64_t policy = OVConversionProfileManager::instance()->trackKeepingPolicyForMode(mode);
    const int64_t bitrate = intProperty(stream->property(kOVPropertyAverageBitrate));
    const bool streamingOrDownloading = directStreaming || mode == OVConversionProfileManager::kModeDownload;
    auto fail = [&](int32_t why) {
        r = why;
        return false;
    };
    if (value == "convert" || policy == OVConversionProfileManager::kNeverKeep) return fail(kKeepingDisabled);

    const std::string& ruleId = rule->ruleId();
    if (ruleId == "video/x-h264") {
        if (fileMimeType(stream) == "video/x-msvideo") return fail(kH264InAVI);
        if (boolProperty(stream->property(kOVPropertyMissingTimestamps))) return fail(kMissingTimestamps);
        auto server = OVServer::currentServerInfo();
        if (server && server->version() >= kIDRCheckServerVersion &&
            !boolProperty(stream->property(kOVPropertyIDRFramePresent)))
            return fail(kMissingIDRFrames);
        if (boolProperty(stream->property(kOVPropertyPAFF))) return fail(kPAFFInterlacing);
        if (!OVCodecUtil::deviceSupportsRefFrames(refFrameCount(stream->property(kOVPropertyNumRefFrames))))
            return fail(kTooManyReferenceFrames);
        double frameRate = 0;
        if (auto v = stream->property(kOVPropertyFramerate); v && v->fraction() && v->fraction()->denominator() != 0)
            frameRate = double(v->fraction()->numerator()) / v->fraction()->denominator();
        // This call is the one place where "optimistic" and "conservative" differ for H.264.
        if (!OVCodecUtil::deviceSupportsH264Profile(h264TableValue(stream->property(kOVPropertyProfile),
                                                                   &OVCodecUtil::h264ProfileFromId),
                                                    h264TableValue(stream->property(kOVPropertyLevel),
                                                                   &OVCodecUtil::h264LevelFromId),
                                                    frameRate, bitrate, value == "optimistic"))
            return fail(kUnsupportedCodec);
    } else if (ruleId == "video/mp4") {
        // In an ordinary stream, neither direct nor a download, MPEG-4 video is not kept, whatever
        // the rule's value says.
        if (!streamingOrDownloading) return fail(kUnsupportedCodec);
        // Plain MPEG-4 is kept with "conservative" or "optimistic", the flavours only with
        // "optimistic".
        if (isMPEG4(stream, false)) {
            if (value != "conservative" && value != "optimistic") return fail(kKeepingDisabled);
        } else if (value != "optimistic") {
            return fail(kKeepingDisabled);
        }
    } else if (ruleId == "audio/mpeg") {
        const int64_t channels = intProperty(stream->property(kOVPropertyChannels));
        if (channels != 2 && !OVAppInfo::instance()->supportsMultiChannelAudio()) return fail(kMultichannelAudio);
        if (!streamingOrDownloading) {
            int64_t sampleRate = intProperty(stream->property(kOVPropertySampleRate));
            // 24000 and a missing rate, read as 0, fail; 44100 and 48000 pass. Direct streaming
            // and downloads are not held to this range.
            if (sampleRate < 24001 || sampleRate > 48000) return fail(kUnsupportedSampleRate);
        }
        if (intProperty(stream->property(kOVPropertyMpegVersion)) == 1) {
            int64_t layer = intProperty(stream->property(kOVPropertyMpeg1Layer));
            // MPEG-1 audio passes only as layer 3 and only in an ordinary stream; for direct
            // streaming or a download it is rejected.
            if (layer != 3 || streamingOrDownloading) return fail(kUnsupportedCodec);
            if (channels != 2) return fail(kNoReason);
        }
        // A download judged with direct streaming off needs "keep" as well. So does layer 3 audio,
        // since it gets this far only outside direct streaming.
        if (value == "keep-if-direct" && !directStreaming) return fail(kKeepingDisabled);
    } else {
        return fail(kUnsupportedCodec);
    }

    // Common checks.
    auto info = stream->mediaInfo();
    double delay = 0;
    if (auto v = stream->property(kOVPropertyDataDelay)) delay = v->asDouble();
    // The delay is taken relative to the file's start time: 1.5 with a start of 0.2 leaves 1.3 and
    // fails, with a start of 0.6 it leaves 0.9 and passes.
    if (delay - (info ? info->initialTime() : 0) > 1.0) return fail(kGapsAtBeginning);
    // Direct streaming skips the per-track limits; isDirectlySupported holds the whole file's
    // bitrate against a common limit instead.
    if (directStreaming || policy != OVConversionProfileManager::kKeepWithinLimits) return true;
    if (bitrate == 0 || !profile) return fail(kOutsideLimits);
    // Downloads get headroom: profile "2048" allows 1792 kbit/s of video when streaming and about
    // 1792 * 1.2 = 2150 kbit/s in a download.
    double multiplier = mode == OVConversionProfileManager::kModeDownload ? profile->downloadBitrateMultiplier() : 1.0;
    std::string mime = stringProperty(stream->property(kOVPropertyMimeType));
    if (isMPEG4(stream, true)) mime = "video/mp4";
    if (mime.starts_with("audio") && double(bitrate) > multiplier * double(profile->maxAudioBitrate()))
        return fail(kOutsideLimits);
    if (mime.starts_with("video") && double(bitrate) > multiplier * double(profile->maxVideoBitrate()))
        return fail(kOutsideLimits);
    return true;
}

// Tells whether the file can be played or downloaded without conversion. Settings and modes that
// rule it out come first, then the file type, the video and the chosen audio track, and last the
// direct-streaming rule and the bitrate of the whole file. Items that name an original are results
// of a conversion and can leave early with true.
bool OVConversionRuleManager::isDirectlySupported(const std::shared_ptr<Orvane_OVItem>& item, int32_t mode) const
{
    if (!item) return false;
    auto streamSettings = OVItemStreamSettings::streamSettingsForItem(item);
    auto settings = OVItemSettings::settingsForItem(item);
    if (settings && (settings->forceConversion() || settings->pixelAspectRatioOverride())) return false;
    const bool converted = item->originalItemId().has_value();
    if (mode == 2) return false;
    // A converted item is downloaded as it is, before its file type or tracks are looked at.
    if (converted && mode == OVConversionProfileManager::kModeDownload) return true;
    const bool streaming = mode == 0 || mode == 1;
    if (streaming && castReceiverConnected()) return false;

    auto info = item->mediaInfo();
    std::string mime = info ? stringProperty(info->property(kOVPropertyMimeType)) : std::string();
    // Without media info the type is empty and the method ends here, so info is not null below.
    if (mime != "video/quicktime" && mime != "application/x-3gp") return false;

    if (auto video = info->videoStream()) {
        if (auto subtitle = streamSettings ? streamSettings->subtitleStream() : nullptr) {
            // Only raw text subtitles held in the file itself go with direct use; external ones or
            // another type rule it out.
            if (boolProperty(subtitle->property(kOVPropertyExternal)) ||
                stringProperty(subtitle->property(kOVPropertyMimeType)) != "text/x-raw")
                return false;
        }
        // Passing true for direct streaming opens the cases reserved for it, such as
        // "keep-if-direct" audio and MPEG-4 video in a stream, and leaves the bitrate to the check
        // at the end.
        if (!canKeepStream(video, settings, streamSettings, mode, true, nullptr)) return false;
    }
    if (auto audio = streamSettings ? streamSettings->audioStream() : nullptr) {
        if (!canKeepStream(audio, settings, streamSettings, mode, true, nullptr)) return false;
        if (intProperty(audio->property(kOVPropertyMpegVersion)) == 1) return false;
    }
    if (settings && settings->forceDeinterlacing()) return false;
    // Converted items skip the direct-streaming rule and the whole-file bitrate limit.
    if (converted) return true;
    // The rule's default is "no", so original files are streamed directly only after the user
    // enables it. Downloads do not ask this rule.
    if (streaming && valueForRule(ruleForMimeType("mpeg4-direct"))->valueId() == "no") return false;

    auto profiles = OVConversionProfileManager::instance();
    uint64_t policy = profiles->trackKeepingPolicyForMode(mode);
    if (policy == OVConversionProfileManager::kNeverKeep) return false;
    if (policy == OVConversionProfileManager::kKeepWithinLimits) {
        auto profile = profiles->profileForMode(mode, info);
        if (!profile) return false;
        double multiplier = mode == OVConversionProfileManager::kModeDownload ? profile->downloadBitrateMultiplier() : 1.0;
        // Remotely over Wi-Fi with profile "768" the limit is (96 + 672) * 1000 + 128000 = 896000
        // bit/s. The extra 128000 is added after the multiplier, so it does not grow for
        // downloads.
        double limit = multiplier * double(profile->maxAudioBitrate() + profile->maxVideoBitrate()) + 128000;
        return double(intProperty(info->property(kOVPropertyAverageBitrate))) <= limit;
    }
    return true;
}

// Tries direct use first and judges the tracks one by one only when that fails. A null item is
// accepted: it is not direct and has no tracks, so no text is set.
std::shared_ptr<OVConversionRuleManagerItemStatusInfo> OVConversionRuleManager::statusInfoForItem(
    const std::shared_ptr<Orvane_OVItem>& item, int32_t mode) const
{
    auto status = std::make_shared<OVConversionRuleManagerItemStatusInfo>();
    const gfx::TextAttributes regular{{gfx::kFontAttributeName, gfx::Font::systemFont(15)}};
    const gfx::TextAttributes bold{{gfx::kFontAttributeName, gfx::Font::boldSystemFont(15)}};
    const bool download = mode == OVConversionProfileManager::kModeDownload;
    status->direct = isDirectlySupported(item, mode);
    if (status->direct) {
        status->shortStatus = download ? "Downloading Original File" : "Playing Original File";
        status->longStatus.append(download ? "File will be downloaded as is, without any processing (Direct Download)"
                                           : "File will be played as is, without any processing (Direct Playback)",
                                  regular);
        // The per-track fields are left untouched here, since no track is judged on its own.
        return status;
    }
    auto streamSettings = item ? OVItemStreamSettings::streamSettingsForItem(item) : nullptr;
    auto settings = item ? OVItemSettings::settingsForItem(item) : nullptr;
    auto audio = streamSettings ? streamSettings->audioStream() : nullptr;
    auto video = item && item->mediaInfo() ? item->mediaInfo()->videoStream() : nullptr;
    int32_t audioReason = 0, videoReason = 0;
    status->hasAudio = audio != nullptr;
    status->convertingAudio = audio && !canKeepStream(audio, settings, streamSettings, mode, &audioReason);
    status->hasVideo = video != nullptr;
    status->convertingVideo = video && !canKeepStream(video, settings, streamSettings, mode, &videoReason);

    const bool audioKept = status->hasAudio && !status->convertingAudio;
    const bool videoKept = status->hasVideo && !status->convertingVideo;
    // With two tracks that differ, the text names only the converted one: kept video and converted
    // audio give "Audio track will be converted".
    if (audioKept && !status->hasVideo)
        status->shortStatus = "Audio track will be preserved";
    else if (status->convertingAudio && (!status->hasVideo || videoKept))
        status->shortStatus = "Audio track will be converted";
    else if (videoKept && !status->hasAudio)
        status->shortStatus = "Video track will be preserved";
    else if (status->convertingVideo && (!status->hasAudio || audioKept))
        status->shortStatus = "Video track will be converted";
    else if (status->convertingAudio && status->convertingVideo)
        status->shortStatus = "Both tracks will be converted";
    else if (audioKept && videoKept)
        status->shortStatus = "Both tracks will be preserved";

    auto describe = [&](bool converting, int32_t reason, const char* convertingTitle, const char* keepingTitle,
                        const char* keepingText) {
        if (converting) {
            status->longStatus.append(std::string(convertingTitle) + "\n", bold);
            if (auto text = rejectionReasonToString(reason)) status->longStatus.append(*text, regular);
        } else {
            status->longStatus.append(std::string(keepingTitle) + "\n", bold);
            status->longStatus.append(std::string(keepingText) + "\n", regular);
        }
    };
    if (status->hasVideo)
        describe(status->convertingVideo, videoReason, "Converting Video Track", "Keeping Original Video Track \u2713",
                 "Original video track is supported");
    if (status->hasAudio) {
        // The small blank gap is wanted only between two sections, not above a lone audio one.
        if (!status->longStatus.empty())
            status->longStatus.append("\n\n", {{gfx::kFontAttributeName, gfx::Font::systemFont(5)}});
        describe(status->convertingAudio, audioReason, "Converting Audio Track", "Keeping Original Audio Track \u2713",
                 "Original audio track is supported");
    }
    return status;
}

std::optional<std::string> OVConversionRuleManager::rejectionReasonToString(int32_t reason)
{
    // The reason code is the index, so a new text goes in at the position of its constant, and the
    // range check below has to grow with the list.
    static const char* const kTexts[] = {
        nullptr,
        "Force Conversion is enabled",
        "Codec is unsupported by the device",
        "Keeping track is disabled in passthrough settings",
        "Too many reference frames (only 15 supported)",
        "Multichannel audio tracks must be converted",
        "Track is not within bitrate or size limits",
        "Unsupported audio sample rate",
        "Volume boost requires audio conversion",
        "Audio sync requires conversion",
        "Deinterlacing requires video conversion",
        "Hard subtitles require video conversion",
        "Gaps in stream at the beginning of file",
        "H.264 stream from AVI must to be converted",
        "Missing timestamps",
        "Missing IDR frames in stream",
        "H.264 PAFF interlacing not supported",
    };
    if (reason < 1 || reason > 16) return std::nullopt;
    return std::string(kTexts[reason]);
}
