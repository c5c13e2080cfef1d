#pragma once
// Lines of text stacked upwards from the bottom edge: label 0 lowest, 1 pt apart, every line
// as wide as the widest text plus the side insets and left-aligned; an empty or hidden line
// takes no room. Each label sits in a clipping container of its own, which carries the
// background colour. The lines follow the view's size in steps while it animates (a dynamic
// view). Main thread only.

#include "Platform/Graphics/Geometry.h"
#include "Source/ui-framework/OVDynamicView.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace ui {
class Label;
}

class OVVideoOverlayLabelStack : public OVDynamicView {
public:
    // n lines (none for n <= 0).
    static std::shared_ptr<OVVideoOverlayLabelStack> make(const gfx::Rect& frame, int64_t numberOfLabels);
    const char* className() const override { return "OVVideoOverlayLabelStack"; }

    // The line's label (index within the lines).
    std::shared_ptr<ui::Label> labelForIndex(int64_t index) const;
    const std::vector<std::shared_ptr<ui::Label>>& labels() const { return labels_; }
    const std::vector<std::shared_ptr<ui::View>>& containers() const { return containers_; }
    // Height the lines used in the last layout.
    double actualHeight() const { return actualHeight_; }
    // Of each label inside its container; setting asks for layout.
    const gfx::EdgeInsets& insets() const { return insets_; }
    void setInsets(const gfx::EdgeInsets& insets);

    // Every container takes the colour (the view itself when it has no lines).
    void setBackgroundColor(std::optional<gfx::Color> color) override;
    std::optional<gfx::Color> backgroundColor() const;

    void performLayoutForBounds(const gfx::Rect& bounds) override;

protected:
    explicit OVVideoOverlayLabelStack(const gfx::Rect& frame);

private:
    std::vector<std::shared_ptr<ui::Label>> labels_;
    std::vector<std::shared_ptr<ui::View>> containers_;
    double actualHeight_ = 0;
    gfx::EdgeInsets insets_;
};
