// JSON text <-> fnd::Value. Bools, integers and reals stay apart: "1" reads as an integer, "1.0" as a real,
// integers are exact over the whole int64 range and above it up to 2^64-1 (read with the unsigned mark).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Platform/Foundation/Value.h"

namespace fnd::Json {

// Nesting deeper than this is a parse error.
constexpr int kMaxDepth = 512;

// A document must be an object or an array unless allowFragments is set. Strict JSON: strings must be valid UTF-8
// without raw control characters, \u escapes must pair their surrogates, numbers beyond the double range fail;
// a UTF-8 byte-order mark is skipped, and a repeated member name keeps its last value. On failure *error gets the
// reason and the offset.
std::optional<Value> parse(std::string_view text, std::string* error = nullptr, bool allowFragments = false);
std::optional<Value> parse(const Data& bytes, std::string* error = nullptr, bool allowFragments = false);

// Compact unless pretty (two-space indentation). Keys come out sorted. Values JSON cannot hold (data, dates,
// NaN, infinities) are written as null: check isValidJSONObject first where that matters.
std::string write(const Value& v, bool pretty = false);

// True for an array or dictionary holding nothing but null, bool, numbers (finite), strings, arrays and
// dictionaries, at any depth.
bool isValidJSONObject(const Value& v);

}  // namespace fnd::Json
