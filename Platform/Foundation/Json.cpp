#include "Platform/Foundation/Json.h"

#include "Platform/Foundation/ValuePool.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include <rapidjson/encodings.h>
#include <rapidjson/reader.h>
#include <rapidjson/stream.h>

namespace fnd::Json {

namespace {

// Builds fnd::Values from RapidJSON's reading events. Finished values wait on one stack, member names on
// another; when a container closes, its elements move off the stack into one allocation of exactly their
// size. A parsed array of numbers thus costs 16 bytes an element, plus the stack while it is read.
class Builder {
public:
    using Ch = char;

    // The stacks are the calling thread's, kept from one document to the next: a large answer would otherwise
    // take fresh memory for them every time.
    // escapes: whether the text has a backslash at all; without one no \u escape can name half a surrogate pair.
    explicit Builder(bool escapes)
        : values_(stacks().values), keys_(stacks().keys), order_(stacks().order), escapes_(escapes)
    {
        values_.clear();
        keys_.clear();
    }
    ~Builder()
    {
        values_.clear();
        keys_.clear();
        // What one unusually deep or wide document needed is not kept for the rest of the thread's life.
        if (values_.capacity() > kKeptStack) std::vector<Value>().swap(values_);
        if (keys_.capacity() > kKeptStack) std::vector<std::string_view>().swap(keys_);
        if (order_.capacity() > kKeptStack) std::vector<uint32_t>().swap(order_);
    }
    Builder(const Builder&) = delete;
    Builder& operator=(const Builder&) = delete;

    bool Null() { return push(Value()); }
    bool Bool(bool b) { return push(Value(b)); }
    bool Int(int i) { return push(Value(int64_t(i))); }
    bool Uint(unsigned u) { return push(Value(int64_t(u))); }
    bool Int64(int64_t i) { return push(Value(i)); }
    // Above INT64_MAX an integer keeps the unsigned mark.
    bool Uint64(uint64_t u) { return push(u <= uint64_t(INT64_MAX) ? Value(int64_t(u)) : Value(u)); }
    bool Double(double d)
    {
        if (!std::isfinite(d))
            return fail("number out of range");
        return push(Value(d));
    }
    // The reader checks a number's form and hands over its text: converting it here keeps every double
    // correctly rounded without the reader's own precise conversion, which is undefined for a zero
    // significand with a large exponent ("0e40").
    bool RawNumber(const char* s, rapidjson::SizeType length, bool)
    {
        const char* end = s + length;
        if (std::find_if(s, end, [](char c) { return c == '.' || c == 'e' || c == 'E'; }) == end) {
            if (*s == '-') {
                int64_t i = 0;
                if (auto r = std::from_chars(s, end, i); r.ec == std::errc() && r.ptr == end)
                    return Int64(i);
            } else {
                uint64_t u = 0;
                if (auto r = std::from_chars(s, end, u); r.ec == std::errc() && r.ptr == end)
                    return Uint64(u);
            }
            // Integers beyond 64 bits are read as reals.
        }
        double d = 0;
        auto r = std::from_chars(s, end, d);
        if (r.ec == std::errc::result_out_of_range) {
            // Too small becomes zero and too large infinity (refused below), as the C library reads them.
            const std::string text(s, length);
            d = std::strtod(text.c_str(), nullptr);
        } else if (r.ec != std::errc() || r.ptr != end) {
            return fail("unexpected number form");
        }
        return Double(d);
    }
    bool String(const char* s, rapidjson::SizeType length, bool)
    {
        if (!checkDecoded(s, length))
            return false;
        return push(pool_.string(std::string_view(s, length)));
    }
    bool Key(const char* s, rapidjson::SizeType length, bool)
    {
        if (!checkDecoded(s, length))
            return false;
        keys_.emplace_back(s, length);  // decoded in place: stays valid while the document is read
        return true;
    }
    bool StartObject() { return enter(); }
    bool StartArray() { return enter(); }
    bool EndObject(rapidjson::SizeType count)
    {
        --depth_;
        const size_t firstValue = values_.size() - count;
        const size_t firstKey = keys_.size() - count;
        // The members go in sorted by name (sorting their positions is cheaper than sorting the members); equal
        // names keep their order, so that the dictionary keeps the last of them.
        order_.resize(count);
        for (uint32_t i = 0; i < count; ++i)
            order_[i] = i;
        const std::string_view* keys = keys_.data() + firstKey;
        if (count <= kSmallObject) {
            // Names mostly differ in their first eight bytes: compare those as one number, and whole names only
            // where they agree.
            uint64_t prefix[kSmallObject];
            for (uint32_t i = 0; i < count; ++i)
                prefix[i] = namePrefix(keys[i]);
            for (size_t i = 1; i < count; ++i) {
                const uint32_t moving = order_[i];
                const uint64_t p = prefix[moving];
                size_t j = i;
                for (; j > 0; --j) {
                    const uint32_t before = order_[j - 1];
                    if (p > prefix[before] || (p == prefix[before] && !(keys[moving] < keys[before])))
                        break;
                    order_[j] = before;
                }
                order_[j] = moving;
            }
        } else {
            std::stable_sort(order_.begin(), order_.end(), [keys](uint32_t x, uint32_t y) { return keys[x] < keys[y]; });
        }
        Value object = pool_.object(keys, values_.data() + firstValue, order_.data(), count);
        values_.resize(firstValue);
        keys_.resize(firstKey);
        return push(std::move(object));
    }
    bool EndArray(rapidjson::SizeType count)
    {
        --depth_;
        const size_t first = values_.size() - count;
        Value array = pool_.array(values_.data() + first, count);
        values_.resize(first);
        return push(std::move(array));
    }

