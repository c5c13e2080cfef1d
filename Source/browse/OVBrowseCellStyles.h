#pragma once
// Makes the browse cells' classes and their stylesheet properties (the folder's rows and tiles, the
// home screen's rows, header and background) known to the stylesheet
// engine (once; later calls do nothing), styles a cell's tree the first time it is laid out, and
// restyles a table row or header when it is handed out.
// Main thread only.

namespace ui {
class View;
}

void ovRegisterBrowseCellStyles();
// Styles the cell and its subviews now when they were never styled or wait for styling.
void ovStyleCellIfNeeded(ui::View& cell);
// Styles a table cell or header now, with the parts that join it only when first laid out (a
// cell's content view; a header's content and background views).
void ovRestyleTableRowNow(ui::View& view);
