#include "Source/browse/OVVideoItemCell.h"

#include "Platform/UI/GestureRecognizer.h"
#include "Platform/UI/ImageView.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/Styler.h"
#include "Source/browse/OVBrowseCellStyles.h"
#include "Source/browse/OVItemCellDetailLoader.h"
#include "Source/browse/OVItemCollectionViewCellWithDetail.h"
#include "Source/browse/OVItemTableViewCellWithDetail.h"
#include "Source/media/Orvane_OVItem.h"
#include "Source/widgets/OVStyleKit.h"
#include "Source/widgets/OVVideoInfoLabel.h"

namespace {

// A cell takes touches once it can show something real: a thumbnail, or an item that is local or
// has its media info. An item whose media info has no snapshot never gets a thumbnail, and would
// otherwise stay untouchable.
bool takesTouches(const Orvane_OVItem* item, bool thumbnailAtHand)
{
    return item && (thumbnailAtHand || item->local() || item->mediaInfo());
}

}  // namespace

template <class Cell>
typename OVVideoItemCell<Cell>::SharedPicture& OVVideoItemCell<Cell>::placeholder()
{
    static SharedPicture shared;
    return shared;
}

template <class Cell>
void OVVideoItemCell<Cell>::addParts()
{
    ovRegisterBrowseCellStyles();
    auto content = this->contentView();
    thumbnailImageView_ = std::make_shared<ui::ImageView>();
    ui::style::setStyleClass(*thumbnailImageView_, "thumbnail");
    displayNameLabel_ = std::make_shared<ui::Label>(gfx::Rect{});
    ui::style::setStyleClass(*displayNameLabel_, "name");
    displayNameLabel_->setNumberOfLines(2);
    displayNameLabel_->setLineBreakMode(ui::LineBreakMode::TruncateTail);
    videoInfoLabel_ = OVVideoInfoLabel::make({}, 0, false);
    content->addSubview(thumbnailImageView_);
    content->addSubview(displayNameLabel_);
    content->addSubview(videoInfoLabel_);

    longPress_ = std::make_shared<ui::LongPressGestureRecognizer>();
    longPress_->setMinimumPressDuration(kLongPressDuration);
    // Removed in the destructor: the recognizer never reaches a cell that is gone.
    longPress_->addTarget([this](ui::GestureRecognizer& r) { longTapGestureRecognizerAction(r); }, this);
    content->addGestureRecognizer(longPress_);

    this->setNeedsLayout();
    this->setUserInteractionEnabled(false);
}

template <class Cell>
OVVideoItemCell<Cell>::~OVVideoItemCell()
{
    longPress_->removeTarget(this);
}

template <class Cell>
void OVVideoItemCell<Cell>::setActive(bool active)
{
    if (active == active_) return;
    active_ = active;
    showActive(active);
    ui::style::setStyleClass(*displayNameLabel_, active ? "name-active" : "name");
    // The new look is pending in any case: a row out of the window (its list covered by the player,
    // or waiting in the reuse pool) takes it at the end of the turn, one in the window at once.
    auto& styler = ui::style::Styler::defaultStyler();
    styler.markTreeForRestyling(*displayNameLabel_);
    if (this->window()) styler.restyleTreeNow(*displayNameLabel_);
    this->setNeedsLayout();
}

template <class Cell>
void OVVideoItemCell<Cell>::setThumbnailCornerRadius(float r)
{
    thumbnailCornerRadius_ = r;
    auto& shared = placeholder();
    if (shared.radius != r) {
        shared.image = OVStyleKit::imageOfPlaceholderImageWithCornerRadius(r);
        shared.radius = r;
    }
    if (this->item() && !thumbnailImageView_->image()) thumbnailImageView_->setImage(shared.image);
    thumbnailCornerRadiusChanged(r);
}

template <class Cell>
void OVVideoItemCell<Cell>::showItem(bool fadeIn)
{
    const auto item = this->item();
    displayNameLabel_->setText(item ? item->displayName() : std::string());
    std::shared_ptr<ui::ImageView> previous;
    if (fadeIn) {
        previous = std::make_shared<ui::ImageView>(thumbnailImageView_->image());
        previous->setFrame(thumbnailImageView_->frame());
        if (auto parent = thumbnailImageView_->superview())
            parent->insertSubviewBelow(previous, thumbnailImageView_.get());
    }
    auto picture = OVItemCellThumbnail::imageOfItem(item.get(), this->detailLoader().transientKey());
    thumbnailImageView_->setImage(picture ? picture : placeholder().image);
    if (fadeIn) {
        thumbnailImageView_->setAlpha(0);
        auto view = thumbnailImageView_;
        ui::View::animate(
            kFadeInDuration, [view] { view->setAlpha(1); }, [previous](bool) { previous->removeFromSuperview(); });
    }
    videoInfoLabel_->updateFromItem(item);
    if (fadeIn) this->setNeedsLayout();
    this->setUserInteractionEnabled(takesTouches(item.get(), picture != nullptr));
}

template <class Cell>
void OVVideoItemCell<Cell>::itemChanged()
{
    Cell::itemChanged();
    showItem(false);
}

template <class Cell>
void OVVideoItemCell<Cell>::detailsLoaded()
{
    showItem(true);
}

template <class Cell>
void OVVideoItemCell<Cell>::prepareForReuse()
{
    longTapAction_ = nullptr;
    thumbnailImageView_->setImage(nullptr);
    Cell::prepareForReuse();
}

template <class Cell>
void OVVideoItemCell<Cell>::longTapGestureRecognizerAction(ui::GestureRecognizer& recognizer)
{
    if (recognizer.state() != ui::GestureState::Began) return;
    if (longTapAction_) {
        auto action = longTapAction_;
        action();
    }
}

// The list's row and the grid's tile.
template class OVVideoItemCell<OVItemTableViewCellWithDetail>;
template class OVVideoItemCell<OVItemCollectionViewCellWithDetail>;
