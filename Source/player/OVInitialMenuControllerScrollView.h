#pragma once
// Holds the phone menu's rows. A drag that starts on a row (a control) scrolls the menu (it
// bounces) instead of staying with the row.

#include "Platform/UI/ScrollView.h"

class OVInitialMenuControllerScrollView : public ui::ScrollView {
public:
    explicit OVInitialMenuControllerScrollView(const gfx::Rect& frame = {}) : ui::ScrollView(frame) {}
    const char* className() const override { return "OVInitialMenuControllerScrollView"; }

    bool touchesShouldCancelInContentView(ui::View* view) override
    {
        (void)view;
        return true;
    }
};
