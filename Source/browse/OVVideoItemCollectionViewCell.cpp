#include "Source/browse/OVVideoItemCollectionViewCell.h"

#include "Platform/UI/GestureRecognizer.h"
#include "Platform/UI/ImageView.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/Styler.h"
#include "Source/browse/OVBrowseCellStyles.h"
#include "Source/browse/OVVideoCellContent.h"
#include "Source/media/Orvane_OVItem.h"
#include "Source/ui-framework/OVLayout.h"
#include "Source/ui-framework/OVLayoutBuilder.h"
#include "Source/ui-framework/OVLayoutRect.h"
#include "Source/ui-framework/OVLayoutState.h"
#include "Source/widgets/OVStyleKit.h"
#include "Source/widgets/OVVideoInfoLabel.h"

#include <optional>

namespace {

struct SharedPicture {
    std::shared_ptr<const gfx::Image> image;
    std::optional<float> radius;
};

SharedPicture& placeholder()
{
    static SharedPicture shared;
    return shared;
}

SharedPicture& activeFramePicture()
{
    static SharedPicture shared;
    return shared;
}


}  // namespace

OVVideoItemCollectionViewCell::OVVideoItemCollectionViewCell(const gfx::Rect& frame)
    : OVItemCollectionViewCellWithDetail(frame)
{
    ovRegisterBrowseCellStyles();
    auto content = contentView();
    thumbnailImageView_ = std::make_shared<ui::ImageView>();
    ui::style::setStyleClass(*thumbnailImageView_, "thumbnail");
    displayNameLabel_ = std::make_shared<ui::Label>(gfx::Rect{});
    ui::style::setStyleClass(*displayNameLabel_, "name");
    displayNameLabel_->setNumberOfLines(2);
    displayNameLabel_->setLineBreakMode(ui::LineBreakMode::TruncateTail);
    displayNameLabel_->setTextAlignment(ui::TextAlignment::Center);
    videoInfoLabel_ = OVVideoInfoLabel::make({}, 0, false);
    activeFrame_ = std::make_shared<ui::ImageView>();
    content->addSubview(thumbnailImageView_);
    content->addSubview(displayNameLabel_);
    content->addSubview(videoInfoLabel_);
    content->addSubview(activeFrame_);

    longPress_ = std::make_shared<ui::LongPressGestureRecognizer>();
    longPress_->setMinimumPressDuration(kLongPressDuration);
    // Removed in the destructor: the recognizer never reaches a tile that is gone.
    longPress_->addTarget([this](ui::GestureRecognizer& r) { longTapGestureRecognizerAction(r); }, this);
    content->addGestureRecognizer(longPress_);

    setOpaque(true);
    active_ = true;
    setActive(false);
    setUserInteractionEnabled(false);
}

OVVideoItemCollectionViewCell::~OVVideoItemCollectionViewCell() { longPress_->removeTarget(this); }

std::shared_ptr<const gfx::Image> OVVideoItemCollectionViewCell::placeholderImage() { return placeholder().image; }
std::shared_ptr<const gfx::Image> OVVideoItemCollectionViewCell::activeFrameImage() { return activeFramePicture().image; }

void OVVideoItemCollectionViewCell::setActive(bool active)
{
    if (active == active_) return;
    active_ = active;
    ui::style::setStyleClass(*displayNameLabel_, active ? "name-active" : "name");
    if (window()) {
        auto& styler = ui::style::Styler::defaultStyler();
        styler.markTreeForRestyling(*displayNameLabel_);
        styler.restyleTreeNow(*displayNameLabel_);
    }
    activeFrame_->setHidden(!active);
    setNeedsLayout();
}

