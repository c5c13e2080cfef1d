#pragma once

#include "Server/Foundation/String.h"

#include <cstddef>
#include <cstdint>

namespace Orvane::Foundation {

// The media server never receives a password as typed: the client sends a hash
// made in two PBKDF2-HMAC-SHA-256 stages, each written as 64 upper-case
// hexadecimal characters.
inline constexpr std::uint32_t passwordFirstStageIterations = 10000;
inline constexpr std::uint32_t passwordSecondStageIterations = 10;

// First stage: the password's bytes (UTF-8, not normalised) with the fixed
// application salt, 10000 iterations.
String encryptPassword(const String& password);

// Second stage: the first stage's 64-character text with the salt the server
// publishes, 10 iterations.
String encryptPassword(const String& firstStage, const String& serverSalt);

// PBKDF2 (RFC 8018) with HMAC-SHA-256: fills output with the derived key.
void pbkdf2HmacSha256(const unsigned char* password, std::size_t passwordLength, const unsigned char* salt,
                      std::size_t saltLength, unsigned char* output, std::size_t outputLength,
                      std::uint32_t iterations);

} // namespace Orvane::Foundation
