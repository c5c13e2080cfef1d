#pragma once
// Text subtitles leave libavcodec's text decoders (SubRip, ASS/SSA, mov_text, WebVTT) as ASS
// dialogue events; this turns one event into attributed text. Override tags set italic and
// bold runs (named attributes carrying true); every other tag is dropped, "\N" and "\n" break
// lines, "\h" is a hard space. Nothing of the text is interpreted as markup elsewhere.

#include "Platform/Graphics/AttributedString.h"

#include <string_view>

namespace av {

constexpr const char* kSubtitleItalicAttributeName = "SubtitleItalic";
constexpr const char* kSubtitleBoldAttributeName = "SubtitleBold";
constexpr size_t kMaxSubtitleTextBytes = 64 * 1024;

// `event` is "ReadOrder,Layer,Style,Name,MarginL,MarginR,MarginV,Effect,Text" (a leading
// "Dialogue: " is accepted); text past kMaxSubtitleTextBytes is cut.
gfx::AttributedString attributedStringFromAssEvent(std::string_view event);

}  // namespace av
