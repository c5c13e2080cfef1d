#pragma once
// Reworks each subtitle sample the player's own subtitle layer is about to draw: 3GPP timed-text
// cues lose their own styling and take the application's subtitle style (colour and size, no
// background box) and are marked as WebVTT so the renderer obeys it; cues that are blank are
// dropped, and a sample left without cues is not shown at all.

#include "Platform/Foundation/Object.h"
#include "Platform/Graphics/AttributedString.h"
#include "Platform/Media/SubtitleSample.h"

#include <cstdint>
#include <optional>
#include <vector>

constexpr uint32_t kOVSubtitleFormat3GPPText = av::kSubtitleFormat3GPPText;
constexpr uint32_t kOVSubtitleFormatWebVTT = av::kSubtitleFormatWebVTT;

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
using OVSubtitleSample = av::SubtitleSample;

class OVPlayerSubtitleFix : public fnd::Object {
public:
    const char* className() const override { return "OVPlayerSubtitleFix"; }

    // Puts updateSubtitle in front of the player's subtitle layer (its sample hook), once, and
    // only on a device that shows soft subtitles. The hook it replaces gets what is left to show.
    static void initialize();
    // Takes the hook out again (tests).
    static void resetForTesting();

    // The sample to show, or none when nothing of it is left to show.
    static std::optional<OVSubtitleSample> updateSubtitle(const OVSubtitleSample& sample);
};
