// XML property lists <-> fnd::Value.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Foundation/Value.h"

namespace fnd::PropertyList {

constexpr size_t kMaxInputSize = 64u << 20;  // bytes
constexpr int kMaxDepth = 200;               // nested arrays and dictionaries

// Reads an XML property list (a <plist> root holding one value, or a bare value as the root). Elements: dict,
// array, string, integer, real, true, false, date ("2001-01-01T00:00:00Z"), data (Base64, whitespace allowed).
// Never touches the network or the file system: no DTD loading, no entity substitution; an entity reference is
// an error. Malformed, truncated or oversized input gives nullopt and the reason in *error. A <plist> with no
// value reads as null.
std::optional<Value> read(std::string_view xml, std::string* error = nullptr);
std::optional<Value> read(const Data& xml, std::string* error = nullptr);

// The standard XML form with tab indentation. A property list has no null: null entries of dictionaries and
// arrays are left out (a null root gives an empty <plist>). Text that XML cannot carry (invalid UTF-8, control
// characters other than tab and newline) is replaced by U+FFFD so that the document always reads back.
std::string writeXML(const Value& v);
// True when the value's arrays and dictionaries nest no deeper than maxDepth (the outermost counts 1): what
// read takes back with the default. Writers of stored lists check this first, as a deeper value would make the
// whole file unreadable.
bool fitsDepth(const Value& v, int maxDepth = kMaxDepth);

}  // namespace fnd::PropertyList
