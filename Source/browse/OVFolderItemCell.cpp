/*
 * Fills and places a cell that shows a sub-folder, for the list row and the grid tile alike. The
 * views are built once; itemChanged then renews their content for the cell's item, and
 * layoutSubviews places them by the layout that the derived cell supplies. The instantiations at
 * the end produce the member code, which the header only declares.
 */
#include "Source/browse/OVFolderItemCell.h"

#include "Platform/UI/ImageView.h"
#include "Platform/UI/Label.h"
#include "Source/browse/OVBrowseCellStyles.h"
#include "Source/browse/OVItemTableViewCell.h"
#include "Source/media/Orvane_OVItem.h"
#include "Source/ui-framework/OVLayout.h"
#include "Source/widgets/OVItemCollectionViewCell.h"

// Runs inside the constructor, where the derived cell's folderIcon cannot be called yet, so the
// icon view stays without an image until itemChanged.
template <class ItemCell>
void OVFolderItemCell<ItemCell>::addParts(int titleLines)
{
    ovRegisterBrowseCellStyles();
    icon_ = std::make_shared<ui::ImageView>();
    title_ = std::make_shared<ui::Label>(gfx::Rect{});
    title_->setNumberOfLines(titleLines);
    title_->setLineBreakMode(ui::LineBreakMode::TruncateTail);
    this->contentView()->addSubview(icon_);
    this->contentView()->addSubview(title_);
}

template <class ItemCell>
void OVFolderItemCell<ItemCell>::itemChanged()
{
    auto item = this->item();
    // A name from the server is text to show, never markup.
    title_->setText(item ? item->displayName() : std::string());
    icon_->setImage(folderIcon());
    this->setNeedsLayout();
}

template <class ItemCell>
void OVFolderItemCell<ItemCell>::layoutSubviews()
{
    // Styling comes first, so that what it sets is in place when the layout is performed.
    ovStyleCellIfNeeded(*this);
    ItemCell::layoutSubviews();
    layout()->performLayoutInContainerView(this->contentView());
}

// The two cell kinds that show a sub-folder.
template class OVFolderItemCell<OVItemTableViewCell>;
template class OVFolderItemCell<OVItemCollectionViewCell>;
