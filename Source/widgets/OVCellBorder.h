#pragma once
// A one-point line along an edge of a cell's background. It keeps its colour when it is asked to
// take a colour it would not show (alpha 0, or none): a highlighted or selected row, or a style
// that clears the backgrounds of what it holds, must not wipe the row's borders. Main thread only.

#include "Platform/UI/View.h"

#include <memory>

class OVCellBorder : public ui::View {
public:
    static constexpr double kThickness = 1;

    explicit OVCellBorder(const gfx::Rect& frame = {});
    const char* className() const override { return "OVCellBorder"; }

    // A line across the top of `container`'s bounds that grows with its width.
    static std::shared_ptr<OVCellBorder> atTopOf(const ui::View& container, const gfx::Color& color);
    // A line across the bottom that grows with the width and stays at the bottom.
    static std::shared_ptr<OVCellBorder> atBottomOf(const ui::View& container, const gfx::Color& color);

    // Applied only when the colour's alpha is above 0.
    void setBackgroundColor(std::optional<gfx::Color> color) override;
};
