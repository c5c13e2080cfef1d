#pragma once
// Dates as microsecond time stamps, and comparisons that ignore sub-0.1 ms noise.

#include "Platform/Foundation/Value.h"

#include <cstdint>

// Seconds since 1970 times 1,000,000, rounded to the nearest integer (halves away from zero).
int64_t ovUnixEpochMicroseconds(fnd::Date date);
// The date at that many microseconds since 1970.
fnd::Date ovFromUnixEpochMicroseconds(int64_t microseconds);

// True when the dates differ by less than 0.0001 s.
bool isRoughlyEqualToDate(fnd::Date date, fnd::Date other);
// False when roughly equal; else whether `date` is earlier (respectively later) than `other`.
bool isRoughlyBeforeDate(fnd::Date date, fnd::Date other);
bool isRoughlyAfterDate(fnd::Date date, fnd::Date other);
