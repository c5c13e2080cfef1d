#include "Platform/UI/Slider.h"

#include "Platform/UI/Touch.h"

#include <algorithm>
#include <cmath>

namespace ui {

Slider::Slider(const gfx::Rect& frame) : Control(frame) {}

void Slider::setValue(double value, bool animated)
{
    (void)animated;
    if (std::isnan(value)) value = min_;
    value = std::clamp(value, min_, std::max(min_, max_));
    if (value == value_) return;
    value_ = value;
    setNeedsDisplay();
}

void Slider::setMinimumValue(double v)
{
    min_ = v;
    if (max_ < min_) max_ = min_;
    setValue(value_);
}

void Slider::setMaximumValue(double v)
{
    max_ = v;
    if (min_ > max_) min_ = max_;
    setValue(value_);
}

std::shared_ptr<const gfx::Image> Slider::lookup(const Images& images, unsigned state)
{
    auto it = images.find(state);
    if (it == images.end()) it = images.find(StateNormal);
    return it == images.end() ? nullptr : it->second;
}

void Slider::setThumbImage(std::shared_ptr<const gfx::Image> image, unsigned state) { thumb_[state] = std::move(image); }
std::shared_ptr<const gfx::Image> Slider::thumbImageForState(unsigned state) const { return lookup(thumb_, state); }
void Slider::setMinimumTrackImage(std::shared_ptr<const gfx::Image> image, unsigned state) { minTrack_[state] = std::move(image); }
std::shared_ptr<const gfx::Image> Slider::minimumTrackImageForState(unsigned state) const { return lookup(minTrack_, state); }
void Slider::setMaximumTrackImage(std::shared_ptr<const gfx::Image> image, unsigned state) { maxTrack_[state] = std::move(image); }
std::shared_ptr<const gfx::Image> Slider::maximumTrackImageForState(unsigned state) const { return lookup(maxTrack_, state); }

gfx::Rect Slider::trackRectForBounds(const gfx::Rect& b) const
{
    return {{b.origin.x, b.midY() - kTrackHeight / 2}, {b.size.width, kTrackHeight}};
}

gfx::Rect Slider::thumbRectForBounds(const gfx::Rect& b, const gfx::Rect& track, double value) const
{
    (void)b;
    double span = std::max(0.0, track.size.width - kThumbSize);
    double f = max_ > min_ ? (value - min_) / (max_ - min_) : 0;
    return {{track.origin.x + span * f, track.midY() - kThumbSize / 2}, {kThumbSize, kThumbSize}};
}

double Slider::valueAt(const Touch& touch) const
{
    gfx::Rect track = trackRectForBounds(bounds());
    double span = track.size.width - kThumbSize;
    if (span <= 0) return value_;
    double x = touch.locationInView(this).x - grabOffset_;
    double f = std::clamp((x - track.origin.x - kThumbSize / 2) / span, 0.0, 1.0);
    return min_ + f * (max_ - min_);
}

bool Slider::beginTracking(const Touch& touch, const Event* event)
{
    (void)event;
    gfx::Rect thumb = thumbRectForBounds(bounds(), trackRectForBounds(bounds()), value_);
    gfx::Point p = touch.locationInView(this);
    changedWhileTracking_ = false;
    draggingThumb_ = thumb.insetBy(-10, -10).contains(p);
    grabOffset_ = draggingThumb_ ? p.x - thumb.midX() : 0;
    return draggingThumb_;
}

bool Slider::continueTracking(const Touch& touch, const Event* event)
{
    double v = valueAt(touch);
    if (v != value_) {
        setValue(v);
        changedWhileTracking_ = true;
        if (continuous_) sendActionsForControlEvents(ValueChanged, event);
    }
    return true;
}

void Slider::endTracking(const Touch* touch, const Event* event)
{
    if (draggingThumb_ && touch) {
        double v = valueAt(*touch);
        if (v != value_) {
            setValue(v);
            changedWhileTracking_ = true;
            if (continuous_) sendActionsForControlEvents(ValueChanged, event);
        }
        if (!continuous_ && changedWhileTracking_) sendActionsForControlEvents(ValueChanged, event);
    }
    draggingThumb_ = false;
    Control::endTracking(touch, event);
}

}  // namespace ui
