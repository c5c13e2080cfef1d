/*
 * Checks that property lists are written in one exact XML form, that equivalent forms from other
 * writers are read to the same values, and that bad input gives no value but a reason. Reading
 * returns an optional value and fills an error string, and the failure tests look at both. Several
 * tests feed the output of the writer back to the reader, whole or cut short, so a change to the
 * writer can show up as a failure in reading. The last tests guard side effects: nothing printed
 * to standard error, and no content of other files reaching the result.
 */
#include "Platform/Foundation/PropertyList.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <limits>

using fnd::Data;
using fnd::Date;
using fnd::Value;

namespace {

// A nested value whose XML is cut short by the truncation cases. With lists and dictionaries
// inside each other, a cut in the middle leaves elements open.
Value sample()
{
    Value v;
    v["list"] = Value::Array{1, 2.5, "three", Value::dictionary()};
    v["inner"]["flag"] = true;
    v["inner"]["name"] = "some text long enough to cut in the middle";
    return v;
}

}  // namespace

TEST(PropertyListTest, WritesTheStandardForm)
{
    Value v;
    v["a & b"] = Value::Array{true, 5};
    v["d"] = Data{'h', 'i'};
    // Compared byte for byte, tabs included. The ampersand in the key is escaped, the outer
    // dictionary is not indented below plist, and the two bytes of "hi" become aGk= in base64, set
    // at the same depth as their data tags.
    EXPECT_EQ(fnd::PropertyList::writeXML(v),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
              "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
              "<plist version=\"1.0\">\n"
              "<dict>\n"
              "\t<key>a &amp; b</key>\n"
              "\t<array>\n"
              "\t\t<true/>\n"
              "\t\t<integer>5</integer>\n"
              "\t</array>\n"
              "\t<key>d</key>\n"
              "\t<data>\n"
              "\taGk=\n"
              "\t</data>\n"
              "</dict>\n"
              "</plist>\n");
}

TEST(PropertyListTest, TextXmlCannotCarryStillReadsBack)
{
    // Invalid UTF-8 and control characters would make the whole file unreadable; they become U+FFFD.
    Value v;
    // The bytes ED A0 80 would encode the surrogate U+D800, which UTF-8 does not allow. Each of
    // the three bytes is replaced on its own, hence three marks in a row below, against one for
    // the single FF. The key is cleaned in the same way as the text.
    v["name\x01"] = std::string("bad\xFF utf8 \x02 and \xED\xA0\x80 surrogate");
    auto back = fnd::PropertyList::read(fnd::PropertyList::writeXML(v));
    ASSERT_TRUE(back);
    // EF BF BD is U+FFFD in UTF-8. The entry must be looked up by its replaced name, since the
    // original key no longer exists.
    EXPECT_EQ((*back)["name\xEF\xBF\xBD"].asString(),
              "bad\xEF\xBF\xBD utf8 \xEF\xBF\xBD and \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD surrogate");
}

