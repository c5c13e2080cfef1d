#pragma once
// The adapter a popover shows. Inside a real popover it is the plain adapter. When the platform
// shows it over the full screen instead, it lays the hosted controller out as a panel at the
// bottom, no taller than a maximum height, over a blurred background, under a dimming veil that
// closes the panel when tapped. Made for one showing: once it slides out it is not laid out again.

#include "Source/ui-framework/OVViewControllerAdapter.h"

#include "Platform/UI/Control.h"
#include "Platform/UI/Popover.h"

#include <functional>
#include <memory>

class OVPopoverViewControllerAdapter : public OVViewControllerAdapter {
public:
    static constexpr float kDefaultMaxModalHeight = 512;

    using OVViewControllerAdapter::OVViewControllerAdapter;
    const char* className() const override { return "OVPopoverViewControllerAdapter"; }

    const std::shared_ptr<ui::View>& backgroundView() const { return backgroundView_; }
    const std::shared_ptr<ui::Control>& veil() const { return veil_; }
    std::shared_ptr<ui::Popover> popoverController() const { return popoverController_.lock(); }
    void setPopoverController(std::weak_ptr<ui::Popover> popover) { popoverController_ = std::move(popover); }
    // 0: 512.
    float maxModalHeight() const { return maxModalHeight_; }
    void setMaxModalHeight(float height) { maxModalHeight_ = height; }
    bool isDismissing() const { return dismissing_; }

    // Slides the panel out; the block runs once it is out.
    void performDismissingAnimation(std::function<void()> block);
    void veilTapped();
    // What the hosted panes call when they are done.
    void dismissPopoverAnimated(bool animated);
    void viewDidAppear(bool animated) override;
    // Whether the view or one of its superviews is of a popover class.
    bool inPopover() const;
    void viewWillLayoutSubviews() override;
    // The veil and the background went with the view; the next view gets new ones.
    void viewDidUnload() override;

private:
    std::shared_ptr<ui::View> backgroundView_;
    std::shared_ptr<ui::Control> veil_;
    std::weak_ptr<ui::Popover> popoverController_;
    bool dismissing_ = false;
    float maxModalHeight_ = 0;
};
