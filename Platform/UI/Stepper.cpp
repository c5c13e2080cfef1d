/*
 * Turns a touch on one of two halves into steps of the inherited value. beginTracking picks
 * direction_, steps at once and may start a delayed call that schedules itself again; endTracking
 * and cancelTracking stop it and set direction_ back to 0. stepOnce, the repeat and drawRect all
 * read direction_, while changed_ tells the end of a touch whether a non-continuous stepper has a
 * change to send.
 */
#include "Platform/UI/Stepper.h"

#include "Platform/Foundation/RunLoop.h"
#include "Platform/Graphics/Context.h"
#include "Platform/UI/ControlDrawing.h"
#include "Platform/UI/Touch.h"

#include <algorithm>
#include <cmath>

namespace ui {

Stepper::Stepper(const gfx::Rect& frame) : RangedValueControl(gfx::Rect{frame.origin, {94, 29}}, 100) {}

Stepper::~Stepper() { stopRepeat(); }

void Stepper::setValue(double v) { storeValue(v); }

void Stepper::setWraps(bool v)
{
    if (wraps_ == v) return;
    wraps_ = v;
    setNeedsDisplay();
}

bool Stepper::canStep(int direction) const
{
    // With an empty range wrapping leads nowhere, so the comparisons below decide.
    if (wraps_ && maximumValue() > minimumValue()) return true;
    return direction < 0 ? value() > minimumValue() : value() < maximumValue();
}

void Stepper::setStepValue(double v)
{
    // Zero, negative and NaN steps fail this test and leave the old step.
    if (v > 0) step_ = v;
}

void Stepper::stepOnce(const Event* event)
{
    const double before = value(), min = minimumValue(), max = maximumValue();
    double next = before + direction_ * step_;
    // The slack absorbs rounding: 0.2 + 0.1 comes out just above a maximum of 0.3 and must not
    // wrap. Beyond it the excess is dropped: in 0...100, 95 plus 10 gives 0 with wraps, else 100.
    if (next > max + 1e-9) next = wraps_ ? min : max;
    if (next < min - 1e-9) next = wraps_ ? max : min;
    storeValue(next);
    if (value() == before) return;
    changed_ = true;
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
            // A handler run by stepOnce may end the touch before the next call is scheduled; that
            // call then finds 0 here and ends the chain.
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
    // Cleared before stepOnce, which may set it for this touch.
    changed_ = false;
    setNeedsDisplay();
    stepOnce(event);
    if (autorepeat_) scheduleRepeat(kAutorepeatDelay);
    return true;
}

void Stepper::endTracking(const Touch* touch, const Event* event)
{
    stopRepeat();
    direction_ = 0;
    setNeedsDisplay();
    if (!continuous_ && changed_) sendActionsForControlEvents(ValueChanged, event);
    changed_ = false;
    Control::endTracking(touch, event);
}

void Stepper::cancelTracking(const Event* event)
{
    stopRepeat();
    direction_ = 0;
    setNeedsDisplay();
    // Steps already made are not undone by a cancel, so the change is still reported.
    if (!continuous_ && changed_) sendActionsForControlEvents(ValueChanged, event);
    changed_ = false;
    Control::cancelTracking(event);
}

void Stepper::drawRect(const gfx::Rect&)
{
    gfx::Context* c = gfx::Context::current();
    if (!c) return;
    const gfx::Rect b = bounds();
    const gfx::Rect frame = b.insetBy(0.5, 0.5);
    if (frame.size.width <= 0 || frame.size.height <= 0) return;
    const gfx::Color tint = tintColor();
    detail::FadeScope fade(*c, isEnabled() ? 1 : detail::kDisabledAlpha);
    // Centres the one-point divider on a whole column: at width 94, 47 becomes 47.5 and the line
    // covers 47 to 48.
    const double mid = std::round(b.midX()) + 0.5;

    // The half under the finger, lightly filled.
    if (direction_ != 0 && isHighlighted()) {
        c->save();
        c->beginPath();
        c->addRoundedRect(frame, 4);
        c->clip();
        c->setFillColor(tint.withAlpha(0.15));
        c->fillRect(direction_ < 0 ? gfx::Rect(b.minX(), b.minY(), mid - b.minX(), b.size.height)
                                   : gfx::Rect(mid, b.minY(), b.maxX() - mid, b.size.height));
        c->restore();
    }
    c->save();
    c->beginPath();
    c->addRoundedRect(frame, 4);
    c->setLineWidth(1);
    c->setStrokeColor(tint);
    c->strokePath();
    c->restore();
    detail::strokeLine(*c, {mid, b.minY()}, {mid, b.maxY()}, 1, tint);

    const double arm = 6.5, y = b.midY();
    const double minusX = (b.minX() + mid) / 2, plusX = (mid + b.maxX()) / 2;
    // Scales the tint's own alpha, so a tint of 0.5 fades to 0.15.
    auto halfColor = [&](int dir) { return canStep(dir) ? tint : tint.withAlpha(tint.alpha * 0.3); };
    detail::strokeLine(*c, {minusX - arm, y}, {minusX + arm, y}, 1.5, halfColor(-1));
    // The plus as one path, so that a faded plus is not darker where its bars cross.
    c->save();
    c->beginPath();
    c->moveTo({plusX - arm, y});
    c->lineTo({plusX + arm, y});
    c->moveTo({plusX, y - arm});
    c->lineTo({plusX, y + arm});
    c->setLineWidth(1.5);
    c->setLineCap(gfx::LineCap::Round);
    c->setStrokeColor(halfColor(+1));
    c->strokePath();
    c->restore();
}

}  // namespace ui
