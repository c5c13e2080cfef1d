#include "Platform/Foundation/Value.h"

#include "Platform/Foundation/Clock.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>

namespace fnd {

namespace {

const Value kNullValue;
const std::string kEmptyString;
const Data kEmptyData;
const Value::Array kEmptyArray;
const Value::Dictionary kEmptyDictionary;

bool parseDigits(std::string_view s, size_t pos, size_t count, int& out)
{
    if (pos + count > s.size())
        return false;
    int v = 0;
    for (size_t i = pos; i < pos + count; ++i) {
        if (s[i] < '0' || s[i] > '9')
            return false;
        v = v * 10 + (s[i] - '0');
    }
    out = v;
    return true;
}

}  // namespace

// ---- Date -------------------------------------------------------------------------------------------------

Date Date::now()
{
    return Date{Clock::now()};
}

std::string Date::iso8601() const
{
    // The form has four digits of year: every date from 0000-01-01 to 9999-12-31 is written as it is
    // (9999-12-31 is a common "never"), and dates beyond either end as that end, so that what is
    // written always reads back and never turns into another era.
    constexpr double kFirst = -62167219200.0;  // 0000-01-01T00:00:00Z
    constexpr double kLast = 253402300799.0;   // 9999-12-31T23:59:59Z
    double whole = std::floor(secondsSince1970);
    double fraction = secondsSince1970 - whole;
    if (!std::isfinite(whole))
        whole = 0, fraction = 0;
    else if (whole < kFirst)
        whole = kFirst, fraction = 0;
    else if (whole > kLast)
        whole = kLast, fraction = 0;
    // Microseconds are as fine as a double of today's dates resolves.
    long micros = std::lround(fraction * 1e6);
    if (micros >= 1000000) {
        whole += 1;
        micros = 0;
        if (whole > kLast) whole = kLast;
    }
    time_t t = time_t(whole);
    struct tm tm {};
    gmtime_r(&t, &tm);
    char buf[64];
    int n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                          tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    std::string out(buf, size_t(n));
    if (micros > 0) {
        char f[16];
        std::snprintf(f, sizeof f, ".%06ld", micros);
        std::string frac(f);
        while (frac.back() == '0')
            frac.pop_back();
        out += frac;
    }
    out += 'Z';
    return out;
}

std::optional<Date> Date::fromISO8601(std::string_view s)
{
    // YYYY-MM-DDTHH:MM:SS[.fff]Z
    int year, month, day, hour, minute, second;
    if (s.size() < 20 || !parseDigits(s, 0, 4, year) || s[4] != '-' || !parseDigits(s, 5, 2, month) || s[7] != '-' ||
        !parseDigits(s, 8, 2, day) || s[10] != 'T' || !parseDigits(s, 11, 2, hour) || s[13] != ':' ||
        !parseDigits(s, 14, 2, minute) || s[16] != ':' || !parseDigits(s, 17, 2, second))
        return std::nullopt;
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60)
        return std::nullopt;
    size_t pos = 19;
    double fraction = 0;
    if (s[pos] == '.') {
        size_t start = pos++;
        while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9')
            ++pos;
        if (pos == start + 1)
            return std::nullopt;
        std::string digits = "0" + std::string(s.substr(start, pos - start));
        std::from_chars(digits.data(), digits.data() + digits.size(), fraction);
    }
    if (pos + 1 != s.size() || s[pos] != 'Z')
        return std::nullopt;
    struct tm tm {};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    time_t t = timegm(&tm);
    return Date{double(t) + fraction};
}

// ---- Base64 -----------------------------------------------------------------------------------------------

