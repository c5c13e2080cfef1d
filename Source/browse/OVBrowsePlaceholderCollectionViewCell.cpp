#include "Source/browse/OVBrowsePlaceholderCollectionViewCell.h"

#include "Platform/UI/Label.h"
#include "Platform/UI/Screen.h"
#include "Platform/UI/Styler.h"
#include "Source/browse/OVBrowseCellStyles.h"
#include "Source/browse/OVBrowsePlaceholderTableViewCell.h"
#include "Source/ui-framework/OVLayout.h"
#include "Source/ui-framework/OVLayoutBuilder.h"

OVBrowsePlaceholderCollectionViewCell::OVBrowsePlaceholderCollectionViewCell(const gfx::Rect& frame)
    : ui::CollectionCell(frame)
{
    ovRegisterBrowseCellStyles();
    label_ = std::make_shared<ui::Label>(gfx::Rect{});
    label_->setText(OVBrowsePlaceholderTableViewCell::kText);
    separator_ = std::make_shared<ui::View>(gfx::Rect{});
    ui::style::setStyleClass(*separator_, "separator");
    contentView()->addSubview(label_);
    contentView()->addSubview(separator_);
}

void OVBrowsePlaceholderCollectionViewCell::layoutSubviews()
{
    ovStyleCellIfNeeded(*this);
    ui::CollectionCell::layoutSubviews();
    if (!layout_) {
        layout_ = std::make_shared<OVLayout>();
        OVLayoutBuilder b(layout_->layoutActions());
        b.view(label_)->left()->equals()->container()->left()->plus(sideMargin_);
        b.view(label_)->right()->equals()->container()->right()->minus(sideMargin_);
        b.view(label_)->stretchToContainerVertically();
        b.view(separator_)->stretchToContainerHorizontally();
        b.view(separator_)->bottom()->equals()->container()->bottom();
        b.view(separator_)->height()->value(float(1 / ui::Screen::main().scale()));
    }
    layout_->performLayoutInContainerView(contentView());
}
