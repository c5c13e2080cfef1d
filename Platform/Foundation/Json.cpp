#include "Platform/Foundation/Json.h"

#include <charconv>
#include <cmath>
#include <exception>
#include <memory>

#include <json/json.h>

namespace fnd::Json {

namespace {

Value fromJson(const ::Json::Value& j)
{
    switch (j.type()) {
    case ::Json::nullValue: return Value();
    case ::Json::booleanValue: return Value(j.asBool());
    case ::Json::intValue: return Value(int64_t(j.asLargestInt()));
    case ::Json::uintValue: {
        uint64_t u = j.asLargestUInt();
        // The reader only makes unsigned values above INT64_MAX; anything smaller is an ordinary integer.
        return u > uint64_t(INT64_MAX) ? Value(u) : Value(int64_t(u));
    }
    case ::Json::realValue: return Value(j.asDouble());
    case ::Json::stringValue: return Value(j.asString());
    case ::Json::arrayValue: {
        Value::Array a;
        a.reserve(j.size());
        for (const auto& e : j)
            a.push_back(fromJson(e));
        return Value(std::move(a));
    }
    case ::Json::objectValue: {
        Value::Dictionary d;
        for (auto it = j.begin(); it != j.end(); ++it)
            d[it.name()] = fromJson(*it);
        return Value(std::move(d));
    }
    }
    return Value();
}

std::unique_ptr<::Json::CharReader> makeReader(bool allowFragments)
{
    ::Json::CharReaderBuilder builder;
    ::Json::CharReaderBuilder::strictMode(&builder.settings_);
    builder.settings_["strictRoot"] = !allowFragments;
    builder.settings_["rejectDupKeys"] = false;  // the last occurrence wins
    builder.settings_["stackLimit"] = kMaxDepth;
    builder.settings_["skipBom"] = true;
    return std::unique_ptr<::Json::CharReader>(builder.newCharReader());
}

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
    ::Json::Value root;
    std::string errs;
    bool ok = false;
    try {
        auto reader = makeReader(allowFragments);
        ok = reader->parse(text.data(), text.data() + text.size(), &root, &errs);
    } catch (const std::exception& e) {  // the depth limit is reported by an exception
        errs = e.what();
        ok = false;
    }
    if (!ok) {
        if (error) {
            while (!errs.empty() && (errs.back() == '\n' || errs.back() == ' '))
                errs.pop_back();
            *error = errs.empty() ? "invalid JSON" : errs;
        }
        return std::nullopt;
    }
    return fromJson(root);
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
