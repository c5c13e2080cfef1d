#include "Source/browse/OVConversionQueueCell.h"

#include "Platform/UI/Styler.h"
#include "Source/widgets/OVCellProgressGradientView.h"

#include <algorithm>

OVConversionQueueCell::OVConversionQueueCell(Style style, std::string reuseIdentifier)
    : OVSwipeableTableViewCell(style, std::move(reuseIdentifier))
{
    progressView_ = OVCellProgressGradientView::make();
    progressView_->setClipsToBounds(true);
    // Until the stylesheet names them: a band of translucent blue fading in from the left.
    progressView_->setProgressStartColor(gfx::Color(0.3, 0.6, 1.0, 0.0));
    progressView_->setProgressEndColor(gfx::Color(0.3, 0.6, 1.0, 0.5));
    nameLabel_ = std::make_shared<ui::Label>();
    nameLabel_->setNumberOfLines(2);
    nameLabel_->setLineBreakMode(ui::LineBreakMode::TruncateTail);
    nameLabel_->setFont(gfx::Font::systemFont(16));
    nameLabel_->setTextColor(gfx::Color::white(1, 1));
    ui::style::setStyleClass(*nameLabel_, "name");
    detailLabel_ = std::make_shared<ui::Label>();
    detailLabel_->setFont(gfx::Font::systemFont(12));
    detailLabel_->setTextColor(gfx::Color::white(0.75, 1));
    ui::style::setStyleClass(*detailLabel_, "detail");
    const auto& content = contentView();
    content->addSubview(progressView_);
    content->addSubview(nameLabel_);
    content->addSubview(detailLabel_);
    setSelectionStyle(SelectionStyle::None);
}

float OVConversionQueueCell::progress() const { return progressView_->progress(); }

void OVConversionQueueCell::setProgress(float progress)
{
    if (progress == progressView_->progress()) return;
    progressView_->setProgress(progress);
    layoutHasChanged();
}

void OVConversionQueueCell::setSideMargin(float margin)
{
    sideMargin_ = margin;
    setNeedsLayout();
}

void OVConversionQueueCell::setSpacing(float spacing)
{
    spacing_ = spacing;
    setNeedsLayout();
}

void OVConversionQueueCell::prepareForReuse()
{
    progressView_->setProgress(0);
    OVSwipeableTableViewCell::prepareForReuse();
}

void OVConversionQueueCell::layoutSubviews()
{
    OVSwipeableTableViewCell::layoutSubviews();
    const gfx::Rect box = contentView()->bounds();
    const double left = box.origin.x + sideMargin_;
    progressView_->setFrame({left, box.origin.y, std::max(0.0, box.size.width - sideMargin_), box.size.height});
    // The name may wrap to two lines within the row's width less both margins.
    const double width = std::max(0.0, box.size.width - 2 * sideMargin_);
    nameLabel_->setPreferredMaxLayoutWidth(width);
    const gfx::Size name = nameLabel_->sizeThatFits({width, box.size.height});
    const gfx::Size detail = detailLabel_->sizeThatFits({width, box.size.height});
    const double nameHeight = std::min(name.height, box.size.height);
    const double detailHeight = detailLabel_->text().empty() ? 0 : detail.height;
    const double group = nameHeight + (detailHeight > 0 ? spacing_ + detailHeight : 0);
    const double top = box.origin.y + std::max(0.0, (box.size.height - group) / 2);
    nameLabel_->setFrame({left, top, std::min(width, name.width), nameHeight});
    detailLabel_->setFrame({left, top + nameHeight + spacing_, std::min(width, detail.width), detailHeight});
}
