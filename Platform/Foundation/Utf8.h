#pragma once

#include <string_view>

namespace fnd {

// Strict UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF, no cut sequence at the end.
bool isValidUtf8(std::string_view bytes) noexcept;

}  // namespace fnd
