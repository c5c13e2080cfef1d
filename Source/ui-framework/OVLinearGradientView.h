#pragma once
// A view that draws a linear gradient between two colours across its bounds, with optional
// 1-pt border lines on each side, and a second set of colours used while the nearest
// highlightable ancestor (a cell or a control) is highlighted or selected. Every colour is
// optional: a missing border is not drawn, a missing highlighted colour falls back to the
// normal one. Main-thread only.

#include "Platform/UI/View.h"

#include <cstdint>
#include <optional>

class OVLinearGradientView : public ui::View {
public:
    enum Orientation : int32_t { Horizontal = 0, Vertical = 1 };
    using OptionalColor = std::optional<gfx::Color>;

    explicit OVLinearGradientView(const gfx::Rect& frame = {});
    const char* className() const override { return "OVLinearGradientView"; }

    // Horizontal runs from the left edge to the right, vertical from the top to the bottom.
    void setOrientation(int32_t orientation);
    int32_t orientation() const { return orientation_; }

    void setStartColor(OptionalColor color) { set(normal_.start, color); }
    void setEndColor(OptionalColor color) { set(normal_.end, color); }
    void setLeftBorderColor(OptionalColor color) { set(normal_.left, color); }
    void setRightBorderColor(OptionalColor color) { set(normal_.right, color); }
    void setTopBorderColor(OptionalColor color) { set(normal_.top, color); }
    void setBottomBorderColor(OptionalColor color) { set(normal_.bottom, color); }
    void setHighlightedStartColor(OptionalColor color) { set(highlighted_.start, color); }
    void setHighlightedEndColor(OptionalColor color) { set(highlighted_.end, color); }
    void setHighlightedLeftBorderColor(OptionalColor color) { set(highlighted_.left, color); }
    void setHighlightedRightBorderColor(OptionalColor color) { set(highlighted_.right, color); }
    void setHighlightedTopBorderColor(OptionalColor color) { set(highlighted_.top, color); }
    void setHighlightedBottomBorderColor(OptionalColor color) { set(highlighted_.bottom, color); }

    const OptionalColor& startColor() const { return normal_.start; }
    const OptionalColor& endColor() const { return normal_.end; }
    const OptionalColor& leftBorderColor() const { return normal_.left; }
    const OptionalColor& rightBorderColor() const { return normal_.right; }
    const OptionalColor& topBorderColor() const { return normal_.top; }
    const OptionalColor& bottomBorderColor() const { return normal_.bottom; }
    const OptionalColor& highlightedStartColor() const { return highlighted_.start; }
    const OptionalColor& highlightedEndColor() const { return highlighted_.end; }
    const OptionalColor& highlightedLeftBorderColor() const { return highlighted_.left; }
    const OptionalColor& highlightedRightBorderColor() const { return highlighted_.right; }
    const OptionalColor& highlightedTopBorderColor() const { return highlighted_.top; }
    const OptionalColor& highlightedBottomBorderColor() const { return highlighted_.bottom; }

    // Whether the nearest highlightable view, from this one up, is highlighted or selected.
    bool isShowingHighlightedColors() const;

    void layoutSubviews() override;
    bool drawsContent() const override { return true; }
    void drawRect(const gfx::Rect& rect) override;

private:
    struct Colors {
        OptionalColor start, end, left, right, top, bottom;
    };
    void set(OptionalColor& field, const OptionalColor& color);

    int32_t orientation_ = Horizontal;
    Colors normal_;
    Colors highlighted_;
};
