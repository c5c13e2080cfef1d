#pragma once
// The image-prune guard. The video outputs' prune timer discards the pictures nobody pulled; right
// after an output has been detached (a pause, an item change) that would throw away the picture a
// paused view is about to copy. The guard stands in front of the timer-source calls of every
// library (through the interposer) and recognises the prune timer by its queue's label; each tick
// then prunes only when the rule below allows.
//
// The rule: with no output known, or every known output attached and running, every tick prunes.
// Marking an output inactive holds the next 10 ticks back (a new inactive mark starts the count
// again); later ticks prune even while it stays inactive. Marking an output active leaves the
// count alone.

#include "Platform/Foundation/DispatchSource.h"

#include <cstdint>
#include <memory>

namespace av {
class VideoOutput;
}

// Set-up, once; later calls do nothing.
void OVInstallImagePruneGuard();
void OVImagePruneGuardSetOutputActive(const std::shared_ptr<av::VideoOutput>& output, bool active);
bool OVImagePruneGuardMayPrune();

// The replacements and the handler put on the prune source.
fnd_dispatch_source_t OVImagePruneGuardSourceCreate(uintptr_t type, uintptr_t handle, uintptr_t mask,
                                                    fnd::DispatchQueue* queue);
void OVImagePruneGuardSetEventHandler(fnd_dispatch_source_t source, fnd_dispatch_function_t handler);
void OVImagePruneGuardEventHandler(void* context);

// Whether a queue label is the prune queue's: both the prefix and the suffix.
bool OVImagePruneGuardIsPruneQueueLabel(const char* label);

// For tests: ticks that reached the guard's handler, split by the outcome; the source kept.
struct OVImagePruneGuardTicks {
    uint64_t pruned = 0, held = 0;
};
OVImagePruneGuardTicks OVImagePruneGuardTickCounts();
fnd_dispatch_source_t OVImagePruneGuardPruneSource();
// Forgets the outputs and the count (the interposing stays).
void OVImagePruneGuardResetForTesting();
