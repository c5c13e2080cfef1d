#pragma once
// Lets any view report its height for a given width, and its width for a given height. A view
// that can wrap or clip its content to a preferred maximum size (a label, a layout host) is told
// the fixed dimension before its intrinsic size is read.

#include "Platform/UI/View.h"

// Views that take preferred maximum layout sizes implement this (the label takes a width
// through its own setter and is handled by the functions below).
class OVPreferredMaxLayoutSizeView {
public:
    virtual ~OVPreferredMaxLayoutSizeView() = default;
    virtual void setPreferredMaxLayoutWidth(float width) = 0;
    virtual void setPreferredMaxLayoutHeight(float height) = 0;
};

// Sends the preferred maximum width (height) when the view takes one; false when it does not.
bool ovSendPreferredMaxLayoutWidth(ui::View& view, float width);
bool ovSendPreferredMaxLayoutHeight(ui::View& view, float height);

// The height of the view's intrinsic size once it has been told the width (0 for no view).
float ovIntrinsicContentHeightForWidth(ui::View* view, float width);
// The width of the view's intrinsic size once it has been told the height (0 for no view).
float ovIntrinsicContentWidthForHeight(ui::View* view, float height);
