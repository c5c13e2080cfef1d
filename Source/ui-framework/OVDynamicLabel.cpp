/*
 * Converts between outer sizes, which include the insets, and the label's own, which do not.
 */
#include "Source/ui-framework/OVDynamicLabel.h"

OVDynamicLabel::OVDynamicLabel(const gfx::Rect& frame) : OVDynamicView(frame)
{
    label_ = std::make_shared<ui::Label>(bounds());
    // Inside the content view, which joins this view once it is shared.
    contentView()->addSubview(label_);
}

void OVDynamicLabel::setInsets(const gfx::EdgeInsets& insets)
{
    insets_ = insets;
    setNeedsLayout();
}

void OVDynamicLabel::performLayoutForBounds(const gfx::Rect& b)
{
    // With insets of 10 on all sides, bounds of 100 by 40 give the label 80 by 20.
    label_->setFrame({b.origin.x + insets_.left, b.origin.y + insets_.top, b.size.width - insets_.left - insets_.right,
                      b.size.height - insets_.top - insets_.bottom});
}

gfx::Size OVDynamicLabel::intrinsicContentSize() const
{
    gfx::Size s = label_->intrinsicContentSize();
    return {s.width + insets_.left + insets_.right, s.height + insets_.top + insets_.bottom};
}

void OVDynamicLabel::setPreferredMaxLayoutWidth(double width)
{
    // Only the net width is stored, using the insets of this moment, so set the insets first: 100
    // with side insets of 10 stores 80, and raising them to 20 later reads back as 120.
    label_->setPreferredMaxLayoutWidth(width - insets_.left - insets_.right);
}

double OVDynamicLabel::preferredMaxLayoutWidth() const
{
    return label_->preferredMaxLayoutWidth() + insets_.left + insets_.right;
}
