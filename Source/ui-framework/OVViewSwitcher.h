#pragma once
// A view that shows one child controller of a list at a time, switching between them without
// animation, with a horizontal slide or with a cross-fade. It takes the four appearance callbacks
// as a view and passes them on to its current child; while it is on screen, a switch itself
// tells the outgoing and incoming children. Main thread only.

#include "Platform/UI/View.h"
#include "Source/ui-framework/OVViewControllerTransitionNotifications.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class OVViewController;

class OVViewSwitcher : public ui::View, public OVViewControllerTransitionNotifications {
public:
    enum AnimationType : int32_t { AnimationNone = 0, AnimationSlide = 1, AnimationCrossFade = 2 };
    using Completion = std::function<void()>;

    using ui::View::View;
    const char* className() const override { return "OVViewSwitcher"; }

    // Loads the controller's view, appends the controller and selects it with the animation
    // (none when it is the first), then runs the completion.
    void pushController(const std::shared_ptr<OVViewController>& controller, int32_t animationType,
                        Completion completion = {});
    // Selects the controller before the last, then removes the last (its view leaves the
    // hierarchy, its parent is cleared) and runs the completion. With a single controller it
    // only removes that one.
    void popLastControllerWithAnimation(bool animated, Completion completion = {});
    std::shared_ptr<OVViewController> currentController() const { return current_; }
    const std::vector<std::shared_ptr<OVViewController>>& controllers() const { return controllers_; }

    // Seconds a slide or cross-fade takes.
    double animationDuration() const { return animationDuration_; }
    void setAnimationDuration(double d) { animationDuration_ = d; }

    void willBeginAppearanceTransition(const std::shared_ptr<OVViewControllerTransition>& transition) override;
    void didEndAppearanceTransition(const std::shared_ptr<OVViewControllerTransition>& transition) override;
    void willBeginDisappearanceTransition(const std::shared_ptr<OVViewControllerTransition>& transition) override;
    void didEndDisappearanceTransition(const std::shared_ptr<OVViewControllerTransition>& transition) override;


private:
    // direction: +1 the new one comes from the right, -1 from the left.
    void switchTo(const std::shared_ptr<OVViewController>& to, int32_t animationType, int direction,
                  std::function<void()> completion);
    std::shared_ptr<OVViewController> owningController() const;

    std::vector<std::shared_ptr<OVViewController>> controllers_;
    std::shared_ptr<OVViewController> current_;
    double animationDuration_ = 0.35;
    bool onScreen_ = false;
};
