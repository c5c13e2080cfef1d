#include "Platform/Foundation/Json.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace fnd::Json {

namespace {

// A direct reader into fnd::Value: one pass over the text, no intermediate tree. Strict JSON: no comments, no
// trailing commas, no leading zeros, no special floats; strings must be valid UTF-8 without raw control
// characters, and \u escapes must pair their surrogates. A UTF-8 byte-order mark at the start is skipped.
class Reader {
public:
    explicit Reader(std::string_view text) : p_(text.data()), begin_(text.data()), end_(text.data() + text.size()) {}

    bool parseDocument(Value& out, bool allowFragments)
    {
        if (end_ - p_ >= 3 && uint8_t(p_[0]) == 0xEF && uint8_t(p_[1]) == 0xBB && uint8_t(p_[2]) == 0xBF)
            p_ += 3;
        skipSpace();
        if (p_ == end_)
            return fail("empty document");
        if (!allowFragments && *p_ != '{' && *p_ != '[')
            return fail("a document must be an object or an array");
        if (!parseValue(out, 0))
            return false;
        skipSpace();
        if (p_ != end_)
            return fail("extra text after the document");
        return true;
    }

    std::string error() const
    {
        return error_ + " at offset " + std::to_string(errorOffset_);
    }

private:
    static bool isDigit(char c) { return c >= '0' && c <= '9'; }

    bool fail(const char* what)
    {
        if (error_.empty()) {
            error_ = what;
            errorOffset_ = size_t(p_ - begin_);
        }
        return false;
    }

    void skipSpace()
    {
        while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t'))
            ++p_;
    }

    bool parseValue(Value& out, int depth)
    {
        if (p_ >= end_)
            return fail("unexpected end of text");
        switch (*p_) {
        case '{': return parseObject(out, depth + 1);
        case '[': return parseArray(out, depth + 1);
        case '"': {
            std::string s;
            if (!parseString(s))
                return false;
            out = Value(std::move(s));
            return true;
        }
        case 't': return parseLiteral("true", 4, Value(true), out);
        case 'f': return parseLiteral("false", 5, Value(false), out);
        case 'n': return parseLiteral("null", 4, Value(), out);
        default:
            if (*p_ == '-' || isDigit(*p_))
                return parseNumber(out);
            return fail("unexpected character");
        }
    }

    bool parseLiteral(const char* word, size_t length, Value value, Value& out)
    {
        if (size_t(end_ - p_) < length || std::memcmp(p_, word, length) != 0)
            return fail("unexpected character");
        p_ += length;
        out = std::move(value);
        return true;
    }

    bool parseObject(Value& out, int depth)
    {
        if (depth > kMaxDepth)
            return fail("nesting too deep");
        ++p_;
        out = Value::dictionary();
        Value::Dictionary& d = out.mutableDictionary();
        skipSpace();
        if (p_ < end_ && *p_ == '}') {
            ++p_;
            return true;
        }
        std::string key;
        for (;;) {
            skipSpace();
            if (p_ >= end_ || *p_ != '"')
                return fail("expected a member name");
            key.clear();
            if (!parseString(key))
                return false;
            skipSpace();
            if (p_ >= end_ || *p_ != ':')
                return fail("expected ':'");
            ++p_;
            skipSpace();
            Value* slot;
            // Members written in sorted order (as writers with sorted maps produce them) go in at the end in
            // constant time; a repeated name keeps its last value.
            if (d.empty() || std::prev(d.end())->first < key) {
                slot = &d.emplace_hint(d.end(), std::move(key), Value())->second;
            } else {
                slot = &d[std::move(key)];
                *slot = Value();
            }
            if (!parseValue(*slot, depth))
                return false;
            skipSpace();
            if (p_ >= end_)
                return fail("unexpected end of object");
            if (*p_ == ',') {
                ++p_;
                continue;
            }
            if (*p_ == '}') {
                ++p_;
                return true;
            }
            return fail("expected ',' or '}'");
        }
    }

