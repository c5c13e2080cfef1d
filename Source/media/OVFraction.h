#pragma once
// An integer fraction (a pixel aspect ratio, a frame rate), kept exactly as given: nothing is reduced unless
// reduce() is asked for.

#include <cstdint>
#include <memory>
#include <string>

#include "Platform/Foundation/Error.h"
#include "Platform/Foundation/Object.h"
#include "Platform/Foundation/Value.h"

class OVFraction : public fnd::Object {
public:
    OVFraction(int32_t numerator = 0, int32_t denominator = 0) : numerator_(numerator), denominator_(denominator) {}
    static std::shared_ptr<OVFraction> fractionWithNumerator(int32_t numerator, int32_t denominator);

    const char* className() const override { return "OVFraction"; }

    int32_t numerator() const { return numerator_; }
    void setNumerator(int32_t v) { numerator_ = v; }
    int32_t denominator() const { return denominator_; }
    void setDenominator(int32_t v) { denominator_ = v; }

    // Euclid on (numerator, denominator) while the running divisor is positive; the numerator itself when the
    // denominator is 0 or less.
    int32_t greatestCommonDivisor() const;
    // Divides both by the greatest common divisor, in place; unchanged when that is 0.
    void reduce();

    std::string description() const;  // "16/9"

    // The tagged form {"__type__": "fraction", "num": n, "den": d}.
    fnd::Value JSONize() const;
    // Reads the tagged form; nullptr with *error for anything else (another "__type__", a missing or
    // non-integer "num" or "den", a number outside 32 bits).
    static std::shared_ptr<OVFraction> deJSONize(const fnd::Value& json, fnd::ErrorPtr* error = nullptr);

    bool operator==(const OVFraction& o) const { return numerator_ == o.numerator_ && denominator_ == o.denominator_; }

private:
    int32_t numerator_;
    int32_t denominator_;
};
