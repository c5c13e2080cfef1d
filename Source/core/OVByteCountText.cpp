/*
 * Turns a byte count into short text by shifting it down ten bits at a time until it is below
 * 1024. A negative count is treated as 0.
 */
#include "Source/core/OVByteCountText.h"

#include <cstdio>

std::string ovByteCountText(int64_t bytes)
{
    if (bytes < 0) bytes = 0;
    if (bytes < 1024) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
    static const char* const kUnits[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
    // Tenths of the largest unit that keeps the value at 1 or more, in integers (no rounding).
    int unit = 0;
    uint64_t whole = uint64_t(bytes) >> 10, scale = 1024;
    while (whole >= 1024 && unit < 5) {
        whole >>= 10;
        scale <<= 10;
        ++unit;
    }
    char text[32];
    if (whole < 10) {
        // The remainder is below 2^60, so ten times it still fits in 64 bits. For 1536 bytes it is
        // 512, and 5120 / 1024 gives 5: "1.5 KB".
        const uint64_t tenths = (uint64_t(bytes) % scale) * 10 / scale;
        if (tenths) std::snprintf(text, sizeof text, "%llu.%llu %s", (unsigned long long)whole, (unsigned long long)tenths, kUnits[unit]);
        else std::snprintf(text, sizeof text, "%llu %s", (unsigned long long)whole, kUnits[unit]);
    } else {
        std::snprintf(text, sizeof text, "%llu %s", (unsigned long long)whole, kUnits[unit]);
    }
    return text;
}
