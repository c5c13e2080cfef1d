/*
 * Builds the fixed profile table, then lays the user's stored choices over the built-in defaults
 * and answers which profile applies to a mode or an item. The table is filled once in the
 * constructor and only read afterwards, so lookups by id take no lock; the two per-mode arrays
 * change at run time and are guarded by mutex_. A new choice writes both arrays back to the user
 * defaults. For a download the selection is only a starting point: profileForMode may step down to
 * a smaller size class and then follows that row's ids to a playback profile.
 */
#include "Source/media/OVConversionProfileManager.h"

#include <algorithm>

#include "Platform/Foundation/UserDefaults.h"
#include "Source/media/OVFraction.h"
#include "Source/media/OVMediaInfo.h"
#include "Source/media/OVMediaInfoStream.h"
#include "Source/media/OVPropertyKeys.h"
#include "Source/core/OVSharedInstance.h"

namespace {

// Indexed by mode, like the other per-mode arrays here. Each id must exist in the table, because
// selectedProfileForMode falls back to it when the current one finds no profile.
constexpr std::array<const char*, OVConversionProfileManager::kModeCount> kDefaultSelections = {
    "2560", "768", "512c", "download-720"};
// The local network keeps tracks whenever allowed; the other three modes keep them only within the
// profile's bitrate limits.
constexpr std::array<uint64_t, OVConversionProfileManager::kModeCount> kDefaultPolicies = {0, 1, 1, 1};

// Every id here needs a row in the constructor's table: an unknown one would put a null pointer
// into allProfilesForMode_, which the walk in profileForMode dereferences. The order of the
// download row matters too, since that walk goes from the selection towards the front.
const std::array<std::vector<const char*>, OVConversionProfileManager::kModeCount> kModeProfileIds = {{
    {"256", "384", "512", "768", "1024", "1280", "1536", "2048", "2560", "3072", "5120", "10240", "15360", "20480"},
    {"adaptive1", "adaptive2", "384", "512", "768", "1024", "1536", "2048", "2560", "5120", "10240", "15360",
     "20480"},
    {"64c", "adaptive1c", "adaptive2c", "128c", "256c", "384c", "512c", "768c", "1024c", "1536c", "2048c"},
    {"download-small", "download-576", "download-576hq", "download-720", "download-720hq", "download-1080"},
}};

OVSharedInstance<OVConversionProfileManager> gShared;

// A list of two or more ids loses every "32"; a single "32" stays.
std::vector<std::string> withoutFillers(std::vector<std::string> ids)
{
    // {"144", "512", "32"} becomes {"144", "512"}, while {"32"} is left as it is, so a profile
    // whose only id is "32" still has a ceiling of 32000 bit/s.
    if (ids.size() >= 2) std::erase(ids, std::string("32"));
    return ids;
}

// Ids of older versions, as the current table names them.
std::string translatedId(const std::string& id, int64_t mode)
{
    if (mode == OVConversionProfileManager::kModeDownload) {
        if (id == "variable-low") return "download-small";
        if (id == "variable-med" || id == "variable-high-sd") return "download-576";
        if (id == "variable-high-hd") return "download-720";
        // Current ids pass through unchanged, even one the table lacks; loadSelections makes that
        // check.
        if (id.starts_with("download-")) return id;
        return "download-720";
    }
    if (id == "variable-low") return "768";
    if (id == "variable-med") return "1024";
    if (id == "variable-high-sd") return "1280";
    if (id == "variable-high-hd") return "1536";
    return id;
}

bool validMode(int64_t mode)
{
    return mode >= 0 && mode < OVConversionProfileManager::kModeCount;
}

}  // namespace

std::shared_ptr<OVConversionProfileManager> OVConversionProfileManager::instance()
{
    return gShared.get();
}

void OVConversionProfileManager::resetInstanceForTesting()
{
    gShared.take();
}

