#pragma once
// Small conveniences on objects and values: class names, and the two forms of "no value"
// (an absent value, and the null that stands in for one inside containers).

#include "Platform/Foundation/Object.h"
#include "Platform/Foundation/Value.h"

#include <optional>
#include <string>

// The object's class name (its fixed class-name text).
std::string ovClassName(const fnd::Object& object);

// Nothing when the value is the null placeholder, else the value.
std::optional<fnd::Value> ovCheckForNSNull(const fnd::Value& value);
// The value, or the null placeholder when there is none.
fnd::Value ovCheckForNil(const std::optional<fnd::Value>& value);

// A number holding the 32-bit float.
fnd::Value ovNumberWithCGFloat(float value);