    bool parseArray(Value& out, int depth)
    {
        if (depth > kMaxDepth)
            return fail("nesting too deep");
        ++p_;
        out = Value::array();
        Value::Array& a = out.mutableArray();
        skipSpace();
        if (p_ < end_ && *p_ == ']') {
            ++p_;
            return true;
        }
        for (;;) {
            skipSpace();
            a.emplace_back();
            if (!parseValue(a.back(), depth))
                return false;
            skipSpace();
            if (p_ >= end_)
                return fail("unexpected end of array");
            if (*p_ == ',') {
                ++p_;
                continue;
            }
            if (*p_ == ']') {
                ++p_;
                return true;
            }
            return fail("expected ',' or ']'");
        }
    }

    // Checks one multi-byte UTF-8 sequence at p_ and steps over it: no overlong forms, no encoded
    // surrogates, nothing above U+10FFFF.
    bool skipUtf8Sequence()
    {
        const uint8_t c = uint8_t(*p_);
        size_t n;
        uint32_t cp;
        if (c >= 0xC2 && c <= 0xDF) {
            n = 2;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            n = 3;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            n = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (size_t(end_ - p_) < n)
            return false;
        for (size_t i = 1; i < n; ++i) {
            const uint8_t b = uint8_t(p_[i]);
            if ((b & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (b & 0x3F);
        }
        if (n == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF)))
            return false;
        if (n == 4 && (cp < 0x10000 || cp > 0x10FFFF))
            return false;
        p_ += n;
        return true;
    }

    bool parseHex4(uint32_t& value)
    {
        if (end_ - p_ < 4)
            return fail("truncated \\u escape");
        value = 0;
        for (int i = 0; i < 4; ++i) {
            const char h = p_[i];
            uint32_t digit;
            if (h >= '0' && h <= '9')
                digit = uint32_t(h - '0');
            else if (h >= 'a' && h <= 'f')
                digit = uint32_t(h - 'a' + 10);
            else if (h >= 'A' && h <= 'F')
                digit = uint32_t(h - 'A' + 10);
            else
                return fail("invalid \\u escape");
            value = (value << 4) | digit;
        }
        p_ += 4;
        return true;
    }

    static void appendUtf8(std::string& s, uint32_t cp)
    {
        if (cp < 0x80) {
            s += char(cp);
        } else if (cp < 0x800) {
            s += char(0xC0 | (cp >> 6));
            s += char(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            s += char(0xE0 | (cp >> 12));
            s += char(0x80 | ((cp >> 6) & 0x3F));
            s += char(0x80 | (cp & 0x3F));
        } else {
            s += char(0xF0 | (cp >> 18));
            s += char(0x80 | ((cp >> 12) & 0x3F));
            s += char(0x80 | ((cp >> 6) & 0x3F));
            s += char(0x80 | (cp & 0x3F));
        }
    }

    bool parseEscape(std::string& s)
    {
        ++p_;  // the backslash
        if (p_ >= end_)
            return fail("unterminated string");
        const char e = *p_++;
        switch (e) {
        case '"': s += '"'; return true;
        case '\\': s += '\\'; return true;
        case '/': s += '/'; return true;
        case 'b': s += '\b'; return true;
        case 'f': s += '\f'; return true;
        case 'n': s += '\n'; return true;
        case 'r': s += '\r'; return true;
        case 't': s += '\t'; return true;
        case 'u': {
            uint32_t cp;
            if (!parseHex4(cp))
                return false;
            if (cp >= 0xDC00 && cp <= 0xDFFF)
                return fail("unpaired surrogate in \\u escape");
            if (cp >= 0xD800 && cp <= 0xDBFF) {
                uint32_t low;
                if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u')
                    return fail("unpaired surrogate in \\u escape");
                p_ += 2;
                if (!parseHex4(low))
                    return false;
                if (low < 0xDC00 || low > 0xDFFF)
                    return fail("unpaired surrogate in \\u escape");
                cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            }
            appendUtf8(s, cp);
            return true;
        }
        default: --p_; return fail("invalid escape");
        }
    }

    bool parseString(std::string& s)
    {
        ++p_;  // the opening quote
        const char* start = p_;
        // Most strings hold no escape: check them in place and copy once.
        while (p_ < end_) {
            const uint8_t c = uint8_t(*p_);
            if (c == '"') {
                s.assign(start, p_);
                ++p_;
                return true;
            }
            if (c == '\\')
                break;
            if (c < 0x20)
                return fail("control character in string");
            if (c < 0x80) {
                ++p_;
            } else if (!skipUtf8Sequence()) {
                return fail("invalid UTF-8 in string");
            }
        }
        if (p_ >= end_)
            return fail("unterminated string");
        s.assign(start, p_);
        while (p_ < end_) {
            const uint8_t c = uint8_t(*p_);
            if (c == '"') {
                ++p_;
                return true;
            }
            if (c == '\\') {
                if (!parseEscape(s))
                    return false;
            } else if (c < 0x20) {
                return fail("control character in string");
            } else if (c < 0x80) {
                s += char(c);
                ++p_;
            } else {
                const char* q = p_;
                if (!skipUtf8Sequence())
                    return fail("invalid UTF-8 in string");
                s.append(q, p_);
            }
        }
        return fail("unterminated string");
    }

    bool parseNumber(Value& out)
    {
        const char* start = p_;
        const bool negative = *p_ == '-';
        if (negative)
            ++p_;
        if (p_ >= end_ || !isDigit(*p_))
            return fail("invalid number");
        if (*p_ == '0') {
            ++p_;
            if (p_ < end_ && isDigit(*p_))
                return fail("invalid number (leading zero)");
        } else {
            while (p_ < end_ && isDigit(*p_))
                ++p_;
        }
        bool real = false;
        if (p_ < end_ && *p_ == '.') {
            real = true;
            ++p_;
            if (p_ >= end_ || !isDigit(*p_))
                return fail("invalid number");
            while (p_ < end_ && isDigit(*p_))
                ++p_;
        }
        if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
            real = true;
            ++p_;
            if (p_ < end_ && (*p_ == '+' || *p_ == '-'))
                ++p_;
            if (p_ >= end_ || !isDigit(*p_))
                return fail("invalid number");
            while (p_ < end_ && isDigit(*p_))
                ++p_;
        }
        if (!real) {
            // Exact integers over the whole int64 range, and unsigned up to 2^64-1; beyond that a real.
            uint64_t magnitude = 0;
            bool overflow = false;
            for (const char* q = start + (negative ? 1 : 0); q < p_; ++q) {
                const uint64_t digit = uint64_t(*q - '0');
                if (magnitude > (UINT64_MAX - digit) / 10) {
                    overflow = true;
                    break;
                }
                magnitude = magnitude * 10 + digit;
            }
            if (!overflow) {
                if (negative) {
                    if (magnitude <= uint64_t(INT64_MAX)) {
                        out = Value(-int64_t(magnitude));
                        return true;
                    }
                    if (magnitude == uint64_t(INT64_MAX) + 1) {
                        out = Value(INT64_MIN);
                        return true;
                    }
                } else {
                    out = magnitude <= uint64_t(INT64_MAX) ? Value(int64_t(magnitude)) : Value(magnitude);
                    return true;
                }
            }
        }
        double d = 0;
        auto r = std::from_chars(start, p_, d);
        if (r.ec == std::errc::result_out_of_range) {
            // Underflow reads as the nearest tiny value (or zero); overflow is refused.
            std::string copy(start, p_);
            d = std::strtod(copy.c_str(), nullptr);
            if (!std::isfinite(d))
                return fail("number out of range");
        } else if (r.ec != std::errc() || r.ptr != p_) {
            return fail("invalid number");
        }
        out = Value(d);
        return true;
    }

    const char* p_;
    const char* begin_;
    const char* end_;
    std::string error_;
    size_t errorOffset_ = 0;
};

void appendString(std::string& out, const std::string& s)
{
    static const char kHex[] = "0123456789abcdef";
    out += '"';
    for (char c : s) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default:
            if (uint8_t(c) < 0x20) {
                out += "\\u00";
                out += kHex[uint8_t(c) >> 4];
                out += kHex[uint8_t(c) & 15];
            } else {
                out += c;
            }
        }
    }
    out += '"';
}

