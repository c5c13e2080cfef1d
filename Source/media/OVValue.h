#pragma once
// One value of a property dictionary in memory: a plain value (text, number, boolean, date, data, or an array,
// which is kept exactly as it came), a nested dictionary of such values, a fraction, a byte buffer, or another
// object the client keeps only in memory (a scaled image). The server's JSON form of these is made and read by
// ovJSONize / ovDeJSONize (OVJSONization.h).

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <variant>

#include "Platform/Foundation/Object.h"
#include "Platform/Foundation/Value.h"
#include "Source/media/OVFlatMap.h"

class OVFraction;
class OVBuffer;
class OVValue;

// Members in key order, as std::map<std::string, OVValue> keeps them, but in one block: see OVFlatMap for what an
// insertion or erasure invalidates.
using OVDictionary = OVFlatMap<OVValue>;
using OVDictionaryPtr = std::shared_ptr<OVDictionary>;

class OVValue {
public:
    enum class Kind { Plain, Dictionary, Fraction, Buffer, Object };

    OVValue() = default;  // plain null
    // A plain dictionary becomes a dictionary of plain values.
    OVValue(fnd::Value plain);
    template <class T>
        requires(std::is_constructible_v<fnd::Value, T> && !std::is_same_v<std::remove_cvref_t<T>, fnd::Value> &&
                 !std::is_same_v<std::remove_cvref_t<T>, OVValue>)
    OVValue(T&& v) : OVValue(fnd::Value(std::forward<T>(v)))
    {
    }
    OVValue(OVDictionary dictionary);
    OVValue(std::shared_ptr<OVFraction> fraction);  // nullptr gives null
    OVValue(std::shared_ptr<OVBuffer> buffer);      // nullptr gives null
    // Any other object, kept by reference (never part of the JSON form); nullptr gives null.
    static OVValue object(std::shared_ptr<fnd::Object> object);

    Kind kind() const { return Kind(v_.index()); }
    bool isNull() const { return kind() == Kind::Plain && std::get<0>(v_).isNull(); }
    bool isPlain() const { return kind() == Kind::Plain; }
    bool isDictionary() const { return kind() == Kind::Dictionary; }
    bool isFraction() const { return kind() == Kind::Fraction; }
    bool isBuffer() const { return kind() == Kind::Buffer; }
    bool isObject() const { return kind() == Kind::Object; }

    // The plain value; a null value for the other kinds.
    const fnd::Value& plain() const;
    const OVDictionary* dictionary() const;  // nullptr unless a dictionary
    OVDictionary* mutableDictionary();       // nullptr unless a dictionary
    std::shared_ptr<OVFraction> fraction() const;
    std::shared_ptr<OVBuffer> buffer() const;
    std::shared_ptr<fnd::Object> object() const;
    template <class T>
    std::shared_ptr<T> objectAs() const
    {
        return std::dynamic_pointer_cast<T>(object());
    }

    // Readers of the plain value, as fnd::Value reads them (the default for the other kinds).
    bool isString() const { return plain().isString(); }
    bool isNumber() const { return plain().isNumber(); }
    bool isBool() const { return plain().isBool(); }
    bool isDate() const { return plain().isDate(); }
    fnd::Text asString() const { return plain().asString(); }
    int64_t asInt(int64_t def = 0) const { return plain().asInt(def); }
    double asDouble(double def = 0) const { return plain().asDouble(def); }
    bool asBool(bool def = false) const { return plain().asBool(def); }
    fnd::Date asDate() const { return plain().asDate(); }

    // Deep for plain values and dictionaries; fractions and buffers by content; other objects by identity.
    bool operator==(const OVValue& other) const;

    std::string description() const;

private:
    // A nested dictionary behind one pointer, copied deeply.
    struct DictionaryBox {
        std::unique_ptr<OVDictionary> members;  // nullptr only once moved from; reads as empty
        explicit DictionaryBox(OVDictionary d);
        DictionaryBox(const DictionaryBox& other);
        DictionaryBox(DictionaryBox&&) noexcept = default;
        DictionaryBox& operator=(const DictionaryBox& other);
        DictionaryBox& operator=(DictionaryBox&&) noexcept = default;
        ~DictionaryBox();
    };
    std::variant<fnd::Value, DictionaryBox, std::shared_ptr<OVFraction>, std::shared_ptr<OVBuffer>,
                 std::shared_ptr<fnd::Object>>
        v_;
};

// The entry for the key, or nullptr.
const OVValue* ovValueForKey(const OVDictionary* dictionary, const std::string& key);
inline const OVValue* ovValueForKey(const OVDictionaryPtr& dictionary, const std::string& key)
{
    return ovValueForKey(dictionary.get(), key);
}
std::string ovDescription(const OVDictionary& dictionary);
