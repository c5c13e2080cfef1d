#include "Platform/Foundation/Json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using fnd::Data;
using fnd::Date;
using fnd::Value;

TEST(JsonTest, WritesCompactSortedText)
{
    Value v;
    v["b"] = Value::Array{1, 1.5, true, nullptr, "x\"\n\x01"};
    v["a"] = 2.0;
    EXPECT_EQ(fnd::Json::write(v), R"({"a":2.0,"b":[1,1.5,true,null,"x\"\n\u0001"]})");
}

TEST(JsonTest, ParsesNumbersByTheirText)
{
    auto v = fnd::Json::parse(R"([1, 1.0, 1e2, -0, 9223372036854775807, -9223372036854775808,
                                  18446744073709551615, 18446744073709551616, true, null, "\u00e9\ud83d\ude00"])");
    ASSERT_TRUE(v);
    const Value& a = *v;
    EXPECT_TRUE(a[0].isInteger());
    EXPECT_TRUE(a[1].isReal());
    EXPECT_TRUE(a[2].isReal());
    EXPECT_TRUE(a[3].isInteger());
    EXPECT_EQ(a[4].asInt(), std::numeric_limits<int64_t>::max());
    EXPECT_EQ(a[5].asInt(), std::numeric_limits<int64_t>::min());
    EXPECT_TRUE(a[6].isUnsigned());
    EXPECT_EQ(a[6].asUInt(), std::numeric_limits<uint64_t>::max());
    EXPECT_TRUE(a[7].isReal());  // beyond 64 bits
    EXPECT_TRUE(a[8].isBool());
    EXPECT_TRUE(a[9].isNull());
    EXPECT_EQ(a[10].asString(), "\xC3\xA9\xF0\x9F\x98\x80");
}

// Reals read to the nearest double (values from Python's float()), a zero significand with any exponent included.
TEST(JsonTest, RealsAreCorrectlyRounded)
{
    const std::pair<const char*, double> cases[] = {
        {"0e40", 0.0},
        {"0.000e-40", 0.0},
        {"-0E40", -0.0},
        {"0e400", 0.0},  // zero whatever the exponent: nothing out of range
        {"-0.0e999", -0.0},
        {"2.2250738585072011e-308", 0x0.fffffffffffffp-1022},
        {"1.7976931348623157e308", 0x1.fffffffffffffp+1023},
        {"123456789012345678901234567890e-10", 0x1.56a95319d63e1p+63},
        {"0.30000000000000004441", 0x1.3333333333334p-2},
    };
    for (const auto& [text, want] : cases) {
        auto v = fnd::Json::parse(std::string("[") + text + "]");
        ASSERT_TRUE(v) << text;
        EXPECT_TRUE((*v)[0].isReal()) << text;
        EXPECT_EQ((*v)[0].asDouble(), want) << text;
        EXPECT_EQ(std::signbit((*v)[0].asDouble()), std::signbit(want)) << text;
    }
}