OVConversionProfileManager::OVConversionProfileManager()
{
    using L = std::vector<std::string>;
    // With no video ids this profile's video ceiling is 0, so a video track with a known bitrate
    // is over it wherever limits apply. Its audio ceiling comes from "64a" and is 64000 bit/s.
    addProfile("64c", "64 kbit/s", "Required for Cellular", 0, {}, {}, "64a");
    addProfile("adaptive1c", "192-560 kbit/s", "Adaptive Streaming", 0, L{"144", "512", "32"}, L{"48", "32"}, {});
    addProfile("adaptive2c", "384-768 kbit/s", "Adaptive Streaming", 0, L{"320", "704", "32"}, L{"64", "32"}, {});
    addProfile("128c", "128 kbit/s", {}, 0, L{"96", "32"}, L{"32"}, "32");
    addProfile("256c", "256 kbit/s", {}, 0, L{"208", "32"}, L{"48", "32"}, {});
    addProfile("384c", "384 kbit/s", {}, 0, L{"336", "32"}, L{"48", "32"}, {});
    addProfile("512c", "512 kbit/s", {}, 0, L{"448", "32"}, L{"64", "32"}, {});
    addProfile("768c", "768 kbit/s", {}, 0, L{"672", "32"}, L{"96", "32"}, {});
    addProfile("1024c", "1024 kbit/s", {}, 576, L{"896", "32"}, L{"128", "32"}, {});
    addProfile("1536c", "1536 kbit/s", {}, 720, L{"1344", "32"}, L{"192", "32"}, {});
    addProfile("2048c", "2048 kbit/s", {}, 720, L{"1792", "32"}, L{"256", "32"}, {});
    addProfile("adaptive1", "192-560 kbit/s", "Adaptive Streaming", 0, L{"144", "336", "512"}, L{"48"}, {});
    addProfile("adaptive2", "384-768 kbit/s", "Adaptive Streaming", 0, L{"320", "512", "704"}, L{"64"}, {});
    addProfile("128", "128 kbit/s", {}, 0, L{"96"}, L{"32"}, {});
    addProfile("256", "256 kbit/s", {}, 0, L{"208"}, L{"48"}, {});
    addProfile("384", "384 kbit/s", {}, 0, L{"336"}, L{"48"}, {});
    addProfile("512", "512 kbit/s", {}, 0, L{"448"}, L{"64"}, {});
    addProfile("768", "768 kbit/s", {}, 0, L{"672"}, L{"96"}, {});
    addProfile("1024", "1024 kbit/s", {}, 576, L{"896"}, L{"128"}, {});
    addProfile("1280", "1280 kbit/s", {}, 576, L{"1120"}, L{"160"}, {});
    addProfile("1536", "1536 kbit/s", {}, 720, L{"1344"}, L{"192"}, {});
    addProfile("2048", "2048 kbit/s", {}, 720, L{"1792"}, L{"256"}, {});
    addProfile("2560", "2560 kbit/s", {}, 720, L{"2304"}, L{"256"}, {});
    addProfile("3072", "3072 kbit/s", {}, 720, L{"2816"}, L{"256"}, {});
    addProfile("5120", "5120 kbit/s", {}, 720, L{"4864"}, L{"256"}, {});
    addProfile("10240", "10 mbit/s", {}, 2160, L{"9986"}, L{"256"}, {}, 2.0f);
    addProfile("15360", "15 mbit/s", {}, 2160, L{"15104"}, L{"256"}, {}, 2.0f);
    addProfile("20480", "20 mbit/s", {}, 2160, L{"20224"}, L{"256"}, {}, 2.0f);
    addProfile("1280hq", "1280 kbit/s", {}, 576, L{"1120"}, L{"160"}, {}, 2.5f);
    addProfile("1536hq", "1536 kbit/s", {}, 720, L{"1344"}, L{"192"}, {}, 2.5f);
    addProfile("2048hq", "2048 kbit/s", {}, 720, L{"1792"}, L{"256"}, {}, 2.5f);
    addProfile("3072hq", "3072 kbit/s", {}, 720, L{"2816"}, L{"256"}, {}, 3.5f);
    addProfile("5120hq", "5120 kbit/s", {}, 720, L{"4864"}, L{"256"}, {}, 3.0f);
    // The video ids of the download rows name other rows of this table, so removing or renaming
    // one of those means changing these lists as well.
    addProfile("download-small", "Small Size", {}, 0, L{"768", "768"}, {}, {});
    addProfile("download-576", "576p", {}, 576, L{"1024", "1280"}, {}, {});
    addProfile("download-576hq", "576p HQ", {}, 576, L{"1536hq", "2048hq"}, {}, {});
    addProfile("download-720", "720p", {}, 720, L{"2048", "3072"}, {}, {});
    addProfile("download-720hq", "720p HQ", {}, 720, L{"3072hq", "5120hq"}, {}, {});
    addProfile("download-1080", "1080p", {}, 2160, L{"10240", "10240"}, {}, {});

    // Needs the "64c" row to exist, as the result is used unchecked. A forced profile counts as
    // selected in isProfileSelected for any mode.
    profileForId("64c")->setForced(true);
    // Shares the table's own objects instead of copying them; profileForMode later finds the
    // selection in this list by comparing pointers.
    for (int64_t mode = 0; mode < kModeCount; ++mode)
        for (const char* id : kModeProfileIds[mode]) allProfilesForMode_[mode].push_back(profileForId(id));

    // The two calls expect the lock to be held. Defaults go first so that a mode whose stored
    // entry is missing or unknown still has a valid choice.
    std::lock_guard lock(mutex_);
    restoreDefaults();
    loadSelections();
}

