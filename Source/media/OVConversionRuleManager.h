#pragma once
// Decides, for an item and a network mode (0 local network, 1 remote over Wi-Fi, 2 cellular, 3 download),
// whether the server may hand the file over unchanged, and for each audio or video track whether it can be
// kept or must be converted, with the reason. Also works out the current network mode. Main thread and the
// shared background queue.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Foundation/Object.h"
#include "Platform/Graphics/AttributedString.h"
#include "Source/media/OVConversionRule.h"

class OVConversionProfile;
class OVItemSettings;
class OVItemStreamSettings;
class OVMediaInfoStream;
class Orvane_OVItem;

constexpr const char* kOVConversionRulesKey = "conversionRules";

class OVConversionRuleManagerItemStatusInfo : public fnd::Object {
public:
    const char* className() const override { return "OVConversionRuleManagerItemStatusInfo"; }
    bool direct = false;
    bool hasVideo = false;
    bool convertingVideo = false;
    bool hasAudio = false;
    bool convertingAudio = false;
    std::optional<std::string> shortStatus;
    gfx::AttributedString longStatus;
};

class OVConversionRuleManager : public fnd::Object {
public:
    enum RejectionReason : int32_t {
        kNoReason = 0,
        kForceConversion = 1,
        kUnsupportedCodec = 2,
        kKeepingDisabled = 3,
        kTooManyReferenceFrames = 4,
        kMultichannelAudio = 5,
        kOutsideLimits = 6,
        kUnsupportedSampleRate = 7,
        kVolumeBoost = 8,
        kAudioSync = 9,
        kDeinterlacing = 10,
        kHardSubtitles = 11,
        kGapsAtBeginning = 12,
        kH264InAVI = 13,
        kMissingTimestamps = 14,
        kMissingIDRFrames = 15,
        kPAFFInterlacing = 16,
    };

    static std::shared_ptr<OVConversionRuleManager> instance();
    static void resetInstanceForTesting();  // also forgets the last network mode

    OVConversionRuleManager();
    const char* className() const override { return "OVConversionRuleManager"; }

    // 0 on the local network (found by DNS-SD while on Wi-Fi, or a local cached address), 1 remote over Wi-Fi,
    // 2 cellular; the last computed mode when nothing tells. Never 3.
    int32_t currentNetworkMode();

    const std::vector<std::shared_ptr<OVConversionRule>>& allConversionRules() const { return rules_; }
    std::shared_ptr<OVConversionRule> ruleForMimeType(const std::string& ruleId) const;
    // The stored choice, or the default when nothing (or a value the rule does not offer) is stored.
    std::shared_ptr<OVConversionRuleValue> valueForRule(const std::shared_ptr<OVConversionRule>& rule) const;
    void setValue(const std::shared_ptr<OVConversionRuleValue>& value, const std::shared_ptr<OVConversionRule>& rule);
    void reset();

    static bool convertIfAudioGain() { return true; }
    static bool convertIfHardSubtitles() { return true; }
    static bool isMPEG4(const std::shared_ptr<OVMediaInfoStream>& stream, bool allowFlavors);

    bool canUseSoftSubtitles(const std::shared_ptr<OVItemSettings>& settings,
                             const std::shared_ptr<OVItemStreamSettings>& streamSettings) const;
    // reason may be nullptr.
    bool canKeepStream(const std::shared_ptr<OVMediaInfoStream>& stream, const std::shared_ptr<OVItemSettings>& settings,
                       const std::shared_ptr<OVItemStreamSettings>& streamSettings, int32_t mode,
                       int32_t* reason) const;
    bool canKeepStream(const std::shared_ptr<OVMediaInfoStream>& stream, const std::shared_ptr<OVItemSettings>& settings,
                       const std::shared_ptr<OVItemStreamSettings>& streamSettings, int32_t mode,
                       bool directStreaming, int32_t* reason) const;
    bool canKeepStreamWithRule(const std::shared_ptr<OVMediaInfoStream>& stream,
                               const std::shared_ptr<OVConversionRule>& rule,
                               const std::shared_ptr<OVConversionProfile>& profile, int32_t mode, bool directStreaming,
                               int32_t* reason) const;
    bool isDirectlySupported(const std::shared_ptr<Orvane_OVItem>& item, int32_t mode) const;
    std::shared_ptr<OVConversionRuleManagerItemStatusInfo> statusInfoForItem(const std::shared_ptr<Orvane_OVItem>& item,
                                                                             int32_t mode) const;
    static std::optional<std::string> rejectionReasonToString(int32_t reason);

    // Items ask the rules whether a track of theirs can be kept (the overview's check mark), with the item's
    // settings and stream choice in the current network mode.
    static void installItemServices();

    // Whether the cast integration is connected to a receiver (none installed: not connected).
    static void setCastReceiverConnectedProvider(std::function<bool()> provider);

private:
    std::vector<std::shared_ptr<OVConversionRule>> rules_;
};
