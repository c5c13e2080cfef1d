#include "Platform/UI/ProgressBar.h"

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
    if (std::isnan(progress)) progress = 0;
    progress = std::clamp(progress, 0.0, 1.0);
    if (progress == progress_) return;
    progress_ = progress;
    setNeedsDisplay();
}

double ProgressBar::filledWidth() const { return bounds().size.width * progress_; }

}  // namespace ui
