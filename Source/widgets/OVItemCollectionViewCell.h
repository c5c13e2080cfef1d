#pragma once
// The base of the grid's item tiles: a collection cell that shows one media item (see OVItemCell).
// Main thread only.

#include "Platform/UI/CollectionCell.h"
#include "Source/widgets/OVItemCell.h"

class OVItemCollectionViewCell : public OVItemCell<ui::CollectionCell> {
public:
    using OVItemCell::OVItemCell;
    const char* className() const override { return "OVItemCollectionViewCell"; }
};
