// Microsecond time stamps and rough date comparisons.

#include "Source/core/OVDateAdditions.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(DateAdditionsTests, MicrosecondStamps)
{
    struct Case {
        double seconds;
        int64_t micro;
    };
    // Stamps are rounded to the nearest microsecond, not cut: 0.0000015 s is 1.5 microseconds and
    // gives 2.
    const Case cases[] = {
        {0, 0},
        {1, 1000000},
        {-1, -1000000},                          // before 1970
        {0.0000004, 0},
        {0.0000005, 1},                          // halves away from zero
        {-0.0000005, -1},
        {0.0000015, 2},
        {1709643787.123456, 1709643787123456},   // a present-day date keeps every microsecond
        {-86400.5, -86400500000},
        {4102444800.000001, 4102444800000001},  // 2100
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(ovUnixEpochMicroseconds(fnd::Date{c.seconds}), c.micro);
        // The way back can only be near, since anything finer than a microsecond is lost:
        // 0.0000005 becomes 1 and returns as 0.000001.
        EXPECT_NEAR(ovFromUnixEpochMicroseconds(c.micro).secondsSince1970, c.seconds, 1e-6);
    }
    EXPECT_EQ(ovFromUnixEpochMicroseconds(0), fnd::Date{0});
    // Round trip of stamps as stored.
    for (int64_t stamp : {int64_t(1), int64_t(-1), int64_t(1709643787123457), int64_t(-2208988800000000)})
        EXPECT_EQ(ovUnixEpochMicroseconds(ovFromUnixEpochMicroseconds(stamp)), stamp);
}

TEST(DateAdditionsTests, RoughComparisons)
{
    const fnd::Date base{1000};
    struct Case {
        double offset;  // other = base + offset
        bool equal, before, after;
    };
    // The offsets on either side of 0.0001 s bracket the tolerance. Exactly one of the three
    // answers is true in each case. They describe the base date, so a positive offset beyond the
    // tolerance means that base comes before the other date.
    const Case cases[] = {
        {0, true, false, false},
        {0.00009, true, false, false},
        {-0.00009, true, false, false},
        {0.00011, false, true, false},
        {-0.00011, false, false, true},
        {5, false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offset);
        fnd::Date other{base.secondsSince1970 + c.offset};
        EXPECT_EQ(isRoughlyEqualToDate(base, other), c.equal);
        EXPECT_EQ(isRoughlyBeforeDate(base, other), c.before);
        EXPECT_EQ(isRoughlyAfterDate(base, other), c.after);
    }
}

}  // namespace
