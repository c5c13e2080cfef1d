/*
 * Registers the browse cell styles for list rows and discards the cached layout when the left text
 * margin changes.
 */
#include "Source/browse/OVItemTableViewCell.h"

#include "Source/browse/OVBrowseCellStyles.h"

OVItemTableViewCell::OVItemTableViewCell(Style style, std::string reuseIdentifier)
    : OVItemCell(style, std::move(reuseIdentifier))
{
    ovRegisterBrowseCellStyles();
}

void OVItemTableViewCell::setTextMarginLeft(float v)
{
    textMarginLeft_ = v;
    layout_.reset();
    setNeedsLayout();
}
