#pragma once
// A view that holds an ordered list of child controllers and shows the view of one of them at a
// time, switching without animation, with a horizontal slide or with a cross-fade. It takes the
// four appearance callbacks as a view and passes them on to its current child; a switch tells
// the outgoing and incoming children only while the switcher itself is on screen.
//
// One switch runs at a time. A request made meanwhile waits (a later one replaces it, and the
// replaced one's completion never runs) and cuts the running switch short. Because a completion
// may be dropped that way, the switcher keeps its own bookkeeping out of completions: a popped
// controller is marked as leaving and goes from the list once the switcher comes to rest,
// whichever request ended up shown. Main thread only.

#include "Platform/UI/View.h"
#include "Source/ui-framework/OVViewControllerTransitionNotifications.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace ui {
class Layer;
}
class OVViewController;

class OVViewSwitcher : public ui::View, public OVViewControllerTransitionNotifications {
public:
    enum AnimationType : int32_t { AnimationNone = 0, AnimationSlide = 1, AnimationCrossFade = 2 };
    using Completion = std::function<void()>;

    // Clips to its bounds; nothing selected (index -1); switches take 0.35 s.
    explicit OVViewSwitcher(const gfx::Rect& frame = {});
    const char* className() const override { return "OVViewSwitcher"; }

    // Appends the controller (nil does nothing) with parentController as its parent; its view
    // gets the switcher's bounds and a flexible size, but is added only when selected.
    void insertController(const std::shared_ptr<OVViewController>& controller);
    // Takes the controller's view out, clears its parent and drops it from the list; the
    // selected index stays as it is.
    void removeController(const std::shared_ptr<OVViewController>& controller);

    // Shows the controller at the index (-1: none) with the animation kind, then runs the
    // completion. The index already shown does nothing; one outside -1 ... count - 1 is logged
    // and ignored; neither runs the completion.
    void selectControllerAtIndex(int32_t index, int32_t animation, Completion completion = {});
    // The same by the controller's place in the list (-1 when it is not there).
    void selectController(const std::shared_ptr<OVViewController>& controller, int32_t animation,
                          Completion completion = {});

    // Loads the controller's view, inserts it and selects it with the animation kind, or without
    // animation when it is the first. Nil does nothing.
    void pushController(const std::shared_ptr<OVViewController>& controller, int32_t animation,
                        Completion completion = {});
    // Selects the controller before the last (none when there is only one) with the animation
    // kind; the last one leaves the list once the switcher is at rest, and the completion runs
    // after the switch. Controllers already leaving are not counted. An empty list does nothing.
    void popLastControllerWithAnimation(int32_t animation, Completion completion = {});
    // Selects the controller at the index (0 <= index < count); every controller after it leaves
    // the list once the switcher is at rest. Another index does nothing.
    void popToControllerAtIndex(int32_t index, int32_t animation, Completion completion = {});
    // Tells the current controller it disappears (a plain, unanimated transition), takes every
    // controller out, last first, and selects none. A running switch is brought to its end first.
    void clearControllers();
    // Replaces the whole list. Not animated: cleared, filled and the last one selected at once.
    // Animated: the old current view stays while the last new one fades in over it (0.4 s); the
    // other new controllers are only inserted. The selected index is the last at once.
    void pushControllers(const std::vector<std::shared_ptr<OVViewController>>& controllers, bool animated);

    // The controller at the selected index, nil when the index is outside the list.
    std::shared_ptr<OVViewController> currentController() const;
    const std::vector<std::shared_ptr<OVViewController>>& controllers() const { return controllers_; }
    int32_t selectedIndex() const { return selectedIndex_; }
    // Whether a switch runs or waits.
    bool isSwitching() const { return inProgress_ || hasPending_; }
    bool isVisible() const { return visible_; }

    // Seconds a slide or cross-fade takes.
    double animationDuration() const { return animationDuration_; }
    void setAnimationDuration(double d) { animationDuration_ = d; }
    // The controller that owns the switcher; every inserted child gets it as its parent.
    std::shared_ptr<OVViewController> parentController() const { return parentController_.lock(); }
    void setParentController(const std::shared_ptr<OVViewController>& c) { parentController_ = c; }

    void willBeginAppearanceTransition(const std::shared_ptr<OVViewControllerTransition>& transition) override;
    void didEndAppearanceTransition(const std::shared_ptr<OVViewControllerTransition>& transition) override;
    void willBeginDisappearanceTransition(const std::shared_ptr<OVViewControllerTransition>& transition) override;
    void didEndDisappearanceTransition(const std::shared_ptr<OVViewControllerTransition>& transition) override;

private:
    // A switch with nothing running: does nothing for the index shown, logs one out of bounds.
    void beginSwitch(int32_t index, int32_t animation, Completion completion);
    // The switch itself, from `from` (which need not be in the list any more) to the index.
    void runSwitch(const std::shared_ptr<OVViewController>& from, int32_t index, int32_t animation, double duration,
                   uint32_t options, Completion completion);
    // Always runs, also for a switch cut short: the old view goes, the index follows, and the
    // leaving controllers go when nothing waits; then the completion and the waiting request.
    void switchEnded(const std::shared_ptr<OVViewController>& from, const std::shared_ptr<OVViewController>& to,
                     int32_t index, const Completion& completion);
    // Removes the animations of the running switch's two layers, which ends it at once.
    void cutRunningSwitchShort();
    void startPendingRequest();
    // At rest: the controllers marked as leaving go, except one that is shown again.
    void dropLeavingControllers();
    void markLeaving(const std::shared_ptr<OVViewController>& controller);
    bool isLeaving(const OVViewController* controller) const;
    int32_t indexOf(const OVViewController* controller) const;

    std::vector<std::shared_ptr<OVViewController>> controllers_;
    int32_t selectedIndex_ = -1;
    bool visible_ = false;
    bool inProgress_ = false;
    // The waiting request (its index may be -1, which selects none).
    bool hasPending_ = false;
    int32_t pendingIndex_ = -1;
    int32_t pendingAnimation_ = AnimationNone;
    Completion pendingCompletion_;
    // Set while the running switch is being cut short: its end then leaves the waiting request
    // to the one cutting it short.
    bool cuttingShort_ = false;
    std::shared_ptr<ui::Layer> oldLayer_, newLayer_;
    std::vector<std::shared_ptr<OVViewController>> leaving_;
    std::weak_ptr<OVViewController> parentController_;
    double animationDuration_ = 0.35;
};
