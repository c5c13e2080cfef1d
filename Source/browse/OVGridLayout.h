#pragma once
// The browse grid's layout: the flow layout, prepared again only when the grid's size changes
// (scrolling never re-lays it out), and asking the grid afresh for every item's size and every
// section's insets at each preparation. Main thread only.

#include "Platform/UI/CollectionViewLayout.h"

#include <memory>

class OVBrowseControllerGrid;

class OVGridLayout : public ui::FlowLayout {
public:
    const char* className() const override { return "OVGridLayout"; }

    std::shared_ptr<OVBrowseControllerGrid> controller() const { return controller_.lock(); }
    void setController(std::weak_ptr<OVBrowseControllerGrid> controller) { controller_ = std::move(controller); }
    const gfx::Rect& previousBounds() const { return previousBounds_; }

    // No for bounds of the same size as the last ones seen; otherwise keeps them and answers yes.
    bool shouldInvalidateLayoutForBoundsChange(const gfx::Rect& newBounds) const override;
    void invalidateLayoutWithContext(const InvalidationContext& context) override;

private:
    mutable gfx::Rect previousBounds_;
    std::weak_ptr<OVBrowseControllerGrid> controller_;
};
