#pragma once
// Minus and plus halves that step a value between a minimum and a maximum. A touch on a half
// steps at once; held (autorepeat), it steps again after 0.5 s and then every 0.1 s. With
// continuous, value changed goes with every step, else once when the finger lifts. With wraps,
// stepping past one end continues from the other. 94 x 29 points. Main-thread only.
// Drawn flat in the tint colour: a rounded outline split in two halves, a minus and a plus; the
// half being held is lightly filled, and a half that cannot step (at its end, without wraps)
// shows faded, as does the whole stepper when disabled.

#include "Platform/UI/RangedValueControl.h"

#include <memory>

namespace fnd {
class PerformHandle;
}

namespace ui {

class Stepper : public RangedValueControl {
public:
    static constexpr double kAutorepeatDelay = 0.5;
    static constexpr double kAutorepeatInterval = 0.1;

    explicit Stepper(const gfx::Rect& frame = {});
    ~Stepper() override;
    const char* className() const override { return "Stepper"; }

    void setValue(double v);  // kept within the range; sends nothing
    double stepValue() const { return step_; }
    void setStepValue(double v);  // above 0
    bool autorepeat() const { return autorepeat_; }
    void setAutorepeat(bool v) { autorepeat_ = v; }
    bool isContinuous() const { return continuous_; }
    void setContinuous(bool v) { continuous_ = v; }
    bool wraps() const { return wraps_; }
    void setWraps(bool v);
    // Whether the minus (-1) or plus (+1) half can step from the current value.
    bool canStep(int direction) const;

    gfx::Size intrinsicContentSize() const override { return {94, 29}; }
    gfx::Size sizeThatFits(gfx::Size) const override { return {94, 29}; }
    bool beginTracking(const Touch& touch, const Event* event) override;
    void endTracking(const Touch* touch, const Event* event) override;
    void cancelTracking(const Event* event) override;
    void drawRect(const gfx::Rect& rect) override;

private:
    void stepOnce(const Event* event);
    void scheduleRepeat(double delay);
    void stopRepeat();

    double step_ = 1;
    bool autorepeat_ = true;
    bool continuous_ = true;
    bool wraps_ = false;
    int direction_ = 0;  // -1 minus, +1 plus while tracking
    bool changed_ = false;
    std::shared_ptr<fnd::PerformHandle> repeat_;
};

}  // namespace ui