    Value takeRoot() { return std::move(values_.back()); }
    const char* failure() const { return failure_; }

private:
    bool push(Value v)
    {
        values_.push_back(std::move(v));
        return true;
    }

    bool enter()
    {
        if (++depth_ > kMaxDepth)
            return fail("nesting too deep");
        return true;
    }

    bool fail(const char* what)
    {
        failure_ = what;
        return false;
    }

    // The reader checks the bytes of the text; a \u escape may still name half of a surrogate pair on its own
    // (a lone low half), which it writes as the UTF-8 form of a surrogate (ED A0..BF ..): refuse that.
    bool checkDecoded(const char* s, size_t length)
    {
        if (!escapes_)
            return true;
        const char* end = s + length;
        for (const char* p = s; (p = static_cast<const char*>(std::memchr(p, 0xED, size_t(end - p)))) != nullptr; ++p) {
            if (p + 1 < end && uint8_t(p[1]) >= 0xA0)
                return fail("unpaired surrogate in \\u escape");
        }
        return true;
    }

    // The first eight bytes of a name as a number that orders as the bytes do (zeros past the end). Names are
    // read from the reader's copy of the document, which has room for eight bytes past any of them.
    static uint64_t namePrefix(std::string_view name)
    {
        static_assert(std::endian::native == std::endian::little);
        uint64_t word = 0;
        std::memcpy(&word, name.data(), sizeof word);
        if (name.size() < sizeof word)
            word &= name.empty() ? 0 : ~uint64_t(0) >> (64 - 8 * name.size());
        return __builtin_bswap64(word);
    }

    static constexpr size_t kSmallObject = 32;
    static constexpr size_t kKeptStack = 1 << 16;
    struct Stacks {
        std::vector<Value> values;
        std::vector<std::string_view> keys;
        std::vector<uint32_t> order;
    };
    static Stacks& stacks()
    {
        thread_local Stacks kept;
        return kept;
    }

