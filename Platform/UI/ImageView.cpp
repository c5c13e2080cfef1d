#include "Platform/UI/ImageView.h"

#include "Platform/Graphics/Image.h"

namespace ui {

ImageView::ImageView(std::shared_ptr<const gfx::Image> image) : View(), image_(std::move(image))
{
    setUserInteractionEnabled(false);
    if (image_) setFrame({{0, 0}, image_->size()});
}

void ImageView::setImage(std::shared_ptr<const gfx::Image> image)
{
    if (image == image_) return;
    image_ = std::move(image);
    invalidateIntrinsicContentSize();
    setNeedsDisplay();
}

void ImageView::setHighlightedImage(std::shared_ptr<const gfx::Image> image)
{
    highlightedImage_ = std::move(image);
    if (highlighted_) {
        invalidateIntrinsicContentSize();
        setNeedsDisplay();
    }
}

void ImageView::setHighlighted(bool highlighted)
{
    if (highlighted_ == highlighted) return;
    highlighted_ = highlighted;
    if (highlightedImage_) invalidateIntrinsicContentSize();
    setNeedsDisplay();
}

std::shared_ptr<const gfx::Image> ImageView::currentImage() const
{
    return highlighted_ && highlightedImage_ ? highlightedImage_ : image_;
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
