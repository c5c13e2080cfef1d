#include "Source/browse/OVItemTableViewCell.h"

#include "Source/browse/OVBrowseCellStyles.h"
#include "Source/media/Orvane_OVItem.h"

OVItemTableViewCell::OVItemTableViewCell(Style style, std::string reuseIdentifier)
    : OVSwipeableTableViewCell(style, std::move(reuseIdentifier))
{
    ovRegisterBrowseCellStyles();
}

void OVItemTableViewCell::setItem(const std::shared_ptr<Orvane_OVItem>& item)
{
    // Compared by identity, also once the item is gone: a row whose item died still hears of nil,
    // so that it stops showing it.
    const std::weak_ptr<Orvane_OVItem> next = item;
    if (!item_.owner_before(next) && !next.owner_before(item_)) return;
    item_ = item;
    itemChanged();
}

void OVItemTableViewCell::prepareForReuse()
{
    OVSwipeableTableViewCell::prepareForReuse();
    setItem(nullptr);
}

void OVItemTableViewCell::setTextMarginLeft(float v)
{
    textMarginLeft_ = v;
    layout_.reset();
    setNeedsLayout();
}
