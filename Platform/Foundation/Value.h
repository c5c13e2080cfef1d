// Property-list values: null, bool, integer, real, string, data, date, array and dictionary.
// Containers hold their elements by value, so copying a Value copies the whole tree.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace fnd {

using Data = std::vector<uint8_t>;

// A point in time: seconds since 1970 (UTC). The platform's "absolute time" counts from 2001.
struct Date {
    static constexpr double kReferenceDateOffset = 978307200.0;  // 2001-01-01T00:00:00Z

    double secondsSince1970 = 0;

    static Date now();  // wall time of fnd::Clock
    static Date fromReferenceDate(double secondsSince2001) { return Date{secondsSince2001 + kReferenceDateOffset}; }
    double timeIntervalSinceReferenceDate() const { return secondsSince1970 - kReferenceDateOffset; }
    double timeIntervalSince(Date other) const { return secondsSince1970 - other.secondsSince1970; }

    // "2001-01-01T00:00:00Z"; a fraction of a second is kept ("...:00.25Z") so that nothing is lost.
    std::string iso8601() const;
    // Reads the form above (fraction optional, "Z" required).
    static std::optional<Date> fromISO8601(std::string_view text);

    bool operator==(const Date&) const = default;
    auto operator<=>(const Date&) const = default;
};

// Standard Base64 (RFC 4648 alphabet, padded). The decoder skips ASCII whitespace and fails on anything else.
std::string base64Encode(const Data& bytes);
std::optional<Data> base64Decode(std::string_view text);

class Value {
public:
    enum class Type { Null, Bool, Integer, Real, String, Data, Date, Array, Dictionary };
    using Array = std::vector<Value>;
    using Dictionary = std::map<std::string, Value>;

    static_assert(std::is_same_v<int64_t, long> && std::is_same_v<uint64_t, unsigned long>,
                  "the integer constructors below assume an LP64 platform");

    Value() = default;
    Value(std::nullptr_t) {}
    Value(bool b) : v_(b) {}
    Value(int i) : v_(int64_t(i)) {}
    Value(unsigned int u) : v_(int64_t(u)), unsigned_(true) {}
    Value(int64_t i) : v_(i) {}
    Value(uint64_t u) : v_(int64_t(u)), unsigned_(true) {}  // keeps the unsigned mark
    Value(long long i) : v_(int64_t(i)) {}
    Value(unsigned long long u) : v_(int64_t(u)), unsigned_(true) {}
    Value(double d) : v_(d) {}
    Value(const char* s);  // nullptr gives a null Value
    Value(std::string s) : v_(std::move(s)) {}
    Value(std::string_view s) : v_(std::string(s)) {}
    Value(fnd::Data d) : v_(std::move(d)) {}
    Value(fnd::Date d) : v_(d) {}
    Value(Array a) : v_(std::move(a)) {}
    Value(Dictionary d) : v_(std::move(d)) {}
    // Any other pointer would silently become a bool.
    Value(const void*) = delete;

    static Value array() { return Value(Array{}); }
    static Value dictionary() { return Value(Dictionary{}); }

    Type type() const { return Type(v_.index()); }
    bool isNull() const { return type() == Type::Null; }
    bool isBool() const { return type() == Type::Bool; }
    bool isInteger() const { return type() == Type::Integer; }
    bool isReal() const { return type() == Type::Real; }
    bool isNumber() const { return isInteger() || isReal(); }  // bools are not numbers
    bool isString() const { return type() == Type::String; }
    bool isData() const { return type() == Type::Data; }
    bool isDate() const { return type() == Type::Date; }
    bool isArray() const { return type() == Type::Array; }
    bool isDictionary() const { return type() == Type::Dictionary; }
    // An integer made from an unsigned type: its 64 bits read as unsigned.
    bool isUnsigned() const { return isInteger() && unsigned_; }

    bool asBool(bool def = false) const;        // bool, or number != 0; else def
    int64_t asInt(int64_t def = 0) const;       // integer (bits), real truncated and clamped, bool 0/1; else def
    uint64_t asUInt(uint64_t def = 0) const;    // integer (bits), real truncated and clamped, bool 0/1; else def
    double asDouble(double def = 0) const;      // number or bool 0/1; else def
    const std::string& asString() const;        // "" unless a string
    std::string stringOr(std::string def) const;
    const fnd::Data& asData() const;             // empty unless data
    fnd::Date asDate() const;                    // Date{} unless a date
    const Array& asArray() const;               // empty unless an array
    const Dictionary& asDictionary() const;     // empty unless a dictionary

    // These turn a value of another type (null included) into an empty container first.
    Array& mutableArray();
    Dictionary& mutableDictionary();

    const Value& operator[](const std::string& key) const;  // null when absent or not a dictionary
    Value& operator[](const std::string& key);              // makes a dictionary, inserts null when absent
    const Value& operator[](size_t index) const;            // null when out of range or not an array
    // Read-only even on a mutable value (write through mutableArray()); keeps v[0] unambiguous.
    const Value& operator[](size_t index) { return std::as_const(*this)[index]; }

    bool contains(const std::string& key) const;
    void remove(const std::string& key);
    size_t size() const;  // elements of an array or dictionary, else 0
    void append(Value v);  // makes an array first

    // Deep. Types must match: integer 1, real 1.0 and bool true all differ. Integers compare by value,
    // so unsigned 5 equals signed 5 while unsigned 2^64-1 differs from -1.
    bool operator==(const Value& other) const;

    std::string description() const;  // short readable text for logs

private:
    std::variant<std::monostate, bool, int64_t, double, std::string, fnd::Data, fnd::Date, Array, Dictionary> v_;
    bool unsigned_ = false;
};

}  // namespace fnd
