/*
 * Filters subtitle samples through a process-wide hook that is chained in front of the one it
 * replaces. Each sample goes through updateSubtitle first; a sample left empty ends there, and the
 * rest reaches the replaced hook if there is one. The mutex guards the installed flag and the
 * replaced hook.
 */
#include "Source/playback/OVPlayerSubtitleFix.h"

#include "Platform/Foundation/Value.h"
#include "Source/connection/OVAppInfo.h"
#include "Source/playback/OVAVPlayer.h"

#include <algorithm>
#include <mutex>

namespace {

// Empty text counts as blank too, since all_of is true for an empty range.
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
    // An unset colour gets no key at all. The unsigned widening keeps opaque colours positive:
    // 0xFF000000 is stored as 4278190080.
    if (style.foregroundARGB) a[kOVTextMarkupForegroundColorARGB] = fnd::Value(uint64_t(*style.foregroundARGB));
    if (style.characterBackgroundARGB)
        a[kOVTextMarkupCharacterBackgroundColorARGB] = fnd::Value(uint64_t(*style.characterBackgroundARGB));
    if (style.backgroundARGB) a[kOVTextMarkupBackgroundColorARGB] = fnd::Value(uint64_t(*style.backgroundARGB));
    a[kOVTextMarkupCharacterEdgeStyle] = fnd::Value(style.edgeStyle);
    return a;
}

std::mutex gInstallMutex;
bool gInstalled = false;
av::SubtitleSampleHook gReplaced;

}  // namespace

void OVPlayerSubtitleFix::initialize()
{
    std::lock_guard lock(gInstallMutex);
    if (gInstalled || !OVAppInfo::instance()->supportsSoftSubtitles()) return;
    gInstalled = true;
    // The lock is still held here, so a sample arriving on another thread waits below until
    // gReplaced is set.
    gReplaced = av::setSubtitleSampleHook([](const av::SubtitleSample& sample) -> std::optional<av::SubtitleSample> {
        auto updated = updateSubtitle(sample);
        if (!updated) return std::nullopt;
        av::SubtitleSampleHook next;
        {
            // Copied under the lock but called after its release, as the mutex is not recursive
            // and the next hook may take long.
            std::lock_guard lock(gInstallMutex);
            next = gReplaced;
        }
        return next ? next(*updated) : updated;
    });
}

void OVPlayerSubtitleFix::resetForTesting()
{
    std::lock_guard lock(gInstallMutex);
    if (!gInstalled) return;
    av::setSubtitleSampleHook(std::move(gReplaced));
    gReplaced = nullptr;
    gInstalled = false;
}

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
        // Tests the incoming format, because out.format already says WebVTT after the first
        // converted cue and later cues would keep their styling.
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
