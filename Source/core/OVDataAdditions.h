#pragma once
// Byte buffers: SHA-1 text, and Base64 in the form the application stores and sends:
// standard alphabet with padding, in lines of 64 characters joined by CR LF, with a decoder
// that tolerates stray characters.

#include "Platform/Foundation/Value.h"

#include <string>
#include <string_view>

// The SHA-1 digest of the bytes as 40 lower-case hexadecimal digits.
std::string ovSHA1(const fnd::Data& data);

// Lines of 64 characters separated by CR LF, no break after the last line; "" for no bytes.
std::string ovBase64EncodedString(const fnd::Data& data);

// Decodes standard Base64. Text with any character outside ASCII gives empty data. Other
// characters outside the alphabet (line breaks, blanks, "=", anything else) are skipped
// wherever they stand. Groups of four give three bytes; a last group of two or three gives
// one or two bytes; a single leftover character gives nothing.
fnd::Data ovDataFromBase64String(std::string_view text);
