/*
 * Pins down the rules of the value type and of the text forms built on it: which types stay apart,
 * how conversions fall back, how dates and binary data are spelled, and how dictionaries order
 * their keys. The JSON and property list tests share one table of edge cases; a value is written,
 * read back, compared for equality and then checked by expectSameType. A case added to commonCases
 * runs through both formats, so it must be a value that both can hold.
 */
#include "Platform/Foundation/Json.h"
#include "Platform/Foundation/PropertyList.h"
#include "Platform/Foundation/Value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

using fnd::Data;
using fnd::Date;
using fnd::Value;

namespace {

// The name labels failures and also serves as the key when the property list test gathers its
// cases into one dictionary, so names must be unique.
struct Case {
    const char* name;
    Value value;
};

// Starts from a null value, which turns into a dictionary when indexed by name, while append turns
// a null member into an array. The list puts 1, 1.0 and false side by side to catch a format that
// merges them, and the name holds UTF-8 sequences of two, three and four bytes.
Value nested()
{
    Value v;
    v["flag"] = true;
    v["count"] = 3;
    v["ratio"] = 0.25;
    v["name"] = "caf\xC3\xA9 \xE2\x9C\x93 \xF0\x9F\x8E\xAC";
    v["list"].append(1);
    v["list"].append(1.0);
    v["list"].append(false);
    v["list"].append(Value::dictionary());
    v["list"].append(Value::array());
    v["inner"]["deeper"]["value"] = int64_t(-7);
    return v;
}

// Values that both JSON and property lists hold.
std::vector<Case> commonCases()
{
    // The numbers sit at the edges: 5e-324 is the smallest positive double, and
    // 9223372036854775808 is the first integer that no longer fits int64_t.
    return {
        {"true", Value(true)},
        {"false", Value(false)},
        {"zero", Value(0)},
        {"one", Value(1)},
        {"realOne", Value(1.0)},
        {"realNegativeZero", Value(-0.0)},
        {"fraction", Value(0.1)},
        {"bigReal", Value(1e300)},
        {"tinyReal", Value(5e-324)},
        {"int64Max", Value(std::numeric_limits<int64_t>::max())},
        {"int64Min", Value(std::numeric_limits<int64_t>::min())},
        {"uint32Max", Value(uint32_t(4294967294u))},
        {"uint64Max", Value(std::numeric_limits<uint64_t>::max())},
        {"uint64AboveInt64", Value(uint64_t(9223372036854775808ull))},
        {"emptyString", Value("")},
        {"markup", Value("a < b && c > \"d\" 'e'")},
        {"unicode", Value("\xE6\x97\xA5\xE6\x9C\xAC \xD0\x9F\xD1\x80\xD0\xB8 \xF0\x9F\x98\x80")},
        {"whitespace", Value("  two\nlines\tand tab  ")},
        {"emptyArray", Value::array()},
        {"emptyDictionary", Value::dictionary()},
        {"nested", nested()},
    };
}

// Takes the value read back as a and the original as b. An unsigned 5 may return as signed, but an
// unsigned value with its top bit set, which asInt shows as negative, must keep its mark.
void expectSameType(const Value& a, const Value& b, const char* name)
{
    EXPECT_EQ(a.type(), b.type()) << name;
    // Text carries the unsigned mark only where it matters: above INT64_MAX.
    if (b.isUnsigned() && b.asInt() < 0) {
        EXPECT_TRUE(a.isUnsigned()) << name;
    }
}

}  // namespace

