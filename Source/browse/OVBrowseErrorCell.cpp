/*
 * Builds the two labels, then places and measures them with one set of layout rules. The
 * constructor adds the labels; the layout is built on first use and kept until the vertical margin
 * changes. Measuring and laying out both apply the styles first, because the rules copy the
 * margins and spacing as plain numbers when they are built.
 */
#include "Source/browse/OVBrowseErrorCell.h"

#include "Platform/UI/CollectionCell.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/Styler.h"
#include "Source/browse/OVBrowseCellStyles.h"
#include "Source/ui-framework/OVLayout.h"
#include "Source/ui-framework/OVLayoutBuilder.h"
#include "Source/ui-framework/OVTableViewCell.h"

template <class Cell>
void OVBrowseErrorCell<Cell>::addTexts()
{
    ovRegisterBrowseCellStyles();
    messageLabel_ = std::make_shared<ui::Label>(gfx::Rect{});
    ui::style::setStyleClass(*messageLabel_, "message");
    messageLabel_->setNumberOfLines(0);
    descriptionLabel_ = std::make_shared<ui::Label>(gfx::Rect{});
    ui::style::setStyleClass(*descriptionLabel_, "description");
    descriptionLabel_->setNumberOfLines(0);
    this->contentView()->addSubview(messageLabel_);
    this->contentView()->addSubview(descriptionLabel_);
}

template <class Cell>
std::string OVBrowseErrorCell<Cell>::errorMessage() const
{
    return messageLabel_->text();
}

template <class Cell>
void OVBrowseErrorCell<Cell>::setErrorMessage(const std::string& text)
{
    messageLabel_->setText(text);
}

template <class Cell>
std::string OVBrowseErrorCell<Cell>::errorDescription() const
{
    return descriptionLabel_->text();
}

template <class Cell>
void OVBrowseErrorCell<Cell>::setErrorDescription(const std::string& text)
{
    descriptionLabel_->setText(text);
}

template <class Cell>
void OVBrowseErrorCell<Cell>::setVerticalMargin(float v)
{
    verticalMargin_ = v;
    // The built rules hold the old margin as a number, so they are dropped and layout() builds
    // them again with the new one.
    layout_.reset();
    this->setNeedsLayout();
}

template <class Cell>
const std::shared_ptr<OVLayout>& OVBrowseErrorCell<Cell>::layout()
{
    // Building on demand also keeps finishLayout, a pure virtual, out of the constructor, where
    // the subclass and its own views do not exist yet.
    if (layout_) return layout_;
    layout_ = std::make_shared<OVLayout>();
    OVLayoutBuilder b(layout_->layoutActions());
    b.view(messageLabel_)->top()->equals()->container()->top()->plus(verticalMargin_);
    b.view(messageLabel_)->left()->equals()->container()->left()->plus(horizontalMargin_);
    // The right edge is a position from the left: a width of 320 and a margin of 15 put it at 305.
    b.view(messageLabel_)->right()->equals()->container()->width()->minus(horizontalMargin_);
    b.view(descriptionLabel_)->top()->equals()->view(messageLabel_)->bottom()->plus(spacing_);
    b.view(descriptionLabel_)->left()->equals()->view(messageLabel_)->left();
    b.view(descriptionLabel_)->right()->equals()->view(messageLabel_)->right();
    finishLayout(b);
    // The copy must follow finishLayout, or the measured height would miss the subclass's rules
    // for the bottom.
    layout_->contentSizeActions()->assign(*layout_->layoutActions());
    return layout_;
}

template <class Cell>
float OVBrowseErrorCell<Cell>::cellHeightForWidth(float width)
{
    ovStyleCellIfNeeded(*this);
    return layout()->calculateContentHeightForWidth(width, this->contentView());
}

template <class Cell>
void OVBrowseErrorCell<Cell>::layoutSubviews()
{
    ovStyleCellIfNeeded(*this);
    Cell::layoutSubviews();
    layout()->performLayoutInContainerView(this->contentView());
    didLayoutTexts();
}

// The two cell kinds that show a folder's error.
template class OVBrowseErrorCell<OVTableViewCell>;
// The member templates are defined in this source file, so a further cell kind needs its own
// instantiation here to link.
template class OVBrowseErrorCell<ui::CollectionCell>;
