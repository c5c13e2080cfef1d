#include "Source/ui-framework/OVLinearGradientView.h"

OVLinearGradientView::OVLinearGradientView(const gfx::Rect& frame) : ui::View(frame, std::make_shared<ui::GradientLayer>())
{
    apply();
}

void OVLinearGradientView::setOrientation(int32_t orientation)
{
    orientation_ = orientation;
    apply();
}

void OVLinearGradientView::setStartColor(const gfx::Color& color)
{
    start_ = color;
    apply();
}

void OVLinearGradientView::setEndColor(const gfx::Color& color)
{
    end_ = color;
    apply();
}

void OVLinearGradientView::apply()
{
    auto& g = static_cast<ui::GradientLayer&>(*layer());
    g.setColors({start_, end_});
    if (orientation_ == Vertical) {
        g.setStartPoint({0.5, 0});
        g.setEndPoint({0.5, 1});
    } else {
        g.setStartPoint({0, 0.5});
        g.setEndPoint({1, 0.5});
    }
    setNeedsDisplay();
}
