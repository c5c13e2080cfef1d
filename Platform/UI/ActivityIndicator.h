#pragma once
// The spinner: animates while an operation runs; by default it hides while stopped.
// Main-thread only.

#include "Platform/UI/View.h"

#include <optional>

namespace ui {

class ActivityIndicator : public View {
public:
    enum class Style { WhiteLarge = 0, White = 1, Gray = 2 };

    explicit ActivityIndicator(Style style = Style::White);
    const char* className() const override { return "ActivityIndicator"; }

    Style style() const { return style_; }
    void setStyle(Style style);
    // The spokes' colour: the style's own unless set.
    gfx::Color color() const;
    void setColor(std::optional<gfx::Color> color);

    void startAnimating();
    void stopAnimating();
    bool isAnimating() const { return animating_; }
    bool hidesWhenStopped() const { return hidesWhenStopped_; }
    void setHidesWhenStopped(bool hides);

    // 37 points square for the large style, 20 for the others.
    gfx::Size intrinsicContentSize() const override;
    gfx::Size sizeThatFits(gfx::Size size) const override;
    void invalidateIntrinsicContentSize() override;

private:
    double side() const { return style_ == Style::WhiteLarge ? 37 : 20; }

    Style style_;
    std::optional<gfx::Color> color_;
    bool animating_ = false;
    bool hidesWhenStopped_ = true;
};

}  // namespace ui
