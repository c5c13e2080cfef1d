#include "Platform/Media/PlaylistKeys.h"

#include <random>

namespace av::detail {

const std::string& keyMarkerPrefix()
{
    // Built once, on the first call, and the same text from then on: with a second value, markers
    // already written could not be turned back.
    static const std::string prefix = [] {
        std::random_device rd;
        static const char hex[] = "0123456789abcdef";
        std::string host;
        for (int i = 0; i < 24; ++i) host += hex[rd() & 15];
        return "http://k" + host + ".invalid/";
    }();
    return prefix;
}

namespace {

// substr stops at the end of `s`, so a text shorter than the prefix compares unequal.
bool startsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// A URL scheme: a letter, then letters, digits, "+", "-" and ".". Only such a scheme can be told
// apart from the rest of the URL again in a marker URL (the first "/" ends it).
bool isScheme(std::string_view s)
{
    auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (s.empty() || !letter(s[0])) return false;
    for (char c : s)
        if (!letter(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
    return true;
}

// Copies the line piece by piece and changes only accepted URLs. A value without its closing quote
// ends the search, and the rest is copied as it stands.
std::string rewriteLine(std::string_view line, const std::string& marker,
                        const std::function<bool(std::string_view)>& handled)
{
    std::string out;
    size_t pos = 0;
    // Attribute list: NAME=value pairs; quoted values may hold commas.
    while (pos < line.size()) {
        auto at = line.find("URI=\"", pos);
        if (at == std::string_view::npos) break;
        // Only an attribute name, not the tail of another name or a quoted value.
        bool boundary = at > 0 && (line[at - 1] == ':' || line[at - 1] == ',');
        size_t valueStart = at + 5;
        auto close = line.find('"', valueStart);
        if (close == std::string_view::npos) break;
        out.append(line.substr(pos, valueStart - pos));
        auto url = line.substr(valueStart, close - valueStart);
        auto sep = url.find("://");
        if (boundary && sep != std::string_view::npos && isScheme(url.substr(0, sep)) && handled && handled(url)) {
            out.append(marker);
            out.append(url.substr(0, sep));
            out.push_back('/');
            out.append(url.substr(sep + 3));
        } else {
            out.append(url);
        }
        out.push_back('"');
        pos = close + 1;
    }
    out.append(line.substr(pos));
    return out;
}

}  // namespace

std::string rewriteKeyUris(std::string_view playlist, const std::string& markerPrefix,
                           const std::function<bool(std::string_view url)>& handled)
{
    std::string out;
    out.reserve(playlist.size() + 64);
    size_t pos = 0;
    while (pos < playlist.size()) {
        auto nl = playlist.find('\n', pos);
        auto end = nl == std::string_view::npos ? playlist.size() : nl;
        auto line = playlist.substr(pos, end - pos);
        if (startsWith(line, "#EXT-X-KEY:") || startsWith(line, "#EXT-X-SESSION-KEY:"))
            out.append(rewriteLine(line, markerPrefix, handled));
        else
            out.append(line);
        if (nl != std::string_view::npos) out.push_back('\n');
        // After a last line without a newline this lies past the end and stops the loop; no
        // newline is added.
        pos = end + 1;
    }
    return out;
}

std::optional<std::string> keyUrlFromMarker(std::string_view url, const std::string& markerPrefix)
{
    if (!startsWith(url, markerPrefix)) return std::nullopt;
    auto rest = url.substr(markerPrefix.size());
    auto slash = rest.find('/');
    // Without a "/" or with nothing before it there is no scheme to restore.
    if (slash == std::string_view::npos || slash == 0) return std::nullopt;
    return std::string(rest.substr(0, slash)) + "://" + std::string(rest.substr(slash + 1));
}

}  // namespace av::detail
