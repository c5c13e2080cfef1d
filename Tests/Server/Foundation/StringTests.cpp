/*
 * Exercises a string class: searching, slicing, ordering, trimming, splitting, hex output, number
 * parsing, lower casing and conversion to and from platform strings. The larger tests are tables
 * whose loop puts every row through the same call, with SCOPED_TRACE naming the row that failed,
 * so a new case is one more row. The parsing tests pass a default that no successful row expects
 * (7 and -1.0), so a refused text cannot be mistaken for a parsed one.
 */
#include "Server/Foundation/String.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

using namespace Orvane::Foundation;

namespace {

// Copies into standard strings so that a result compares directly with a braced list and both
// sides print on a mismatch.
std::vector<std::string> pieces(const Vector<String>& v)
{
    std::vector<std::string> out;
    for (const String& s : v)
        out.push_back(s.str());
    return out;
}

using Pieces = std::vector<std::string>;

} // namespace

TEST(String, ConstructionAndFind)
{
    EXPECT_TRUE(String(static_cast<const char*>(nullptr)).empty());
    const String s("hello world");
    EXPECT_EQ(s.find("o"), 4u);
    // The offset only moves the start of the search; the result still counts from the beginning of
    // the text, so from 5 the next "o" is at 7.
    EXPECT_EQ(s.find("o", 5), 7u);
    EXPECT_EQ(s.find("xyz"), String::npos);
    // An empty needle matches at the offset itself, unless that lies beyond the text: 3 is within
    // the 11 characters, 99 is not.
    EXPECT_EQ(s.find("", 3), 3u);
    EXPECT_EQ(s.find("", 99), String::npos);
    EXPECT_EQ(String::npos, static_cast<std::size_t>(-1));

    EXPECT_EQ(String(s, 6), "world");
    EXPECT_EQ(String(s, 6, 3), "wor");
    EXPECT_EQ(String(s, 0, String::npos), s);
    // An offset past the end gives an empty string, where std::string's own constructor would
    // throw.
    EXPECT_EQ(String(s, 50, 2), "");

    String a("ab");
    a += String("cd");
    EXPECT_EQ(a, "abcd");
    EXPECT_EQ(s, "hello world"); // sources unchanged
}

TEST(String, OrderingIsBytewiseThenShorterFirst)
{
    EXPECT_LT(String("abc"), String("abd"));
    EXPECT_LT(String("ab"), String("abc"));
    EXPECT_FALSE(String("abc") < String("abc"));
    // Bytes above 0x7F sort after ASCII.
    EXPECT_LT(String("z"), String("\xC3\xA9"));
}

TEST(String, Trim)
{
    EXPECT_EQ(String(" \t\n\v\f\r x y \r\n").trim(), "x y");
    EXPECT_EQ(String(" \t \t").trim(), "");
    EXPECT_EQ(String("").trim(), "");
    EXPECT_EQ(String("\xA0x").trim(), "\xA0x"); // only bytes 9-13 and 32 are blank
}

TEST(String, Split)
{
    struct Case
    {
        const char* text;
        char separator;
        // -1 sets no limit. Otherwise the last piece keeps the rest unsplit: "x,y,z" with 2 gives
        // "x" and "y,z".
        int maxCount;
        // Bits: 1 trims each piece, 2 drops empty pieces, 3 does both.
        unsigned options;
        Pieces expected;
    };
    // Empty text gives no pieces even with options 0, yet "a," gives a trailing empty one. Blank
    // text that is trimmed counts as empty text.
    const Case cases[] = {
        {"", ',', -1, 0, {}},
        {"", ',', -1, 3, {}},
        {"a", ',', -1, 0, {"a"}},
        {"a,", ',', -1, 0, {"a", ""}},
        {"a,", ',', -1, 2, {"a"}},
        {",a,,b ,", ',', -1, 3, {"a", "b"}},
        {",a,,b ,", ',', -1, 0, {"", "a", "", "b ", ""}},
        {" a , b ", ',', -1, 1, {"a", "b"}},
        {"x,y,z", ',', 2, 0, {"x", "y,z"}},
        {"x,y,z", ',', 1, 0, {"x,y,z"}},
        {"x,y,z", ',', 3, 0, {"x", "y", "z"}},
        {",,x,y", ',', 2, 2, {"x", "y"}}, // empty pieces do not count toward the limit
        {"a;b", ',', -1, 0, {"a;b"}},
        {"   ", ',', -1, 3, {}},
        {"   ", ',', -1, 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "'" << c.text << "' max " << c.maxCount << " options " << c.options);
        EXPECT_EQ(pieces(String::split(c.text, c.separator, c.maxCount, c.options)), c.expected);
    }
}

