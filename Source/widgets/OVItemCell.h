#pragma once
// What the browse screens' item rows and tiles share: the one media item a cell shows, held
// weakly (a cell never keeps an item alive), and itemChanged, which tells subclasses when a
// different item arrives, also when reuse takes the item away. Main thread only.

#include <memory>

class Orvane_OVItem;

template <class Cell>
class OVItemCell : public Cell {
public:
    using Cell::Cell;

    // nil once the item is gone.
    std::shared_ptr<Orvane_OVItem> item() const { return item_.lock(); }
    // A different object (nil included) is stored and announced by itemChanged; the same one does
    // nothing.
    void setItem(const std::shared_ptr<Orvane_OVItem>& item)
    {
        // Compared by identity, also once the item is gone: a cell whose item died still hears
        // of nil, so that it stops showing it.
        const std::weak_ptr<Orvane_OVItem> next = item;
        if (!item_.owner_before(next) && !next.owner_before(item_)) return;
        item_ = item;
        itemChanged();
    }
    // Subclasses show the new item (or none) here.
    virtual void itemChanged() {}
    // Lets the item go (itemChanged then runs when the cell had one).
    void prepareForReuse() override
    {
        Cell::prepareForReuse();
        setItem(nullptr);
    }

private:
    std::weak_ptr<Orvane_OVItem> item_;
};
