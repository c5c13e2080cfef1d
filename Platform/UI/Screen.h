#pragma once

#include "Platform/Graphics/Geometry.h"
#include "Platform/UI/DisplayLink.h"

#include <memory>

namespace ui {

// The device's built-in screen. Its bounds follow the interface orientation.
class Screen {
public:
    static Screen& main();
    gfx::Rect bounds() const;
    double scale() const;
    double refreshRate() const;
    // A link that calls `target` at this screen's refresh rate once added to a run loop.
    std::shared_ptr<DisplayLink> displayLink(DisplayLink::Target target) const
    {
        return std::make_shared<DisplayLink>(std::move(target), refreshRate());
    }
    // 1 portrait, 2 upside down, 3 landscape left, 4 landscape right
    int interfaceOrientation() const { return orientation_; }
    void setInterfaceOrientation(int orientation) { orientation_ = orientation; }
    static void resetForTesting();

private:
    Screen();
    int orientation_;
};

}  // namespace ui
