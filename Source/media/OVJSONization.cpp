/*
 * Turns property values into JSON and back, and gives record readers checked access to optional
 * members. Writing goes through the two ovJSONize overloads, which call each other for nested
 * dictionaries. Reading goes through deJSONize and readMembers, which also recurse into each
 * other, with a KeyPath naming the spot in error texts. A bad member met by readMembers is logged
 * and dropped, while a bad value at the top is reported to the caller. Timestamps use their own
 * calendar arithmetic and English name tables, so neither locale nor time zone affects them.
 */
#include "Source/media/OVJSONization.h"

#include "Platform/Foundation/Console.h"

#include "Source/media/OVBuffer.h"
#include "Source/media/OVFraction.h"

#include <cctype>
#include <cmath>
#include <cstdio>

namespace {

// Indexed by weekday with Sunday as 0. readName compares exactly three characters, so every entry
// here and in the month table must have three letters.
const char* const kDayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kMonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Days since 1970-01-01 of a proleptic Gregorian date, and back (no time zone involved).
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d)
{
    // Years are counted from March, which puts the leap day at the very end: January and February
    // belong to the year before.
    y -= m <= 2;
    // Subtracting 399 first makes the division round down for negative years, so yoe stays within
    // 0 to 399.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    // The 153/5 step adds up month lengths counted from March: April has index 1 and gives (153 +
    // 2) / 5 = 31, the days of March.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // A 400-year era has 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01. For 5
    // March 2013: era 5, yoe 13, doy 4, doe 4752, so the result is 730485 + 4752 - 719468 = 15769.
    return era * 146097 + int64_t(doe) - 719468;
}

// Inverse of daysFromCivil, and both must keep the same March-based year. Day 15769 gives era 5,
// doe 4752, yoe 13, doy 4 and mp 0, which is 5 March 2013.
void civilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d)
{
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    // Takes out the leap days passed so far, so that dividing by 365 can't run into the next year
    // early.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    // January and February go back to the following calendar year, undoing the shift made in
    // daysFromCivil.
    y = int64_t(yoe) + era * 400 + (m <= 2);
}

// Rounds toward minus infinity, where plain division rounds toward zero: floorDiv(-1, 86400) is
// -1, not 0. Dates before 1970 need this to get a time of day that isn't negative.
int64_t floorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Where an error was found, as "key.key"; built only when an error is reported.
struct KeyPath {
    const KeyPath* parent = nullptr;
    const fnd::Key* key = nullptr;
    // Joins the outermost key first and skips links without a key, such as the root: root, "meta",
    // "date" gives "meta.date".
    std::string text() const
    {
        std::string own = key ? key->str() : std::string();
        std::string up = parent ? parent->text() : std::string();
        return up.empty() ? own : own.empty() ? up : up + "." + own;
    }
};

void fail(fnd::ErrorPtr* error, const KeyPath& at, const std::string& what)
{
    std::string where = at.text();
    ovSetJSONError(error, where.empty() ? what : where + ": " + what);
}

std::optional<OVValue> deJSONize(const fnd::Value& json, fnd::ErrorPtr* error, const KeyPath& at);

// Whether a dictionary is the tagged form of another kind of value, or has a malformed tag: not a plain
// dictionary of properties either way.
bool isTaggedForm(const fnd::Value& json)
{
    // The kinds accepted below must match those handled in deJSONize. A kind missing here would
    // make ovReadProperties treat that tagged value as a plain dictionary.
    const fnd::Value* tag = json.find(kOVJSONTypeKey);
    if (!tag || tag->isNull()) return false;
    if (!tag->isString()) return true;
    const fnd::Text kind = tag->asString();
    return kind == "fraction" || kind == "buffer" || kind == "timestamp";
}

// The members of a plain dictionary, converted one by one into out.
void readMembers(const fnd::Value& json, OVDictionary& out, const KeyPath& at)
{
    out.reserve(out.size() + json.asDictionary().size());
    for (auto& [key, value] : json.asDictionary()) {
        KeyPath here{&at, &key};
        fnd::ErrorPtr inner;
        // A null member comes back as nullopt with inner unset, so it is dropped without a log
        // line. Only a real failure sets inner.
        auto converted = deJSONize(value, &inner, here);
        // The members come sorted as the map sorts them: each one goes in at the end without a search or a move.
        if (converted)
            out.emplace_hint(out.end(), key, std::move(*converted));
        else if (inner)
            // One unreadable entry leaves the rest of the dictionary (and the record holding it) intact.
            fnd::Console::log("skipped unreadable property " + inner->localizedDescription());
    }
}

