#include "Source/media/OVFraction.h"

#include "Platform/Foundation/Console.h"

#include "Source/media/OVJSONization.h"

#include <cmath>
#include <limits>

std::shared_ptr<OVFraction> OVFraction::fractionWithNumerator(int32_t numerator, int32_t denominator)
{
    return std::make_shared<OVFraction>(numerator, denominator);
}

int32_t OVFraction::greatestCommonDivisor() const
{
    int32_t a = numerator_;
    int32_t b = denominator_;
    while (b > 0) {
        int32_t r = a % b;  // b > 0, so this never overflows
        a = b;
        b = r;
    }
    return a;
}

void OVFraction::reduce()
{
    int64_t g = greatestCommonDivisor();
    if (g == 0) return;
    // In 64 bits: the divisor may be negative (a non-positive denominator), and -2^31 / -1 must not trap.
    numerator_ = int32_t(int64_t(numerator_) / g);
    denominator_ = int32_t(int64_t(denominator_) / g);
}

std::string OVFraction::description() const
{
    return std::to_string(numerator_) + "/" + std::to_string(denominator_);
}

fnd::Value OVFraction::JSONize() const
{
    fnd::Value v;
    v[kOVJSONTypeKey] = "fraction";
    v["num"] = numerator_;
    v["den"] = denominator_;
    return v;
}

namespace {
// A missing member counts as 0; so does one that is no 32-bit integer, which is logged.
int32_t readInt32(const fnd::Value& json, const char* key)
{
    constexpr int64_t lo = std::numeric_limits<int32_t>::min();
    constexpr int64_t hi = std::numeric_limits<int32_t>::max();
    const fnd::Value& v = json[key];
    if (v.isNull()) return 0;
    if (v.isInteger() && (v.isUnsigned() ? v.asUInt() <= uint64_t(hi) : v.asInt() >= lo && v.asInt() <= hi))
        return int32_t(v.asInt());
    if (v.isReal()) {
        double d = v.asDouble();
        if (std::isfinite(d) && d == std::trunc(d) && d >= double(lo) && d <= double(hi)) return int32_t(d);
    }
    fnd::Console::logf("fraction: \"%s\" is not a 32-bit integer; read as 0", key);
    return 0;
}
}  // namespace

std::shared_ptr<OVFraction> OVFraction::deJSONize(const fnd::Value& json, fnd::ErrorPtr* error)
{
    if (!json.isDictionary() || json[kOVJSONTypeKey].asString() != "fraction") {
        ovSetJSONError(error, "not a fraction: " + json.description());
        return nullptr;
    }
    return fractionWithNumerator(readInt32(json, "num"), readInt32(json, "den"));
}
