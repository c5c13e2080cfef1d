#pragma once
// The plain transition the player screen hands to its appearance callbacks when it opens and
// closes: never a change between two player screens and never driven by a finger, so the
// overlay that receives the same callbacks animates on its own. Main thread only.

#include "Source/player/OVVideoOverlayControllerTransition.h"
#include "Source/ui-framework/OVSimpleViewControllerTransition.h"

#include <memory>

class OVInteractiveAnimation;

class OVVideoControllsControllerSimpleTransition : public OVSimpleViewControllerTransition,
                                                   public OVVideoOverlayControllerTransition {
public:
    const char* className() const override { return "OVVideoControllsControllerSimpleTransition"; }

    bool transitionBetweenTwoVideoOverlayControllers() const override { return false; }
    std::shared_ptr<OVInteractiveAnimation> interactiveAnimation() const override { return nullptr; }
};
