#include "Source/playback/OVPlayerSubtitleFix.h"

#include "Platform/Foundation/Value.h"
#include "Source/playback/OVAVPlayer.h"

#include <algorithm>

namespace {

bool blank(const std::string& text)
{
    return std::all_of(text.begin(), text.end(), [](unsigned char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
    });
}

gfx::TextAttributes attributesOf(const OVSubtitleStyle& style)
{
    gfx::TextAttributes a;
    a[kOVTextMarkupRelativeFontSize] = fnd::Value(style.relativeFontSize);
    if (style.foregroundARGB) a[kOVTextMarkupForegroundColorARGB] = fnd::Value(uint64_t(*style.foregroundARGB));
    if (style.characterBackgroundARGB)
        a[kOVTextMarkupCharacterBackgroundColorARGB] = fnd::Value(uint64_t(*style.characterBackgroundARGB));
    if (style.backgroundARGB) a[kOVTextMarkupBackgroundColorARGB] = fnd::Value(uint64_t(*style.backgroundARGB));
    a[kOVTextMarkupCharacterEdgeStyle] = fnd::Value(style.edgeStyle);
    return a;
}

}  // namespace

std::optional<OVSubtitleSample> OVPlayerSubtitleFix::updateSubtitle(const OVSubtitleSample& sample)
{
    OVSubtitleSample out = sample;
    out.content.clear();
    auto style = OVAVPlayer::subtitleStyleForCurrentItem();
    for (const auto& cue : sample.content) {
        if (!cue.empty() && cue.attributesAt(0).count(kOVSubtitleSuggestLayoutAttribute)) {
            out.content.push_back(cue);
            continue;
        }
        gfx::AttributedString copy;
        if (sample.format == kOVSubtitleFormat3GPPText) {
            copy = gfx::AttributedString(cue.string(), style ? attributesOf(*style) : gfx::TextAttributes{});
            out.format = kOVSubtitleFormatWebVTT;
            out.obeySubtitleFormatting = true;
        } else {
            copy = cue;
        }
        if (!blank(cue.string())) out.content.push_back(std::move(copy));
    }
    if (out.content.empty()) return std::nullopt;
    return out;
}
