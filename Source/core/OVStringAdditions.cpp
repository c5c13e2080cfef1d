/*
 * Turns values into text and back: digests, durations, UUIDs and dates, and cuts unwanted
 * characters off the end of a string. The date writer and the date reader share the English name
 * tables, and ovParseDate accepts the layout that ovStringWithDate produces. Reading moves a
 * Scanner once from left to right, gathers the calendar fields, then turns them into a moment
 * through the device zone or a fixed offset. Trimming decodes UTF-8 backwards from the end and
 * asks a predicate about each code point. Apart from constant tables nothing is stored between
 * calls, but both date directions depend on the process's current time zone.
 */
#include "Source/core/OVStringAdditions.h"

#include "Platform/Foundation/Uuid.h"
#include "Platform/Security/Digest.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>
#include <vector>

std::string ovSHA1(std::string_view text) { return sec::hexString(sec::sha1(text)); }

// --- durations ----------------------------------------------------------------------

std::string ovStringWithDuration(float seconds) { return ovStringWithDuration(seconds, false); }

std::string ovStringWithDuration(float seconds, bool forceHour)
{
    // Infinity passes through std::round unchanged and is caught by the clamp below; NaN has to be
    // replaced first, because clamping does not remove it.
    double rounded = std::round(double(seconds));
    // Nothing sensible to show for NaN; the extremes are clamped rather than overflowing.
    if (std::isnan(rounded)) rounded = 0;
    // Both limits are exact in a double, so the cast to int after the clamp cannot overflow.
    constexpr double kMax = std::numeric_limits<int>::max();
    constexpr double kMin = std::numeric_limits<int>::min() + 1.0;
    int total = int(std::clamp(rounded, kMin, kMax));
    char buffer[48];
    // The test uses the rounded total: 3599.5 becomes 3600 and prints "1:00:00", not "60:00". With
    // forceHour, 75 prints "0:01:15".
    if (total < 3600 && !forceHour)
        std::snprintf(buffer, sizeof buffer, "%02i:%02i", total / 60, total % 60);
    else
        std::snprintf(buffer, sizeof buffer, "%i:%02i:%02i", total / 3600, (total / 60) % 60, total % 60);
    return buffer;
}

std::string ovStringWithUUID() { return fnd::Uuid::make(); }

// --- dates --------------------------------------------------------------------------

