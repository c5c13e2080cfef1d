/*
 * Creates the label when it is first asked for and returns that same one afterwards.
 */
#include "Source/widgets/OVCellWithLabel.h"

#include "Platform/UI/Label.h"

OVCellWithLabel::OVCellWithLabel(std::string reuseIdentifier) : ui::TableCell(Style::Default, std::move(reuseIdentifier))
{
    setClipsToBounds(true);
}

const std::shared_ptr<ui::Label>& OVCellWithLabel::label()
{
    if (label_) return label_;
    const auto& content = contentView();
    const double indent = static_cast<double>(indentationLevel()) * indentationWidth();
    const gfx::Rect b = content->bounds();
    // With indentation level 2 at 10 pt and content 320 pt wide, the label starts at 30 and is 280
    // wide, leaving 10 pt on the right. The indentation is read only here, so a later change does
    // not move the label.
    label_ = std::make_shared<ui::Label>(gfx::Rect{10 + indent, 0, b.size.width - 20 - indent, b.size.height});
    label_->setFont(gfx::Font::boldSystemFont(20));
    label_->setBackgroundColor(std::nullopt);
    label_->setHighlightedTextColor(gfx::Color(1, 1, 1, 1));
    label_->setAutoresizingMask(FlexibleWidth | FlexibleTopMargin | FlexibleBottomMargin);
    content->addSubview(label_);
    return label_;
}
