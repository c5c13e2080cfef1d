#pragma once
// What a controller learns of the transition that shows or hides it, and how it animates its own
// changes in step with it. Containers and the simple transition object adopt it.

#include <functional>

class OVViewControllerTransition {
public:
    virtual ~OVViewControllerTransition() = default;
    // Runs the block as part of the transition's animation.
    virtual void scheduleAnimation(std::function<void()> block) = 0;
    virtual bool animated() const = 0;
    // Whether a finger drives it.
    virtual bool interactive() const = 0;
    virtual double animationDuration() const = 0;  // seconds
    // Set when the transition ended without taking effect (a pop the user let snap back).
    virtual bool transitionCancelled() const = 0;
};
