#pragma once
// Helpers the browse notice cells share. Main thread only.

namespace ui {
class View;
}

// Pulls the platform's separator line (any subview of the content view's superview at most 1 pt
// high) to the cell's left edge and across its whole width.
void ovStretchSeparatorsOfCell(ui::View& cell, ui::View& contentView);
