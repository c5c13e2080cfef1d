/*
 * Keeps the picture as it was given and derives from it the cut one the image view shows, so a new
 * window size is cut from the full original instead of from an earlier cut. Setting an image,
 * entering a window and each layout pass all lead to showPicture, which does the work again when
 * the window's size differs from the one remembered with the last cut. Overlays are made from here
 * with this view as their background, taking the stored alpha and tint unless others are given.
 */
#include "Source/browse/OVHomeBackgroundView.h"

#include "Platform/Foundation/FileUtil.h"
#include "Platform/UI/Device.h"
#include "Platform/UI/ImageView.h"
#include "Platform/UI/Styler.h"
#include "Platform/UI/Window.h"
#include "Source/browse/OVBrowseCellStyles.h"
#include "Source/browse/OVHomeBackgroundOverlayView.h"
#include "Source/core/OVApplicationAdditions.h"
#include "Source/core/OVImageAdditions.h"

#include <algorithm>

std::shared_ptr<OVHomeBackgroundView> OVHomeBackgroundView::make(const gfx::Rect& frame)
{
    auto view = std::make_shared<OVHomeBackgroundView>(Token{}, frame);
    view->addSubview(view->imageView_);
    return view;
}

OVHomeBackgroundView::OVHomeBackgroundView(Token, const gfx::Rect& frame) : ui::View(frame)
{
    ovRegisterBrowseCellStyles();
    imageView_ = std::make_shared<ui::ImageView>();
    imageView_->setContentMode(ui::ContentMode::TopLeft);
    setBackgroundColor(gfx::Color::clear());
    setClipsToBounds(true);
}

std::shared_ptr<const gfx::Image> OVHomeBackgroundView::image() const { return imageView_->image(); }

// On a phone with a 320 x 480 window, a 300 x 1000 picture is cut to 300 x 680 (480 + 200) and
// then widened to 320 x 680; only the width is stretched. A failed crop falls back to the whole
// picture, a failed stretch to the cropped one.
std::shared_ptr<const gfx::Image> OVHomeBackgroundView::preparedImage(const std::shared_ptr<const gfx::Image>& image,
                                                                      gfx::Size windowSize, bool phone)
{
    if (!image || windowSize.width <= 0 || windowSize.height <= 0) return image;
    const gfx::Size size = image->size();
    // A picture shorter than the cut keeps its own height.
    const double height = std::min(size.height, windowSize.height + kExtraHeight);
    auto cropped = ovImageCroppedToRect(image, {0, 0, size.width, height});
    if (!cropped) return image;
    if (phone && cropped->size().width < windowSize.width) {
        if (auto stretched = ovImageByScalingToSize(cropped, {windowSize.width, cropped->size().height}))
            return stretched;
    }
    return cropped;
}

void OVHomeBackgroundView::setImage(std::shared_ptr<const gfx::Image> image)
{
    picture_ = std::move(image);
    // Forgetting the size forces a new cut: with the same window, showPicture would otherwise
    // return early and leave the previous picture on screen.
    shownForWindow_ = {};
    showPicture();
}

// The cut follows the window: a picture set before the view is in one is cut again once it is.
void OVHomeBackgroundView::showPicture()
{
    // The window the view is in; before it is in one, the application's.
    gfx::Size window = ovApplicationWindowSize();
    if (auto* own = this->window()) {
        const gfx::Size b = own->bounds().size;
        // Shorter side first, so 480 x 320 and 320 x 480 count as the same window and turning the
        // device causes no new cut.
        window = {std::min(b.width, b.height), std::max(b.width, b.height)};
    }
    // layoutSubviews calls this method, and the end of it asks for another layout pass; this
    // return is what stops the two from triggering each other endlessly.
    if (imageView_->image() && window == shownForWindow_) return;
    shownForWindow_ = window;
    const bool phone = ui::Device::current()->userInterfaceIdiom() == ui::Idiom::Phone;
    imageView_->setImage(preparedImage(picture_, window, phone));
    setNeedsLayout();
}

bool OVHomeBackgroundView::setImageFromFile(const std::string& path)
{
    const auto bytes = fnd::File::size(path);
    // The size is checked before the read, so an oversized file is not loaded into memory.
    if (!bytes || *bytes > kMaxPictureFileBytes) return false;
    const auto data = fnd::File::read(path);
    if (!data) return false;
    auto picture = gfx::Image::decode(*data, 1);
    if (!picture) return false;
    setImage(std::move(picture));
    return true;
}

std::shared_ptr<OVHomeBackgroundOverlayView> OVHomeBackgroundView::newOverlayView()
{
    return newOverlayViewWithAlpha(overlayAlpha_, overlayTintColor_);
}

std::shared_ptr<OVHomeBackgroundOverlayView> OVHomeBackgroundView::newOverlayViewWithAlpha(double alpha,
                                                                                          const gfx::Color& tintColor)
{
    return OVHomeBackgroundOverlayView::make(sharedAs<OVHomeBackgroundView>(), alpha, tintColor);
}

void OVHomeBackgroundView::didMoveToWindow()
{
    ui::View::didMoveToWindow();
    if (window() && picture_) showPicture();
}

void OVHomeBackgroundView::layoutSubviews()
{
    ui::View::layoutSubviews();
    if (window() && picture_) showPicture();
    imageView_->setFrame(bounds());
}
