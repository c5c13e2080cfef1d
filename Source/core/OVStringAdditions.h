#pragma once
// Text helpers: hashing, duration and date texts, UUIDs and trimming.

#include "Platform/Foundation/Value.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

// The SHA-1 digest of the text's UTF-8 bytes as 40 lower-case hexadecimal digits.
std::string ovSHA1(std::string_view text);

// The same as the next with forceHour false.
std::string ovStringWithDuration(float seconds);
// Rounded to whole seconds (halves away from zero). Under one hour and without forceHour
// "MM:SS" ("%02i:%02i"); otherwise "H:MM:SS" ("%i:%02i:%02i").
std::string ovStringWithDuration(float seconds, bool forceHour);

// A new random UUID: 36 characters, upper-case hexadecimal, four hyphens.
std::string ovStringWithUUID();

// "EEE',' dd MMM yyyy HH':'mm':'ss'.'SSS z" in English, in the device's time zone:
// "Tue, 05 Mar 2024 14:03:07.123 CET".
std::string ovStringWithDate(fnd::Date date);
// Reads the same form leniently (weekday optional and not checked, one- or two-digit
// fields, fraction optional). The zone may be the device zone's abbreviation, "GMT"/"UTC"
// (with an offset such as "GMT+1" or "GMT-05:30"), a numeric offset ("+0100"), or one of the
// US zone abbreviations. Nullopt when the text does not match.
std::optional<fnd::Date> ovParseDate(std::string_view text);

// A set of Unicode code points.
using OVCharacterSet = std::function<bool(char32_t)>;
OVCharacterSet ovWhitespaceCharacterSet();            // blanks and tabs (Unicode Zs and U+0009)
OVCharacterSet ovWhitespaceAndNewlineCharacterSet();  // also line and paragraph breaks
OVCharacterSet ovCharacterSetWithCharactersInString(std::string_view characters);

// The text without the characters of the set at its end; "" when every character is in it.
std::string ovStringByTrimmingTrailingCharactersInSet(std::string_view text, const OVCharacterSet& set);
