/*
 * Wraps a hosted controller's root view in a plain container view and relays platform events to
 * the hosted controller. loadView builds the wrapper, each layout pass fits the hosted view to it,
 * and each appearance callback runs the platform base first and then passes on a new transition
 * with the current duration. Unloading goes the same way, so the hosted controller drops its view
 * after the platform one.
 */
#include "Source/ui-framework/OVViewControllerAdapter.h"

OVViewControllerAdapter::OVViewControllerAdapter(std::shared_ptr<OVViewController> controller)
    : controller_(std::move(controller))
{
    // The hosted controller insets its own scroll views.
    setAutomaticallyAdjustsScrollViewInsets(false);
}

void OVViewControllerAdapter::loadView()
{
    auto hosted = controller_->view();
    gfx::Rect frame{{0, 0}, hosted ? hosted->frame().size : gfx::Size{}};
    auto view = std::make_shared<ui::View>(frame);
    // The wrapper is set even when the hosted controller has no view, so the platform controller
    // still gets one, of zero size.
    setView(view);
    if (!hosted) return;
    view->addSubview(hosted);
    hosted->setFrame(frame);
}

std::shared_ptr<OVSimpleViewControllerTransition> OVViewControllerAdapter::newTransitionAnimated(bool animated) const
{
    auto transition = std::make_shared<OVSimpleViewControllerTransition>();
    transition->setAnimated(animated);
    transition->setAnimationDuration(animationDuration_);
    return transition;
}

void OVViewControllerAdapter::viewWillLayoutSubviews()
{
    ui::ViewController::viewWillLayoutSubviews();
    // Uses bounds, not frame, because the hosted view is placed in the wrapper's own coordinates.
    if (auto hosted = controller_->view()) hosted->setFrame(view()->bounds());
}

void OVViewControllerAdapter::viewDidUnload()
{
    ui::ViewController::viewDidUnload();
    controller_->unloadView();
}

void OVViewControllerAdapter::viewWillAppear(bool animated)
{
    ui::ViewController::viewWillAppear(animated);
    controller_->willBeginAppearanceTransition(newTransitionAnimated(animated));
}

void OVViewControllerAdapter::viewDidAppear(bool animated)
{
    ui::ViewController::viewDidAppear(animated);
    controller_->didEndAppearanceTransition(newTransitionAnimated(animated));
}

void OVViewControllerAdapter::viewWillDisappear(bool animated)
{
    ui::ViewController::viewWillDisappear(animated);
    controller_->willBeginDisappearanceTransition(newTransitionAnimated(animated));
}

void OVViewControllerAdapter::viewDidDisappear(bool animated)
{
    ui::ViewController::viewDidDisappear(animated);
    controller_->didEndDisappearanceTransition(newTransitionAnimated(animated));
}
