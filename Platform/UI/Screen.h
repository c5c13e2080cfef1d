#pragma once

#include "Platform/Graphics/Geometry.h"

namespace ui {

// The device's built-in screen. Its bounds follow the interface orientation.
class Screen {
public:
    static Screen& main();
    gfx::Rect bounds() const;
    double scale() const;
    double refreshRate() const;
    // 1 portrait, 2 upside down, 3 landscape left, 4 landscape right
    int interfaceOrientation() const { return orientation_; }
    void setInterfaceOrientation(int orientation) { orientation_ = orientation; }
    static void resetForTesting();

private:
    Screen();
    int orientation_;
};

}  // namespace ui
