#pragma once
// Stands in front of a gathered animation's own delegate: a start passes through at once, a
// stop is recorded and handed on only when the interactive animation that took the animation
// over has finished (fireDidStop), reporting not finished when the interaction was cancelled.

#include "Platform/UI/Animation.h"

#include <memory>
#include <mutex>

class OVCAAnimationDelayedDelegate : public ui::AnimationDelegate {
public:
    explicit OVCAAnimationDelayedDelegate(std::shared_ptr<ui::AnimationDelegate> original = {})
        : originalDelegate_(std::move(original))
    {
    }

    std::shared_ptr<ui::AnimationDelegate> originalDelegate() const;
    void setOriginalDelegate(std::shared_ptr<ui::AnimationDelegate> delegate);

    void animationDidStart(const std::shared_ptr<ui::Animation>& animation) override;
    // Records the stop (the latest one wins).
    void animationDidStop(const std::shared_ptr<ui::Animation>& animation, bool finished) override;
    // Passes the recorded stop on, finished = not cancelled and the recorded flag, then lets go
    // of the wrapped delegate and the animation. A stop recorded after this is not passed on.
    void fireDidStop(bool cancelled);

    bool fireDidStopCalled() const { return fireDidStopCalled_; }

private:
    mutable std::recursive_mutex mutex_;
    std::shared_ptr<ui::Animation> stopAnimation_;
    bool stopFinished_ = false;
    bool stopRecorded_ = false;
    bool fireDidStopCalled_ = false;
    std::shared_ptr<ui::AnimationDelegate> originalDelegate_;
};
