#pragma once
// The player screen's side of the overlay where a test or a benchmark needs none of its answers:
// always full screen, the item it is given as the current one, every request let go.

#include "Source/player/OVVideoOverlayController.h"

#include <functional>
#include <memory>

namespace overlay_test {

class SilentOverlayScreen : public OVVideoOverlayControllerDelegate {
public:
    std::shared_ptr<Orvane_OVItem> videoOverlayControllerGetCurrentItem(OVVideoOverlayController&) override { return item; }
    void videoOverlayControllerEnterFullScreen(OVVideoOverlayController&) override {}
    void videoOverlayControllerExitFullScreen(OVVideoOverlayController&) override {}
    bool videoOverlayControllerIsFullScreen(OVVideoOverlayController&) override { return true; }
    void videoOverlayControllerQuitPlayback(OVVideoOverlayController&) override {}
    void videoOverlayControllerStartPlayback(OVVideoOverlayController&) override {}
    void videoOverlayControllerStartPlaybackFromBeginning(OVVideoOverlayController&) override {}
    void videoOverlayControllerShowSettingsOverlayFromView(OVVideoOverlayController&, const std::shared_ptr<ui::View>&,
                                                           std::function<void()>) override
    {
    }
    void videoOverlayControllerShowDownloadPopoverFromView(OVVideoOverlayController&, const std::shared_ptr<ui::View>&,
                                                           std::function<void()>) override
    {
    }
    void videoOverlayControllerUpdatePopoverPassthroughViews(OVVideoOverlayController&) override {}
    void videoOverlayControllerRequestPopoverHide(OVVideoOverlayController&) override {}

    std::shared_ptr<Orvane_OVItem> item;
};

}  // namespace overlay_test
