#pragma once
// A count of bytes as a person reads it: "812 bytes", "194 KB", "4.5 MB", "1 GB". Units of 1024,
// named as the rest of the program names them; below ten units one decimal, above whole units.
// Digits are cut, never rounded up, so a count one byte short of a whole unit never reads as it.

#include <cstdint>
#include <string>

std::string ovByteCountText(int64_t bytes);