void OVVideoItemCollectionViewCell::setThumbnailCornerRadius(float r)
{
    thumbnailCornerRadius_ = r;
    auto& frame = activeFramePicture();
    if (frame.radius != r) {
        frame.image = OVStyleKit::imageOfGridActiveFrameWithCornerRadius(r);
        frame.radius = r;
    }
    auto& shared = placeholder();
    if (shared.radius != r) {
        shared.image = OVStyleKit::imageOfPlaceholderImageWithCornerRadius(r);
        shared.radius = r;
    }
    if (item() && !thumbnailImageView_->image()) thumbnailImageView_->setImage(shared.image);
    activeFrame_->setImage(frame.image);
    layout_.reset();
    setNeedsLayout();
}

gfx::Size OVVideoItemCollectionViewCell::cellSize() const
{
    const gfx::Size s = scaledDownThumbnailSize();
    return {s.width, s.height + verticalSpacing1_ + verticalSpacing2_ + kTextHeight};
}

void OVVideoItemCollectionViewCell::setHighlighted(bool highlighted)
{
    OVItemCollectionViewCellWithDetail::setHighlighted(highlighted);
    setNeedsLayout();
}

void OVVideoItemCollectionViewCell::showItem()
{
    setUserInteractionEnabled(content().show(item()));
}

void OVVideoItemCollectionViewCell::itemChanged()
{
    OVItemCollectionViewCellWithDetail::itemChanged();
    showItem();
}

void OVVideoItemCollectionViewCell::detailsLoaded()
{
    const bool touches = content().showLoaded(item(), kFadeInDuration);
    setNeedsLayout();
    setUserInteractionEnabled(touches);
}

OVVideoCellContent OVVideoItemCollectionViewCell::content() const
{
    return {*displayNameLabel_, *thumbnailImageView_, *videoInfoLabel_, placeholder().image, detailLoader().transientKey()};
}

void OVVideoItemCollectionViewCell::prepareForReuse()
{
    longTapAction_ = nullptr;
    thumbnailImageView_->setImage(nullptr);
    OVItemCollectionViewCellWithDetail::prepareForReuse();
}

void OVVideoItemCollectionViewCell::longTapGestureRecognizerAction(ui::GestureRecognizer& recognizer)
{
    if (recognizer.state() != ui::GestureState::Began) return;
    if (longTapAction_) {
        auto action = longTapAction_;
        action();
    }
}

void OVVideoItemCollectionViewCell::buildLayout()
{
    layout_ = std::make_shared<OVLayout>();
    OVLayoutBuilder b(layout_->layoutActions());
    const gfx::Size size = thumbnailSize_;
    b.view(thumbnailImageView_)->top()->equals()->container()->top();
    b.view(thumbnailImageView_)->left()->equals()->container()->left();
    b.view(thumbnailImageView_)->width()->value(float(size.width));
    b.view(thumbnailImageView_)->height()->value(float(size.height));
    b.view(displayNameLabel_)->left()->equals()->view(thumbnailImageView_)->left();
    b.view(displayNameLabel_)->right()->equals()->view(thumbnailImageView_)->right();
    b.view(displayNameLabel_)->top()->equals()->view(thumbnailImageView_)->bottom()->plus(verticalSpacing1_);
    b.view(videoInfoLabel_)->centerX()->equals()->view(displayNameLabel_)->centerX();
    b.view(videoInfoLabel_)->top()->equals()->view(displayNameLabel_)->bottom()->plus(verticalSpacing2_);
    b.addBlock(
        [](OVLayoutState& state, OVLayoutRect* info) {
            if (!info) return;
            const auto margins = state.containerMargins();
            const float room = state.containerWidth() - float(margins.left) - float(margins.right);
            if (info->width() > room) info->setWidth(room);
        },
        videoInfoLabel_);
    b.view(activeFrame_)->assignLayoutFromView(thumbnailImageView_);
}

void OVVideoItemCollectionViewCell::layoutSubviews()
{
    ovStyleCellIfNeeded(*this);
    OVItemCollectionViewCellWithDetail::layoutSubviews();
    if (!layout_) buildLayout();
    layout_->performLayoutInContainerView(contentView());
    thumbnailImageView_->setAlpha(isHighlighted() ? 0.5 : 1.0);
}
