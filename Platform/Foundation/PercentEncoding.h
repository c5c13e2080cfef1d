#pragma once
// Percent escapes for URLs built from outside text (paths, query values).

#include <string>
#include <string_view>

namespace fnd {

// `text` with every byte but letters, digits, "-._~" and those in `alsoKept` written as "%XX"
// (upper-case hex).
std::string percentEncoded(std::string_view text, std::string_view alsoKept = {});

}  // namespace fnd
