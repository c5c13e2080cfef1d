/*
 * Repeats one picture over the bounds, drawing just the tiles that the dirty rectangle touches. A
 * new picture set through setPattern asks for a redraw, and drawRect then works out the first tile
 * and steps right and down from it.
 */
#include "Source/widgets/OVPatternView.h"

#include "Platform/Graphics/Context.h"
#include "Platform/Graphics/Image.h"

#include <cmath>

OVPatternView::OVPatternView(const gfx::Rect& frame, std::shared_ptr<const gfx::Image> pattern)
    : ui::View(frame), pattern_(std::move(pattern))
{
    // Decoration only: touches go to whatever lies behind the view.
    setUserInteractionEnabled(false);
}

void OVPatternView::setPattern(std::shared_ptr<const gfx::Image> pattern)
{
    // Compared by pointer, so setting the same picture again costs no redraw.
    if (pattern == pattern_) return;
    pattern_ = std::move(pattern);
    setNeedsDisplay();
}

void OVPatternView::drawRect(const gfx::Rect& rect)
{
    gfx::Context* context = gfx::Context::current();
    if (!context || !pattern_ || pattern_->isEmpty()) return;
    const gfx::Size tile = pattern_->size();
    // A tile without width or height would keep the loops below from ever advancing. Written this
    // way round, the test also stops on NaN.
    if (!(tile.width > 0 && tile.height > 0)) return;
    const gfx::Rect& b = bounds();
    // Only the tiles that meet the rectangle being drawn, each at its place in the bounds' grid.
    const gfx::Rect area = rect.intersection(b);
    if (area.isEmpty()) return;
    context->save();
    context->clipToRect(area);
    // Steps back to the start of the tile that holds the area's left edge: with tiles 20 wide and
    // an area from 50, floor(2.5) * 20 gives 40, and the clip hides the first 10 points. The grid
    // thus stays put whichever part is redrawn.
    const double firstX = b.minX() + std::floor((area.minX() - b.minX()) / tile.width) * tile.width;
    const double firstY = b.minY() + std::floor((area.minY() - b.minY()) / tile.height) * tile.height;
    for (double y = firstY; y < area.maxY(); y += tile.height)
        for (double x = firstX; x < area.maxX(); x += tile.width) context->drawImage(*pattern_, {x, y, tile.width, tile.height});
    context->restore();
}
