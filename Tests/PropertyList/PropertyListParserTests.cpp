/*
 * Checks what parsePropertyList hands to a tree of parsers, and what it raises when a document is
 * malformed. A typical test builds the tree from recording parsers and the simple ones, keeps
 * pointers to the leaves, parses a short document and then looks at what the leaves received.
 * Tests of error texts go through parseError, which turns the exception into a string. The
 * recording parsers add to what they hold and are never reset, so expected lists cover all that a
 * parser was given since it was made.
 */
#include "PropertyList/PropertyListParser.h"

#include "Tests/Support/TestHome.h"

#include <Poco/DateTime.h>
#include <Poco/Exception.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

using namespace Orvane::Brevant::Apple;
using Orvane::Foundation::Buffer;
using Orvane::Foundation::String;

namespace {

// Value parsers that keep what they are given.
struct TextParser : StringParser
{
    void setValue(const String& v) override { values.push_back(v.str()); }
    // Keeping all values in order of arrival, not just the last, also reveals a value that is
    // delivered twice or not at all.
    std::vector<std::string> values;
};
struct RealParser : FloatParser
{
    void setValue(float v) override { values.push_back(v); }
    // Stored as float so that tests can compare exactly with a float literal.
    std::vector<float> values;
};
struct DateParser : TimestampParser
{
    void setValue(const Poco::Timestamp& v) override { values.push_back(v); }
    std::vector<Poco::Timestamp> values;
};
struct FlagParser : BooleanParser
{
    void setValue(bool v) override { values.push_back(v); }
    std::vector<bool> values;
};
struct BytesParser : DataParser
{
    // The size is passed along because data may contain zero bytes, at which a copy as a C string
    // would stop.
    void setValue(const Buffer& v) override { values.emplace_back(reinterpret_cast<const char*>(v.data()), v.size()); }
    std::vector<std::string> values;
};
// A parser of no value class.
struct OddParser : Parser
{
};

// The pointer can be put into a dictionary or array parser and still be kept by the test, which is
// how results are read after the parse.
template <class T>
AutoPtr<T> make()
{
    return AutoPtr<T>(new T);
}

// A new parser of kind T that the dictionary's parser hands each of the keys to.
template <class T>
AutoPtr<T> child(SimpleDictionaryParser& dictionary, std::initializer_list<const char*> keys)
{
    auto parser = make<T>();
    // All the keys share one parser, so their values meet in one list in document order: yes and
    // no in the first test give true, then false.
    for (const char* key : keys) dictionary.children[key] = parser;
    return parser;
}

// Wraps a body in a complete version 1.0 document. The host in the document type lies in the
// reserved invalid domain and cannot be resolved, so parsing must work without fetching the
// definition.
std::string plist(const std::string& body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Vesparo//DTD PLIST 1.0//EN\" \"http://example.invalid/plist.dtd\">\n"
           "<plist version=\"1.0\">\n" +
           body + "\n</plist>\n";
}

// The message of the PropertyListParseException the parse raises, or "" when none.
std::string parseError(const std::string& document, AutoPtr<Parser> root)
{
    // An exception that is not a PropertyListParseException leaves this function and fails the
    // calling test, so a wrong exception type is not mistaken for a wrong message.
    try {
        parsePropertyList(String(document), root);
    } catch (const PropertyListParseException& e) {
        return e.message();
    }
    return "";
}

} // namespace

