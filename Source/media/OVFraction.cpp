#include "Source/media/OVFraction.h"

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
bool readInt32(const fnd::Value& json, const char* key, int32_t& out, fnd::ErrorPtr* error)
{
    constexpr int64_t lo = std::numeric_limits<int32_t>::min();
    constexpr int64_t hi = std::numeric_limits<int32_t>::max();
    const fnd::Value& v = json[key];
    bool ok = false;
    if (v.isInteger()) {
        ok = v.isUnsigned() ? v.asUInt() <= uint64_t(hi) : v.asInt() >= lo && v.asInt() <= hi;
        out = int32_t(v.asInt());
    } else if (v.isReal()) {
        double d = v.asDouble();
        ok = std::isfinite(d) && d == std::trunc(d) && d >= double(lo) && d <= double(hi);
        if (ok) out = int32_t(d);
    }
    if (!ok) ovSetJSONError(error, std::string("fraction: \"") + key + "\" is missing or not a 32-bit integer");
    return ok;
}
}  // namespace

std::shared_ptr<OVFraction> OVFraction::deJSONize(const fnd::Value& json, fnd::ErrorPtr* error)
{
    if (!json.isDictionary() || json[kOVJSONTypeKey].asString() != "fraction") {
        ovSetJSONError(error, "not a fraction: " + json.description());
        return nullptr;
    }
    int32_t num = 0, den = 0;
    if (!readInt32(json, "num", num, error) || !readInt32(json, "den", den, error)) return nullptr;
    return fractionWithNumerator(num, den);
}
