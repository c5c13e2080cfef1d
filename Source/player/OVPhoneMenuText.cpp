/*
 * Cleans text for the menu's rows and compares styled texts. Both forms of ovPlainMenuText rest on
 * validSequence, which measures one sequence at a time, so the loop copies good bytes unchanged
 * and always moves forward by at least one byte.
 */
#include "Source/player/OVPhoneMenuText.h"

#include "Platform/Graphics/Color.h"
#include "Platform/Graphics/Font.h"

#include <any>

namespace {

// Length of the well-formed sequence at `i` (0 when ill-formed), and in `bad` how many bytes
// the ill-formed part takes (at least 1).
size_t validSequence(std::string_view s, size_t i, size_t& bad)
{
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = byte(i);
    bad = 1;
    if (c < 0x80) return 1;
    size_t n = 0;
    // These limits apply to the second byte only. They rule out overlong forms (after E0 and F0),
    // surrogates (after ED) and values above U+10FFFF (after F4).
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) n = 2;
    else if (c == 0xE0) n = 3, lo = 0xA0;
    else if (c >= 0xE1 && c <= 0xEC) n = 3;
    else if (c == 0xED) n = 3, hi = 0x9F;
    else if (c >= 0xEE && c <= 0xEF) n = 3;
    else if (c == 0xF0) n = 4, lo = 0x90;
    else if (c >= 0xF1 && c <= 0xF3) n = 4;
    else if (c == 0xF4) n = 4, hi = 0x8F;
    else return 0;
    for (size_t k = 1; k < n; ++k) {
        if (i + k >= s.size()) return 0;
        const unsigned char d = byte(i + k);
        const unsigned char min = k == 1 ? lo : 0x80, max = k == 1 ? hi : 0xBF;
        if (d < min || d > max) return 0;
        // Counts the bytes accepted so far: for E2 82 41 the third byte fails with bad at 2, so
        // the caller writes one U+FFFD and goes on at 41, the letter A.
        bad = k + 1;
    }
    return n;
}

}  // namespace

std::string ovPlainMenuText(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        size_t bad = 1;
        const size_t n = validSequence(text, i, bad);
        if (n) {
            out.append(text.substr(i, n));
            i += n;
        } else {
            out.append("\xEF\xBF\xBD");
            i += bad;
        }
    }
    return out;
}

gfx::AttributedString ovPlainMenuText(const gfx::AttributedString& text)
{
    gfx::AttributedString out;
    const std::string& s = text.string();
    // A bad byte grows into three, which would shift the old ranges, so the text is rebuilt run by
    // run and the ranges come out anew.
    for (const auto& run : text.runs())
        out.append(ovPlainMenuText(std::string_view(s).substr(run.range.location, run.range.length)), run.attributes);
    return out;
}

bool ovSameMenuText(const gfx::AttributedString& a, const gfx::AttributedString& b)
{
    if (a.string() != b.string() || a.runs().size() != b.runs().size()) return false;
    for (size_t i = 0; i < a.runs().size(); ++i) {
        const auto& x = a.runs()[i];
        const auto& y = b.runs()[i];
        // With equal attribute counts, finding each key of x in y proves that the key sets match,
        // so one direction is enough.
        if (x.range != y.range || x.attributes.size() != y.attributes.size()) return false;
        for (const auto& [key, value] : x.attributes) {
            auto other = y.attributes.find(key);
            if (other == y.attributes.end() || other->second.type() != value.type()) return false;
            if (auto* f = std::any_cast<gfx::Font>(&value)) {
                if (!(*f == *std::any_cast<gfx::Font>(&other->second))) return false;
            } else if (auto* c = std::any_cast<gfx::Color>(&value)) {
                if (!(*c == *std::any_cast<gfx::Color>(&other->second))) return false;
            }
        }
    }
    return true;
}
