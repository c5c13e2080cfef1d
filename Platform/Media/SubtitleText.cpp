/*
 * Parses one ASS event into attributed text in a single pass. Characters gather in a pending run
 * that is appended with the current italic and bold state whenever an override block changes that
 * state, and once more at the end. Commas inside the text survive, because only the first eight
 * separate fields; an event with fewer gives an empty result.
 */
#include "Platform/Media/SubtitleText.h"

#include "Platform/Foundation/Value.h"

#include <string>

namespace av {

namespace {

gfx::TextAttributes attributesFor(bool italic, bool bold)
{
    gfx::TextAttributes a;
    if (italic) a[kSubtitleItalicAttributeName] = fnd::Value(true);
    if (bold) a[kSubtitleBoldAttributeName] = fnd::Value(true);
    return a;
}

// Applies the tags of one override block ("\i1\b0..."), given without its braces.
void applyOverrides(std::string_view block, bool& italic, bool& bold)
{
    size_t pos = 0;
    while ((pos = block.find('\\', pos)) != std::string_view::npos) {
        ++pos;
        auto end = block.find('\\', pos);
        auto tag = block.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
        // The digit test keeps longer tag names from being taken for bold or italic: "\b700" turns
        // bold on and "\i0" turns italic off, but "\bord2" is ignored because 'o' follows the b.
        if (!tag.empty() && (tag[0] == 'i' || tag[0] == 'b') && (tag.size() == 1 || (tag.size() >= 2 && tag[1] >= '0' && tag[1] <= '9'))) {
            bool on = tag.size() == 1 || tag.substr(1) != "0";
            (tag[0] == 'i' ? italic : bold) = on;
        } else if (tag == "r") {
            italic = bold = false;
        }
    }
}

}  // namespace

gfx::AttributedString attributedStringFromAssEvent(std::string_view event)
{
    if (event.substr(0, 10) == "Dialogue: ") event.remove_prefix(10);
    // The text is what follows the eighth comma.
    size_t pos = 0;
    for (int i = 0; i < 8; ++i) {
        auto comma = event.find(',', pos);
        if (comma == std::string_view::npos) {
            pos = std::string_view::npos;
            break;
        }
        pos = comma + 1;
    }
    std::string_view text = pos == std::string_view::npos ? std::string_view() : event.substr(pos);
    if (text.size() > kMaxSubtitleTextBytes) text = text.substr(0, kMaxSubtitleTextBytes);

    gfx::AttributedString result;
    bool italic = false, bold = false;
    std::string pending;
    auto flush = [&] {
        if (!pending.empty()) result.append(pending, attributesFor(italic, bold));
        pending.clear();
    };
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '{') {
            auto close = text.find('}', i + 1);
            // A brace that is never closed is not a block and stays in the text as an ordinary
            // character.
            if (close != std::string_view::npos) {
                bool wasItalic = italic, wasBold = bold;
                applyOverrides(text.substr(i + 1, close - i - 1), italic, bold);
                // The pending characters came before the block, so they must be appended with the
                // old state. The swaps put it back for the flush, after which the new state is
                // set. In "a{\i1}b" the "a" stays plain and the "b" is italic.
                if (italic != wasItalic || bold != wasBold) {
                    std::swap(italic, wasItalic);
                    std::swap(bold, wasBold);
                    flush();
                    italic = wasItalic;
                    bold = wasBold;
                }
                i = close;
                continue;
            }
        }
        if (c == '\\' && i + 1 < text.size()) {
            char n = text[i + 1];
            if (n == 'N' || n == 'n') {
                pending.push_back('\n');
                ++i;
                continue;
            }
            if (n == 'h') {
                pending.push_back(' ');
                ++i;
                continue;
            }
        }
        if (c == '\r' || c == '\n') continue;
        pending.push_back(c);
    }
    flush();
    return result;
}

}  // namespace av