void appendNewline(std::string& out, bool pretty, int depth)
{
    if (pretty) {
        out += '\n';
        out.append(size_t(depth) * 2, ' ');
    }
}

void writeValue(std::string& out, const Value& v, bool pretty, int depth)
{
    char buf[64];
    switch (v.type()) {
    case Value::Type::Null:
    case Value::Type::Data:
    case Value::Type::Date: out += "null"; break;
    case Value::Type::Bool: out += v.asBool() ? "true" : "false"; break;
    case Value::Type::Integer: {
        auto r = v.isUnsigned() ? std::to_chars(buf, buf + sizeof buf, v.asUInt())
                                : std::to_chars(buf, buf + sizeof buf, v.asInt());
        out.append(buf, r.ptr);
        break;
    }
    case Value::Type::Real: {
        double d = v.asDouble();
        if (!std::isfinite(d)) {
            out += "null";
            break;
        }
        // Shortest text that reads back to the same double; a real keeps a fraction or an exponent so that it
        // reads back as a real and not as an integer.
        auto r = std::to_chars(buf, buf + sizeof buf, d);
        std::string_view text(buf, size_t(r.ptr - buf));
        out += text;
        if (text.find_first_of(".e") == std::string_view::npos)
            out += ".0";
        break;
    }
    case Value::Type::String: appendString(out, v.asString()); break;
    case Value::Type::Array: {
        const auto& a = v.asArray();
        if (a.empty()) {
            out += "[]";
            break;
        }
        out += '[';
        bool first = true;
        for (const auto& e : a) {
            if (!first)
                out += ',';
            first = false;
            appendNewline(out, pretty, depth + 1);
            writeValue(out, e, pretty, depth + 1);
        }
        appendNewline(out, pretty, depth);
        out += ']';
        break;
    }
    case Value::Type::Dictionary: {
        const auto& d = v.asDictionary();
        if (d.empty()) {
            out += "{}";
            break;
        }
        out += '{';
        bool first = true;
        for (const auto& [k, e] : d) {
            if (!first)
                out += ',';
            first = false;
            appendNewline(out, pretty, depth + 1);
            appendString(out, k);
            out += pretty ? " : " : ":";
            writeValue(out, e, pretty, depth + 1);
        }
        appendNewline(out, pretty, depth);
        out += '}';
        break;
    }
    }
}

