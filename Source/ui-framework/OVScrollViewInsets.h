#pragma once
// What the table and the collection view share about their insets and scrolling: the client's
// inset and a pulled refresh header's inset add up; after an inset change the offset settles
// against the new inset; and a cell is scrolled into the part the client's inset leaves visible.

#include "Platform/Graphics/Geometry.h"

namespace ui {
class ScrollView;
}

// The two insets added side by side.
gfx::EdgeInsets ovSumOfInsets(const gfx::EdgeInsets& a, const gfx::EdgeInsets& b);

// After the content inset became `total`: unless decelerating, a nudge down and back makes the
// scroll view settle its offset against it. Then, with no finger down (and `mayPullBack`), content
// left beyond the new top edge comes back to that edge (inside the caller's animation, with it):
// the scroll view keeps its offset when the inset changes, so a grown header inset would otherwise
// be bounced past and a removed one left open.
void ovSettleOffsetAfterInsetChange(ui::ScrollView& view, const gfx::EdgeInsets& total, bool mayPullBack = true);

// Scrolls so that `frame` (in content coordinates) shows with `margin` around it inside the part
// the client's inset leaves visible; the top never goes above the minimal scrollable amount, the
// bottom never past the content's end.
void ovScrollToShowFrame(ui::ScrollView& view, const gfx::Rect& frame, double margin, const gfx::EdgeInsets& clientInset,
                         double minimalScrollableAmount, bool animated);
