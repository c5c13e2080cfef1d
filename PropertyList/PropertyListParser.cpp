#include "PropertyList/PropertyListParser.h"

#include <Poco/Base64Decoder.h>
#include <Poco/DateTime.h>
#include <Poco/DateTimeParser.h>

#include <libxml/parser.h>

#include <sstream>
#include <typeinfo>

namespace Orvane::Brevant::Apple {

using Orvane::Foundation::XMLReader;

POCO_IMPLEMENT_EXCEPTION(PropertyListParseException, Poco::RuntimeException,
                         "Error occured while parsing property list")

Parser::~Parser() = default;

AutoPtr<Parser> SimpleDictionaryParser::parserForKey(const String& key, PropertyType)
{
    auto it = children.find(key);
    return it == children.end() ? AutoPtr<Parser>() : it->second;
}

AutoPtr<Parser> SimpleArrayParser::parserForIndex(std::int32_t, PropertyType)
{
    return elementParser;
}

void SimpleIntegerParser::setValue(std::int64_t newValue)
{
    value = newValue;
    hasValue = true;
}

namespace {

Buffer decodeBase64Text(const String& text);

PropertyType propertyTypeOf(const String& tag)
{
    static const Map<String, PropertyType> types{
        {"dict", PropertyType::Dictionary}, {"array", PropertyType::Array},   {"string", PropertyType::String},
        {"integer", PropertyType::Integer}, {"real", PropertyType::Real},     {"date", PropertyType::Date},
        {"true", PropertyType::Boolean},    {"false", PropertyType::Boolean}, {"data", PropertyType::Data},
    };
    auto it = types.find(tag);
    if (it == types.end())
        throw PropertyListParseException("Unkown property type " + tag.str());
    return it->second;
}

// libxml2's node type of a processing instruction (<?target data?>).
constexpr int processingInstructionNode = 7;

Buffer decodeBase64(const String& text)
{
    // The decoder's own DataFormatException (or a stream failure) is not one of this
    // parser's errors: text that is not Base64 is a malformed document.
    try {
        return decodeBase64Text(text);
    } catch (const Poco::Exception&) {
    } catch (const std::ios_base::failure&) {
    }
    throw PropertyListParseException("Invalid Base64 data");
}

Buffer decodeBase64Text(const String& text)
{
    std::istringstream in(text.str());
    Poco::Base64Decoder decoder(in);
    // Let the decoder's error for text that is not Base64 out instead of ending
    // the value silently where the bad character stands.
    decoder.exceptions(std::ios::badbit);
    Buffer buffer(std::size_t(0));
    char bytes[512];
    while (decoder.read(bytes, sizeof bytes) || decoder.gcount() > 0)
        buffer.append(bytes, static_cast<std::size_t>(decoder.gcount()));
    return buffer;
}

// The date parser reads what it can and fills in the rest, so "yesterday" would
// come out as the year 0: insist on YYYY-MM-DDTHH:MM:SS and a zone (Z or ±HH[:]MM).
void checkDateForm(const String& text)
{
    const std::string& t = text.str();
    auto digits = [&t](std::size_t from, std::size_t count) {
        if (from + count > t.size())
            return false;
        for (std::size_t i = from; i < from + count; ++i)
            if (t[i] < '0' || t[i] > '9')
                return false;
        return true;
    };
    bool ok = digits(0, 4) && t.size() >= 19 && t[4] == '-' && digits(5, 2) && t[7] == '-' && digits(8, 2) &&
              t[10] == 'T' && digits(11, 2) && t[13] == ':' && digits(14, 2) && t[16] == ':' && digits(17, 2);
    if (ok) {
        const std::string zone = t.substr(19);
        ok = zone == "Z" ||
             ((zone.size() == 5 || zone.size() == 6) && (zone[0] == '+' || zone[0] == '-') && digits(20, 2) &&
              (zone.size() == 5 ? digits(22, 2) : zone[3] == ':' && digits(23, 2)));
    }
    if (!ok)
        throw Poco::SyntaxException("Invalid date", t);
}

} // namespace

PropertyListParser::PropertyListParser(const XMLReader& reader, AutoPtr<Parser> root)
    : root(std::move(root)), reader(reader)
{
}

// Every read goes through here, so that a document libxml2 cannot parse ends
// the parse with its message instead of leaving half the values set silently.
bool PropertyListParser::next()
{
    const bool gotNode = reader.read(false);
    if (reader.hasError())
        throw PropertyListParseException(reader.errorMessage().str());
    if (reader.lastReadResult() < 0)
        throw PropertyListParseException("Malformed XML");
    return gotNode;
}

// Reads on to the next start tag; stops, returning false, at an end tag (a key
// without a value, a plist without one) or at the end of the document.
bool PropertyListParser::moveToNextElement()
{
    while (next()) {
        const int type = reader.nodeType();
        if (type == XMLReader::Element)
            return true;
        if (type == XMLReader::EndElement)
            return false;
    }
    return false;
}

void PropertyListParser::parse()
{
    if (!next())
        return;
    while (reader.isOk()) {
        if (reader.nodeType() == XMLReader::Element && reader.name() == "plist") {
            const String version = reader.attribute("version");
            if (version != "1.0")
                throw PropertyListParseException("Unsupported property list version " + version.str());
            if (!reader.isEmptyElement() && moveToNextElement())
                parseValue(root);
        }
        if (!next())
            break;
    }
}

// The reader stands on the value's element; afterwards it stands on the value's
// last node (its end tag, or the element itself when it is empty).
void PropertyListParser::parseValue(const AutoPtr<Parser>& parser)
{
    Parser* p = parser.get();
    if (!p) {
        skipValue();
    } else if (auto* array = dynamic_cast<ArrayParser*>(p)) {
        parseArray(*array);
    } else if (auto* dictionary = dynamic_cast<DictionaryParser*>(p)) {
        parseDictionary(*dictionary);
    } else if (auto* integer = dynamic_cast<IntegerParser*>(p)) {
        integer->setValue(readText().toInt64(0));
    } else if (auto* real = dynamic_cast<FloatParser*>(p)) {
        real->setValue(static_cast<float>(readText().toDouble(0)));
    } else if (auto* date = dynamic_cast<TimestampParser*>(p)) {
        const String text = readText();
        checkDateForm(text);
        int zoneDifference = 0;
        Poco::DateTime time = Poco::DateTimeParser::parse("%Y-%m-%dT%H:%M:%S%z", text.str(), zoneDifference);
        time.makeUTC(zoneDifference);
        date->setValue(time.timestamp());
    } else if (auto* text = dynamic_cast<StringParser*>(p)) {
        text->setValue(readText());
    } else if (auto* boolean = dynamic_cast<BooleanParser*>(p)) {
        const bool empty = reader.isEmptyElement();
        boolean->setValue(reader.name() == "true");
        if (!empty && (!next() || reader.nodeType() != XMLReader::EndElement))
            throw PropertyListParseException("Expected end tag for boolean value.");
    } else if (auto* data = dynamic_cast<DataParser*>(p)) {
        data->setValue(decodeBase64(readText()));
    } else {
        throw PropertyListParseException("Invalid parser class");
    }
}

void PropertyListParser::skipValue()
{
    if (reader.isEmptyElement())
        return;
    int depth = 1;
    while (depth > 0 && next()) {
        const int type = reader.nodeType();
        if (type == XMLReader::Element && !reader.isEmptyElement())
            ++depth;
        else if (type == XMLReader::EndElement)
            --depth;
    }
}

void PropertyListParser::parseDictionary(DictionaryParser& parser)
{
    parser.begin();
    // An empty element (<dict/>) has no end tag to read up to.
    if (!reader.isEmptyElement() && next()) {
        while (reader.isOk() && reader.nodeType() != XMLReader::EndElement) {
            if (reader.nodeType() == XMLReader::Element && reader.name() == "key") {
                const String key = readKey();
                if (!moveToNextElement())
                    break;
                const PropertyType type = propertyTypeOf(reader.name());
                parseValue(parser.parserForKey(key, type));
            }
            if (!next())
                break;
        }
    }
    parser.end();
}

void PropertyListParser::parseArray(ArrayParser& parser)
{
    parser.begin();
    if (!reader.isEmptyElement() && next()) {
        std::int32_t index = 0;
        while (reader.isOk() && reader.nodeType() != XMLReader::EndElement) {
            if (reader.nodeType() == XMLReader::Element) {
                const PropertyType type = propertyTypeOf(reader.name());
                parseValue(parser.parserForIndex(index, type));
                ++index;
            }
            if (!next())
                break;
        }
    }
    parser.end();
}

String PropertyListParser::readKey()
{
    return readContent("Close tag 'key' expected");
}

String PropertyListParser::readText()
{
    return readContent("End tag expected.");
}

// The text of a single value up to its end tag: text and CDATA pieces joined, comments and
// processing instructions left out; empty for an element without text (<string/>,
// <string></string>). An entity reference is refused rather than read as nothing: the
// document's entities are never substituted.
String PropertyListParser::readContent(const char* endTagMessage)
{
    if (reader.isEmptyElement())
        return String();
    std::string text;
    for (;;) {
        if (!next())
            throw PropertyListParseException(endTagMessage);
        switch (reader.nodeType()) {
        case XMLReader::EndElement:
            return String(std::move(text));
        case XMLReader::Text:
        case XMLReader::CData:
        case XMLReader::Whitespace:
        case XMLReader::SignificantWhitespace:
            text += reader.value().str();
            break;
        case XMLReader::Comment:
        case processingInstructionNode:
            break;
        case XMLReader::EntityReference:
            throw PropertyListParseException("Entity references are not supported");
        default:
            throw PropertyListParseException(endTagMessage);
        }
    }
}

void parsePropertyList(const String& document, AutoPtr<Parser> root)
{
    // The documents come from the network: never substitute entities, load a
    // DTD or reach out to the network for anything the document names.
    XMLReader reader(document, String(), XML_PARSE_NONET);
    PropertyListParser parser(reader, std::move(root));
    parser.parse();
}

} // namespace Orvane::Brevant::Apple
