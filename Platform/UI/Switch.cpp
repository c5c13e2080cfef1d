#include "Platform/UI/Switch.h"

#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Graphics/Context.h"
#include "Platform/UI/ControlDrawing.h"
#include "Platform/UI/Screen.h"

#include <algorithm>
#include <cmath>

namespace ui {

Switch::Switch(const gfx::Rect& frame) : Control(gfx::Rect{frame.origin, {51, 31}}) {}

Switch::~Switch() { stopSliding(); }

void Switch::setOnTintColor(std::optional<gfx::Color> c)
{
    if (onTint_ == c) return;
    onTint_ = c;
    setNeedsDisplay();
}

void Switch::setOn(bool on, bool animated)
{
    if (on_ == on) return;
    on_ = on;
    const double target = on ? 1 : 0;
    // Off screen there is nothing to watch slide: the knob is put in place.
    if (!animated || !window()) {
        stopSliding();
        position_ = target;
        setNeedsDisplay();
        return;
    }
    slideFrom_ = position_;
    slideStart_ = fnd::Clock::hostTime();
    if (slide_) return;  // already sliding: it turns towards the new end
    std::weak_ptr<fnd::Object> weak = weak_from_this();
    slide_ = Screen::main().displayLink([weak](DisplayLink&) {
        auto self = std::dynamic_pointer_cast<Switch>(weak.lock());
        if (!self) return;
        double t = std::clamp((fnd::Clock::hostTime() - self->slideStart_) / kAnimationDuration, 0.0, 1.0);
        double eased = t * t * (3 - 2 * t);
        double end = self->on_ ? 1 : 0;
        self->position_ = self->slideFrom_ + (end - self->slideFrom_) * eased;
        self->setNeedsDisplay();
        if (t >= 1) self->stopSliding();
    });
    slide_->addToRunLoop(fnd::RunLoop::main(), fnd::kCommonRunLoopModes);
}

void Switch::stopSliding()
{
    if (!slide_) return;
    auto link = std::move(slide_);
    link->invalidate();
    position_ = on_ ? 1 : 0;
}

void Switch::didMoveToWindow()
{
    Control::didMoveToWindow();
    if (!window() && slide_) {
        stopSliding();
        setNeedsDisplay();
    }
}

void Switch::endTracking(const Touch* touch, const Event* event)
{
    Control::endTracking(touch, event);
    if (!isTouchInside()) return;
    setOn(!on_, true);
    sendActionsForControlEvents(ValueChanged, event);
}

void Switch::drawRect(const gfx::Rect&)
{
    gfx::Context* c = gfx::Context::current();
    if (!c) return;
    const gfx::Rect b = bounds();
    // The track keeps the switch's own proportions, centred when the frame is larger.
    const double w = std::min(b.size.width, 51.0), h = std::min(b.size.height, 31.0);
    const gfx::Rect track(b.midX() - w / 2, b.midY() - h / 2, w, h);
    if (w <= 0 || h <= 0) return;
    const double radius = h / 2;
    detail::FadeScope fade(*c, isEnabled() ? 1 : detail::kDisabledAlpha);

    // Off: a white track in a grey rim; on: the tint fills it (blended while the knob slides).
    c->beginPath();
    c->addRoundedRect(track, radius);
    c->setFillColor(detail::kRimGrey);
    c->fillPath();
    c->beginPath();
    c->addRoundedRect(track.insetBy(1.5, 1.5), radius - 1.5);
    c->setFillColor(gfx::Color::whiteColor());
    c->fillPath();
    if (position_ > 0) {
        gfx::Color fill = onTint_.value_or(detail::kSwitchOnGreen);
        c->beginPath();
        c->addRoundedRect(track, radius);
        c->setFillColor(fill.withAlpha(fill.alpha * position_));
        c->fillPath();
    }

    // The knob: 2 points in from the track's edge, a little wider while a finger holds it.
    const double d = h - 4;
    const double knobW = d + (isHighlighted() ? 6 : 0);
    const double x = track.minX() + 2 + (w - 4 - knobW) * position_;
    detail::drawKnob(*c, {x, track.minY() + 2, knobW, d});
}

}  // namespace ui
