#pragma once
// An invisible view that a container places to mark a band of the screen that content keeps
// clear of (under a bar, above a footer or a mini player). Controllers measure how much of a
// view's height it covers and inset their scroll views by that much. Never drawn.

#include "Platform/UI/View.h"

class OVLayoutGuide : public ui::View {
public:
    using ui::View::View;
    const char* className() const override { return "OVLayoutGuide"; }

    // Points of `view`'s height that the guide covers: only the vertical extent counts, so a
    // guide beside the view still measures its vertical overlap. 0 for no view or no overlap.
    float lengthInView(const ui::View* view) const;
};