namespace {

const char* const kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const kMonthNames[] = {"January", "February", "March",     "April",   "May",      "June",
                                   "July",    "August",   "September", "October", "November", "December"};
const char* const kWeekdayNames[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

// Division that rounds down. C++ rounds towards zero, which would give moments before 1970 a
// negative remainder. For -1 / 1000 the quotient is 0 with remainder -1 and the signs differ, so
// the result becomes -1.
int64_t floorDiv(int64_t a, int64_t b)
{
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

// "GMT+1", "GMT+5:30", "GMT-3".
std::string gmtOffsetText(long offsetSeconds)
{
    if (offsetSeconds == 0) return "GMT";
    char sign = offsetSeconds < 0 ? '-' : '+';
    // The sign is split off first so that division and remainder work on a positive number: -12600
    // gives 3 hours and 30 minutes, "GMT-3:30".
    long a = offsetSeconds < 0 ? -offsetSeconds : offsetSeconds;
    long hours = a / 3600, minutes = (a / 60) % 60;
    char buffer[24];
    if (minutes)
        std::snprintf(buffer, sizeof buffer, "GMT%c%ld:%02ld", sign, hours, minutes);
    else
        std::snprintf(buffer, sizeof buffer, "GMT%c%ld", sign, hours);
    return buffer;
}

// Compares byte by byte, which is enough for the ASCII names used here. The casts matter:
// std::tolower is undefined for negative char values.
bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// A cursor over text it does not own, so the text must outlive the scanner and the views it
// returns. The reading methods move the position only past what they accept, which lets a caller
// try one form and then another.
class Scanner {
public:
    explicit Scanner(std::string_view t) : text_(t) {}
    void skipSpaces()
    {
        while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t')) ++pos_;
    }
    bool atEnd() const { return pos_ >= text_.size(); }
    // The '\0' at the end makes accept() fail there for the characters the parser asks for, with
    // no separate end check.
    char peek() const { return atEnd() ? '\0' : text_[pos_]; }
    bool accept(char c)
    {
        if (peek() != c) return false;
        ++pos_;
        return true;
    }
    std::string_view letters()
    {
        size_t start = pos_;
        while (pos_ < text_.size() && std::isalpha(static_cast<unsigned char>(text_[pos_]))) ++pos_;
        return text_.substr(start, pos_ - start);
    }
    // Up to maxDigits digits; false when there is none.
    bool number(int maxDigits, int& value, int* digits = nullptr)
    {
        // Reading stops after maxDigits and leaves further digits for the next step. The callers
        // ask for at most 9 digits, and 999999999 still fits an int; a larger limit could overflow
        // v.
        int n = 0, v = 0;
        while (n < maxDigits && pos_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[pos_]))) {
            v = v * 10 + (text_[pos_] - '0');
            ++pos_;
            ++n;
        }
        if (digits) *digits = n;
        value = v;
        return n > 0;
    }
    std::string_view rest() const { return text_.substr(std::min(pos_, text_.size())); }
    size_t position() const { return pos_; }
    void setPosition(size_t p) { pos_ = p; }

private:
    std::string_view text_;
    size_t pos_ = 0;
};

// Reads "+1", "+01", "+0100", "+01:00", "-5:30"; the sign has been seen.
bool readOffset(Scanner& s, int sign, long& offsetSeconds)
{
    int digits = 0, first = 0;
    if (!s.number(4, first, &digits)) return false;
    int hours = first, minutes = 0;
    // Three or four digits hold hours and minutes together: "0530" is read as 530, giving 5 and
    // 30. One or two digits are hours alone, optionally followed by a colon and minutes.
    if (digits > 2) {
        hours = first / 100;
        minutes = first % 100;
    } else if (s.accept(':')) {
        if (!s.number(2, minutes)) return false;
    }
    if (hours > 23 || minutes > 59) return false;
    // Seconds east of GMT, written only on success; "-5:30" gives -19800.
    offsetSeconds = sign * (hours * 3600L + minutes * 60L);
    return true;
}

struct FixedZone {
    const char* name;
    long offsetSeconds;
};
// Offsets are seconds east of GMT, daylight time included in the names that stand for it.
// ovParseDate consults this table only after the device zone has failed to match.
const FixedZone kUSZones[] = {
    {"EST", -5 * 3600}, {"EDT", -4 * 3600}, {"CST", -6 * 3600}, {"CDT", -5 * 3600},
    {"MST", -7 * 3600}, {"MDT", -6 * 3600}, {"PST", -8 * 3600}, {"PDT", -7 * 3600},
    {"AKST", -9 * 3600}, {"AKDT", -8 * 3600}, {"HST", -10 * 3600},
};

// The local time read as a moment, when `abbreviation` names the device zone at that time.
std::optional<time_t> localMoment(const std::tm& fields, std::string_view abbreviation)
{
    // When clocks go back, the same local time occurs twice, and only the abbreviation tells which
    // is meant. Letting the library decide comes first, then standard time, then daylight time are
    // forced. mktime rewrites its argument, so each attempt starts from a fresh copy.
    for (int isdst : {-1, 0, 1}) {
        std::tm t = fields;
        t.tm_isdst = isdst;
        time_t moment = std::mktime(&t);
        std::tm check{};
        if (!localtime_r(&moment, &check)) continue;
        std::string zone = check.tm_zone ? check.tm_zone : "";
        if (!zone.empty() && (zone[0] == '+' || zone[0] == '-')) zone = gmtOffsetText(check.tm_gmtoff);
        // The name is compared with the one in force at the computed moment. On a New York device
        // a July time marked "EST" therefore finds no match here and falls through to the fixed US
        // offset.
        if (equalsIgnoringCase(zone, abbreviation)) return moment;
    }
    return std::nullopt;
}

}  // namespace

