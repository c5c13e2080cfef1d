#include "Source/media/OVJSONization.h"

#include "Platform/Foundation/Json.h"
#include "Source/media/OVBuffer.h"
#include "Source/media/OVFraction.h"

#include <gtest/gtest.h>

#include "Tests/Support/TestHelpers.h"

#include <clocale>
#include <cstdlib>
#include <ctime>
#include <string>

namespace {

fnd::Value json(const char* text)
{
    std::string error;
    auto v = fnd::Json::parse(text, &error);
    EXPECT_TRUE(v) << error << " in " << text;
    return v ? *v : fnd::Value();
}

// 2013-03-05 17:04:09 UTC
constexpr double kMarch2013 = 1362503049;

TEST(OVFraction, KeepsItsNumbersUntilReduced)
{
    auto f = OVFraction::fractionWithNumerator(32, 18);
    EXPECT_EQ(f->description(), "32/18");
    EXPECT_EQ(fnd::Json::write(f->JSONize()), R"({"__type__":"fraction","den":18,"num":32})");

    struct Case {
        int32_t num, den, gcd, reducedNum, reducedDen;
    };
    const Case cases[] = {
        {1280, 720, 80, 16, 9},
        {0, 0, 0, 0, 0},   // divisor 0: unchanged
        {7, 0, 7, 1, 0},   // a denominator of 0 or less gives the numerator
        {6, -4, 6, 1, 0},  // -4 / 6 truncates to 0
        {24000, 1001, 1, 24000, 1001},
        {INT32_MIN, -1, INT32_MIN, 1, 0},  // no overflow trap
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.num) + "/" + std::to_string(c.den));
        OVFraction g(c.num, c.den);
        EXPECT_EQ(g.greatestCommonDivisor(), c.gcd);
        g.reduce();
        EXPECT_EQ(g.numerator(), c.reducedNum);
        EXPECT_EQ(g.denominator(), c.reducedDen);
    }
}

TEST(OVJSONization, ReadsTaggedValuesInsideDictionariesButNotInsideArrays)
{
    fnd::Value in = json(R"({
        "par": {"__type__": "fraction", "num": 16, "den": 9},
        "snap": {"__type__": "buffer", "value": "AAEC/w==", "mimeType": null},
        "when": {"__type__": "timestamp", "value": "Tue, 05 Mar 2013 17:04:09 GMT"},
        "nested": {"rate": {"__type__": "fraction", "num": 24000, "den": 1001}, "gone": null},
        "list": [{"__type__": "fraction", "num": 1, "den": 2}],
        "other": {"__type__": "complex", "re": 1},
        "a": null,
        "b": 1
    })");
    fnd::ErrorPtr error;
    auto out = ovDeJSONize(in, &error);
    ASSERT_TRUE(out) << error->localizedDescription();
    const OVDictionary& d = *out->dictionary();

    ASSERT_TRUE(d.at("par").isFraction());
    EXPECT_EQ(d.at("par").fraction()->description(), "16/9");
    auto snap = d.at("snap").buffer();
    ASSERT_TRUE(snap);
    EXPECT_EQ(snap->data(), (fnd::Data{0, 1, 2, 255}));
    EXPECT_FALSE(snap->mimeType());
    EXPECT_EQ(d.at("when").asDate(), fnd::Date{kMarch2013});
    ASSERT_TRUE(d.at("nested").isDictionary());
    EXPECT_TRUE(d.at("nested").dictionary()->at("rate").isFraction());
    EXPECT_FALSE(d.at("nested").dictionary()->count("gone"));
    // Arrays are passed through: the tag stays a dictionary.
    EXPECT_EQ(d.at("list").plain(), in["list"]);
    // An unknown kind is an ordinary dictionary that keeps its "__type__".
    ASSERT_TRUE(d.at("other").isDictionary());
    EXPECT_EQ(d.at("other").dictionary()->at("__type__").asString(), "complex");
    EXPECT_FALSE(d.count("a"));
    EXPECT_EQ(d.at("b").asInt(), 1);

    // Writing gives the same JSON back, with the null entries gone.
    fnd::Value expected = in;
    expected.remove("a");
    expected["nested"].remove("gone");
    EXPECT_EQ(ovJSONize(*out), expected);
}

