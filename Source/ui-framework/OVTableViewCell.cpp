/*
 * Keeps a table cell's own background, its selected background and its separator lines in order
 * around the platform cell's behaviour. Colours set on the cell go to the background view, which
 * takes them only between an unlock and a lock. That view can join the cell only once a shared
 * pointer owns the cell, so the move to a superview and each layout both try it. Layout,
 * highlighting and selection call the platform first and then restack the two backgrounds.
 */
#include "Source/ui-framework/OVTableViewCell.h"

#include "Platform/UI/TableView.h"
#include "Source/core/OVViewAdditions.h"
#include "Source/ui-framework/OVTableView.h"

#include <algorithm>

OVTableViewCell::OVTableViewCell(Style style, std::string reuseIdentifier)
    : ui::TableCell(style, std::move(reuseIdentifier)), cellBackground_(std::make_shared<OVTableViewCellBackground>())
{
    // Gives setSelectedBackgroundColor a view to colour: with no selected background that setter
    // does nothing and the getter returns nullopt.
    setSelectedBackgroundView(std::make_shared<ui::View>());
    // The cell's margins are its layouts' business.
    ui::TableCell::setLayoutMargins({});
}

// The background joins the cell, behind everything, once the cell has a shared owner.
void OVTableViewCell::attachBackground()
{
    // weak_from_this is expired during construction, so the constructor can't attach the view; a
    // later call tries again.
    if (cellBackground_->superview().get() == this || weak_from_this().expired()) return;
    insertSubview(cellBackground_, 0);
    sendSubviewToBack(cellBackground_.get());
}

void OVTableViewCell::didMoveToSuperview()
{
    attachBackground();
    ui::TableCell::didMoveToSuperview();
}

void OVTableViewCell::setBackgroundColor(std::optional<gfx::Color> color)
{
    ui::TableCell::setBackgroundColor(gfx::Color::clear());
    cellBackground_->setUnlockBackgroundColor(true);
    cellBackground_->setBackgroundColor(color);
    cellBackground_->setUnlockBackgroundColor(false);
}

void OVTableViewCell::setSelectedBackgroundColor(std::optional<gfx::Color> color)
{
    if (auto& view = selectedBackgroundView()) view->setBackgroundColor(color);
}

std::optional<gfx::Color> OVTableViewCell::selectedBackgroundColor() const
{
    if (auto& view = selectedBackgroundView()) return view->backgroundColor();
    return std::nullopt;
}

namespace {
// The platform puts the selected background at the very back: it belongs above the cell's own.
void keepSelectedBackgroundAbove(ui::TableCell& cell, const ui::View& background)
{
    auto& selected = cell.selectedBackgroundView();
    if (!selected || selected->superview().get() != &cell || background.superview().get() != &cell) return;
    const auto& subs = cell.subviews();
    auto at = [&](const ui::View* v) { return std::find_if(subs.begin(), subs.end(), [v](auto& s) { return s.get() == v; }); };
    // Subviews [selected, background, content] become [background, selected, content]; a pair
    // already in order is left alone.
    if (at(selected.get()) < at(&background)) cell.insertSubviewAbove(selected, &background);
}
}  // namespace

void OVTableViewCell::setHighlighted(bool highlighted, bool animated)
{
    // Unlocked during the platform call, so that a colour it gives the background meanwhile gets
    // through; setSelected keeps the lock on.
    cellBackground_->setUnlockBackgroundColor(true);
    ui::TableCell::setHighlighted(highlighted, animated);
    cellBackground_->setUnlockBackgroundColor(false);
    keepSelectedBackgroundAbove(*this, *cellBackground_);
    ovFixSeparator();
}

void OVTableViewCell::setSelected(bool selected, bool animated)
{
    ui::TableCell::setSelected(selected, animated);
    keepSelectedBackgroundAbove(*this, *cellBackground_);
}

void OVTableViewCell::willTransitionToState(unsigned state)
{
    ui::TableCell::willTransitionToState(state);
    if (state == 0)
        if (auto table = ovSuperviewWithClass<OVTableView>(*this)) table->ovFixSeparators();
}

void OVTableViewCell::didTransitionToState(unsigned state)
{
    ui::TableCell::didTransitionToState(state);
    if (state == 0)
        if (auto table = ovSuperviewWithClass<OVTableView>(*this)) table->ovFixSeparators();
    // Stored last: during the separator fix above, currentState() still returns the previous mask.
    currentState_ = state;
}

void OVTableViewCell::layoutSubviews()
{
    attachBackground();
    ui::TableCell::layoutSubviews();
    // Follows the platform's layout because the separator test reads frames.
    ovFixSeparator();
    cellBackground_->setFrame(bounds());
    keepSelectedBackgroundAbove(*this, *cellBackground_);
}

void OVTableViewCell::ovFixSeparator()
{
    auto table = ovSuperviewWithClass<ui::TableView>(*this);
    if (!table || table->style() != ui::TableView::Style::Plain) return;
    const gfx::EdgeInsets& inset = table->separatorInset();
    if (inset.left == 0 && inset.right == 0) return;
    auto parent = contentView()->superview();
    if (!parent) return;
    const double width = parent->bounds().size.width;
    for (auto& view : parent->subviews()) {
        const gfx::Rect f = view->frame();
        // In a parent 320 wide, a view at x 0 sized 320 by 0.5 is hidden, while one at x 15 sized
        // 305 by 0.5 stays. Nothing here shows a hidden line again.
        if (f.origin.x == 0 && f.size.height <= 1 && f.size.width == width) view->setHidden(true);
    }
}

gfx::Rect OVTableViewCell::ovContentRect() const { return contentRectForState(currentState_); }
