/*
 * Builds a table section's header or footer out of a content view, an optional background and a
 * label made on demand. The parts are held as members from the start but join the view tree later,
 * through attachParts, which the methods here call whenever a part is set, asked for or laid out.
 * Layout then stretches background and content view over the bounds.
 */
#include "Platform/UI/TableHeaderFooterView.h"

#include "Platform/UI/Label.h"

namespace ui {

TableHeaderFooterView::TableHeaderFooterView(std::string reuseIdentifier)
    : View(gfx::Rect{{0, 0}, {320, 22}}), reuseIdentifier_(std::move(reuseIdentifier))
{
    contentView_ = std::make_shared<View>(bounds());
}

void TableHeaderFooterView::attachParts()
{
    // Inside the constructor no shared owner exists yet, so joining has to wait. The superview
    // checks below make repeated calls harmless.
    if (weak_from_this().expired()) return;
    if (backgroundView_ && backgroundView_->superview().get() != this) insertSubview(backgroundView_, 0);
    if (contentView_->superview().get() != this) addSubview(contentView_);
}

void TableHeaderFooterView::didMoveToSuperview()
{
    attachParts();
    View::didMoveToSuperview();
}

void TableHeaderFooterView::setBackgroundView(std::shared_ptr<View> view)
{
    if (backgroundView_) backgroundView_->removeFromSuperview();
    backgroundView_ = std::move(view);
    attachParts();
    setNeedsLayout();
}

const std::shared_ptr<Label>& TableHeaderFooterView::textLabel()
{
    attachParts();
    if (!textLabel_) {
        textLabel_ = std::make_shared<Label>();
        textLabel_->setFont(gfx::Font::boldSystemFont(14));
        contentView_->addSubview(textLabel_);
        setNeedsLayout();
    }
    return textLabel_;
}

void TableHeaderFooterView::layoutSubviews()
{
    View::layoutSubviews();
    attachParts();
    const gfx::Rect& b = bounds();
    if (backgroundView_) backgroundView_->setFrame(b);
    contentView_->setFrame(b);
    if (textLabel_) textLabel_->setFrame({{15, 0}, {std::max(0.0, b.size.width - 30), b.size.height}});
}

}  // namespace ui
