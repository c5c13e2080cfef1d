#include "Source/browse/OVBrowseErrorCollectionViewCell.h"

#include "Platform/UI/Label.h"
#include "Platform/UI/Styler.h"
#include "Source/browse/OVBrowseCellStyles.h"
#include "Platform/UI/Screen.h"
#include "Source/ui-framework/OVLayout.h"
#include "Source/ui-framework/OVLayoutBuilder.h"

OVBrowseErrorCollectionViewCell::OVBrowseErrorCollectionViewCell(const gfx::Rect& frame)
    : ui::CollectionCell(frame)
{
    ovRegisterBrowseCellStyles();
    messageLabel_ = std::make_shared<ui::Label>(gfx::Rect{});
    ui::style::setStyleClass(*messageLabel_, "message");
    messageLabel_->setNumberOfLines(0);
    descriptionLabel_ = std::make_shared<ui::Label>(gfx::Rect{});
    ui::style::setStyleClass(*descriptionLabel_, "description");
    descriptionLabel_->setNumberOfLines(0);
    contentView()->addSubview(messageLabel_);
    separator_ = std::make_shared<ui::View>(gfx::Rect{});
    ui::style::setStyleClass(*separator_, "separator");
    contentView()->addSubview(descriptionLabel_);
    contentView()->addSubview(separator_);
}

std::string OVBrowseErrorCollectionViewCell::errorMessage() const { return messageLabel_->text(); }
void OVBrowseErrorCollectionViewCell::setErrorMessage(const std::string& text) { messageLabel_->setText(text); }
std::string OVBrowseErrorCollectionViewCell::errorDescription() const { return descriptionLabel_->text(); }
void OVBrowseErrorCollectionViewCell::setErrorDescription(const std::string& text) { descriptionLabel_->setText(text); }

void OVBrowseErrorCollectionViewCell::setVerticalMargin(float v)
{
    verticalMargin_ = v;
    layout_.reset();
    setNeedsLayout();
}

const std::shared_ptr<OVLayout>& OVBrowseErrorCollectionViewCell::layout()
{
    if (layout_) return layout_;
    layout_ = std::make_shared<OVLayout>();
    OVLayoutBuilder b(layout_->layoutActions());
    b.view(messageLabel_)->top()->equals()->container()->top()->plus(verticalMargin_);
    b.view(messageLabel_)->left()->equals()->container()->left()->plus(horizontalMargin_);
    b.view(messageLabel_)->right()->equals()->container()->width()->minus(horizontalMargin_);
    b.view(descriptionLabel_)->top()->equals()->view(messageLabel_)->bottom()->plus(spacing_);
    b.view(descriptionLabel_)->left()->equals()->view(messageLabel_)->left();
    b.view(descriptionLabel_)->right()->equals()->view(messageLabel_)->right();
    b.view(separator_)->stretchToContainerHorizontally();
    b.view(separator_)->bottom()->equals()->view(descriptionLabel_)->bottom()->plus(verticalMargin_ + 1);
    b.view(separator_)->height()->value(float(1 / ui::Screen::main().scale()));
    // The measured height ends at the separator.
    b.bottomPadding()->value(0);
    layout_->contentSizeActions()->assign(*layout_->layoutActions());
    return layout_;
}

float OVBrowseErrorCollectionViewCell::cellHeightForWidth(float width)
{
    ovStyleCellIfNeeded(*this);
    return layout()->calculateContentHeightForWidth(width, contentView());
}

void OVBrowseErrorCollectionViewCell::layoutSubviews()
{
    ovStyleCellIfNeeded(*this);
    ui::CollectionCell::layoutSubviews();
    layout()->performLayoutInContainerView(contentView());
}