std::string ovStringWithDate(fnd::Date date)
{
    // Milliseconds are cut, not rounded, so 1.9996 seconds shows as .999 and never carries into
    // the next second.
    double totalMs = std::floor(date.secondsSince1970 * 1000.0 + 1e-6);
    // Converting NaN or an infinity to an integer is undefined, so these leave here with an empty
    // text.
    if (!std::isfinite(totalMs)) return "";
    int64_t ms = int64_t(totalMs);
    // Rounding down keeps millis within 0 to 999 before 1970 too: -500 ms becomes second -1 plus
    // 500 ms.
    time_t seconds = time_t(floorDiv(ms, 1000));
    int millis = int(ms - int64_t(seconds) * 1000);
    std::tm t{};
    tzset();  // the device zone may have changed (TZ)
    if (!localtime_r(&seconds, &t)) return "";
    std::string zone = t.tm_zone ? t.tm_zone : "";
    // Some zones have only a numeric abbreviation such as "+03". Those become "GMT+3", which
    // ovParseDate reads through its GMT branch.
    if (zone.empty() || zone[0] == '+' || zone[0] == '-') zone = gmtOffsetText(t.tm_gmtoff);
    char buffer[96];
    // Names come from the tables instead of strftime, whose names follow the process locale.
    std::snprintf(buffer, sizeof buffer, "%s, %02d %s %04d %02d:%02d:%02d.%03d %s", kWeekdays[t.tm_wday % 7],
                  t.tm_mday, kMonths[t.tm_mon % 12], t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec, millis,
                  zone.c_str());
    return buffer;
}

std::optional<fnd::Date> ovParseDate(std::string_view text)
{
    Scanner s(text);
    s.skipSpaces();
    // Weekday: a day name, checked only for being one.
    size_t mark = s.position();
    std::string_view word = s.letters();
    if (!word.empty()) {
        bool known = false;
        for (int i = 0; i < 7; ++i)
            known = known || equalsIgnoringCase(word, kWeekdays[i]) || equalsIgnoringCase(word, kWeekdayNames[i]);
        if (!known) return std::nullopt;
        s.skipSpaces();
        // The result is ignored because the comma is optional: "Tue 05" and "Tue, 05" both pass.
        s.accept(',');
        s.skipSpaces();
    } else {
        s.setPosition(mark);
    }
    int day = 0, year = 0, hour = 0, minute = 0, second = 0, yearDigits = 0;
    if (!s.number(2, day)) return std::nullopt;
    s.skipSpaces();
    std::string_view monthWord = s.letters();
    int month = -1;
    for (int i = 0; i < 12; ++i)
        if (equalsIgnoringCase(monthWord, kMonths[i]) || equalsIgnoringCase(monthWord, kMonthNames[i])) month = i;
    if (month < 0) return std::nullopt;
    s.skipSpaces();
    // Demanding four digits refuses "24" instead of taking it for the year 24.
    if (!s.number(4, year, &yearDigits) || yearDigits < 4) return std::nullopt;
    s.skipSpaces();
    if (!s.number(2, hour) || !s.accept(':') || !s.number(2, minute) || !s.accept(':') || !s.number(2, second))
        return std::nullopt;
    double fraction = 0;
    if (s.accept('.')) {
        int digits = 0, value = 0;
        if (!s.number(9, value, &digits)) return std::nullopt;
        // The digit count sets the scale, so leading zeros count: "5" is 0.5 while "050" is 0.05.
        fraction = value / std::pow(10.0, digits);
    }
    // Second 60 is let through for leap seconds; the conversion carries it into the next minute.
    if (day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) return std::nullopt;
    s.skipSpaces();

    std::tm fields{};
    fields.tm_year = year - 1900;
    fields.tm_mon = month;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;

    // Filled early only when the device zone matches; fixed offsets are applied once, after the
    // whole text has been accepted.
    std::optional<double> moment;
    long offset = 0;
    bool fixedOffset = false;
    if (s.accept('+')) {
        if (!readOffset(s, 1, offset)) return std::nullopt;
        fixedOffset = true;
    } else if (s.accept('-')) {
        if (!readOffset(s, -1, offset)) return std::nullopt;
        fixedOffset = true;
    } else {
        std::string_view zone = s.letters();
        if (zone.empty()) return std::nullopt;
        // An offset may follow these names, as in "GMT+5:30"; without one the offset stays 0.
        if (equalsIgnoringCase(zone, "GMT") || equalsIgnoringCase(zone, "UTC") || equalsIgnoringCase(zone, "UT") ||
            equalsIgnoringCase(zone, "Z")) {
            fixedOffset = true;
            if (s.accept('+')) {
                if (!readOffset(s, 1, offset)) return std::nullopt;
            } else if (s.accept('-')) {
                if (!readOffset(s, -1, offset)) return std::nullopt;
            }
        } else {
            // The device zone first (its abbreviation may be taken by a US zone too).
            if (auto local = localMoment(fields, zone)) moment = double(*local);
            if (!moment) {
                // Reached only when the device zone does not use this name. "CST" thus means the
                // local zone on a device in China, and six hours behind GMT on one in Europe.
                for (const auto& z : kUSZones) {
                    if (equalsIgnoringCase(zone, z.name)) {
                        fixedOffset = true;
                        offset = z.offsetSeconds;
                    }
                }
                if (!fixedOffset) return std::nullopt;
            }
        }
    }
    s.skipSpaces();
    // Leftover text after the zone rejects the whole input.
    if (!s.atEnd()) return std::nullopt;
    if (fixedOffset) {
        std::tm t = fields;
        time_t utc = timegm(&t);
        // The fields are first read as if they were GMT, then the offset is taken off: 14:00 with
        // "+0100" is 13:00 GMT.
        moment = double(utc) - double(offset);
    }
    if (!moment) return std::nullopt;
    // std::tm holds whole seconds only, so the fraction joins at the end.
    return fnd::Date{*moment + fraction};
}

