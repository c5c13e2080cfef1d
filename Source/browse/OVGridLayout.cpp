#include "Source/browse/OVGridLayout.h"

bool OVGridLayout::shouldInvalidateLayoutForBoundsChange(const gfx::Rect& newBounds) const
{
    if (newBounds.size.width == previousBounds_.size.width && newBounds.size.height == previousBounds_.size.height)
        return false;
    previousBounds_ = newBounds;
    return true;
}

void OVGridLayout::invalidateLayoutWithContext(const InvalidationContext& context)
{
    InvalidationContext withMetrics = context;
    withMetrics.invalidateDelegateMetrics = true;
    ui::FlowLayout::invalidateLayoutWithContext(withMetrics);
}
