/*
 * Gives a table header or footer a frame layout, which places the content view's contents after
 * the platform's own layout pass and also answers height queries for a width.
 */
#include "Source/ui-framework/OVTableViewHeaderFooterViewWithLayout.h"

OVTableViewHeaderFooterViewWithLayout::OVTableViewHeaderFooterViewWithLayout(std::string reuseIdentifier)
    : ui::TableHeaderFooterView(std::move(reuseIdentifier)), layout_(std::make_shared<OVLayout>())
{
}

void OVTableViewHeaderFooterViewWithLayout::layoutSubviews()
{
    ui::TableHeaderFooterView::layoutSubviews();
    layout_->performLayoutInContainerView(contentView());
}

float OVTableViewHeaderFooterViewWithLayout::headerFooterHeightForWidth(float width)
{
    return layout_->calculateContentHeightForWidth(width, contentView());
}
