/*
 * Puts replacements in front of two dispatch-source functions, picks out one timer source by its
 * queue label and swaps that source's handler for its own. The order is install, source creation,
 * handler setting, then ticks; each tick asks OVImagePruneGuardMayPrune and either runs the saved
 * handler or skips it. The answer depends on the outputs that OVImagePruneGuardSetOutputActive has
 * recorded and on a countdown. All of this lives in one Guard under one recursive mutex, because
 * the recording and the ticks can come from different threads.
 */
#include "Source/playback/OVImagePruneGuard.h"

#include "Platform/Foundation/Interpose.h"
#include "Platform/Media/PlayerItem.h"

#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

namespace {

constexpr const char* kPrunePrefix = "FigVisualContext";
constexpr const char* kPruneSuffix = "image auto prune queue";
constexpr int kHoldBackTicks = 10;

using SourceCreate = fnd_dispatch_source_t (*)(uintptr_t, uintptr_t, uintptr_t, fnd::DispatchQueue*);
using SetHandler = void (*)(fnd_dispatch_source_t, fnd_dispatch_function_t);

struct Guard {
    // Recursive: a tick holds it while it asks the rule, which takes it again.
    std::recursive_mutex mutex;
    // Weak references, so the list does not keep an output alive. The flag is true while the
    // output is marked active.
    std::vector<std::pair<std::weak_ptr<av::VideoOutput>, bool>> outputs;
    int holdBack = 0;
    // Written while the platform sets the prune source up and read by its ticks on the prune
    // queue: both only under the lock.
    fnd_dispatch_source_t pruneSource = nullptr;
    fnd_dispatch_function_t pruneHandler = nullptr;
    SourceCreate savedCreate = &fnd_dispatch_source_create;
    SetHandler savedSetHandler = &fnd_dispatch_source_set_event_handler_f;
    OVImagePruneGuardTicks ticks;
};

Guard& guardState()
{
    static Guard* g = new Guard;  // ticks may come until the process ends
    return *g;
}

}  // namespace

bool OVImagePruneGuardIsPruneQueueLabel(const char* label)
{
    if (!label) return false;
    const size_t n = std::strlen(label), p = std::strlen(kPrunePrefix), s = std::strlen(kPruneSuffix);
    // The length tests come first because label + n - s would otherwise point before the string:
    // the bare prefix has 16 characters and the suffix 22.
    return n >= p && n >= s && std::strncmp(label, kPrunePrefix, p) == 0 &&
           std::strcmp(label + n - s, kPruneSuffix) == 0;
}

void OVInstallImagePruneGuard()
{
    static std::once_flag once;
    std::call_once(once, [] {
        auto& g = guardState();
        const OVInterposePair pairs[] = {
            {"dispatch_source_create", reinterpret_cast<void*>(&OVImagePruneGuardSourceCreate)},
            {"dispatch_source_set_event_handler_f", reinterpret_cast<void*>(&OVImagePruneGuardSetEventHandler)},
        };
        // On failure the saved pointers keep their defaults, and since this runs under call_once,
        // a later call does not try again.
        if (OVInterposeImportedFunctions(pairs, 2) != 0) return;
        std::lock_guard lock(g.mutex);
        // A table registered later still forwards to the foundation's functions: those stay the
        // defaults until a slot has been seen.
        if (void* f = OVOriginalImportedFunction("dispatch_source_create")) g.savedCreate = reinterpret_cast<SourceCreate>(f);
        if (void* f = OVOriginalImportedFunction("dispatch_source_set_event_handler_f"))
            g.savedSetHandler = reinterpret_cast<SetHandler>(f);
    });
}

void OVImagePruneGuardSetOutputActive(const std::shared_ptr<av::VideoOutput>& output, bool active)
{
    if (!output) return;
    auto& g = guardState();
    std::lock_guard lock(g.mutex);
    // Expired entries go first. An output that died while inactive would otherwise count as
    // inactive for good.
    std::erase_if(g.outputs, [](const auto& e) { return e.first.expired(); });
    bool found = false;
    for (auto& e : g.outputs)
        if (e.first.lock() == output) {
            e.second = active;
            found = true;
        }
    if (!found) g.outputs.emplace_back(output, active);
    if (!active) g.holdBack = kHoldBackTicks;
}

bool OVImagePruneGuardMayPrune()
{
    auto& g = guardState();
    std::lock_guard lock(g.mutex);
    std::erase_if(g.outputs, [](const auto& e) { return e.first.expired(); });
    bool allActive = true;
    for (auto& e : g.outputs) allActive = allActive && e.second;
    // This comes before the countdown, so ticks that pass while every output is active use up none
    // of it. After an inactive mark, ten calls answer false and the eleventh true. Asking is
    // therefore not free of effect: a refused call consumes one held tick.
    if (allActive) return true;
    if (g.holdBack == 0) return true;
    --g.holdBack;
    return false;
}

fnd_dispatch_source_t OVImagePruneGuardSourceCreate(uintptr_t type, uintptr_t handle, uintptr_t mask,
                                                    fnd::DispatchQueue* queue)
{
    auto& g = guardState();
    std::lock_guard lock(g.mutex);
    fnd_dispatch_source_t source = g.savedCreate(type, handle, mask, queue);
    if (source && OVImagePruneGuardIsPruneQueueLabel(fnd_dispatch_queue_get_label(queue))) {
        // A later source with a matching label takes the place of the earlier one, and its handler
        // is still to be set.
        g.pruneSource = source;
        g.pruneHandler = nullptr;
    }
    return source;
}

void OVImagePruneGuardSetEventHandler(fnd_dispatch_source_t source, fnd_dispatch_function_t handler)
{
    auto& g = guardState();
    std::lock_guard lock(g.mutex);
    if (source && source == g.pruneSource) {
        g.pruneHandler = handler;
        // Only the recorded source is redirected; any other source gets the handler it asked for.
        handler = &OVImagePruneGuardEventHandler;
    }
    g.savedSetHandler(source, handler);
}

void OVImagePruneGuardEventHandler(void* context)
{
    auto& g = guardState();
    std::lock_guard lock(g.mutex);
    if (OVImagePruneGuardMayPrune()) {
        ++g.ticks.pruned;
        // The context is passed on unchanged, since the saved handler expects the one belonging to
        // its source. The lock stays held while that handler runs, so marking an output waits
        // until the prune is over.
        if (g.pruneHandler) g.pruneHandler(context);
    } else {
        ++g.ticks.held;
    }
}

OVImagePruneGuardTicks OVImagePruneGuardTickCounts()
{
    auto& g = guardState();
    std::lock_guard lock(g.mutex);
    return g.ticks;
}

fnd_dispatch_source_t OVImagePruneGuardPruneSource()
{
    auto& g = guardState();
    std::lock_guard lock(g.mutex);
    return g.pruneSource;
}

void OVImagePruneGuardResetForTesting()
{
    auto& g = guardState();
    std::lock_guard lock(g.mutex);
    // The recorded source and its handler stay: a timer that is already running still ticks
    // through the guard, and without the handler its permitted ticks would do nothing.
    g.outputs.clear();
    g.holdBack = 0;
    g.ticks = {};
}
