#pragma once
// Message digests over OpenSSL's libcrypto. Stateless; safe on any thread.

#include "Platform/Foundation/Value.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace sec {

constexpr size_t kSHA1Length = 20;
constexpr size_t kSHA256Length = 32;

fnd::Data sha1(const uint8_t* bytes, size_t length);
fnd::Data sha1(const fnd::Data& bytes);
fnd::Data sha1(std::string_view bytes);

fnd::Data sha256(const uint8_t* bytes, size_t length);
fnd::Data sha256(const fnd::Data& bytes);
fnd::Data sha256(std::string_view bytes);

// Lower-case hexadecimal digits, two per byte, no separators.
std::string hexString(const uint8_t* bytes, size_t length);
std::string hexString(const fnd::Data& bytes);

}  // namespace sec
