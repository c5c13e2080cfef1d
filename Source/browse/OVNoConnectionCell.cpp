/*
 * Adds to the vertical insets the base computes for the given size, leaving its left and right
 * values unchanged.
 */
#include "Source/browse/OVNoConnectionCell.h"

gfx::EdgeInsets OVNoConnectionCell::contentInsetsForContainerSize(gfx::Size size) const
{
    gfx::EdgeInsets insets = OVSettingsTableViewCellWithLabel::contentInsetsForContainerSize(size);
    insets.top += 4;
    insets.bottom += 6;
    return insets;
}
