#include "Source/widgets/OVItemCollectionViewCell.h"

#include "Source/media/Orvane_OVItem.h"

void OVItemCollectionViewCell::setItem(const std::shared_ptr<Orvane_OVItem>& item)
{
    // Compared by identity, also once the item is gone: a tile whose item died still hears of
    // nil, so that it stops showing it.
    const std::weak_ptr<Orvane_OVItem> next = item;
    if (!item_.owner_before(next) && !next.owner_before(item_)) return;
    item_ = item;
    itemChanged();
}

void OVItemCollectionViewCell::prepareForReuse()
{
    ui::CollectionCell::prepareForReuse();
    setItem(nullptr);
}
