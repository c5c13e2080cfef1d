#pragma once
// A view that draws a linear gradient between two colours across its bounds.

#include "Platform/UI/View.h"

#include <cstdint>

class OVLinearGradientView : public ui::View {
public:
    enum Orientation : int32_t { Horizontal = 0, Vertical = 1 };

    explicit OVLinearGradientView(const gfx::Rect& frame = {});
    const char* className() const override { return "OVLinearGradientView"; }

    // Horizontal runs from the left edge to the right, vertical from the top to the bottom.
    void setOrientation(int32_t orientation);
    int32_t orientation() const { return orientation_; }
    void setStartColor(const gfx::Color& color);
    void setEndColor(const gfx::Color& color);
    const gfx::Color& startColor() const { return start_; }
    const gfx::Color& endColor() const { return end_; }

private:
    void apply();

    int32_t orientation_ = Horizontal;
    gfx::Color start_{0, 0, 0, 0};
    gfx::Color end_{0, 0, 0, 0};
};
