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
    // The bar's field joins the bar now rather than at the bar's first layout, which comes after
    // the cell's styling: the stylesheet's colour for its typed text reaches it that way.
    searchBar_->textField();
}

void OVBrowseSearchCollectionViewCell::layoutSubviews()
{
    ovStyleCellIfNeeded(*this);
    ui::CollectionCell::layoutSubviews();
    searchBar_->setFrame(bounds());
}
