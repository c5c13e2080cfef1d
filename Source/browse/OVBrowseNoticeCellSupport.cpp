/*
 * Widens the thin siblings of a cell's content view to the full row.
 */
#include "Source/browse/OVBrowseNoticeCellSupport.h"

#include "Platform/UI/View.h"

void ovStretchSeparatorsOfCell(ui::View& cell, ui::View& contentView)
{
    auto parent = contentView.superview();
    if (!parent) return;
    for (const auto& view : parent->subviews()) {
        gfx::Rect frame = view->frame();
        // Separators are recognised by height alone; anything taller than 1 point keeps its frame.
        if (frame.size.height > 1) continue;
        frame.origin.x = 0;
        frame.size.width = cell.bounds().size.width + 1;
        view->setFrame(frame);
    }
}
