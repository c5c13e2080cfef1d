#include "Platform/UI/ActivityIndicator.h"

#include "Platform/UI/Constraint.h"

namespace ui {

ActivityIndicator::ActivityIndicator(Style style) : View(gfx::Rect{}), style_(style)
{
    setFrame(gfx::Rect(0, 0, side(), side()));
    setUserInteractionEnabled(false);
    setHidden(true);  // stopped, and hiding while stopped
}

void ActivityIndicator::setStyle(Style style)
{
    if (style == style_) return;
    style_ = style;
    invalidateIntrinsicContentSize();
    setNeedsDisplay();
}

gfx::Color ActivityIndicator::color() const
{
    if (color_) return *color_;
    return style_ == Style::Gray ? gfx::Color::grey() : gfx::Color::whiteColor();
}

void ActivityIndicator::setColor(std::optional<gfx::Color> color)
{
    color_ = color;
    setNeedsDisplay();
}

void ActivityIndicator::startAnimating()
{
    if (animating_) return;
    animating_ = true;
    setHidden(false);
    setNeedsDisplay();
}

void ActivityIndicator::stopAnimating()
{
    if (!animating_) return;
    animating_ = false;
    if (hidesWhenStopped_) setHidden(true);
    setNeedsDisplay();
}

void ActivityIndicator::setHidesWhenStopped(bool hides)
{
    hidesWhenStopped_ = hides;
    if (!animating_) setHidden(hides);
}

gfx::Size ActivityIndicator::intrinsicContentSize() const { return {side(), side()}; }
gfx::Size ActivityIndicator::sizeThatFits(gfx::Size) const { return {side(), side()}; }

void ActivityIndicator::invalidateIntrinsicContentSize()
{
    View::invalidateIntrinsicContentSize();
    setNeedsConstraintLayout(*this);
}

}  // namespace ui