TEST(ValueTest, TypesStayApartAndCopiesAreDeep)
{
    EXPECT_TRUE(Value(true).isBool());
    EXPECT_TRUE(Value(1).isInteger());
    EXPECT_TRUE(Value(1.0).isReal());
    EXPECT_TRUE(Value("x").isString());
    EXPECT_TRUE(Value(static_cast<const char*>(nullptr)).isNull());
    EXPECT_TRUE(Value(size_t(5)).isUnsigned());
    EXPECT_NE(Value(1), Value(1.0));
    EXPECT_NE(Value(1), Value(true));
    EXPECT_NE(Value(1.0), Value(true));
    // Signedness alone does not make two integers differ, but the number does: the largest
    // uint64_t and -1 share the same bits and must still be unequal.
    EXPECT_EQ(Value(uint64_t(5)), Value(5));
    EXPECT_NE(Value(std::numeric_limits<uint64_t>::max()), Value(-1));
    EXPECT_EQ(Value(std::numeric_limits<uint64_t>::max()).asUInt(), std::numeric_limits<uint64_t>::max());
    // This literal is not exact as a double; it rounds to 2 to the power of 64, just as converting
    // the integer does.
    EXPECT_EQ(Value(std::numeric_limits<uint64_t>::max()).asDouble(), 18446744073709551615.0);

    Value a = nested();
    Value b = a;
    // Changes the copy two levels down and inside its list, so a copy that shared inner containers
    // would show the change in a as well.
    b["inner"]["deeper"]["value"] = 8;
    b["list"].mutableArray()[0] = "changed";
    EXPECT_EQ(a["inner"]["deeper"]["value"].asInt(), -7);
    EXPECT_EQ(a["list"][0].asInt(), 1);
    EXPECT_NE(a, b);

    // Reading never inserts; out of range and wrong types read as null.
    const Value& ca = a;
    EXPECT_TRUE(ca["missing"].isNull());
    EXPECT_FALSE(a.contains("missing"));
    EXPECT_TRUE(a["list"][99].isNull());
    EXPECT_TRUE(a["name"]["x"].isNull());
}

TEST(ValueTest, ConversionsFollowTheirRules)
{
    EXPECT_TRUE(Value(2).asBool());
    // The default is for values that are not numbers; 0.0 is a number, so it gives false although
    // the default is true.
    EXPECT_FALSE(Value(0.0).asBool(true));
    EXPECT_TRUE(Value("yes").asBool(true));  // not a number: the default
    EXPECT_EQ(Value(3.9).asInt(), 3);
    EXPECT_EQ(Value(-3.9).asInt(), -3);
    // A real beyond the range stops at the largest int64_t. NaN has no nearest integer, so it
    // gives the default instead.
    EXPECT_EQ(Value(1e30).asInt(), std::numeric_limits<int64_t>::max());
    EXPECT_EQ(Value(std::nan("")).asInt(9), 9);
    EXPECT_EQ(Value(true).asInt(), 1);
    // Text is not parsed as a number, nor is a number turned into text below: both give the
    // fallback.
    EXPECT_EQ(Value("12").asInt(4), 4);
    EXPECT_EQ(Value(7).asDouble(), 7.0);
    EXPECT_EQ(Value(7).stringOr("none"), "none");
    EXPECT_EQ(Value(7).asString(), "");
}

TEST(DateTest, ReferenceDateAndIsoForm)
{
    // From 1970 to 2001 there are 31 years with 8 leap days, so 11323 days of 86400 seconds, which
    // is 978307200.
    EXPECT_EQ(Date::fromReferenceDate(0).secondsSince1970, 978307200.0);
    EXPECT_EQ(Date{978307260}.timeIntervalSinceReferenceDate(), 60.0);
    EXPECT_EQ(Date{978307200}.iso8601(), "2001-01-01T00:00:00Z");
    // Before 1970 the whole second is rounded down, not toward zero: -1.5 is second -2 plus a
    // half, hence 58.5.
    EXPECT_EQ(Date{-1.5}.iso8601(), "1969-12-31T23:59:58.5Z");
    EXPECT_EQ(Date::fromISO8601("1969-12-31T23:59:58.5Z"), Date{-1.5});
    EXPECT_EQ(Date::fromISO8601("2024-02-29T12:34:56Z"), Date{1709210096});
    EXPECT_FALSE(Date::fromISO8601("2024-02-29 12:34:56"));
    EXPECT_FALSE(Date::fromISO8601("2024-13-01T00:00:00Z"));
}

