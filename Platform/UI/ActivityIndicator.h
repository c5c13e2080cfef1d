#pragma once
// The spinner: animates while an operation runs; by default it hides while stopped.
// Main-thread only. Twelve round spokes fade around the circle; while animating the brightest
// moves on one spoke every twelfth of a second, on the frame clock, and only while the spinner
// is animating, in a window and not hidden: a stopped or hidden spinner costs no frames.

#include "Platform/UI/View.h"

#include <memory>
#include <optional>

namespace ui {

class DisplayLink;

class ActivityIndicator : public View {
public:
    enum class Style { WhiteLarge = 0, White = 1, Gray = 2 };

    static constexpr int kSpokes = 12;
    // Seconds for the brightest spoke to go once around.
    static constexpr double kPeriod = 1.0;

    explicit ActivityIndicator(Style style = Style::White);
    ~ActivityIndicator() override;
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
    bool drawsContent() const override { return true; }
    void drawRect(const gfx::Rect& rect) override;
    void setHidden(bool hidden) override;
    void didMoveToWindow() override;
    // The spoke drawn brightest now (0 = at twelve o'clock, going clockwise).
    int leadingSpoke() const { return lead_; }
    // Whether it is asking the frame clock for frames.
    bool isTicking() const { return link_ != nullptr; }

private:
    double side() const { return style_ == Style::WhiteLarge ? 37 : 20; }
    // Starts or stops the frame link to match whether the spokes can be seen turning.
    void updateTicking();
    void tick();

    Style style_;
    std::optional<gfx::Color> color_;
    bool animating_ = false;
    bool hidesWhenStopped_ = true;
    int lead_ = 0;
    double startTime_ = 0;
    std::shared_ptr<DisplayLink> link_;
};

}  // namespace ui
