#pragma once
// The outlined look of the app's own two-way choosers (the folder options' order and sort, the
// history screen's mode): a one-point rounded outline, the selected segment filled inside it
// (clipped to the outline's corners) and, where asked, a line between segments. Titles are the
// controls' own labels. Called from a control's drawRect, on the current context; main thread only.

#include "Platform/Graphics/Color.h"

namespace ui {
class SegmentedControl;
}

void ovDrawOutlinedSegments(const ui::SegmentedControl& control, double cornerRadius, const gfx::Color& outline,
                            const gfx::Color& selectedFill, bool dividers);
