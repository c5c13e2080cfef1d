#pragma once
// The four appearance callbacks every container sends and every screen receives. Containers
// adopt it too, so that a container can pass the callbacks on to a child that is a container.

#include "Source/ui-framework/OVViewControllerTransition.h"

#include <memory>

class OVViewControllerTransitionNotifications {
public:
    virtual ~OVViewControllerTransitionNotifications() = default;
    virtual void willBeginAppearanceTransition(const std::shared_ptr<OVViewControllerTransition>& transition) = 0;
    virtual void didEndAppearanceTransition(const std::shared_ptr<OVViewControllerTransition>& transition) = 0;
    virtual void willBeginDisappearanceTransition(const std::shared_ptr<OVViewControllerTransition>& transition) = 0;
    virtual void didEndDisappearanceTransition(const std::shared_ptr<OVViewControllerTransition>& transition) = 0;
};
