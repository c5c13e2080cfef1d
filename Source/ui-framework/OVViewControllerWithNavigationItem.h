#pragma once
// A controller that carries the navigation item its container shows for it.

#include "Platform/UI/NavigationItem.h"
#include "Source/ui-framework/OVViewController.h"

class OVViewControllerWithNavigationItem : public OVViewController {
public:
    using OVViewController::OVViewController;
    const char* className() const override { return "OVViewControllerWithNavigationItem"; }

    std::shared_ptr<ui::NavigationItem> navigationItem() const { return navigationItem_; }
    void setNavigationItem(std::shared_ptr<ui::NavigationItem> item) { navigationItem_ = std::move(item); }

private:
    std::shared_ptr<ui::NavigationItem> navigationItem_;
};
