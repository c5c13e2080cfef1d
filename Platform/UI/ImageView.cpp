/*
 * Shows one of two pictures as the contents of the view's layer. The picture and highlight setters
 * end in showCurrentImage, which compares the choice made by currentImage with what the layer
 * holds and updates layer and layout only on a difference. Both size methods read the same choice,
 * so highlighting can change the measured size.
 */
#include "Platform/UI/ImageView.h"

#include "Platform/Graphics/Image.h"
#include "Platform/UI/ContentsGravity.h"

namespace ui {

ImageView::ImageView(std::shared_ptr<const gfx::Image> image) : View(), image_(std::move(image))
{
    setUserInteractionEnabled(false);
    layer()->setContentsGravity(gravityForContentMode(contentMode()));
    // Only construction sizes the frame; setImage itself just invalidates the intrinsic size.
    if (image_) setFrame({{0, 0}, image_->size()});
    showCurrentImage();
}

void ImageView::showCurrentImage()
{
    auto shown = currentImage();
    // Highlighting without a highlighted image ends here, since the choice is still image_.
    if (layer()->contents() == shown) return;
    layer()->setContents(std::move(shown));
    invalidateIntrinsicContentSize();
}

void ImageView::setImage(std::shared_ptr<const gfx::Image> image)
{
    if (image == image_) return;
    image_ = std::move(image);
    showCurrentImage();
}

void ImageView::setHighlightedImage(std::shared_ptr<const gfx::Image> image)
{
    if (image == highlightedImage_) return;
    highlightedImage_ = std::move(image);
    showCurrentImage();
}

void ImageView::setHighlighted(bool highlighted)
{
    if (highlighted_ == highlighted) return;
    highlighted_ = highlighted;
    showCurrentImage();
}

std::shared_ptr<const gfx::Image> ImageView::currentImage() const
{
    return highlighted_ && highlightedImage_ ? highlightedImage_ : image_;
}

void ImageView::setContentMode(ContentMode mode)
{
    View::setContentMode(mode);
    layer()->setContentsGravity(gravityForContentMode(mode));
}

gfx::Size ImageView::intrinsicContentSize() const
{
    auto img = currentImage();
    if (!img) return {kNoIntrinsicMetric, kNoIntrinsicMetric};
    return img->size();
}

gfx::Size ImageView::sizeThatFits(gfx::Size) const
{
    auto img = currentImage();
    return img ? img->size() : gfx::Size{};
}

}  // namespace ui
