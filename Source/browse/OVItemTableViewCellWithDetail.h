#pragma once
// A list row that completes its item's details only while it shows the item, and makes the
// row's thumbnail from the item's snapshot (kept under "ScaledDownSnapshotForList"). Subclasses
// give the thumbnail's size and corner radius and show the finished load in detailsLoaded.
// Main thread only.

#include "Source/browse/OVItemCellDetailLoader.h"
#include "Source/browse/OVItemTableViewCell.h"

class OVItemTableViewCellWithDetail : public OVItemTableViewCell, public OVItemCellDetailHost {
public:
    explicit OVItemTableViewCellWithDetail(Style style = Style::Default, std::string reuseIdentifier = "");
    const char* className() const override { return "OVItemTableViewCellWithDetail"; }

    // Decides whether a load is needed; subclasses call it first, then show the item.
    void itemChanged() override;
    void loadDetails() { loader_.loadDetails(); }
    bool processThumbnail() { return loader_.processThumbnail(); }
    // Cancels what the cell started, then lets the item go.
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
