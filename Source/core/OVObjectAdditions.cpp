/*
 * Converts between an absent optional and the null value, each direction undoing the other, and
 * wraps class names and floats.
 */
#include "Source/core/OVObjectAdditions.h"

std::string ovClassName(const fnd::Object& object) { return object.className(); }

std::optional<fnd::Value> ovCheckForNSNull(const fnd::Value& value)
{
    if (value.isNull()) return std::nullopt;
    return value;
}

fnd::Value ovCheckForNil(const std::optional<fnd::Value>& value) { return value ? *value : fnd::Value(); }

// Widening to double is exact, so the float's own rounding stays visible: 0.1f is held as about
// 0.100000001.
fnd::Value ovNumberWithCGFloat(float value) { return fnd::Value(double(value)); }