void OVConversionProfileManager::addProfile(std::string profileId, std::string name,
                                            std::optional<std::string> description, int32_t limit,
                                            std::vector<std::string> video, std::vector<std::string> alternativeAudio,
                                            std::optional<std::string> mainAudio, float multiplier)
{
    std::optional<std::vector<std::string>> main;
    if (mainAudio) main = std::vector<std::string>{*mainAudio};
    allProfiles_.push_back(std::make_shared<OVConversionProfile>(
        std::move(profileId), std::move(name), std::move(description), limit, withoutFillers(std::move(video)),
        withoutFillers(std::move(alternativeAudio)), std::move(main), multiplier));
}

std::vector<std::shared_ptr<OVConversionProfile>> OVConversionProfileManager::profilesForMode(int64_t mode) const
{
    return validMode(mode) ? allProfilesForMode_[mode] : std::vector<std::shared_ptr<OVConversionProfile>>{};
}

std::shared_ptr<OVConversionProfile> OVConversionProfileManager::profileForId(const std::string& profileId) const
{
    for (const auto& profile : allProfiles_)
        if (profile->profileId() == profileId) return profile;
    return nullptr;
}

void OVConversionProfileManager::restoreDefaults()
{
    for (int64_t mode = 0; mode < kModeCount; ++mode) {
        modeToSelectedProfile_[mode] = kDefaultSelections[mode];
        modeToTrackKeepingPolicy_[mode] = kDefaultPolicies[mode];
    }
}

void OVConversionProfileManager::loadSelections()
{
    auto& defaults = fnd::UserDefaults::standard();
    fnd::Value selections = defaults.object(kOVSelectedConversionProfilesKey);
    // Entries are matched to modes by position, so a list of another length is ignored as a whole
    // and the defaults stand.
    if (selections.isArray() && selections.asArray().size() == size_t(kModeCount)) {
        for (int64_t mode = 0; mode < kModeCount; ++mode) {
            std::string id = translatedId(selections.asArray()[mode].asString(), mode);
            // An id this table does not know (a newer version's, or a damaged store) would leave the mode with
            // no profile at all, so nothing could be played or downloaded: keep the mode's default instead.
            if (profileForId(id)) modeToSelectedProfile_[mode] = std::move(id);
        }
    }
    fnd::Value policies = defaults.object(kOVSelectedTrackKeepingPoliciesKey);
    if (policies.isArray() && policies.asArray().size() == size_t(kModeCount)) {
        for (int64_t mode = 0; mode < kModeCount; ++mode)
            modeToTrackKeepingPolicy_[mode] = policies.asArray()[mode].asUInt(kDefaultPolicies[mode]);
    }
}

void OVConversionProfileManager::saveSelections()
{
    // Both lists are written in mode order, the layout loadSelections expects, even when only one
    // of them changed.
    fnd::Value::Array selections, policies;
    for (int64_t mode = 0; mode < kModeCount; ++mode) {
        selections.emplace_back(modeToSelectedProfile_[mode]);
        policies.emplace_back(modeToTrackKeepingPolicy_[mode]);
    }
    auto& defaults = fnd::UserDefaults::standard();
    defaults.set(kOVSelectedConversionProfilesKey, fnd::Value(std::move(selections)));
    defaults.set(kOVSelectedTrackKeepingPoliciesKey, fnd::Value(std::move(policies)));
}

std::shared_ptr<OVConversionProfile> OVConversionProfileManager::selectedProfileForMode(int64_t mode) const
{
    if (!validMode(mode)) return nullptr;
    std::string id;
    {
        // Only the id is copied under the lock. The mutex is not recursive, so code that already
        // holds it must not call this method.
        std::lock_guard lock(mutex_);
        id = modeToSelectedProfile_[mode];
    }
    auto profile = profileForId(id);
    return profile ? profile : profileForId(kDefaultSelections[mode]);
}

bool OVConversionProfileManager::isProfileSelected(const std::shared_ptr<OVConversionProfile>& profile,
                                                   int64_t mode) const
{
    if (!profile) return false;
    if (profile->forced()) return true;
    auto selected = selectedProfileForMode(mode);
    return selected && selected->profileId() == profile->profileId();
}

