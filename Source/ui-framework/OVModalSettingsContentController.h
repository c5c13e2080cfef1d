#pragma once
// A page of the modal settings container: a controller with a navigation item that knows the
// container showing it, so it can ask for a new size or close the window.

#include "Source/ui-framework/OVViewControllerWithNavigationItem.h"

#include <memory>

class OVModalSettingsContainerController;

class OVModalSettingsContentController : public OVViewControllerWithNavigationItem {
public:
    using OVViewControllerWithNavigationItem::OVViewControllerWithNavigationItem;
    const char* className() const override { return "OVModalSettingsContentController"; }

    std::shared_ptr<OVModalSettingsContainerController> parentController() const { return parentController_.lock(); }
    void setParentController(std::weak_ptr<OVModalSettingsContainerController> c) { parentController_ = std::move(c); }

private:
    std::weak_ptr<OVModalSettingsContainerController> parentController_;
};
