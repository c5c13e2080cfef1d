#include "Source/browse/OVBrowseSearchCollectionViewCell.h"

#include "Platform/UI/SearchBar.h"
#include "Source/browse/OVBrowseCellStyles.h"

OVBrowseSearchCollectionViewCell::OVBrowseSearchCollectionViewCell(const gfx::Rect& frame) : ui::CollectionCell(frame)
{
    ovRegisterBrowseCellStyles();
    searchBar_ = std::make_shared<ui::SearchBar>(bounds());
    searchBar_->setSearchBarStyle(ui::SearchBar::Style::Minimal);
    searchBar_->setPlaceholder(kPlaceholder);
    contentView()->addSubview(searchBar_);
}

void OVBrowseSearchCollectionViewCell::layoutSubviews()
{
    ovStyleCellIfNeeded(*this);
    ui::CollectionCell::layoutSubviews();
    searchBar_->setFrame(bounds());
}