TEST(JsonTest, RejectsMalformedTextAndUnrequestedFragments)
{
    const char* bad[] = {"", "{", "[1,]", "{\"a\":1,}", "{'a':1}", "[1] x", "[NaN]", "{\"a\" 1}", "// c\n[1]",
                         "\"unterminated"};
    for (const char* text : bad) {
        std::string error;
        EXPECT_FALSE(fnd::Json::parse(text, &error, true)) << text;
        EXPECT_FALSE(error.empty()) << text;
    }
    std::string error;
    EXPECT_FALSE(fnd::Json::parse("\"text\"", &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(fnd::Json::parse("\"text\"", nullptr, true), Value("text"));
    EXPECT_EQ(fnd::Json::parse("null", nullptr, true), Value());
    EXPECT_EQ(fnd::Json::parse(" 42 ", nullptr, true), Value(42));

    std::string deep(fnd::Json::kMaxDepth + 10, '[');
    deep += std::string(fnd::Json::kMaxDepth + 10, ']');
    EXPECT_FALSE(fnd::Json::parse(deep, &error));
}

TEST(JsonTest, ValidJsonObjects)
{
    Value good;
    good["a"] = Value::Array{1, 2.5, "x", nullptr, false, Value::dictionary()};
    EXPECT_TRUE(fnd::Json::isValidJSONObject(good));
    EXPECT_TRUE(fnd::Json::isValidJSONObject(Value::array()));

    struct {
        const char* name;
        Value inner;
    } invalid[] = {
        {"data", Value(Data{1})},
        {"date", Value(Date{1})},
        {"nan", Value(std::nan(""))},
        {"infinity", Value(HUGE_VAL)},
        {"deepDate", Value(Value::Array{Value::Array{Value(Date{2})}})},
    };
    for (const auto& c : invalid) {
        Value v = good;
        v["b"]["c"] = c.inner;
        EXPECT_FALSE(fnd::Json::isValidJSONObject(v)) << c.name;
    }
    EXPECT_FALSE(fnd::Json::isValidJSONObject(Value("fragment")));
}


TEST(JsonTest, ReadsEscapesAndRepeatedNames)
{
    auto v = fnd::Json::parse(R"({"b":"a\"\\\/\b\f\n\r\t\u0041\u00e9","a":1,"b":2,"c":{"z":[],"y":{}}})");
    ASSERT_TRUE(v);
    EXPECT_EQ((*v)["b"], Value(2));  // the last occurrence wins
    EXPECT_EQ((*v)["a"], Value(1));
    EXPECT_TRUE((*v)["c"]["z"].isArray());
    EXPECT_TRUE((*v)["c"]["y"].isDictionary());
    auto s = fnd::Json::parse(R"(["a\"\\\/\b\f\n\r\t\u0041\u00e9\u0000"])");
    ASSERT_TRUE(s);
    EXPECT_EQ((*s)[0].asString(), std::string("a\"\\/\b\f\n\r\tA\xC3\xA9", 12) + std::string(1, '\0'));
    // A byte-order mark before the document is skipped.
    EXPECT_EQ(fnd::Json::parse("\xEF\xBB\xBF[1]"), Value(Value::Array{1}));
}

// Wide objects are ordered another way than small ones: the same rules hold.
TEST(JsonTest, AWideObjectWithRepeatedNamesKeepsTheLastInNameOrder)
{
    // 40 members from "m39" down to "m00", then "m07" again.
    std::string text = "{";
    for (int i = 39; i >= 0; --i) text += "\"m" + std::string(i < 10 ? "0" : "") + std::to_string(i) + "\":" + std::to_string(i) + ",";
    text += "\"m07\":\"again\"}";
    auto v = fnd::Json::parse(text);
    ASSERT_TRUE(v);
    ASSERT_EQ(v->size(), 40u);
    EXPECT_EQ((*v)["m07"], Value("again"));
    EXPECT_EQ((*v)["m08"], Value(8));
    EXPECT_EQ(v->asDictionary().begin()->first, "m00");
    EXPECT_EQ(v->asDictionary().rbegin()->first, "m39");
}

TEST(JsonTest, RejectsTextThatIsNotUtf8OrNotJsonStrings)
{
    const char* bad[] = {
        "[\"\xff\"]",              // not UTF-8
        "[\"\xC0\xAF\"]",          // overlong form
        "[\"\xED\xA0\x80\"]",      // an encoded surrogate
        "[\"\xF4\x90\x80\x80\"]",  // above U+10FFFF
        "[\"\xE2\x82\"]",          // cut short
        "[\"a\x01\"]",             // raw control character
        "[\"\\ud800\"]",           // unpaired high surrogate
        "[\"\\udc00\"]",           // unpaired low surrogate
        "[\"\\x41\"]",             // unknown escape
        "[01]", "[1.]", "[.5]", "[+1]", "[1e]", "[1e999]", "[tru]", "[nul]", "\"a\"\"b\"",
    };
    for (const char* text : bad) {
        std::string error;
        EXPECT_FALSE(fnd::Json::parse(text, &error, true)) << text;
        EXPECT_FALSE(error.empty()) << text;
    }
    EXPECT_EQ(fnd::Json::parse("[1e-400]"), Value(Value::Array{0.0}));  // underflow reads as zero
}

