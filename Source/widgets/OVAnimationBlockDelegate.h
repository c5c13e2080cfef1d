#pragma once
// An animation delegate made of three blocks: one when the animation starts, one when it stops
// finished, one when it stops before finishing. A missing block is skipped.

#include "Platform/Foundation/Object.h"
#include "Platform/UI/Animation.h"

#include <functional>

class OVAnimationBlockDelegate : public fnd::Object, public ui::AnimationDelegate {
public:
    using Block = std::function<void()>;
    const char* className() const override { return "OVAnimationBlockDelegate"; }

    const Block& blockOnAnimationStarted() const { return started_; }
    void setBlockOnAnimationStarted(Block block) { started_ = std::move(block); }
    const Block& blockOnAnimationSucceeded() const { return succeeded_; }
    void setBlockOnAnimationSucceeded(Block block) { succeeded_ = std::move(block); }
    const Block& blockOnAnimationFailed() const { return failed_; }
    void setBlockOnAnimationFailed(Block block) { failed_ = std::move(block); }

    void animationDidStart(const std::shared_ptr<ui::Animation>& animation) override;
    void animationDidStop(const std::shared_ptr<ui::Animation>& animation, bool finished) override;

private:
    Block started_, succeeded_, failed_;
};
