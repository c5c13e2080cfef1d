/*
 * Widens the row's separators again after each layout pass.
 */
#include "Source/browse/OVBrowsePlaceholderTableViewCell.h"

#include "Source/browse/OVBrowseNoticeCellSupport.h"

void OVBrowsePlaceholderTableViewCell::didLayout() { ovStretchSeparatorsOfCell(*this, *contentView()); }
