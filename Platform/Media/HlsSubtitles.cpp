/*
 * Handles the text side of HLS subtitles: it recognises a master playlist, lists its subtitle
 * renditions, lists the segments of a media playlist, resolves references against a base, and
 * turns WebVTT into timed cues and ASS event text. The functions keep no shared state, so each can
 * be called alone, though the results feed one another in roughly that order. The playlist and
 * WebVTT parsers run on one line splitter whose callback can stop the walk, which is how the count
 * limits on renditions and segments take effect. Lines that do not fit are passed over instead of
 * failing the whole text.
 */
#include "Platform/Media/HlsSubtitles.h"

#include <cctype>
#include <cmath>

namespace av::detail {

namespace {

// Calls `line` for each line (without "\r\n", "\n" or "\r"); stops when it returns false.
template <class F>
void forEachLine(std::string_view text, F&& line)
{
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string_view::npos) end = text.size();
        if (!line(text.substr(pos, end - pos))) return;
        // Steps over one line break, with "\r\n" counted as one. Thus "a\r\n\r\nb" yields "a", an
        // empty line and "b", and the empty line is what ends a WebVTT block. A break at the very
        // end yields no extra line.
        pos = end;
        if (pos < text.size() && text[pos] == '\r') ++pos;
        if (pos < text.size() && text[pos] == '\n') ++pos;
    }
}

std::string_view trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// The value of one attribute of an attribute list (KEY=VALUE,KEY="quoted, value"); quotes
// removed. Empty when absent.
std::optional<std::string> attribute(std::string_view list, std::string_view key)
{
    // Walks the pairs from the left, so the first of two equal keys wins. Keys are compared
    // exactly, including case.
    size_t pos = 0;
    while (pos < list.size()) {
        size_t eq = list.find('=', pos);
        if (eq == std::string_view::npos) return std::nullopt;
        std::string_view name = trim(list.substr(pos, eq - pos));
        size_t valueStart = eq + 1, valueEnd;
        std::string_view value;
        // A quoted value runs to its closing quote, so a comma inside it does not split the list.
        // Without a closing quote the search gives up, as the rest cannot be divided reliably.
        if (valueStart < list.size() && list[valueStart] == '"') {
            size_t close = list.find('"', valueStart + 1);
            if (close == std::string_view::npos) return std::nullopt;
            value = list.substr(valueStart + 1, close - valueStart - 1);
            valueEnd = close + 1;
        } else {
            valueEnd = list.find(',', valueStart);
            if (valueEnd == std::string_view::npos) valueEnd = list.size();
            value = trim(list.substr(valueStart, valueEnd - valueStart));
        }
        if (name == key) return std::string(value);
        size_t comma = list.find(',', valueEnd);
        if (comma == std::string_view::npos) return std::nullopt;
        pos = comma + 1;
    }
    return std::nullopt;
}

// Returns the scheme in lower case, so callers can compare it directly, or an empty string if
// there is none. A colon later in a path does not count: in "a/b:c" the slash before it is not a
// scheme character.
std::string schemeOf(const std::string& url)
{
    auto colon = url.find(':');
    if (colon == std::string::npos || colon == 0) return {};
    for (size_t i = 0; i < colon; ++i) {
        const char c = url[i];
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.')) return {};
    }
    std::string s = url.substr(0, colon);
    for (auto& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// "hh:mm:ss.ttt" or "mm:ss.ttt" (hours may have more digits); nullopt when malformed.
std::optional<double> parseTimestamp(std::string_view s)
{
    // The fields are collected from the left and assigned from the right, since hours are
    // optional. For "01:02.500" count is 2, so parts[0] is minutes and parts[1] seconds, giving
    // 62.5.
    int64_t parts[3] = {0, 0, 0};
    int count = 0;
    size_t i = 0;
    for (;;) {
        if (count == 3) return std::nullopt;
        size_t digits = 0;
        int64_t v = 0;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) {
            // Ten digits at most keep v far inside the range of int64_t.
            if (++digits > 10) return std::nullopt;
            v = v * 10 + (s[i++] - '0');
        }
        // Catches an empty field, as in "01::02.000" or after a trailing colon.
        if (digits == 0) return std::nullopt;
        parts[count++] = v;
        if (i < s.size() && s[i] == ':') {
            ++i;
            continue;
        }
        break;
    }
    if (count < 2 || i >= s.size() || s[i] != '.') return std::nullopt;
    ++i;
    // The fraction must have exactly three digits, because it is read as whole milliseconds.
    if (s.size() - i != 3) return std::nullopt;
    int ms = 0;
    for (; i < s.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(s[i]))) return std::nullopt;
        ms = ms * 10 + (s[i] - '0');
    }
    int64_t h = count == 3 ? parts[0] : 0, m = parts[count - 2], sec = parts[count - 1];
    if (m > 59 || sec > 59) return std::nullopt;
    return double(h) * 3600 + double(m) * 60 + double(sec) + ms / 1000.0;
}

