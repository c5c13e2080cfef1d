/*
 * Converts dates to and from whole microseconds since 1970 and compares dates with a small
 * tolerance.
 */
#include "Source/core/OVDateAdditions.h"

#include <cmath>
#include <limits>

int64_t ovUnixEpochMicroseconds(fnd::Date date)
{
    double micro = std::round(date.secondsSince1970 * 1000000.0);
    // NaN and values out of range are caught before the cast, which would be undefined for them.
    if (std::isnan(micro)) return 0;
    // 2^63 is exactly representable; anything at or beyond it saturates.
    constexpr double kLimit = 9223372036854775808.0;
    if (micro >= kLimit) return std::numeric_limits<int64_t>::max();
    if (micro < -kLimit) return std::numeric_limits<int64_t>::min();
    return int64_t(micro);
}

fnd::Date ovFromUnixEpochMicroseconds(int64_t microseconds) { return fnd::Date{double(microseconds) / 1000000.0}; }

bool isRoughlyEqualToDate(fnd::Date date, fnd::Date other)
{
    // Not transitive: 0 equals 0.00006 and that equals 0.00012, yet 0 and 0.00012 differ, so these
    // comparisons do not suit sorting.
    return std::fabs(date.secondsSince1970 - other.secondsSince1970) < 0.0001;
}

bool isRoughlyBeforeDate(fnd::Date date, fnd::Date other)
{
    return !isRoughlyEqualToDate(date, other) && date.secondsSince1970 < other.secondsSince1970;
}

bool isRoughlyAfterDate(fnd::Date date, fnd::Date other)
{
    return !isRoughlyEqualToDate(date, other) && date.secondsSince1970 > other.secondsSince1970;
}
