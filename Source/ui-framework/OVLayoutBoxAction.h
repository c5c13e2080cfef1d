#pragma once
// Stacks the visible views of a list along an axis, each after its predecessor with a spacing,
// aligned with it across the axis; with fill, all share the length between the first view's
// start and the last view's end.

#include "Source/ui-framework/OVLayoutAction.h"

#include "Platform/UI/View.h"

#include <memory>
#include <vector>

class OVLayoutBoxAction : public OVLayoutAction {
public:
    using Views = std::vector<std::shared_ptr<ui::View>>;
    const char* className() const override { return "OVLayoutBoxAction"; }

    static std::shared_ptr<OVLayoutBoxAction> boxActionWithViews(Views views, int32_t alignmentType, int32_t axis,
                                                                 float spacing, bool fill = false);
    // Raises OVLayoutException (a set-up error) for baseline alignment on the vertical axis.
    void perform(OVLayoutState& state) override;

private:
    Views views_;
    int32_t alignment_ = 0;
    int32_t axis_ = 0;
    float spacing_ = 0;
    bool fill_ = false;
};
