/*
 * Paints a track and, over it, a fill whose width is the progress times the bounds' width. The
 * setters store a value and ask for a redraw only when it differs; drawRect reads the stored
 * values when painting.
 */
#include "Platform/UI/ProgressBar.h"

#include "Platform/Graphics/Context.h"
#include "Platform/Graphics/Image.h"
#include "Platform/UI/ControlDrawing.h"

#include <algorithm>
#include <cmath>

namespace ui {

ProgressBar::ProgressBar(Style style) : View(gfx::Rect(0, 0, 0, 2)), style_(style)
{
    setUserInteractionEnabled(false);
}

void ProgressBar::setProgress(double progress, bool animated)
{
    (void)animated;
    // Must precede the clamp, whose comparisons are false for NaN and would let it through.
    if (std::isnan(progress)) progress = 0;
    progress = std::clamp(progress, 0.0, 1.0);
    if (progress == progress_) return;
    // Only the strip between the old and the new end of the fill changes.
    const gfx::Rect b = bounds();
    double a = b.size.width * progress_, e = b.size.width * progress;
    progress_ = progress;
    // One point is added at each end to cover the fill's edges. At width 200, going from 0.25 to
    // 0.5 marks x 49 to 101.
    setNeedsDisplayInRect({b.origin.x + std::min(a, e) - 1, b.origin.y, std::fabs(e - a) + 2, b.size.height});
}

void ProgressBar::setStyle(Style style)
{
    if (style_ == style) return;
    style_ = style;
    setNeedsDisplay();
}

void ProgressBar::setProgressTintColor(std::optional<gfx::Color> c)
{
    if (progressTint_ == c) return;
    progressTint_ = c;
    setNeedsDisplay();
}

void ProgressBar::setTrackTintColor(std::optional<gfx::Color> c)
{
    if (trackTint_ == c) return;
    trackTint_ = c;
    setNeedsDisplay();
}

void ProgressBar::setTrackImage(std::shared_ptr<const gfx::Image> image)
{
    // Compares pointers, not pixels: another image object with the same picture still causes a
    // redraw.
    if (trackImage_ == image) return;
    trackImage_ = std::move(image);
    setNeedsDisplay();
}

void ProgressBar::setProgressImage(std::shared_ptr<const gfx::Image> image)
{
    if (progressImage_ == image) return;
    progressImage_ = std::move(image);
    setNeedsDisplay();
}

void ProgressBar::drawRect(const gfx::Rect&)
{
    gfx::Context* c = gfx::Context::current();
    if (!c) return;
    const gfx::Rect b = bounds();
    std::optional<gfx::Color> track = trackTint_;
    // Only the default style gets a fallback track; the bar style leaves it unset and paints none.
    if (!track && style_ == Style::Default) track = detail::kTrackGrey.withAlpha(0.5);
    if (trackImage_ && !trackImage_->isEmpty()) {
        c->drawImage(*trackImage_, b);
    } else if (track) {
        c->setFillColor(*track);
        c->fillRect(b);
    }
    // Progress 0 or an empty width stops here with just the track drawn.
    double w = filledWidth();
    if (w <= 0) return;
    const gfx::Rect filled{b.origin, {w, b.size.height}};
    if (progressImage_ && !progressImage_->isEmpty()) {
        c->drawImage(*progressImage_, filled);
        return;
    }
    c->setFillColor(progressTint_.value_or(tintColor()));
    c->fillRect(filled);
}

double ProgressBar::filledWidth() const { return bounds().size.width * progress_; }

}  // namespace ui
