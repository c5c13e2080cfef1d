#pragma once
// A controller told it appears or disappears, through both halves of one transition, as a container
// tells the controllers it shows and takes away.

#include "Source/ui-framework/OVSimpleViewControllerTransition.h"
#include "Source/ui-framework/OVViewControllerTransitionNotifications.h"

#include <memory>
#include <utility>

namespace testing_support {

inline std::shared_ptr<OVSimpleViewControllerTransition> transition(bool cancelled = false)
{
    auto t = std::make_shared<OVSimpleViewControllerTransition>();
    t->setTransitionCancelled(cancelled);
    return t;
}

inline void appear(OVViewControllerTransitionNotifications& controller,
                   std::shared_ptr<OVViewControllerTransition> how = nullptr)
{
    if (!how) how = transition();
    controller.willBeginAppearanceTransition(how);
    controller.didEndAppearanceTransition(how);
}

inline void disappear(OVViewControllerTransitionNotifications& controller,
                      std::shared_ptr<OVViewControllerTransition> how = nullptr)
{
    if (!how) how = transition();
    controller.willBeginDisappearanceTransition(how);
    controller.didEndDisappearanceTransition(how);
}

template <class Controller>
void appear(const std::shared_ptr<Controller>& controller, std::shared_ptr<OVViewControllerTransition> how = nullptr)
{
    appear(*controller, std::move(how));
}

template <class Controller>
void disappear(const std::shared_ptr<Controller>& controller, std::shared_ptr<OVViewControllerTransition> how = nullptr)
{
    disappear(*controller, std::move(how));
}

}  // namespace testing_support
