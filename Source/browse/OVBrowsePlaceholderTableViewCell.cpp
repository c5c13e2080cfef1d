#include "Source/browse/OVBrowsePlaceholderTableViewCell.h"

#include "Platform/UI/Label.h"
#include "Source/browse/OVBrowseCellStyles.h"
#include "Source/browse/OVBrowseNoticeCellSupport.h"
#include "Source/ui-framework/OVLayout.h"
#include "Source/ui-framework/OVLayoutBuilder.h"

OVBrowsePlaceholderTableViewCell::OVBrowsePlaceholderTableViewCell(Style style, std::string reuseIdentifier)
    : OVTableViewCell(style, std::move(reuseIdentifier))
{
    ovRegisterBrowseCellStyles();
    label_ = std::make_shared<ui::Label>(gfx::Rect{});
    label_->setText(kText);
    contentView()->addSubview(label_);
}

void OVBrowsePlaceholderTableViewCell::layoutSubviews()
{
    ovStyleCellIfNeeded(*this);
    OVTableViewCell::layoutSubviews();
    if (!layout_) {
        layout_ = std::make_shared<OVLayout>();
        OVLayoutBuilder b(layout_->layoutActions());
        b.view(label_)->left()->equals()->container()->left()->plus(sideMargin_);
        b.view(label_)->right()->equals()->container()->right()->minus(sideMargin_);
        b.view(label_)->stretchToContainerVertically();
    }
    layout_->performLayoutInContainerView(contentView());
    ovStretchSeparatorsOfCell(*this, *contentView());
}
