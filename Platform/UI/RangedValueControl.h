#pragma once
// A control that draws itself and whose value stays between a minimum and a maximum: moving one end
// past the other takes the other along, and either end moving keeps the value within them. A value
// that is not a number counts as the minimum. Setting the value sends nothing; the control hears
// that it changed, and from what, and redraws (all of itself unless it knows better), as it does
// when its state or its tint changes. Main-thread only.

#include "Platform/UI/Control.h"

namespace ui {

class RangedValueControl : public Control {
public:
    double value() const { return value_; }
    double minimumValue() const { return min_; }
    void setMinimumValue(double v);
    double maximumValue() const { return max_; }
    void setMaximumValue(double v);

    bool drawsContent() const override { return true; }
    void stateDidChange() override { setNeedsDisplay(); }
    void tintColorDidChange() override { setNeedsDisplay(); }

protected:
    RangedValueControl(const gfx::Rect& frame, double maximum) : Control(frame), max_(maximum) {}

    // Keeps `v` within the range and stores it; valueDidChange follows when it differs.
    void storeValue(double v);
    virtual void valueDidChange(double before)
    {
        (void)before;
        setNeedsDisplay();
    }

private:
    double value_ = 0;
    double min_ = 0;
    double max_;
};

}  // namespace ui
