// Archives of one value for files the application keeps for itself (the download state): an XML
// property list with a format-version key, in which what a property list cannot carry is tagged:
// a null as {"$kind": "null"} and an error as {"$kind": "error", "domain", "code", "userInfo"}.
#pragma once

#include "Platform/Foundation/Error.h"
#include "Platform/Foundation/Value.h"

#include <optional>

namespace fnd::KeyedArchive {

fnd::Data archive(const Value& root);
// nullopt for bytes that are not an archive of this format (a failure, never an exception).
std::optional<Value> unarchive(const fnd::Data& bytes);

// An error as the tagged dictionary above, and back (nullptr for a value that is not one).
Value errorValue(const Error& error);
ErrorPtr errorFromValue(const Value& value);

}  // namespace fnd::KeyedArchive