void OVConversionProfileManager::changeProfileSelection(const std::shared_ptr<OVConversionProfile>& profile,
                                                        int64_t mode)
{
    if (!profile || !validMode(mode)) return;
    std::lock_guard lock(mutex_);
    modeToSelectedProfile_[mode] = profile->profileId();
    saveSelections();
}

uint64_t OVConversionProfileManager::trackKeepingPolicyForMode(int64_t mode) const
{
    // An unknown mode gets the strictest policy, so a caller converts instead of keeping a track.
    if (!validMode(mode)) return kNeverKeep;
    std::lock_guard lock(mutex_);
    return modeToTrackKeepingPolicy_[mode];
}

void OVConversionProfileManager::setTrackKeepingPolicy(uint64_t policy, int64_t mode)
{
    if (!validMode(mode)) return;
    std::lock_guard lock(mutex_);
    modeToTrackKeepingPolicy_[mode] = policy;
    saveSelections();
}

void OVConversionProfileManager::reset()
{
    // Nothing is written back here; the keys stay absent until the next changed selection or
    // policy saves them.
    std::lock_guard lock(mutex_);
    auto& defaults = fnd::UserDefaults::standard();
    defaults.remove(kOVSelectedConversionProfilesKey);
    defaults.remove(kOVSelectedTrackKeepingPoliciesKey);
    restoreDefaults();
}

std::shared_ptr<OVConversionProfile> OVConversionProfileManager::profileForMode(
    int64_t mode, const std::shared_ptr<OVMediaInfo>& mediaInfo) const
{
    // Values the item does not give stay 0 or null. A size of 0 x 0 fits every size class, so a
    // download of such an item goes as far down as the walk in the other overload allows.
    double width = 0, height = 0;
    std::shared_ptr<OVFraction> framerate;
    if (auto video = mediaInfo ? mediaInfo->videoStream() : nullptr) {
        if (auto v = video->property(kOVPropertyWidth)) width = double(v->asInt());
        if (auto v = video->property(kOVPropertyHeight)) height = double(v->asInt());
        if (auto v = video->property(kOVPropertyFramerate)) framerate = v->fraction();
    }
    return profileForMode(mode, width, height, framerate);
}

std::shared_ptr<OVConversionProfile> OVConversionProfileManager::profileForMode(
    int64_t mode, double width, double height, const std::shared_ptr<OVFraction>& framerate) const
{
    auto pick = selectedProfileForMode(mode);
    if (mode != kModeDownload || !pick) return pick;

    const auto& downloads = allProfilesForMode_[kModeDownload];
    auto at = std::find(downloads.begin(), downloads.end(), pick);
    if (at != downloads.end()) {
        // Walk to the smaller size classes: the smallest that still holds the video wins; within one class the
        // first one met (the larger) stays.
        for (auto index = at - downloads.begin() - 1; index >= 0; --index) {
            const auto& candidate = downloads[index];
            int32_t limit = candidate->resolutionLimit();
            // "download-small" has limit 0 and is not a size class, so it is used only when it is
            // the selection itself.
            if (limit == 0 || limit == pick->resolutionLimit()) continue;
            // The widths allowed are 576 * 1.25 = 720 and 720 * 16 / 9 = 1280. With "download-720"
            // selected, a 640 x 480 video moves to "download-576hq"; "download-576" then has the
            // same limit and is passed over.
            double factor = limit <= 576 ? 1.25 : 16.0 / 9.0;
            if (width <= limit * factor && height <= limit) pick = candidate;
        }
    }

    // 30000/1001 is about 29.97 and exactly 30 is not above 30, so both use the first id;
    // 60000/1001, about 59.94, uses the second.
    bool highFramerate = framerate && framerate->denominator() != 0 &&
                         double(framerate->numerator()) / double(framerate->denominator()) > 30;
    const auto& ids = pick->videoProfiles();
    if (ids.empty()) return pick;
    std::string id = (highFramerate && ids.size() > 1) ? ids[1] : ids[0];
    // A video taller than the class gets the plain profile: 1080 lines with "download-720hq" at 25
    // fps turn "3072hq" into "3072", whose download multiplier is 1.2 instead of 3.5. The plain id
    // has to exist in the table, else the download profile itself is returned.
    if (height > pick->resolutionLimit() && id.ends_with("hq")) id.resize(id.size() - 2);
    auto result = profileForId(id);
    return result ? result : pick;
}
