#pragma once

#include "Server/Foundation/Vector.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>

namespace Orvane::Foundation {

template <class Ch>
class BasicString;

// Holder of one standard string of bytes.
template <>
class BasicString<char>
{
public:
    using StdString = std::string;
    using size_type = std::size_t;
    static constexpr size_type npos = std::string::npos;

    BasicString() = default;
    explicit BasicString(const std::string& text) : string_(text) {}
    explicit BasicString(std::string&& text) noexcept : string_(std::move(text)) {}
    BasicString(const BasicString&) = default;
    BasicString(BasicString&&) noexcept = default;
    BasicString& operator=(const BasicString&) = default;
    BasicString& operator=(BasicString&&) noexcept = default;
    virtual ~BasicString() = default;

    const std::string& str() const noexcept { return string_; }
    std::string& str() noexcept { return string_; }
    const char* c_str() const noexcept { return string_.c_str(); }
    const char* data() const noexcept { return string_.data(); }
    size_type size() const noexcept { return string_.size(); }
    size_type length() const noexcept { return string_.size(); }
    bool empty() const noexcept { return string_.empty(); }
    char operator[](size_type index) const { return string_[index]; }
    std::string::const_iterator begin() const noexcept { return string_.begin(); }
    std::string::const_iterator end() const noexcept { return string_.end(); }

protected:
    std::string string_;
};

// The text type of the service core: bytes, UTF-8 by convention. Operations
// return new values and leave the source unchanged unless stated.
class String : public BasicString<char>
{
public:
    // Options of split.
    enum SplitOption : unsigned {
        SplitTrim = 1,        // trim each piece
        SplitRemoveEmpty = 2, // leave out empty pieces
    };

    String() = default;
    // A null C string gives an empty String.
    String(const char* text);
    String(const char* bytes, size_type length);
    String(const std::string& text) : BasicString(text) {}
    String(std::string&& text) noexcept : BasicString(std::move(text)) {}
    // The bytes from position, at most length of them (npos: to the end); a
    // position past the end gives an empty String.
    String(const String& source, size_type position, size_type length = npos);

    // Byte position of the first occurrence at or after start, or npos.
    size_type find(const char* needle, size_type start = 0) const;
    size_type find(const String& needle, size_type start = 0) const;
    size_type find(char byte, size_type start = 0) const;

    String& append(const String& other);
    String& operator+=(const String& other) { return append(other); }
    friend String operator+(const String& a, const String& b);

    friend bool operator==(const String& a, const String& b) noexcept { return a.string_ == b.string_; }
    friend bool operator==(const String& a, const char* b) noexcept { return b ? a.string_ == b : a.empty(); }
    // Bytewise over the common length, then the shorter first.
    friend bool operator<(const String& a, const String& b) noexcept { return a.string_ < b.string_; }
    friend bool operator>(const String& a, const String& b) noexcept { return b < a; }
    friend bool operator<=(const String& a, const String& b) noexcept { return !(b < a); }
    friend bool operator>=(const String& a, const String& b) noexcept { return !(a < b); }

    // Conversions to and from the platform's strings, which are UTF-8 text.
    // fromCFString keeps the bytes up to the first zero byte (a U+0000
    // character ends the text).
    static String fromCFString(const std::string& platformText);
    // The platform string for these bytes; nullopt when they are not valid UTF-8.
    std::optional<std::string> createCFString() const;
    static bool isValidUTF8(const std::string& bytes) noexcept;

    // Only the ASCII letters A to Z change.
    String toLower() const;
    // Unicode lower-casing of UTF-8 text.
    String toLowerUTF8() const;

    // Upper-case hexadecimal digits, zero-filled on the left to at least width digits.
    static String toHex(std::uint32_t value, int width);

    // The whole text, trimmed, as a decimal number; "," is accepted as a
    // thousands separator between digits. Anything else gives the default.
    std::int64_t toInt64(std::int64_t defaultValue) const;
    // As toInt64, with "." as decimal point and an optional exponent; the
    // default also comes back for values outside the double range.
    double toDouble(double defaultValue) const;

    // Without leading and trailing white space (bytes 9 to 13 and 32).
    String trim() const;

    // Splits at separator into at most maxCount pieces (-1: no limit); the
    // last piece holds the unsplit rest. options: SplitOption bits.
    static Vector<String> split(const String& text, char separator, std::int32_t maxCount, unsigned options);
};

std::ostream& operator<<(std::ostream& out, const String& text);

} // namespace Orvane::Foundation

template <>
struct std::hash<Orvane::Foundation::String>
{
    std::size_t operator()(const Orvane::Foundation::String& text) const noexcept
    {
        return std::hash<std::string>()(text.str());
    }
};
