#pragma once
// The plain transition handed to the appearance callbacks when no finger drives the change: a
// duration, a delay and view-animation options, which scheduleAnimation uses for the blocks
// controllers animate with. Main thread only.

#include "Platform/Foundation/Object.h"
#include "Source/ui-framework/OVViewControllerTransition.h"

#include <cstdint>

class OVSimpleViewControllerTransition : public fnd::Object, public OVViewControllerTransition {
public:
    const char* className() const override { return "OVSimpleViewControllerTransition"; }

    // A view animation of the block with the transition's duration, delay and options (not a
    // spring; `animated` is not consulted, so with duration 0 the changes take effect at once).
    // An empty block does nothing.
    void scheduleAnimation(std::function<void()> block) override;

    bool animated() const override { return animated_; }
    void setAnimated(bool v) { animated_ = v; }
    double animationDuration() const override { return animationDuration_; }
    void setAnimationDuration(double v) { animationDuration_ = v; }
    bool interactive() const override { return interactive_; }
    void setInteractive(bool v) { interactive_ = v; }
    bool transitionCancelled() const override { return transitionCancelled_; }
    void setTransitionCancelled(bool v) { transitionCancelled_ = v; }
    uint32_t animationOptions() const { return animationOptions_; }
    void setAnimationOptions(uint32_t v) { animationOptions_ = v; }
    double animationDelay() const { return animationDelay_; }
    void setAnimationDelay(double v) { animationDelay_ = v; }

private:
    bool animated_ = false;
    bool interactive_ = false;
    bool transitionCancelled_ = false;
    uint32_t animationOptions_ = 0;
    double animationDuration_ = 0;
    double animationDelay_ = 0;
};
