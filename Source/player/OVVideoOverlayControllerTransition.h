#pragma once
// What the player overlay asks of a transition object beyond the framework's transition: the
// interactive animation a finger drives (none for a plain animated or immediate transition), and
// whether the transition swaps the overlays of two player screens (the next- and previous-item
// swipe), in which case the status bar is left to the overlay that comes in. The overlay asks
// every transition object whether it adopts this before calling either. Main thread only.

#include <memory>

class OVInteractiveAnimation;

class OVVideoOverlayControllerTransition {
public:
    virtual ~OVVideoOverlayControllerTransition() = default;
    virtual std::shared_ptr<OVInteractiveAnimation> interactiveAnimation() const = 0;
    virtual bool transitionBetweenTwoVideoOverlayControllers() const = 0;
};
