/*
 * Builds the lines that edge a cell, placed from the container's bounds at the time of the call.
 * The caller adds the returned line to a view; nothing here does.
 */
#include "Source/widgets/OVCellBorder.h"

// Takes no touches, so a tap on the line goes to what lies beneath it.
OVCellBorder::OVCellBorder(const gfx::Rect& frame) : ui::View(frame) { setUserInteractionEnabled(false); }

std::shared_ptr<OVCellBorder> OVCellBorder::atTopOf(const ui::View& container, const gfx::Color& color)
{
    const gfx::Rect& b = container.bounds();
    auto line = std::make_shared<OVCellBorder>(gfx::Rect{0, 0, b.size.width, kThickness});
    line->setAutoresizingMask(FlexibleWidth);
    line->setBackgroundColor(color);
    return line;
}

std::shared_ptr<OVCellBorder> OVCellBorder::atBottomOf(const ui::View& container, const gfx::Color& color)
{
    const gfx::Rect& b = container.bounds();
    // In a container 44 pt high the line sits at y 43, and the flexible top margin keeps it at the
    // edge when the height changes.
    auto line = std::make_shared<OVCellBorder>(gfx::Rect{0, b.size.height - kThickness, b.size.width, kThickness});
    line->setAutoresizingMask(FlexibleWidth | FlexibleTopMargin);
    line->setBackgroundColor(color);
    return line;
}

void OVCellBorder::setBackgroundColor(std::optional<gfx::Color> color)
{
    if (!color || color->alpha <= 0) return;
    ui::View::setBackgroundColor(color);
}
