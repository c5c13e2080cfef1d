#include "Source/browse/OVFolderItemCollectionViewCell.h"

#include "Platform/UI/ImageView.h"
#include "Platform/UI/Label.h"
#include "Source/browse/OVBrowseCellStyles.h"
#include "Source/media/Orvane_OVItem.h"
#include "Source/ui-framework/OVLayout.h"
#include "Source/ui-framework/OVLayoutBuilder.h"
#include "Source/widgets/OVStyleKit.h"

OVFolderItemCollectionViewCell::OVFolderItemCollectionViewCell(const gfx::Rect& frame) : OVItemCollectionViewCell(frame)
{
    ovRegisterBrowseCellStyles();
    icon_ = std::make_shared<ui::ImageView>();
    title_ = std::make_shared<ui::Label>(gfx::Rect{});
    title_->setNumberOfLines(3);
    title_->setLineBreakMode(ui::LineBreakMode::TruncateTail);
    contentView()->addSubview(icon_);
    contentView()->addSubview(title_);
}

void OVFolderItemCollectionViewCell::setHorizontalSpacing(float v)
{
    horizontalSpacing_ = v;
    layout_.reset();
    setNeedsLayout();
}

void OVFolderItemCollectionViewCell::itemChanged()
{
    auto item = this->item();
    // A name from the server is text to show, never markup.
    title_->setText(item ? item->displayName() : std::string());
    icon_->setImage(OVStyleKit::imageOfFolderIconGrid());
    setNeedsLayout();
}

void OVFolderItemCollectionViewCell::setHighlighted(bool highlighted)
{
    OVItemCollectionViewCell::setHighlighted(highlighted);
    icon_->setAlpha(highlighted ? 0.5 : 1.0);
}

const std::shared_ptr<OVLayout>& OVFolderItemCollectionViewCell::layout()
{
    if (layout_) return layout_;
    layout_ = std::make_shared<OVLayout>();
    OVLayoutBuilder b(layout_->layoutActions());
    b.view(icon_)->left()->equals()->container()->left();
    b.view(icon_)->centerY()->equals()->container()->height()->divideBy(2);
    b.view(title_)->stretchToContainerVertically();
    b.view(title_)->left()->equals()->view(icon_)->right()->plus(horizontalSpacing_);
    b.view(title_)->right()->equals()->container()->right();
    return layout_;
}

void OVFolderItemCollectionViewCell::layoutSubviews()
{
    ovStyleCellIfNeeded(*this);
    OVItemCollectionViewCell::layoutSubviews();
    layout()->performLayoutInContainerView(contentView());
}
