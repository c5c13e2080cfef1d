#pragma once
// One layer animation taken over by an interactive animation: the animation (after take-over,
// the copy the interactive animation controls), its layer and key, and the object the layer
// returned for the key right after the latest add (only a stop of that object counts).

#include "Platform/Foundation/Object.h"
#include "Platform/UI/Animation.h"
#include "Platform/UI/Layer.h"

#include <memory>
#include <string>

class OVAnimationEntryWeakReference;

class OVAnimationEntry : public fnd::Object {
public:
    OVAnimationEntry(std::shared_ptr<ui::Layer> layer, std::string key, std::shared_ptr<ui::Animation> animation)
        : animation(std::move(animation)), layer(std::move(layer)), key(std::move(key))
    {
    }
    const char* className() const override { return "_OVAnimationEntry"; }

    // Same animation and layer objects and equal keys.
    bool isEqual(const OVAnimationEntry& other) const
    {
        return animation == other.animation && layer == other.layer && key == other.key;
    }
    std::shared_ptr<OVAnimationEntryWeakReference> weakReference();

    std::shared_ptr<ui::Animation> animation;
    std::shared_ptr<ui::Layer> layer;
    std::string key;
    std::shared_ptr<ui::Animation> lastAnimationOnLayer;
};

// What a controlled animation carries under "_OVAnimationEntry": its entry, held weakly.
class OVAnimationEntryWeakReference : public fnd::Object {
public:
    explicit OVAnimationEntryWeakReference(std::weak_ptr<OVAnimationEntry> entry) : entry_(std::move(entry)) {}
    const char* className() const override { return "_OVAnimationEntryWeakReference"; }
    std::shared_ptr<OVAnimationEntry> animationEntry() const { return entry_.lock(); }

private:
    std::weak_ptr<OVAnimationEntry> entry_;
};

inline std::shared_ptr<OVAnimationEntryWeakReference> OVAnimationEntry::weakReference()
{
    return std::make_shared<OVAnimationEntryWeakReference>(sharedAs<OVAnimationEntry>());
}
