#pragma once
// Media time as a rational value with flags: valid, indefinite, + and - infinity.

#include <compare>
#include <cstdint>

namespace av {

struct Time {
    enum Flags : uint32_t {
        kValid = 1,
        kHasBeenRounded = 2,
        kPositiveInfinity = 4,
        kNegativeInfinity = 8,
        kIndefinite = 16,
    };

    int64_t value = 0;
    int32_t timescale = 0;
    uint32_t flags = 0;  // 0: invalid

    static Time make(int64_t value, int32_t timescale);
    static Time withSeconds(double seconds, int32_t timescale);
    // Seek targets are kept at time scale 100.
    static Time seekTarget(double seconds) { return withSeconds(seconds, 100); }
    static Time invalid() { return {}; }
    static Time zero() { return make(0, 1); }
    static Time indefinite() { return {0, 0, kValid | kIndefinite}; }
    static Time positiveInfinity() { return {0, 0, kValid | kPositiveInfinity}; }
    static Time negativeInfinity() { return {0, 0, kValid | kNegativeInfinity}; }

    bool isValid() const { return flags & kValid; }
    bool isIndefinite() const { return isValid() && (flags & kIndefinite); }
    bool isPositiveInfinity() const { return isValid() && (flags & kPositiveInfinity); }
    bool isNegativeInfinity() const { return isValid() && (flags & kNegativeInfinity); }
    bool isNumeric() const { return isValid() && !(flags & (kIndefinite | kPositiveInfinity | kNegativeInfinity)); }
    // A tolerance of +infinity means "the nearest key frame will do".
    bool isInfiniteTolerance() const { return isPositiveInfinity(); }

    // Invalid and indefinite: NaN; the infinities: +-infinity.
    double seconds() const;

    // Invalid < -infinity < numbers < +infinity < indefinite, numbers by value.
    std::partial_ordering operator<=>(const Time& other) const;
    bool operator==(const Time& other) const { return (*this <=> other) == std::partial_ordering::equivalent; }
};

}  // namespace av