// Texts that end in a closing bracket but are not whole: each fails with its reason at the byte where it goes
// wrong, spaces after the bracket or not.
TEST(JsonTest, TextsCutShortBeforeTheirLastBracketFailWhereTheyGoWrong)
{
    struct Case {
        std::string text;
        const char* error;
    };
    const Case cases[] = {
        {"[1,[2]", "expected ',' or ']' at offset 6"},
        {"[1,[2]  \n", "expected ',' or ']' at offset 9"},
        {"{\"a\":[1]", "expected ',' or '}' at offset 8"},
        {"[[]", "expected ',' or ']' at offset 3"},
        {"[{}", "expected ',' or ']' at offset 3"},
        {"{\"a\":{}", "expected ',' or '}' at offset 7"},
        {"{\"a\":}", "unexpected character at offset 5"},
        {"{\"a\" }", "expected ':' at offset 5"},
        {"{\"a\":1 ]", "expected ',' or '}' at offset 7"},
        {"{]", "expected a member name at offset 1"},
        {"[1,]", "unexpected character at offset 3"},
        {"[\"abc]", "unterminated string at offset 6"},
        {"[\"abc]  ", "unterminated string at offset 8"},
        {"[tru]", "unexpected character at offset 1"},
        {"[1.]", "invalid number at offset 3"},
        {"[-]", "invalid number at offset 2"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(fnd::Json::parse(c.text, &error)) << c.text;
        EXPECT_EQ(c.error, error) << c.text;
    }
}

TEST(JsonTest, MemberNamesAndTheTextAroundTheDocumentAreAsStrict)
{
    const std::string bad[] = {
        "{\"\xff\":1}",                   // a name that is not UTF-8
        "{\"a\x1f\":1}",                  // a raw control character in a name
        "{\"\\udc00\":1}",                // an unpaired low surrogate in a name
        "{\"\\ud800x\":1}",               // an unpaired high surrogate in a name
        "[\"\\ud800\\u0041\"]",           // a high surrogate followed by no low one
        "[\"a\\udfff\"]",                 // a low surrogate after text
        std::string("[1]\0[2]", 7),       // text hidden behind a NUL byte
        std::string("[\"a\0\"]", 6),      // a raw NUL in a string
        "[1]\n]",
    };
    for (const std::string& text : bad) {
        std::string error;
        EXPECT_FALSE(fnd::Json::parse(text, &error, true)) << text;
        EXPECT_NE(error.find("at offset"), std::string::npos) << error;
    }
    // Where a document must be an object or an array, no other value passes, wherever it starts.
    for (const char* fragment : {"1", " \"a\"", "\xEF\xBB\xBFtrue", "null"})
        EXPECT_FALSE(fnd::Json::parse(fragment)) << fragment;
    EXPECT_EQ(fnd::Json::parse(" \n{}\t "), Value::dictionary());
}

// A server writes its members in no particular order; the reader keeps them in key order, the last of repeated
// names winning, whatever the size.
TEST(JsonTest, ALargeAnswerWithUnsortedKeysReadsIntoSortedDictionaries)
{
    std::string text = "[";
    std::string sorted = "[";
    for (int i = 0; i < 10000; ++i) {
        const std::string n = std::to_string(i);
        if (i) {
            text += ",";
            sorted += ",";
        }
        text += R"({"zeta":)" + n + R"(,"itemId":"id-)" + n + R"(","Alpha":{"y":2,"b":[1,{"d":1,"c":0}]},)"
                R"("mid":null,"itemId":"last-)" + n + R"(","a":1.5})";
        sorted += R"({"Alpha":{"b":[1,{"c":0,"d":1}],"y":2},"a":1.5,"itemId":"last-)" + n + R"(","mid":null,"zeta":)" +
                  n + "}";
    }
    text += "]";
    sorted += "]";
    auto v = fnd::Json::parse(text);
    ASSERT_TRUE(v);
    ASSERT_EQ(10000u, v->size());
    EXPECT_EQ(sorted, fnd::Json::write(*v));
    const Value& item = (*v)[9999];
    EXPECT_EQ("last-9999", item["itemId"].asString());
    EXPECT_EQ(9999, item["zeta"].asInt());
    EXPECT_TRUE(item.contains("mid"));
    std::vector<std::string> keys;
    for (const auto& [key, member] : item.asDictionary())
        keys.push_back(key);
    EXPECT_EQ((std::vector<std::string>{"Alpha", "a", "itemId", "mid", "zeta"}), keys);
}

// Objects one after another with as many members and the same first and last names, but other names, another
// order or a repeated name between them: each is ordered by its own names, the last of a repeated name kept.
TEST(JsonTest, ObjectsAlikeAtTheirEndsAreEachOrderedByTheirOwnNames)
{
    struct Case {
        const char* object;
        const char* written;
    };
    const Case cases[] = {
        {R"({"k":1,"c":2,"b":3,"a":4})", R"({"a":4,"b":3,"c":2,"k":1})"},
        {R"({"k":1,"b":2,"c":3,"a":4})", R"({"a":4,"b":2,"c":3,"k":1})"},
        {R"({"k":1,"x":2,"d":3,"a":4})", R"({"a":4,"d":3,"k":1,"x":2})"},
        {R"({"k":1,"b":2,"b":3,"a":4})", R"({"a":4,"b":3,"k":1})"},
        {R"({"k":1,"c":2,"b":3,"a":4})", R"({"a":4,"b":3,"c":2,"k":1})"},
        {R"({"k":1,"b":3,"b":2,"a":4})", R"({"a":4,"b":2,"k":1})"},
        {R"({"k":1,"k":2,"b":3,"a":4})", R"({"a":4,"b":3,"k":2})"},
        {R"({"k":1,"c":2,"b":3,"a":4})", R"({"a":4,"b":3,"c":2,"k":1})"},
        {R"({"k":1,"name longer than eight":2,"name longer than nine":3,"a":4})",
         R"({"a":4,"k":1,"name longer than eight":2,"name longer than nine":3})"},
        {R"({"k":1,"name longer than nine":2,"name longer than eight":3,"a":4})",
         R"({"a":4,"k":1,"name longer than eight":3,"name longer than nine":2})"},
        {R"({"k":1,"name longer than nine":2,"name longer than nine":3,"a":4})",
         R"({"a":4,"k":1,"name longer than nine":3})"},
        // Long names of one length in one place, ordered apart by their bytes.
        {R"({"k":1,"zzzzzzzzzzzzzzzz":2,"a":4})", R"({"a":4,"k":1,"zzzzzzzzzzzzzzzz":2})"},
        {R"({"k":1,"bbbbbbbbbbbbbbbb":2,"a":4})", R"({"a":4,"bbbbbbbbbbbbbbbb":2,"k":1})"},
        // Names that agree but for their length or a NUL byte, short and long: byte order, a prefix first.
        {R"({"ab":1,"a\u0000":2,"a":3,"a\u0000b":4,"":5})", R"({"":5,"a":3,"a\u0000":2,"a\u0000b":4,"ab":1})"},
        {R"({"abcdefghijklmno":1,"abcdefghijklmn":2,"abcdefghijklmnA":3,"abcdefghijklm":4,"abcdefgh\u0000":5})",
         R"({"abcdefgh\u0000":5,"abcdefghijklm":4,"abcdefghijklmn":2,"abcdefghijklmnA":3,"abcdefghijklmno":1})"},
    };
    // One after another in one document, each repeated, and then each alone.
    std::string text = "[", written = "[";
    for (int round = 0; round < 2; ++round) {
        for (const Case& c : cases) {
            if (text.size() > 1) {
                text += ",";
                written += ",";
            }
            text += c.object;
            written += c.written;
        }
    }
    auto all = fnd::Json::parse(text + "]");
    ASSERT_TRUE(all);
    EXPECT_EQ(written + "]", fnd::Json::write(*all));
    for (const Case& c : cases) {
        auto one = fnd::Json::parse(c.object);
        ASSERT_TRUE(one) << c.object;
        EXPECT_EQ(c.written, fnd::Json::write(*one)) << c.object;
    }
}

// A parsed document's texts and dictionaries share memory: every piece still lives on its own, whatever happens
// to the rest of the document and on whatever thread it goes.
TEST(JsonTest, PartsOfAParsedDocumentLiveOnTheirOwn)
{
    std::string text = "[";
    for (int i = 0; i < 3000; ++i)
        text += std::string(i ? "," : "") + R"({"name":"a rather long name number )" + std::to_string(i) +
                R"(","short":"s)" + std::to_string(i % 10) + R"(","a member name held apart":)" +
                std::to_string(i) + R"(,"n":)" + std::to_string(i) + "}";
    text += "]";
    auto parsed = fnd::Json::parse(text);
    ASSERT_TRUE(parsed);

    Value kept = (*parsed)[1234];                                   // a copy
    Value moved = std::move((*parsed).mutableArray()[2345]);        // taken out
    std::string taken = (*parsed).mutableArray()[17]["name"].takeString();
    Value grown = std::move((*parsed).mutableArray()[99]);
    for (int i = 0; i < 20; ++i)  // outgrows the room the reader gave it
        grown["extra " + std::to_string(i)] = std::string(40, char('a' + i));
    grown.remove("short");
    std::thread([doc = std::move(*parsed)]() mutable { doc = Value(); }).join();

    EXPECT_EQ(Value("a rather long name number 1234"), kept["name"]);
    EXPECT_EQ(Value("s4"), kept["short"]);
    EXPECT_EQ(Value("a rather long name number 2345"), moved["name"]);
    EXPECT_EQ(Value(2345), moved["n"]);
    EXPECT_EQ("a rather long name number 17", taken);
    EXPECT_EQ(Value(1234), kept["a member name held apart"]);
    EXPECT_EQ(Value(2345), moved["a member name held apart"]);
    EXPECT_EQ(23u, grown.size());  // "n", "name", the long name and the twenty added
    EXPECT_EQ(Value(99), grown["a member name held apart"]);
    EXPECT_EQ(Value("a rather long name number 99"), grown["name"]);
    EXPECT_EQ(Value(std::string(40, 't')), grown["extra 19"]);
    EXPECT_FALSE(grown.contains("short"));
}

