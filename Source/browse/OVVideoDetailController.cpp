/*
 * Records the calls it receives as strings and answers the mini player's questions through its
 * parent. The parent is held weakly: once it is gone there is no coordinate view, and the front
 * controller counts as not resizable, as it does under a parent of another kind.
 */
#include "Source/browse/OVVideoDetailController.h"

#include "Source/ui-framework/OVRevealingViewController.h"
#include "Source/ui-framework/OVViewController.h"

std::shared_ptr<OVVideoDetailController> OVVideoDetailController::make(const std::shared_ptr<OVViewController>& parent)
{
    auto controller = std::make_shared<OVVideoDetailController>();
    controller->parent_ = parent;
    // Installed after the parent is set, so the source can already name its coordinate view.
    OVMiniPlayerFrameSource::setCurrent(controller);
    return controller;
}

void OVVideoDetailController::showFromView(const std::shared_ptr<ui::View>& view, bool resume, bool playImmediately)
{
    shownFromView_ = view;
    calls_.push_back(std::string("showFromView resume=") + (resume ? "1" : "0") + " play=" + (playImmediately ? "1" : "0"));
}

std::shared_ptr<ui::View> OVVideoDetailController::miniPlayerCoordinateView()
{
    auto p = parent();
    return p ? p->view() : nullptr;
}

bool OVVideoDetailController::resizableFrontController()
{
    auto container = std::dynamic_pointer_cast<OVRevealingViewController>(parent());
    return container && container->resizableFrontController();
}
