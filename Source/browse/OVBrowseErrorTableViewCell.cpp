#include "Source/browse/OVBrowseErrorTableViewCell.h"

#include "Source/browse/OVBrowseNoticeCellSupport.h"
#include "Source/ui-framework/OVLayoutBuilder.h"
#include "Source/ui-framework/OVLayoutRect.h"

void OVBrowseErrorTableViewCell::finishLayout(OVLayoutBuilder& b)
{
    // Left unset: the measured height adds below the description the message's distance from
    // the top.
    b.bottomPadding()->value(OVLayoutRect::kUnset);
}

void OVBrowseErrorTableViewCell::didLayoutTexts() { ovStretchSeparatorsOfCell(*this, *contentView()); }
