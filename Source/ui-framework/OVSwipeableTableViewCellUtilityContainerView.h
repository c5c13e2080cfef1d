#pragma once

#include "Platform/UI/View.h"
#include "Source/ui-framework/OVLayoutMarginProviderView.h"

// The clipping view that holds the utility views; layouts inside them start at its edges.
class OVSwipeableTableViewCellUtilityContainerView : public ui::View, public OVLayoutMarginProviderView {
public:
    using ui::View::View;
    const char* className() const override { return "OVSwipeableTableViewCellUtilityContainerView"; }
    gfx::EdgeInsets ovLayoutMargins() const override { return {}; }
};
