#include "Platform/Media/SubtitleSample.h"

#include <mutex>

namespace av {

namespace {
std::mutex gHookMutex;
SubtitleSampleHook& hookSlot()
{
    static SubtitleSampleHook hook;
    return hook;
}
}  // namespace

SubtitleSampleHook setSubtitleSampleHook(SubtitleSampleHook hook)
{
    std::lock_guard lock(gHookMutex);
    std::swap(hookSlot(), hook);
    return hook;
}

std::optional<SubtitleSample> subtitleSampleForDisplay(const SubtitleSample& sample)
{
    SubtitleSampleHook hook;
    {
        std::lock_guard lock(gHookMutex);
        hook = hookSlot();
    }
    // Called outside the lock: a hook may pass the sample on to the hook it replaced.
    return hook ? hook(sample) : std::optional<SubtitleSample>(sample);
}

}  // namespace av