TEST(PropertyListTest, ReadsWhatOtherWritersProduce)
{
    // Gathers forms that differ from what writeXML produces: self-closing and empty elements, a
    // comment, CDATA, base64 split over indented lines, and spaces around a number. Spaces in a
    // string are content and must survive, while those around an integer or inside data are
    // ignored.
    const char* xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<!-- a comment -->
<dict>
  <key>empty</key><string/>
  <key>emptyData</key><data/>
  <key>emptyArray</key><array></array>
  <key>spaces</key><string>  kept  </string>
  <key>cdata</key><string><![CDATA[<raw> & text]]></string>
  <key>wrapped</key><data>
      AAEC
      Aw==
  </data>
  <key>int</key><integer> -12 </integer>
  <key>real</key><real>2</real>
  <key>date</key><date>2001-01-01T00:00:00Z</date>
  <key>t</key><true></true>
</dict>
</plist>)";
    std::string error;
    auto v = fnd::PropertyList::read(xml, &error);
    ASSERT_TRUE(v) << error;
    EXPECT_EQ((*v)["empty"], Value(""));
    EXPECT_EQ((*v)["emptyData"], Value(Data{}));
    EXPECT_EQ((*v)["emptyArray"], Value::array());
    EXPECT_EQ((*v)["spaces"], Value("  kept  "));
    EXPECT_EQ((*v)["cdata"], Value("<raw> & text"));
    // AAEC decodes to the bytes 0, 1, 2 and Aw== to 3, so the line break and indentation between
    // them must be skipped.
    EXPECT_EQ((*v)["wrapped"], Value(Data{0, 1, 2, 3}));
    EXPECT_EQ((*v)["int"], Value(-12));
    // Written without a decimal point, yet the element name decides the type: it must come back as
    // a real and not as an integer.
    EXPECT_EQ((*v)["real"], Value(2.0));
    // Dates are compared in seconds since 1970: the 11323 days up to the start of 2001, times
    // 86400, make 978307200.
    EXPECT_EQ((*v)["date"], Value(Date{978307200}));
    EXPECT_EQ((*v)["t"], Value(true));

    // The top value need not be a dictionary, and in the next line even the plist element around
    // it is missing.
    EXPECT_EQ(fnd::PropertyList::read("<plist><string>bare</string></plist>"), Value("bare"));
    EXPECT_EQ(fnd::PropertyList::read("<array><integer>1</integer></array>"), Value(Value::Array{1}));
}

TEST(PropertyListTest, MalformedOrTruncatedInputFailsWithAReason)
{
    std::string good = fnd::PropertyList::writeXML(sample());
    // Some of these are not well-formed XML; others are, but break the rules of property lists,
    // such as a key without a value or two top values. The overflowing integer is 2 to the power
    // of 64, one more than an unsigned 64-bit number can hold. The name only labels a failure.
    struct {
        const char* name;
        std::string xml;
    } bad[] = {
        {"empty", ""},
        {"truncated", good.substr(0, good.size() / 2)},
        {"noClosingPlist", good.substr(0, good.rfind("</plist>"))},
        {"notXml", "this is not xml"},
        {"mismatchedTags", "<plist><dict><key>a</key><string>x</dict></string></plist>"},
        {"keyWithoutValue", "<plist><dict><key>a</key></dict></plist>"},
        {"valueWithoutKey", "<plist><dict><string>a</string></dict></plist>"},
        {"unknownElement", "<plist><widget/></plist>"},
        {"twoValues", "<plist><true/><false/></plist>"},
        {"badInteger", "<plist><integer>12abc</integer></plist>"},
        {"integerOverflow", "<plist><integer>18446744073709551616</integer></plist>"},
        {"emptyInteger", "<plist><integer/></plist>"},
        {"badReal", "<plist><real>1.5.2</real></plist>"},
        {"badDate", "<plist><date>yesterday</date></plist>"},
        {"badData", "<plist><data>!!!!</data></plist>"},
        {"elementInString", "<plist><string>a<b/>c</string></plist>"},
        {"textInDict", "<plist><dict>stray<key>a</key><true/></dict></plist>"},
        {"undefinedEntity", "<plist><string>&nope;</string></plist>"},
        {"invalidUtf8", "<plist><string>\xFF\xFE</string></plist>"},
    };
    for (const auto& c : bad) {
        // Declared afresh for each case, so that a reason left by the one before cannot pass for
        // this one.
        std::string error;
        EXPECT_FALSE(fnd::PropertyList::read(c.xml, &error)) << c.name;
        EXPECT_FALSE(error.empty()) << c.name;
    }

    // Both loops include kMaxDepth itself, giving one array more than the limit. The tags balance,
    // so the depth is the only thing wrong with the document.
    std::string deep;
    for (int i = 0; i <= fnd::PropertyList::kMaxDepth; ++i)
        deep += "<array>";
    for (int i = 0; i <= fnd::PropertyList::kMaxDepth; ++i)
        deep += "</array>";
    std::string error;
    EXPECT_FALSE(fnd::PropertyList::read(deep, &error));
    // The message has to speak of nesting; otherwise a failure for some other reason would pass as
    // the limit at work.
    EXPECT_NE(error.find("nesting"), std::string::npos) << error;

    EXPECT_FALSE(fnd::PropertyList::read(std::string(fnd::PropertyList::kMaxInputSize + 1, ' '), &error));
}

