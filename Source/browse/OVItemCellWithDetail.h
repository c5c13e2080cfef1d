#pragma once
// What the list's detail row and the grid's detail tile share: the cell completes its item's
// details only while it shows the item, and makes its thumbnail from the item's snapshot, kept
// under the transient property the cell kind names. Subclasses give the thumbnail's size and
// corner radius and show the finished load in detailsLoaded. Main thread only.

#include "Source/browse/OVItemCellDetailLoader.h"

#include <memory>
#include <string>
#include <utility>

namespace ui {
class View;
}

template <class ItemCell>
class OVItemCellWithDetail : public ItemCell, public OVItemCellDetailHost {
public:
    template <class... Args>
    explicit OVItemCellWithDetail(std::string snapshotKey, Args&&... args)
        : ItemCell(std::forward<Args>(args)...), loader_(*this, *this, std::move(snapshotKey))
    {
    }

    // Decides whether a load is needed; subclasses call it first, then show the item.
    void itemChanged() override
    {
        loader_.itemChanged();
        ItemCell::itemChanged();
    }
    void loadDetails() { loader_.loadDetails(); }
    bool processThumbnail() { return loader_.processThumbnail(); }
    // Cancels what the cell started, then lets the item go.
    void prepareForReuse() override
    {
        loader_.cancelRunningLoad();
        ItemCell::prepareForReuse();
        loader_.cancelPendingLoad();
    }
    // A cell taken off screen drops its load that has not started: the screen keeps such cells
    // until it reuses them, and their item is no longer shown.
    void willMoveToSuperview(ui::View* newSuperview) override
    {
        ItemCell::willMoveToSuperview(newSuperview);
        if (!newSuperview) loader_.cancelPendingLoad();
    }

    std::shared_ptr<Orvane_OVItem> detailItem() const override { return this->item(); }
    const std::shared_ptr<OVItemDetailsLoadHandle>& callHandle() const { return loader_.callHandle(); }
    const OVItemCellDetailLoader& detailLoader() const { return loader_; }

private:
    OVItemCellDetailLoader loader_;
};
