#include "Platform/Media/HlsSubtitles.h"

extern "C" {
#include <libavutil/aes.h>
#include <libavutil/mem.h>
}

#include <cctype>
#include <charconv>
#include <cmath>
#include <memory>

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
        pos = end;
        if (pos < text.size() && text[pos] == '\r') ++pos;
        if (pos < text.size() && text[pos] == '\n') ++pos;
    }
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

void volatileZero(void* p, size_t n)
{
    volatile uint8_t* v = static_cast<volatile uint8_t*>(p);
    while (n--) *v++ = 0;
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
    size_t pos = 0;
    while (pos < list.size()) {
        size_t eq = list.find('=', pos);
        if (eq == std::string_view::npos) return std::nullopt;
        std::string_view name = trim(list.substr(pos, eq - pos));
        size_t valueStart = eq + 1, valueEnd;
        std::string_view value;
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
    int64_t parts[3] = {0, 0, 0};
    int count = 0;
    size_t i = 0;
    for (;;) {
        if (count == 3) return std::nullopt;
        size_t digits = 0;
        int64_t v = 0;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) {
            if (++digits > 10) return std::nullopt;
            v = v * 10 + (s[i++] - '0');
        }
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
    auto space = rest.find_first_of(" \t");
    auto b = parseTimestamp(rest.substr(0, space));
    if (!a || !b) return false;
    start = *a;
    end = *b;
    return true;
}

}  // namespace

bool isMasterPlaylist(std::string_view playlist)
{
    bool master = false;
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
        if (r.uri.empty()) return true;
        r.groupId = attribute(list, "GROUP-ID").value_or("");
        r.name = attribute(list, "NAME").value_or("");
        r.language = attribute(list, "LANGUAGE").value_or("");
        r.isDefault = attribute(list, "DEFAULT").value_or("") == "YES";
        out.push_back(std::move(r));
        return out.size() < kMaxRenditions;
    });
    return out;
}

std::vector<SubtitleSegment> mediaPlaylistEntries(std::string_view playlist)
{
    std::vector<SubtitleSegment> out;
    uint64_t sequence = 0;
    // The key in force: from its "#EXT-X-KEY" line to the next one.
    SubtitleSegment::Cipher cipher = SubtitleSegment::Cipher::None;
    std::string keyUri;
    std::optional<std::array<uint8_t, 16>> iv;
    forEachLine(playlist, [&](std::string_view line) {
        line = trim(line);
        if (line.empty()) return true;
        if (line[0] == '#') {
            constexpr std::string_view kSequence = "#EXT-X-MEDIA-SEQUENCE:";
            constexpr std::string_view kKey = "#EXT-X-KEY:";
            if (line.substr(0, kSequence.size()) == kSequence) {
                const auto digits = trim(line.substr(kSequence.size()));
                uint64_t value = 0;
                const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
                if (ec == std::errc() && end == digits.data() + digits.size()) sequence = value;
            } else if (line.substr(0, kKey.size()) == kKey) {
                const auto list = line.substr(kKey.size());
                const std::string method = attribute(list, "METHOD").value_or("");
                keyUri = attribute(list, "URI").value_or("");
                iv.reset();
                if (method == "NONE") {
                    cipher = SubtitleSegment::Cipher::None;
                } else if (method == "AES-128" && !keyUri.empty()) {
                    cipher = SubtitleSegment::Cipher::Aes128;
                    if (auto text = attribute(list, "IV")) {
                        // "0x" and 32 hex digits; anything else leaves the key unusable.
                        std::array<uint8_t, 16> bytes{};
                        bool ok = text->size() == 34 && (*text)[0] == '0' && ((*text)[1] == 'x' || (*text)[1] == 'X');
                        for (size_t i = 0; ok && i < 16; ++i) {
                            const int hi = hexValue((*text)[2 + 2 * i]), lo = hexValue((*text)[3 + 2 * i]);
                            ok = hi >= 0 && lo >= 0;
                            bytes[i] = uint8_t(hi * 16 + lo);
                        }
                        if (ok) iv = bytes;
                        else cipher = SubtitleSegment::Cipher::Unsupported;
                    }
                } else {
                    cipher = SubtitleSegment::Cipher::Unsupported;
                }
            }
            return true;
        }
        SubtitleSegment segment;
        segment.uri = std::string(line);
        segment.cipher = cipher;
        if (cipher == SubtitleSegment::Cipher::Aes128) {
            segment.keyUri = keyUri;
            if (iv) {
                segment.iv = *iv;
            } else {
                // Without an IV the segment's media sequence number is the IV (big-endian).
                for (int i = 0; i < 8; ++i) segment.iv[15 - i] = uint8_t(sequence >> (8 * i));
            }
        }
        out.push_back(std::move(segment));
        ++sequence;
        return out.size() < kMaxSubtitleSegments;
    });
    return out;
}

