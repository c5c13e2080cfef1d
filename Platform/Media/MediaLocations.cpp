/*
 * Decides which places the parts of a stream may be read from, and how often its playlists may be
 * fetched. A policy is made from the opened resource's URL and then asked about each part's URL: a
 * remote resource adds no folder, while a local one also admits files below its own folder. Both
 * steps normalise file paths the same way, so their comparison by prefix holds. The playlist scan
 * and the fetch budget keep no state in common with the policy.
 */
#include "Platform/Media/MediaLocations.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

namespace av::detail {

namespace {

bool isSchemeChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

bool isRemote(std::string_view url) { return url.starts_with("http://") || url.starts_with("https://"); }

// An absolute path with "." and ".." taken out and runs of "/" made one, as the file system
// reads it (no link is followed); nothing for a path that holds a NUL.
std::optional<std::string> normalisedPath(std::string_view path)
{
    if (path.find('\0') != std::string_view::npos) return std::nullopt;
    std::string absolute;
    if (path.empty() || path[0] != '/') {
        std::error_code ec;
        auto cwd = std::filesystem::current_path(ec);
        if (ec) return std::nullopt;
        absolute = cwd.string() + "/";
    }
    absolute.append(path);
    // The parts are views into `absolute`, which must not change from here on. "/a/./b//../c"
    // becomes "/a/c", and ".." at the root stays there.
    std::vector<std::string_view> parts;
    std::string_view rest(absolute);
    while (!rest.empty()) {
        const auto slash = rest.find('/');
        const auto part = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    std::string out;
    for (auto part : parts) {
        out.push_back('/');
        out.append(part);
    }
    return out.empty() ? std::string("/") : out;
}

// The path FFmpeg's file protocol opens for `url`: a "file:" URL with that taken off, or a name
// with no protocol before it; nothing for a URL of another protocol.
std::optional<std::string_view> filePath(std::string_view url)
{
    if (url.starts_with("file:")) return url.substr(5);
    size_t n = 0;
    while (n < url.size() && isSchemeChar(url[n])) ++n;
    // The scan stops at the first character no scheme may hold, so "dir/a:b" is a file name but
    // "a:b" names a protocol.
    if ((n < url.size() && url[n] == ':') || url.starts_with("subfile,")) return std::nullopt;
    return url;
}

}  // namespace

std::string urlScheme(std::string_view url)
{
    size_t n = 0;
    while (n < url.size() && isSchemeChar(url[n])) ++n;
    std::string scheme;
    if (n < url.size() && url[n] == ':' && n > 0) scheme = std::string(url.substr(0, n));
    else if (url.starts_with("subfile,") && url.find(':') != std::string_view::npos) scheme = "subfile";
    else scheme = "file";
    if (scheme.size() > 32) scheme.resize(32);
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return scheme;
}

std::string partScheme(std::string_view url)
{
    if (url.starts_with("crypto+") || url.starts_with("crypto:")) url.remove_prefix(7);
    return urlScheme(url);
}

// "file:" is tested by itself because filePath() accepts such URLs too.
bool namesProtocol(std::string_view url) { return url.starts_with("file:") || !filePath(url); }

std::optional<LocationPolicy> LocationPolicy::forResource(std::string_view url)
{
    LocationPolicy policy;
    if (isRemote(url)) return policy;
    const auto file = filePath(url);
    if (!file) return std::nullopt;
    auto path = normalisedPath(*file);
    if (!path) return std::nullopt;
    policy.local_ = true;
    // The final slash stays: "/media/show/index.m3u8" gives "/media/show/", which
    // "/media/shows/a.ts" does not match.
    policy.folder_ = path->substr(0, path->rfind('/') + 1);
    return policy;
}

bool LocationPolicy::allows(std::string_view url) const
{
    // FFmpeg's decrypting protocol wraps the segment it reads: one wrapper, then the segment's own URL.
    if (url.starts_with("crypto+") || url.starts_with("crypto:")) url.remove_prefix(7);
    if (isRemote(url)) return true;
    if (!local_) return false;
    const auto file = filePath(url);
    if (!file) return false;
    // Normalised before the comparison, so that ".." cannot lead out of the folder behind a
    // matching prefix.
    auto path = normalisedPath(*file);
    return path && path->starts_with(folder_);
}

const char* LocationPolicy::protocolWhitelist() const
{
    return local_ ? "file,crypto,http,https,tcp,tls,httpproxy" : "crypto,http,https,tcp,tls,httpproxy";
}

bool namesPlaylists(std::string_view playlist)
{
    size_t pos = 0;
    while (pos < playlist.size()) {
        size_t end = playlist.find_first_of("\r\n", pos);
        if (end == std::string_view::npos) end = playlist.size();
        const auto line = playlist.substr(pos, end - pos);
        if (line.starts_with("#EXT-X-STREAM-INF")) return true;
        // A rendition without a URI names no playlist of its own, so it does not count.
        if (line.starts_with("#EXT-X-MEDIA:") && line.find("URI=") != std::string_view::npos) return true;
        pos = end + 1;
    }
    return false;
}

// A token bucket: each fetch costs one token, and tokens return at kPerSecond up to kBurst.
bool PlaylistFetchBudget::take()
{
    std::lock_guard lock(mutex_);
    const auto now = std::chrono::steady_clock::now();
    const double elapsed = std::chrono::duration<double>(now - last_).count();
    // Moved on even when the fetch is refused, as the time is already credited: 0.7 tokens are
    // refused but kept, and 0.3 more allow the next.
    last_ = now;
    tokens_ = std::min(kBurst, tokens_ + std::max(0.0, elapsed) * kPerSecond);
    if (tokens_ < 1) return false;
    tokens_ -= 1;
    return true;
}

}  // namespace av::detail
