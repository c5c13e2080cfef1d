#pragma once
// The whole of a file, as the peers read the files they serve and keep.

#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace peers {

// The bytes of the file at `path`, or none when it cannot be opened.
inline std::optional<std::string> readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

}  // namespace peers
