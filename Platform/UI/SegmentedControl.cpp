#include "Platform/UI/SegmentedControl.h"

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
    if (selected_ >= index) ++selected_;
    invalidateIntrinsicContentSize();
    setNeedsDisplay();
}

void SegmentedControl::removeSegmentAtIndex(int64_t index, bool)
{
    if (index < 0 || index >= numberOfSegments()) return;
    titles_.erase(titles_.begin() + index);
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
    if (index < kNoSegment || index >= numberOfSegments()) return;
    selected_ = index;
    setNeedsDisplay();
}

gfx::Rect SegmentedControl::rectForSegment(int64_t index) const
{
    if (index < 0 || index >= numberOfSegments()) return {};
    double w = bounds().size.width / static_cast<double>(numberOfSegments());
    return {{w * static_cast<double>(index), 0}, {w, bounds().size.height}};
}

bool SegmentedControl::beginTracking(const Touch& touch, const Event* event)
{
    (void)event;
    return numberOfSegments() > 0 && bounds().contains(touch.locationInView(this));
}

void SegmentedControl::endTracking(const Touch* touch, const Event* event)
{
    Control::endTracking(touch, event);
    if (!touch || numberOfSegments() == 0) return;
    gfx::Point p = touch->locationInView(this);
    if (!bounds().contains(p)) return;
    double w = bounds().size.width / static_cast<double>(numberOfSegments());
    int64_t index = std::clamp<int64_t>(static_cast<int64_t>(std::floor(p.x / w)), 0, numberOfSegments() - 1);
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
    return {std::max(widest, 44.0) * static_cast<double>(std::max<int64_t>(1, numberOfSegments())), 29};
}

}  // namespace ui
