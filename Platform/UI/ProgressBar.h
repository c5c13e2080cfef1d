#pragma once
// A bar that fills from the left as an operation's progress goes from 0 to 1. Main-thread only.
// Drawn flat: the filled part in the progress tint (the tint colour unless set) over the track
// tint (a light grey unless set; the bar style shows no track unless one is set). A track or
// progress image, when set, is drawn over the whole track or the filled part in place of its
// tint (stretched, in nine slices when it has cap insets).

#include "Platform/UI/View.h"

#include <memory>
#include <optional>

namespace gfx {
class Image;
}

namespace ui {

class ProgressBar : public View {
public:
    enum class Style { Default = 0, Bar = 1 };

    explicit ProgressBar(Style style = Style::Default);
    const char* className() const override { return "ProgressBar"; }

    Style style() const { return style_; }
    void setStyle(Style style);

    double progress() const { return progress_; }
    // Kept within 0...1 (not a number: 0). The value is the new one at once, animated or not;
    // the flag is there for callers that ask for it.
    void setProgress(double progress, bool animated = false);

    const std::optional<gfx::Color>& progressTintColor() const { return progressTint_; }
    void setProgressTintColor(std::optional<gfx::Color> c);
    const std::optional<gfx::Color>& trackTintColor() const { return trackTint_; }
    void setTrackTintColor(std::optional<gfx::Color> c);
    const std::shared_ptr<const gfx::Image>& trackImage() const { return trackImage_; }
    void setTrackImage(std::shared_ptr<const gfx::Image> image);
    const std::shared_ptr<const gfx::Image>& progressImage() const { return progressImage_; }
    void setProgressImage(std::shared_ptr<const gfx::Image> image);

    // The width of the filled part for the current bounds.
    double filledWidth() const;

    // Two points high; no width of its own. Size to fit keeps the frame as it is.
    gfx::Size intrinsicContentSize() const override { return {kNoIntrinsicMetric, 2}; }
    bool drawsContent() const override { return true; }
    void drawRect(const gfx::Rect& rect) override;
    void tintColorDidChange() override { setNeedsDisplay(); }

private:
    Style style_;
    double progress_ = 0;
    std::optional<gfx::Color> progressTint_;
    std::optional<gfx::Color> trackTint_;
    std::shared_ptr<const gfx::Image> trackImage_;
    std::shared_ptr<const gfx::Image> progressImage_;
};

}  // namespace ui
