#pragma once
// The base of the grid's item tiles: it shows one media item, held weakly (a tile never keeps an
// item alive), and tells subclasses through itemChanged when a different item arrives, also when
// reuse takes the item away. Main thread only.

#include "Platform/UI/CollectionCell.h"

#include <memory>

class Orvane_OVItem;

class OVItemCollectionViewCell : public ui::CollectionCell {
public:
    using ui::CollectionCell::CollectionCell;
    const char* className() const override { return "OVItemCollectionViewCell"; }

    // nil once the item is gone.
    std::shared_ptr<Orvane_OVItem> item() const { return item_.lock(); }
    // A different object (nil included) is stored and announced by itemChanged; the same one does
    // nothing.
    void setItem(const std::shared_ptr<Orvane_OVItem>& item);
    // Subclasses show the new item (or none) here.
    virtual void itemChanged() {}
    // Lets the item go (itemChanged then runs when the cell had one).
    void prepareForReuse() override;

private:
    std::weak_ptr<Orvane_OVItem> item_;
};