// Names of every length up to well past the ones held in place, each with its own bytes, read back whole.
TEST(JsonTest, MemberNamesOfEveryLengthReadBackWhole)
{
    std::string text = "{";
    std::vector<std::string> names;
    for (size_t n = 0; n <= 24; ++n) {
        std::string name;
        for (size_t i = 0; i < n; ++i)
            name += char('A' + (n * 7 + i * 3) % 26);
        if (n == 5)
            name = "\xC3\xA9t\xC3\xA9";  // bytes above 0x7F
        names.push_back(name);
        text += (n ? "," : "") + std::string("\"") + name + "\":" + std::to_string(n);
    }
    text += "}";
    auto v = fnd::Json::parse(text);
    ASSERT_TRUE(v);
    ASSERT_EQ(names.size(), v->size());
    for (size_t n = 0; n < names.size(); ++n) {
        SCOPED_TRACE(n);
        ASSERT_TRUE(v->contains(names[n]));
        EXPECT_EQ(Value(int64_t(n)), (*v)[names[n]]);
    }
    for (const auto& [key, member] : v->asDictionary()) {
        EXPECT_EQ(names[size_t(member.asInt())], key.str());
        EXPECT_EQ('\0', key.c_str()[key.size()]);
    }
}

// Arrays and dictionaries read whole into one piece of the document's memory are let go of in one step; taking
// them out, changing them and letting go of the rest in any order keeps every part whole.
TEST(JsonTest, ContainersReadWholeCanStillBeTakenOutAndChanged)
{
    const std::string text = R"({"outer":{"list":["a text longer than a name is kept in place",)"
                             R"({"key of some length":"a value long enough for the pool"},[1,2.5,"third"]],)"
                             R"("name":"another text long enough for the pool"}})";
    auto doc = fnd::Json::parse(text);
    ASSERT_TRUE(doc);
    const Value copy = *doc;
    Value list = std::move((*doc)["outer"]["list"]);
    Value inner = list[2];
    list.mutableArray().push_back("added");
    list.mutableArray()[1] = Value("replaced");
    Value nested = std::move(list.mutableArray()[0]);
    doc.reset();

    EXPECT_EQ(*fnd::Json::parse(text), copy);
    EXPECT_EQ(4u, list.size());
    EXPECT_TRUE(list[0].isNull());  // taken out
    EXPECT_EQ(Value("a text longer than a name is kept in place"), nested);
    EXPECT_EQ(Value("replaced"), list[1]);
    EXPECT_EQ(Value(2.5), list[2][1]);
    EXPECT_EQ(Value("added"), list[3]);
    EXPECT_EQ(Value("third"), inner[2]);
    EXPECT_EQ(Value("a value long enough for the pool"), copy["outer"]["list"][1]["key of some length"]);
}

