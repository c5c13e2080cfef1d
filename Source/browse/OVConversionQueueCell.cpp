#include "Source/browse/OVConversionQueueCell.h"

#include "Platform/UI/Styler.h"
#include "Source/widgets/OVCellProgressGradientView.h"

#include <algorithm>

OVConversionQueueCell::OVConversionQueueCell(Style style, std::string reuseIdentifier)
    : OVQueueProgressCell(style, std::move(reuseIdentifier))
{
    detailLabel_ = std::make_shared<ui::Label>();
    detailLabel_->setFont(gfx::Font::systemFont(12));
    detailLabel_->setTextColor(gfx::Color::white(0.75, 1));
    ui::style::setStyleClass(*detailLabel_, "detail");
    contentView()->addSubview(detailLabel_);
}

void OVConversionQueueCell::setSpacing(float spacing)
{
    spacing_ = spacing;
    setNeedsLayout();
}

void OVConversionQueueCell::layoutSubviews()
{
    OVSwipeableTableViewCell::layoutSubviews();
    const auto& nameLabel = this->nameLabel();
    const float sideMargin = this->sideMargin();
    const gfx::Rect box = contentView()->bounds();
    const double left = box.origin.x + sideMargin;
    progressView()->setFrame({left, box.origin.y, std::max(0.0, box.size.width - sideMargin), box.size.height});
    // The name may wrap to two lines within the row's width less both margins.
    const double width = std::max(0.0, box.size.width - 2 * sideMargin);
    nameLabel->setPreferredMaxLayoutWidth(width);
    const gfx::Size name = nameLabel->sizeThatFits({width, box.size.height});
    const gfx::Size detail = detailLabel_->sizeThatFits({width, box.size.height});
    const double nameHeight = std::min(name.height, box.size.height);
    const double detailHeight = detailLabel_->text().empty() ? 0 : detail.height;
    const double group = nameHeight + (detailHeight > 0 ? spacing_ + detailHeight : 0);
    const double top = box.origin.y + std::max(0.0, (box.size.height - group) / 2);
    nameLabel->setFrame({left, top, std::min(width, name.width), nameHeight});
    detailLabel_->setFrame({left, top + nameHeight + spacing_, std::min(width, detail.width), detailHeight});
}
