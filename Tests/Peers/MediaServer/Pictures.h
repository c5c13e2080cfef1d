#pragma once
// Synthetic pictures for the media server's items: a colour field chosen by a seed, with a number drawn large in
// a built-in 5 x 7 digit font, as JPEG. The same seed and number always give the same picture.

#include <cstdint>
#include <string>

namespace peers {

// JPEG bytes of width x height pixels at quality 1..100; "" when the size is not drawable.
std::string syntheticJpeg(const std::string& seed, int number, int width, int height, int quality);

// Lower-case hex SHA-1 of the bytes.
std::string sha1HexOf(const std::string& bytes);

// Standard Base64 in lines of 64 characters joined by CR LF (the form the server sends buffers in).
std::string base64Lines(const std::string& bytes);

}  // namespace peers
