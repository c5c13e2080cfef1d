/*
 * Resolves one utility view's width; just -1 asks the view, so 0 counts as fixed.
 */
#include "Source/ui-framework/OVSwipableTableViewCellUtilityViewRecord.h"

#include "Source/ui-framework/OVLayoutDependentContentSize.h"

float OVSwipableTableViewCellUtilityViewRecord::widthForHeight(float height) const
{
    if (width_ != -1) return width_;
    return ovIntrinsicContentWidthForHeight(view_.get(), height);
}