bool isValidMember(const Value& v, int depth)
{
    if (depth > kMaxDepth)
        return false;
    switch (v.type()) {
    case Value::Type::Null:
    case Value::Type::Bool:
    case Value::Type::Integer:
    case Value::Type::String: return true;
    case Value::Type::Real: return std::isfinite(v.asDouble());
    case Value::Type::Data:
    case Value::Type::Date: return false;
    case Value::Type::Array:
        for (const auto& e : v.asArray())
            if (!isValidMember(e, depth + 1))
                return false;
        return true;
    case Value::Type::Dictionary:
        for (const auto& [k, e] : v.asDictionary())
            if (!isValidMember(e, depth + 1))
                return false;
        return true;
    }
    return false;
}

}  // namespace

std::optional<Value> parse(std::string_view text, std::string* error, bool allowFragments)
{
    Value root;
    Reader reader(text);
    if (!reader.parseDocument(root, allowFragments)) {
        if (error)
            *error = reader.error();
        return std::nullopt;
    }
    return root;
}

std::optional<Value> parse(const Data& bytes, std::string* error, bool allowFragments)
{
    return parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), error, allowFragments);
}

std::string write(const Value& v, bool pretty)
{
    std::string out;
    writeValue(out, v, pretty, 0);
    return out;
}

bool isValidJSONObject(const Value& v)
{
    return (v.isArray() || v.isDictionary()) && isValidMember(v, 0);
}

}  // namespace fnd::Json
