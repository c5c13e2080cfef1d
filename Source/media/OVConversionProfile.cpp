/*
 * Works out a profile's bitrate ceilings and its display texts from the id strings and the height
 * limit it holds. An id's leading digits count as kbit/s, and the highest one of a list decides.
 */
#include "Source/media/OVConversionProfile.h"

#include <algorithm>
#include <cctype>

namespace {

// The leading integer of an id ("64a" is 64); 0 when it has none.
int64_t leadingInteger(const std::string& id)
{
    int64_t value = 0;
    for (char c : id) {
        if (!std::isdigit(static_cast<unsigned char>(c))) break;
        if (value > (INT64_MAX - 9) / 10) break;  // far beyond any bitrate; stop before overflowing
        value = value * 10 + (c - '0');
    }
    return value;
}

int64_t largest(const std::vector<std::string>& ids, int64_t start)
{
    for (const auto& id : ids) start = std::max(start, leadingInteger(id));
    return start;
}

}  // namespace

int64_t OVConversionProfile::maxVideoBitrate() const
{
    return largest(videoProfiles_, 0) * 1000;
}

int64_t OVConversionProfile::maxAudioBitrate() const
{
    int64_t top = largest(alternativeAudioProfiles_, 0);
    // The main audio list, when present, can only raise the result: no alternatives and a main id
    // "64a" give 64000.
    if (mainAudioProfiles_) top = largest(*mainAudioProfiles_, top);
    return top * 1000;
}

std::optional<std::string> OVConversionProfile::displayResolutionLimit() const
{
    if (resolutionLimit_ < 1) return std::nullopt;
    // A limit of 2160 therefore shows as "1080p".
    return std::to_string(std::min(resolutionLimit_, int32_t(1080))) + "p";
}

std::string OVConversionProfile::displayNameAndResolutionLimit() const
{
    auto resolution = displayResolutionLimit();
    return resolution ? displayName_ + ", " + *resolution : displayName_;
}