// "start --> end [settings]".
bool parseTiming(std::string_view line, double& start, double& end)
{
    auto arrow = line.find("-->");
    if (arrow == std::string_view::npos) return false;
    auto a = parseTimestamp(trim(line.substr(0, arrow)));
    std::string_view rest = trim(line.substr(arrow + 3));
    // Cue settings after the end time are cut off here; without any, space is npos and substr
    // takes the whole rest.
    auto space = rest.find_first_of(" \t");
    auto b = parseTimestamp(rest.substr(0, space));
    // The outputs are written only when both times parse, so a failed attempt leaves the caller's
    // values alone.
    if (!a || !b) return false;
    start = *a;
    end = *b;
    return true;
}

}  // namespace

bool isMasterPlaylist(std::string_view playlist)
{
    bool master = false;
    // Looks at no more than the first 4 MiB and stops at the first variant tag.
    forEachLine(playlist.substr(0, std::min(playlist.size(), size_t(4 * 1024 * 1024))), [&](std::string_view line) {
        if (line.rfind("#EXT-X-STREAM-INF", 0) == 0) master = true;
        return !master;
    });
    return master;
}

std::vector<SubtitleRendition> subtitleRenditions(std::string_view master)
{
    std::vector<SubtitleRendition> out;
    forEachLine(master, [&](std::string_view line) {
        constexpr std::string_view tag = "#EXT-X-MEDIA:";
        if (line.rfind(tag, 0) != 0) return true;
        std::string_view list = line.substr(tag.size());
        if (attribute(list, "TYPE").value_or("") != "SUBTITLES") return true;
        SubtitleRendition r;
        r.uri = attribute(list, "URI").value_or("");
        // A rendition without its own URI gives nothing to fetch, so it is left out.
        if (r.uri.empty()) return true;
        r.groupId = attribute(list, "GROUP-ID").value_or("");
        r.name = attribute(list, "NAME").value_or("");
        r.language = attribute(list, "LANGUAGE").value_or("");
        r.isDefault = attribute(list, "DEFAULT").value_or("") == "YES";
        out.push_back(std::move(r));
        // The entry that reaches the limit is kept; returning false then ends the walk.
        return out.size() < kMaxRenditions;
    });
    return out;
}

std::vector<std::string> mediaPlaylistSegments(std::string_view playlist)
{
    std::vector<std::string> out;
    forEachLine(playlist, [&](std::string_view line) {
        line = trim(line);
        // Tags and comments both start with '#', so each remaining line is taken as a segment
        // reference.
        if (line.empty() || line[0] == '#') return true;
        out.emplace_back(line);
        return out.size() < kMaxSubtitleSegments;
    });
    return out;
}