// Small arrays of every kind, enough of them to fill many of the reader's chunks, read back as written; taken out,
// copied and changed, they outlive the document let go of on another thread.
TEST(JsonTest, SmallArraysReadWholeLiveOnTheirOwn)
{
    const auto piece = [](int i) {
        const std::string n = std::to_string(i);
        switch (i % 6) {
        case 0: return std::string("[]");
        case 1: return "[" + n + "]";
        case 2: return R"(["a text long enough to be kept apart )" + n + R"("])";
        case 3: return R"([["inner )" + n + R"("],[],{"k":"v )" + n + R"("}])";
        case 4: return R"({"list":["x )" + n + R"(",)" + n + ",null,[true]]}";
        default: return "[[[" + n + R"(,"deep"]],"x"])";
        }
    };
    constexpr int kCount = 6000;
    std::string text = "[";
    for (int i = 0; i < kCount; ++i)
        text += (i ? "," : "") + piece(i);
    text += "]";
    auto doc = fnd::Json::parse(text);
    ASSERT_TRUE(doc);
    ASSERT_EQ(text, fnd::Json::write(*doc));

    std::vector<std::pair<int, Value>> moved, copied, changed;
    for (int i = 0; i < kCount; i += 5)
        moved.emplace_back(i, std::move(doc->mutableArray()[size_t(i)]));
    for (int i = 1; i < kCount; i += 5)
        copied.emplace_back(i, (*doc)[size_t(i)]);
    for (int i = 2; i < kCount; i += 5) {
        Value v = std::move(doc->mutableArray()[size_t(i)]);
        Value& list = v.isArray() ? v : v.mutableDictionary()["list"];
        list.mutableArray().push_back("added");
        changed.emplace_back(i, std::move(v));
    }
    std::thread([d = std::move(*doc)]() mutable { d = Value(); }).join();
    doc.reset();

    for (const auto* kept : {&moved, &copied}) {
        for (const auto& [i, v] : *kept) {
            SCOPED_TRACE(i);
            EXPECT_EQ(piece(i), fnd::Json::write(v));
        }
    }
    for (const auto& [i, v] : changed) {
        SCOPED_TRACE(i);
        std::string expected = piece(i);
        const size_t close = expected.rfind(']');
        expected.insert(close, expected[close - 1] == '[' ? R"("added")" : R"(,"added")");
        EXPECT_EQ(expected, fnd::Json::write(v));
    }
}

