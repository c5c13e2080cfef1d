/*
 * Checks the padded log line first as a plain string, for short, overlong and unpadded prefixes,
 * and then the console writer, by capturing its output and comparing it with the string builder's
 * result.
 */
#include "Source/core/OVSetUpLogging.h"

#include "Platform/Foundation/Console.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(OVLogPaddedTest, ShortPrefixesAreFilledTo63Bytes)
{
    const std::string line = OVPaddedLogLine("0123456789", "text", false);
    ASSERT_EQ(63u + 4u, line.size());
    EXPECT_EQ("0123456789", line.substr(0, 10));
    // The filler follows the absolute position, blank at even and underscore at odd indexes, so
    // index 62 puts a blank right before the text.
    for (std::size_t i = 10; i < 63; ++i)
        EXPECT_EQ(i % 2 ? '_' : ' ', line[i]) << i;
    EXPECT_EQ("text", line.substr(63));
}

TEST(OVLogPaddedTest, LongPrefixesAreCutTo61Bytes)
{
    const std::string prefix(80, 'p');
    EXPECT_EQ(std::string(61, 'p') + "_ " + "t", OVPaddedLogLine(prefix, "t", false));
    // A character is never split: the filling starts before it.
    const std::string accented = std::string(60, 'p') + "\xc3\xa9" + "tail";
    // The two-byte character would end at byte 62, past the limit of 61, so the cut falls back to
    // 60.
    EXPECT_EQ(std::string(60, 'p') + " _ " + "t", OVPaddedLogLine(accented, "t", false));
}

TEST(OVLogPaddedTest, TheFlagKeepsThePrefixAsGiven)
{
    EXPECT_EQ("short:text", OVPaddedLogLine("short:", "text", true));
    EXPECT_EQ(std::string(80, 'p') + "t", OVPaddedLogLine(std::string(80, 'p'), "t", true));
}

TEST(OVLogPaddedTest, WritesOneConsoleLine)
{
    std::vector<std::string> lines;
    fnd::Console::setCaptureHook([&lines](const std::string& line) { lines.push_back(line); });
    OVLogPadded("-[OVFrameLayout apply]", " incomplete", false);
    // The hook refers to the local vector, so it must not outlive this test.
    fnd::Console::clearCaptureHook();
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ(OVPaddedLogLine("-[OVFrameLayout apply]", " incomplete", false), lines[0]);
}
