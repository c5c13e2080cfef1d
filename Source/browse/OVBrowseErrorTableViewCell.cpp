#include "Source/browse/OVBrowseErrorTableViewCell.h"

#include "Platform/UI/Label.h"
#include "Platform/UI/Styler.h"
#include "Source/browse/OVBrowseCellStyles.h"
#include "Source/browse/OVBrowseNoticeCellSupport.h"
#include "Source/ui-framework/OVLayout.h"
#include "Source/ui-framework/OVLayoutBuilder.h"
#include "Source/ui-framework/OVLayoutRect.h"

OVBrowseErrorTableViewCell::OVBrowseErrorTableViewCell(Style style, std::string reuseIdentifier)
    : OVTableViewCell(style, std::move(reuseIdentifier))
{
    ovRegisterBrowseCellStyles();
    messageLabel_ = std::make_shared<ui::Label>(gfx::Rect{});
    ui::style::setStyleClass(*messageLabel_, "message");
    messageLabel_->setNumberOfLines(0);
    descriptionLabel_ = std::make_shared<ui::Label>(gfx::Rect{});
    ui::style::setStyleClass(*descriptionLabel_, "description");
    descriptionLabel_->setNumberOfLines(0);
    contentView()->addSubview(messageLabel_);
    contentView()->addSubview(descriptionLabel_);
}

std::string OVBrowseErrorTableViewCell::errorMessage() const { return messageLabel_->text(); }
void OVBrowseErrorTableViewCell::setErrorMessage(const std::string& text) { messageLabel_->setText(text); }
std::string OVBrowseErrorTableViewCell::errorDescription() const { return descriptionLabel_->text(); }
void OVBrowseErrorTableViewCell::setErrorDescription(const std::string& text) { descriptionLabel_->setText(text); }

void OVBrowseErrorTableViewCell::setVerticalMargin(float v)
{
    verticalMargin_ = v;
    layout_.reset();
    setNeedsLayout();
}

const std::shared_ptr<OVLayout>& OVBrowseErrorTableViewCell::layout()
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
    // Left unset: the measured height adds below the description the message's distance from
    // the top.
    b.bottomPadding()->value(OVLayoutRect::kUnset);
    layout_->contentSizeActions()->assign(*layout_->layoutActions());
    return layout_;
}

float OVBrowseErrorTableViewCell::cellHeightForWidth(float width)
{
    ovStyleCellIfNeeded(*this);
    return layout()->calculateContentHeightForWidth(width, contentView());
}

void OVBrowseErrorTableViewCell::layoutSubviews()
{
    ovStyleCellIfNeeded(*this);
    OVTableViewCell::layoutSubviews();
    layout()->performLayoutInContainerView(contentView());
    ovStretchSeparatorsOfCell(*this, *contentView());
}
