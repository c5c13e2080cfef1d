/*
 * Keeps a cell's subviews stacked from back to front as background, selected background and
 * content, and turns the highlighted and selected flags into what is shown. Either flag alone is
 * enough to show the selected background and light up the labels. The parts are joined late, since
 * the constructor runs before the cell has a shared owner, so attachParts is tried again from
 * several places and does nothing once the parts are in.
 */
#include "Platform/UI/CollectionCell.h"

#include "Platform/UI/Label.h"

namespace ui {

namespace {
// The content's labels look highlighted while the cell is highlighted or selected; drawing views
// may colour by the cell's state, so they draw again.
void showState(View& content, bool highlighted)
{
    content.traverse([&](View& v) {
        if (auto* label = dynamic_cast<Label*>(&v)) label->setHighlighted(highlighted);
        if (v.drawsContent()) v.setNeedsDisplay();
    });
}
}  // namespace

CollectionCell::CollectionCell(const gfx::Rect& frame) : View(frame)
{
    contentView_ = std::make_shared<View>(gfx::Rect{{0, 0}, frame.size});
}

void CollectionCell::attachParts()
{
    // Expired during construction and for a cell that no shared_ptr owns.
    if (weak_from_this().expired()) return;
    if (backgroundView_ && backgroundView_->superview().get() != this) insertSubview(backgroundView_, 0);
    if (contentView_->superview().get() != this) addSubview(contentView_);
}

void CollectionCell::didMoveToSuperview()
{
    attachParts();
    View::didMoveToSuperview();
}

void CollectionCell::setBackgroundView(std::shared_ptr<View> view)
{
    if (backgroundView_) backgroundView_->removeFromSuperview();
    backgroundView_ = std::move(view);
    attachParts();
    setNeedsLayout();
}

void CollectionCell::setSelectedBackgroundView(std::shared_ptr<View> view)
{
    if (selectedBackgroundView_) selectedBackgroundView_->removeFromSuperview();
    selectedBackgroundView_ = std::move(view);
    updateBackgrounds();
}

void CollectionCell::setHighlighted(bool highlighted)
{
    if (highlighted_ == highlighted) return;
    highlighted_ = highlighted;
    // Uses both flags, so ending the highlight on a selected cell leaves its look as it was.
    showState(*contentView_, highlighted_ || selected_);
    updateBackgrounds();
}

void CollectionCell::setSelected(bool selected)
{
    if (selected_ == selected) return;
    selected_ = selected;
    showState(*contentView_, highlighted_ || selected_);
    updateBackgrounds();
}

void CollectionCell::updateBackgrounds()
{
    if (!selectedBackgroundView_ || weak_from_this().expired()) return;
    bool on = highlighted_ || selected_;
    if (on && selectedBackgroundView_->superview().get() != this) {
        // Index 1 lies just above an attached background at 0; without one, index 0 still lies
        // under the content.
        size_t index = backgroundView_ && backgroundView_->superview().get() == this ? 1 : 0;
        insertSubview(selectedBackgroundView_, index);
    }
    if (!on && selectedBackgroundView_->superview().get() == this) selectedBackgroundView_->removeFromSuperview();
    selectedBackgroundView_->setFrame(bounds());
}

void CollectionCell::prepareForReuse()
{
    // The setters also reset the labels and take out the selected background.
    setHighlighted(false);
    setSelected(false);
}

void CollectionCell::layoutSubviews()
{
    View::layoutSubviews();
    attachParts();
    if (backgroundView_) backgroundView_->setFrame(bounds());
    if (selectedBackgroundView_) selectedBackgroundView_->setFrame(bounds());
    contentView_->setFrame(bounds());
}

}  // namespace ui
