#pragma once

#include "Server/Foundation/AutoPtr.h"
#include "Server/Foundation/Buffer.h"
#include "Server/Foundation/Map.h"
#include "Server/Foundation/RefCountedObject.h"
#include "Server/Foundation/String.h"
#include "Server/Foundation/XMLReader.h"

#include <Poco/Exception.h>
#include <Poco/Timestamp.h>

#include <cstdint>

// A streaming reader of XML property lists driven by a schema: the caller builds
// a tree of parser objects for the values it wants, runs parsePropertyList and
// then reads the values out of its parsers. Values the schema does not ask for
// are skipped.
namespace Orvane::Brevant::Apple {

using Orvane::Foundation::AutoPtr;
using Orvane::Foundation::Buffer;
using Orvane::Foundation::Map;
using Orvane::Foundation::String;

// Raised for documents that are not well-formed and for documents whose
// structure the parser cannot follow. Its name is
// "Error occured while parsing property list".
POCO_DECLARE_EXCEPTION(, PropertyListParseException, Poco::RuntimeException)

// The kind of a value, from the tag of its element; handed to dictionary and
// array parsers when they choose a child parser.
enum class PropertyType : std::int32_t {
    Dictionary = 1,
    Array = 2,
    String = 3,
    Integer = 4,
    Real = 5,
    Date = 6,
    Boolean = 7, // true and false
    Data = 8,
};

// Base of every parser of the schema.
class Parser : public Orvane::Foundation::RefCountedObject
{
protected:
    ~Parser() override;
};

class DictionaryParser : public Parser
{
public:
    // Called before the first and after the last entry.
    virtual void begin() {}
    virtual void end() {}
    // The parser for the value under key; null skips the value.
    virtual AutoPtr<Parser> parserForKey(const String& key, PropertyType type) = 0;
};

class ArrayParser : public Parser
{
public:
    virtual void begin() {}
    virtual void end() {}
    // The parser for the element at the zero-based index; null skips it.
    virtual AutoPtr<Parser> parserForIndex(std::int32_t index, PropertyType type) = 0;
};

class IntegerParser : public Parser
{
public:
    virtual void setValue(std::int64_t value) = 0;
};

class FloatParser : public Parser
{
public:
    virtual void setValue(float value) = 0;
};

class StringParser : public Parser
{
public:
    virtual void setValue(const String& value) = 0;
};

class TimestampParser : public Parser
{
public:
    // UTC.
    virtual void setValue(const Poco::Timestamp& value) = 0;
};

class BooleanParser : public Parser
{
public:
    virtual void setValue(bool value) = 0;
};

class DataParser : public Parser
{
public:
    virtual void setValue(const Buffer& value) = 0;
};

// Hands each key to the child registered under it, whatever the value's type.
class SimpleDictionaryParser : public DictionaryParser
{
public:
    AutoPtr<Parser> parserForKey(const String& key, PropertyType type) override;

    Map<String, AutoPtr<Parser>> children;
};

// Hands every element to one parser.
class SimpleArrayParser : public ArrayParser
{
public:
    SimpleArrayParser() = default;
    explicit SimpleArrayParser(AutoPtr<Parser> elementParser) : elementParser(std::move(elementParser)) {}

    AutoPtr<Parser> parserForIndex(std::int32_t index, PropertyType type) override;

    AutoPtr<Parser> elementParser;
};

// Keeps the last integer it was given.
class SimpleIntegerParser : public IntegerParser
{
public:
    void setValue(std::int64_t newValue) override;

    std::int64_t value = 0;
    bool hasValue = false;
};

// The state of one parse: the root of the schema and the reader over the document.
class PropertyListParser
{
public:
    PropertyListParser(const Orvane::Foundation::XMLReader& reader, AutoPtr<Parser> root);

    // Parses the value of every plist element of the document with the root.
    void parse();

    AutoPtr<Parser> root;
    Orvane::Foundation::XMLReader reader;

private:
    bool next();
    bool moveToNextElement();
    void parseValue(const AutoPtr<Parser>& parser);
    void skipValue();
    void parseDictionary(DictionaryParser& parser);
    void parseArray(ArrayParser& parser);
    String readKey();
    String readText();
    String readContent(const char* endTagMessage);
};

// Parses a whole document with the schema whose root is given. Raises
// PropertyListParseException on XML that is not well-formed (with libxml2's
// message), on a plist version other than 1.0, on values the schema cannot
// follow, on <data> that is not Base64 and on entity references;
// Poco::SyntaxException on a malformed date. Values handed to parsers
// before an error stay set. The document's DTD and entities are never loaded.
void parsePropertyList(const String& document, AutoPtr<Parser> root);

} // namespace Orvane::Brevant::Apple
