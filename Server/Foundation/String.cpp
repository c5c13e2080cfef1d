/*
 * Implements text operations on bytes held in string_, where positions and lengths count bytes
 * rather than characters. Only the UTF-8 check and the UTF-8 lower-casing look at whole
 * characters; the rest treats bytes above 0x7F as opaque. Number parsing trims first, then
 * requires the whole remaining text to fit the grammar and hands back the caller's default
 * otherwise, with both parsers sharing one scanner for grouped digits. Methods that transform text
 * return new strings; append changes the object itself.
 */
#include "Server/Foundation/String.h"

#include <Poco/NumberParser.h>
#include <Poco/UTF8String.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <ostream>

namespace Orvane::Foundation {

namespace {

bool isBlank(char c)
{
    // The range from tab to carriage return covers tab, line feed, vertical tab, form feed and
    // carriage return, whatever the locale.
    return c == ' ' || (c >= '\t' && c <= '\r');
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Reads digits with single "," separators between them, starting at pos.
// Appends the digits to out and returns the position after them; returns pos
// itself when no digit is there. Sets ok to false on a misplaced separator.
std::size_t scanGroupedDigits(const std::string& text, std::size_t pos, std::string& out, bool& ok)
{
    const std::size_t start = pos;
    // A separator is taken only between two digits, and group sizes are not checked: "1,234" and
    // "12,3" both pass, giving 1234 and 123. On "1,,2" the loop stops at the first comma, which
    // then clears ok.
    while (pos < text.size()) {
        if (isDigit(text[pos])) {
            out += text[pos++];
        } else if (text[pos] == ',' && pos > start && pos + 1 < text.size() && isDigit(text[pos + 1])) {
            ++pos;
        } else {
            break;
        }
    }
    if (pos < text.size() && text[pos] == ',')
        ok = false;
    return pos;
}

} // namespace

String::String(const char* text) : BasicString(text ? std::string(text) : std::string())
{
}

String::String(const char* bytes, size_type length) : BasicString(std::string(bytes, length))
{
}

String::String(const String& source, size_type position, size_type length)
{
    // substr throws when position lies beyond the end; this check yields an empty string instead.
    if (position < source.size())
        string_ = source.string_.substr(position, length);
}

String::size_type String::find(const char* needle, size_type start) const
{
    // std::string::find must not be given a null pointer, so null counts as not found.
    if (!needle)
        return npos;
    return string_.find(needle, start);
}

String::size_type String::find(const String& needle, size_type start) const
{
    return string_.find(needle.string_, start);
}

String::size_type String::find(char byte, size_type start) const
{
    return string_.find(byte, start);
}

String& String::append(const String& other)
{
    string_.append(other.string_);
    return *this;
}

String operator+(const String& a, const String& b)
{
    String result(a);
    result.append(b);
    return result;
}

String String::fromCFString(const std::string& platformText)
{
    // Going through c_str() makes the text end at its first zero byte.
    return String(platformText.c_str());
}

std::optional<std::string> String::createCFString() const
{
    if (!isValidUTF8(string_))
        return std::nullopt;
    return string_;
}

bool String::isValidUTF8(const std::string& bytes) noexcept
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* end = p + bytes.size();
    while (p < end) {
        const unsigned char lead = *p;
        if (lead < 0x80) {
            ++p;
            continue;
        }
        int length;
        std::uint32_t codePoint;
        std::uint32_t minimum;
        if ((lead & 0xE0) == 0xC0) {
            length = 2;
            codePoint = lead & 0x1F;
            // minimum is the smallest code point that needs this length, so C0 80, which decodes
            // to 0, is caught as overlong.
            minimum = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            codePoint = lead & 0x0F;
            minimum = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
            codePoint = lead & 0x07;
            minimum = 0x10000;
        } else {
            // Reached by a stray continuation byte (0x80 to 0xBF) or a lead of 0xF8 and above.
            return false;
        }
        if (end - p < length)
            return false;
        for (int i = 1; i < length; ++i) {
            if ((p[i] & 0xC0) != 0x80)
                return false;
            // Each continuation byte adds six bits: E2 82 AC goes from 0x2 through 0x82 to 0x20AC.
            codePoint = (codePoint << 6) | (p[i] & 0x3F);
        }
        // Overlong forms, UTF-16 surrogates and values past U+10FFFF are not UTF-8.
        if (codePoint < minimum || (codePoint >= 0xD800 && codePoint <= 0xDFFF) || codePoint > 0x10FFFF)
            return false;
        p += length;
    }
    return true;
}

String String::toLower() const
{
    std::string result(string_);
    for (char& c : result) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return String(std::move(result));
}

String String::toLowerUTF8() const
{
    return String(Poco::UTF8::toLower(string_));
}

String String::toHex(std::uint32_t value, int width)
{
    static const char digits[] = "0123456789ABCDEF";
    char buffer[8];
    int count = 0;
    // Digits come out lowest first and are read back in reverse. The do loop gives 0 one digit;
    // width only pads, so 0x1F with width 4 becomes 001F, and longer values are never cut.
    do {
        buffer[count++] = digits[value & 0xF];
        value >>= 4;
    } while (value != 0);
    std::string result;
    if (width > count)
        result.assign(static_cast<std::size_t>(width - count), '0');
    while (count > 0)
        result += buffer[--count];
    return String(std::move(result));
}

std::int64_t String::toInt64(std::int64_t defaultValue) const
{
    const std::string text = trim().str();
    std::size_t pos = 0;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-'))
        negative = text[pos++] == '-';
    std::string digits;
    bool ok = true;
    pos = scanGroupedDigits(text, pos, digits, ok);
    if (!ok || digits.empty() || pos != text.size())
        return defaultValue;

    // Accumulate the magnitude unsigned so that the most negative value fits.
    const std::uint64_t limit = negative ? std::uint64_t(std::numeric_limits<std::int64_t>::max()) + 1
                                         : std::uint64_t(std::numeric_limits<std::int64_t>::max());
    std::uint64_t magnitude = 0;
    for (char c : digits) {
        const unsigned digit = static_cast<unsigned>(c - '0');
        // Tests for overflow before it happens: with limit 9223372036854775807 and magnitude
        // 922337203685477580, a digit 7 passes, but 8 makes the right side 922337203685477579 and
        // is refused.
        if (magnitude > (limit - digit) / 10)
            return defaultValue;
        magnitude = magnitude * 10 + digit;
    }
    if (!negative)
        return static_cast<std::int64_t>(magnitude);
    // The magnitude 2^63 has no positive int64 counterpart to negate, so it is mapped to the
    // minimum directly.
    return magnitude == limit ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(magnitude);
}

double String::toDouble(double defaultValue) const
{
    // Check the form here, then leave the conversion to Poco's parser, which
    // is independent of the C locale.
    const std::string text = trim().str();
    std::size_t pos = 0;
    std::string plain;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-'))
        plain += text[pos++];
    bool ok = true;
    std::size_t mantissaDigits = 0;
    std::size_t before = plain.size();
    pos = scanGroupedDigits(text, pos, plain, ok);
    mantissaDigits += plain.size() - before;
    if (!ok)
        return defaultValue;
    if (pos < text.size() && text[pos] == '.') {
        plain += text[pos++];
        before = plain.size();
        while (pos < text.size() && isDigit(text[pos]))
            plain += text[pos++];
        mantissaDigits += plain.size() - before;
    }
    // Needs a digit on at least one side of the point, so ".5" gets through and "." or "-" does
    // not.
    if (mantissaDigits == 0)
        return defaultValue;
    if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
        plain += text[pos++];
        if (pos < text.size() && (text[pos] == '+' || text[pos] == '-'))
            plain += text[pos++];
        before = plain.size();
        while (pos < text.size() && isDigit(text[pos]))
            plain += text[pos++];
        if (plain.size() == before)
            return defaultValue;
    }
    if (pos != text.size())
        return defaultValue;

