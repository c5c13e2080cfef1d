/*
 * Builds a section header whose title and button sit in the content view, while the tint strips
 * behind them sit in a see-through overlay set as the background view. The setters that change
 * content, margin or tint go through invalidate, which drops the cached layout; the next layout
 * pass builds new rules for the header with or without a button. Those rules place the strips
 * together with the label and button, so each tinted area lines up with what it backs. On entering
 * a window the header registers its overlay with the enclosing table, so the picture is placed
 * again as the table scrolls.
 */
#include "Source/browse/OVHomeTableViewHeaderView.h"

#include "Platform/UI/Button.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/Screen.h"
#include "Platform/UI/Styler.h"
#include "Source/browse/OVBrowseCellStyles.h"
#include "Source/browse/OVHomeBackgroundOverlayView.h"
#include "Source/browse/OVHomeBackgroundView.h"
#include "Source/browse/OVHomeController.h"
#include "Source/ui-framework/OVLayout.h"
#include "Source/ui-framework/OVLayoutBuilder.h"
#include "Source/ui-framework/OVLayoutState.h"
#include "Source/ui-framework/OVTableView.h"

#include <algorithm>

namespace {

// Null while no home pane is registered; headers made then get an alpha of 1 and a clear tint.
std::shared_ptr<OVHomeBackgroundView> homeBackground()
{
    auto home = OVHomeController::instance();
    return home ? home->backgroundView() : nullptr;
}

gfx::Color homeTint()
{
    auto background = homeBackground();
    return background ? background->overlayTintColor() : gfx::Color::clear();
}
}  // namespace

std::shared_ptr<OVHomeTableViewHeaderView> OVHomeTableViewHeaderView::make(const std::string& reuseIdentifier)
{
    auto header = std::make_shared<OVHomeTableViewHeaderView>(Token{}, reuseIdentifier);
    // Set-up is a step of its own because it needs a shared pointer to the header, which cannot be
    // had inside the constructor.
    header->setUp();
    return header;
}

OVHomeTableViewHeaderView::OVHomeTableViewHeaderView(Token, std::string reuseIdentifier)
    : ui::TableHeaderFooterView(std::move(reuseIdentifier))
{
    ovRegisterBrowseCellStyles();
}

void OVHomeTableViewHeaderView::setUp()
{
    label_ = std::make_shared<ui::Label>(gfx::Rect{});
    button_ = std::make_shared<ui::Button>(gfx::Rect{}, ui::Button::Type::Custom);
    contentView()->addSubview(label_);
    contentView()->addSubview(button_);
    // The header owns the button and the button owns its actions, so a strong reference captured
    // in them would keep the header alive forever.
    std::weak_ptr<OVHomeTableViewHeaderView> weakSelf = sharedAs<OVHomeTableViewHeaderView>();
    button_->addAction(
        [weakSelf](ui::Control&, const ui::Event*) {
            auto self = weakSelf.lock();
            if (self && self->buttonAction_) {
                // Works on a copy, because the action may call setButtonAction on this header and
                // so replace the stored function while it is still running.
                auto action = self->buttonAction_;
                action(*self);
            }
        },
        ui::Control::TouchUpInside);
    // The bare glass shows while a finger is on the button.
    button_->addAction(
        [weakSelf](ui::Control&, const ui::Event*) {
            if (auto self = weakSelf.lock()) self->tintButton_->setAlpha(0);
        },
        ui::Control::TouchDown | ui::Control::TouchDragEnter);
    // Covers each way a touch can end or leave the button, so the strip does not stay clear;
    // dragging back in clears it again through the handler above.
    button_->addAction(
        [weakSelf](ui::Control&, const ui::Event*) {
            if (auto self = weakSelf.lock()) self->tintButton_->setAlpha(1);
        },
        ui::Control::TouchDragExit | ui::Control::TouchUpInside | ui::Control::TouchUpOutside | ui::Control::TouchCancel);

    auto background = homeBackground();
    // The overlay's own tint stays clear because the strips carry the colour; tinting both would
    // lay the colour on twice.
    overlay_ = OVHomeBackgroundOverlayView::make(background, background ? background->overlayAlpha() : 1,
                                                 gfx::Color::clear());
    const gfx::Color tint = homeTint();
    tintLabel_ = std::make_shared<ui::View>(gfx::Rect{});
    tintButton_ = std::make_shared<ui::View>(gfx::Rect{});
    tintSpace_ = std::make_shared<ui::View>(gfx::Rect{});
    for (const auto& strip : {tintLabel_, tintButton_, tintSpace_}) {
        strip->setBackgroundColor(tint);
        overlay_->addSubview(strip);
    }
    // An invisible gap strip lets the bare picture through, which is what draws the thin line
    // between title and button.
    tintSpace_->setAlpha(0);
    setBackgroundView(overlay_);
}

