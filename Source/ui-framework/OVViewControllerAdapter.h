#pragma once
// A platform view controller that hosts one of the system's controllers where a platform facility
// needs a platform controller: it shows the hosted root view at full size and turns the platform's
// four appearance callbacks into the hosted controller's transitions. Main thread only.

#include "Source/ui-framework/OVSimpleViewControllerTransition.h"
#include "Source/ui-framework/OVViewController.h"

#include "Platform/UI/ViewController.h"

#include <memory>

class OVViewControllerAdapter : public ui::ViewController {
public:
    explicit OVViewControllerAdapter(std::shared_ptr<OVViewController> controller);
    const char* className() const override { return "OVViewControllerAdapter"; }

    const std::shared_ptr<OVViewController>& controller() const { return controller_; }
    double animationDuration() const { return animationDuration_; }
    void setAnimationDuration(double duration) { animationDuration_ = duration; }

    void loadView() override;
    // A fresh transition carrying the flag and the adapter's duration.
    std::shared_ptr<OVSimpleViewControllerTransition> newTransitionAnimated(bool animated) const;
    void viewWillLayoutSubviews() override;
    // The hosted controller drops its view too.
    void viewDidUnload() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;

private:
    std::shared_ptr<OVViewController> controller_;
    double animationDuration_ = 0;
};
