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

    // Makes the "startColor" and "endColor" style properties known to the stylesheet engine, so
    // that a gradient's colours can come from the stylesheet (the list's active marker's do);
    // runs once, whatever calls it first (every constructor does).
    static void registerStyleProperties();

    // Horizontal runs from the left edge to the right, vertical from the top to the bottom.
    void setOrientation(int32_t orientation);
    int32_t orientation() const { return orientation_; }

    // Each colour: getter, setter, the highlighted getter and setter, and the field of both sets.
#define OV_LINEAR_GRADIENT_COLORS(X)                                                                                   \
    X(startColor, setStartColor, highlightedStartColor, setHighlightedStartColor, start)                              \
    X(endColor, setEndColor, highlightedEndColor, setHighlightedEndColor, end)                                        \
    X(leftBorderColor, setLeftBorderColor, highlightedLeftBorderColor, setHighlightedLeftBorderColor, left)           \
    X(rightBorderColor, setRightBorderColor, highlightedRightBorderColor, setHighlightedRightBorderColor, right)       \
    X(topBorderColor, setTopBorderColor, highlightedTopBorderColor, setHighlightedTopBorderColor, top)                \
    X(bottomBorderColor, setBottomBorderColor, highlightedBottomBorderColor, setHighlightedBottomBorderColor, bottom)

#define OV_LINEAR_GRADIENT_ACCESSORS(getter, setter, highlightedGetter, highlightedSetter, field)                     \
    const OptionalColor& getter() const { return normal_.field; }                                                      \
    void setter(OptionalColor color) { set(normal_.field, color); }                                                    \
    const OptionalColor& highlightedGetter() const { return highlighted_.field; }                                      \
    void highlightedSetter(OptionalColor color) { set(highlighted_.field, color); }
    OV_LINEAR_GRADIENT_COLORS(OV_LINEAR_GRADIENT_ACCESSORS)
#undef OV_LINEAR_GRADIENT_ACCESSORS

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
