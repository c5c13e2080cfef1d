#pragma once
// The system volume slider and the audio route button in one view. The slider is bound to the
// shared audio session's output volume both ways: moving it sets the volume, and a change of
// the volume (the device's buttons, another volume view) moves it. The route button is shown
// only while wireless routes are available and the owner wants it; it opens the route picker
// (on tablets a popover pointing at the button, with this view as the popover's delegate; on
// phones a sheet of the routes). Images for the slider's track, thumb and volume warning and the
// route button's image per state are kept and handed to the parts. Where the slider and the
// button lie comes from two virtual rectangles, so that kinds can place them differently.
//
// Subviews, in order: the volume slider (the last slider below the view) and the route button
// (the last button). Posts kVolumeViewWirelessRoutesAvailableDidChangeNotification (object: the
// view) when the availability of wireless routes changes. Main-thread only.

#include "Platform/UI/Popover.h"
#include "Platform/UI/View.h"

#include <cstdint>
#include <map>
#include <memory>

namespace gfx {
class Image;
}
namespace ui {
class ActionSheet;
class Button;
class Slider;
}  // namespace ui

namespace av {

class AudioSession;

constexpr const char* kVolumeViewWirelessRoutesAvailableDidChangeNotification =
    "VolumeViewWirelessRoutesAvailableDidChangeNotification";

class VolumeView : public ui::View, public ui::PopoverDelegate {
public:
    // Width of the route button unless its image says otherwise.
    static constexpr double kRouteButtonSize = 44;
    // Gap between the slider and a route button beside it.
    static constexpr double kRouteButtonGap = 8;

    static std::shared_ptr<VolumeView> make(const gfx::Rect& frame = {});
    ~VolumeView() override;
    const char* className() const override { return "VolumeView"; }

    bool showsVolumeSlider() const { return showsVolumeSlider_; }
    void setShowsVolumeSlider(bool shows);
    bool showsRouteButton() const { return showsRouteButton_; }
    void setShowsRouteButton(bool shows);
    // The audio session has a wireless route besides the built-in one.
    bool areWirelessRoutesAvailable() const { return wirelessRoutesAvailable_; }

    // --- images (set on the parts at once) ---------------------------------------------------------
    using ImagePtr = std::shared_ptr<const gfx::Image>;
    void setMinimumVolumeSliderImage(ImagePtr image, unsigned state);
    ImagePtr minimumVolumeSliderImageForState(unsigned state) const;
    void setMaximumVolumeSliderImage(ImagePtr image, unsigned state);
    ImagePtr maximumVolumeSliderImageForState(unsigned state) const;
    void setVolumeThumbImage(ImagePtr image, unsigned state);
    ImagePtr volumeThumbImageForState(unsigned state) const;
    // Shown as the track beyond the thumb while the volume is above kVolumeWarningLevel.
    static constexpr double kVolumeWarningLevel = 0.875;
    void setVolumeWarningSliderImage(ImagePtr image);
    ImagePtr volumeWarningSliderImage() const { return warningImage_; }
    void setRouteButtonImage(ImagePtr image, unsigned state);
    ImagePtr routeButtonImageForState(unsigned state) const;

    // --- geometry ------------------------------------------------------------------------------------
    // The route button at the right edge, as high as the bounds.
    virtual gfx::Rect routeButtonRectForBounds(const gfx::Rect& bounds) const;
    // The slider fills the rest, centred vertically at its own height.
    virtual gfx::Rect volumeSliderRectForBounds(const gfx::Rect& bounds) const;

    // --- the parts -------------------------------------------------------------------------------------
    const std::shared_ptr<ui::Slider>& volumeSlider() const { return slider_; }
    const std::shared_ptr<ui::Button>& routeButton() const { return routeButton_; }

    // --- the route picker --------------------------------------------------------------------------------
    // What the route button does: the routes to choose from (the picked one marked).
    void showRoutePicker();
    // The tablet's popover while it is shown (else empty).
    const std::shared_ptr<ui::Popover>& routePickerPopover() const { return popover_; }
    // The phone's sheet while it is shown (else empty).
    const std::shared_ptr<ui::ActionSheet>& routePickerSheet() const { return sheet_; }
    // The popover closed by a tap outside.
    void popoverDidDismiss(ui::Popover& popover) override;

    void layoutSubviews() override;

protected:
    explicit VolumeView(const gfx::Rect& frame);
    // Adds the parts and binds them (the factory of every kind runs it once).
    void build();

private:
    void volumeDidChange();
    void wirelessRoutesDidChange();
    void refreshRouteButtonVisibility();
    void refreshSliderImages();
    void pickRoute(size_t index);

    std::shared_ptr<ui::Slider> slider_;
    std::shared_ptr<ui::Button> routeButton_;
    std::shared_ptr<ui::Popover> popover_;
    std::shared_ptr<ui::ActionSheet> sheet_;
    std::map<unsigned, ImagePtr> minimumImages_, maximumImages_;
    ImagePtr warningImage_;
    bool showsVolumeSlider_ = true;
    bool showsRouteButton_ = true;
    bool wirelessRoutesAvailable_ = false;
    bool settingFromSession_ = false;
    std::weak_ptr<AudioSession> session_;
    uint64_t volumeObservation_ = 0;
    uint64_t routesObservation_ = 0;
};

}  // namespace av
