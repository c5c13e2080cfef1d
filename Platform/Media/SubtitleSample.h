#pragma once
// A subtitle sample as the player's own subtitle layer is about to draw it: the cues showing,
// the format they came in and whether the renderer must obey their formatting. Before the layer
// shows a sample it passes the process-wide sample hook, which may change it or drop it.

#include "Platform/Graphics/AttributedString.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace av {

constexpr uint32_t fourCharCode(const char (&c)[5])
{
    return uint32_t(uint8_t(c[0])) << 24 | uint32_t(uint8_t(c[1])) << 16 | uint32_t(uint8_t(c[2])) << 8 | uint8_t(c[3]);
}
// 3GPP timed text (the text tracks of MP4 files) and WebVTT (every other text format).
constexpr uint32_t kSubtitleFormat3GPPText = fourCharCode("tx3g");
constexpr uint32_t kSubtitleFormatWebVTT = fourCharCode("wvtt");

// {"SubtitleContent", "SubtitleFormat", "kFigSubtitleRenderer_ObeySubtitleFormatting"}
struct SubtitleSample {
    std::vector<gfx::AttributedString> content;
    uint32_t format = 0;
    bool obeySubtitleFormatting = false;
};

// Given a sample about to be shown, answers the sample to show, or none to show nothing.
using SubtitleSampleHook = std::function<std::optional<SubtitleSample>(const SubtitleSample&)>;
// Installs the hook (an empty one removes it) and returns the one it replaced. Any thread.
SubtitleSampleHook setSubtitleSampleHook(SubtitleSampleHook hook);
// What the layer shows of `sample`: the hook's answer, or the sample itself without a hook.
std::optional<SubtitleSample> subtitleSampleForDisplay(const SubtitleSample& sample);

}  // namespace av
