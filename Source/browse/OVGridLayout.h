#pragma once
// The browse grid's layout: the flow layout's line filling, prepared again only when the grid's
// size changes (scrolling never re-lays it out), asking the grid afresh for its sizes and insets
// at each preparation. Every item of one of the grid's sections has the same size (a section holds
// one kind: the notice or search row, the folders, the videos), so the grid is asked once per
// section and the lines are filled by arithmetic. Main thread only.

#include "Platform/UI/CollectionViewLayout.h"

#include <memory>
#include <optional>
#include <vector>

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

    void prepareLayout() override;
    gfx::Size collectionViewContentSize() const override;
    std::vector<ui::LayoutAttributes> layoutAttributesForElementsInRect(const gfx::Rect& rect) const override;
    std::optional<ui::LayoutAttributes> layoutAttributesForItem(const ui::IndexPath& indexPath) const override;

private:
    struct Line {
        double top = 0, bottom = 0;
        int64_t section = 0, first = 0, count = 0;
    };
    // Without its grid the layout is the plain flow layout.
    bool own_ = false;
    gfx::Size contentSize_;
    std::vector<std::vector<gfx::Rect>> frames_;
    std::vector<Line> lines_;
    mutable gfx::Rect previousBounds_;
    std::weak_ptr<OVBrowseControllerGrid> controller_;
};
