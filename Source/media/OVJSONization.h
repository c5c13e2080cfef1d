#pragma once
// The server's JSON form of property values. Values JSON cannot carry travel as small tagged dictionaries:
//   fraction  {"__type__": "fraction", "num": n, "den": d}
//   buffer    {"__type__": "buffer", "value": Base64 text or null, "mimeType": text or null}
//   timestamp {"__type__": "timestamp", "value": "Tue, 05 Mar 2013 17:04:09 GMT"}
// Dictionaries are converted entry by entry, recursively; arrays pass through untouched in both directions
// (tagged dictionaries inside an array stay dictionaries).
//
// Record classes follow one convention: an instance method JSONize() gives the record's JSON dictionary and a
// static deJSONize(const fnd::Value&, fnd::ErrorPtr*) reads one back, or gives nullptr with an error for a
// value of the wrong shape.

#include <optional>
#include <string>
#include <string_view>

#include "Platform/Foundation/Error.h"
#include "Platform/Foundation/Value.h"
#include "Source/media/OVValue.h"

constexpr const char* kOVJSONizationErrorDomain = "OVJSONizationErrorDomain";
constexpr const char* kOVJSONTypeKey = "__type__";

// The JSON form of an in-memory value. Dates become timestamps; objects other than fractions and buffers have
// no JSON form and become null.
fnd::Value ovJSONize(const OVValue& value);
fnd::Value ovJSONize(const OVDictionary& dictionary);

// The in-memory form of a JSON value: nullopt for null (with *error untouched) and for a malformed tagged value
// (with *error set). Inside a dictionary, an entry that cannot be read at all (a timestamp that is no time-stamp
// text, a "__type__" that is not a text) is left out and logged, so one bad member never costs the record; a
// fraction's missing or unreadable number counts as 0, a buffer's missing or unreadable member is absent. A dictionary whose "__type__" names no kind of this list stays a plain dictionary, its
// "__type__" entry included; a "__type__" that is not a text is malformed. Entries whose value is null are
// left out of the dictionaries made.
std::optional<OVValue> ovDeJSONize(const fnd::Value& json, fnd::ErrorPtr* error = nullptr);

// The timestamp text of a date: "%a, %d %b %Y %H:%M:%S GMT" with English names, in UTC, whole seconds
// (a fraction of a second is dropped, toward zero).
std::string ovRFC1123StringFromDate(fnd::Date date);
// Reads that form as a UTC time, whatever the device's time zone; nullopt for text of another form.
std::optional<fnd::Date> ovDateFromRFC1123String(std::string_view text);

// Helpers for the record readers: a malformed-JSON error and checked reads of optional members.
fnd::ErrorPtr ovJSONError(const std::string& description);
void ovSetJSONError(fnd::ErrorPtr* error, const std::string& description);
// The text under key: nullopt when absent or null; false (with *error) when it is not text.
bool ovReadOptionalString(const fnd::Value& dictionary, const char* key, std::optional<std::string>& out,
                          fnd::ErrorPtr* error, const char* record);
// The integer under key: `def` when absent or null; false (with *error) when it is not a number.
bool ovReadInteger(const fnd::Value& dictionary, const char* key, int64_t def, int64_t& out, fnd::ErrorPtr* error,
                   const char* record);
// A property dictionary: nullptr when absent or null; false (with *error) when it is not a dictionary or a value
// in it is malformed.
bool ovReadProperties(const fnd::Value& dictionary, const char* key, OVDictionaryPtr& out, fnd::ErrorPtr* error,
                      const char* record);
// Text or JSON null.
fnd::Value ovJSONString(const std::optional<std::string>& text);
