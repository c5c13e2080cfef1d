#pragma once
// Makes the browse cells' classes and their stylesheet properties known to the stylesheet
// engine (once; later calls do nothing), and styles a cell's tree the first time it is laid out.
// Main thread only.

namespace ui {
class View;
}

void ovRegisterBrowseCellStyles();
// Styles the cell and its subviews now when they were never styled or wait for styling.
void ovStyleCellIfNeeded(ui::View& cell);
