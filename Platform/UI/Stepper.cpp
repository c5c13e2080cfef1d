#include "Platform/UI/Stepper.h"

#include "Platform/Foundation/RunLoop.h"
#include "Platform/UI/Touch.h"

#include <algorithm>
#include <cmath>

namespace ui {

Stepper::Stepper(const gfx::Rect& frame) : Control(gfx::Rect{frame.origin, {94, 29}}) {}

Stepper::~Stepper() { stopRepeat(); }

void Stepper::setValue(double v)
{
    if (std::isnan(v)) v = min_;
    value_ = std::clamp(v, min_, max_);
    setNeedsDisplay();
}

void Stepper::setMinimumValue(double v)
{
    min_ = v;
    if (max_ < min_) max_ = min_;
    setValue(value_);
}

void Stepper::setMaximumValue(double v)
{
    max_ = v;
    if (min_ > max_) min_ = max_;
    setValue(value_);
}

void Stepper::setStepValue(double v)
{
    if (v > 0) step_ = v;
}

void Stepper::stepOnce(const Event* event)
{
    double next = value_ + direction_ * step_;
    if (next > max_ + 1e-9) next = wraps_ ? min_ : max_;
    if (next < min_ - 1e-9) next = wraps_ ? max_ : min_;
    if (next == value_) return;
    value_ = next;
    changed_ = true;
    setNeedsDisplay();
    if (continuous_) sendActionsForControlEvents(ValueChanged, event);
}

void Stepper::scheduleRepeat(double delay)
{
    stopRepeat();
    std::weak_ptr<fnd::Object> weak = weak_from_this();
    repeat_ = fnd::RunLoop::main().performAfter(
        delay,
        [weak] {
            auto self = std::dynamic_pointer_cast<Stepper>(weak.lock());
            if (!self || self->direction_ == 0) return;
            self->stepOnce(nullptr);
            self->scheduleRepeat(kAutorepeatInterval);
        },
        {fnd::kCommonRunLoopModes});
}

void Stepper::stopRepeat()
{
    if (repeat_) repeat_->cancel();
    repeat_.reset();
}

bool Stepper::beginTracking(const Touch& touch, const Event* event)
{
    gfx::Point p = touch.locationInView(this);
    direction_ = p.x < bounds().midX() ? -1 : +1;
    changed_ = false;
    stepOnce(event);
    if (autorepeat_) scheduleRepeat(kAutorepeatDelay);
    return true;
}

void Stepper::endTracking(const Touch* touch, const Event* event)
{
    stopRepeat();
    direction_ = 0;
    if (!continuous_ && changed_) sendActionsForControlEvents(ValueChanged, event);
    changed_ = false;
    Control::endTracking(touch, event);
}

void Stepper::cancelTracking(const Event* event)
{
    stopRepeat();
    direction_ = 0;
    if (!continuous_ && changed_) sendActionsForControlEvents(ValueChanged, event);
    changed_ = false;
    Control::cancelTracking(event);
}

}  // namespace ui