TEST(String, ToHex)
{
    EXPECT_EQ(String::toHex(255, 2), "FF");
    EXPECT_EQ(String::toHex(0, 2), "00");
    EXPECT_EQ(String::toHex(10, 2), "0A");
    // The second argument is a minimum width: short values are padded with zeros, but 4096 keeps
    // its four digits although two were asked for.
    EXPECT_EQ(String::toHex(4096, 2), "1000");
    EXPECT_EQ(String::toHex(0xDEADBEEF, 0), "DEADBEEF");
    EXPECT_EQ(String::toHex(0, 0), "0");
    EXPECT_EQ(String::toHex(0xAB, 6), "0000AB");
}

TEST(String, ToInt64ReturnsTheDefaultUnlessTheWholeTextIsANumber)
{
    struct Case
    {
        const char* text;
        std::int64_t expected;
    };
    // Blanks around the number are ignored and commas may stand only between digits. The lowest
    // value has its own row because its magnitude does not fit a positive int64, so parsing the
    // digits first and negating afterwards would overflow.
    const Case cases[] = {
        {"", 7},
        {"   ", 7},
        {"1,000", 1000},
        {"  -1,234,567 \n", -1234567},
        {"+42", 42},
        {"0", 0},
        {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
        {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
        {"-9223372036854775807", -9223372036854775807LL},
        {"9223372036854775808", 7}, // overflow
        {"12abc", 7},
        {"abc", 7},
        {"1.5", 7},
        {"1 000", 7},
        {"-", 7},
        {",", 7},
        {",5", 7},
        {"5,", 7},
        {"1,,0", 7},
        {"0x10", 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(String(c.text).toInt64(7), c.expected);
    }
}

TEST(String, ToDoubleReturnsTheDefaultUnlessTheWholeTextIsANumber)
{
    struct Case
    {
        const char* text;
        double expected;
    };
    // Group lengths are not checked, hence 25 for "2,5". "inf" and "nan" are refused although
    // strtod accepts them, and 1e400, beyond a double's range, gives the default instead of
    // infinity.
    const Case cases[] = {
        {"", -1.0},
        {" \t", -1.0},
        {"2.5", 2.5},
        {" -0.25 ", -0.25},
        {"1,000.5", 1000.5},
        {"1e3", 1000.0},
        {"2.5E-1", 0.25},
        {".5", 0.5},
        {"5.", 5.0},
        {"42", 42.0},
        {"1.5x", -1.0},
        {"abc", -1.0},
        {"1.2.3", -1.0},
        {"12,34.5,6", -1.0}, // separators belong to the integer part only
        {"-", -1.0},
        {".", -1.0},
        {"1e", -1.0},
        {"inf", -1.0},
        {"nan", -1.0},
        {"1e400", -1.0},
        {"2,5", 25.0}, // "," is a thousands separator, never a decimal point
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_DOUBLE_EQ(String(c.text).toDouble(-1.0), c.expected);
    }
}

TEST(String, LowerCasing)
{
    const String mixed("ABC xyz \xC3\x84\xC3\x96"); // "ÄÖ" in UTF-8
    // Plain toLower changes ASCII letters only and leaves the two-byte characters alone; the UTF-8
    // variant turns C3 84 into C3 A4.
    EXPECT_EQ(mixed.toLower(), "abc xyz \xC3\x84\xC3\x96");
    EXPECT_EQ(mixed.toLowerUTF8(), "abc xyz \xC3\xA4\xC3\xB6");
    EXPECT_EQ(mixed, "ABC xyz \xC3\x84\xC3\x96");
}

TEST(String, PlatformStringConversions)
{
    // Non-ASCII characters keep their UTF-8 bytes; a U+0000 character ends the text.
    EXPECT_EQ(String::fromCFString("gr\xC3\xBC\xC3\x9F" "e"), "gr\xC3\xBC\xC3\x9F" "e");
    // The explicit length 5 puts the zero byte and "cd" into the argument, so the cut happens in
    // the conversion and not in the literal.
    EXPECT_EQ(String::fromCFString(std::string("ab\0cd", 5)), "ab");

    EXPECT_EQ(String("caf\xC3\xA9").createCFString(), std::optional<std::string>("caf\xC3\xA9"));
    EXPECT_EQ(String("\xF0\x9F\x98\x80").createCFString(), std::optional<std::string>("\xF0\x9F\x98\x80"));
    // Text that is not valid UTF-8 gives no value. C3 lacks its second byte, and F4 90 80 80 would
    // be U+110000, one past the last code point.
    const char* invalid[] = {
        "\xFF", "abc\xC3", "\xC0\xAF" /* overlong */, "\xED\xA0\x80" /* surrogate */, "\xF4\x90\x80\x80",
    };
    for (const char* bytes : invalid) {
        SCOPED_TRACE(testing::PrintToString(bytes));
        EXPECT_FALSE(String(bytes).createCFString().has_value());
    }
}
