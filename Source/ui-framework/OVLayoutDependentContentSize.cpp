/*
 * Tells a view the dimension that is already fixed, then reads the other one from its intrinsic
 * size. The order matters, because wrapped content can only report its height once it knows its
 * width.
 */
#include "Source/ui-framework/OVLayoutDependentContentSize.h"

#include "Platform/UI/Label.h"

bool ovSendPreferredMaxLayoutWidth(ui::View& view, float width)
{
    if (auto* host = dynamic_cast<OVPreferredMaxLayoutSizeView*>(&view)) {
        host->setPreferredMaxLayoutWidth(width);
        return true;
    }
    // Labels do not implement the interface, so they need this second cast.
    if (auto* label = dynamic_cast<ui::Label*>(&view)) {
        label->setPreferredMaxLayoutWidth(width);
        return true;
    }
    return false;
}

bool ovSendPreferredMaxLayoutHeight(ui::View& view, float height)
{
    if (auto* host = dynamic_cast<OVPreferredMaxLayoutSizeView*>(&view)) {
        host->setPreferredMaxLayoutHeight(height);
        return true;
    }
    // Labels end up here too: they are sent a width but no height.
    return false;
}

float ovIntrinsicContentHeightForWidth(ui::View* view, float width)
{
    if (!view) return 0;
    ovSendPreferredMaxLayoutWidth(*view, width);
    return static_cast<float>(view->intrinsicContentSize().height);
}

float ovIntrinsicContentWidthForHeight(ui::View* view, float height)
{
    if (!view) return 0;
    ovSendPreferredMaxLayoutHeight(*view, height);
    return static_cast<float>(view->intrinsicContentSize().width);
}