std::string base64Encode(const Data& bytes)
{
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        uint32_t n = uint32_t(bytes[i]) << 16 | uint32_t(bytes[i + 1]) << 8 | bytes[i + 2];
        out += kAlphabet[n >> 18];
        out += kAlphabet[(n >> 12) & 63];
        out += kAlphabet[(n >> 6) & 63];
        out += kAlphabet[n & 63];
    }
    size_t rest = bytes.size() - i;
    if (rest) {
        uint32_t n = uint32_t(bytes[i]) << 16 | (rest == 2 ? uint32_t(bytes[i + 1]) << 8 : 0);
        out += kAlphabet[n >> 18];
        out += kAlphabet[(n >> 12) & 63];
        out += rest == 2 ? kAlphabet[(n >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::optional<Data> base64Decode(std::string_view text)
{
    Data out;
    out.reserve(text.size() / 4 * 3);
    uint32_t acc = 0;
    int bits = 0;
    int padding = 0;
    size_t symbols = 0;
    for (char c : text) {
        int v;
        if (c >= 'A' && c <= 'Z')
            v = c - 'A';
        else if (c >= 'a' && c <= 'z')
            v = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            v = c - '0' + 52;
        else if (c == '+')
            v = 62;
        else if (c == '/')
            v = 63;
        else if (c == '=') {
            ++padding;
            ++symbols;
            continue;
        } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v')
            continue;
        else
            return std::nullopt;
        if (padding)  // data after padding
            return std::nullopt;
        ++symbols;
        acc = (acc << 6) | uint32_t(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(uint8_t(acc >> bits));
        }
    }
    if (padding > 2 || (padding && symbols % 4 != 0) || symbols % 4 == 1)
        return std::nullopt;
    return out;
}

// ---- Value ------------------------------------------------------------------------------------------------

Value::Value(const char* s)
{
    if (s)
        v_ = std::string(s);
}

bool Value::asBool(bool def) const
{
    switch (type()) {
    case Type::Bool: return std::get<bool>(v_);
    case Type::Integer: return std::get<int64_t>(v_) != 0;
    case Type::Real: return std::get<double>(v_) != 0;
    default: return def;
    }
}

int64_t Value::asInt(int64_t def) const
{
    switch (type()) {
    case Type::Bool: return std::get<bool>(v_) ? 1 : 0;
    case Type::Integer: return std::get<int64_t>(v_);
    case Type::Real: {
        double d = std::get<double>(v_);
        if (std::isnan(d))
            return def;
        if (d >= 9223372036854775807.0)
            return std::numeric_limits<int64_t>::max();
        if (d <= -9223372036854775808.0)
            return std::numeric_limits<int64_t>::min();
        return int64_t(d);
    }
    default: return def;
    }
}

uint64_t Value::asUInt(uint64_t def) const
{
    switch (type()) {
    case Type::Bool: return std::get<bool>(v_) ? 1 : 0;
    case Type::Integer: return uint64_t(std::get<int64_t>(v_));
    case Type::Real: {
        double d = std::get<double>(v_);
        if (std::isnan(d))
            return def;
        if (d >= 18446744073709551615.0)
            return std::numeric_limits<uint64_t>::max();
        if (d < 0)
            return uint64_t(asInt());
        return uint64_t(d);
    }
    default: return def;
    }
}

double Value::asDouble(double def) const
{
    switch (type()) {
    case Type::Bool: return std::get<bool>(v_) ? 1 : 0;
    case Type::Integer:
        return unsigned_ ? double(uint64_t(std::get<int64_t>(v_))) : double(std::get<int64_t>(v_));
    case Type::Real: return std::get<double>(v_);
    default: return def;
    }
}

const std::string& Value::asString() const
{
    return isString() ? std::get<std::string>(v_) : kEmptyString;
}

std::string Value::stringOr(std::string def) const
{
    return isString() ? std::get<std::string>(v_) : std::move(def);
}

const Data& Value::asData() const
{
    return isData() ? std::get<fnd::Data>(v_) : kEmptyData;
}

Date Value::asDate() const
{
    return isDate() ? std::get<fnd::Date>(v_) : Date{};
}

const Value::Array& Value::asArray() const
{
    return isArray() ? std::get<Array>(v_) : kEmptyArray;
}

const Value::Dictionary& Value::asDictionary() const
{
    return isDictionary() ? std::get<Dictionary>(v_) : kEmptyDictionary;
}

Value::Array& Value::mutableArray()
{
    if (!isArray()) {
        v_ = Array{};
        unsigned_ = false;
    }
    return std::get<Array>(v_);
}

Value::Dictionary& Value::mutableDictionary()
{
    if (!isDictionary()) {
        v_ = Dictionary{};
        unsigned_ = false;
    }
    return std::get<Dictionary>(v_);
}

const Value& Value::operator[](const std::string& key) const
{
    if (!isDictionary())
        return kNullValue;
    const auto& d = std::get<Dictionary>(v_);
    auto it = d.find(key);
    return it == d.end() ? kNullValue : it->second;
}

Value& Value::operator[](const std::string& key)
{
    return mutableDictionary()[key];
}

const Value& Value::operator[](size_t index) const
{
    if (!isArray())
        return kNullValue;
    const auto& a = std::get<Array>(v_);
    return index < a.size() ? a[index] : kNullValue;
}

bool Value::contains(const std::string& key) const
{
    return isDictionary() && std::get<Dictionary>(v_).count(key) != 0;
}

void Value::remove(const std::string& key)
{
    if (isDictionary())
        std::get<Dictionary>(v_).erase(key);
}

size_t Value::size() const
{
    if (isArray())
        return std::get<Array>(v_).size();
    if (isDictionary())
        return std::get<Dictionary>(v_).size();
    return 0;
}

void Value::append(Value v)
{
    mutableArray().push_back(std::move(v));
}

bool Value::operator==(const Value& other) const
{
    if (type() != other.type())
        return false;
    if (isInteger()) {
        int64_t a = std::get<int64_t>(v_), b = std::get<int64_t>(other.v_);
        // Same bits mean the same number unless exactly one side reads them as unsigned above INT64_MAX.
        return a == b && (unsigned_ == other.unsigned_ || a >= 0);
    }
    return v_ == other.v_;
}

namespace {

void appendQuoted(std::string& out, const std::string& s)
{
    out += '"';
    for (char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (uint8_t(c) < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", unsigned(uint8_t(c)));
            out += buf;
        } else {
            out += c;
        }
    }
    out += '"';
}

void describe(const Value& v, std::string& out, int depth)
{
    if (depth > 32) {
        out += "...";
        return;
    }
    switch (v.type()) {
    case Value::Type::Null: out += "null"; break;
    case Value::Type::Bool: out += v.asBool() ? "true" : "false"; break;
    case Value::Type::Integer:
        out += v.isUnsigned() ? std::to_string(v.asUInt()) : std::to_string(v.asInt());
        break;
    case Value::Type::Real: {
        char buf[64];
        auto r = std::to_chars(buf, buf + sizeof buf, v.asDouble());
        out.append(buf, r.ptr);
        break;
    }
    case Value::Type::String: appendQuoted(out, v.asString()); break;
    case Value::Type::Data: {
        const Data& d = v.asData();
        out += '<';
        static const char kHex[] = "0123456789abcdef";
        size_t shown = std::min<size_t>(d.size(), 32);
        for (size_t i = 0; i < shown; ++i) {
            if (i && i % 4 == 0)
                out += ' ';
            out += kHex[d[i] >> 4];
            out += kHex[d[i] & 15];
        }
        if (shown < d.size())
            out += " ... " + std::to_string(d.size()) + " bytes";
        out += '>';
        break;
    }
    case Value::Type::Date: out += v.asDate().iso8601(); break;
    case Value::Type::Array: {
        out += '(';
        bool first = true;
        for (const auto& e : v.asArray()) {
            out += first ? "" : ", ";
            first = false;
            describe(e, out, depth + 1);
        }
        out += ')';
        break;
    }
    case Value::Type::Dictionary: {
        out += '{';
        bool first = true;
        for (const auto& [k, e] : v.asDictionary()) {
            out += first ? "" : "; ";
            first = false;
            appendQuoted(out, k);
            out += " = ";
            describe(e, out, depth + 1);
        }
        out += '}';
        break;
    }
    }
}

}  // namespace

std::string Value::description() const
{
    std::string out;
    describe(*this, out, 0);
    return out;
}

}  // namespace fnd