std::optional<OVValue> deJSONize(const fnd::Value& json, fnd::ErrorPtr* error, const KeyPath& at)
{
    switch (json.type()) {
    case fnd::Value::Type::Null: return std::nullopt;
    case fnd::Value::Type::Dictionary: break;
    default: return OVValue(json);
    }
    const fnd::Value& tag = json[kOVJSONTypeKey];
    if (!tag.isNull() && !tag.isString()) {
        fail(error, at, "\"__type__\" is not a text");
        return std::nullopt;
    }
    if (tag.isString()) {
        fnd::Text kind = tag.asString();
        fnd::ErrorPtr inner;
        if (kind == "fraction") {
            if (auto f = OVFraction::deJSONize(json, &inner)) return OVValue(std::move(f));
            // The error is used without a check here and for buffers, so both readers must set one
            // whenever they return nullptr.
            fail(error, at, inner->localizedDescription());
            return std::nullopt;
        }
        if (kind == "buffer") {
            if (auto b = OVBuffer::deJSONize(json, &inner)) return OVValue(std::move(b));
            fail(error, at, inner->localizedDescription());
            return std::nullopt;
        }
        if (kind == "timestamp") {
            const fnd::Value& value = json["value"];
            std::optional<fnd::Date> date;
            if (value.isString()) date = ovDateFromRFC1123String(value.asString());
            if (!date) {
                fail(error, at, "timestamp: \"value\" is missing or not a time-stamp text");
                return std::nullopt;
            }
            return OVValue(*date);
        }
    }
    // Reached without a tag or with a text tag of another kind. In the latter case the tag entry
    // is copied like any other member.
    OVDictionary out;
    readMembers(json, out, at);
    return OVValue(std::move(out));
}

// Takes at most two digits and moves i past them even when it fails, so callers give up on false.
// With minDigits 1, "7:" reads as 7; with 2 it is refused.
bool readTwoDigits(std::string_view t, size_t& i, int minDigits, int& out)
{
    int n = 0, digits = 0;
    while (i < t.size() && digits < 2 && std::isdigit(static_cast<unsigned char>(t[i]))) {
        n = n * 10 + (t[i++] - '0');
        ++digits;
    }
    out = n;
    return digits >= minDigits;
}

// Matches three letters without regard to case and gives the zero-based index. On failure i and
// out stay as they were.
bool readName(std::string_view t, size_t& i, const char* const* names, int count, int& out)
{
    if (i + 3 > t.size()) return false;
    for (int k = 0; k < count; ++k) {
        bool same = true;
        for (int c = 0; c < 3; ++c)
            same = same && std::tolower(static_cast<unsigned char>(t[i + size_t(c)])) ==
                               std::tolower(static_cast<unsigned char>(names[k][c]));
        if (same) {
            out = k;
            i += 3;
            return true;
        }
    }
    return false;
}

// Exact, case-sensitive match. The index must not exceed the text length, since substr throws
// beyond it; the readers here stop at the end at the latest.
bool expect(std::string_view t, size_t& i, std::string_view what)
{
    if (t.substr(i, what.size()) != what) return false;
    i += what.size();
    return true;
}

}  // namespace

fnd::Value ovJSONize(const OVDictionary& dictionary)
{
    fnd::Value out = fnd::Value::dictionary();
    auto& d = out.mutableDictionary();
    for (auto& [key, value] : dictionary) d.emplace(key, ovJSONize(value));
    return out;
}

fnd::Value ovJSONize(const OVValue& value)
{
    switch (value.kind()) {
    case OVValue::Kind::Plain:
        // Dates are of the plain kind too, so they must be caught before plain() hands the value
        // out as it is.
        if (value.isDate()) {
            fnd::Value v;
            v[kOVJSONTypeKey] = "timestamp";
            v["value"] = ovRFC1123StringFromDate(value.asDate());
            return v;
        }
        return value.plain();
    case OVValue::Kind::Dictionary: return ovJSONize(*value.dictionary());
    case OVValue::Kind::Fraction: return value.fraction()->JSONize();
    case OVValue::Kind::Buffer: return value.buffer()->JSONize();
    case OVValue::Kind::Object: return fnd::Value();
    }
    return fnd::Value();
}

std::optional<OVValue> ovDeJSONize(const fnd::Value& json, fnd::ErrorPtr* error)
{
    return deJSONize(json, error, KeyPath{});
}

std::string ovRFC1123StringFromDate(fnd::Date date)
{
    double s = date.secondsSince1970;
    // Infinity and NaN can't be converted to an integer, so they are written as the epoch. A time
    // of -0.5 s also becomes 0.
    int64_t secs = std::isfinite(s) ? int64_t(std::trunc(s)) : 0;  // whole seconds, toward zero
    int64_t days = floorDiv(secs, 86400);
    int64_t rem = secs - days * 86400;
    int64_t y;
    unsigned m, d;
    civilFromDays(days, y, m, d);
    // The remainder is negative for days before 1970, hence the extra 7: day -1 gives (-1 + 7 + 4)
    // % 7 = 3, Wednesday. Day 15769 gives (5 + 11) % 7 = 2, Tuesday.
    int weekday = int(((days % 7) + 7 + 4) % 7);  // 1970-01-01 was a Thursday
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s, %02u %s %04lld %02d:%02d:%02d GMT", kDayNames[weekday], d, kMonthNames[m - 1],
                  static_cast<long long>(y), int(rem / 3600), int(rem / 60 % 60), int(rem % 60));
    return buf;
}

