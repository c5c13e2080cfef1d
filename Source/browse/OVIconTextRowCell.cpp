#include "Source/browse/OVIconTextRowCell.h"

#include "Platform/UI/ImageView.h"
#include "Platform/UI/Label.h"

#include <algorithm>

void OVIconTextRowCell::setTextMarginLeft(double v)
{
    textMarginLeft_ = v;
    setNeedsLayout();
}

void OVIconTextRowCell::layoutIconAndLines(ui::ImageView& icon, ui::Label& first, ui::Label& second, bool secondShown)
{
    const gfx::Size size = contentView()->bounds().size;
    const double w = size.width, h = size.height;
    const gfx::Size iconSize = icon.intrinsicContentSize();
    const double iw = std::max(0.0, iconSize.width), ih = std::max(0.0, iconSize.height);
    const double centerY = h / 2;
    icon.setFrame({textMarginLeft_ * 0.5 - iw / 2, centerY - ih / 2, iw, ih});
    const double textWidth = std::max(0.0, w - textMarginRight_ - textMarginLeft_);
    const double firstHeight = first.sizeThatFits({textWidth, 0}).height;
    const double secondHeight = second.sizeThatFits({textWidth, 0}).height;
    double top = centerY - firstHeight / 2;
    if (secondShown) top = centerY - (firstHeight + verticalSpacing_ + secondHeight) / 2;
    first.setFrame({textMarginLeft_, top, textWidth, firstHeight});
    second.setFrame({textMarginLeft_, top + firstHeight + verticalSpacing_, textWidth, secondHeight});
}
