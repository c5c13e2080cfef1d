#pragma once
// The volume of the cast receiver as a slider: it shows the cast service's volume, sets it
// continuously while dragged, and follows the service's volume notices. Its track lies between
// the two side margins, 10 pt high in the middle. It joins the cast service's delegates when
// made and leaves them when it goes. Main thread only.

#include "Platform/UI/Slider.h"
#include "Source/playback/OVPlayer.h"

#include <memory>

class OVGoogleCastVolumeView : public ui::Slider, public OVGoogleCastDelegate {
public:
    static constexpr double kTrackHeight = 10;

    static std::shared_ptr<OVGoogleCastVolumeView> make(const gfx::Rect& frame = {});
    ~OVGoogleCastVolumeView() override;
    const char* className() const override { return "OVGoogleCastVolumeView"; }

    double sliderLeftMargin() const { return sliderLeftMargin_; }
    void setSliderLeftMargin(double v);
    double sliderRightMargin() const { return sliderRightMargin_; }
    void setSliderRightMargin(double v);

    // The slider's value goes to the cast service.
    void valueChanged();
    gfx::Rect trackRectForBounds(const gfx::Rect& bounds) const override;
    void ovGoogleCastVolumeDidChange(OVGoogleCast* cast) override;
    void ovGoogleCastStateDidChange(OVGoogleCast* cast) override;

protected:
    explicit OVGoogleCastVolumeView(const gfx::Rect& frame);
    void build();

private:
    std::weak_ptr<OVGoogleCast> cast_;
    double sliderLeftMargin_ = 0;
    double sliderRightMargin_ = 0;
};
