#pragma once
// A grid tile that completes its item's details while it shows the item (see
// OVItemCellWithDetail); its thumbnail is kept under "ScaledDownSnapshotForGrid". Main thread only.

#include "Source/browse/OVItemCellWithDetail.h"
#include "Source/widgets/OVItemCollectionViewCell.h"

class OVItemCollectionViewCellWithDetail : public OVItemCellWithDetail<OVItemCollectionViewCell> {
public:
    explicit OVItemCollectionViewCellWithDetail(const gfx::Rect& frame = {});
    const char* className() const override { return "OVItemCollectionViewCellWithDetail"; }
};
