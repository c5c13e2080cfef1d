/*
 * Builds the grid tile on the shared video cell: it centres the name, lays a frame picture over
 * the thumbnail and places the text parts below. Each tile keeps its own layout, built in the
 * first layoutSubviews and dropped when the corner radius is set, while the frame picture is
 * shared by the tiles and drawn again only for another radius. A highlight merely asks for a
 * layout pass, which then sets the thumbnail's opacity.
 */
#include "Source/browse/OVVideoItemCollectionViewCell.h"

#include "Platform/UI/ImageView.h"
#include "Platform/UI/Label.h"
#include "Source/browse/OVBrowseCellStyles.h"
#include "Source/ui-framework/OVLayout.h"
#include "Source/ui-framework/OVLayoutBuilder.h"
#include "Source/ui-framework/OVLayoutRect.h"
#include "Source/ui-framework/OVLayoutState.h"
#include "Source/widgets/OVStyleKit.h"
#include "Source/widgets/OVVideoInfoLabel.h"

OVVideoItemCollectionViewCell::SharedPicture& OVVideoItemCollectionViewCell::activeFramePicture()
{
    static SharedPicture shared;
    return shared;
}

OVVideoItemCollectionViewCell::OVVideoItemCollectionViewCell(const gfx::Rect& frame) : OVVideoItemCell(frame)
{
    displayNameLabel_->setTextAlignment(ui::TextAlignment::Center);
    activeFrame_ = std::make_shared<ui::ImageView>();
    contentView()->addSubview(activeFrame_);
    setOpaque(true);
    // The base starts inactive and its setActive ignores an unchanged value, so the frame has to
    // be hidden here.
    showActive(false);
}

std::shared_ptr<const gfx::Image> OVVideoItemCollectionViewCell::activeFrameImage() { return activeFramePicture().image; }

void OVVideoItemCollectionViewCell::showActive(bool active) { activeFrame_->setHidden(!active); }

void OVVideoItemCollectionViewCell::thumbnailCornerRadiusChanged(float radius)
{
    auto& frame = activeFramePicture();
    // The shared radius is empty at first, so even a radius of 0 draws the picture once.
    if (frame.radius != radius) {
        frame.image = OVStyleKit::imageOfGridActiveFrameWithCornerRadius(radius);
        frame.radius = radius;
    }
    activeFrame_->setImage(frame.image);
    layout_.reset();
    setNeedsLayout();
}

gfx::Size OVVideoItemCollectionViewCell::cellSize() const
{
    const gfx::Size s = scaledDownThumbnailSize();
    // A 160 x 90 thumbnail with spacings of 4 and 2 gives a tile of 160 x 130 (90 + 4 + 2 + 34).
    return {s.width, s.height + verticalSpacing1_ + verticalSpacing2_ + kTextHeight};
}

void OVVideoItemCollectionViewCell::setHighlighted(bool highlighted)
{
    OVVideoItemCell::setHighlighted(highlighted);
    setNeedsLayout();
}

void OVVideoItemCollectionViewCell::buildLayout()
{
    layout_ = std::make_shared<OVLayout>();
    OVLayoutBuilder b(layout_->layoutActions());
    // The size and the spacings enter the layout as plain numbers; a later change shows only once
    // the layout is built again.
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
    // Styling comes first, because buildLayout copies the geometry it sets.
    ovStyleCellIfNeeded(*this);
    OVVideoItemCell::layoutSubviews();
    if (!layout_) buildLayout();
    layout_->performLayoutInContainerView(contentView());
    thumbnailImageView_->setAlpha(isHighlighted() ? 0.5 : 1.0);
}
