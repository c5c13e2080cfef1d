// The schema-driven property-list parser (the tracker configuration, cached copies of it) with a schema
// that asks for every value: any bytes are read or raise one of the parser's documented errors
// (PropertyListParseException, Poco::SyntaxException for a malformed date). Anything else escaping is a fault.
// fuzz-link: service_plist
#include "PropertyList/PropertyListParser.h"

#include <cstdint>
#include <string>

using namespace Orvane::Brevant::Apple;

namespace {

AutoPtr<Parser> parserFor(PropertyType type);

class AnyDictionary : public DictionaryParser
{
public:
    AutoPtr<Parser> parserForKey(const String&, PropertyType type) override { return parserFor(type); }
};

class AnyArray : public ArrayParser
{
public:
    AutoPtr<Parser> parserForIndex(std::int32_t index, PropertyType type) override
    {
        // Every other element is skipped, so that skipping is exercised too.
        return index % 3 == 2 ? AutoPtr<Parser>() : parserFor(type);
    }
};

struct AnyString : StringParser { void setValue(const String&) override {} };
struct AnyInteger : IntegerParser { void setValue(std::int64_t) override {} };
struct AnyFloat : FloatParser { void setValue(float) override {} };
struct AnyTimestamp : TimestampParser { void setValue(const Poco::Timestamp&) override {} };
struct AnyBoolean : BooleanParser { void setValue(bool) override {} };
struct AnyData : DataParser { void setValue(const Buffer&) override {} };

AutoPtr<Parser> parserFor(PropertyType type)
{
    switch (type) {
    case PropertyType::Dictionary: return AutoPtr<Parser>(new AnyDictionary());
    case PropertyType::Array: return AutoPtr<Parser>(new AnyArray());
    case PropertyType::String: return AutoPtr<Parser>(new AnyString());
    case PropertyType::Integer: return AutoPtr<Parser>(new AnyInteger());
    case PropertyType::Real: return AutoPtr<Parser>(new AnyFloat());
    case PropertyType::Date: return AutoPtr<Parser>(new AnyTimestamp());
    case PropertyType::Boolean: return AutoPtr<Parser>(new AnyBoolean());
    case PropertyType::Data: return AutoPtr<Parser>(new AnyData());
    }
    return AutoPtr<Parser>();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const String document(std::string(reinterpret_cast<const char*>(data), size));
    for (PropertyType root : {PropertyType::Dictionary, PropertyType::Array}) {
        try {
            parsePropertyList(document, parserFor(root));
        } catch (const PropertyListParseException&) {
        } catch (const Poco::SyntaxException&) {
        }
    }
    return 0;
}
