#pragma once
// A grid tile that completes its item's details only while it shows the item, and makes the
// tile's thumbnail from the item's snapshot (kept under "ScaledDownSnapshotForGrid"). The twin of
// the list's detail row. Main thread only.

#include "Source/browse/OVItemCellDetailLoader.h"
#include "Source/widgets/OVItemCollectionViewCell.h"

class OVItemCollectionViewCellWithDetail : public OVItemCollectionViewCell, public OVItemCellDetailHost {
public:
    explicit OVItemCollectionViewCellWithDetail(const gfx::Rect& frame = {});
    const char* className() const override { return "OVItemCollectionViewCellWithDetail"; }

    void itemChanged() override;
    void loadDetails() { loader_.loadDetails(); }
    bool processThumbnail() { return loader_.processThumbnail(); }
    void prepareForReuse() override;
    // A cell taken off screen drops its load that has not started: the list keeps such cells
    // until it reuses them, and their item is no longer shown.
    void willMoveToSuperview(ui::View* newSuperview) override;

    std::shared_ptr<Orvane_OVItem> detailItem() const override { return item(); }
    const std::shared_ptr<OVItemDetailsLoadHandle>& callHandle() const { return loader_.callHandle(); }
    const OVItemCellDetailLoader& detailLoader() const { return loader_; }

private:
    OVItemCellDetailLoader loader_;
};
