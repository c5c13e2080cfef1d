/*
 * Adapts the platform's volume view: it places the slider beside the route button, moves the
 * slider into a container of its own, lights the button during a long press and reports a
 * dismissed popover to a block. The slider and button are found by searching the view tree. The
 * button is looked up once and kept when the view joins a superview, while the slider is searched
 * for again at each layout.
 */
#include "Source/player/OVVideoOverlayVolumeView.h"

#include "Platform/UI/Button.h"
#include "Platform/UI/Slider.h"

namespace {

// The last view of the kind below `root` in pre-order (parents before children).
template <class T>
std::shared_ptr<T> lastBelow(ui::View& root)
{
    // Each later match replaces the earlier one; the root itself is not tested.
    std::shared_ptr<T> found;
    for (auto& sub : root.subviews())
        sub->traverse([&](ui::View& v) {
            if (auto t = std::dynamic_pointer_cast<T>(v.shared_from_this())) found = t;
        });
    return found;
}

}  // namespace

std::shared_ptr<OVVideoOverlayVolumeView> OVVideoOverlayVolumeView::make(const gfx::Rect& frame)
{
    // The view is owned by a shared_ptr before build() runs, which the constructor could not
    // offer.
    std::shared_ptr<OVVideoOverlayVolumeView> view(new OVVideoOverlayVolumeView(frame));
    view->build();
    return view;
}

OVVideoOverlayVolumeView::OVVideoOverlayVolumeView(const gfx::Rect& frame) : av::VolumeView(frame) {}

std::shared_ptr<ui::Slider> OVVideoOverlayVolumeView::ovVolumeSlider() const
{
    return lastBelow<ui::Slider>(const_cast<OVVideoOverlayVolumeView&>(*this));
}

void OVVideoOverlayVolumeView::setSliderLeftMargin(double v)
{
    sliderLeftMargin_ = v;
    setNeedsLayout();
}

void OVVideoOverlayVolumeView::setSliderRightMargin(double v)
{
    sliderRightMargin_ = v;
    setNeedsLayout();
}

gfx::Rect OVVideoOverlayVolumeView::routeButtonRectForBounds(const gfx::Rect& bounds) const
{
    return {0, 0, kRouteButtonWidth, bounds.size.height};
}

gfx::Rect OVVideoOverlayVolumeView::volumeSliderRectForBounds(const gfx::Rect& bounds) const
{
    double W = bounds.size.width, H = bounds.size.height;
    // Margins of 10 and 20 in a width of 300 give x = 10 and width = 270. The route button's width
    // is then added to x and taken from the width, so the right edge stays put.
    double x = sliderLeftMargin_, width = W - sliderLeftMargin_ - sliderRightMargin_;
    // The route button takes the left edge while it shows.
    if (areWirelessRoutesAvailable() && showsRouteButton()) {
        x += kRouteButtonWidth;
        width -= kRouteButtonWidth;
    }
    return gfx::Rect{x, H / 2 - kSliderHeight / 2, width, kSliderHeight}.integral();
}

void OVVideoOverlayVolumeView::didMoveToSuperview()
{
    av::VolumeView::didMoveToSuperview();
    // Moving to another superview must not add a second long press to the same button. If no
    // button was found, the next move searches again.
    if (routeButton_) return;
    routeButton_ = lastBelow<ui::Button>(*this);
    if (!routeButton_) return;
    addLongPress(*routeButton_, std::static_pointer_cast<OVVideoOverlayVolumeView>(shared_from_this()));
}

void OVVideoOverlayVolumeView::longPressRecognizer(ui::GestureRecognizer& recognizer)
{
    if (!routeButton_) return;
    switch (recognizer.state()) {
    case ui::GestureState::Began: routeButton_->setHighlighted(true); break;
    case ui::GestureState::Ended:
    // A cancelled press also clears the highlight, or the button would stay lit.
    case ui::GestureState::Cancelled: routeButton_->setHighlighted(false); break;
    default: break;
    }
}

// The slider moves into a container of its own (the overlay fades it through the container),
// and back into it whenever something else took it out.
void OVVideoOverlayVolumeView::layoutSubviews()
{
    av::VolumeView::layoutSubviews();
    auto slider = ovVolumeSlider();
    if (!slider) return;
    auto parent = slider->superview();
    if (!volumeSliderContainer_) {
        if (!parent) return;
        // Taking the parent's bounds keeps the slider's coordinates valid after the move, and the
        // flexible mask makes the container follow the parent's size.
        volumeSliderContainer_ = std::make_shared<ui::View>(parent->bounds());
        volumeSliderContainer_->setAutoresizingMask(ui::View::FlexibleWidth | ui::View::FlexibleHeight);
        // Index 0 puts the container behind the parent's other subviews.
        parent->insertSubview(volumeSliderContainer_, 0);
        volumeSliderContainer_->addSubview(slider);
    } else if (parent != volumeSliderContainer_) {
        volumeSliderContainer_->addSubview(slider);
    }
}

void OVVideoOverlayVolumeView::popoverControllerDidDismissPopover(ui::Popover& popover)
{
    // The qualified call goes straight to the base class. A virtual call would reach the override
    // below, which calls this method again, without end.
    av::VolumeView::popoverDidDismiss(popover);
    if (popoverDismissBlock_) popoverDismissBlock_();
}

void OVVideoOverlayVolumeView::popoverDidDismiss(ui::Popover& popover) { popoverControllerDidDismissPopover(popover); }
