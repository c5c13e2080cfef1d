/*
 * Builds, converts and orders media times held as a value over a time scale. Infinite and
 * indefinite times carry a time scale of 0, so the flags are tested before any division or
 * comparison by value.
 */
#include "Platform/Media/Time.h"

#include <cmath>
#include <limits>

namespace av {

Time Time::make(int64_t value, int32_t timescale)
{
    if (timescale <= 0) return invalid();
    return {value, timescale, kValid};
}

Time Time::withSeconds(double seconds, int32_t timescale)
{
    if (std::isnan(seconds) || timescale <= 0) return invalid();
    if (std::isinf(seconds)) return seconds > 0 ? positiveInfinity() : negativeInfinity();
    double v = std::round(seconds * timescale);
    if (v > double(INT64_MAX) || v < double(INT64_MIN)) return seconds > 0 ? positiveInfinity() : negativeInfinity();
    Time t = make(int64_t(v), timescale);
    // The flag records that the time is not exactly what was asked for: 1.234 seconds at scale 100
    // is 123.4, stored as 123 and flagged.
    if (v != seconds * timescale) t.flags |= kHasBeenRounded;
    return t;
}

double Time::seconds() const
{
    if (!isValid() || (flags & kIndefinite)) return std::numeric_limits<double>::quiet_NaN();
    if (flags & kPositiveInfinity) return std::numeric_limits<double>::infinity();
    if (flags & kNegativeInfinity) return -std::numeric_limits<double>::infinity();
    return double(value) / double(timescale);
}

namespace {
int rank(const Time& t)
{
    if (!t.isValid()) return 0;
    if (t.flags & Time::kNegativeInfinity) return 1;
    if (t.flags & Time::kPositiveInfinity) return 3;
    if (t.flags & Time::kIndefinite) return 4;
    return 2;
}
}  // namespace

std::partial_ordering Time::operator<=>(const Time& other) const
{
    int a = rank(*this), b = rank(other);
    // Two times of the same special kind compare equal, two invalid ones included. Only two
    // numbers go on to cross-multiplication, where 1/2 and 2/4 both give 4.
    if (a != b || a != 2) return a <=> b;
    // Exact comparison of value / timescale without overflow.
    __int128 l = __int128(value) * other.timescale;
    __int128 r = __int128(other.value) * timescale;
    return l <=> r;
}

}  // namespace av
