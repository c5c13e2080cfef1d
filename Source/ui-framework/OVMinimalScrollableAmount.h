#pragma once
// A scroll view whose content can always be scrolled by at least an amount: the list and grid
// screens keep their search bar above the first row that way.

#include "Platform/Graphics/Geometry.h"

namespace ui {
class ScrollView;
}

class OVMinimalScrollableAmount {
public:
    virtual ~OVMinimalScrollableAmount() = default;
    // Points; 0 turns it off.
    virtual float minimalScrollableAmount() const = 0;
    virtual void setMinimalScrollableAmount(float amount) = 0;
};

// The content size a view scrollable by at least `amount` points (not 0) takes for content of `size`
// under `inset`: short content is padded to the view's height plus the amount and shows no vertical
// indicator. Sets the view's indicators.
gfx::Size ovPaddedContentSize(ui::ScrollView& view, gfx::Size size, const gfx::EdgeInsets& inset, double amount);
