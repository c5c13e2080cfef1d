#pragma once

#include "Platform/UI/Window.h"

class OVMainWindow : public ui::Window {
public:
    using ui::Window::Window;
    const char* className() const override { return "OVMainWindow"; }
    // The root controller's insets, or four zeros while there is none.
    gfx::EdgeInsets overlayInsets() const override;
};
