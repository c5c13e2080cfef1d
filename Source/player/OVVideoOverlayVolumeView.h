#pragma once
// The volume view adapted to the overlay: the route button sits at the left edge, 44 pt wide,
// and the volume slider starts beside it while wireless routes are available and the button is
// shown (else at the left margin). The slider lives in a container of its own, through whose
// alpha the overlay shows or hides it. The route button stays lit while pressed (a 0.2 s long
// press), and closing the route picker's popover runs the owner's block. Main thread only.

#include "Platform/Media/VolumeView.h"
#include "Platform/UI/GestureRecognizer.h"
#include "Source/player/OVOverlayLongPress.h"

#include <functional>
#include <memory>

namespace ui {
class Button;
class Slider;
}  // namespace ui

class OVVideoOverlayVolumeView : public av::VolumeView, public OVOverlayLongPressDelegate {
public:
    static constexpr double kRouteButtonWidth = 44;
    static constexpr double kSliderHeight = 44;

    static std::shared_ptr<OVVideoOverlayVolumeView> make(const gfx::Rect& frame = {});
    const char* className() const override { return "OVVideoOverlayVolumeView"; }

    // The route button found when the view first moved into a superview.
    std::shared_ptr<ui::Button> ovRouteButton() const { return routeButton_; }
    // The last slider below the view (searched on each call).
    std::shared_ptr<ui::Slider> ovVolumeSlider() const;
    const std::shared_ptr<ui::View>& ovVolumeSliderContainer() const { return volumeSliderContainer_; }

    gfx::Rect routeButtonRectForBounds(const gfx::Rect& bounds) const override;
    gfx::Rect volumeSliderRectForBounds(const gfx::Rect& bounds) const override;

    using DismissBlock = std::function<void()>;
    const DismissBlock& popoverDismissBlock() const { return popoverDismissBlock_; }
    void setPopoverDismissBlock(DismissBlock block) { popoverDismissBlock_ = std::move(block); }
    // The route picker's popover closed: the base's handling, then the block.
    void popoverControllerDidDismissPopover(ui::Popover& popover);
    void popoverDidDismiss(ui::Popover& popover) override;

    double sliderLeftMargin() const { return sliderLeftMargin_; }
    void setSliderLeftMargin(double v);
    double sliderRightMargin() const { return sliderRightMargin_; }
    void setSliderRightMargin(double v);

    void layoutSubviews() override;
    void didMoveToSuperview() override;
    void longPressRecognizer(ui::GestureRecognizer& recognizer);

protected:
    explicit OVVideoOverlayVolumeView(const gfx::Rect& frame);

private:
    std::shared_ptr<ui::Button> routeButton_;
    std::shared_ptr<ui::View> volumeSliderContainer_;
    DismissBlock popoverDismissBlock_;
    double sliderLeftMargin_ = 0;
    double sliderRightMargin_ = 0;
};
