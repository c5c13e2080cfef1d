#pragma once
// The fixed table of conversion profiles, the profiles offered for each network mode (0 local network,
// 1 remote over Wi-Fi, 2 cellular, 3 download), the user's selected profile and track-keeping policy per
// mode (kept in user defaults on this device only), and the pick of a profile for an item. Thread-safe.

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Platform/Foundation/Object.h"
#include "Source/media/OVConversionProfile.h"

class OVFraction;
class OVMediaInfo;

constexpr const char* kOVSelectedConversionProfilesKey = "selectedConversionProfiles";
constexpr const char* kOVSelectedTrackKeepingPoliciesKey = "selectedTrackKeepingPolicies";

class OVConversionProfileManager : public fnd::Object {
public:
    static constexpr int64_t kModeCount = 4;
    static constexpr int64_t kModeDownload = 3;
    // Track-keeping policies.
    static constexpr uint64_t kKeepWheneverAllowed = 0;
    static constexpr uint64_t kKeepWithinLimits = 1;
    static constexpr uint64_t kNeverKeep = 2;

    // The process-wide manager, made (and its selections read) on first use.
    static std::shared_ptr<OVConversionProfileManager> instance();
    // Forgets the manager, so the next instance() reads the user defaults again (tests).
    static void resetInstanceForTesting();

    OVConversionProfileManager();
    const char* className() const override { return "OVConversionProfileManager"; }

    const std::vector<std::shared_ptr<OVConversionProfile>>& allProfiles() const { return allProfiles_; }
    // Empty for a mode outside 0...3.
    std::vector<std::shared_ptr<OVConversionProfile>> profilesForMode(int64_t mode) const;
    // The first profile with that id; nullptr when there is none.
    std::shared_ptr<OVConversionProfile> profileForId(const std::string& profileId) const;

    std::shared_ptr<OVConversionProfile> selectedProfileForMode(int64_t mode) const;
    bool isProfileSelected(const std::shared_ptr<OVConversionProfile>& profile, int64_t mode) const;
    void changeProfileSelection(const std::shared_ptr<OVConversionProfile>& profile, int64_t mode);
    uint64_t trackKeepingPolicyForMode(int64_t mode) const;
    void setTrackKeepingPolicy(uint64_t policy, int64_t mode);
    // Removes both user-defaults keys and goes back to the defaults of every mode.
    void reset();

    // The profile for an item: from its video stream's "Width", "Height" and "Framerate".
    std::shared_ptr<OVConversionProfile> profileForMode(int64_t mode, const std::shared_ptr<OVMediaInfo>& mediaInfo) const;
    // Modes 0 to 2: the selection. Download: the smallest size class at or below the selection that the video
    // fits, then its playback profile for a normal or a high (above 30 fps) frame rate.
    std::shared_ptr<OVConversionProfile> profileForMode(int64_t mode, double width, double height,
                                                        const std::shared_ptr<OVFraction>& framerate) const;

private:
    void addProfile(std::string profileId, std::string name, std::optional<std::string> description, int32_t limit,
                    std::vector<std::string> video, std::vector<std::string> alternativeAudio,
                    std::optional<std::string> mainAudio, float multiplier = 1.2f);
    void restoreDefaults();  // under mutex_
    void loadSelections();   // under mutex_
    void saveSelections();   // under mutex_

    std::vector<std::shared_ptr<OVConversionProfile>> allProfiles_;
    std::array<std::vector<std::shared_ptr<OVConversionProfile>>, kModeCount> allProfilesForMode_;
    mutable std::mutex mutex_;
    std::array<std::string, kModeCount> modeToSelectedProfile_;
    std::array<uint64_t, kModeCount> modeToTrackKeepingPolicy_{};
};
