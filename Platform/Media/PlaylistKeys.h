#pragma once
// HLS playlists name their keys by URI attributes of "#EXT-X-KEY" lines. The demuxer only
// opens http(s), file and data URLs, so key URLs of in-process schemes are rewritten into
// marker URLs under a host name that is random per process; the input hook turns a marker URL
// back into the original and answers it in process.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace av::detail {

// The marker prefix of this process: "http://<random hex>.invalid/".
const std::string& keyMarkerPrefix();

// Rewrites the URI attributes of key lines that `handled` accepts. Other text is unchanged.
std::string rewriteKeyUris(std::string_view playlist, const std::string& markerPrefix,
                           const std::function<bool(std::string_view url)>& handled);

// The original URL of a marker URL; nothing for other URLs.
std::optional<std::string> keyUrlFromMarker(std::string_view url, const std::string& markerPrefix);

}  // namespace av::detail
