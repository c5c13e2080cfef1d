#pragma once
// The progress background of list cells: a band that grows from the left with the progress,
// 40 pt of gradient followed by the solid end colour. While the band would be shorter than
// 40 pt its width follows a logarithmic easing, so that it grows fastest at the start and
// reaches 40 pt exactly when the progress does. The view carries the decoration tag −13.
// Main-thread only.

#include "Platform/UI/View.h"

#include <memory>
#include <optional>

class OVLayout;
class OVLinearGradientView;

// Ignores background colours; its colour is set on its layer.
class OVCellProgressGradientViewRestView : public ui::View {
public:
    using ui::View::View;
    const char* className() const override { return "OVCellProgressGradientViewRestView"; }
    void setBackgroundColor(std::optional<gfx::Color> color) override { (void)color; }
};

class OVCellProgressGradientView : public ui::View {
public:
    static constexpr int64_t kDecorationTag = -13;
    static constexpr double kGradientWidth = 40;

    // Built whole: the band, the gradient and the rest view are in place.
    static std::shared_ptr<OVCellProgressGradientView> make(const gfx::Rect& frame = {});
    // Through make() only (the subviews need the view's shared owner).
    struct Token {
    private:
        Token() = default;
        friend class OVCellProgressGradientView;
    };
    OVCellProgressGradientView(Token, const gfx::Rect& frame);
    const char* className() const override { return "OVCellProgressGradientView"; }

    void setProgressStartColor(std::optional<gfx::Color> color);
    std::optional<gfx::Color> progressStartColor() const;
    void setProgressEndColor(std::optional<gfx::Color> color);
    std::optional<gfx::Color> progressEndColor() const;

    // Clamped to 0...1 before it is stored (anything else, NaN included, would make the band's
    // width meaningless); a changed value drops the layout and asks for one layout pass.
    void setProgress(float progress);
    float progress() const { return progress_; }

    // The frames of the band and its two parts; built on first use after each change.
    const std::shared_ptr<OVLayout>& layout();
    void layoutSubviews() override;

    // The band's share of the width w for progress p (the easing below 40 pt).
    static double easedFraction(double p, double width);

    const std::shared_ptr<ui::View>& progressTop() const { return progressTop_; }
    const std::shared_ptr<OVLinearGradientView>& progressGradient() const { return progressGradient_; }
    const std::shared_ptr<OVCellProgressGradientViewRestView>& progressRest() const { return progressRest_; }

private:
    void initialize();

    std::shared_ptr<ui::View> progressTop_;
    std::shared_ptr<OVLinearGradientView> progressGradient_;
    std::shared_ptr<OVCellProgressGradientViewRestView> progressRest_;
    std::shared_ptr<OVLayout> layout_;
    float progress_ = 0;
};
