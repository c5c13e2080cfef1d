#pragma once
// A controller told it appears or disappears, through both halves of one transition, as a container
// tells the controllers it shows and takes away; and a controller that hears those callbacks.

#include "Source/ui-framework/OVSimpleViewControllerTransition.h"
#include "Source/ui-framework/OVViewControllerTransitionNotifications.h"

#include <memory>
#include <string>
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

// A controller of class Base that hears each of its appearance callbacks, by name ("willAppear",
// "didAppear", "willDisappear", "didDisappear") with its transition, before Base handles it.
template <class Base>
class AppearanceHeard : public Base {
public:
    using Base::Base;

#define OV_HEARD_CALLBACK(callback, name)                                              \
    void callback(const std::shared_ptr<OVViewControllerTransition>& t) override     \
    {                                                                                  \
        heard(name, t);                                                                \
        Base::callback(t);                                                             \
    }
    OV_HEARD_CALLBACK(willBeginAppearanceTransition, "willAppear")
    OV_HEARD_CALLBACK(didEndAppearanceTransition, "didAppear")
    OV_HEARD_CALLBACK(willBeginDisappearanceTransition, "willDisappear")
    OV_HEARD_CALLBACK(didEndDisappearanceTransition, "didDisappear")
#undef OV_HEARD_CALLBACK

protected:
    virtual void heard(const std::string& what, const std::shared_ptr<OVViewControllerTransition>& t) = 0;
};

}  // namespace testing_support