TEST(OVJSONization, WritesBuffersInBase64LinesAndMissingPartsAsNull)
{
    fnd::Data bytes(49, 0xAB);
    OVDictionary d{{"img", OVValue(OVBuffer::bufferWithData(bytes, std::nullopt))},
                   {"empty", OVValue(OVBuffer::bufferWithData(std::nullopt, std::string("image/png")))},
                   {"rate", OVValue(OVFraction::fractionWithNumerator(32, 18))}};
    fnd::Value out = ovJSONize(d);
    fnd::Text text = out["img"]["value"].asString();
    EXPECT_EQ(text.size(), 64u + 2 + 4);
    EXPECT_EQ(text.substr(64, 2), "\r\n");
    EXPECT_TRUE(out["img"]["mimeType"].isNull());
    EXPECT_TRUE(out["img"].contains("mimeType"));
    EXPECT_TRUE(out["empty"]["value"].isNull());
    EXPECT_EQ(out["empty"]["mimeType"].asString(), "image/png");
    EXPECT_EQ(out["rate"]["num"].asInt(), 32);  // not reduced

    auto back = ovDeJSONize(out);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, OVValue(d));
    EXPECT_FALSE(back->dictionary()->at("empty").buffer()->data());
    // Arrays are not descended into by the writer either: a date inside one stays a date.
    fnd::Value arr = fnd::Value::array();
    arr.append(fnd::Date{kMarch2013});
    EXPECT_EQ(ovJSONize(OVValue(arr)), arr);
}

TEST(OVJSONization, MissingMembersReadAsDefaultsAndUnreadableEntriesAreSkipped)
{
    // Fractions: a missing or unreadable number counts as 0. Buffers: a missing, null or unreadable member is
    // absent. The record stays.
    struct Case {
        const char* text;
        std::string expected;  // description of "p"
    };
    const Case cases[] = {
        {R"({"p": {"__type__": "fraction", "num": 16}, "q": 1})", "16/0"},
        {R"({"p": {"__type__": "fraction", "num": "16", "den": 9}, "q": 1})", "0/9"},
        {R"({"p": {"__type__": "fraction", "num": 16.5, "den": 9}, "q": 1})", "0/9"},
        {R"({"p": {"__type__": "fraction", "num": 4294967296, "den": 9}, "q": 1})", "0/9"},
        {R"({"p": {"__type__": "buffer", "mimeType": "image/png"}, "q": 1})", "no bytes, image/png"},
        {R"({"p": {"__type__": "buffer", "value": "AAE="}, "q": 1})", "2 bytes, none"},
        {R"({"p": {"__type__": "buffer", "value": 12, "mimeType": null}, "q": 1})", "no bytes, none"},
        {R"({"p": {"__type__": "buffer", "value": null, "mimeType": []}, "q": 1})", "no bytes, none"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto v = ovDeJSONize(json(c.text));
        ASSERT_TRUE(v);
        const OVDictionary& d = *v->dictionary();
        EXPECT_EQ(d.at("q").asInt(), 1);
        const OVValue& p = d.at("p");
        if (auto f = p.fraction()) {
            EXPECT_EQ(std::to_string(f->numerator()) + "/" + std::to_string(f->denominator()), c.expected);
        } else {
            auto b = p.buffer();
            ASSERT_TRUE(b);
            EXPECT_EQ((b->data() ? std::to_string(b->data()->size()) + " bytes" : std::string("no bytes")) + ", " +
                          b->mimeType().value_or("none"),
                      c.expected);
        }
    }

    // What cannot be read at all is left out of its dictionary, with a console line naming it.
    const char* unreadable[] = {
        R"({"p": {"__type__": "timestamp"}, "q": 1})",
        R"({"p": {"__type__": "timestamp", "value": "2013-03-05T17:04:09Z"}, "q": 1})",
        R"({"p": {"__type__": "timestamp", "value": "Tue, 05 Foo 2013 17:04:09 GMT"}, "q": 1})",
        R"({"p": {"__type__": 3}, "q": 1})",
    };
    for (const char* text : unreadable) {
        SCOPED_TRACE(text);
        testing_support::ConsoleCapture console;
        auto v = ovDeJSONize(json(text));
        ASSERT_TRUE(v);
        EXPECT_FALSE(v->dictionary()->count("p"));
        EXPECT_EQ(v->dictionary()->at("q").asInt(), 1);
        EXPECT_TRUE(console.contains("skipped unreadable property p"));
    }
    // A tagged value that is unreadable by itself gives nothing, with an error naming the problem.
    fnd::ErrorPtr error;
    EXPECT_FALSE(ovDeJSONize(json(R"({"__type__": "timestamp"})"), &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain, kOVJSONizationErrorDomain);
    // The record readers insist on their own tag.
    error.reset();
    EXPECT_FALSE(OVFraction::deJSONize(json(R"({"__type__": "buffer", "num": 1, "den": 2})"), &error));
    EXPECT_TRUE(error);
    EXPECT_FALSE(OVBuffer::deJSONize(json(R"({"__type__": "fraction", "value": null, "mimeType": null})")));
}

TEST(OVJSONization, TimestampsAreEnglishAndUTCWhateverTheDeviceSettings)
{
    std::string oldTZ = std::getenv("TZ") ? std::getenv("TZ") : "";
    setenv("TZ", "America/Los_Angeles", 1);
    tzset();
    const char* oldLocale = std::setlocale(LC_TIME, nullptr);
    std::string savedLocale = oldLocale ? oldLocale : "C";
    std::setlocale(LC_TIME, "de_DE.UTF-8");  // may not exist; the texts must not depend on it either way

    struct Case {
        double seconds;
        const char* text;
    };
    const Case cases[] = {
        {kMarch2013, "Tue, 05 Mar 2013 17:04:09 GMT"},
        {0, "Thu, 01 Jan 1970 00:00:00 GMT"},
        {951782400, "Tue, 29 Feb 2000 00:00:00 GMT"},
        {-86400, "Wed, 31 Dec 1969 00:00:00 GMT"},
        {1719792000 + 3599, "Mon, 01 Jul 2024 00:59:59 GMT"},  // summer time where the device is
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ovRFC1123StringFromDate(fnd::Date{c.seconds}), c.text);
        auto back = ovDateFromRFC1123String(c.text);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->secondsSince1970, c.seconds);
    }
    // Whole seconds: 12.9 s past the minute is written as 12 and reads back 0.9 s earlier.
    std::string t = ovRFC1123StringFromDate(fnd::Date{kMarch2013 + 3.9});
    EXPECT_EQ(t, "Tue, 05 Mar 2013 17:04:12 GMT");
    EXPECT_EQ(ovDateFromRFC1123String(t)->secondsSince1970, kMarch2013 + 3);
    EXPECT_FALSE(ovDateFromRFC1123String(""));
    EXPECT_FALSE(ovDateFromRFC1123String("Tue, 05 Mar 2013 17:04:09 GMT trailing"));
    EXPECT_FALSE(ovDateFromRFC1123String("Tue, 05 Mar 2013 25:04:09 GMT"));

    std::setlocale(LC_TIME, savedLocale.c_str());
    if (oldTZ.empty())
        unsetenv("TZ");
    else
        setenv("TZ", oldTZ.c_str(), 1);
    tzset();
}

