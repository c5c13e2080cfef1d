// Duration texts, UUIDs, date texts in the device's zone and trimming.

#include "Source/core/OVStringAdditions.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <regex>
#include <set>
#include <string>

namespace {

TEST(StringAdditionsTests, DurationsAroundTheHourAndRounding)
{
    struct Case {
        float seconds;
        bool forceHour;
        const char* expected;
    };
    // A case such as 7322.6 rounds to 7323 s first and is split afterwards: 2 h (7200), 2 min
    // (120) and 3 s. Rounding after the split could leave 60 in the seconds field, as with 59.5.
    const Case cases[] = {
        {0, false, "00:00"},
        {0.49f, false, "00:00"},
        {0.5f, false, "00:01"},      // halves away from zero
        {59.4f, false, "00:59"},
        {59.5f, false, "01:00"},
        {61, false, "01:01"},
        {599, false, "09:59"},
        {3599.4f, false, "59:59"},
        {3599.5f, false, "1:00:00"}, // rounds into the hour
        {3600, false, "1:00:00"},
        {3661, false, "1:01:01"},
        {36000, false, "10:00:00"},
        {5, true, "0:00:05"},
        {3599, true, "0:59:59"},
        {7322.6f, true, "2:02:03"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(ovStringWithDuration(c.seconds, c.forceHour), c.expected);
        // The one-argument form must agree with an explicit false, which pins the default of the
        // second parameter.
        if (!c.forceHour) {
            EXPECT_EQ(ovStringWithDuration(c.seconds), c.expected);
        }
    }
}

TEST(StringAdditionsTests, DurationOfNonFiniteValuesDoesNotOverflow)
{
    // NaN shows as nothing elapsed; an endless or huge duration as the largest whole number of seconds an
    // int holds, 2^31 - 1 s (596523 h 14 min 7 s), with or without the forced hour.
    EXPECT_EQ(ovStringWithDuration(std::numeric_limits<float>::quiet_NaN()), "00:00");
    EXPECT_EQ(ovStringWithDuration(std::numeric_limits<float>::quiet_NaN(), true), "0:00:00");
    EXPECT_EQ(ovStringWithDuration(std::numeric_limits<float>::infinity()), "596523:14:07");
    // The largest float is finite, so a test for infinity alone would let it through, and
    // converting an out-of-range float to int is undefined in C++.
    EXPECT_EQ(ovStringWithDuration(std::numeric_limits<float>::max()), "596523:14:07");
    EXPECT_EQ(ovStringWithDuration(std::numeric_limits<float>::infinity(), true), "596523:14:07");
}

TEST(StringAdditionsTests, UUIDsAreCanonicalUpperCaseAndFresh)
{
    std::regex form("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$");
    std::set<std::string> seen;
    for (int i = 0; i < 20; ++i) {
        std::string uuid = ovStringWithUUID();
        EXPECT_TRUE(std::regex_match(uuid, form)) << uuid;
        seen.insert(uuid);
    }
    // The set drops duplicates, so 20 entries mean that all 20 UUIDs differ.
    EXPECT_EQ(seen.size(), 20u);
}

TEST(StringAdditionsTests, TrimmingTrailingCharacters)
{
    struct Case {
        const char* text;
        const char* expected;
    };
    const auto blanks = ovWhitespaceCharacterSet();
    const Case cases[] = {
        {"abc  ", "abc"},
        {"   ", ""},
        {"", ""},
        {"  abc", "  abc"},          // only the end
        {"a b\t", "a b"},
        {"abc\xC2\xA0", "abc"},      // no-break space is white space
        {"abc\n", "abc\n"},          // a line break is not in the blank set
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ovStringByTrimmingTrailingCharactersInSet(c.text, blanks), c.expected);
    }
    // Blank, carriage return and line feed are trimmed in one run, whatever their order; with the
    // blank set alone the line feed would stop the trimming at once.
    EXPECT_EQ(ovStringByTrimmingTrailingCharactersInSet("abc \r\n", ovWhitespaceAndNewlineCharacterSet()), "abc");
    // Sets of multi-byte characters trim whole characters.
    auto set = ovCharacterSetWithCharactersInString("\xC3\xA4x");
    // Going back from the end, the two-byte character, the x and the two-byte character again are
    // removed, and b stops the run because it is not in the set.
    EXPECT_EQ(ovStringByTrimmingTrailingCharactersInSet("b\xC3\xA4x\xC3\xA4", set), "b");
    EXPECT_EQ(ovStringByTrimmingTrailingCharactersInSet("\xC3\xA4\xC3\xA4", set), "");
    // Invalid UTF-8 at the end is never cut through.
    EXPECT_EQ(ovStringByTrimmingTrailingCharactersInSet("ab\xA4", set), "ab\xA4");
}

// Runs the body with TZ set, restoring the previous zone afterwards.
class ZoneScope {
public:
    // TZ belongs to the whole process, so a scope changes the zone for everything that reads local
    // time until it ends. Scopes must end in reverse order of their start for the first zone to
    // come back.
    explicit ZoneScope(const char* zone)
    {
        // The old value is copied before setenv runs, because the pointer from getenv may no
        // longer be valid after the variable changes.
        if (const char* old = std::getenv("TZ")) old_ = old;
        setenv("TZ", zone, 1);
        // Makes the C library take up the new TZ value.
        tzset();
    }
    // Runs on every way out of the enclosing block, including the early return of a failed ASSERT,
    // so a failing case does not leave its zone to later tests.
    ~ZoneScope()
    {
        if (old_)
            setenv("TZ", old_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    // Empty when TZ was not set at all; the destructor then unsets it, since an empty TZ would not
    // mean the same as none.
    std::optional<std::string> old_;
};

TEST(StringAdditionsTests, DateTextInTheDeviceZone)
{
    // 2024-03-05 13:03:07.123 UTC
    const fnd::Date date{1709643787.123};
    struct Case {
        const char* zone;
        const char* expected;
    };
    const Case cases[] = {
        {"UTC", "Tue, 05 Mar 2024 13:03:07.123 UTC"},
        {"Europe/Berlin", "Tue, 05 Mar 2024 14:03:07.123 CET"},
        {"America/New_York", "Tue, 05 Mar 2024 08:03:07.123 EST"},
        {"Asia/Kolkata", "Tue, 05 Mar 2024 18:33:07.123 IST"},
        {"Asia/Dubai", "Tue, 05 Mar 2024 17:03:07.123 GMT+4"},  // no abbreviation in the zone data
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zone);
        // Lives for one pass of the loop, so the text is both written and parsed back in the
        // case's zone, and the next case starts from the original one.
        ZoneScope zone(c.zone);
        EXPECT_EQ(ovStringWithDate(date), c.expected);
        auto parsed = ovParseDate(c.expected);
        ASSERT_TRUE(parsed.has_value());
        EXPECT_NEAR(parsed->secondsSince1970, date.secondsSince1970, 1e-6);
    }
    ZoneScope zone("Europe/Berlin");
    // In July Berlin is two hours ahead of UTC, so 09:46:40.5 UTC becomes 11:46:40.500 with the
    // summer abbreviation.
    EXPECT_EQ(ovStringWithDate(fnd::Date{1720000000.5}), "Wed, 03 Jul 2024 11:46:40.500 CEST");
    // A time before the epoch has to round down to second -1 with a fraction of .750; cutting
    // towards zero would give second 0 and a negative fraction.
    EXPECT_EQ(ovStringWithDate(fnd::Date{-0.25}), "Thu, 01 Jan 1970 00:59:59.750 CET");
}

TEST(StringAdditionsTests, DateParsingIsLenientButNotBlind)
{
    ZoneScope zone("Europe/Berlin");
    // The accepted texts all name this one instant: 14:03 CET, 13:03 GMT, 15:03 at +2, 18:33 at
    // +05:30 and 08:03 EST. The last shows that an abbreviation need not belong to the device's
    // zone.
    const double expected = 1709643787.123;
    const char* accepted[] = {
        "Tue, 05 Mar 2024 14:03:07.123 CET",
        "tue, 5 mar 2024 14:03:07.123 cet",        // case and one-digit day
        "Mon, 05 Mar 2024 14:03:07.123 CET",       // a wrong weekday is not checked
        "05 Mar 2024 14:03:07.123 CET",            // no weekday
        "Tue, 05 Mar 2024 13:03:07.123 GMT",
        "Tue, 05 Mar 2024 13:03:07.123 UTC",
        "Tue, 05 Mar 2024 15:03:07.123 GMT+2",
        "Tue, 05 Mar 2024 18:33:07.123 GMT+05:30",
        "Tue, 05 Mar 2024 08:03:07.123 -0500",
        "Tue, 05 Mar 2024 08:03:07.123 EST",
        "  Tue,  05 Mar 2024 14:03:07.123 CET  ",
    };
    for (const char* text : accepted) {
        SCOPED_TRACE(text);
        auto parsed = ovParseDate(text);
        ASSERT_TRUE(parsed.has_value());
        EXPECT_NEAR(parsed->secondsSince1970, expected, 1e-6);
    }
    // The fraction may be missing altogether; the result is then the whole second.
    EXPECT_NEAR(ovParseDate("Tue, 05 Mar 2024 14:03:07 CET")->secondsSince1970, 1709643787.0, 1e-6);
    const char* rejected[] = {
        "",
        "yesterday",
        "Tue, 05 Foo 2024 14:03:07.123 CET",
        "Tue, 05 Mar 2024 25:03:07.123 CET",
        "Tue, 05 Mar 2024 14:03:07.123",           // no zone
        "Tue, 05 Mar 2024 14:03:07.123 XYZ",       // an unknown zone
        "Tue, 05 Mar 2024 14:03:07.123 CET trailing",
        "Tue, 05 Mar 24 14:03:07.123 CET",
        "Tue, 05 Mar 2024 14-03-07.123 CET",
    };
    for (const char* text : rejected) EXPECT_FALSE(ovParseDate(text).has_value()) << text;
}

}  // namespace