std::string OVHomeTableViewHeaderView::title() const { return label_->text(); }
void OVHomeTableViewHeaderView::setTitle(const std::string& title)
{
    label_->setText(title);
    invalidate();
}
void OVHomeTableViewHeaderView::setButtonTitle(std::optional<std::string> title)
{
    button_->setTitle(std::move(title), ui::Control::StateNormal);
    invalidate();
}
void OVHomeTableViewHeaderView::setButtonTitleSelected(std::optional<std::string> title)
{
    button_->setTitle(title, ui::Control::StateSelected);
    // A selected button under a finger is in both states at once, so the combined state gets the
    // title too.
    button_->setTitle(title, ui::Control::StateSelected | ui::Control::StateHighlighted);
    invalidate();
}
bool OVHomeTableViewHeaderView::buttonSelected() const { return button_->isSelected(); }
void OVHomeTableViewHeaderView::setButtonSelected(bool selected)
{
    button_->setSelected(selected);
    invalidate();
}
void OVHomeTableViewHeaderView::setButtonAction(ButtonAction action)
{
    buttonAction_ = std::move(action);
    invalidate();
}
void OVHomeTableViewHeaderView::setSideMargin(double margin)
{
    sideMargin_ = margin;
    // The margin lies inside the button on both sides: its touch area reaches the header's edge
    // while its title keeps clear of it.
    button_->setContentEdgeInsets({0, margin, 0, margin});
    invalidate();
}
// Reading one strip is enough, since all three are given the same colour together.
std::optional<gfx::Color> OVHomeTableViewHeaderView::backgroundTintColor() const
{
    return tintButton_->backgroundColor();
}
void OVHomeTableViewHeaderView::setBackgroundTintColor(std::optional<gfx::Color> color)
{
    // The home tint is looked up at this moment; if the background's tint changes later, the
    // strips keep the old colour until this is called again.
    const gfx::Color tint = color ? *color : homeTint();
    for (const auto& strip : {tintLabel_, tintButton_, tintSpace_}) strip->setBackgroundColor(tint);
    invalidate();
}

void OVHomeTableViewHeaderView::invalidate()
{
    // The rules have the side margin and the choice between button and no button built in, so they
    // cannot be adjusted and must be made anew.
    layout_.reset();
    setNeedsLayout();
}

bool OVHomeTableViewHeaderView::buttonHasTitle() const
{
    // Asks for the state the button is in now, so flipping the selection can make the button
    // appear or vanish; an empty title counts as none.
    const auto title = button_->titleForState(button_->isSelected() ? ui::Control::StateSelected : ui::Control::StateNormal);
    return title && !title->empty();
}

// Clears the texts, selection and action so that nothing of the last section shows in the next.
// The side margin and tint are not reset and carry over to the next use.
void OVHomeTableViewHeaderView::prepareForReuse()
{
    ui::TableHeaderFooterView::prepareForReuse();
    setTitle("");
    setButtonTitle(std::nullopt);
    setButtonTitleSelected(std::nullopt);
    setButtonSelected(false);
    setButtonAction({});
}