// One document carries each value type, in several spellings: a boolean as an empty element and as
// a pair of tags, Base64 broken over lines, and white space between elements that must not count
// as a value.
TEST(PropertyListParserTest, EveryValueTypeReachesItsParser)
{
    auto root = make<SimpleDictionaryParser>();
    auto count = child<SimpleIntegerParser>(*root, {"count"});
    auto text = child<TextParser>(*root, {"text"});
    auto real = child<RealParser>(*root, {"real"});
    auto date = child<DateParser>(*root, {"date"});
    auto flags = child<FlagParser>(*root, {"yes", "no"});
    auto bytes = child<BytesParser>(*root, {"bytes"});
    auto numbers = make<SimpleIntegerParser>();
    // The array parser uses this one integer parser for its elements, so a later element
    // overwrites the value of an earlier one.
    root->children["list"] = AutoPtr<Parser>(new SimpleArrayParser(numbers));
    auto nested = child<SimpleDictionaryParser>(*root, {"nested"});
    auto inner = child<TextParser>(*nested, {"inner"});

    parsePropertyList(String(plist(R"(<dict>
        <key>count</key><integer>-42</integer>
        <key>text</key><string> a &lt;b&gt; &amp; ü </string>
        <key>real</key><real>0.1</real>
        <key>date</key><date>2024-02-29T23:30:00Z</date>
        <key>yes</key><true/>
        <key>no</key><false></false>
        <key>bytes</key><data>
            AAEC
            /w==
        </data>
        <key>list</key><array><integer>1</integer><integer>1,000</integer></array>
        <key>nested</key><dict><key>inner</key><string>deep</string></dict>
    </dict>)")),
                      root);

    EXPECT_TRUE(count->hasValue);
    EXPECT_EQ(-42, count->value);
    // White space inside a string belongs to the value, unlike that between elements, and the
    // predefined entities are decoded.
    EXPECT_EQ(std::vector<std::string>{" a <b> & ü "}, text->values);
    ASSERT_EQ(1u, real->values.size());
    // Exact comparison is intended: the text 0.1 must become the same float as the literal.
    EXPECT_EQ(0.1f, real->values[0]);
    ASSERT_EQ(1u, date->values.size());
    EXPECT_EQ(Poco::DateTime(2024, 2, 29, 23, 30, 0).timestamp(), date->values[0]);
    EXPECT_EQ((std::vector<bool>{true, false}), flags->values);
    // AAEC decodes to 00 01 02 and /w== to FF. The length is given because the literal starts with
    // a zero byte and would otherwise make an empty string.
    EXPECT_EQ(std::vector<std::string>{std::string("\x00\x01\x02\xff", 4)}, bytes->values);
    EXPECT_EQ(1000, numbers->value); // the last element, with its thousands separator
    EXPECT_EQ(std::vector<std::string>{"deep"}, inner->values);
}

// Half past one on 1 March at two hours ahead of UTC is 23:30 on 29 February, so the conversion
// has to cross midnight and the end of a month in a leap year.
TEST(PropertyListParserTest, DatesAreConvertedToUtc)
{
    auto date = make<DateParser>();
    parsePropertyList(String(plist("<date>2024-03-01T01:30:00+02:00</date>")), date);
    ASSERT_EQ(1u, date->values.size());
    EXPECT_EQ(Poco::DateTime(2024, 2, 29, 23, 30, 0).timestamp(), date->values[0]);

    // A text that is no date raises Poco's SyntaxException, so callers have to be ready for more
    // than structure errors.
    EXPECT_THROW(parsePropertyList(String(plist("<date>yesterday</date>")), make<DateParser>()),
                 Poco::SyntaxException);
}

TEST(PropertyListParserTest, ArrayParserSeesIndexAndTypeOfEachElement)
{
    // Notes the calls and asks for no element, which shows that elements are announced with index
    // and type even when their values are skipped.
    struct Recorder : ArrayParser
    {
        void begin() override { calls.push_back("begin"); }
        void end() override { calls.push_back("end"); }
        AutoPtr<Parser> parserForIndex(std::int32_t index, PropertyType type) override
        {
            // Writing the type as a number ties the test to the numeric values of PropertyType;
            // reordering the enumeration changes the expected list.
            calls.push_back(std::to_string(index) + ":" + std::to_string(static_cast<int>(type)));
            return AutoPtr<Parser>();
        }
        std::vector<std::string> calls;
    };
    auto recorder = make<Recorder>();
    parsePropertyList(String(plist("<array><dict><key>a</key><true/></dict><array/><string>s</string><integer>1"
                                   "</integer><real>1</real><date>x</date><true/><false/><data>AA==</data></array>")),
                      recorder);
    // Both booleans have type 7. The dictionary's own content adds no call, and the date element
    // holds x without raising an error, since a skipped value is not converted.
    const std::vector<std::string> expected = {"begin", "0:1", "1:2", "2:3", "3:4", "4:5",
                                               "5:6",   "6:7", "7:7", "8:8", "end"};
    EXPECT_EQ(expected, recorder->calls);
}

TEST(PropertyListParserTest, ValuesTheSchemaDoesNotAskForAreSkipped)
{
    // Unknown keys hold nested containers and empty elements, with and without
    // white space between the elements.
    for (const char* separator : {"", "\n  "}) {
        const std::string s = separator;
        auto root = make<SimpleDictionaryParser>();
        auto wanted = child<SimpleIntegerParser>(*root, {"wanted"});
        auto last = child<TextParser>(*root, {"last"});
        // The skipped dictionary has its own key wanted, and the skipped array holds another
        // array. Skipping must therefore follow the nesting and not stop at the first matching end
        // tag.
        parsePropertyList(
            String(plist("<dict>" + s + "<key>skipDict</key>" + s +
                          "<dict><key>wanted</key><integer>1</integer><key>x</key><dict><key>y</key><array><true/>"
                          "<string>z</string></array></dict></dict>" +
                          s + "<key>skipTrue</key><true/>" + s + "<key>skipEmpty</key><array/>" + s +
                          "<key>wanted</key><integer>7</integer>" + s + "<key>skipArray</key><array>" + s +
                          "<array><integer>2</integer></array>" + s + "</array>" + s +
                          "<key>last</key><string>end</string>" + s + "</dict>")),
            root);
        // A result of 1 would mean that the key inside the skipped dictionary had reached this
        // parser.
        EXPECT_EQ(7, wanted->value) << "separator '" << s << "'";
        EXPECT_EQ(std::vector<std::string>{"end"}, last->values) << "separator '" << s << "'";
    }
}

TEST(PropertyListParserTest, EmptyElementsGiveEmptyValues)
{
    auto root = make<SimpleDictionaryParser>();
    auto text = child<TextParser>(*root, {"a", "b"});
    auto bytes = child<BytesParser>(*root, {"d", "e"});
    auto emptyKeyed = child<SimpleIntegerParser>(*root, {""});
    auto list = child<SimpleArrayParser>(*root, {"list"});
    auto after = child<SimpleIntegerParser>(*root, {"after"});
    // The array shares the parser of a and b, so an element wrongly reported for the empty array
    // would show up as a third text.
    list->elementParser = text;
    parsePropertyList(String(plist("<dict><key>a</key><string/><key>b</key><string></string>"
                                   "<key>d</key><data/><key>e</key><data></data><key></key><integer>3</integer>"
                                   "<key>list</key><array/><key>after</key><integer>9</integer></dict>")),
                      root);
    // Both spellings of an empty element must call the parser once with an empty value, rather
    // than leave it uncalled.
    EXPECT_EQ((std::vector<std::string>{"", ""}), text->values);
    EXPECT_EQ((std::vector<std::string>{"", ""}), bytes->values);
    // An empty key is looked up like any other key.
    EXPECT_EQ(3, emptyKeyed->value);
    // An empty array neither swallows nor misplaces what follows it.
    EXPECT_EQ(9, after->value);
}

TEST(PropertyListParserTest, StructureErrorsRaiseWithTheirTexts)
{
    struct Case
    {
        const char* document;
        // A function rather than a parser, so that a new parser is made for each case and nothing
        // carries over from the one before.
        std::function<AutoPtr<Parser>()> root;
        const char* message;
    };
    auto textRoot = [] { return AutoPtr<Parser>(make<TextParser>()); };
    auto skippingDict = [] { return AutoPtr<Parser>(make<SimpleDictionaryParser>()); };
    auto flagRoot = [] { return AutoPtr<Parser>(make<FlagParser>()); };
    // Messages are compared letter for letter, so a change of wording in the parser has to be made
    // here too. A missing version is reported as an empty one, which leaves the text ending in a
    // space. The unknown type foo raises even though the dictionary has no parser for its key.
    const Case cases[] = {
        {"<plist version=\"1.1\"><string>x</string></plist>", textRoot, "Unsupported property list version 1.1"},
        {"<plist><string>x</string></plist>", textRoot, "Unsupported property list version "},
        {"<plist version=\"1.0\"><string>x<y/></string></plist>", textRoot, "End tag expected."},
        // Not Base64: the decoder's own exception once escaped.
        {"<plist version=\"1.0\"><data>%%%</data></plist>", [] { return AutoPtr<Parser>(make<BytesParser>()); },
         "Invalid Base64 data"},
        {"<!DOCTYPE plist [<!ENTITY y \"z\">]><plist version=\"1.0\"><string>&y;</string></plist>", textRoot,
         "Entity references are not supported"},
        {"<plist version=\"1.0\"><dict><key>k</key><foo/></dict></plist>", skippingDict, "Unkown property type foo"},
        {"<plist version=\"1.0\"><dict><key>k<x/></key><true/></dict></plist>", skippingDict,
         "Close tag 'key' expected"},
        {"<plist version=\"1.0\"><true>x</true></plist>", flagRoot, "Expected end tag for boolean value."},
        {"<plist version=\"1.0\"><string>x</string></plist>", [] { return AutoPtr<Parser>(make<OddParser>()); },
         "Invalid parser class"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.message, parseError(c.document, c.root())) << c.document;
}

// Text on both sides of a comment or processing instruction is joined into one value, and a CDATA
// section adds its content undecoded: ab, c and <d> become abc<d>. The comment in front of k must
// not keep the key from being found.
TEST(PropertyListParserTest, CommentsAndProcessingInstructionsInsideValuesAreLeftOut)
{
    auto root = make<SimpleDictionaryParser>();
    auto text = child<TextParser>(*root, {"k"});
    parsePropertyList(String(plist("<dict><key><!--c-->k</key><string>a<!--c-->b<?pi x?>c<![CDATA[<d>]]></string>"
                                   "</dict>")),
                      root);
    EXPECT_EQ(std::vector<std::string>{"abc<d>"}, text->values);
}

// libxml2 once printed its own "encoding error" lines to standard error for these.
TEST(PropertyListParserTest, BrokenEncodingsRaiseWithoutPrintingAnything)
{
    // In the first document 0xFF cannot follow the lead byte 0x81 in Shift_JIS. The second starts
    // with a big-endian UTF-16 byte order mark and has the high surrogate D800 without its low
    // half; its length is given because it contains zero bytes.
    const std::string documents[] = {
        std::string("<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><plist version=\"1.0\"><string>\x81\xFF"
                    "</string></plist>"),
        std::string("\xFE\xFF\x00<\x00p\xD8\x00\x00a", 10),
    };
    for (const std::string& document : documents) {
        // Capturing starts right before the parse and ends right after it, so the comparison below
        // covers the output of this one document.
        testing::internal::CaptureStderr();
        const std::string message = parseError(document, AutoPtr<Parser>(make<TextParser>()));
        EXPECT_EQ("", testing::internal::GetCapturedStderr());
        // An empty message would mean that the broken text was accepted.
        EXPECT_FALSE(message.empty());
    }
}

TEST(PropertyListParserTest, TheExceptionCarriesItsName)
{
    try {
        // A null root parser does no harm here because the version is refused before a value is
        // read.
        parsePropertyList(String("<plist version=\"2\"/>"), AutoPtr<Parser>());
        FAIL() << "no exception";
    } catch (const PropertyListParseException& e) {
        EXPECT_STREQ("Error occured while parsing property list", e.name());
        // The display text is the exception's name, a colon and the message, so the name must not
        // be repeated in the message itself.
        EXPECT_EQ("Error occured while parsing property list: Unsupported property list version 2", e.displayText());
    }
}

TEST(PropertyListParserTest, TruncatedOrMalformedXmlRaisesWithLibxmlMessage)
{
    const std::string whole = plist("<dict><key>a</key><integer>1</integer><key>b</key><integer>2</integer></dict>");
    // Eight characters reach from the start of the key element to just after the slash of its end
    // tag, which leaves that tag unfinished.
    const std::string cutInTag = whole.substr(0, whole.find("<key>b</key>") + 8);
    // This cut falls between two complete elements; the error is then that the dictionary and
    // plist are never closed.
    const std::string cutAfterValue = whole.substr(0, whole.find("<key>b</key>"));
    // The third document is complete but closes its dictionary with an array end tag.
    for (const std::string& document :
         {cutInTag, cutAfterValue, plist("<dict><key>a</key><integer>1</integer></array>")}) {
        auto root = make<SimpleDictionaryParser>();
        // The returned pointer can be dropped because the dictionary's parser holds one too.
        child<SimpleIntegerParser>(*root, {"a"});
        const std::string message = parseError(document, root);
        // The wording comes from libxml2, so the test asks just for some message.
        EXPECT_FALSE(message.empty()) << document;
    }
}

// The tag of the root value is not compared with the kind of parser: an integer parser reads 12
// from a string element. Callers that accept several root types have to choose the parser
// themselves.
TEST(PropertyListParserTest, TheRootValueIsParsedWithTheRootParserWhateverItsTag)
{
    auto number = make<SimpleIntegerParser>();
    parsePropertyList(String(plist("<string>12</string>")), number);
    EXPECT_EQ(12, number->value);

    auto text = make<TextParser>();
    // The plist element need not be the outermost one of the document.
    parsePropertyList(String("<other><plist version=\"1.0\"><string>inside</string></plist></other>"), text);
    EXPECT_EQ(std::vector<std::string>{"inside"}, text->values);
}

// With no plist element, or an empty one in either spelling, the call returns without an exception
// and without a value. A caller has to look at hasValue to tell this from a successful read.
TEST(PropertyListParserTest, ADocumentWithoutPlistLeavesTheParsersAlone)
{
    auto number = make<SimpleIntegerParser>();
    parsePropertyList(String("<dict><key>a</key><integer>1</integer></dict>"), number);
    EXPECT_FALSE(number->hasValue);
    parsePropertyList(String("<plist version=\"1.0\"/>"), number);
    parsePropertyList(String("<plist version=\"1.0\"></plist>"), number);
    EXPECT_FALSE(number->hasValue);
}

TEST(PropertyListParserTest, EntitiesAreNeitherLoadedNorExpanded)
{
    const std::string secretPath = testing_support::testHome() + "/secret.txt";
    // The file has to exist with known content, or an attempt to load it would go unnoticed. The
    // temporary stream is closed here, before the parse.
    std::ofstream(secretPath) << "top-secret";
    // One entity names the file just written, the other repeats a second entity ten times. Both
    // are referred to from string elements ahead of a plain one.
    const std::string document = "<?xml version=\"1.0\"?>\n"
                                 "<!DOCTYPE plist [\n"
                                 "  <!ENTITY external SYSTEM \"file://" +
                                 secretPath +
                                 "\">\n"
                                 "  <!ENTITY lol \"lollollollollollollollollollol\">\n"
                                 "  <!ENTITY lol2 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">\n"
                                 "]>\n"
                                 "<plist version=\"1.0\"><array><string>&external;</string><string>&lol2;</string>"
                                 "<string>plain</string></array></plist>";
    auto text = make<TextParser>();
    // An entity reference is refused, as the value reader does, instead of read as an empty text.
    EXPECT_EQ("Entity references are not supported",
              parseError(document, AutoPtr<Parser>(new SimpleArrayParser(text))));
    // The first reference already ends the parse, so not even the plain string after it is
    // delivered.
    EXPECT_TRUE(text->values.empty());
    // Runs over nothing while the list is empty. If the check above fails, the test carries on and
    // this tells whether file content or expanded text got through.
    for (const std::string& value : text->values) {
        EXPECT_EQ(std::string::npos, value.find("top-secret"));
        EXPECT_EQ(std::string::npos, value.find("lol"));
    }
}
