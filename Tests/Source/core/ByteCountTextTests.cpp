// Byte counts in words a person reads: the unit steps at 1024, one decimal below ten units,
// digits cut rather than rounded up.

#include "Source/core/OVByteCountText.h"

#include <gtest/gtest.h>

namespace {

TEST(ByteCountText, CountsReadInTheirUnit)
{
    struct Case {
        int64_t bytes;
        const char* text;
    };
    const Case cases[] = {
        {-5, "0 bytes"},
        {0, "0 bytes"},
        {1, "1 byte"},
        {1023, "1023 bytes"},
        {1024, "1 KB"},
        {1536, "1.5 KB"},
        {10239, "9.9 KB"},
        {10240, "10 KB"},
        {198656, "194 KB"},
        {1048575, "1023 KB"},
        {1048576, "1 MB"},
        {4718592, "4.5 MB"},
        {10485760, "10 MB"},
        {1073741823, "1023 MB"},
        {1610612736, "1.5 GB"},
        {int64_t(5) << 40, "5 TB"},
        {INT64_MAX, "7.9 EB"},
    };
    for (const Case& c : cases) EXPECT_EQ(ovByteCountText(c.bytes), c.text) << c.bytes;
}

}  // namespace