std::vector<std::string> mediaPlaylistSegments(std::string_view playlist)
{
    std::vector<std::string> out;
    for (auto& entry : mediaPlaylistEntries(playlist)) out.push_back(std::move(entry.uri));
    return out;
}

std::optional<std::string> decryptAes128Segment(std::string_view cipherText, const uint8_t key[16], const std::array<uint8_t, 16>& iv)
{
    if (cipherText.empty() || cipherText.size() % 16 != 0 || cipherText.size() > kMaxWebVttBytes + 16) return std::nullopt;
    struct AesFree {
        void operator()(AVAES* a) const
        {
            if (a) volatileZero(a, size_t(av_aes_size));
            av_free(a);
        }
    };
    std::unique_ptr<AVAES, AesFree> aes(av_aes_alloc());
    if (!aes || av_aes_init(aes.get(), key, 128, 1) != 0) return std::nullopt;
    std::string out(cipherText.size(), '\0');
    std::array<uint8_t, 16> chain = iv;
    av_aes_crypt(aes.get(), reinterpret_cast<uint8_t*>(out.data()), reinterpret_cast<const uint8_t*>(cipherText.data()),
                 int(cipherText.size() / 16), chain.data(), 1);
    // PKCS#7: 1 to 16 bytes, each holding the count; a wrong key shows here almost always.
    const auto pad = uint8_t(out.back());
    if (pad < 1 || pad > 16) return std::nullopt;
    for (size_t i = out.size() - pad; i < out.size(); ++i)
        if (uint8_t(out[i]) != pad) return std::nullopt;
    out.resize(out.size() - pad);
    return out;
}

std::optional<std::string> resolveUrl(const std::string& base, const std::string& reference)
{
    if (reference.empty() || reference.find('\0') != std::string::npos) return std::nullopt;
    const std::string baseScheme = schemeOf(base);
    const std::string refScheme = schemeOf(reference);
    if (baseScheme.empty()) {
        // A local file's path: only names relative to its folder (or absolute paths).
        if (base.empty() || base[0] != '/' || !refScheme.empty()) return std::nullopt;
        if (reference[0] == '/') return reference;
        return base.substr(0, base.rfind('/') + 1) + reference;
    }
    const bool remote = baseScheme == "http" || baseScheme == "https";
    if (!refScheme.empty()) {
        const bool refRemote = refScheme == "http" || refScheme == "https";
        if (remote ? !refRemote : refScheme != baseScheme) return std::nullopt;
        return reference;
    }
    const std::string path = base.substr(0, base.find_first_of("?#"));
    const auto authorityStart = path.find("://");
    if (authorityStart == std::string::npos) return std::nullopt;
    if (reference.rfind("//", 0) == 0) return baseScheme + ":" + reference;
    if (reference[0] == '/') {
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
    if (text.substr(0, 6) != "WEBVTT" || (text.size() > 6 && text[6] != ' ' && text[6] != '\t' && text[6] != '\r' && text[6] != '\n'))
        return out;
    out.valid = true;
    enum class State { Header, Between, Cue, Skip } state = State::Header;
    bool first = true;
    std::vector<std::string_view> block;
    auto endBlock = [&] {
        // A cue's timing line is its first line, or its second after an identifier.
        WebVttCue cue;
        size_t timing = 0;
        if (block.empty()) return;
        if (!parseTiming(block[0], cue.start, cue.end)) {
            if (block.size() < 2 || !parseTiming(block[1], cue.start, cue.end)) return;
            timing = 1;
        }
        for (size_t i = timing + 1; i < block.size(); ++i) {
            if (!cue.text.empty()) cue.text += '\n';
            cue.text += block[i];
        }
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
                    const auto colon = item.find(':');
                    if (colon == std::string_view::npos) continue;
                    if (item.substr(0, colon) == "MPEGTS") ts = std::string(item.substr(colon + 1));
                    else if (item.substr(0, colon) == "LOCAL") local = std::string(item.substr(colon + 1));
                }
                std::optional<double> localTime = local ? parseTimestamp(*local) : std::nullopt;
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
        if (state == State::Cue && block.size() < 64) block.push_back(line);
        return true;
    });
    if (state == State::Cue) endBlock();
    return out;
}

std::string webVttPayloadAsAssEvent(std::string_view payload)
{
    std::string text;
    size_t i = 0;
    while (i < payload.size()) {
        const char c = payload[i];
        if (c == '<') {
            const auto close = payload.find('>', i);
            if (close == std::string_view::npos) break;
            std::string_view tag = payload.substr(i + 1, close - i - 1);
            if (tag == "b") text += "{\\b1}";
            else if (tag == "/b") text += "{\\b0}";
            else if (tag == "i") text += "{\\i1}";
            else if (tag == "/i") text += "{\\i0}";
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
            if (done) continue;
        }
        if (c == '\n') {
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
    return "0,0,Default,,0,0,0,," + text;
}

}  // namespace av::detail