// Documents in a broken encoding fail through the reader alone: libxml2 once printed its own "encoding
// error" lines to standard error for them.
TEST(PropertyListTest, BrokenEncodingsFailWithoutPrintingAnything)
{
    // In the first text 81 opens a two-byte Shift_JIS character that FF cannot complete. The
    // second is big-endian UTF-16 with a high surrogate, D8 00, that no low one follows; it
    // contains NUL bytes, so its length is given, as the string would otherwise end at the first
    // of them.
    const std::string documents[] = {
        std::string("<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><plist><string>\x81\xFF</string></plist>"),
        std::string("\xFE\xFF\x00<\x00p\xD8\x00\x00a", 10),
    };
    for (const std::string& xml : documents) {
        // The capture must be ended by GetCapturedStderr before the next round starts a new one.
        // It catches what a library prints as well, not only output of the test.
        testing::internal::CaptureStderr();
        std::string error;
        EXPECT_FALSE(fnd::PropertyList::read(xml, &error));
        EXPECT_EQ("", testing::internal::GetCapturedStderr());
        EXPECT_FALSE(error.empty());
    }
}

TEST(PropertyListTest, ExternalEntitiesAreNeverRead)
{
    char dir[] = "/tmp/plist-entity-XXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    std::string secretPath = std::string(dir) + "/secret.txt";
    {
        // The file must really exist with a known text; otherwise not finding that text later
        // would prove nothing. Closing it writes the text out before the reader runs.
        FILE* f = std::fopen(secretPath.c_str(), "w");
        ASSERT_TRUE(f);
        std::fputs("TOP-SECRET-CONTENT", f);
        std::fclose(f);
    }
    std::string xml = "<?xml version=\"1.0\"?>\n"
                      "<!DOCTYPE plist [ <!ENTITY secret SYSTEM \"file://" + secretPath + "\">\n"
                      "  <!ENTITY inner \"inline\"> ]>\n"
                      "<plist><dict><key>a</key><string>&secret;</string></dict></plist>";
    std::string error;
    auto v = fnd::PropertyList::read(xml, &error);
    // The text could come out through the value or through the error message, so both are searched
    // before the refusal itself is checked.
    if (v) {
        EXPECT_EQ(v->description().find("TOP-SECRET"), std::string::npos) << v->description();
    }
    EXPECT_EQ(error.find("TOP-SECRET"), std::string::npos) << error;
    EXPECT_FALSE(v);  // entity references are refused outright

    // A parameter entity that would pull in an external DTD is not fetched either.
    std::string dtdPath = std::string(dir) + "/evil.dtd";
    {
        FILE* f = std::fopen(dtdPath.c_str(), "w");
        ASSERT_TRUE(f);
        std::fputs("<!ENTITY injected \"TOP-SECRET-CONTENT\">", f);
        std::fclose(f);
    }
    // The entity is defined only in the external DTD, so its text could appear only if that file
    // had been loaded.
    std::string viaDtd = "<?xml version=\"1.0\"?>\n<!DOCTYPE plist SYSTEM \"file://" + dtdPath +
                         "\">\n<plist><string>&injected;</string></plist>";
    v = fnd::PropertyList::read(viaDtd, &error);
    // Accepts either outcome, no value or a value without the text, since what matters here is
    // only that the DTD was not read.
    EXPECT_FALSE(v && v->asString().find("TOP-SECRET") != std::string::npos);

    // rmdir removes only an empty folder, so both files go first.
    std::remove(secretPath.c_str());
    std::remove(dtdPath.c_str());
    rmdir(dir);
}
