#pragma once
// Percent escapes for URLs built from outside text (paths, query values).

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace fnd {

// `text` with every byte but letters, digits, "-._~" and those in `alsoKept` written as "%XX"
// (upper-case hex).
std::string percentEncoded(std::string_view text, std::string_view alsoKept = {});

// `text` with every byte that `kept` (given its position and value) refuses written as "%XX".
std::string percentEncodedWhere(std::string_view text, const std::function<bool(size_t, unsigned char)>& kept);

}  // namespace fnd