// Containers read around what does not lie in the reader's chunks (a text or a name too long for one, an array or
// an object too large for one, a repeated name's value let go of), nested in small ones, read back as written and
// let go of in parts, in any order.
TEST(JsonTest, ContainersAroundWhatLiesOutsideTheChunksReadAndGoWhole)
{
    const std::string huge(70000, 'h');
    std::string many = "[";
    for (int i = 0; i < 5000; ++i)
        many += (i ? "," : "") + std::to_string(i);
    many += "]";
    std::string wide = "{";
    for (int i = 0; i < 2100; ++i)
        wide += (i ? "," : "") + std::string("\"m") + std::to_string(100000 + i) + "\":\"v\"";
    wide += "}";
    struct Case {
        std::string text;
        std::string written;  // where it differs from the text
    };
    const Case cases[] = {
        {R"([{"a":"a text long enough for the pool","a":"kept"},["x"]])", R"([{"a":"kept"},["x"]])"},
        {R"([["before"],{"z":{"a":["dropped"],"a":["kept"]}},"after"])",
         R"([["before"],{"z":{"a":["kept"]}},"after"])"},
        {"[[\"" + huge + "\"],[\"small\"]]", ""},
        {"[{\"" + huge + "\":[\"under a long name\"]}]", ""},
        {R"([{"k":)" + many + R"(,"n":["next"]}])", ""},
        {"[[" + wide + R"(],{"o":"after"}])", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 60));
        // Enough of each, among small containers, to fill several chunks.
        std::string text = "[";
        for (int i = 0; i < 40; ++i)
            text += (i ? "," : "") + c.text + R"(,{"i":[)" + std::to_string(i) + R"(,"a text of some length"]})";
        text += "]";
        auto doc = fnd::Json::parse(text);
        ASSERT_TRUE(doc);
        const std::string& one = c.written.empty() ? c.text : c.written;
        std::string expected = "[";
        for (int i = 0; i < 40; ++i)
            expected += (i ? "," : "") + one + R"(,{"i":[)" + std::to_string(i) + R"(,"a text of some length"]})";
        expected += "]";
        ASSERT_EQ(expected, fnd::Json::write(*doc));

        std::vector<Value> parts;
        for (size_t i = 0; i < doc->size(); i += 3)
            parts.push_back(std::move(doc->mutableArray()[i]));
        for (size_t i = 1; i < doc->size(); i += 3) {
            Value& v = doc->mutableArray()[i];
            parts.push_back(v.isArray() ? Value(std::move(v.mutableArray())) : std::move(v));
        }
        std::thread([d = std::move(*doc)]() mutable { d = Value(); }).join();
        for (size_t i = 0; i < parts.size(); i += 2)
            parts[i] = Value();
        for (size_t i = 1; i < parts.size(); i += 2)
            EXPECT_FALSE(fnd::Json::write(parts[i]).empty());
    }
}

