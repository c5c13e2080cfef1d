#pragma once
// A dynamic view holding one label, inset from its edges; the label follows the view's size in
// steps while the view's size animates.

#include "Platform/UI/Label.h"
#include "Source/ui-framework/OVDynamicView.h"

class OVDynamicLabel : public OVDynamicView {
public:
    explicit OVDynamicLabel(const gfx::Rect& frame = {});
    const char* className() const override { return "OVDynamicLabel"; }

    const std::shared_ptr<ui::Label>& label() const { return label_; }
    const gfx::EdgeInsets& insets() const { return insets_; }
    // Stores the insets and asks for layout.
    void setInsets(const gfx::EdgeInsets& insets);

    void performLayoutForBounds(const gfx::Rect& bounds) override;
    // The label's intrinsic size plus the insets.
    gfx::Size intrinsicContentSize() const override;
    // Widths include the insets.
    void setPreferredMaxLayoutWidth(double width);
    double preferredMaxLayoutWidth() const;

private:
    std::shared_ptr<ui::Label> label_;
    gfx::EdgeInsets insets_;
};