// --- trimming -----------------------------------------------------------------------

namespace {

bool isUnicodeBlank(char32_t c)
{
    return c == U' ' || c == U'\t' || c == 0x00A0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

bool isUnicodeNewline(char32_t c)
{
    // The first range covers line feed, vertical tab, form feed and carriage return.
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// The code point that ends at `end` (exclusive) and where it starts; false for invalid UTF-8.
bool lastCodePoint(std::string_view text, size_t end, char32_t& cp, size_t& start)
{
    if (end == 0) return false;
    // Steps back over at most three continuation bytes to reach the lead byte. For E2 82 AC it
    // lands on E2, which announces three bytes and contributes 2; adding six bits from each of the
    // others gives 0x20AC.
    size_t i = end - 1;
    int continuation = 0;
    while (i > 0 && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80 && continuation < 3) {
        --i;
        ++continuation;
    }
    unsigned char lead = static_cast<unsigned char>(text[i]);
    int length;
    char32_t value;
    if (lead < 0x80) {
        length = 1;
        value = lead;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2;
        value = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        value = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        value = lead & 0x07;
    } else {
        return false;
    }
    // The announced length must match the bytes walked over, which rejects truncated sequences and
    // stray continuation bytes. The outputs are untouched on failure.
    if (size_t(length) != end - i) return false;
    for (size_t k = i + 1; k < end; ++k) value = (value << 6) | (static_cast<unsigned char>(text[k]) & 0x3F);
    cp = value;
    start = i;
    return true;
}

// Collects code points from last to first, which is fine for membership tests. Invalid UTF-8 ends
// the loop, keeping what was decoded after it.
std::vector<char32_t> decodeAll(std::string_view text)
{
    std::vector<char32_t> out;
    size_t end = text.size();
    char32_t cp;
    size_t start;
    while (end > 0 && lastCodePoint(text, end, cp, start)) {
        out.push_back(cp);
        end = start;
    }
    return out;
}

}  // namespace

OVCharacterSet ovWhitespaceCharacterSet()
{
    return [](char32_t c) { return isUnicodeBlank(c); };
}

OVCharacterSet ovWhitespaceAndNewlineCharacterSet()
{
    return [](char32_t c) { return isUnicodeBlank(c) || isUnicodeNewline(c); };
}

OVCharacterSet ovCharacterSetWithCharactersInString(std::string_view characters)
{
    std::vector<char32_t> members = decodeAll(characters);
    // The predicate owns its decoded list, so it can outlive the string it was made from.
    return [members = std::move(members)](char32_t c) {
        for (char32_t m : members)
            if (m == c) return true;
        return false;
    };
}

std::string ovStringByTrimmingTrailingCharactersInSet(std::string_view text, const OVCharacterSet& set)
{
    // The end moves only to the start of a decoded code point, so a character is never split.
    // Trimming stops at the first one outside the set or at invalid UTF-8.
    size_t end = text.size();
    // Calling an empty std::function throws, so a missing set means nothing is trimmed.
    if (!set) return std::string(text);
    char32_t cp;
    size_t start;
    while (end > 0 && lastCodePoint(text, end, cp, start) && set(cp)) end = start;
    return std::string(text.substr(0, end));
}