void OVHomeTableViewHeaderView::didMoveToWindow()
{
    ui::TableHeaderFooterView::didMoveToWindow();
    // Registers once for the header's lifetime. When no table is found among the ancestors the
    // flag stays false, and the next move to a window tries again.
    if (registered_ || !window()) return;
    for (auto v = superview(); v; v = v->superview()) {
        if (auto* table = dynamic_cast<OVTableView*>(v.get())) {
            // The picture stays fixed while the table scrolls.
            table->registerViewForLayoutNotification(overlay_);
            registered_ = true;
            invalidate();
            return;
        }
    }
}

void OVHomeTableViewHeaderView::layoutSubviews()
{
    ui::TableHeaderFooterView::layoutSubviews();
    // The strips live in the overlay but get their frames from the content view's rules, so the
    // overlay has to span the header for them to fall behind the label and button.
    overlay_->setFrame(bounds());
    layout()->performLayoutInContainerView(contentView());
}

const std::shared_ptr<OVLayout>& OVHomeTableViewHeaderView::layout()
{
    if (layout_) return layout_;
    layout_ = std::make_shared<OVLayout>();
    OVLayoutBuilder b(layout_->layoutActions());
    const float side = float(sideMargin_);
    // One device pixel in points: 0.5 at scale 2, a third at scale 3.
    const float pixel = float(1.0 / ui::Screen::main().scale());
    b.views({label_, button_, tintLabel_, tintButton_, tintSpace_})->top()->value(0);
    b.views({label_, button_, tintLabel_, tintButton_, tintSpace_})->height()->equals()->container()->height();
    b.view(tintLabel_)->left()->value(0);
    // The title starts the side margin in from the header's own edge, also in a table that keeps
    // margins (the headers span them; the rows' texts sit inside them).
    b.view(label_)->left()->value(side);
    // For a 320 pt header with a side margin of 12, a 60 pt button, no table margin and scale 2,
    // the button and its strip take 260 to 320, the title 12 to 259.5, the title's strip 0 to
    // 259.5, and the gap the half point between.
    if (buttonHasTitle()) {
        // The button ends at the right edge, as wide as its title, and reaches left by the
        // margin the table keeps there; a one-pixel clear line parts the two tinted areas.
        b.view(button_)->right()->equals()->container()->width();
        // A block, because the table's margins are known only from the state handed over during
        // the layout pass, not while the rules are made.
        b.addBlock(
            [](OVLayoutState& state, OVLayoutRect* r) {
                if (r) r->setLeft(r->left() - state.containerMargins().right);
            },
            button_);
        b.view(label_)->right()->equals()->view(button_)->left()->minus(pixel);
        b.view(tintLabel_)->right()->equals()->view(label_)->right();
        b.view(tintButton_)->left()->equals()->view(button_)->left();
        b.view(tintButton_)->right()->equals()->container()->width();
    } else {
        // Without a title the button and its strip shrink to zero width: at 320 pt and a margin of
        // 12 the title runs from 12 to 308 and its strip covers 0 to 320. All views still get a
        // rule, so no frame from an earlier layout with a button survives.
        b.view(label_)->right()->equals()->container()->right()->minus(side);
        b.view(button_)->left()->equals()->view(label_)->right();
        b.view(button_)->width()->value(0);
        b.view(tintLabel_)->right()->equals()->container()->right();
        b.view(tintButton_)->left()->equals()->view(tintLabel_)->right();
        b.view(tintButton_)->width()->value(0);
    }
    // The gap is whatever lies between the other two strips: one pixel with a button, nothing
    // without.
    b.view(tintSpace_)->left()->equals()->view(tintLabel_)->right();
    b.view(tintSpace_)->right()->equals()->view(tintButton_)->left();
    return layout_;
}
