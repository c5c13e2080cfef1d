/*
 * Exercises a pull reader over an XML document held in memory: each read moves to the next node,
 * which the name, value, type and attribute calls then describe. Since read returns false both at
 * the end and on malformed input, hasError tells the two apart.
 */
#include "Server/Foundation/XMLReader.h"

#include <Poco/Exception.h>
#include <gtest/gtest.h>

#include <libxml/parser.h>

#include <string>
#include <vector>

using namespace Orvane::Foundation;

namespace {

// "type:name=value" for every node the reader visits.
std::vector<std::string> walk(XMLReader& reader, bool skipBlank)
{
    // Starts after the reader's current node, so anything read before the call is not listed.
    std::vector<std::string> nodes;
    while (reader.read(skipBlank))
        nodes.push_back(std::to_string(reader.nodeType()) + ":" + reader.name().str() + "=" + reader.value().str());
    return nodes;
}

} // namespace

TEST(XMLReaderTest, VisitsEveryNodeWithItsTypeNameAndValue)
{
    XMLReader reader("<a x=\"1\">\n <b>t&amp;u</b><!--c--><e/></a>", "", XML_PARSE_NONET);
    ASSERT_TRUE(reader.read(false));
    EXPECT_EQ(XMLReader::Element, reader.nodeType());
    EXPECT_EQ("1", reader.attribute("x").str());
    EXPECT_EQ("", reader.attribute("missing").str());
    EXPECT_FALSE(reader.isEmptyElement());

    // The numbers are libxml2's node types: 1 start tag, 3 text, 8 comment, 14 white space, 15 end
    // tag. An empty element such as e has no end entry.
    const std::vector<std::string> expected = {"14:#text=\n ", "1:b=", "3:#text=t&u", "15:b=",
                                               "8:#comment=c", "1:e=",  "15:a="};
    EXPECT_EQ(expected, walk(reader, false));
    // isOk is false after a normal end too; 0 is libxml2's result for no more nodes.
    EXPECT_FALSE(reader.isOk());
    EXPECT_EQ(0, reader.lastReadResult());
    EXPECT_FALSE(reader.hasError());
}

TEST(XMLReaderTest, SkipBlankPassesOverWhiteSpaceCommentsAndBlankText)
{
    XMLReader reader("<a>\n  <!-- note -->\n  <b>x</b>\n</a>", "", XML_PARSE_NONET);
    const std::vector<std::string> expected = {"1:a=", "1:b=", "3:#text=x", "15:b=", "15:a="};
    EXPECT_EQ(expected, walk(reader, true));
}

TEST(XMLReaderTest, EmptyElementIsReported)
{
    XMLReader reader("<a><e/></a>", "", XML_PARSE_NONET);
    reader.read(false);
    reader.read(false);
    EXPECT_EQ("e", reader.name().str());
    EXPECT_TRUE(reader.isEmptyElement());
}

TEST(XMLReaderTest, MalformedDocumentSetsTheErrorAndStopsTheReader)
{
    XMLReader reader("<a><b></a>", "", XML_PARSE_NONET);
    walk(reader, false);
    EXPECT_TRUE(reader.hasError());
    EXPECT_FALSE(reader.isOk());
    // Looks for one word of the parser's message, not its full wording.
    EXPECT_NE(std::string::npos, reader.errorMessage().str().find("mismatch")) << reader.errorMessage();
    // A failed reader stays failed.
    EXPECT_FALSE(reader.read(false));
    EXPECT_FALSE(reader.isOk());
}

TEST(XMLReaderTest, CopiesShareOneReader)
{
    XMLReader reader("<a><b/></a>", "", XML_PARSE_NONET);
    XMLReader copy = reader;
    // Both reads go through the copy, yet the original moves from a to b with it.
    copy.read(false);
    copy.read(false);
    EXPECT_EQ("b", reader.name().str());
}

TEST(XMLReaderTest, TheReaderKeepsItsOwnCopyOfTheDocument)
{
    XMLReader reader;
    {
        // The source text is overwritten and destroyed before the first read, so a reader that
        // merely pointed to it could not return "kept".
        String document("<a>kept</a>");
        reader = XMLReader(document, "", XML_PARSE_NONET);
        document = String("<z>gone</z>");
    }
    reader.read(false);
    reader.read(false);
    EXPECT_EQ("kept", reader.value().str());
}

TEST(XMLReaderTest, EveryOperationOfAnEmptyReaderThrows)
{
    XMLReader reader;
    // isOk may be asked without a document; the calls below throw.
    EXPECT_FALSE(reader.isOk());
    EXPECT_THROW(reader.read(false), Poco::NullPointerException);
    EXPECT_THROW(reader.name(), Poco::NullPointerException);
    EXPECT_THROW(reader.nodeType(), Poco::NullPointerException);
    EXPECT_THROW(reader.attribute("x"), Poco::NullPointerException);
}
