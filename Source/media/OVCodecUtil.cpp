/*
 * Maps H.264 profile and level ids to small numbers and on to display names, and answers from the
 * model string what the current device can do. The capability methods go through currentDevice and
 * compare families, profiles and levels by number, so a change of numbering must be carried into
 * those comparisons. The model is looked up on each call, while the system version is cached under
 * a mutex until resetForTesting clears it.
 */
#include "Source/media/OVCodecUtil.h"

#include "Platform/UI/DeviceProfile.h"

#include <cctype>
#include <mutex>
#include <optional>

namespace {

std::mutex gVersionMutex;
std::optional<std::string> gSystemVersion;

bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// The position in this table is the level number, so both tables must keep the same order and hold
// kLevelCount entries.
const char* const kLevelIds[] = {"1",   "1b",  "1.1", "1.2", "1.3", "2",   "2.1", "2.2", "3",
                                 "3.1", "3.2", "4",   "4.1", "4.2", "5",   "5.1", "5.2"};
const char* const kLevelNames[] = {"1.0", "1.0b", "1.1", "1.2", "1.3", "2.0", "2.1", "2.2", "3.0",
                                   "3.1", "3.2",  "4.0", "4.1", "4.2", "5.0", "5.1", "5.2"};
constexpr int32_t kLevelCount = 17;

}  // namespace

int32_t OVCodecUtil::h264ProfileFromId(const std::string& profileId)
{
    std::string p = profileId;
    // The cast matters: tolower is undefined for a negative char other than EOF.
    for (char& c : p) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (p == "constrained-baseline") return 0;
    if (p == "baseline") return 1;
    if (p == "main") return 2;
    if (p == "extended") return 3;
    if (p == "high") return 4;
    if (p == "high-10-intra" || p == "high-10") return 5;
    if (p == "high-4:2:2-intra" || p == "high-4:2:2") return 6;
    if (p == "high-4:4:4-intra" || p == "high-4:4:4") return 7;
    if (p == "cavlc-4:4:4-intra") return 8;
    return 9;
}

std::string OVCodecUtil::h264ProfileDisplayName(int32_t profile, bool shortForm)
{
    switch (profile) {
    case 0: return shortForm ? "CB" : "Constrained Baseline";
    case 1: return "Baseline";
    case 2: return "Main";
    case 3: return "Extended";
    case 4: return "High";
    case 5: return "High10";
    case 6: return "High422";
    case 7: return "High444";
    case 8: return "Cavlc444";
    default: return "Unknown";
    }
}

int32_t OVCodecUtil::h264LevelFromId(const std::string& levelId)
{
    for (int32_t i = 0; i < kLevelCount; ++i)
        if (levelId == kLevelIds[i]) return i;
    return kLevelCount;
}

std::string OVCodecUtil::h264LevelDisplayName(int32_t level)
{
    return level >= 0 && level < kLevelCount ? kLevelNames[level] : "?";
}

std::string OVCodecUtil::platform() { return ui::DeviceProfile::current().machineModel; }

int32_t OVCodecUtil::currentDevice() { return deviceFamilyForPlatform(platform()); }

int32_t OVCodecUtil::deviceFamilyForPlatform(const std::string& p)
{
    struct Rule {
        const char* prefix;
        int32_t family;
    };
    // The first matching prefix wins, so the bare names come after the numbered ones: iPhone5,2
    // gives 4, while iPhone7,1 falls through to 5. The comma keeps iPhone10,1 from matching the
    // iPhone1 rule.
    static const Rule rules[] = {
        {"iPhone1,", 0}, {"iPhone2,", 1}, {"iPhone3,", 2}, {"iPhone4,", 3}, {"iPhone5,", 4}, {"iPhone", 5},
        {"iPod1,", 10},  {"iPod2,", 10},  {"iPod3,", 11},  {"iPod4,", 12},  {"iPod5,", 13},  {"iPod", 14},
        {"iPad1,", 6},   {"iPad2,", 7},   {"iPad3,", 8},   {"iPad", 9},
    };
    for (auto& rule : rules)
        if (startsWith(p, rule.prefix)) return rule.family;
    if (p == "i386" || p == "x86_64") return 15;
    return 16;
}

std::string OVCodecUtil::systemVersion()
{
    std::lock_guard lock(gVersionMutex);
    if (!gSystemVersion) gSystemVersion = ui::DeviceProfile::current().systemVersion;
    return *gSystemVersion;
}

void OVCodecUtil::resetForTesting()
{
    std::lock_guard lock(gVersionMutex);
    gSystemVersion.reset();
}

bool OVCodecUtil::deviceSupportsRefFrames(int32_t count)
{
    int32_t family = currentDevice();
    return !((family == 2 || family == 7) && count >= 16);
}

bool OVCodecUtil::deviceSupportsH264Profile(int32_t profile, int32_t level, double, int64_t, bool optimistic)
{
    int32_t family = currentDevice();
    // The simulator is judged as family 9 or 5, depending on its idiom.
    if (family == 15) family = ui::DeviceProfile::current().idiom == ui::Idiom::Tablet ? 9 : 5;
    // Level 8 is "3", the highest accepted here. The answer comes before optimistic is looked at,
    // so the flag changes nothing for these families.
    if (family == 1 || family == 11) return profile <= 1 && level < 9;
    // Accepts up to main at level 9, "3.1". With optimistic set, these families skip this line and
    // pass at the end for profiles up to 4, whatever the level.
    if ((family == 2 || family == 6) && !optimistic) return profile <= 2 && level < 10;
    bool capable = family == 3 || family == 4 || family == 5 || family == 7 || family == 8 || family == 9;
    // Level 12 is "4.1": high profile at 4.1 passes for a capable family, while level 13 needs
    // optimistic.
    if (profile <= 4 && level <= 12 && capable) return true;
    return optimistic && profile <= 4;
}

bool OVCodecUtil::deviceSupports4KVideo() { return currentDevice() == 9; }

bool OVCodecUtil::shouldUseLegacyRenderer()
{
    std::string version = systemVersion();
    int32_t family = currentDevice();
    // Version and family must both match to avoid the legacy renderer: on 8.1, family 4 gives
    // false and family 3 gives true.
    bool glFamily = family == 4 || family == 5 || family == 9 || family == 14;
    return !((startsWith(version, "7.") || startsWith(version, "8.")) && glFamily);
}

bool OVCodecUtil::deviceHasNativeVideoOutput()
{
    switch (currentDevice()) {
    case 0: case 1: case 2: case 3: case 6: case 7: case 8: case 10: case 11: case 12: case 15: return true;
    default: return false;
    }
}
