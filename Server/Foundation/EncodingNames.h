#pragma once

#include "Server/Foundation/String.h"

#include <cstddef>

namespace Orvane::Foundation {

// The text encodings by name: "UTF-8", "UTF-16", "UTF-16NE", "UTF-32" and
// "UTF-32NE", in that order.
inline constexpr std::size_t encodingNameCount = 5;
extern const String* const encodingNames[encodingNameCount];

} // namespace Orvane::Foundation
