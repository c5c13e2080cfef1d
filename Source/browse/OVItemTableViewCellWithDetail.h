#pragma once
// A list row that completes its item's details while it shows the item (see OVItemCellWithDetail);
// its thumbnail is kept under "ScaledDownSnapshotForList". Main thread only.

#include "Source/browse/OVItemCellWithDetail.h"
#include "Source/browse/OVItemTableViewCell.h"
#include "Source/media/OVPropertyKeys.h"

class OVItemTableViewCellWithDetail : public OVItemCellWithDetail<OVItemTableViewCell> {
public:
    explicit OVItemTableViewCellWithDetail(Style style = Style::Default, std::string reuseIdentifier = "")
        : OVItemCellWithDetail(kOVPropertyScaledDownSnapshotForList, style, std::move(reuseIdentifier))
    {
    }
    const char* className() const override { return "OVItemTableViewCellWithDetail"; }
};
