#pragma once
// Reworks each subtitle sample the player's own subtitle layer is about to draw: 3GPP timed-text
// cues lose their own styling and take the application's subtitle style (colour and size, no
// background box) and are marked as WebVTT so the renderer obeys it; cues that are blank are
// dropped, and a sample left without cues is not shown at all.

#include "Platform/Foundation/Object.h"
#include "Platform/Graphics/AttributedString.h"

#include <cstdint>
#include <optional>
#include <vector>

constexpr uint32_t ovFourCharCode(const char (&c)[5])
{
    return uint32_t(uint8_t(c[0])) << 24 | uint32_t(uint8_t(c[1])) << 16 | uint32_t(uint8_t(c[2])) << 8 | uint8_t(c[3]);
}
constexpr uint32_t kOVSubtitleFormat3GPPText = ovFourCharCode("tx3g");
constexpr uint32_t kOVSubtitleFormatWebVTT = ovFourCharCode("wvtt");

// A cue carrying this attribute at its first character is laid out by the renderer: left as it is.
constexpr const char* kOVSubtitleSuggestLayoutAttribute = "kFigSubtitleRenderer_SuggestLayout";
// The text-markup attributes of the subtitle style (values are fnd::Value numbers, the edge style a text).
constexpr const char* kOVTextMarkupRelativeFontSize = "TextMarkupRelativeFontSize";
constexpr const char* kOVTextMarkupForegroundColorARGB = "TextMarkupForegroundColorARGB";
constexpr const char* kOVTextMarkupCharacterBackgroundColorARGB = "TextMarkupCharacterBackgroundColorARGB";
constexpr const char* kOVTextMarkupBackgroundColorARGB = "TextMarkupBackgroundColorARGB";
constexpr const char* kOVTextMarkupCharacterEdgeStyle = "TextMarkupCharacterEdgeStyle";

// One sample as the subtitle layer hands it over: {"SubtitleContent", "SubtitleFormat",
// "kFigSubtitleRenderer_ObeySubtitleFormatting"}.
struct OVSubtitleSample {
    std::vector<gfx::AttributedString> content;
    uint32_t format = 0;
    bool obeySubtitleFormatting = false;
};

class OVPlayerSubtitleFix : public fnd::Object {
public:
    const char* className() const override { return "OVPlayerSubtitleFix"; }

    // The sample to show, or none when nothing of it is left to show.
    static std::optional<OVSubtitleSample> updateSubtitle(const OVSubtitleSample& sample);
};