    double value = 0.0;
    // plain no longer holds separators: "1,234.5e2" arrives as "1234.5e2" and gives 123450. An
    // overflow to infinity counts as a failure.
    if (!Poco::NumberParser::tryParseFloat(plain, value, '.', ',') || !std::isfinite(value))
        return defaultValue;
    return value;
}

String String::trim() const
{
    std::size_t first = 0;
    std::size_t last = string_.size();
    while (first < last && isBlank(string_[first]))
        ++first;
    while (last > first && isBlank(string_[last - 1]))
        --last;
    return String(string_.substr(first, last - first));
}

Vector<String> String::split(const String& text, char separator, std::int32_t maxCount, unsigned options)
{
    const bool trimPieces = (options & SplitTrim) != 0;
    const bool removeEmpty = (options & SplitRemoveEmpty) != 0;
    Vector<String> result;
    std::size_t start = 0; // the work text is text[start, end)
    const std::string& bytes = text.str();
    while (start < bytes.size()) {
        // Leaves room for the rest as the last piece: "a,b,c,d" with maxCount 3 gives "a", "b" and
        // "c,d". Dropped empty pieces do not count, and maxCount 0 or 1 leaves the text unsplit.
        if (maxCount != -1 && static_cast<std::int64_t>(result.size()) >= std::int64_t(maxCount) - 1)
            break;
        const std::size_t at = bytes.find(separator, start);
        if (at == std::string::npos)
            break;
        String piece(bytes.substr(start, at - start));
        if (trimPieces)
            piece = piece.trim();
        if (!(removeEmpty && piece.empty()))
            result.push_back(std::move(piece));
        start = at + 1;
    }
    String rest(start < bytes.size() ? bytes.substr(start) : std::string());
    if (trimPieces)
        rest = rest.trim();
    // Empty text gives no pieces, while a trailing separator gives a final empty one: "a," becomes
    // "a" and "" unless empties are removed.
    if (!result.empty() || !rest.empty()) {
        if (!(removeEmpty && rest.empty()))
            result.push_back(std::move(rest));
    }
    return result;
}

std::ostream& operator<<(std::ostream& out, const String& text)
{
    return out << text.str();
}

} // namespace Orvane::Foundation
