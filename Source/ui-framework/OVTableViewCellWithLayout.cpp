/*
 * Adds a frame layout to the table cell, applied to the content view after the base cell's layout
 * and also used to measure height.
 */
#include "Source/ui-framework/OVTableViewCellWithLayout.h"

OVTableViewCellWithLayout::OVTableViewCellWithLayout(Style style, std::string reuseIdentifier)
    : OVTableViewCell(style, std::move(reuseIdentifier)), layout_(std::make_shared<OVLayout>())
{
}

void OVTableViewCellWithLayout::layoutSubviews()
{
    OVTableViewCell::layoutSubviews();
    layout_->performLayoutInContainerView(contentView());
}

float OVTableViewCellWithLayout::cellHeightForWidth(float width)
{
    return layout_->calculateContentHeightForWidth(width, contentView());
}
