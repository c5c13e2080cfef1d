#pragma once
// H.264 profile and level names, the device family of the hardware model, and what the device can decode.

#include <cstdint>
#include <string>

class OVCodecUtil {
public:
    // H.264 profiles: 0 constrained baseline, 1 baseline, 2 main, 3 extended, 4 high, 5 high 10, 6 high 4:2:2,
    // 7 high 4:4:4, 8 CAVLC 4:4:4, 9 unknown.
    static int32_t h264ProfileFromId(const std::string& profileId);  // case-insensitive
    static std::string h264ProfileDisplayName(int32_t profile, bool shortForm);
    // H.264 levels: 0 "1", 1 "1b", 2 "1.1" ... 16 "5.2", 17 any other text (exact comparison).
    static int32_t h264LevelFromId(const std::string& levelId);
    static std::string h264LevelDisplayName(int32_t level);

    // Device families: 0-5 phones, 6-9 tablets, 10-14 players, 15 simulator, 16 anything else.
    static std::string platform();  // the hardware model string
    static int32_t currentDevice();
    static int32_t deviceFamilyForPlatform(const std::string& platform);
    // The system version, read once and kept for the process.
    static std::string systemVersion();
    static void resetForTesting();  // forgets the kept system version

    static bool deviceSupportsRefFrames(int32_t count);
    // The frame rate and bitrate take no part.
    static bool deviceSupportsH264Profile(int32_t profile, int32_t level, double frameRate, int64_t birate,
                                          bool optimistic);
    static bool deviceSupports4KVideo();
    static bool shouldUseLegacyRenderer();
    static bool deviceHasNativeVideoOutput();
};
