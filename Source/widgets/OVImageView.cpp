/*
 * Shows a picture through an inner image view that fills the container and takes over its opacity
 * and content mode. An unanimated change reuses that inner view; an animated one puts a second
 * view over it, fades that in and then removes the first.
 */
#include "Source/widgets/OVImageView.h"

std::shared_ptr<OVImageView> OVImageView::make(const gfx::Rect& frame)
{
    auto view = std::make_shared<OVImageView>(Token{}, frame);
    view->imageView_ = view->createAndAddImageView();
    return view;
}

// The base setter is named outright because the inner view does not exist until make creates it.
OVImageView::OVImageView(Token, const gfx::Rect& frame) : ui::View(frame) { ui::View::setOpaque(false); }

std::shared_ptr<ui::ImageView> OVImageView::createAndAddImageView()
{
    auto view = std::make_shared<ui::ImageView>();
    view->setFrame(bounds());
    view->setOpaque(isOpaque());
    view->setContentMode(contentMode());
    view->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    addSubview(view);
    // During an animated change imageView_ is still the old view here. Both go behind any other
    // subviews, the new one lowest, until setImage moves the old one beneath it.
    if (imageView_) sendSubviewToBack(imageView_.get());
    sendSubviewToBack(view.get());
    return view;
}

void OVImageView::setOpaque(bool opaque)
{
    ui::View::setOpaque(opaque);
    if (imageView_) imageView_->setOpaque(opaque);
}

void OVImageView::setContentMode(ui::ContentMode mode)
{
    if (imageView_) imageView_->setContentMode(mode);
    ui::View::setContentMode(mode);
}

void OVImageView::setImage(std::shared_ptr<const gfx::Image> image, bool animated)
{
    setImage(std::move(image), nullptr, animated);
}

void OVImageView::setImage(std::shared_ptr<const gfx::Image> image, std::shared_ptr<const gfx::Image> highlightedImage,
                           bool animated)
{
    if (!animated) {
        imageView_->setImage(image);
        if (highlightedImage) imageView_->setHighlightedImage(highlightedImage);
        return;
    }
    // With no picture before or after, there is nothing to fade.
    if (!image && !imageView_->image()) return;
    auto old = imageView_;
    imageView_ = createAndAddImageView();
    sendSubviewToBack(old.get());
    auto fresh = imageView_;
    fresh->setAlpha(0);
    fresh->setImage(image);
    if (highlightedImage) fresh->setHighlightedImage(highlightedImage);
    // The old picture stays under the new one; it fades out only when the image goes away.
    bool keepOld = image != nullptr;
    // The lambdas hold both views themselves, so a later setImage that replaces imageView_ cannot
    // redirect or end the lifetime of the views in this fade.
    ui::View::animate(
        kFadeDuration, 0, AnimationBeginFromCurrentState,
        [old, fresh, keepOld] {
            old->setAlpha(keepOld ? 1 : 0);
            fresh->setAlpha(1);
        },
        [old](bool) { old->removeFromSuperview(); });
}
