#pragma once
// The phone menu's root view. It gives the layouts inside it their margins: 4 pt above and
// below and 6 pt left and right once it is wider than 320 pt, none on the narrowest phones.

#include "Platform/UI/View.h"
#include "Source/ui-framework/OVLayoutMarginProviderView.h"

class OVInitialMenuControllerView : public ui::View, public OVLayoutMarginProviderView {
public:
    explicit OVInitialMenuControllerView(const gfx::Rect& frame = {}) : ui::View(frame) {}
    const char* className() const override { return "OVInitialMenuControllerView"; }

    gfx::EdgeInsets ovLayoutMargins() const override;
};
