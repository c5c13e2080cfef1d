/*
 * Lays out a table section header from three layers: a tint that fills the content view, a title
 * at the left and an optional button at the right. The setters store their value in the label or
 * button and ask for a new layout, because the text and the button's visibility decide how the
 * width is shared. A tap on the button runs the stored action with the header itself as argument.
 */
#include "Source/browse/OVConversionQueueHeaderView.h"

#include <algorithm>

OVConversionQueueHeaderView::OVConversionQueueHeaderView(std::string reuseIdentifier)
    : ui::TableHeaderFooterView(std::move(reuseIdentifier))
{
    tint_ = std::make_shared<ui::View>();
    tint_->setBackgroundColor(gfx::Color::white(0, kTintAlpha));
    // The tint covers the whole header, so it must not take touches itself.
    tint_->setUserInteractionEnabled(false);
    label_ = std::make_shared<ui::Label>();
    label_->setFont(gfx::Font::boldSystemFont(13));
    label_->setTextColor(gfx::Color::white(1, 1));
    button_ = ui::Button::withType(ui::Button::Type::Custom);
    button_->titleLabel()->setFont(gfx::Font::systemFont(13));
    button_->setTitleColor(gfx::Color::white(1, 1));
    button_->setHidden(true);
    button_->addAction([this](ui::Control&, const ui::Event*) { buttonTapped(); }, ui::Control::TouchUpInside,
                       "buttonTapped");
    const auto& content = contentView();
    content->addSubview(tint_);
    content->addSubview(label_);
    content->addSubview(button_);
}

void OVConversionQueueHeaderView::setTitle(const std::string& title)
{
    label_->setText(title);
    setNeedsLayout();
}

void OVConversionQueueHeaderView::setButtonTitle(std::optional<std::string> title)
{
    // The copy comes first: the next line moves the title away, and the visibility test after it
    // needs to know whether there was one.
    buttonTitle_ = title;
    button_->setTitle(std::move(title), ui::Control::StateNormal);
    button_->setHidden(!buttonTitle_);
    setNeedsLayout();
}

void OVConversionQueueHeaderView::setButtonTitleSelected(std::optional<std::string> title)
{
    button_->setTitle(std::move(title), ui::Control::StateSelected);
    setNeedsLayout();
}

void OVConversionQueueHeaderView::setButtonSelected(bool selected)
{
    button_->setSelected(selected);
    setNeedsLayout();
}

void OVConversionQueueHeaderView::setSideMargin(float margin)
{
    sideMargin_ = margin;
    setNeedsLayout();
}

void OVConversionQueueHeaderView::prepareForReuse()
{
    // Clears title, button and action so that the next section inherits none of them; the side
    // margin stays as it was set.
    setTitle("");
    setButtonTitle(std::nullopt);
    setButtonTitleSelected(std::nullopt);
    setButtonSelected(false);
    buttonAction_ = {};
}

void OVConversionQueueHeaderView::buttonTapped()
{
    // The action may replace itself (the table reloads); run a copy.
    if (auto action = buttonAction_) action(*this);
}

void OVConversionQueueHeaderView::layoutSubviews()
{
    ui::TableHeaderFooterView::layoutSubviews();
    const gfx::Rect box = contentView()->bounds();
    tint_->setFrame(box);
    double right = box.size.width - sideMargin_;
    if (!button_->isHidden()) {
        const gfx::Size size = button_->sizeThatFits(box.size);
        // The margin is added on both sides of the button's text and so belongs to the tappable
        // area. With a box 320 wide, a margin of 15 and a fitted width of 50, the button takes 80
        // from x = 240 and the title gets 240 - 15 = 225. With the button hidden the title gets
        // 305 - 15 = 290.
        const double width = size.width + 2 * sideMargin_;
        button_->setFrame({box.size.width - width, 0, width, box.size.height});
        right = box.size.width - width;
    }
    const gfx::Size title = label_->sizeThatFits(box.size);
    // A button wider than the space left gives the title width 0 instead of a negative one.
    label_->setFrame({sideMargin_, (box.size.height - title.height) / 2, std::max(0.0, right - sideMargin_),
                      title.height});
}
