/*
 * Animations added to layers and completion blocks set on transactions pass through interceptors
 * here, which record them in the current thread's lists or hand them to the interceptor installed
 * before. A caller begins a gathering, runs ordinary animation code, then ends it and receives the
 * list. The three kinds are independent of each other. Beginning a kind again empties its list, so
 * gatherings of one kind do not nest.
 */
#include "Source/ui-framework/OVAnimationGathering.h"

#include "Platform/UI/HookRegistry.h"
#include "Platform/UI/Layer.h"
#include "Platform/UI/Transaction.h"
#include "Source/ui-framework/OVAnimationEntry.h"
#include "Source/ui-framework/OVCAAnimationDelayedDelegate.h"
#include "Source/ui-framework/OVInteractiveAnimation.h"

namespace {

// The current thread's gathering lists; a list being present means gathering of that kind is on.
struct Gathering {
    std::optional<std::vector<std::shared_ptr<OVCAAnimationDelayedDelegate>>> delayedDelegates;
    std::optional<std::vector<std::shared_ptr<OVAnimationEntry>>> entries;
    // An empty function stands for a nil block.
    std::optional<std::vector<std::function<void()>>> completionBlocks;
};

Gathering& gathering()
{
    thread_local Gathering g;
    return g;
}

// While this is set, the add hook leaves paused layers alone, and a delayed delegate records the
// stop of a replaced animation as finished.
bool directAdd = false;

bool isNoOpOriginMove(const std::string& key, const ui::Animation& animation)
{
    // Tests for a prefix, so bounds.origin.x and bounds.origin.y count as well.
    if (key.rfind("bounds.origin", 0) != 0) return false;
    auto* basic = dynamic_cast<const ui::BasicAnimation*>(&animation);
    return basic && basic->fromValue() == basic->toValue();
}

struct AddHook {
    ui::Layer::AddAnimationInterceptor previous;

    void operator()(const std::shared_ptr<ui::Layer>& layer, const std::shared_ptr<ui::Animation>& animation,
                    const std::string& key, const std::function<void()>& proceed) const
    {
        auto& g = gathering();
        // Comes before the entry is made, so the entry's animation already carries the holder.
        // With both gatherings on, the stop sent below for a move that goes nowhere is therefore
        // recorded in the holder and reaches the original delegate at fireDidStop.
        if (g.delayedDelegates && animation->delegate()) {
            auto holder = std::make_shared<OVCAAnimationDelayedDelegate>(animation->delegate());
            animation->setDelegate(holder);
            g.delayedDelegates->push_back(holder);
        }
        std::shared_ptr<OVAnimationEntry> entry;
        if (g.entries) {
            if (isNoOpOriginMove(key, *animation)) {
                // Moves nothing: its delegate hears a not-finished stop at once, and it is not added.
                if (auto d = animation->delegate()) d->animationDidStop(animation, false);
                return;
            }
            entry = std::make_shared<OVAnimationEntry>(layer, key, animation);
            g.entries->push_back(entry);
        }
        // Resuming re-adds the interaction's own animations through ovAddAnimation; directAdd
        // keeps those adds from landing here again.
        if (!g.delayedDelegates && !g.entries && !directAdd) {
            // A foreign animation must not freeze on a layer the interaction holds paused.
            if (auto current = OVInteractiveAnimation::current()) current->resumeLayer(layer);
        }
        if (previous) previous(layer, animation, key, proceed);
        else proceed();
        // Read after the add, because stops are later matched by the identity of the object the
        // layer holds.
        if (entry) entry->lastAnimationOnLayer = layer->animationForKey(key);
    }
};

// Our halves of the completion interceptor; each passes on to the one it was installed over.
struct CompletionSet {
    std::function<bool(const std::function<void()>&)> previous;
    bool operator()(const std::function<void()>& block) const
    {
        auto& g = gathering();
        if (!g.completionBlocks) return previous && previous(block);
        // Empty blocks are kept for now, so that the getter can report that the latest one set was
        // nil.
        g.completionBlocks->push_back(block);
        return true;
    }
};

struct CompletionGet {
    std::function<bool(std::function<void()>&)> previous;
    bool operator()(std::function<void()>& out) const
    {
        auto& g = gathering();
        if (!g.completionBlocks) return previous && previous(out);
        // Code that reads the block back, for instance to wrap it, sees the one it set last, as if
        // the transaction had stored it.
        out = g.completionBlocks->empty() ? std::function<void()>() : g.completionBlocks->back();
        return true;
    }
};

}  // namespace

void ovInstallAnimationGatheringHooks()
{
    if (auto* point = ui::HookRegistry::find<ui::Layer::AddAnimationInterceptor>(ui::hooks::kLayerAddAnimation)) {
        // A second copy of the hook on top of the first would record each animation twice.
        if (!point->current().target<AddHook>()) {
            AddHook hook;
            // Installing an empty interceptor returns the one in place, which our hook then calls.
            hook.previous = point->install({});
            point->install(hook);
        }
    }
    using Interceptor = ui::Transaction::CompletionBlockInterceptor;
    if (auto* point = ui::HookRegistry::find<Interceptor>(ui::hooks::kTransactionCompletionBlock)) {
        Interceptor now = point->current();
        // Looking at the setter is enough, since both halves are installed together.
        if (!now.set.target<CompletionSet>()) {
            Interceptor ours;
            ours.set = CompletionSet{now.set};
            ours.get = CompletionGet{now.get};
            point->install(ours);
        }
    }
}

void ovBeginGatheringDelayedDelegates() { gathering().delayedDelegates.emplace(); }

std::optional<std::vector<std::shared_ptr<OVCAAnimationDelayedDelegate>>> ovEndGatheringDelayedDelegates()
{
    auto list = std::move(gathering().delayedDelegates);
    // Moving from an optional leaves it engaged with an emptied vector, so without the reset
    // gathering would stay on.
    gathering().delayedDelegates.reset();
    return list;
}

void ovBeginGatheringAnimationEntries() { gathering().entries.emplace(); }

std::optional<std::vector<std::shared_ptr<OVAnimationEntry>>> ovEndGatheringAnimationEntries()
{
    auto list = std::move(gathering().entries);
    gathering().entries.reset();
    return list;
}

void ovAddAnimation(const std::shared_ptr<ui::Layer>& layer, const std::shared_ptr<ui::Animation>& animation,
                    const std::string& key)
{
    if (!layer || !animation) return;
    // Restoring the earlier value, not false, keeps the flag set for an outer call when adds nest.
    bool was = directAdd;
    directAdd = true;
    layer->removeAnimation(key);
    layer->addAnimation(animation, key);
    directAdd = was;
}

bool ovIsAddingAnimationDirectly() { return directAdd; }

void ovBeginGatheringCompletionBlocks() { gathering().completionBlocks.emplace(); }

std::vector<std::function<void()>> ovEndGatheringCompletionBlocks()
{
    auto list = std::move(gathering().completionBlocks);
    gathering().completionBlocks.reset();
    std::vector<std::function<void()>> out;
    if (list)
        for (auto& b : *list)
            if (b) out.push_back(std::move(b));
    return out;
}
