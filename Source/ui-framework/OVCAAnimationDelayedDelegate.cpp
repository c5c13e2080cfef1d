#include "Source/ui-framework/OVCAAnimationDelayedDelegate.h"

#include "Source/ui-framework/OVAnimationGathering.h"

std::shared_ptr<ui::AnimationDelegate> OVCAAnimationDelayedDelegate::originalDelegate() const
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return originalDelegate_;
}

void OVCAAnimationDelayedDelegate::setOriginalDelegate(std::shared_ptr<ui::AnimationDelegate> delegate)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    originalDelegate_ = std::move(delegate);
}

void OVCAAnimationDelayedDelegate::animationDidStart(const std::shared_ptr<ui::Animation>& animation)
{
    auto original = originalDelegate();
    if (original) original->animationDidStart(animation);
}

void OVCAAnimationDelayedDelegate::animationDidStop(const std::shared_ptr<ui::Animation>& animation, bool finished)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    stopAnimation_ = animation;
    // The take-over replaces the gathered animation by its controlled copy under the same key;
    // that replacement is not an interruption of what the animation was asked to do.
    stopFinished_ = finished || ovIsAddingAnimationDirectly();
    stopRecorded_ = true;
}

void OVCAAnimationDelayedDelegate::fireDidStop(bool cancelled)
{
    std::shared_ptr<ui::AnimationDelegate> original;
    std::shared_ptr<ui::Animation> animation;
    bool finished = false, recorded = false;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        fireDidStopCalled_ = true;
        original = std::move(originalDelegate_);
        animation = std::move(stopAnimation_);
        originalDelegate_.reset();
        stopAnimation_.reset();
        finished = !cancelled && stopFinished_;
        recorded = stopRecorded_;
    }
    // Called outside the lock: the wrapped delegate may start new animations.
    if (recorded && original) original->animationDidStop(animation, finished);
}
