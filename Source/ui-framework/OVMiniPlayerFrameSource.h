#pragma once
// Where list screens learn about the mini player: the frame of the floating player (empty when
// none is shown) in the coordinates of the root navigation's view, and whether the root's front
// pane is resizable. The player screen installs the one source; screens read it. Main thread only.

#include "Platform/Graphics/Geometry.h"
#include "Platform/UI/View.h"

#include <memory>

// Posted, without object or user info, whenever the mini player's frame changes.
constexpr const char* OVVideoDetailMiniPlayerFrameHasChangedNotification = "OVVideoDetailMiniPlayerFrameHasChangedNotification";

class OVMiniPlayerFrameSource {
public:
    virtual ~OVMiniPlayerFrameSource() = default;
    virtual gfx::Rect currentMiniPlayerFrame() = 0;
    // The view currentMiniPlayerFrame is given in.
    virtual std::shared_ptr<ui::View> miniPlayerCoordinateView() = 0;
    virtual bool resizableFrontController() { return false; }

    static std::shared_ptr<OVMiniPlayerFrameSource> current();
    static void setCurrent(std::weak_ptr<OVMiniPlayerFrameSource> source);
};
