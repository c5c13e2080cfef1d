#pragma once
// One conversion profile: the bitrates and size the server produces for a stream or a download when the
// client names the profile's id.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Foundation/Object.h"

class OVConversionProfile : public fnd::Object {
public:
    OVConversionProfile(std::string profileId, std::string displayName, std::optional<std::string> displayDescription,
                        int32_t resolutionLimit, std::vector<std::string> videoProfiles,
                        std::vector<std::string> alternativeAudioProfiles,
                        std::optional<std::vector<std::string>> mainAudioProfiles, float downloadBitrateMultiplier)
        : profileId_(std::move(profileId)),
          displayName_(std::move(displayName)),
          displayDescription_(std::move(displayDescription)),
          resolutionLimit_(resolutionLimit),
          videoProfiles_(std::move(videoProfiles)),
          alternativeAudioProfiles_(std::move(alternativeAudioProfiles)),
          mainAudioProfiles_(std::move(mainAudioProfiles)),
          downloadBitrateMultiplier_(downloadBitrateMultiplier)
    {
    }
    const char* className() const override { return "OVConversionProfile"; }

    const std::string& profileId() const { return profileId_; }
    const std::string& displayName() const { return displayName_; }
    const std::optional<std::string>& displayDescription() const { return displayDescription_; }
    // Height limit in lines; 0: none.
    int32_t resolutionLimit() const { return resolutionLimit_; }
    // For the download profiles: the playback profile ids for a normal and a high frame rate.
    const std::vector<std::string>& videoProfiles() const { return videoProfiles_; }
    const std::vector<std::string>& alternativeAudioProfiles() const { return alternativeAudioProfiles_; }
    const std::optional<std::vector<std::string>>& mainAudioProfiles() const { return mainAudioProfiles_; }
    float downloadBitrateMultiplier() const { return downloadBitrateMultiplier_; }
    bool forced() const { return forced_; }
    void setForced(bool v) { forced_ = v; }

    // Bit/s: the largest leading integer of the ids, times 1000; 0 for no ids.
    int64_t maxVideoBitrate() const;
    int64_t maxAudioBitrate() const;
    // "720p" (capped at 1080p); none when there is no limit.
    std::optional<std::string> displayResolutionLimit() const;
    // "<name>, <resolution>" or the name alone.
    std::string displayNameAndResolutionLimit() const;

private:
    std::string profileId_;
    std::string displayName_;
    std::optional<std::string> displayDescription_;
    int32_t resolutionLimit_;
    std::vector<std::string> videoProfiles_;
    std::vector<std::string> alternativeAudioProfiles_;
    std::optional<std::vector<std::string>> mainAudioProfiles_;
    float downloadBitrateMultiplier_;
    bool forced_ = false;
};