// Member names of every kind with more of the text after them, as in a document of many members: each reads as its
// own text, or fails where the same name fails at a document's end.
TEST(JsonTest, MemberNamesWithTextAfterThemReadAsAtTheEnd)
{
    struct Case {
        std::string name;      // as written between the quotes
        std::string expected;  // the name read, or the failure
    };
    const Case cases[] = {
        {"", ""},
        {"a", "a"},
        {"abcdefghijklmn", "abcdefghijklmn"},
        {"abcdefghijklmno", "abcdefghijklmno"},
        {"abcdefghijklmnopq", "abcdefghijklmnopq"},
        {"a\\\"b", "a\"b"},
        {"abcdefghijklm\\n", "abcdefghijklm\n"},
        {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
        {"a\x1f", "invalid UTF-8 or control character in string at offset 3"},
        {"abcdefghijklm\xff", "invalid UTF-8 or control character in string at offset 15"},
        {"\\q", "invalid escape at offset 3"},
    };
    for (const Case& c : cases) {
        for (const std::string& after : {std::string(), std::string(R"(,"a member after it":"and its value"})")}) {
            const std::string text = "{\"" + c.name + "\":1" + (after.empty() ? "}" : after);
            SCOPED_TRACE(text);
            std::string error;
            auto doc = fnd::Json::parse(text, &error);
            if (c.expected.find(" at offset ") != std::string::npos) {
                EXPECT_FALSE(doc);
                EXPECT_EQ(c.expected, error);
                continue;
            }
            ASSERT_TRUE(doc) << error;
            EXPECT_EQ(after.empty() ? 1u : 2u, doc->size());
            EXPECT_EQ(Value(1), (*doc)[c.expected]);
            if (!after.empty()) {
                EXPECT_EQ(Value("and its value"), (*doc)["a member after it"]);
            }
        }
    }
}
