/*
 * Makes a bar look like a window onto the home screen's background by drawing the same picture,
 * lined up with the original, under a tint layer. The picture's offset depends on where the
 * overlay sits, so on entering a window the overlay registers with its nearest enclosing view
 * stack for layout notifications, and each layout pass realigns the picture.
 */
#include "Source/browse/OVHomeBackgroundOverlayView.h"

#include "Platform/UI/ImageView.h"
#include "Source/browse/OVHomeBackgroundView.h"
#include "Source/browse/OVHomeController.h"
#include "Source/ui-framework/OVViewStack.h"

std::shared_ptr<OVHomeBackgroundOverlayView> OVHomeBackgroundOverlayView::make(
    const std::shared_ptr<OVHomeBackgroundView>& background, double alpha, const gfx::Color& tintColor)
{
    auto overlay = std::make_shared<OVHomeBackgroundOverlayView>(Token{});
    overlay->backgroundView_ = background;
    overlay->imageView_->setImage(background ? background->image() : nullptr);
    overlay->imageView_->setAlpha(alpha);
    overlay->colorOverlayView_->setBackgroundColor(tintColor);
    overlay->addSubview(overlay->imageView_);
    overlay->addSubview(overlay->colorOverlayView_);
    return overlay;
}

OVHomeBackgroundOverlayView::OVHomeBackgroundOverlayView(Token) : ui::View(gfx::Rect{})
{
    imageView_ = std::make_shared<ui::ImageView>();
    imageView_->setContentMode(ui::ContentMode::TopLeft);
    colorOverlayView_ = std::make_shared<ui::View>(gfx::Rect{});
    setUserInteractionEnabled(false);
    // The picture's frame is the background's whole area: with the overlay 500 points below the
    // background's top, it starts at y = -500. Clipping keeps the excess off neighbouring views.
    setClipsToBounds(true);
}

void OVHomeBackgroundOverlayView::layoutSubviews()
{
    ui::View::layoutSubviews();
    // The picture lies exactly where the background shows it, wherever the overlay is.
    if (auto background = backgroundView_.lock()) imageView_->setFrame(background->convertRectToView(background->bounds(), this));
    colorOverlayView_->setFrame(bounds());
}

void OVHomeBackgroundOverlayView::didMoveToWindow()
{
    ui::View::didMoveToWindow();
    // Leaving a window also lands here, with no window. The flag limits registration to one stack;
    // if none is found it stays false, so the next window entry searches again.
    if (registeredForLayoutUpdates_ || !window()) return;
    for (auto v = superview(); v; v = v->superview()) {
        if (auto* stack = dynamic_cast<OVViewStack*>(v.get())) {
            stack->registerViewForLayoutNotification(sharedAs<ui::View>());
            registeredForLayoutUpdates_ = true;
            return;
        }
    }
}

void OVHomeBackgroundOverlayView::showHomeBackgroundBehind(ui::View& bar, double fallbackAlpha)
{
    std::shared_ptr<OVHomeBackgroundOverlayView> overlay;
    if (auto home = OVHomeController::instance())
        if (const auto& background = home->backgroundView()) overlay = background->newOverlayView();
    // No home controller, or one without a background view, leaves a flat translucent colour
    // instead.
    if (!overlay) {
        bar.setBackgroundColor(gfx::Color::white(0, fallbackAlpha));
        return;
    }
    overlay->setFrame(bar.bounds());
    overlay->setAutoresizingMask(ui::View::FlexibleWidth | ui::View::FlexibleHeight);
    // Index 0 keeps the overlay behind the bar's existing subviews.
    bar.insertSubview(overlay, 0);
}
