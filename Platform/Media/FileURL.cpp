/*
 * Builds a file URL by percent-escaping a path, slashes excepted.
 */
#include "Platform/Media/FileURL.h"

#include "Platform/Foundation/PercentEncoding.h"

namespace av {

std::string fileURLForPath(const std::string& path) { return "file://" + fnd::percentEncoded(path, "/"); }

}  // namespace av
