#pragma once
// File URLs of local paths, as the media engine reads them back.

#include <string>

namespace av {

// The file URL of a local path: every byte but letters, digits, "-._~" and "/" written as a
// percent escape, so that a name holding "%", "#", "?" or spaces names that very file when the
// engine reads the URL back.
std::string fileURLForPath(const std::string& path);

}  // namespace av