// A record's "properties" member: a plain dictionary (an unknown "__type__" included) becomes its property map;
// the tagged form of another kind, a malformed tag, or a value that is no dictionary is refused with the member
// named; null or absent gives none.
TEST(OVJSONizationTest, ARecordsPropertiesAreAPlainDictionaryOrNothing)
{
    struct Case {
        const char* record;
        bool read;
        const char* members;  // "key=description;..." of the map read, or the start of the error text
    };
    const Case cases[] = {
        {R"({"properties": {"b": 2, "a": "x", "gone": null, "r": {"__type__": "fraction", "num": 1, "den": 2}}})",
         true, "a=x;b=2;r=1/2;"},
        {R"({"properties": {"__type__": "complex", "re": 1}})", true, "__type__=complex;re=1;"},
        {R"({"properties": {}})", true, ""},
        {R"({"properties": null})", true, "(none)"},
        {R"({})", true, "(none)"},
        {R"({"properties": {"__type__": "fraction", "num": 1, "den": 2}})", false,
         "item: \"properties\" is not a dictionary"},
        {R"({"properties": {"__type__": "timestamp", "value": "Tue, 05 Mar 2013 17:04:09 GMT"}})", false,
         "item: \"properties\" is not a dictionary"},
        {R"({"properties": {"__type__": "timestamp", "value": "yesterday"}})", false, "item: \"properties\": "},
        {R"({"properties": {"__type__": 5, "a": 1}})", false, "item: \"properties\": "},
        {R"({"properties": [1, 2]})", false, "item: \"properties\" is not a dictionary"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.record);
        OVDictionaryPtr out = std::make_shared<OVDictionary>();
        fnd::ErrorPtr error;
        const bool read = ovReadProperties(testing_support::parseJson(c.record), "properties", out, &error, "item");
        ASSERT_EQ(read, c.read);
        if (!read) {
            ASSERT_TRUE(error);
            EXPECT_EQ(error->localizedDescription().rfind(c.members, 0), 0u) << error->localizedDescription();
            continue;
        }
        std::string members = out ? "" : "(none)";
        if (out)
            for (const auto& [key, value] : *out)
                members += key.str() + "=" +
                           (value.isFraction() ? std::to_string(value.fraction()->numerator()) + "/" +
                                                     std::to_string(value.fraction()->denominator())
                            : value.isString() ? std::string(value.asString())
                                               : std::to_string(value.asInt())) +
                           ";";
        EXPECT_EQ(members, c.members);
    }
}

}  // namespace
