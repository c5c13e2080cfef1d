#include "Platform/UI/ImageView.h"

namespace ui {

namespace {
ImageView::ImageSizeResolver gResolver = nullptr;
}

void ImageView::setImageSizeResolver(ImageSizeResolver resolver) { gResolver = resolver; }

ImageView::ImageView(std::shared_ptr<const gfx::Image> image) : View(), image_(std::move(image))
{
    setUserInteractionEnabled(false);
    if (image_ && gResolver) setFrame({{0, 0}, gResolver(*image_)});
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
    if (highlighted_) setNeedsDisplay();
}

void ImageView::setHighlighted(bool highlighted)
{
    if (highlighted_ == highlighted) return;
    highlighted_ = highlighted;
    setNeedsDisplay();
}

std::shared_ptr<const gfx::Image> ImageView::currentImage() const
{
    return highlighted_ && highlightedImage_ ? highlightedImage_ : image_;
}

gfx::Size ImageView::intrinsicContentSize() const
{
    auto img = currentImage();
    if (!img || !gResolver) return {kNoIntrinsicMetric, kNoIntrinsicMetric};
    return gResolver(*img);
}

gfx::Size ImageView::sizeThatFits(gfx::Size size) const
{
    auto img = currentImage();
    if (!img || !gResolver) return size.width > 0 || size.height > 0 ? bounds().size : gfx::Size{};
    return gResolver(*img);
}

}  // namespace ui