// Resolves a reference from a playlist against the playlist's own URL or path, and returns nullopt
// for combinations it does not allow. Dot segments such as "../" are joined as they stand, not
// collapsed.
std::optional<std::string> resolveUrl(const std::string& base, const std::string& reference)
{
    if (reference.empty() || reference.find('\0') != std::string::npos) return std::nullopt;
    const std::string baseScheme = schemeOf(base);
    const std::string refScheme = schemeOf(reference);
    if (baseScheme.empty()) {
        // A local file's path: only names relative to its folder (or absolute paths).
        if (base.empty() || base[0] != '/' || !refScheme.empty()) return std::nullopt;
        if (reference[0] == '/') return reference;
        // With base "/media/a.m3u8" and reference "sub.vtt" the result is "/media/sub.vtt".
        return base.substr(0, base.rfind('/') + 1) + reference;
    }
    const bool remote = baseScheme == "http" || baseScheme == "https";
    if (!refScheme.empty()) {
        const bool refRemote = refScheme == "http" || refScheme == "https";
        // A base on http or https may lead only to http or https, so a network playlist cannot
        // name a local file this way. Any other base allows only its own scheme.
        if (remote ? !refRemote : refScheme != baseScheme) return std::nullopt;
        return reference;
    }
    // The query and fragment go first, since a slash inside them would mislead the search for the
    // last folder.
    const std::string path = base.substr(0, base.find_first_of("?#"));
    const auto authorityStart = path.find("://");
    if (authorityStart == std::string::npos) return std::nullopt;
    if (reference.rfind("//", 0) == 0) return baseScheme + ":" + reference;
    if (reference[0] == '/') {
        // The offset of 3 skips "://", so this finds the first slash after the host.
        const auto pathStart = path.find('/', authorityStart + 3);
        return (pathStart == std::string::npos ? path : path.substr(0, pathStart)) + reference;
    }
    const auto slash = path.rfind('/');
    if (slash == std::string::npos || slash < authorityStart + 2) return std::nullopt;
    return path.substr(0, slash + 1) + reference;
}

WebVttSegment parseWebVtt(std::string_view text)
{
    WebVttSegment out;
    if (text.size() > kMaxWebVttBytes) text = text.substr(0, kMaxWebVttBytes);
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    // The signature must be followed by a space, a tab, a line break or the end of the text, so
    // "WEBVTTX" is refused and the segment stays invalid.
    if (text.substr(0, 6) != "WEBVTT" || (text.size() > 6 && text[6] != ' ' && text[6] != '\t' && text[6] != '\r' && text[6] != '\n'))
        return out;
    out.valid = true;
    // Header lasts until the first empty line. Between waits for a block's first line, which
    // selects Cue, whose lines are collected, or Skip, whose lines are ignored; the next empty
    // line returns to Between.
    enum class State { Header, Between, Cue, Skip } state = State::Header;
    bool first = true;
    // These views point into text, so the cue's text is copied out when its block ends.
    std::vector<std::string_view> block;
    auto endBlock = [&] {
        // A cue's timing line is its first line, or its second after an identifier.
        WebVttCue cue;
        size_t timing = 0;
        if (block.empty()) return;
        // For the lines "7", "00:01.000 --> 00:02.500" and "Hi", the first is no timing, so the
        // second is tried and the text starts at the third.
        if (!parseTiming(block[0], cue.start, cue.end)) {
            if (block.size() < 2 || !parseTiming(block[1], cue.start, cue.end)) return;
            timing = 1;
        }
        for (size_t i = timing + 1; i < block.size(); ++i) {
            if (!cue.text.empty()) cue.text += '\n';
            cue.text += block[i];
        }
        // Cues with no positive duration or no text are dropped, as are those beyond the limit.
        if (cue.end <= cue.start || cue.text.empty() || out.cues.size() >= kMaxCuesPerSegment) return;
        out.cues.push_back(std::move(cue));
    };
    forEachLine(text, [&](std::string_view line) {
        if (first) {
            first = false;  // the "WEBVTT" line
            return true;
        }
        if (state == State::Header) {
            if (line.empty()) {
                state = State::Between;
                return true;
            }
            constexpr std::string_view map = "X-TIMESTAMP-MAP=";
            if (line.rfind(map, 0) == 0) {
                // "MPEGTS:<ticks>,LOCAL:<time>" in either order.
                std::optional<std::string> ts, local;
                std::string_view list = line.substr(map.size());
                while (!list.empty()) {
                    const auto comma = list.find(',');
                    std::string_view item = trim(list.substr(0, comma));
                    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
                    // Splitting at the first colon keeps the colons inside a LOCAL time such as
                    // "00:00:00.000".
                    const auto colon = item.find(':');
                    if (colon == std::string_view::npos) continue;
                    if (item.substr(0, colon) == "MPEGTS") ts = std::string(item.substr(colon + 1));
                    else if (item.substr(0, colon) == "LOCAL") local = std::string(item.substr(colon + 1));
                }
                std::optional<double> localTime = local ? parseTimestamp(*local) : std::nullopt;
                // Both halves are needed for the mapping. Digits only, and at most 12 of them,
                // mean that std::stoll can neither reject the text nor overflow.
                if (ts && localTime && !ts->empty() && ts->size() <= 12 &&
                    ts->find_first_not_of("0123456789") == std::string::npos) {
                    out.mpegts = std::stoll(*ts);
                    out.local = *localTime;
                }
            }
            return true;
        }
        if (line.empty()) {
            if (state == State::Cue) endBlock();
            block.clear();
            state = State::Between;
            return true;
        }
        if (state == State::Between) {
            // Comments, styles and regions are passed over whole.
            state = line.rfind("NOTE", 0) == 0 || line.rfind("STYLE", 0) == 0 || line.rfind("REGION", 0) == 0 ? State::Skip
                                                                                                          : State::Cue;
        }
        // Lines past the 64th are dropped, but the cue itself is kept.
        if (state == State::Cue && block.size() < 64) block.push_back(line);
        return true;
    });
    // The last cue may end with the text instead of an empty line, so it is closed here.
    if (state == State::Cue) endBlock();
    return out;
}

