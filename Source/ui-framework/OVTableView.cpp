#include "Source/ui-framework/OVTableView.h"

OVTableView::OVTableView(const gfx::Rect& frame, Style style) : ui::TableView(frame, style) {}

void OVTableView::beginUpdates()
{
    ui::TableView::beginUpdates();
}

void OVTableView::endUpdates()
{
    bool outermost = updateDepth() == 1;
    ui::TableView::endUpdates();
    if (outermost) ovFixSeparators();
}

void OVTableView::ovFixSeparators()
{
    for (auto& cell : visibleCells())
        if (auto* fixing = dynamic_cast<OVSeparatorFixingCell*>(cell.get())) fixing->ovFixSeparator();
}