std::optional<fnd::Date> ovDateFromRFC1123String(std::string_view t)
{
    size_t i = 0;
    while (i < t.size() && t[i] == ' ') ++i;
    int weekday, day, month, hour, minute, second;
    // The weekday has to be a known name, but the result is computed from the other fields alone.
    if (!readName(t, i, kDayNames, 7, weekday) || !expect(t, i, ", ")) return std::nullopt;
    if (!readTwoDigits(t, i, 1, day) || !expect(t, i, " ")) return std::nullopt;
    if (!readName(t, i, kMonthNames, 12, month) || !expect(t, i, " ")) return std::nullopt;
    int year = 0, yearDigits = 0;
    while (i < t.size() && yearDigits < 4 && std::isdigit(static_cast<unsigned char>(t[i]))) {
        year = year * 10 + (t[i++] - '0');
        ++yearDigits;
    }
    if (yearDigits != 4 || !expect(t, i, " ")) return std::nullopt;
    if (!readTwoDigits(t, i, 1, hour) || !expect(t, i, ":") || !readTwoDigits(t, i, 2, minute) ||
        !expect(t, i, ":") || !readTwoDigits(t, i, 2, second) || !expect(t, i, " GMT"))
        return std::nullopt;
    while (i < t.size() && t[i] == ' ') ++i;
    if (i != t.size()) return std::nullopt;
    // Second 60 is let through for leap seconds and carries over: 23:59:60 becomes midnight of the
    // next day.
    if (day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) return std::nullopt;
    // readName counts months from 0, daysFromCivil from 1.
    int64_t days = daysFromCivil(year, unsigned(month + 1), unsigned(day));
    return fnd::Date{double(days * 86400 + hour * 3600 + minute * 60 + second)};
}

fnd::ErrorPtr ovJSONError(const std::string& description)
{
    return fnd::Error::make(kOVJSONizationErrorDomain, 1, description);
}

void ovSetJSONError(fnd::ErrorPtr* error, const std::string& description)
{
    // Callers may pass a null error pointer when they don't want the reason.
    if (error) *error = ovJSONError(description);
}

bool ovReadOptionalString(const fnd::Value& dictionary, const char* key, std::optional<std::string>& out,
                          fnd::ErrorPtr* error, const char* record)
{
    const fnd::Value& v = dictionary[key];
    if (v.isNull()) {
        out.reset();
        return true;
    }
    // On a wrong type out keeps its former value; ovReadInteger does the same.
    if (!v.isString()) {
        ovSetJSONError(error, std::string(record) + ": \"" + key + "\" is not a text");
        return false;
    }
    out = v.asString();
    return true;
}

bool ovReadInteger(const fnd::Value& dictionary, const char* key, int64_t def, int64_t& out, fnd::ErrorPtr* error,
                   const char* record)
{
    const fnd::Value& v = dictionary[key];
    if (v.isNull()) {
        out = def;
        return true;
    }
    if (!v.isNumber()) {
        ovSetJSONError(error, std::string(record) + ": \"" + key + "\" is not a number");
        return false;
    }
    out = v.asInt();
    return true;
}

bool ovReadProperties(const fnd::Value& dictionary, const char* key, OVDictionaryPtr& out, fnd::ErrorPtr* error,
                      const char* record)
{
    const fnd::Value& v = dictionary[key];
    // Cleared before any check, so every failure leaves nullptr, unlike in the two readers above.
    out.reset();
    if (v.isNull()) return true;
    if (!v.isDictionary()) {
        ovSetJSONError(error, std::string(record) + ": \"" + key + "\" is not a dictionary");
        return false;
    }
    if (!isTaggedForm(v)) {
        // A plain dictionary, read straight into the map the record keeps.
        auto properties = std::make_shared<OVDictionary>();
        // Bad members are logged and left out, and the read still succeeds. The path starts afresh
        // here, so logged keys are relative to this dictionary.
        readMembers(v, *properties, KeyPath{});
        out = std::move(properties);
        return true;
    }
    fnd::ErrorPtr inner;
    auto converted = ovDeJSONize(v, &inner);
    if (!converted) {
        ovSetJSONError(error, std::string(record) + ": \"" + key + "\": " +
                                  (inner ? inner->localizedDescription() : std::string("unreadable")));
        return false;
    }
    // A tagged value (a fraction, a buffer, a time stamp) is no property dictionary.
    OVDictionary* properties = converted->mutableDictionary();
    if (!properties) {
        ovSetJSONError(error, std::string(record) + ": \"" + key + "\" is not a dictionary");
        return false;
    }
    out = std::make_shared<OVDictionary>(std::move(*properties));
    return true;
}

// Tests for presence, not content: a present but empty text stays a text.
fnd::Value ovJSONString(const std::optional<std::string>& text) { return text ? fnd::Value(*text) : fnd::Value(); }