// Converts in a single pass from the left, so output is never read again as input: "&amp;lt;"
// becomes "&lt;" and not "<".
std::string webVttPayloadAsAssEvent(std::string_view payload)
{
    std::string text;
    size_t i = 0;
    while (i < payload.size()) {
        const char c = payload[i];
        if (c == '<') {
            const auto close = payload.find('>', i);
            // A tag that is never closed ends the conversion, and what was gathered before it is
            // kept.
            if (close == std::string_view::npos) break;
            std::string_view tag = payload.substr(i + 1, close - i - 1);
            if (tag == "b") text += "{\\b1}";
            else if (tag == "/b") text += "{\\b0}";
            else if (tag == "i") text += "{\\i1}";
            else if (tag == "/i") text += "{\\i0}";
            // Tags other than bold and italic disappear, while the text between them stays.
            i = close + 1;
            continue;
        }
        if (c == '&') {
            static const std::pair<std::string_view, std::string_view> refs[] = {
                {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&nbsp;", "\\h"}, {"&lrm;", "\xE2\x80\x8E"}, {"&rlm;", "\xE2\x80\x8F"}};
            bool done = false;
            for (auto& [ref, value] : refs)
                if (payload.substr(i, ref.size()) == ref) {
                    text += value;
                    i += ref.size();
                    done = true;
                    break;
                }
            // An unknown reference falls through, and its ampersand is copied like any other
            // character.
            if (done) continue;
        }
        if (c == '\n') {
            // ASS writes a forced line break as "\N"; a raw newline would end the event line.
            text += "\\N";
            ++i;
            continue;
        }
        // Braces and backslashes would read as override tags: they stand for themselves.
        if (c == '{' || c == '}' || c == '\\') {
            text += c == '{' ? "\xEF\xBD\x9B" : c == '}' ? "\xEF\xBD\x9D" : "\xEF\xBC\xBC";
            ++i;
            continue;
        }
        text += c;
        ++i;
    }
    // The text is the last field of the event, so commas in it need no escaping.
    return "0,0,Default,,0,0,0,," + text;
}

}  // namespace av::detail