// Dates after about 9892 once came out as 1970-01-01: a stored "never" changed on the next write.
TEST(DateTest, EveryFourDigitYearIsWrittenAndReadBack)
{
    struct Case {
        double seconds;
        const char* text;
    };
    const Case cases[] = {
        {253402300799.0, "9999-12-31T23:59:59Z"},  // values from Python's calendar.timegm
        {249994166400.0, "9892-01-01T00:00:00Z"},
        {-62135596800.0, "0001-01-01T00:00:00Z"},
        {-62167219200.0, "0000-01-01T00:00:00Z"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Date{c.seconds}.iso8601(), c.text);
        EXPECT_EQ(Date::fromISO8601(c.text), Date{c.seconds}) << c.text;
        // The property list writer must carry the same range of years, so the date also makes the
        // trip through XML.
        auto back = fnd::PropertyList::read(fnd::PropertyList::writeXML(Value(Date{c.seconds})));
        ASSERT_TRUE(back) << c.text;
        EXPECT_EQ(*back, Value(Date{c.seconds})) << c.text;
    }
    // Beyond the form's years: the nearest end, never another era.
    EXPECT_EQ(Date{1e15}.iso8601(), "9999-12-31T23:59:59Z");
    // Doubles of this size lie about 0.00003 apart, so the literal is held as 253402300800, the
    // first second of year 10000, and must still come out as the last second of 9999.
    EXPECT_EQ(Date{253402300799.9999999}.iso8601(), "9999-12-31T23:59:59Z");
    EXPECT_EQ(Date{-1e15}.iso8601(), "0000-01-01T00:00:00Z");
}

TEST(ValueTest, Base64)
{
    Data bytes{0, 1, 2, 0xFD, 0xFE, 0xFF, 'x'};
    // Seven bytes make two full groups of three and one byte left over, which takes two characters
    // and two padding signs.
    EXPECT_EQ(fnd::base64Encode(bytes), "AAEC/f7/eA==");
    EXPECT_EQ(fnd::base64Decode(" AAEC/f7/\n\teA== \n"), bytes);
    EXPECT_EQ(fnd::base64Decode(""), Data{});
    EXPECT_FALSE(fnd::base64Decode("AA*C"));
    // Padding may only end the text, so a second group after it is refused.
    EXPECT_FALSE(fnd::base64Decode("AA==AA=="));
}

TEST(JsonTest, RoundTripKeepsTypesAndValues)
{
    for (const auto& c : commonCases()) {
        for (bool pretty : {false, true}) {
            std::string text = fnd::Json::write(c.value, pretty);
            std::string error;
            auto back = fnd::Json::parse(text, &error, true);
            ASSERT_TRUE(back) << c.name << ": " << text << ": " << error;
            EXPECT_EQ(*back, c.value) << c.name << ": " << text;
            expectSameType(*back, c.value, c.name);
            // Negative zero equals zero under ==, so a lost sign would pass the check above.
            // Values that are not numbers give the same default on both sides.
            EXPECT_EQ(std::signbit(back->asDouble()), std::signbit(c.value.asDouble())) << c.name;
        }
    }
}

TEST(PropertyListTest, RoundTripKeepsTypesAndValues)
{
    auto cases = commonCases();
    cases.push_back({"date", Value(Date{978307200})});
    cases.push_back({"fractionalDate", Value(Date{1700000000.5})});
    cases.push_back({"data", Value(Data{0, 1, 2, 0xFF})});
    cases.push_back({"emptyData", Value(Data{})});
    cases.push_back({"longData", Value(Data(1000, 0xA5))});
    // XML has its readers turn a raw carriage return into a line feed, so this text survives only
    // if the writer escapes it.
    cases.push_back({"carriageReturn", Value("a\r\nb\rc")});
    cases.push_back({"infinity", Value(-HUGE_VAL)});
    Value all;
    for (const auto& c : cases)
        all[c.name] = c.value;
    // Added after the loop, because growing the vector while iterating over it would invalidate
    // the iteration.
    cases.push_back({"everything", all});

    for (const auto& c : cases) {
        std::string xml = fnd::PropertyList::writeXML(c.value);
        std::string error;
        auto back = fnd::PropertyList::read(xml, &error);
        ASSERT_TRUE(back) << c.name << ": " << error << "\n" << xml;
        EXPECT_EQ(*back, c.value) << c.name << "\n" << xml;
        expectSameType(*back, c.value, c.name);
    }
}


