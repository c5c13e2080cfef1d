#pragma once
// Gathering of layer animations and transaction completion blocks for the interactive
// animation. Hooks on the layer's add-animation and the transaction's completion-block points
// see every animation and completion block that ordinary animation code creates, including the
// view animations. While gathering is on for the current thread they record each added
// animation as an entry, put a holding delegate in front of each animation's own delegate, and
// keep completion blocks instead of handing them to the transaction. With gathering off they
// pass everything on, except that a foreign animation added to a layer the current interactive
// animation holds paused first resumes that layer. Main thread only (the lists are per thread).

#include "Platform/UI/Animation.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ui {
class Layer;
}
class OVAnimationEntry;
class OVCAAnimationDelayedDelegate;

// Installs the two hooks (safe to repeat; the start-up list and the interactive animation call it).
void ovInstallAnimationGatheringHooks();

// --- layer side ----------------------------------------------------------------------------------
void ovBeginGatheringDelayedDelegates();
// The gathered list (nullopt when no gathering was begun).
std::optional<std::vector<std::shared_ptr<OVCAAnimationDelayedDelegate>>> ovEndGatheringDelayedDelegates();
void ovBeginGatheringAnimationEntries();
std::optional<std::vector<std::shared_ptr<OVAnimationEntry>>> ovEndGatheringAnimationEntries();

// Adds the animation to the layer past the gathering: removes what is under the key, then adds
// with the direct-add flag set.
void ovAddAnimation(const std::shared_ptr<ui::Layer>& layer, const std::shared_ptr<ui::Animation>& animation,
                    const std::string& key);
// Whether an ovAddAnimation is running.
bool ovIsAddingAnimationDirectly();

// --- transaction side ------------------------------------------------------------------------------
void ovBeginGatheringCompletionBlocks();
// The gathered blocks in order, without the empty ones.
std::vector<std::function<void()>> ovEndGatheringCompletionBlocks();
