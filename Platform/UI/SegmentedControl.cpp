/*
 * Keeps a row of titles with a selected and a pressed index, and turns touches into selection.
 * While a finger is down, just pressed_ follows it; selected_ changes when the touch ends inside
 * the bounds. Hit testing and drawing both divide the bounds equally by the number of titles, so
 * they agree on where a segment lies. Inserting and removing shift selected_ with its title, which
 * keeps it either kNoSegment or a valid index.
 */
#include "Platform/UI/SegmentedControl.h"

#include "Platform/Graphics/Context.h"
#include "Platform/UI/ControlDrawing.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/Touch.h"

#include <algorithm>
#include <cmath>

namespace ui {

SegmentedControl::SegmentedControl(std::vector<std::string> titles) : titles_(std::move(titles))
{
    setFrame({{0, 0}, intrinsicContentSize()});
}

void SegmentedControl::insertSegmentWithTitle(const std::string& title, int64_t index, bool)
{
    index = std::clamp<int64_t>(index, 0, numberOfSegments());
    titles_.insert(titles_.begin() + index, title);
    // With segment 1 selected, inserting at 0 or 1 moves the selection to 2, while inserting at 2
    // leaves it. kNoSegment stays put because the clamped index is at least 0.
    if (selected_ >= index) ++selected_;
    invalidateIntrinsicContentSize();
    setNeedsDisplay();
}

void SegmentedControl::removeSegmentAtIndex(int64_t index, bool)
{
    if (index < 0 || index >= numberOfSegments()) return;
    titles_.erase(titles_.begin() + index);
    // Removing the selected segment clears the selection instead of passing it to a neighbour; a
    // selection further right moves down by one to stay on its title.
    if (selected_ == index) selected_ = kNoSegment;
    else if (selected_ > index) --selected_;
    invalidateIntrinsicContentSize();
    setNeedsDisplay();
}

void SegmentedControl::removeAllSegments()
{
    titles_.clear();
    selected_ = kNoSegment;
    invalidateIntrinsicContentSize();
    setNeedsDisplay();
}

std::string SegmentedControl::titleForSegmentAtIndex(int64_t index) const
{
    if (index < 0 || index >= numberOfSegments()) return "";
    return titles_[static_cast<size_t>(index)];
}

void SegmentedControl::setTitle(const std::string& title, int64_t index)
{
    if (index < 0 || index >= numberOfSegments()) return;
    titles_[static_cast<size_t>(index)] = title;
    setNeedsDisplay();
}

void SegmentedControl::setSelectedSegmentIndex(int64_t index)
{
    // kNoSegment passes this check and clears the selection; other out-of-range indices are
    // ignored.
    if (index < kNoSegment || index >= numberOfSegments() || index == selected_) return;
    selected_ = index;
    setNeedsDisplay();
}

gfx::Rect SegmentedControl::rectForSegment(int64_t index) const
{
    if (index < 0 || index >= numberOfSegments()) return {};
    double w = bounds().size.width / static_cast<double>(numberOfSegments());
    return {{w * static_cast<double>(index), 0}, {w, bounds().size.height}};
}

int64_t SegmentedControl::segmentAt(gfx::Point p) const
{
    // The zero count is ruled out before the division below.
    if (numberOfSegments() == 0 || !bounds().contains(p)) return kNoSegment;
    double w = bounds().size.width / static_cast<double>(numberOfSegments());
    // In a control 300 wide with three segments, x = 250 gives 250 / 100, so segment 2. The clamp
    // guards against rounding at the right edge producing an index equal to the count.
    return std::clamp<int64_t>(static_cast<int64_t>(std::floor(p.x / w)), 0, numberOfSegments() - 1);
}

bool SegmentedControl::beginTracking(const Touch& touch, const Event* event)
{
    (void)event;
    pressed_ = segmentAt(touch.locationInView(this));
    setNeedsDisplay();
    return pressed_ != kNoSegment;
}

bool SegmentedControl::continueTracking(const Touch& touch, const Event* event)
{
    (void)event;
    int64_t now = segmentAt(touch.locationInView(this));
    if (now != pressed_) {
        // Sliding off the control makes this kNoSegment, but tracking goes on, so the finger can
        // come back and press another segment.
        pressed_ = now;
        setNeedsDisplay();
    }
    return true;
}

void SegmentedControl::cancelTracking(const Event* event)
{
    pressed_ = kNoSegment;
    setNeedsDisplay();
    Control::cancelTracking(event);
}

void SegmentedControl::endTracking(const Touch* touch, const Event* event)
{
    Control::endTracking(touch, event);
    pressed_ = kNoSegment;
    setNeedsDisplay();
    // With no touch, or one lifted outside the bounds, the selection stays as it was and no value
    // change is sent.
    if (!touch || numberOfSegments() == 0) return;
    gfx::Point p = touch->locationInView(this);
    if (!bounds().contains(p)) return;
    double w = bounds().size.width / static_cast<double>(numberOfSegments());
    int64_t index = std::clamp<int64_t>(static_cast<int64_t>(std::floor(p.x / w)), 0, numberOfSegments() - 1);
    // Compared before selected_ is overwritten. Lifting on the segment already selected sends
    // nothing, except in momentary mode, where no selection is retained and each completed tap
    // reports.
    bool changed = index != selected_;
    selected_ = momentary_ ? kNoSegment : index;
    setNeedsDisplay();
    if (changed || momentary_) sendActionsForControlEvents(ValueChanged, event);
}

gfx::Size SegmentedControl::intrinsicContentSize() const
{
    double widest = 0;
    gfx::Font font = gfx::Font::systemFont(13);
    for (auto& t : titles_) widest = std::max(widest, measuredTextSize(t, font).width + 20);
    // All segments get the width of the widest title plus 20, but at least 44. Three titles whose
    // widest measures 30 give 150 by 29; an empty control is sized as if it had one segment.
    return {std::max(widest, 44.0) * static_cast<double>(std::max<int64_t>(1, numberOfSegments())), 29};
}

void SegmentedControl::drawRect(const gfx::Rect&)
{
    gfx::Context* c = gfx::Context::current();
    if (!c) return;
    const gfx::Rect b = bounds();
    // The half-point inset keeps the whole of the 1-point outline, which is centred on its path,
    // inside the bounds.
    const gfx::Rect outline = b.insetBy(0.5, 0.5);
    if (outline.size.width <= 0 || outline.size.height <= 0) return;
    const gfx::Color tint = tintColor();
    const gfx::Font font = gfx::Font::systemFont(13);
    detail::FadeScope fade(*c, isEnabled() ? 1 : detail::kDisabledAlpha);

    c->save();
    c->beginPath();
    c->addRoundedRect(outline, 4);
    // Segment fills are plain rectangles; the clip rounds the outer corners of the first and last.
    c->clip();
    for (int64_t i = 0; i < numberOfSegments(); ++i) {
        gfx::Rect r = rectForSegment(i);
        if (i == selected_) {
            c->setFillColor(tint);
            c->fillRect(r);
        } else if (i == pressed_ && isHighlighted()) {
            // The tint's own alpha is scaled, not replaced, so a tint at 0.5 gives a fill at
            // 0.075.
            c->setFillColor(tint.withAlpha(tint.alpha * 0.15));
            c->fillRect(r);
        }
        if (i > 0) {
            // A boundary at 100.3 puts the line's centre at 100.5, so it covers exactly 100 to
            // 101.
            double x = std::round(r.minX()) + 0.5;
            detail::strokeLine(*c, {x, b.minY()}, {x, b.maxY()}, 1, tint);
        }
        detail::drawTextLine(*c, titles_[static_cast<size_t>(i)], font, i == selected_ ? gfx::Color::whiteColor() : tint,
                             r.insetBy(5, 0), true);
    }
    // The clip has to go before the outline is stroked, or the outer half of the line would be cut
    // away.
    c->restore();
    c->save();
    c->beginPath();
    c->addRoundedRect(outline, 4);
    c->setLineWidth(1);
    c->setStrokeColor(tint);
    c->strokePath();
    c->restore();
}

}  // namespace ui