TEST(ValueTest, DictionariesKeepTheirMembersInKeyOrderAsAMapWould)
{
    Value::Dictionary d{{"b", 2}, {"a", 1}, {"b", 3}};  // as std::map: the first of a repeated key stays
    EXPECT_EQ(2u, d.size());
    EXPECT_EQ(Value(2), d["b"]);
    // emplace leaves an existing member alone and reports false, while insert_or_assign below
    // replaces it.
    EXPECT_TRUE(d.emplace("c", "x").second);
    EXPECT_FALSE(d.emplace("c", "y").second);
    EXPECT_EQ(Value("x"), d.at("c"));
    EXPECT_THROW(d.at("missing"), std::out_of_range);
    d.insert_or_assign("c", "z");
    // Assigning null through the index keeps the key with a null value, so "0" still appears in
    // the key list.
    d["0"] = nullptr;
    EXPECT_EQ(1u, d.erase("a"));
    EXPECT_EQ(0u, d.count("a"));
    std::string keys;
    for (const auto& [key, member] : d)
        keys += key;
    EXPECT_EQ("0bc", keys);

    // Members given in any order: sorted by byte, the last of a repeated key wins.
    auto made = Value::Dictionary::fromMembers({{"z", 1}, {"\xC3\xA9", 2}, {"Z", 3}, {"z", 4}, {"a", 5}});
    keys.clear();
    for (const auto& [key, member] : made)
        keys += key.str() + "=" + std::to_string(member.asInt()) + ";";
    // Capitals come before small letters, and 0xC3 sorts last only when bytes are compared as
    // unsigned.
    EXPECT_EQ("Z=3;a=5;z=4;\xC3\xA9=2;", keys);

    // A container's elements stay where they are when the value holding it moves.
    Value v;
    Value::Array& inner = v["list"].mutableArray();
    inner.push_back(1);
    v["other"] = 2;  // moves the member "list" within the dictionary
    inner.push_back(2);
    EXPECT_EQ(Value(Value::Array{1, 2}), v["list"]);
    // The source lives inside the value being overwritten, so its content must be taken over
    // before the old dictionary is released.
    v = v["list"];  // a value may take one of its own members
    EXPECT_EQ(Value(Value::Array{1, 2}), v);
}

// Member names of every length, on either side of the length held in place, behave as std::string keys would:
// same bytes, same order, a NUL after them, and copies and moves that keep them whole.
TEST(ValueTest, MemberNamesOfEveryLengthBehaveAsStrings)
{
    // The last name has a NUL inside and needs its length given, as the constructor from a literal
    // alone would stop after "nul".
    const std::vector<std::string> names = {"", "a", std::string(14, 'b'), std::string(15, 'b'), "\xC3\xA9t\xC3\xA9",
                                            std::string(40, 'c'), std::string("nul\0inside", 10)};
    for (const std::string& name : names) {
        SCOPED_TRACE(name.size());
        fnd::Key key(name);
        EXPECT_EQ(name, key.str());
        EXPECT_EQ(name.size(), key.size());
        EXPECT_EQ('\0', key.c_str()[key.size()]);
        fnd::Key copy(key);
        fnd::Key moved(std::move(key));
        EXPECT_EQ(name, copy.str());
        EXPECT_EQ(name, moved.str());
        // Key promises more than std::string here: a moved-from key is empty, not merely valid.
        EXPECT_TRUE(key.empty());
        copy = moved;
        // Gives the source of the assignment other content, so the check after it fails if copy
        // still shared its bytes.
        moved = fnd::Key("other");
        EXPECT_EQ(name, copy.str());
        for (const std::string& other : names) {
            EXPECT_EQ(name < other, fnd::Key(name) < fnd::Key(other)) << other.size();
            EXPECT_EQ(name == other, fnd::Key(name) == other) << other.size();
        }
    }

    // A text read from a value is a view with a NUL after it; a value that is not a text reads as "".
    Value text(std::string(30, 'x'));
    EXPECT_EQ(std::string(30, 'x'), std::string(text.asString().c_str()));
    EXPECT_STREQ("", Value(5).asString().c_str());
    const std::string copied = text.asString();
    EXPECT_EQ(30u, copied.size());
}
