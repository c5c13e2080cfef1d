#include "Source/browse/OVFolderItemTableViewCell.h"

#include "Platform/UI/ImageView.h"
#include "Platform/UI/Label.h"
#include "Source/browse/OVBrowseCellStyles.h"
#include "Source/media/Orvane_OVItem.h"
#include "Source/ui-framework/OVLayout.h"
#include "Source/ui-framework/OVLayoutBuilder.h"
#include "Source/widgets/OVStyleKit.h"

OVFolderItemTableViewCell::OVFolderItemTableViewCell(Style style, std::string reuseIdentifier)
    : OVItemTableViewCell(style, std::move(reuseIdentifier))
{
    ovRegisterBrowseCellStyles();
    icon_ = std::make_shared<ui::ImageView>();
    title_ = std::make_shared<ui::Label>(gfx::Rect{});
    title_->setNumberOfLines(2);
    title_->setLineBreakMode(ui::LineBreakMode::TruncateTail);
    contentView()->addSubview(icon_);
    contentView()->addSubview(title_);
}

void OVFolderItemTableViewCell::itemChanged()
{
    auto item = this->item();
    // A name from the server is text to show, never markup.
    title_->setText(item ? item->displayName() : std::string());
    icon_->setImage(OVStyleKit::imageOfFolderIcon());
    setNeedsLayout();
}

const std::shared_ptr<OVLayout>& OVFolderItemTableViewCell::layout()
{
    if (layout_) return layout_;
    layout_ = std::make_shared<OVLayout>();
    OVLayoutBuilder b(layout_->layoutActions());
    b.view(title_)->stretchToContainerVertically();
    b.view(title_)->left()->equals()->container()->left()->plus(textMarginLeft_);
    b.view(title_)->right()->equals()->container()->right()->minus(textMarginRight_);
    b.view(icon_)->centerY()->equals()->view(title_)->centerY();
    b.view(icon_)->right()->equals()->view(title_)->left()->minus(horizontalSpacing_);
    return layout_;
}

void OVFolderItemTableViewCell::layoutSubviews()
{
    ovStyleCellIfNeeded(*this);
    OVItemTableViewCell::layoutSubviews();
    layout()->performLayoutInContainerView(contentView());
}