    // Declared first: it outlives every value the destructor lets go of.
    detail::ValuePool pool_;
    std::vector<Value>& values_;
    std::vector<std::string_view>& keys_;
    std::vector<uint32_t>& order_;
    const bool escapes_;
    int depth_ = 0;
    const char* failure_ = nullptr;
};

const char* describeParseError(rapidjson::ParseErrorCode code)
{
    switch (code) {
    case rapidjson::kParseErrorDocumentEmpty: return "empty document";
    case rapidjson::kParseErrorDocumentRootNotSingular: return "extra text after the document";
    case rapidjson::kParseErrorValueInvalid: return "unexpected character";
    case rapidjson::kParseErrorObjectMissName: return "expected a member name";
    case rapidjson::kParseErrorObjectMissColon: return "expected ':'";
    case rapidjson::kParseErrorObjectMissCommaOrCurlyBracket: return "expected ',' or '}'";
    case rapidjson::kParseErrorArrayMissCommaOrSquareBracket: return "expected ',' or ']'";
    case rapidjson::kParseErrorStringUnicodeEscapeInvalidHex: return "invalid \\u escape";
    case rapidjson::kParseErrorStringUnicodeSurrogateInvalid: return "unpaired surrogate in \\u escape";
    case rapidjson::kParseErrorStringEscapeInvalid: return "invalid escape";
    case rapidjson::kParseErrorStringMissQuotationMark: return "unterminated string";
    case rapidjson::kParseErrorStringInvalidEncoding: return "invalid UTF-8 or control character in string";
    case rapidjson::kParseErrorNumberTooBig: return "number out of range";
    case rapidjson::kParseErrorNumberMissFraction:
    case rapidjson::kParseErrorNumberMissExponent: return "invalid number";
    default: return "invalid JSON";
    }
}

bool isSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

}  // namespace

namespace {

void appendString(std::string& out, std::string_view s)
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
    auto failed = [&](const char* what, size_t offset) -> std::optional<Value> {
        if (error)
            *error = std::string(what) + " at offset " + std::to_string(offset);
        return std::nullopt;
    };
    size_t start = 0;
    if (text.size() >= 3 && uint8_t(text[0]) == 0xEF && uint8_t(text[1]) == 0xBB && uint8_t(text[2]) == 0xBF)
        start = 3;
    while (start < text.size() && isSpace(text[start]))
        ++start;
    if (start == text.size())
        return failed("empty document", start);
    if (!allowFragments && text[start] != '{' && text[start] != '[')
        return failed("a document must be an object or an array", start);

    // The reader decodes texts in place, in a copy of the document: names and texts reach the builder without
    // being copied on the way. It stops at the end of the document or at the first NUL byte, whichever comes
    // first: whatever follows must be white space.
    constexpr unsigned kFlags = rapidjson::kParseInsituFlag | rapidjson::kParseValidateEncodingFlag |
                                rapidjson::kParseNumbersAsStringsFlag | rapidjson::kParseStopWhenDoneFlag;
    const std::string_view body = text.substr(start);
    // Eight NUL bytes after the document: the reader stops at the first, and a member name's first eight bytes
    // can be read whatever its length.
    // A small document (most answers and stored payloads) is copied into the thread's kept buffer.
    constexpr size_t kKeptCopy = size_t(1) << 16;
    thread_local std::string kept;
    std::string own;
    std::string& copy = body.size() + 8 <= kKeptCopy ? kept : own;
    copy.clear();
    copy.reserve(body.size() + 8);
    copy.append(body).append(8, '\0');
    rapidjson::InsituStringStream input(copy.data());
    Builder builder(body.find('\\') != std::string_view::npos);
    rapidjson::Reader reader;
    rapidjson::ParseResult result = reader.Parse<kFlags>(input, builder);
    if (result.IsError()) {
        const char* what = result.Code() == rapidjson::kParseErrorTermination && builder.failure()
                               ? builder.failure()
                               : describeParseError(result.Code());
        return failed(what, start + result.Offset());
    }
    size_t end = start + input.Tell();
    while (end < text.size() && isSpace(text[end]))
        ++end;
    if (end != text.size())
        return failed("extra text after the document", end);
    return builder.takeRoot();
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
