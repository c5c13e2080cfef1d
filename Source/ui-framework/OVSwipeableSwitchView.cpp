/*
 * Places a label and a switch side by side by layout rules and forwards the switch's value change
 * to a block. Subviews and handler are added after construction, since the handler needs a weak
 * reference taken from the finished shared pointer.
 */
#include "Source/ui-framework/OVSwipeableSwitchView.h"

#include "Source/ui-framework/OVLayoutBuilder.h"
#include "Source/ui-framework/OVLayoutRect.h"

OVSwipeableSwitchView::OVSwipeableSwitchView(Key, const gfx::Rect& frame)
    : OVViewWithLayout(frame), label_(std::make_shared<ui::Label>()), onOff_(std::make_shared<ui::Switch>())
{
    buildLayout();
}

std::shared_ptr<OVSwipeableSwitchView> OVSwipeableSwitchView::create(const gfx::Rect& frame)
{
    auto view = std::make_shared<OVSwipeableSwitchView>(Key{}, frame);
    view->addSubview(view->label_);
    view->addSubview(view->onOff_);
    // The view owns the switch and the switch owns this handler, so a strong capture would keep
    // both alive for good.
    std::weak_ptr<OVSwipeableSwitchView> weak = view;
    view->onOff_->addAction(
        [weak](ui::Control&, const ui::Event*) {
            if (auto self = weak.lock()) self->flip();
        },
        ui::Control::ValueChanged, "flip:");
    return view;
}

void OVSwipeableSwitchView::flip()
{
    // The cell is held weakly, so the block can receive a null cell.
    if (action_) action_(cell(), onOff_);
}

void OVSwipeableSwitchView::setMargin(float margin)
{
    margin_ = margin;
    buildLayout();
    invalidateIntrinsicContentSize();
    setNeedsLayout();
}

void OVSwipeableSwitchView::setSpacing(float spacing)
{
    spacing_ = spacing;
    buildLayout();
    invalidateIntrinsicContentSize();
    setNeedsLayout();
}

void OVSwipeableSwitchView::buildLayout()
{
    auto& l = layout();
    // Both lists are emptied first; otherwise each new margin or spacing would add a second set of
    // rules.
    l->layoutActions()->reset();
    l->contentSizeActions()->reset();
    OVLayoutBuilder b(l->layoutActions());
    b.view(label_)->left()->equals()->container()->left()->plus(margin_);
    b.view(label_)->top()->equals()->container()->top();
    b.view(label_)->bottom()->equals()->container()->bottom();
    b.view(onOff_)->left()->equals()->view(label_)->right()->plus(spacing_);
    b.view(onOff_)->centerY()->equals()->view(label_)->centerY();
    b.rightPadding()->value(OVLayoutRect::kUnset);
    // Copied last, so that measuring uses the finished rules.
    l->contentSizeActions()->assign(*l->layoutActions());
}
