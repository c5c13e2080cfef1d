#pragma once
// Turns ordinary view and layer animations into a scrubbable, reversible transition. Animation
// blocks run through addAnimationBlock; every layer animation they create is gathered, copied
// and held at its start. percentComplete then moves all of them together (as a pan does), and
// finishWithSpeed plays them to their end, or back to their start, from where they stand. The
// completion handlers of the gathered animations (their delegates and transaction completion
// blocks) are held back and run once, when the whole interactive animation has finished.
// Main thread only.

#include "Platform/Foundation/Object.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/UI/Animation.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace ui {
class Layer;
}
class OVAnimationEntry;
class OVCAAnimationDelayedDelegate;

// The two timing functions every animation may carry (kept with the animation's values):
// the one used while scrubbing and the one used when finishing.
std::optional<ui::TimingFunction> ovInteractiveTimingFunction(const ui::Animation& animation);
void ovSetInteractiveTimingFunction(ui::Animation& animation, std::optional<ui::TimingFunction> function);
std::optional<ui::TimingFunction> ovFinishTimingFunction(const ui::Animation& animation);
void ovSetFinishTimingFunction(ui::Animation& animation, std::optional<ui::TimingFunction> function);

class OVInteractiveAnimation : public fnd::Object, public ui::AnimationDelegate {
public:
    using FinishedBlock = std::function<void(OVInteractiveAnimation&)>;
    // Answers NO for an animation that must not be taken over (it then runs as usual).
    using PostprocessBlock =
        std::function<bool(const std::shared_ptr<ui::Animation>&, const std::shared_ptr<ui::Layer>&, const std::string&)>;

    // A new interactive animation; it becomes the current one.
    static std::shared_ptr<OVInteractiveAnimation> create();
    OVInteractiveAnimation();
    ~OVInteractiveAnimation() override;
    const char* className() const override { return "OVInteractiveAnimation"; }

    // The newest interactive animation still alive (held weakly).
    static std::shared_ptr<OVInteractiveAnimation> current();

    void addAnimationBlock(const std::function<void()>& block, const PostprocessBlock& postprocess = {});
    void addFinishedBlock(FinishedBlock block);

    // Seconds from the first add to the latest end of a controlled animation (0 with none).
    double scheduledAnimationsDuration();
    float percentComplete() const { return percentComplete_; }
    void setPercentComplete(float percent);
    // Speed below 0.1 counts as 0.1.
    void finishWithSpeed(float speed, bool cancel);
    bool cancelled() const { return cancelled_; }
    bool reverseTimingFunctionOnCancel() const { return reverseTimingFunctionOnCancel_; }
    void setReverseTimingFunctionOnCancel(bool v) { reverseTimingFunctionOnCancel_ = v; }
    std::vector<std::shared_ptr<ui::Layer>> layers() const;

    // Turns holding by layer into holding by animation for the layer and all its ancestors
    // (the gathering hook calls it before a foreign animation lands on a paused layer).
    void resumeLayer(const std::shared_ptr<ui::Layer>& layer);

    void animationDidStop(const std::shared_ptr<ui::Animation>& animation, bool finished) override;

private:
    using Entry = std::shared_ptr<OVAnimationEntry>;
    using KeyCache = std::map<const ui::Layer*, std::set<std::string>>;

    bool canPauseLayer(const ui::Layer& layer, const std::vector<Entry>& extraEntries);
    std::set<std::string> knownKeys(const ui::Layer& layer, const std::vector<Entry>& extraEntries);
    void readd(OVAnimationEntry& entry);
    void checkAllAnimationsFinished();
    void completeIfDone();
    void runFinishedBlocksAndDelegates();
    std::vector<Entry> entriesOn(const ui::Layer* layer) const;

    std::vector<Entry> animations_;
    std::vector<Entry> finishedAnimations_;
    bool cancelled_ = false;
    std::vector<std::shared_ptr<OVCAAnimationDelayedDelegate>> delayedDelegates_;
    std::vector<FinishedBlock> finishedBlocks_;
    float percentComplete_ = 0;
    double cachedAnimationDuration_ = 0;
    std::optional<KeyCache> layerToAnimationKeysCache_;
    double initialTime_ = 0;
    bool reverseTimingFunctionOnCancel_ = true;
    std::shared_ptr<fnd::PerformHandle> safetyNet_;
};
