/*
 * Maps a value to a thumb position along a horizontal track, and a touch back to a value.
 * thumbRectForBounds and valueAt are inverses and must keep using the same travel, the track width
 * less the thumb size. A drag has to start on or near the thumb; beginTracking notes where it was
 * grabbed, and the later tracking calls store values through setValue. ValueChanged goes out with
 * each change when continuous_ is set, otherwise once at the end of a drag that changed something.
 */
#include "Platform/UI/Slider.h"

#include "Platform/Graphics/Context.h"
#include "Platform/Graphics/Image.h"
#include "Platform/UI/ControlDrawing.h"
#include "Platform/UI/Touch.h"

#include <algorithm>
#include <cmath>

namespace ui {

Slider::Slider(const gfx::Rect& frame) : RangedValueControl(frame, 1) {}

void Slider::setValue(double value, bool animated)
{
    (void)animated;
    storeValue(value);
}

void Slider::valueDidChange(double before)
{
    const gfx::Rect track = trackRectForBounds(bounds());
    // The thumb moved and the track between its two places changed colour; the rest is as it was.
    gfx::Rect changed = thumbRectForBounds(bounds(), track, before).unionWith(thumbRectForBounds(bounds(), track, value()));
    // The two thumb squares already span the stretch between them; adding the track's height
    // covers the strip even where it is taller than the thumb.
    changed = changed.unionWith({{changed.minX(), track.minY()}, {changed.size.width, track.size.height}});
    setNeedsDisplayInRect(changed.insetBy(-2, -2));
}

std::shared_ptr<const gfx::Image> Slider::lookup(const Images& images, unsigned state)
{
    // The state is matched as a whole, so a combination of flags needs its own entry or falls back
    // to the normal picture.
    auto it = images.find(state);
    if (it == images.end()) it = images.find(StateNormal);
    return it == images.end() ? nullptr : it->second;
}

void Slider::setMinimumTrackTintColor(std::optional<gfx::Color> c)
{
    if (minTint_ == c) return;
    minTint_ = c;
    setNeedsDisplay();
}

// A null image is still stored as an entry. Lookup then returns null for that state without trying
// the normal one, and the built-in knob is drawn.
void Slider::setThumbImage(std::shared_ptr<const gfx::Image> image, unsigned state) { thumb_[state] = std::move(image); setNeedsDisplay(); }
std::shared_ptr<const gfx::Image> Slider::thumbImageForState(unsigned state) const { return lookup(thumb_, state); }
void Slider::setMinimumTrackImage(std::shared_ptr<const gfx::Image> image, unsigned state) { minTrack_[state] = std::move(image); setNeedsDisplay(); }
std::shared_ptr<const gfx::Image> Slider::minimumTrackImageForState(unsigned state) const { return lookup(minTrack_, state); }
void Slider::setMaximumTrackImage(std::shared_ptr<const gfx::Image> image, unsigned state) { maxTrack_[state] = std::move(image); setNeedsDisplay(); }
std::shared_ptr<const gfx::Image> Slider::maximumTrackImageForState(unsigned state) const { return lookup(maxTrack_, state); }

gfx::Rect Slider::trackRectForBounds(const gfx::Rect& b) const
{
    return {{b.origin.x, b.midY() - kTrackHeight / 2}, {b.size.width, kTrackHeight}};
}

gfx::Rect Slider::thumbRectForBounds(const gfx::Rect& b, const gfx::Rect& track, double value) const
{
    (void)b;
    // The thumb's left edge moves over the track width less the thumb, so it stays within the
    // track at both ends. With 100 points of travel and a range of 0 to 10, a value of 2.5 puts it
    // 25 points in. An empty range places it at the start and avoids dividing by zero.
    double span = std::max(0.0, track.size.width - kThumbSize);
    double f = maximumValue() > minimumValue() ? (value - minimumValue()) / (maximumValue() - minimumValue()) : 0;
    return {{track.origin.x + span * f, track.midY() - kThumbSize / 2}, {kThumbSize, kThumbSize}};
}

double Slider::valueAt(const Touch& touch) const
{
    gfx::Rect track = trackRectForBounds(bounds());
    double span = track.size.width - kThumbSize;
    // With no room to travel, the touch leaves the value as it is, and the division below is
    // avoided.
    if (span <= 0) return value();
    // Taking off the grab offset gives the thumb's centre, not the finger's position: a thumb
    // caught 6 points right of its centre does not jump when the drag begins.
    double x = touch.locationInView(this).x - grabOffset_;
    // Half a thumb comes off because the centre at the minimum lies that far into the track.
    // Positions beyond either end clamp to the minimum or maximum.
    double f = std::clamp((x - track.origin.x - kThumbSize / 2) / span, 0.0, 1.0);
    return minimumValue() + f * (maximumValue() - minimumValue());
}

bool Slider::beginTracking(const Touch& touch, const Event* event)
{
    (void)event;
    gfx::Rect thumb = thumbRectForBounds(bounds(), trackRectForBounds(bounds()), value());
    gfx::Point p = touch.locationInView(this);
    changedWhileTracking_ = false;
    // The touch area reaches 10 points beyond the thumb on every side; a touch elsewhere on the
    // track is refused.
    draggingThumb_ = thumb.insetBy(-10, -10).contains(p);
    grabOffset_ = draggingThumb_ ? p.x - thumb.midX() : 0;
    return draggingThumb_;
}

bool Slider::continueTracking(const Touch& touch, const Event* event)
{
    double v = valueAt(touch);
    if (v != value()) {
        setValue(v);
        changedWhileTracking_ = true;
        if (continuous_) sendActionsForControlEvents(ValueChanged, event);
    }
    return true;
}

void Slider::endTracking(const Touch* touch, const Event* event)
{
    // The final position may differ from the last move, so it is applied before reporting. Without
    // a touch there is no position to read, and nothing is sent.
    if (draggingThumb_ && touch) {
        double v = valueAt(*touch);
        if (v != value()) {
            setValue(v);
            changedWhileTracking_ = true;
            if (continuous_) sendActionsForControlEvents(ValueChanged, event);
        }
        // The flag records any change during the drag, so this is sent even if the thumb ended up
        // back where it started.
        if (!continuous_ && changedWhileTracking_) sendActionsForControlEvents(ValueChanged, event);
    }
    draggingThumb_ = false;
    Control::endTracking(touch, event);
}

void Slider::drawRect(const gfx::Rect&)
{
    gfx::Context* c = gfx::Context::current();
    if (!c) return;
    const gfx::Rect b = bounds();
    const gfx::Rect track = trackRectForBounds(b);
    const gfx::Rect thumb = thumbRectForBounds(b, track, value());
    const unsigned st = state();
    auto minImage = minimumTrackImageForState(st);
    auto maxImage = maximumTrackImageForState(st);
    auto thumbImage = thumbImageForState(st);
    // The built-in parts fade when disabled; pictures are the caller's own look for each state.
    const bool builtIn = !minImage || !maxImage || !thumbImage;
    // One missing picture is enough to count as built-in, and the fade then covers everything
    // drawn below.
    detail::FadeScope fade(*c, isEnabled() || !builtIn ? 1 : detail::kDisabledAlpha);

    // The colours meet under the thumb's centre. The clamp keeps both widths from going negative
    // when the track is narrower than the thumb.
    const double split = std::clamp(thumb.midX(), track.minX(), track.maxX());
    const gfx::Rect left(track.minX(), track.minY(), split - track.minX(), track.size.height);
    const gfx::Rect right(split, track.minY(), track.maxX() - split, track.size.height);
    auto drawPart = [&](const std::shared_ptr<const gfx::Image>& image, const gfx::Rect& r, const gfx::Color& fill) {
        if (r.size.width <= 0) return;
        if (image && !image->isEmpty()) {
            // A track picture keeps its own height, centred on the track.
            double h = image->size().height;
            c->drawImage(*image, {r.minX(), track.midY() - h / 2, r.size.width, h});
            return;
        }
        c->beginPath();
        // Near either end a part can be narrower than it is tall; the radius is then limited by
        // half its width.
        c->addRoundedRect(r, std::min(r.size.height / 2, r.size.width / 2));
        c->setFillColor(fill);
        c->fillPath();
    };
    drawPart(minImage, left, minTint_.value_or(tintColor()));
    drawPart(maxImage, right, detail::kTrackGrey);

    // Drawn last so that the thumb hides the seam between the two parts. A picture keeps its own
    // size, centred on the thumb, and does not alter the touch area.
    if (thumbImage && !thumbImage->isEmpty()) {
        gfx::Size s = thumbImage->size();
        c->drawImage(*thumbImage, {thumb.midX() - s.width / 2, thumb.midY() - s.height / 2, s.width, s.height});
    } else {
        detail::drawKnob(*c, thumb.insetBy(1.5, 1.5));
    }
}

}  // namespace ui
